#pragma once

#include <QString>

#include <optional>

namespace qrx {

// The questions a controller asks the user: a message box and a text-input
// box. Windows answer them with dialogs; tests and command lines answer from
// a script.
class Prompts {
public:
    enum class Buttons { Ok, OkCancel };
    enum class Answer { Ok, Cancel };

    virtual ~Prompts() = default;
    // A message; `title` empty means the program's own title.
    virtual Answer message(const QString& text, const QString& title, Buttons buttons) = 0;
    // A line of text; returns the text, or an empty text on Cancel.
    virtual QString input(const QString& prompt, const QString& title, const QString& proposed) = 0;
};

// The program's title, used where a message box has none of its own.
inline QString programTitle() {
    return QStringLiteral("QRX5600/MVL1900模块测试设置程序");
}

// The save-name flow of the parameter files and the data log: asks for a name
// (prompt, title, proposed text); an empty answer or Cancel gives nullopt;
// adds the extension when the name holds no "."; then confirmNewFile().
std::optional<QString> askFileName(Prompts& prompts, const QString& prompt, const QString& title,
                                   const QString& proposed, const QString& extension);

// When `path` exists, asks "文件<path>已经存在，要替换吗" with OK and Cancel:
// false on Cancel. True when the file may be written.
bool confirmNewFile(Prompts& prompts, const QString& path);

} // namespace qrx
