#pragma once

#include "controllers/linecontroller.h"
#include "controllers/modulescan.h"
#include "controllers/requeststack.h"
#include "model/datalog.h"
#include "model/linesetup.h"
#include "model/systemparameters.h"
#include "protocol/consolerequests.h"
#include "protocol/line.h"
#include "transport/timesource.h"

#include <QHash>

#include <array>
#include <functional>
#include <optional>

namespace qrx {
class Clock;
class ModuleState;
class Prompts;

// The console's engine: the line as chosen in its lists, Run, Stop and End,
// the polling cycle on the request stack, the bus scan, the writes, the
// clock and the data log, and its side of the hand-over of the line to the
// parameter windows. A window shows what it reports and forwards what the
// user does; so can a command line.
class ConsoleController final : public LineController {
    Q_OBJECT
public:
    struct Services {
        const PortFactory& ports;
        ModuleState& module;
        ModuleDirectory& modules;
        Prompts& prompts;
        Clock& clock;
    };
    explicit ConsoleController(const Services& services, QObject* parent = nullptr);
    ~ConsoleController() override;

    // ---- The line as chosen: "串行口" and "波特率" (list index 0..5 for
    // 1200..38400). Taken into use at Run, at a scan and when the line comes
    // back from a parameter window. The module list belongs to its line:
    // choosing another puts it aside and shows that line's (empty for a line
    // not scanned nor set up), and choosing the first again shows it again.
    void setPortName(const QString& name);
    QString portName() const { return m_portName; }
    void setRateIndex(int index) { m_speed = LineSpeed::atIndex(index); }
    int rateIndex() const { return m_speed.index(); }
    LineSpeed speed() const { return m_speed; }
    QString portSettings() const { return m_speed.settingsText(); }
    // The chosen line is a network line (tcp:// or mbtcp://); one that
    // speaks Modbus TCP (mbtcp://), where the protocol list does not apply.
    bool lineIsNetwork() const;
    bool lineCarriesModbusTcp() const;

    // ---- The line's setup: its port and speed, the module list's modules
    // with their protocol and model, and what is known of them (names,
    // scale, unit), as qrx-poll's configuration file holds a line.
    LineSetup lineSetup() const;
    // Takes a line's setup (opened from a file, or edited): its port and
    // speed are chosen, its modules become the module list.
    void takeLineSetup(const LineSetup& setup);
    // Saves the line's setup into qrx-poll's file at `path` (its other
    // lines and settings kept); false with the message in the status.
    bool saveLineSetup(const QString& path, const LineSetup& setup);
    // Opens qrx-poll's file at `path` and takes its line of the port chosen
    // (else its first line); false with the message in the status.
    bool openLineSetup(const QString& path);
    // The names, scale and unit of the module in use; null when its line's
    // setup has none for it.
    const ModuleSettings* moduleSettings() const;
    // The module list's entries as the list shows them ("MOD(17)").
    QStringList moduleListEntries() const;

    // ---- Run, Stop, End.
    // The module to run: an entry of the module list (its slot; the list has
    // `listCount` entries), or an address typed in "软地址" with the protocol
    // list's index (0 RTU, 1 ASCII).
    struct RunChoice {
        int listSlot = -1;
        int listCount = 0;
        QString typedAddress;
        int protocolIndex = 0;
    };
    // Address 0 is the broadcast address, to which no module answers: Run
    // with it polls nothing and says so; the writes asked for then go to
    // every module of the line, once each is confirmed as a broadcast.
    void run(const RunChoice& choice);
    // Run asked for with no module to run (the command line's --run without
    // --address, on a line with no module known): "状态信息" says that an
    // address is needed, and nothing starts. Address 0 is never polled.
    void refuseRunWithoutModule();
    // Run chose address 0: the writes go to every module, unconfirmed.
    bool broadcasting() const { return m_broadcastChosen; }
    void stop();
    void end();
    // Typing an entry's text into the module list selects that module.
    void selectListed(int slot);

    // ---- The scan.
    void scan();
    bool isScanning() const { return m_scan.active(); }
    const ModuleScan& moduleScan() const { return m_scan; }

    // ---- Writes and refreshes, as the buttons ask for them. They go out in
    // the polling's turn; with polling stopped (or a scan going on) they are
    // refused in words and nothing waits to go out later. After Run with
    // address 0 a write goes out at once to every module, as a broadcast
    // the user confirmed, and is said as sent: no module answers it.
    void writeSystemParameters(const SysEdits& edits);          // 写模块参数
    void writeChannelSensors(const std::array<int, 8>& chosen); // 设 置 (list indexes, -1 none)
    void refreshChannelSensors();                               // 刷 新
    void writeCalibration(const std::array<QString, 8>& texts); // 工程 校准
    void toggleOutput(int index);                               // DOut0..8, 控温
    void toggleControl(int index);                              // EC0..8
    // The calibration values as last read or written; a box that differs is written.
    const std::array<qint16, 8>& calibration() const { return m_calibration; }

    // ---- The data log.
    // Save: asks for a name and starts logging; Close: stops.
    void toggleLog();
    // Starts logging into `path` (asking before an existing file is replaced).
    bool startLog(const QString& path);
    void stopLog();
    bool isLogging() const { return m_logging; }
    const DataLog& dataLog() const { return m_log; }
    // "FileName:" and its text as the window shows them.
    const QString& logFileText() const { return m_logFileText; }
    bool logFileShown() const { return m_logFileShown; }

    // ---- The cycle.
    bool isPolling() const { return m_state == LineState::Polling; }
    // The polling tick and the scan's, in ms, as the line's speed sets them.
    int pollInterval() const { return m_poll.interval(); }
    int scanInterval() const { return m_scanTimer.interval(); }
    // The clock display goes on each second (not while a window that
    // stopped it has the line).
    bool clockRunning() const { return m_clock.isActive(); }
    RequestStack& requestStack() { return m_stack; }
    const QString& errorText() const { return m_errorText; }
    qint32 errorCount() const { return m_errorCount; }
    const QString& clockText() const { return m_clockText; }

    // ---- What the console does with its line, one thing at a time: nothing,
    // polling its module, scanning the bus, sending a broadcast, or nothing
    // because the line is lent to another of its users. Run, Stop, the
    // scan, a broadcast, a port failure and the lease all go through one
    // entry point.
    enum class LineState { Idle, Polling, Scanning, Lent, Broadcasting };
    LineState lineState() const { return m_state; }

    // ---- The lease: the line lent to a parameter window (and its batch) or
    // the overview. Lending stops everything that talks (and, for the alarm
    // window, the clock) and closes the port; returning the lease brings the
    // console back to what it was doing (polling, or stopped; a scan does not
    // resume), with the port and speed chosen now. A lease is returned once:
    // an older one, or one returned already, changes nothing.
    class LineLease {
    public:
        bool held() const { return m_id != 0; }

    private:
        friend class ConsoleController;
        quint64 m_id = 0;
    };
    LineLease lendLine(bool stopClock);
    void returnLine(LineLease& lease);
    // Lends the line to whoever asks, and takes back the lease out now.
    void releaseLine(bool stopClock) { m_released = lendLine(stopClock); }
    void takeLineBack();

Q_SIGNALS:
    // "出错次数": the time-outs and refusals since Run, empty right after it.
    void errorTextChanged(const QString& text);
    void clockChanged(const QString& text);
    // "软地址" and "协  议" show the module chosen.
    void addressShown(const QString& text);
    void protocolShown(int index);
    // Run cleared the channel readings.
    void readingsCleared();
    // The scan emptied the module list / found a module (appended and selected).
    void moduleListCleared();
    void moduleFound(const QString& entry);
    // The module list is another line's (none selected).
    void moduleListChanged(const QStringList& entries);
    // A line's setup chose the port and the speed.
    void portShown(const QString& port);
    void rateShown(int index);
    // The module in use, or what is known of it, changed: its names, scale
    // and unit (moduleSettings()).
    void moduleSetupChanged();
    // The scan's progress bar.
    void scanProgressChanged(bool visible, int done, int total, const QString& text);
    // The data log started, stopped or failed.
    void logChanged();
    // End: the program ends.
    void endRequested();
    // The line went to a parameter window / came back.
    void lineReleased();
    void lineTakenBack();

protected:
    void handleReply(const Reply& reply) override;
    void handleStale(const Reply& frame, const QString& why) override;
    bool stopAfterFailure() override;
    QString stoppedText() const override;

private:
    // The ticks of the polling, the scan and the clock display (their timers').
    void pollTick();
    void scanTick();
    void clockTick();
    // The one entry point of the line's state.
    void enter(LineState state);
    bool configurePort();
    bool masterCarriesModbusTcp() const;
    void setPollingIntervals();
    void issue(qint16 requestCode);
    ConsoleRequestValues requestValues() const;
    // Pushes the codes when they all fit, after `take` (the change the
    // write carries, applied only then); else says the stack is full and
    // changes nothing. The one room check of every write.
    bool pushAll(const QList<qint16>& codes, const std::function<void()>& take = {});
    bool confirmWrite();
    // How a write asked for now goes: in the polling's turn, at once as a
    // broadcast, or not at all (refused, said in the status).
    enum class WriteWay { Polled, Broadcast, Refused };
    WriteWay writeWay();
    // Asks before a broadcast, naming it; then sends `codes` (writes only)
    // one a tick, and says what went out.
    // True once the first went out.
    bool broadcast(const QList<qint16>& codes, const QString& what);
    void broadcastTick();
    void countError();
    void setErrorText(const QString& text);
    void showScanProgress();
    void hideScanProgress();
    void endScan();
    void setLog(bool on, const QString& fileText, bool shown);
    void writeLogRecord();
    // The module list as the setup of its line, and a line's setup as the list.
    void putListAside();
    void showLineList(const QString& port);

    ModuleState& m_module;
    Prompts& m_prompts;
    Clock& m_clockSource;

    QString m_portName = QStringLiteral("COM1");
    LineSpeed m_speed; // 9600
    // What is known of each line chosen so far; the module list shows the
    // chosen line's modules. The line the module in use was run on.
    QHash<QString, LineSetup> m_lines;
    QString m_runLine;

    LineState m_state = LineState::Idle;
    // The lease out, and what the console was doing when it lent the line.
    struct Lent {
        quint64 id = 0;
        LineState before = LineState::Idle;
        bool clockRan = true;
    };
    std::optional<Lent> m_lent;
    quint64 m_leases = 0;
    LineLease m_released; // lent by releaseLine()

    RequestStack m_stack;
    Timer m_poll;      // one request per tick
    Timer m_scanTimer; // one scan probe per tick
    Timer m_clock;     // the clock display
    ModuleScan m_scan;
    qint16 m_route = 0; // start register of the last register read (or coil written)

    // The writes the next PutDO / PutEnCon requests carry.
    int m_pendingOutput = 0;
    bool m_pendingOutputOn = false;
    int m_pendingControl = 0;
    bool m_pendingControlOn = false;
    // Calibration values as last read or written: a value that differs is written.
    std::array<qint16, 8> m_calibration{};

    // Run chose address 0; the broadcast's writes still to go, how many
    // went, and what they are, for the status.
    bool m_broadcastChosen = false;
    QList<qint16> m_broadcastCodes;
    int m_broadcastSent = 0;
    QString m_broadcastWhat;
    // The outputs and enables as last broadcast (no module says its state).
    std::array<bool, 10> m_broadcastOutputs{};
    std::array<bool, 9> m_broadcastControls{};

    qint32 m_errorCount = 0;
    QString m_errorText;
    QString m_clockText;

    DataLog m_log;
    bool m_logging = false;
    QString m_logFileText;
    bool m_logFileShown = false;
};

} // namespace qrx
