#pragma once

#include "model/modulestate.h"

#include <QString>

#include <optional>

// The system-parameter view of the console: how the module's two
// configuration bytes map to the list selections, and back.
namespace qrx {

// Entry indexes of the lists for the module's configuration bytes. A code
// that has no entry in its list (protocol 2 or 3, baud 6 or 7) is `rawCode`
// with index -1, so the list shows the raw code and selects nothing.
struct ListChoice {
    int index = -1;
    int rawCode = 0;
};

struct SysView {
    QString series;
    ListChoice sysSensor, separate, comp, filter, request, outByte, protocolSel, baud;
    QString madeDate; // " 2007-2-27"
    QString madeTime; // " 10:5"
    QString address;
    QString adjAD590;
    bool channelSensorsEnabled = false; // bit 4 of the sensor byte
};

SysView sysViewFor(const ModuleValues& m);

// The edited controls: list indexes (-1 = nothing selected) and texts.
struct SysEdits {
    int sysSensor = -1, separate = -1, comp = -1, filter = -1;
    int baud = -1, outByte = -1, request = -1, protocolSel = -1;
    QString address;
    QString adjAD590;
};

// What the edits turn into: the new bytes and values, and which of them need
// writing. `error` names the field when a text is not a valid number; then
// nothing else is meaningful and nothing may be written.
struct SysChange {
    QString error;
    quint8 sensorByte = 0, baudByte = 0, address = 0;
    qint16 adjAD590 = 0;
    bool sensorChanged = false, baudChanged = false, addressChanged = false, adjChanged = false;
};

SysChange changeParameter(const SysEdits& edits, const ModuleValues& m);

// Stores a conversion in the module state (only once it is known to be valid).
void applyChange(const SysChange& change, ModuleValues& m);

} // namespace qrx
