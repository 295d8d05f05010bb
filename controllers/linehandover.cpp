/*
 * Lends the console's line to one of the two parameter windows and returns it when that window
 * hands it back, keeping one lease per window. handOver() takes the lease from the console before
 * opening the window with the console's poll tick, port name and port settings.
 */
#include "controllers/linehandover.h"

#include "controllers/parameterwindowcontroller.h"

namespace qrx {

LineHandOver::LineHandOver(ConsoleController& console, ParameterWindowController& controlWindow,
                           ParameterWindowController& alarmWindow, QObject* parent)
    : QObject(parent), m_console(console), m_control(controlWindow), m_alarm(alarmWindow) {
    connect(&m_control, &ParameterWindowController::handedBack, &m_console,
            [this] { m_console.returnLine(m_controlLease); });
    connect(&m_alarm, &ParameterWindowController::handedBack, &m_console,
            [this] { m_console.returnLine(m_alarmLease); });
}

void LineHandOver::toControlWindow() {
    handOver(m_control, false);
}

void LineHandOver::toAlarmWindow() {
    handOver(m_alarm, true);
}

void LineHandOver::handOver(ParameterWindowController& window, bool stopClock) {
    (&window == &m_control ? m_controlLease : m_alarmLease) = m_console.lendLine(stopClock);
    window.open(m_console.speed().pollTickMs(), m_console.portName(), m_console.portSettings());
}

} // namespace qrx
