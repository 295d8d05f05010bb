// The *.CON reader, through the control-parameter window's restore on
// activation. A file is either refused with one message and the grid left as
// it was, or restored whole; a restored grid saves to a file that restores to
// the same grid.
#include "fuzz/filetarget.h"

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ParameterHarness& h = fuzz::parameterHarness();
    const QString path = fuzz::scratchFile(QStringLiteral("fuzz.CON"));
    if (!fuzz::writeFile(path, fuzz::bytesOf(data, size)))
        return 0;
    const auto gridBefore = h.controlSnapshot();
    const auto alarmBefore = h.alarmSnapshot();
    const qsizetype messagesBefore = h.dialogs.messages.size();

    fuzz::restoreThroughWindow(h, h.control, 0, path);

    QRX_FUZZ_CHECK(!h.handBack.FileChosen);
    const qsizetype messages = h.dialogs.messages.size() - messagesBefore;
    QRX_FUZZ_CHECK(messages <= 1);
    if (messages == 1) {
        QRX_FUZZ_CHECK(h.controlSnapshot() == gridBefore);
    } else {
        // Restored: saved again and restored, the grid stays the same.
        const QString restored = h.control.fileText();
        QRX_FUZZ_CHECK(fuzz::writeFile(path, QStringEncoder(QStringConverter::System)(restored)));
        fuzz::restoreThroughWindow(h, h.control, 0, path);
        if (h.dialogs.messages.size() != messagesBefore)
            fuzz::note(h.dialogs.messages.last());
        QRX_FUZZ_CHECK(h.dialogs.messages.size() == messagesBefore);
        QRX_FUZZ_CHECK(h.control.fileText() == restored);
    }
    QRX_FUZZ_CHECK(h.alarmSnapshot() == alarmBefore);
    QRX_FUZZ_CHECK(h.controlPort.written.isEmpty());
    // Nothing kept from one input to the next.
    h.dialogs.messages.clear();
    h.dialogs.titles.clear();
    return 0;
}
