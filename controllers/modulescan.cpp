/*
 * Drives the bus scan one tick at a time through the directory's current slot. start() resets the
 * address, protocol, slot and found count; tick() writes the next probe's address and protocol
 * into the slot; record() keeps that slot for a module that answered with a nonzero model and
 * moves on. ticksDone() derives progress from the next address and protocol alone.
 */
#include "controllers/modulescan.h"

namespace qrx {

using Protocol = ModuleDirectory::Protocol;

QString moduleListEntry(int address) {
    return QStringLiteral("MOD(%1)").arg(address);
}

void ModuleScan::start(ModuleDirectory& directory, bool unitIdsOnly) {
    m_unitIdsOnly = unitIdsOnly;
    m_address = unitIdsOnly ? 1 : 0;
    m_active = true;
    m_protocol = Protocol::Rtu;
    directory.setCurrentSlot(0);
    directory.setFoundCount(0);
}

ModuleScan::Step ModuleScan::tick(ModuleDirectory& directory) {
    // Address 255 is the last one probed; the tick after it ends the scan (tick 513, or 256 for
    // unit ids).
    if (m_address > 255) {
        m_active = false;
        return Step::Ended;
    }
    ModuleDirectory::Entry& slot = directory.current();
    slot.address = quint8(m_address);
    if (m_unitIdsOnly) {
        slot.protocol = Protocol::Rtu;
        ++m_address;
        return Step::Probe;
    }
    // Each address is probed in ASCII, then in RTU.
    if (m_protocol == Protocol::Ascii) {
        m_protocol = Protocol::Rtu;
        ++m_address;
    } else {
        m_protocol = Protocol::Ascii;
    }
    slot.protocol = m_protocol;
    // Address 0 is written to the slot but both of its ticks are skips.
    return slot.address != 0 ? Step::Probe : Step::Skip;
}

std::optional<QString> ModuleScan::record(ModuleDirectory& directory, int model) {
    if (model == 0)
        return std::nullopt;
    ModuleDirectory::Entry& slot = directory.current();
    slot.protocol = m_protocol;
    slot.model = model;
    const QString entry = moduleListEntry(slot.address);
    directory.setFoundCount(directory.currentSlot() + 1);
    // On the last slot the current slot stays put, so a further find is written into that same
    // slot.
    if (directory.currentSlot() < ModuleDirectory::SlotCount - 1)
        directory.setCurrentSlot(directory.currentSlot() + 1);
    return entry;
}

int ModuleScan::ticksDone() const {
    if (m_unitIdsOnly)
        return m_address - 1;
    // Tick 2k+1 probes address k in ASCII (protocol then ASCII, next address
    // k), tick 2k+2 in RTU (protocol RTU, next address k+1).
    return m_protocol == Protocol::Ascii ? 2 * m_address + 1 : 2 * m_address;
}

} // namespace qrx
