/*
 * Builds the program and wires it together: the constructor connects the controllers and the
 * console window with Qt signals, so that console requests open the other windows, every line
 * master feeds the traffic recorder, and tracked events reach the alarm log and the console's
 * counts. The secondary windows are made lazily by their accessors on first use, each placed
 * against the console window, and the destructor drops them explicitly before the controllers they
 * refer to. applyOptions and startFromOptions replay the command line through the console window,
 * as a user would make those choices.
 */
#include "app/application.h"

#include "app/options.h"
#include "model/textfiles.h"
#include "sim/simbus.h"
#include "sim/simserialport.h"

#include "views/accessibility.h"
#include "views/alarmlistwindow.h"
#include "views/alarmwindow.h"
#include "views/consolewindow.h"
#include "views/controlwindow.h"
#include "views/filechooser.h"
#include "views/overviewwindow.h"
#include "views/placement.h"
#include "views/qtfiledialogs.h"
#include "views/trafficwindow.h"
#include "views/trendwindow.h"

#include <QApplication>

namespace qrx {

namespace {

QString lineSetupFilter() {
    return QStringLiteral("qrx-poll 配置文件 (*.conf *.toml);;所有文件 (*)");
}

} // namespace

Application::Application(Prompts& prompts, Clock& clock, const PortFactory& ports,
                         const PortSource& portList, const QString& eventsFolder)
    : m_clock(clock),
      // A parameter file is asked for by the parameter window of its kind.
      m_fileDialogs(std::make_unique<QtFileDialogs>([this](ParameterFileKind kind) -> QWidget* {
          // Control files are asked for over the control window, and every other kind over the
          // alarm window; calling controlView() or alarmView() here makes that window first if it
          // does not exist yet, which also shows and raises it.
          if (kind == ParameterFileKind::Control)
              return &controlView();
          return &alarmView();
      })),
      m_console({ports, m_module, m_modules, prompts, clock}),
      m_controlWindow(ports, m_modules, prompts, *m_fileDialogs),
      m_alarmWindow(ports, m_modules, prompts, *m_fileDialogs, m_module),
      m_handOver(m_console, m_controlWindow, m_alarmWindow),
      m_trend({m_module, clock, prompts, *m_fileDialogs}), m_trafficRecorder(m_traffic, clock),
      m_overview(ports, clock, m_console), m_alarmLog(clock, eventsFolder),
      m_alarmFeed(m_events, clock) {
    // Each watch labels one master's frames with the name the traffic monitor shows; the three
    // lines are watched from construction, so frames are recorded before the monitor window is
    // ever opened.
    m_trafficRecorder.watch(m_console.master(), QStringLiteral("控制台"));
    m_trafficRecorder.watch(m_controlWindow.master(), QStringLiteral("控制参数"));
    m_trafficRecorder.watch(m_alarmWindow.master(), QStringLiteral("报警参数"));
    // Made after the controllers it is given, since member initialisation has already built them
    // by this point.
    m_consoleView = std::make_unique<ConsoleWindow>(m_console, m_module, m_handOver, portList);
    m_trend.followConsole(m_console);
    QObject::connect(m_consoleView.get(), &ConsoleWindow::trendRequested, [this] {
        TrendWindow& w = trendView();
        w.show();
        w.raise();
        w.activateWindow();
    });
    QObject::connect(m_consoleView.get(), &ConsoleWindow::trafficMonitorRequested,
                     [this] { showTrafficMonitor(); });
    QObject::connect(m_consoleView.get(), &ConsoleWindow::overviewRequested,
                     [this] { showOverview(); });
    // The overview's frames go to the traffic monitor with the others'.
    QObject::connect(&m_overview, &OverviewController::pollerStarted, [this](LinePoller* p) {
        // pollerStarted has two receivers: each poller the overview starts is both recorded here
        // and followed by the alarm feed below.
        m_trafficRecorder.watch(p->master(), QStringLiteral("总览"));
    });
    // Events of the console's polling and of the overview's, into the alarm list.
    QObject::connect(&m_events, &EventTracker::event, &m_alarmLog, &AlarmLog::add);
    m_alarmFeed.followConsole(m_console, m_module);
    QObject::connect(&m_overview, &OverviewController::pollerStarted,
                     [this](LinePoller* p) { m_alarmFeed.followPoller(*p); });
    QObject::connect(&m_alarmLog, &AlarmLog::countsChanged, m_consoleView.get(),
                     &ConsoleWindow::showAlarmCounts);
    // A new alarm is heard once (until acknowledged, or while muted not at all).
    QObject::connect(&m_alarmLog, &AlarmLog::soundWanted, [] { QApplication::beep(); });
    // Shows zero counts from the start, before the log has emitted any countsChanged.
    m_consoleView->showAlarmCounts(0, 0);
    QObject::connect(m_consoleView.get(), &ConsoleWindow::alarmListRequested,
                     [this] { showAlarmList(); });
    // A line's setup, in the file qrx-poll reads.
    QObject::connect(m_consoleView.get(), &ConsoleWindow::lineSetupOpenRequested, [this] {
        const QString path =
            m_fileDialogs->openFileName(QStringLiteral("打开线路设置"), lineSetupFilter());
        // An empty path does nothing, so the current setup stays.
        if (!path.isEmpty())
            m_console.openLineSetup(path);
    });
    QObject::connect(m_consoleView.get(), &ConsoleWindow::lineSetupSaveRequested, [this] {
        const QString path = m_fileDialogs->saveFileName(
            QStringLiteral("保存线路设置"), QStringLiteral("qrx-poll.conf"), lineSetupFilter());
        if (!path.isEmpty())
            m_console.saveLineSetup(path, m_console.lineSetup());
    });
    // A module chosen in the overview is the console's module: its list shows it.
    QObject::connect(&m_overview, &OverviewController::moduleChosen,
                     [this](int slot) { m_consoleView->chooseListedModule(slot); });
    // A window made on its first opening missed the signal that shows it.
    QObject::connect(&m_controlWindow, &ParameterWindowController::opened,
                     [this] { controlView(); });
    // On later openings these calls only return the existing window.
    QObject::connect(&m_alarmWindow, &ParameterWindowController::opened, [this] { alarmView(); });
}

Application::~Application() {
    // The windows go before the controllers they show.
    m_trendView.reset();
    m_trafficView.reset();
    m_overviewView.reset();
    m_alarmListView.reset();
    m_controlView.reset();
    m_alarmView.reset();
    // The console view goes last: the parameter windows were given it as their home window, and
    // the other windows were placed against it.
    m_consoleView.reset();
}

ControlWindow& Application::controlView() {
    // The first call makes the window, gives it the console window as its home, then shows and
    // raises it; later calls return the same window without showing it.
    if (!m_controlView) {
        m_controlView = std::make_unique<ControlWindow>(m_controlWindow);
        m_controlView->setHomeWindow(m_consoleView.get());
        m_controlView->show();
        m_controlView->raise();
    }
    return *m_controlView;
}

AlarmWindow& Application::alarmView() {
    if (!m_alarmView) {
        m_alarmView = std::make_unique<AlarmWindow>(m_alarmWindow);
        m_alarmView->setHomeWindow(m_consoleView.get());
        m_alarmView->show();
        m_alarmView->raise();
    }
    return *m_alarmView;
}

FileSearch& Application::fileChooser() {
    return m_fileDialogs->parameterFileChooser();
}

TrendWindow& Application::trendView() {
    // Placed against the console window but not shown here; the trendRequested handler shows,
    // raises and activates it.
    if (!m_trendView) {
        m_trendView = std::make_unique<TrendWindow>(m_trend);
        ui::placeOnScreen(m_trendView.get(), m_consoleView.get());
    }
    return *m_trendView;
}

TrafficWindow& Application::trafficView() {
    if (!m_trafficView) {
        m_trafficView = std::make_unique<TrafficWindow>(m_traffic);
        ui::placeOnScreen(m_trafficView.get(), m_consoleView.get());
    }
    return *m_trafficView;
}

void Application::showTrafficMonitor() {
    TrafficWindow& w = trafficView();
    w.show();
    w.raise();
    w.activateWindow();
}

OverviewWindow& Application::overviewView() {
    if (!m_overviewView) {
        m_overviewView = std::make_unique<OverviewWindow>(m_overview);
        ui::placeOnScreen(m_overviewView.get(), m_consoleView.get());
    }
    return *m_overviewView;
}

void Application::showOverview() {
    overviewView().start();
}

AlarmListWindow& Application::alarmListView() {
    if (!m_alarmListView) {
        m_alarmListView = std::make_unique<AlarmListWindow>(m_alarmLog, m_clock, *m_fileDialogs);
        ui::placeOnScreen(m_alarmListView.get(), m_consoleView.get());
    }
    return *m_alarmListView;
}

void Application::showAlarmList() {
    AlarmListWindow& w = alarmListView();
    // Refreshed before each showing, so the list of days reflects the files written since the
    // window was last opened.
    w.refreshDays();
    w.show();
    w.raise();
    w.activateWindow();
}

void Application::applyOptions(const ConsoleOptions& options) {
    // Each option applies only when given: an empty string, or a protocol of -1, leaves the
    // window's own choice. A simulated-bus name is replaced by the port name under which the
    // console lists that bus.
    if (!options.port.isEmpty())
        m_consoleView->choosePort(
            sim::isSimulatedBusName(options.port) ? sim::simulatedBusPortName() : options.port);
    if (!options.baud.isEmpty())
        m_consoleView->chooseRate(options.baud);
    if (options.protocol >= 0)
        m_consoleView->chooseProtocol(options.protocol);
    if (!options.address.isEmpty())
        m_consoleView->typeAddress(options.address);
}

void Application::startFromOptions(const ConsoleOptions& options) {
    // As "Save" takes a name: ".DAT" added when it has no extension.
    if (!options.log.isEmpty())
        m_console.startLog(nameWithExtension(options.log, QStringLiteral(".DAT")));
    if (!options.run)
        return;
    // When an address was given, applyOptions has already typed it; otherwise the first known
    // module must be chosen, or Run is refused.
    if (options.address.isEmpty() && !chooseFirstModule()) {
        m_console.refuseRunWithoutModule();
        return;
    }
    m_consoleView->pressRun();
}

bool Application::chooseFirstModule() {
    if (m_consoleView->listedModuleCount() > 0) {
        m_consoleView->chooseListedModule(0);
        return true;
    }
    // The simulated bus is used only when knowSimulatedBus registered one, it has modules, and the
    // console's port is that bus.
    if (m_simulatedBus && m_simulatedBus->moduleCount() > 0 &&
        sim::isSimulatedBusName(m_console.portName())) {
        const sim::SimModule& first = m_simulatedBus->module(0);
        m_consoleView->typeAddress(QString::number(first.address()));
        // The protocol index follows ConsoleOptions: 1 for ASCII, 0 for RTU. A first simulated
        // module at address 17 speaking ASCII, for example, types "17" and chooses 1.
        m_consoleView->chooseProtocol(first.protocol() == sim::Protocol::Ascii ? 1 : 0);
        return true;
    }
    return false;
}

} // namespace qrx
