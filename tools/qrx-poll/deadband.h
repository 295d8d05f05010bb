#pragma once

#include "controllers/poller.h"
#include "model/moduletable.h"

#include <QPair>
#include <QString>

#include <array>
#include <map>

namespace qrx::poll {

// Report by exception: which readings of a module with a deadband go to
// the broker. The first reading does, and after it one in which a channel
// moved by at least the deadband (in the values' unit when the module
// converts its readings, else in raw counts) from the last one that went,
// or the first one `heartbeat` seconds or more after it. A module that
// comes back after being silent starts again with its first reading.
// Modules without a deadband have every reading published.
class ReportByException {
public:
    // True when the reading is to be published (it is then the last that
    // went); `nowMs` is a steady clock's time.
    bool due(const Reading& reading, const ModuleSettings& settings, qint64 nowMs);
    // The module stopped answering: its next reading goes.
    void forget(const QString& line, quint8 address);

private:
    struct Last {
        std::array<double, ModuleSettings::Channels> values{};
        qint64 atMs = 0;
    };
    std::map<QPair<QString, quint8>, Last> m_last;
};

} // namespace qrx::poll
