#pragma once

#include <QString>

namespace qrx {

// The file dialogs of the trend window: a file to open, a name to save
// under. Windows answer them with the system's dialogs; tests from a script.
// `filter` is in the dialogs' form, "数据记录文件 (*.DAT *.dat)". An empty
// answer means Cancel.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual QString openFileName(const QString& title, const QString& filter) = 0;
    virtual QString saveFileName(const QString& title, const QString& proposed,
                                 const QString& filter) = 0;
};

} // namespace qrx
