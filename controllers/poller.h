#pragma once

#include "controllers/statereads.h"
#include "model/modulestate.h"
#include "protocol/line.h"
#include "transport/master.h"
#include "transport/timesource.h"

#include <QDateTime>
#include <QObject>

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace qrx {
class Clock;
class PortFactory;

// One channel-data reply of a polled module.
struct Reading {
    QDateTime time;
    QString line;
    quint8 address = 0;
    int model = 0;
    std::array<qint32, 9> channels{}; // 0..7 as the console shows them
    std::optional<qint16> aux;        // the cold junction, where the model has it
    // The module's alarm bits, inputs, outputs and enables as last read,
    // once known (not when reading only the channel data).
    std::optional<DiscreteState> state;
};

// The modules of one line polled with the console's own request cycle and
// decoders, without a window. Each module starts with its identification (to
// learn its model, so the register counts fit), then its system information
// once, then the channel data for ever. One request is on the line at a
// time, to the modules in turn. A module's start-up (its identification, its
// system information, the reads of its state before its first channel data,
// and that first channel data) goes at the line's own pace (the next request
// as soon as the reply is whole and the silence after it has passed), ahead
// of modules whose turn has not come; after it, its reads follow the
// interval, or the line's pace when there is none. An interval shorter than
// an exchange is the line's pace too, said once in a message. The reply time-out follows the line
// (its speed and each exchange's time on the wire), never the interval. A module that times out
// three times in a row leaves the turn and is asked again every 5 s until it answers, so the others
// keep their share of the line. A port that cannot be opened at the start or fails while polling is
// reported once and tried again, every second at first and then less often (up to every 30 s), and
// polling resumes when it is back. A network line connects in the background: one that cannot be
// reached, at the start or later, is tried again in the same way.
class LinePoller final : public QObject {
    Q_OBJECT
public:
    using PolledModule = ModuleTarget;

    // Offline: three time-outs in a row took the module out of the turn.
    // LineDown: its line failed; it stays in the turn and is Online again
    // at its first answer once the line is back.
    enum class Status { Unknown, Online, Offline, LineDown };

    // Figures of one module.
    struct Counts {
        quint64 requests = 0;
        quint64 replies = 0;
        quint64 timeouts = 0;
        quint64 checkErrors = 0;
        quint64 refusals = 0;
        quint64 readings = 0;
        // Frames of this module that came while another request was in
        // flight (its late replies): never taken as a reply.
        quint64 stale = 0;
    };

    // `intervalMs`: the console's tick for the line speed.
    static constexpr int ConsoleTick = 0;
    // `intervalMs`: as fast as the line carries the exchanges.
    static constexpr int LinePace = -1;

    // `speed` of the line (or its index 0..5 for 1200..38400 baud); `intervalMs` > 0 in ms, or
    // ConsoleTick or LinePace. `count` > 0: a module that has given that many
    // readings leaves the turn. The poller keeps the time of the lines
    // `ports` makes (PortFactory::timeSource()).
    LinePoller(const PortFactory& ports, Clock& clock, const QString& lineName,
               const QString& portName, LineSpeed speed, const QList<PolledModule>& modules,
               int intervalMs = ConsoleTick, int count = 0, QObject* parent = nullptr);
    LinePoller(const PortFactory& ports, Clock& clock, const QString& lineName,
               const QString& portName, int rateIndex, const QList<PolledModule>& modules,
               int intervalMs = ConsoleTick, int count = 0, QObject* parent = nullptr)
        : LinePoller(ports, clock, lineName, portName, LineSpeed::atIndex(rateIndex), modules,
                     intervalMs, count, parent) {}
    ~LinePoller() override;

    // Opens the port and starts polling, the first request at once. A port
    // that cannot be opened now is reported (message()) and tried again as
    // one that went away; false (with the message) only for a name that can
    // never be a line.
    bool start(QString* error);
    void stop();

    const QString& lineName() const { return m_lineName; }
    // The interval in ms; 0 at the line's pace.
    int interval() const { return m_intervalMs; }
    int moduleCount() const { return int(m_modules.size()); }
    quint8 address(int module) const { return m_modules[size_t(module)]->setup.address; }
    const Counts& counts(int module) const { return m_modules[size_t(module)]->counts; }
    Status status(int module) const { return m_modules[size_t(module)]->status; }
    int model(int module) const { return m_modules[size_t(module)]->model; }
    // True once the module answered its identification.
    bool identified(int module) const { return m_modules[size_t(module)]->identified; }
    // The module was polled: it answered its identification, or gave readings.
    bool polled(int module) const { return identified(module) || counts(module).readings > 0; }
    // The port failed and is being tried again every second.
    bool lineDown() const { return m_lineDown; }
    // Every module has given its count of readings (or is out of the turn).
    bool done() const;
    Master& master() { return m_master; }
    // The module's state as its replies left it (readings, alarm bits,
    // inputs, outputs); its changed() signal tells what each reply touched.
    ModuleState& state(int module) { return *m_modules[size_t(module)]->state; }
    const ModuleState& state(int module) const { return *m_modules[size_t(module)]->state; }

    // The wait before the next try to open a line that is down, after
    // `failedTries` tries: a second for the first five (an adapter plugged
    // back in, a gateway restarted), then twice as long each time, up to 30 s.
    static int reopenDelayMs(int failedTries);
    int reopenInterval() const { return m_reopen.interval(); }
    // Ticks between two tries of a module that left the turn (5 s of ticks
    // of the interval, or of the console's tick at the line's pace).
    quint64 retryTicks() const { return m_retryTicks; }

    // Reads each module's alarm bits, inputs and outputs at least every
    // `ms` besides its channel data (StateReads); 0, as at the start: the
    // channel data only. Before start().
    void setStateInterval(int ms);

    // ---- Writes from outside (qrx-poll's command topics) ----
    //
    // One write to a module: an output 0..8 or a channel's control enable
    // 0..8 on or off (coil N, coil 36 + N), or the set temperature of
    // channel 0..7 (register 0x0200 + N, function 6).
    struct Write {
        enum class Kind { Output, Enable, Setpoint };
        Kind kind = Kind::Output;
        int index = 0;
        qint16 value = 0; // 1 on, 0 off; the set temperature as its register holds it
        quint64 id = 0;   // the caller's, given back with the result
    };
    enum class WriteOutcome {
        Done,     // the module took it and reading it back shows it
        Refused,  // the module answered the write with an exception
        Failed,   // read back otherwise, or the read-back refused or damaged, or the line lost
        TimedOut, // no answer to the write, or none to the read-back
        NotSent,  // never on the line: the line down, or polling stopped
    };
    struct WriteResult {
        Write write;
        WriteOutcome outcome = WriteOutcome::NotSent;
        QString reason;                 // in words
        std::optional<qint16> readBack; // what reading it back found
    };
    // Queues a write: it goes on the line at the next turn, as soon as the
    // exchange on the line has ended (before the next data read, whatever
    // the interval), and what it changed is then read back at once and
    // compared: the outputs with the console's output read, a control
    // enable with the channel data of the models that report them (the
    // others' enables cannot be read: the module's answer is all there is),
    // a set temperature by reading its register. written() tells the
    // outcome. Writes go in the order they were queued; while the line is
    // down, a write is answered NotSent at once. False when no module of
    // the line has that address.
    bool queueWrite(quint8 address, const Write& write);
    // Writes queued or on the line.
    int writesPending() const;

    // The module's set temperatures are read (all eight in one request)
    // once it has started and every SetpointsEveryMs after, in its turn,
    // for setpoints(); before start().
    void readSetpoints(quint8 address);
    static constexpr int SetpointsEveryMs = 60000;
    // The set temperatures as last read (or written and read back).
    const std::array<std::optional<qint16>, 8>& setpoints(int module) const {
        return m_modules[size_t(module)]->setpoints;
    }

Q_SIGNALS:
    void reading(const qrx::Reading& reading);
    // A module answered its identification: its model (0 when unknown) and
    // the identification as the console shows it ("<id>  Version1.2").
    void identifiedModule(quint8 address, int model, const QString& identification);
    // A reply brought a module's discrete state (once all of it is known).
    void stateRead(const qrx::StateReading& state);
    // A write queued with queueWrite() is over.
    void written(quint8 address, const qrx::LinePoller::WriteResult& result);
    // Set temperatures of a module were read (setpoints()).
    void setpointsRead(quint8 address);
    // A module started or stopped answering, or its line failed.
    void statusChanged(quint8 address, qrx::LinePoller::Status status);
    // Something for the operator: the port failed, or is back.
    void message(const QString& text);
    // done() became true.
    void finished();

private:
    enum class Phase { Identify, SystemInfo, Data };
    struct Module {
        PolledModule setup;
        Phase phase = Phase::Identify;
        int model = 0;
        bool identified = false;
        Status status = Status::Unknown;
        bool started = false; // its first channel data went out
        int timeoutsInRow = 0;
        qint64 retryAt = 0; // line time (ms) of the next try, while offline
        Counts counts;
        std::unique_ptr<ModuleState> state;
        StateReads reads;
        // Writes queued, oldest first, each with its place in the line's order.
        std::deque<std::pair<quint64, Write>> writes;
        bool setpointReads = false;
        qint64 setpointsDue = 0; // line time (ms) of the next read of the set temperatures
        std::array<std::optional<qint16>, 8> setpoints;
    };
    // The write on the line: the write itself, then the read that checks it.
    struct ActiveWrite {
        enum class Step { Write, Verify };
        Module* module = nullptr;
        Write write;
        Step step = Step::Write;
        bool due = false;         // its next request goes at the next tick
        Request request;          // the last one sent
        bool sent = false;        // the write has gone on the line
        QString echo;             // what the write's answer said, when not a clean one
        bool echoMissing = false; // the write timed out
    };

    // Opens the port.
    bool open(QString* error);
    // The next request goes out (the line's own timer, at its turn).
    void tick();
    Module* moduleFor(quint8 address);
    Module* nextModule();
    // The module's next request belongs to its start-up.
    static bool startingUp(const Module& m) { return !m.started; }
    // A module in the turn has its start-up still to go.
    bool anyStartingUp() const;
    void sendTo(Module& m);
    void onReplied(const Reply& reply);
    void onTimedOut(const Request& request);
    void onRefused(const Request& request, quint8 code);
    void onStale(const Reply& frame);
    void onLost(const QString& message);
    void onExchangeEnded();
    // The next request at `due`, or at once when that has passed.
    void turnAt(Micros due);
    Micros now() const { return m_master.timeSource().now(); }
    // Time on the line in ms: since start(), or of the ticks driven so far.
    qint64 lineTime() const;
    void tryReopen();
    void lineBack();
    void setStatus(Module& m, Status status);
    void reportState(Module& m, const QDateTime& time, bool inputsRead);
    void advance(Module& m);
    void checkDone();
    // The next request of the write on the line, or of the next write
    // queued; false when there is none.
    bool sendWrite();
    // The reply time-out for the request, which follows its time on the
    // wire; that time in ms.
    int armTimeout(const Request& request, bool ascii);
    // The request is the write's (or its check's) in flight.
    bool isWriteRequest(const Request& request) const;
    // After the write's answer (or its time-out): its check next, or the
    // outcome when nothing can read it back.
    void verifyWrite();
    // The request that checks the write, if any reads it back.
    std::optional<Request> verification(const Module& m, const Write& w) const;
    // The reply to the write or its check; true when it was one of them.
    bool writeReplied(const Reply& reply);
    void finishWrite(WriteOutcome outcome, const QString& reason,
                     std::optional<qint16> readBack = std::nullopt);
    // Every write not on the line answered NotSent with `reason`.
    void dropQueuedWrites(const QString& reason);
    void setpointsReplied(Module& m, const Reply& reply);

    Clock& m_clock;
    QString m_lineName;
    int m_count = 0;
    Master m_master;
    std::vector<std::unique_ptr<Module>> m_modules;
    size_t m_next = 0;
    int m_intervalMs = 0; // 0: the line's pace
    int m_turnMs = 0;     // a tick's share of line time when driven tick by tick
    int m_timeoutMs = 0;  // the console's reply time-out for the speed
    Timer m_tick;         // the next request: the line's only timer besides the time-out
    Timer m_reopen;
    Micros m_since = 0; // line time's start, once started
    Micros m_due = 0;   // the interval's next request
    quint64 m_ticks = 0;
    quint64 m_retryTicks = 1; // ticks between two tries of a module out of the turn
    qint64 m_retryMs = 0;
    bool m_running = false;    // started: the poller keeps its own time
    bool m_inExchange = false; // a request it sent is on the line
    bool m_paceSaid = false;   // the interval shorter than an exchange was reported
    int m_reopenTries = 0;     // failed tries to open the line since it went down
    bool m_lineDown = false;
    bool m_finished = false;
    Module* m_unconfirmed = nullptr; // sent while a network line was still connecting
    std::optional<ActiveWrite> m_write;
    quint64 m_writeOrder = 0;
};

} // namespace qrx

Q_DECLARE_METATYPE(qrx::Reading)
