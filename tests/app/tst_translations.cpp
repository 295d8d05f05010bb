// Qt's own dialogs in the language of the program: with Qt's translations
// loaded, a file dialog and a message box show no English.
#include "app/translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

using namespace qrx;

namespace {

// Words of Latin letters left once the accelerators ("是(&Y)") are taken out.
QString latinIn(QString text) {
    // Removes the "(&X)" accelerator first so its single Latin letter, e.g. the Y in "是(&Y)", is
    // not counted as English.
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    // A bare "&" prefix, as in "&Save", would otherwise split the word; after removal "Save" is
    // still caught.
    text.remove(QLatin1Char('&'));
    // Only runs of two or more Latin letters count, so a lone letter left in a translated label
    // passes.
    const auto m = QRegularExpression(QStringLiteral("[A-Za-z]{2,}")).match(text);
    return m.hasMatch() ? m.captured(0) : QString();
}

} // namespace

class TranslationsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt's translations are loaded once for all tests in the class; a failed load fails with the
    // loader's error text.
    void initTestCase() {
        QString error;
        QVERIFY2(loadQtTranslations(*qApp, &error), qPrintable(error));
    }

    // Four standard buttons, each of which must have text and no Latin word in it.
    void aMessageBoxAsksInChinese() {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Save |
                               QMessageBox::Cancel);
        for (QAbstractButton* b : box.buttons()) {
            QVERIFY(!b->text().isEmpty());
            QVERIFY2(latinIn(b->text()).isEmpty(), qPrintable(b->text()));
        }
    }

    // The accept mode is stored as an int and cast back to QFileDialog::AcceptMode in the test.
    void aFileDialogSpeaksChinese_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("save") << int(QFileDialog::AcceptSave);
        QTest::newRow("open") << int(QFileDialog::AcceptOpen);
    }
    void aFileDialogSpeaksChinese() {
        QFETCH(int, mode);
        QFileDialog dialog;
        // Only Qt's own widget dialog has child labels and a button box that findChild can reach.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptMode(mode));
        dialog.show();
        // The labels are inspected only once the dialog is exposed on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // "Look in:", "File name:", "Files of type:" and the buttons.
        const QStringList labels{QStringLiteral("lookInLabel"), QStringLiteral("fileNameLabel"),
                                 QStringLiteral("fileTypeLabel")};
        // Each label must exist under its Qt object name, carry text, and contain no Latin word.
        for (const QString& name : labels) {
            auto* label = dialog.findChild<QLabel*>(name);
            QVERIFY2(label, qPrintable(name));
            QVERIFY(!label->text().isEmpty());
            QVERIFY2(latinIn(label->text()).isEmpty(), qPrintable(label->text()));
        }
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        // Button texts here are checked only for Latin words, not for being empty.
        for (QAbstractButton* b : buttons->buttons())
            QVERIFY2(latinIn(b->text()).isEmpty(), qPrintable(b->text()));
    }
};

QTEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
