#pragma once

#include "alarm/alarmrecord.h"
#include "control/controlrecord.h"
#include "filechooser/filehandback.h"
#include "link/clock.h"
#include "link/linkstate.h"
#include "link/modulestate.h"
#include "ui/dialogs.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace qrx {
class AlarmSet;
class ControlSet;
class FileSearch;
class Form1;
class ParameterWindow;
class SerialPort;

// The program: it owns the link state, the module state and the other shared
// state, one serial port object per window, and the windows themselves (the
// parameter windows and the file chooser are created the first time they are
// needed). Everything is handed to the windows by reference.
class Application {
public:
    // Makes the serial port object of one window.
    using PortFactory = std::function<std::unique_ptr<SerialPort>()>;

    Application(Dialogs& dialogs, Clock& clock, PortFactory ports, const QStringList& extraPorts);
    ~Application();

    Form1& console() { return *m_form1; }
    ControlSet& controlSet();
    AlarmSet& alarmSet();
    FileSearch& fileSearch();
    LinkState& link() { return m_link; }
    ModuleState& module() { return m_module; }
    FileHandBack& fileHandBack() { return m_handBack; }

private:
    void showFileChooser();

    LinkState m_link;
    ModuleState m_module;
    FileHandBack m_handBack;
    ControlRecords m_controlRecords{};
    AlarmRecords m_alarmRecords{};
    Dialogs& m_dialogs;
    Clock& m_clock;
    PortFactory m_ports;
    std::unique_ptr<SerialPort> m_comm1;
    std::unique_ptr<SerialPort> m_controlPort;
    std::unique_ptr<SerialPort> m_alarmPort;
    std::unique_ptr<Form1> m_form1;
    std::unique_ptr<ControlSet> m_controlSet;
    std::unique_ptr<AlarmSet> m_alarmSet;
    std::unique_ptr<FileSearch> m_fileSearch;
};

} // namespace qrx
