// The *.CON reader, through the control-parameter window's restore on
// activation (see fuzz/filetarget.h for what is checked).
#include "fuzz/filetarget.h"

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::checkFileRestore(
        data, size, false, [](fuzz::ParameterHarness& h) { return h.control.fileText(); },
        [](const QString& text) { return text; });
}
