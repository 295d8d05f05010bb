#pragma once

#include "model/moduledirectory.h"

#include <QString>

#include <optional>

namespace qrx {

// A module's entry in the console's module list: "MOD(17)".
QString moduleListEntry(int address);

// The bus scan: every address 1..255 probed with the identification request,
// first in Modbus ASCII, then in RTU; found modules take consecutive slots
// of the directory. A Modbus TCP line has no ASCII: there each unit id
// 1..255 is probed once, in the order of the RTU probes.
class ModuleScan {
public:
    static constexpr int Ticks = 513;       // ticks 1..512 probe, tick 513 ends
    static constexpr int UnitIdTicks = 256; // Modbus TCP: ticks 1..255 probe, 256 ends
    static constexpr int UnitIdSteps = 255; // Modbus TCP: steps of the progress bar

    enum class Step { Ended, Skip, Probe };

    // Starts at slot 0, address 0 (unit id 1 when `unitIdsOnly`).
    void start(ModuleDirectory& directory, bool unitIdsOnly = false);
    void stop() { m_active = false; }
    bool active() const { return m_active; }

    // One tick: stores the address and protocol of the probe in the current
    // slot; Probe means the identification request is to be sent to it.
    Step tick(ModuleDirectory& directory);

    // The module that answered the probe, by its identification's device
    // model: a known model is recorded in the current slot, which moves on,
    // and the result is its module-list entry "MOD(<address>)". Nothing is
    // recorded for model 0.
    std::optional<QString> record(ModuleDirectory& directory, int model);

    // The tick number (1..513) the scan is at, for the progress display;
    // over Modbus TCP the unit id last probed (1..255).
    int ticksDone() const;
    // The whole scan in ticks, and in steps of the progress bar.
    int ticks() const { return m_unitIdsOnly ? UnitIdTicks : Ticks; }
    int steps() const { return m_unitIdsOnly ? UnitIdSteps : Ticks; }
    bool unitIdsOnly() const { return m_unitIdsOnly; }
    ModuleDirectory::Protocol protocol() const { return m_protocol; }

private:
    bool m_active = false;
    bool m_unitIdsOnly = false;
    int m_address = 0; // the address probed next
    ModuleDirectory::Protocol m_protocol = ModuleDirectory::Protocol::Rtu;
};

} // namespace qrx
