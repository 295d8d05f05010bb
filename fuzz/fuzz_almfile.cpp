// The *.ALM reader, through the alarm window engine's restore on activation
// (see fuzz/filetarget.h for what is checked).
#include "fuzz/filetarget.h"
#include "model/alarmfile.h"

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::checkFileRestore(
        data, size, true,
        [](fuzz::ParameterHarness& h) {
            const AlarmForm& form = h.alarm.form();
            return AlarmFileContent{form.channels, form.control};
        },
        [](const AlarmFileContent& content) {
            QRX_FUZZ_CHECK(unsaveableField(content).isEmpty());
            return formatAlarmFile(content);
        });
}
