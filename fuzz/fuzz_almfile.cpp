// The *.ALM reader, through the alarm window's restore on activation. A file
// is either refused with one message and the window left as it was, or
// restored whole; a restored window saves to a file that restores to the
// same window.
#include "fuzz/filetarget.h"

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ParameterHarness& h = fuzz::parameterHarness();
    const QString path = fuzz::scratchFile(QStringLiteral("fuzz.ALM"));
    if (!fuzz::writeFile(path, fuzz::bytesOf(data, size)))
        return 0;
    const auto before = h.alarmSnapshot();
    const auto controlBefore = h.controlSnapshot();
    const qsizetype messagesBefore = h.dialogs.messages.size();

    fuzz::restoreThroughWindow(h, h.alarm, 1, path);

    QRX_FUZZ_CHECK(!h.handBack.FileChosen);
    const qsizetype messages = h.dialogs.messages.size() - messagesBefore;
    QRX_FUZZ_CHECK(messages <= 1);
    if (messages == 1) {
        QRX_FUZZ_CHECK(h.alarmSnapshot() == before);
    } else {
        const AlarmFileContent restored = h.alarm.fileContent();
        QRX_FUZZ_CHECK(unsaveableField(restored).isEmpty());
        QRX_FUZZ_CHECK(fuzz::writeFile(
            path, QStringEncoder(QStringConverter::System)(formatAlarmFile(restored))));
        fuzz::restoreThroughWindow(h, h.alarm, 1, path);
        if (h.dialogs.messages.size() != messagesBefore)
            fuzz::note(h.dialogs.messages.last());
        QRX_FUZZ_CHECK(h.dialogs.messages.size() == messagesBefore);
        QRX_FUZZ_CHECK(h.alarm.fileContent() == restored);
    }
    QRX_FUZZ_CHECK(h.controlSnapshot() == controlBefore);
    QRX_FUZZ_CHECK(h.alarmPort.written.isEmpty());
    // Nothing kept from one input to the next.
    h.dialogs.messages.clear();
    h.dialogs.titles.clear();
    return 0;
}
