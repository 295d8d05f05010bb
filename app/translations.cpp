/*
 * Loads Qt's Chinese (China) qtbase translation from Qt's translations folder and installs it
 * application-wide; a missing file leaves English texts and fills the optional error.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qrx {

bool loadQtTranslations(QCoreApplication& app, QString* error) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Owned by the app so it outlives this call; a failed load deletes it right away.
    auto* translator = new QTranslator(&app);
    // qtbase holds the widgets' texts, the dialogs' among them.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        delete translator;
        if (error)
            *error = QStringLiteral("未找到Qt的中文翻译（%1/qtbase_zh_CN.qm，"
                                    "由软件包qt6-translations-l10n提供），标准对话框将显示英文")
                         .arg(folder);
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace qrx
