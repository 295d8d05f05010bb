#pragma once

#include "model/modulestate.h"
#include "transport/master.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <array>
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
};

// The modules of one line polled with the console's own request cycle and
// decoders, without a window. Each module starts with its identification (to
// learn its model, so the register counts fit), then its system information
// once, then the channel data for ever. One request goes out per tick, to the
// modules in turn. A module that times out three times in a row leaves the
// turn and is asked again every 5 s until it answers, so the others keep
// their share of the line. A port that fails while polling is tried again
// every second, and polling resumes when it is back. A network line connects
// in the background: one that cannot be reached, at the start or later, is
// reported once and tried again every second in the same way.
class LinePoller final : public QObject {
    Q_OBJECT
public:
    struct PolledModule {
        quint8 address = 1;
        bool ascii = false;
    };

    enum class Status { Unknown, Online, Offline };

    // Figures of one module.
    struct Counts {
        quint64 requests = 0;
        quint64 replies = 0;
        quint64 timeouts = 0;
        quint64 checkErrors = 0;
        quint64 refusals = 0;
        quint64 readings = 0;
    };

    // `rateIndex` 0..5 for 1200..38400 baud; `intervalMs` 0 takes the
    // console's tick for that speed. `count` > 0: a module that has given
    // that many readings leaves the turn.
    LinePoller(const PortFactory& ports, Clock& clock, const QString& lineName,
               const QString& portName, int rateIndex, const QList<PolledModule>& modules,
               int intervalMs = 0, int count = 0, QObject* parent = nullptr);
    ~LinePoller() override;

    // Opens the port and starts polling; false (with the message) when the
    // port cannot be opened (a network line: when its name is malformed).
    bool start(QString* error);
    // Opens the port only: the driver calls tick() itself.
    bool open(QString* error);
    void stop();

    const QString& lineName() const { return m_lineName; }
    int interval() const { return m_tick.interval(); }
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

    // Besides channel data, read the alarm bits, inputs and outputs of the
    // modules whose channel data does not carry them (model 1), about once a
    // second each. Models 2 and 3 give them with every reading.
    void setStateReads(bool on) { m_stateReads = on; }
    bool stateReads() const { return m_stateReads; }

    // One tick, for drivers with their own clock.
    void tick();
    // Ticks between two tries of a module that left the turn (5 s of ticks).
    quint64 retryTicks() const { return m_retryTicks; }

Q_SIGNALS:
    void reading(const qrx::Reading& reading);
    // A module started or stopped answering.
    void statusChanged(quint8 address, qrx::LinePoller::Status status);
    // Something for the operator: the port failed, or is back.
    void message(const QString& text);
    // done() became true.
    void finished();

private:
    enum class Phase { Identify, SystemInfo, Data };
    // The state reads of a module whose channel data lacks them.
    enum class StateRead { None, Inputs, Outputs };
    struct Module {
        PolledModule setup;
        Phase phase = Phase::Identify;
        int model = 0;
        bool identified = false;
        Status status = Status::Unknown;
        int timeoutsInRow = 0;
        quint64 retryAt = 0; // tick number of the next try, while offline
        Counts counts;
        std::unique_ptr<ModuleState> state;
        StateRead stateRead = StateRead::None; // the next request is this read
        quint64 stateDueAt = 0;                // tick of the next state reads
        bool stateRefused = false;             // the module refused them: not asked again
    };

    Module* moduleFor(quint8 address);
    Module* nextModule();
    void sendTo(Module& m);
    void onReplied(const Reply& reply);
    void onTimedOut(const Request& request);
    void onRefused(const Request& request);
    void onLost(const QString& message);
    void tryReopen();
    void lineBack();
    void setStatus(Module& m, Status status);
    void advance(Module& m);
    bool needsStateReads(const Module& m) const;
    void checkDone();

    Clock& m_clock;
    QString m_lineName;
    int m_count = 0;
    Master m_master;
    std::vector<std::unique_ptr<Module>> m_modules;
    size_t m_next = 0;
    QTimer m_tick;
    QTimer m_reopen;
    quint64 m_ticks = 0;
    quint64 m_retryTicks = 1; // ticks between two tries of a module out of the turn
    bool m_lineDown = false;
    bool m_finished = false;
    bool m_refusedInFlight = false; // the request in flight was refused
    bool m_stateReads = false;
    quint64 m_stateTicks = 1; // ticks between two state reads of a module (1 s of ticks)
};

} // namespace qrx

Q_DECLARE_METATYPE(qrx::Reading)
