#pragma once

#include "model/moduledirectory.h"

#include <QString>

#include <optional>

namespace qrx {

// The bus scan: every address 1..255 probed with the identification request,
// first in Modbus ASCII, then in RTU; found modules take consecutive slots
// of the directory.
class ModuleScan {
public:
    static constexpr int Ticks = 513; // ticks 1..512 probe, tick 513 ends

    enum class Step { Ended, Skip, Probe };

    // Starts at slot 0, address 0.
    void start(ModuleDirectory& directory);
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

    // The tick number (1..513) the scan is at, for the progress display.
    int ticksDone() const;
    ModuleDirectory::Protocol protocol() const { return m_protocol; }

private:
    bool m_active = false;
    int m_address = 0; // the address probed next
    ModuleDirectory::Protocol m_protocol = ModuleDirectory::Protocol::Rtu;
};

} // namespace qrx
