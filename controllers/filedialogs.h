#pragma once

#include <QString>

#include <functional>

namespace qrx {

// The kinds of parameter file: a control window's *.CON, an alarm window's
// *.ALM.
enum class ParameterFileKind { Control, Alarm };

// The file dialogs the engines ask: a file to open, a name to save under,
// and a parameter file to restore or to put on many modules. Windows answer
// them with the system's dialogs and the program's file chooser; tests from
// a script. `filter` is in the dialogs' form, "数据记录文件 (*.DAT *.dat)". An
// empty answer means Cancel.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual QString openFileName(const QString& title, const QString& filter) = 0;
    virtual QString saveFileName(const QString& title, const QString& proposed,
                                 const QString& filter) = 0;

    // The parameter file chooser: asks for a file of `kind` and returns at
    // once. `answer` is called once, later, with the path chosen, or with an
    // empty path when the chooser is cancelled, or when another question
    // takes its place before the user answers.
    using FileAnswer = std::function<void(const QString& path)>;
    virtual void chooseParameterFile(ParameterFileKind kind, FileAnswer answer) = 0;
};

} // namespace qrx
