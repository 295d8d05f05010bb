#pragma once

// Restoring a parameter file the way the user does: "恢复参数", then the
// file chosen in the file chooser, which answers the window's engine. A file is either refused with
// one message and the window left as it was, or restored whole; a restored window saves to a file
// that restores to the same window.
#include "fuzz/paramharness.h"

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

// "恢复参数" in the window, and `path` chosen: its engine restores the file.
inline bool restoreThroughWindow(ParameterHarness& h, bool alarm, const QString& path) {
    h.window(alarm).restoreParameters();
    const bool asked =
        h.dialogs.asked.size() == 1 &&
        h.dialogs.asked[0] == (alarm ? ParameterFileKind::Alarm : ParameterFileKind::Control);
    h.dialogs.asked.clear();
    return asked && h.dialogs.chooseFile(path);
}

// One fuzz input as a parameter file of the alarm window (`alarm`) or of the
// control-parameter window. `contentOf` gives what the window would save,
// `textOf` the file text of such content.
template <typename ContentOf, typename TextOf>
int checkFileRestore(const uint8_t* data, size_t size, bool alarm, ContentOf contentOf,
                     TextOf textOf) {
    ParameterHarness& h = parameterHarness();
    const QString path =
        scratchFile(alarm ? QStringLiteral("fuzz.ALM") : QStringLiteral("fuzz.CON"));
    if (!writeFile(path, bytesOf(data, size)))
        return 0;
    const auto before = h.snapshotOf(alarm);
    const auto otherBefore = h.snapshotOf(!alarm);
    const qsizetype messagesBefore = h.prompts.messages.size();

    QRX_FUZZ_CHECK(restoreThroughWindow(h, alarm, path));
    QRX_FUZZ_CHECK(!h.dialogs.chooserOpen());
    const qsizetype messages = h.prompts.messages.size() - messagesBefore;
    QRX_FUZZ_CHECK(messages <= 1);
    if (messages == 1) {
        QRX_FUZZ_CHECK(h.snapshotOf(alarm) == before);
    } else {
        // Restored: saved again and restored, the window stays the same.
        const auto restored = contentOf(h);
        QRX_FUZZ_CHECK(writeFile(path, QStringEncoder(QStringConverter::System)(textOf(restored))));
        QRX_FUZZ_CHECK(restoreThroughWindow(h, alarm, path));
        if (h.prompts.messages.size() != messagesBefore)
            note(h.prompts.messages.last());
        QRX_FUZZ_CHECK(h.prompts.messages.size() == messagesBefore);
        QRX_FUZZ_CHECK(contentOf(h) == restored);
    }
    QRX_FUZZ_CHECK(h.snapshotOf(!alarm) == otherBefore);
    QRX_FUZZ_CHECK(h.portOf(alarm).written.isEmpty());
    // Nothing kept from one input to the next.
    h.prompts.messages.clear();
    h.prompts.titles.clear();
    return 0;
}

} // namespace qrx::fuzz
