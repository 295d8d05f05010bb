#include "app/application.h"

#include "alarm/alarmset.h"
#include "console/form1.h"
#include "link/serialport.h"

namespace qrx {

Application::Application(Dialogs& dialogs, Clock& clock, PortFactory ports,
                         const QStringList& extraPorts)
    : m_dialogs(dialogs), m_clock(clock), m_ports(std::move(ports)) {
    m_comm1 = m_ports();
    m_form1 = std::make_unique<Form1>(
        Form1::Services{m_link, m_module, *m_comm1, m_dialogs, m_clock}, extraPorts);
    m_form1->setParameterWindows(nullptr, [this]() -> ParameterWindow* { return &alarmSet(); });
}

Application::~Application() {
    // The windows go before the ports they use.
    m_alarmSet.reset();
    m_form1.reset();
}

AlarmSet& Application::alarmSet() {
    if (!m_alarmSet) {
        m_alarmPort = m_ports();
        m_alarmSet = std::make_unique<AlarmSet>(m_link, *m_alarmPort, *m_form1, m_dialogs, m_module,
                                                m_alarmRecords, m_handBack,
                                                [this] { showFileChooser(); });
    }
    return *m_alarmSet;
}

void Application::showFileChooser() {}

} // namespace qrx
