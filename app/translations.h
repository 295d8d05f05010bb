#pragma once

class QCoreApplication;
class QString;

namespace qrx {

// Qt's own texts in Chinese: the standard dialogs (a file dialog's "查看"
// and "文件名", a message box's "是" and "否", a text field's menu) speak the
// language of the rest of the program, whatever the system's language.
// Qt's translations come from Debian's qt6-translations-l10n; without them
// the program runs with Qt's English texts, and `error` says why.
bool loadQtTranslations(QCoreApplication& app, QString* error = nullptr);

} // namespace qrx
