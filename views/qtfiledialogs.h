#pragma once

#include "controllers/filedialogs.h"

#include <functional>
#include <memory>

class QWidget;

namespace qrx {
class FileSearch;

// The file dialogs as Qt's, over the window that is active when they are
// asked. A name to save under that exists is confirmed by the dialog itself.
// Parameter files are chosen in the program's own chooser ("File Search"),
// made the first time one is asked for.
class QtFileDialogs final : public FileDialogs {
public:
    // The window that asks for a kind of parameter file: the chooser shows
    // over it, and it hides until the chooser is left.
    using AskingWindow = std::function<QWidget*(ParameterFileKind kind)>;
    explicit QtFileDialogs(AskingWindow askingWindow = {});
    ~QtFileDialogs() override;

    QString openFileName(const QString& title, const QString& filter) override;
    QString saveFileName(const QString& title, const QString& proposed,
                         const QString& filter) override;
    void chooseParameterFile(ParameterFileKind kind, FileAnswer answer) override;

    // The parameter files' chooser, made when first needed.
    FileSearch& parameterFileChooser();

private:
    AskingWindow m_askingWindow;
    std::unique_ptr<FileSearch> m_chooser;
};

} // namespace qrx
