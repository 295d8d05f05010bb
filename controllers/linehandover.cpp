#include "controllers/linehandover.h"

#include "controllers/consolecontroller.h"
#include "controllers/parameterwindowcontroller.h"
#include "protocol/numbers.h"

namespace qrx {

LineHandOver::LineHandOver(ConsoleController& console, ParameterWindowController& controlWindow,
                           ParameterWindowController& alarmWindow, QObject* parent)
    : QObject(parent), m_console(console), m_control(controlWindow), m_alarm(alarmWindow) {
    for (ParameterWindowController* w : {&m_control, &m_alarm})
        connect(w, &ParameterWindowController::handedBack, &m_console,
                &ConsoleController::takeLineBack);
}

void LineHandOver::toControlWindow() {
    handOver(m_control, false);
}

void LineHandOver::toAlarmWindow() {
    handOver(m_alarm, true);
}

void LineHandOver::handOver(ParameterWindowController& window, bool stopClock) {
    m_console.releaseLine(stopClock);
    window.open(lineInterval(1200, m_console.rateIndex()), m_console.portName(),
                m_console.portSettings());
}

} // namespace qrx
