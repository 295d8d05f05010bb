#pragma once

#include <QString>

class QWidget;

namespace qrx {

// The modal dialogs the windows use: a message box and a text-input box.
// Production shows Qt's; tests script the answers.
class Dialogs {
public:
    enum class Buttons { Ok, OkCancel };
    enum class Answer { Ok, Cancel };

    virtual ~Dialogs() = default;
    // A message; `title` empty means the program's own title.
    virtual Answer message(QWidget* parent, const QString& text, const QString& title,
                           Buttons buttons) = 0;
    // A line of text; returns the text, or an empty text on Cancel.
    virtual QString input(QWidget* parent, const QString& prompt, const QString& title,
                          const QString& proposed) = 0;
};

// QMessageBox and QInputDialog.
class QtDialogs final : public Dialogs {
public:
    Answer message(QWidget* parent, const QString& text, const QString& title,
                   Buttons buttons) override;
    QString input(QWidget* parent, const QString& prompt, const QString& title,
                  const QString& proposed) override;
};

// The program's title, used where a message box has none of its own.
inline QString programTitle() {
    return QStringLiteral("QRX5600/MVL1900模块测试设置程序");
}

} // namespace qrx
