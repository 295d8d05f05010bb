#pragma once

// Restoring a parameter file the way the file chooser hands it back: the
// chosen path in FileHandBack, then the window's activation.
#include "fuzz/paramharness.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace qrx::fuzz {

inline QString scratchFile(const QString& name) {
    static QTemporaryDir dir;
    return dir.filePath(name);
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The chooser confirmed `path` for `requester` (0 control, 1 alarm) and shows
// the window again: its activation restores the file.
inline void restoreThroughWindow(ParameterHarness& h, QWidget& window, qint16 requester,
                                 const QString& path) {
    h.handBack.FileRequester = requester;
    h.handBack.FileChosen = true;
    h.handBack.ChosenFilePath = path;
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
}

} // namespace qrx::fuzz
