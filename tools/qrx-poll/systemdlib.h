#pragma once

#include <QString>

#include <systemd/sd-daemon.h>

namespace qrx::poll {

// The functions of libsystemd qrx-poll uses to talk to systemd, from the
// module qrx-poll-systemd.so, which links libsystemd: the module is loaded
// only when systemd is listening (NOTIFY_SOCKET), so that a poller run by
// hand does not map libsystemd and the libraries it brings.
struct SystemdLib {
    decltype(&::sd_notify) notify = nullptr;
    decltype(&::sd_watchdog_enabled) watchdogEnabled = nullptr;

    // The library; null with `error` set when it cannot be loaded.
    static const SystemdLib* load(QString* error);
};

} // namespace qrx::poll
