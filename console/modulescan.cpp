/*
 * Drives a bus scan one tick at a time: startScan resets address, slot and protocol, scanTick
 * stores each probe in the current slot, and recordModule keeps that slot only when the answer
 * names a known model.
 */
#include "console/modulescan.h"

namespace qrx {

void startScan(LinkState& link, qint16& scanProtocol) {
    link.ScanAddress = 0;
    link.CurrentSlot = 0;
    link.ScanActive = -1;
    scanProtocol = ProtocolRtu;
}

ScanStep scanTick(LinkState& link, qint16& scanProtocol) {
    if (link.ScanAddress > 255) {
        link.ScanActive = 0;
        return ScanStep::Ended;
    }
    const int slot = link.slot();
    link.AddressTable[slot] = link.ScanAddress;
    // From start (address 0, RTU), tick 1 gives address 0 in ASCII, tick 2 gives address 0 in RTU
    // and then raises ScanAddress to 1, and tick 3 gives address 1 in ASCII; address 0 is never
    // probed.
    if (scanProtocol == ProtocolAscii) {
        scanProtocol = ProtocolRtu;
        ++link.ScanAddress;
    } else {
        scanProtocol = ProtocolAscii;
    }
    link.ProtocolTable[slot] = scanProtocol;
    return link.AddressTable[slot] != 0 ? ScanStep::Probe : ScanStep::Skip;
}

std::optional<QString> recordModule(LinkState& link, ModuleState& module,
                                    const QString& identification, qint16 scanProtocol) {
    module.DeviceIdText = identification;
    module.DeviceModel = deviceModelFor(identification);
    if (module.DeviceModel == 0)
        return std::nullopt;
    const int slot = link.slot();
    link.ProtocolTable[slot] = scanProtocol;
    link.ModelTable[slot] = qint16(module.DeviceModel);
    const QString entry = QStringLiteral("MOD(%1)").arg(link.AddressTable[slot]);
    // CurrentSlot stops at SlotCount - 1 and stays there for any later find.
    if (link.CurrentSlot < SlotCount - 1)
        ++link.CurrentSlot;
    return entry;
}

int scanTicksDone(const LinkState& link, qint16 scanProtocol) {
    // Tick 2k+1 probes address k in ASCII (protocol then -1, ScanAddress k),
    // tick 2k+2 in RTU (protocol 0, ScanAddress k+1).
    return scanProtocol == ProtocolAscii ? 2 * link.ScanAddress + 1 : 2 * link.ScanAddress;
}

} // namespace qrx
