#pragma once

#include "controllers/consolecontroller.h"
#include "controllers/poller.h"
#include "transport/timesource.h"

#include <QDateTime>
#include <QObject>

#include <array>
#include <memory>
#include <optional>

namespace qrx {
class Clock;
class PortFactory;

// One module of the overview, as its tile shows it.
struct OverviewModule : ModuleTarget {
    int slot = -1;           // its entry in the console's module list; -1 when typed in
    int model = 0;           // 0 until identified
    ModuleSettings settings; // its names, scale and unit from the line's setup
    QString identification;  // "<id>  Version1.2" once identified
    LinePoller::Status status = LinePoller::Status::Unknown;
    QDateTime lastReply; // time of the last reading; invalid before the first
    int channelCount = 0;
    std::array<qint32, 8> channels{};
    std::optional<qint16> aux;     // the cold junction, where the model has it
    bool stateKnown = false;       // the alarm bits, inputs and outputs below have been read
    std::array<quint8, 8> upper{}; // upper-limit alarm of channel 0..7
    std::array<quint8, 8> lower{}; // lower-limit alarm of channel 0..7
    std::array<quint8, 4> inputs{};
    std::array<quint8, 10> outputs{}; // 0..8 and the control output
};

// "总览": every module of the console's line polled in turn with the
// poller's engine, one tile each. Opening takes the line from the console on
// a lease, as the parameter windows do (its polling and scan stop, its port
// closes); closing gives it back (the console polls again if it was
// polling), and choosing a module gives it back with the console running on
// that module. A module that stops answering leaves the
// turn and is asked again every 5 s.
class OverviewController final : public QObject {
    Q_OBJECT
public:
    // "正常": the console's own tick for the line speed; "尽快": at the
    // line's pace, the next request as soon as the last exchange is over.
    enum class Pace { Normal, Fast };

    OverviewController(const PortFactory& ports, Clock& clock, ConsoleController& console,
                       QObject* parent = nullptr);
    ~OverviewController() override;

    // The modules to poll: "1,3,5-9" (an item may name its protocol,
    // "1-4:rtu,17:ascii"), or empty for the module list of the console's
    // line. A module of the list keeps its own protocol unless the text
    // names one; another is RTU unless named, as qrx-poll takes it. False,
    // with the reason, when the text is not such a list.
    bool setModuleText(const QString& text, QString* error);
    const QString& moduleText() const { return m_moduleText; }
    void setPace(Pace pace);
    Pace pace() const { return m_pace; }
    // The poller's interval for the pace (LinePoller::ConsoleTick or LinePace).
    int interval() const;

    // Takes the line and polls; false (with the message) when there is
    // nothing to poll or the port's name can never be a line, and the line
    // stays with the console. A port that cannot be opened now is reported
    // (message()) and tried again, as one that goes away.
    bool open(QString* error);
    // Polls anew with the modules and pace set now, keeping the line.
    bool restart(QString* error);
    // Stops and hands the line back.
    void close();
    // Stops, hands the line back and runs the console on module `index`.
    void choose(int index);
    bool isOpen() const { return bool(m_poller); }

    int count() const { return int(m_modules.size()); }
    const OverviewModule& module(int index) const { return m_modules[size_t(index)]; }
    // Milliseconds since the module's last reading, -1 before the first.
    qint64 ageMs(int index) const;
    // The module has not been polled for longer than three turns of the
    // line (and at least 3 s), whatever the reason: nothing polls now (a
    // stop, a list that could not be read, the line handed back), or its
    // readings stopped coming. Its tile is shown grey with its age.
    bool stale(int index) const;
    // A turn of the line: every module of the overview asked once, at the
    // interval (the console's tick at the line's pace, which is no shorter).
    qint64 turnMs() const;
    // "在线 3秒前", "离线 2分钟前", "无新读数 40秒前", "已停止轮询 4分钟前",
    // "等待应答", as the tile says it.
    QString statusText(int index) const;

    // The engine, while open (for the alarm list and tests); null otherwise.
    LinePoller* poller() { return m_poller.get(); }
    const QString& lineName() const { return m_lineName; }

    static QString ageText(qint64 ms);

Q_SIGNALS:
    // The modules were laid out anew (opened).
    void modulesReset();
    void moduleChanged(int index);
    // A second went by: the ages moved on.
    void agesChanged();
    // Something for the operator (the port failed or is back).
    void message(const QString& text);
    void opened();
    void closed();
    // A new engine polls (on opening and each restart): the alarm list follows it.
    void pollerStarted(qrx::LinePoller* poller);
    // The console now runs on this module (its list slot, or -1 for a typed address).
    void moduleChosen(int slot, quint8 address, bool ascii);

private:
    // A second went by: the ages move on, and a tile that went stale (or
    // fresh again) changes.
    void tickAges();
    QList<OverviewModule> modulesToPoll(QString* error) const;
    void takeState(int index, unsigned aspects);
    void takeStatus(quint8 address, LinePoller::Status status);
    bool startPolling(const QList<OverviewModule>& list, QString* error);
    void stopPolling();
    void handBack();

    const PortFactory& m_ports;
    Clock& m_clock;
    ConsoleController& m_console;
    QString m_moduleText;
    Pace m_pace = Pace::Normal;
    QString m_lineName;
    std::vector<OverviewModule> m_modules;
    std::vector<bool> m_stale; // as the tiles were last told
    QDateTime m_pollingSince;  // the engine's start
    std::unique_ptr<LinePoller> m_poller;
    Timer m_ages;                         // on the line's time
    ConsoleController::LineLease m_lease; // the console's line, while open
};

} // namespace qrx
