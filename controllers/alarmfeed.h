#pragma once

#include <QObject>
#include <QString>

namespace qrx {
class Clock;
class ConsoleController;
class EventTracker;
class LinePoller;
class ModuleState;

// The line as the alarm list names it: a device by its file name
// ("ttyUSB0"), a network line as typed.
QString alarmLineName(const QString& portName);

// Feeds the event tracker from whatever polls the line: the console's own
// polling of its module (each decoded state, and three time-outs in a row as
// a loss of communication, "三次超时"), and the overview's engine (each
// module's state and its status). Events carry the time the reply that
// showed them arrived.
class AlarmFeed final : public QObject {
    Q_OBJECT
public:
    AlarmFeed(EventTracker& tracker, Clock& clock, QObject* parent = nullptr);

    void followConsole(ConsoleController& console, ModuleState& module);
    // An engine polling the line (the overview's, while it lives).
    void followPoller(LinePoller& poller);

private:
    EventTracker& m_tracker;
    Clock& m_clock;
    int m_consoleTimeouts = 0; // the console's time-outs in a row
    int m_consoleAddress = -1; // of this module
};

} // namespace qrx
