#pragma once

#include "controllers/consolecontroller.h"

#include <QObject>

namespace qrx {
class ParameterWindowController;

// The owner of the line: only one of the console and the two parameter
// windows talks on it at a time. "控制参数" and "报警参数" lend it from the
// console to a window on a lease (the console stops polling, scanning and,
// for the alarm window, its clock, and closes its port; the window takes the
// console's port and speed and starts reading); the window's return gives
// the lease back (the console goes back to what it was doing, its clock
// with it). A second return of the same window changes nothing.
class LineHandOver final : public QObject {
    Q_OBJECT
public:
    LineHandOver(ConsoleController& console, ParameterWindowController& controlWindow,
                 ParameterWindowController& alarmWindow, QObject* parent = nullptr);

    void toControlWindow();
    void toAlarmWindow();

private:
    void handOver(ParameterWindowController& window, bool stopClock);

    ConsoleController& m_console;
    ParameterWindowController& m_control;
    ParameterWindowController& m_alarm;
    ConsoleController::LineLease m_controlLease;
    ConsoleController::LineLease m_alarmLease;
};

} // namespace qrx
