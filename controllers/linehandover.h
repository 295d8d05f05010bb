#pragma once

#include <QObject>

namespace qrx {
class ConsoleController;
class ParameterWindowController;

// The owner of the line: only one of the console and the two parameter
// windows talks on it at a time. "控制参数" and "报警参数" hand it from the
// console to a window (the console stops polling, scanning and, for the
// alarm window, its clock, and closes its port; the window takes the
// console's port and speed and starts reading); the window's return hands it
// back (the console restarts polling and its clock).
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
};

} // namespace qrx
