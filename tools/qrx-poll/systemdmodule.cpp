// The systemd module: libsystemd's notification functions for qrx-poll,
// which loads this module only when it runs under systemd. Linking
// libsystemd here, rather than opening it by name, lets the package's
// dependencies be worked out from what its files link.
#include "tools/qrx-poll/systemdlib.h"

extern "C" __attribute__((visibility("default"))) const qrx::poll::SystemdLib*
qrx_systemd_functions() {
    static const qrx::poll::SystemdLib lib = [] {
        qrx::poll::SystemdLib l;
        l.notify = &::sd_notify;
        l.watchdogEnabled = &::sd_watchdog_enabled;
        return l;
    }();
    return &lib;
}
