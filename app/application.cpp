#include "app/application.h"

#include "console/form1.h"
#include "link/serialport.h"

namespace qrx {

Application::Application(Dialogs& dialogs, Clock& clock, PortFactory ports,
                         const QStringList& extraPorts)
    : m_dialogs(dialogs), m_clock(clock), m_ports(std::move(ports)) {
    m_comm1 = m_ports();
    m_form1 = std::make_unique<Form1>(
        Form1::Services{m_link, m_module, *m_comm1, m_dialogs, m_clock}, extraPorts);
}

Application::~Application() = default;

} // namespace qrx
