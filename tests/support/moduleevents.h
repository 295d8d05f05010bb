#pragma once

// Events as the alarm list's tests make them: a change of a module's
// condition so many seconds after a fixed morning, on one line.
#include "controllers/eventtracker.h"

#include <QDateTime>

namespace qrx::test {

inline const QDateTime EventsT0 = QDateTime(QDate(2026, 12, 13), QTime(8, 0, 0));

inline ModuleEvent change(qint64 secondsAfterT0, ModuleEvent::Kind kind, int channel, bool raised,
                          quint8 address = 1, const QString& line = QStringLiteral("ttyUSB0")) {
    ModuleEvent e;
    e.time = EventsT0.addSecs(secondsAfterT0);
    e.line = line;
    e.address = address;
    e.kind = kind;
    e.channel = channel;
    e.raised = raised;
    return e;
}

} // namespace qrx::test
