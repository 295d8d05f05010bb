#pragma once

// Restoring a parameter file the way the file chooser hands it back: the
// chosen path in FileHandBack, then the window's activation. A file is either
// refused with one message and the window left as it was, or restored whole;
// a restored window saves to a file that restores to the same window.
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

// One fuzz input as a parameter file of the alarm window (`alarm`) or of the
// control-parameter window. `contentOf` gives what the window would save,
// `textOf` the file text of such content.
template <typename ContentOf, typename TextOf>
int checkFileRestore(const uint8_t* data, size_t size, bool alarm, ContentOf contentOf,
                     TextOf textOf) {
    ParameterHarness& h = parameterHarness();
    QWidget& window = alarm ? static_cast<QWidget&>(h.alarm) : h.control;
    const qint16 requester = alarm ? 1 : 0;
    const QString path =
        scratchFile(alarm ? QStringLiteral("fuzz.ALM") : QStringLiteral("fuzz.CON"));
    if (!writeFile(path, bytesOf(data, size)))
        return 0;
    const auto before = h.snapshotOf(alarm);
    const auto otherBefore = h.snapshotOf(!alarm);
    const qsizetype messagesBefore = h.dialogs.messages.size();

    restoreThroughWindow(h, window, requester, path);

    QRX_FUZZ_CHECK(!h.handBack.FileChosen);
    const qsizetype messages = h.dialogs.messages.size() - messagesBefore;
    QRX_FUZZ_CHECK(messages <= 1);
    if (messages == 1) {
        QRX_FUZZ_CHECK(h.snapshotOf(alarm) == before);
    } else {
        // Restored: saved again and restored, the window stays the same.
        const auto restored = contentOf(h);
        QRX_FUZZ_CHECK(writeFile(path, QStringEncoder(QStringConverter::System)(textOf(restored))));
        restoreThroughWindow(h, window, requester, path);
        if (h.dialogs.messages.size() != messagesBefore)
            note(h.dialogs.messages.last());
        QRX_FUZZ_CHECK(h.dialogs.messages.size() == messagesBefore);
        QRX_FUZZ_CHECK(contentOf(h) == restored);
    }
    QRX_FUZZ_CHECK(h.snapshotOf(!alarm) == otherBefore);
    QRX_FUZZ_CHECK((alarm ? h.alarmPort : h.controlPort).written.isEmpty());
    // Nothing kept from one input to the next.
    h.dialogs.messages.clear();
    h.dialogs.titles.clear();
    return 0;
}

} // namespace qrx::fuzz
