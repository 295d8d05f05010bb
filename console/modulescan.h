#pragma once

#include "link/linkstate.h"
#include "link/modulestate.h"

#include <QString>

#include <optional>

// The bus scan: every address 1..255 probed with the identification request,
// first in Modbus ASCII, then in RTU; found modules take consecutive slots.
namespace qrx {

inline constexpr int ScanTicks = 513; // ticks 1..512 probe, tick 513 ends

enum class ScanStep { Ended, Skip, Probe };

// Starts a scan: slot 0, address 0, recording on.
void startScan(LinkState& link, qint16& scanProtocol);

// One scan tick: stores the address and protocol of the probe in the current
// slot; Probe means the identification request is to be sent through it.
ScanStep scanTick(LinkState& link, qint16& scanProtocol);

// Records the module that answered a probe when its identification is one of
// the known modules: sets DeviceModel (0 when unknown), stores the probe's
// protocol in the slot and moves to the next slot. Returns the module-list
// entry "MOD(<address>)", or nullopt when nothing is recorded.
std::optional<QString> recordModule(LinkState& link, ModuleState& module,
                                    const QString& identification, qint16 scanProtocol);

// The tick number (1..513) a scan is at, from its state; for progress display.
int scanTicksDone(const LinkState& link, qint16 scanProtocol);

} // namespace qrx
