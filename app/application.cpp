#include "app/application.h"

#include "alarm/alarmset.h"
#include "console/form1.h"
#include "control/controlset.h"
#include "filechooser/filesearch.h"
#include "link/serialport.h"

namespace qrx {

Application::Application(Dialogs& dialogs, Clock& clock, PortFactory ports,
                         const QStringList& extraPorts)
    : m_dialogs(dialogs), m_clock(clock), m_ports(std::move(ports)) {
    m_comm1 = m_ports();
    m_form1 = std::make_unique<Form1>(
        Form1::Services{m_link, m_module, *m_comm1, m_dialogs, m_clock}, extraPorts);
    m_form1->setParameterWindows([this]() -> ParameterWindow* { return &controlSet(); },
                                 [this]() -> ParameterWindow* { return &alarmSet(); });
}

Application::~Application() {
    // The windows go before the ports they use.
    m_fileSearch.reset();
    m_controlSet.reset();
    m_alarmSet.reset();
    m_form1.reset();
}

AlarmSet& Application::alarmSet() {
    if (!m_alarmSet) {
        m_alarmPort = m_ports();
        m_alarmSet =
            std::make_unique<AlarmSet>(m_link, *m_alarmPort, *m_form1, m_dialogs, m_module,
                                       m_alarmRecords, m_handBack, [this] { showFileChooser(); });
    }
    return *m_alarmSet;
}

ControlSet& Application::controlSet() {
    if (!m_controlSet) {
        m_controlPort = m_ports();
        m_controlSet = std::make_unique<ControlSet>(m_link, *m_controlPort, *m_form1, m_dialogs,
                                                    m_controlRecords, m_handBack,
                                                    [this] { showFileChooser(); });
    }
    return *m_controlSet;
}

FileSearch& Application::fileSearch() {
    if (!m_fileSearch) {
        m_fileSearch =
            std::make_unique<FileSearch>(m_handBack, [this](qint16 requester) -> QWidget* {
                if (requester == 0)
                    return &controlSet();
                if (requester == 1)
                    return &alarmSet();
                return nullptr;
            });
    }
    return *m_fileSearch;
}

void Application::showFileChooser() {
    FileSearch& chooser = fileSearch();
    chooser.show();
    chooser.raise();
}

} // namespace qrx
