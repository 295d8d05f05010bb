#pragma once

#include "controllers/alarmfeed.h"
#include "controllers/alarmlog.h"
#include "controllers/alarmwindowcontroller.h"
#include "controllers/consolecontroller.h"
#include "controllers/controlwindowcontroller.h"
#include "controllers/eventtracker.h"
#include "controllers/linehandover.h"
#include "controllers/overviewcontroller.h"
#include "controllers/trafficrecorder.h"
#include "controllers/trendcontroller.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "model/trafficlog.h"
#include "views/portentries.h"

#include <QStringList>

#include <memory>

namespace qrx {
class AlarmListWindow;
class AlarmWindow;
class Clock;
class ConsoleWindow;
class ControlWindow;
class FileSearch;
class OverviewWindow;
class PortFactory;
class Prompts;
class QtFileDialogs;
class TrafficWindow;
class TrendWindow;
struct ConsoleOptions;
namespace sim {
class SimBus;
}

// The program, wired: the model, the controllers and the hand-over of the
// line between them, and the windows that show them. The console window is
// made at once; the parameter windows and the file chooser the first time
// they are needed, after which they are only hidden and shown.
class Application {
public:
    // `ports` makes the lines (the app registers the simulated bus in it);
    // `portList` is where the console's port list comes from; the alarm
    // list's daily files go to `eventsFolder` (none when empty).
    Application(Prompts& prompts, Clock& clock, const PortFactory& ports,
                const PortSource& portList,
                const QString& eventsFolder = AlarmLog::defaultFolder());
    ~Application();

    ModuleState& module() { return m_module; }
    ModuleDirectory& modules() { return m_modules; }
    ConsoleController& console() { return m_console; }
    ControlWindowController& controlWindow() { return m_controlWindow; }
    AlarmWindowController& alarmWindow() { return m_alarmWindow; }
    LineHandOver& handOver() { return m_handOver; }
    TrendController& trend() { return m_trend; }

    ConsoleWindow& consoleView() { return *m_consoleView; }
    ControlWindow& controlView();
    AlarmWindow& alarmView();
    // The file dialogs, and among them the parameter files' chooser.
    QtFileDialogs& fileDialogs() { return *m_fileDialogs; }
    FileSearch& fileChooser();
    // The trend chart, made the first time it is needed ("趋势图" on the console).
    TrendWindow& trendView();
    // "通讯监视": the frames of the console's line and the parameter windows'
    // lines, recorded from the start; the window is made when first shown.
    TrafficLog& traffic() { return m_traffic; }
    TrafficWindow& trafficView();
    void showTrafficMonitor();
    // "总览": every module of the console's line; the window is made when first opened.
    OverviewController& overview() { return m_overview; }
    OverviewWindow& overviewView();
    void showOverview();
    // "报警记录": the events of whatever polls the line, as an alarm list.
    EventTracker& events() { return m_events; }
    AlarmLog& alarmLog() { return m_alarmLog; }
    AlarmListWindow& alarmListView();
    void showAlarmList();

    // The command line's choices, as if made in the window: port, speed,
    // protocol and address before it shows; the log and Run once it is up.
    // Run without an address runs the first module the line has: the module
    // list's first, else the simulated line's first; with neither, nothing
    // starts and "状态信息" says why (address 0 is never polled).
    void applyOptions(const ConsoleOptions& options);
    void startFromOptions(const ConsoleOptions& options);
    // The simulated line behind the port "sim", for its first module.
    void knowSimulatedBus(const sim::SimBus& bus) { m_simulatedBus = &bus; }

private:
    // Chooses the first module the line has, as if picked or typed; false
    // when the line has none known.
    bool chooseFirstModule();

    Clock& m_clock;
    ModuleState m_module;
    ModuleDirectory m_modules;
    std::unique_ptr<QtFileDialogs> m_fileDialogs;
    ConsoleController m_console;
    ControlWindowController m_controlWindow;
    AlarmWindowController m_alarmWindow;
    LineHandOver m_handOver;
    TrendController m_trend;
    TrafficLog m_traffic;
    TrafficRecorder m_trafficRecorder;
    OverviewController m_overview;
    EventTracker m_events;
    AlarmLog m_alarmLog;
    AlarmFeed m_alarmFeed;
    std::unique_ptr<ConsoleWindow> m_consoleView;
    std::unique_ptr<ControlWindow> m_controlView;
    std::unique_ptr<AlarmWindow> m_alarmView;
    std::unique_ptr<TrendWindow> m_trendView;
    std::unique_ptr<TrafficWindow> m_trafficView;
    std::unique_ptr<OverviewWindow> m_overviewView;
    std::unique_ptr<AlarmListWindow> m_alarmListView;
    const sim::SimBus* m_simulatedBus = nullptr;
};

} // namespace qrx
