#pragma once

#include <QString>
#include <QtGlobal>

namespace qrx {

// What the file chooser hands back to the window that asked for a file. One
// instance for the program, owned by the application object.
struct FileHandBack {
    qint16 FileRequester = 0; // 0 = control-parameter window, 1 = alarm window
    bool FileChosen = false;  // the chooser was left with its confirm button
    QString ChosenFilePath;
};

} // namespace qrx
