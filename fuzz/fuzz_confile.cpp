// The *.CON reader, through the control-parameter window engine's restore on
// activation (see fuzz/filetarget.h for what is checked).
#include "fuzz/filetarget.h"
#include "model/controlfile.h"

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::checkFileRestore(
        data, size, false, [](fuzz::ParameterHarness& h) { return h.control.fields(); },
        [](const ControlGrid& grid) { return formatControlFile(grid); });
}
