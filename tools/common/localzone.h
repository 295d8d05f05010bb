#pragma once

#include <QtGlobal>

namespace qrx::tools {

// Names the local time zone in TZ, once, before the program reads a clock.
// Every local time (a record's, a frame's, the clock's) would otherwise
// make the C library look at /etc/localtime again; named, it is read once
// (the zone's own rules, summer time included, still apply; a zone changed
// on the system while the program runs is taken at its next start). A TZ
// already set is left as it is.
inline void nameLocalTimeZone() {
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

} // namespace qrx::tools
