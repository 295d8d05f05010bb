/*
 * Implements the save-name flow: askFileName asks for a name, adds the extension through
 * nameWithExtension and passes the result to confirmNewFile, which asks only when that file
 * already exists.
 */
#include "controllers/prompts.h"

#include "model/textfiles.h"

#include <QFileInfo>

namespace qrx {

std::optional<QString> askFileName(Prompts& prompts, const QString& prompt, const QString& title,
                                   const QString& proposed, const QString& extension) {
    const QString typed = prompts.input(prompt, title, proposed);
    if (typed.isEmpty())
        return std::nullopt;
    const QString name = nameWithExtension(typed, extension);
    // A refused overwrite gives nullopt, just as Cancel does.
    if (!confirmNewFile(prompts, name))
        return std::nullopt;
    return name;
}

bool confirmNewFile(Prompts& prompts, const QString& path) {
    if (!QFileInfo::exists(path))
        return true;
    return prompts.message(QStringLiteral("文件%1已经存在，要替换吗").arg(path), QString(),
                           Prompts::Buttons::OkCancel) == Prompts::Answer::Ok;
}

} // namespace qrx
