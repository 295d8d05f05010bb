// The *.ALM reader, through the alarm window's restore on activation (see
// fuzz/filetarget.h for what is checked).
#include "fuzz/filetarget.h"

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::checkFileRestore(
        data, size, true, [](fuzz::ParameterHarness& h) { return h.alarm.fileContent(); },
        [](const AlarmFileContent& content) {
            QRX_FUZZ_CHECK(unsaveableField(content).isEmpty());
            return formatAlarmFile(content);
        });
}
