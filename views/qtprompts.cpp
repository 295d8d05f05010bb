/*
 * Asks the controllers' questions in modal Qt boxes over the active window. An empty title falls
 * back to programTitle(), and the button texts are set in Chinese.
 */
#include "views/qtprompts.h"

#include <QApplication>

#include <QAbstractButton>
#include <QInputDialog>
#include <QMessageBox>

namespace qrx {

Prompts::Answer QtPrompts::message(const QString& text, const QString& title, Buttons buttons) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title.isEmpty() ? programTitle() : title);
    box.setText(text);
    if (buttons == Buttons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        // The buttons exist only once setStandardButtons has made them, so their texts are set
        // after it.
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    }
    // Anything but Ok counts as Cancel, so closing an Ok/Cancel box by its frame or Esc answers
    // Cancel.
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

QString QtPrompts::input(const QString& prompt, const QString& title, const QString& proposed) {
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title.isEmpty() ? programTitle() : title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(proposed);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    // A cancelled dialog returns an empty string, the same as an accepted empty text, so an empty
    // answer stands for both.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}

} // namespace qrx
