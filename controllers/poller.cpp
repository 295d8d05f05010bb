#include "controllers/poller.h"

#include "model/clock.h"
#include "protocol/consolereplies.h"
#include "protocol/consolerequests.h"
#include "protocol/numbers.h"

namespace qrx {

namespace {
const QStringList Rates{"1200", "2400", "4800", "9600", "19200", "38400"};
constexpr int TimeoutsToLeave = 3;
constexpr int RetryEveryMs = 5000;
constexpr int ReopenEveryMs = 1000;
constexpr int StateEveryMs = 1000;
} // namespace

LinePoller::LinePoller(const PortFactory& ports, Clock& clock, const QString& lineName,
                       const QString& portName, int rateIndex, const QList<PolledModule>& modules,
                       int intervalMs, int count, QObject* parent)
    : QObject(parent), m_clock(clock), m_lineName(lineName), m_count(count), m_master(ports) {
    const int rate = qBound(0, rateIndex, 5);
    m_master.configure(portName, Rates[rate] + QStringLiteral(",N,8,1"));
    const int tick = intervalMs > 0 ? intervalMs : lineInterval(1200, rate);
    // The console's time-out for the speed; a shorter tick shortens it in
    // proportion, so each exchange still ends before the next tick.
    const int timeout = lineInterval(1150, rate);
    m_master.setTimeout(intervalMs > 0 ? qMin(timeout, qMax(1, tick * 23 / 24)) : timeout);
    // A reply is taken whole when its time on the wire is up, not piece by
    // piece: one wake-up of the program per reply instead of one per piece.
    m_master.setHoldInput(true);
    m_tick.setTimerType(Qt::PreciseTimer);
    m_tick.setInterval(tick);
    m_retryTicks = quint64(qMax(1, (RetryEveryMs + tick / 2) / tick));
    m_stateTicks = quint64(qMax(1, (StateEveryMs + tick / 2) / tick));
    m_reopen.setInterval(ReopenEveryMs);
    for (const PolledModule& polled : modules) {
        auto m = std::make_unique<Module>();
        m->setup = polled;
        m->state = std::make_unique<ModuleState>();
        m_modules.push_back(std::move(m));
    }
    connect(&m_tick, &QTimer::timeout, this, &LinePoller::tick);
    connect(&m_reopen, &QTimer::timeout, this, &LinePoller::tryReopen);
    connect(&m_master, &Master::replied, this, &LinePoller::onReplied);
    connect(&m_master, &Master::timedOut, this,
            [this](const Request& r, qsizetype) { onTimedOut(r); });
    connect(&m_master, &Master::refused, this, [this](const Request& r, quint8) { onRefused(r); });
    connect(&m_master, &Master::lost, this, &LinePoller::onLost);
    connect(&m_master, &Master::opened, this, [this] {
        if (m_lineDown)
            lineBack();
    });
}

LinePoller::~LinePoller() = default;

bool LinePoller::start(QString* error) {
    if (!open(error))
        return false;
    m_tick.start();
    return true;
}

bool LinePoller::open(QString* error) {
    return m_master.open(error);
}

void LinePoller::stop() {
    m_tick.stop();
    m_reopen.stop();
    m_master.stopTimeout();
    m_master.close();
}

bool LinePoller::done() const {
    if (m_count <= 0)
        return false;
    for (const auto& m : m_modules)
        if (m->status != Status::Offline && m->counts.readings < quint64(m_count))
            return false;
    return true;
}

LinePoller::Module* LinePoller::moduleFor(quint8 address) {
    for (const auto& m : m_modules)
        if (m->setup.address == address)
            return m.get();
    return nullptr;
}

LinePoller::Module* LinePoller::nextModule() {
    // A module out of the turn is asked again when its retry is due.
    for (const auto& m : m_modules) {
        if (m->status == Status::Offline && m_ticks >= m->retryAt) {
            m->retryAt = m_ticks + m_retryTicks;
            return m.get();
        }
    }
    for (size_t k = 0; k < m_modules.size(); ++k) {
        Module& m = *m_modules[(m_next + k) % m_modules.size()];
        const bool finished = m_count > 0 && m.counts.readings >= quint64(m_count);
        if (m.status != Status::Offline && !finished) {
            m_next = (m_next + k + 1) % m_modules.size();
            return &m;
        }
    }
    return nullptr;
}

void LinePoller::tick() {
    ++m_ticks;
    if (m_lineDown || m_modules.empty())
        return;
    if (Module* m = nextModule())
        sendTo(*m);
}

void LinePoller::sendTo(Module& m) {
    const quint8 a = m.setup.address;
    Request request;
    switch (m.phase) {
    case Phase::Identify:
        request = GetDeviceID(a);
        break;
    case Phase::SystemInfo:
        request = GetSys(a, m.model);
        break;
    case Phase::Data:
        if (m.stateRead == StateRead::Inputs)
            request = GetDI(a);
        else if (m.stateRead == StateRead::Outputs)
            request = GetDO(a);
        else
            request = GetData(a, m.model);
        break;
    }
    m_refusedInFlight = false;
    const Master::Sent out = m_master.send(request, m.setup.ascii);
    if (!out.ok) {
        onLost(out.error);
        return;
    }
    ++m.counts.requests;
}

void LinePoller::advance(Module& m) {
    if (m.phase == Phase::Identify)
        m.phase = Phase::SystemInfo;
    else if (m.phase == Phase::SystemInfo)
        m.phase = Phase::Data;
}

bool LinePoller::needsStateReads(const Module& m) const {
    // Models 2 and 3 carry inputs, alarm bits and outputs in registers 8..10
    // of every reading.
    return m_stateReads && !m.stateRefused && m.model < 2 && m_ticks >= m.stateDueAt;
}

void LinePoller::setStatus(Module& m, Status status) {
    if (m.status == status)
        return;
    m.status = status;
    Q_EMIT statusChanged(m.setup.address, status);
}

void LinePoller::onReplied(const Reply& reply) {
    Module* m = moduleFor(reply.request.address);
    if (!m)
        return;
    ++m->counts.replies;
    m->timeoutsInRow = 0;
    setStatus(*m, Status::Online);
    if (!reply.good) {
        ++m->counts.checkErrors;
        return;
    }
    const ConsoleReply d = decodeConsoleReply(reply.message, reply.request.routeRegister, m->model);
    if (const auto* id = std::get_if<decoded::Identification>(&d.value);
        id && m->phase == Phase::Identify) {
        m->model = deviceModelFor(id->id);
        m->identified = true;
        m->state->edit().DeviceModel = m->model;
        m->state->apply(d.value);
        advance(*m);
    } else if (std::holds_alternative<decoded::SystemInfo>(d.value) &&
               m->phase == Phase::SystemInfo) {
        m->state->apply(d.value);
        advance(*m);
    } else if (std::holds_alternative<decoded::Measured>(d.value) && m->phase == Phase::Data) {
        m->state->apply(d.value);
        const ModuleValues& v = m->state->values();
        Reading r;
        r.time = m_clock.now();
        r.line = m_lineName;
        r.address = m->setup.address;
        r.model = m->model;
        r.channels = v.ChannelValue;
        if (m->model == 3)
            r.aux = v.AuxValue;
        ++m->counts.readings;
        if (needsStateReads(*m)) {
            m->stateRead = StateRead::Inputs;
            m->stateDueAt = m_ticks + m_stateTicks;
        }
        Q_EMIT reading(r);
        checkDone();
    } else if (std::holds_alternative<decoded::Inputs>(d.value) &&
               m->stateRead == StateRead::Inputs) {
        m->state->apply(d.value);
        m->stateRead = StateRead::Outputs;
    } else if (std::holds_alternative<decoded::Outputs>(d.value) &&
               m->stateRead == StateRead::Outputs) {
        m->state->apply(d.value);
        m->stateRead = StateRead::None;
    }
}

void LinePoller::onRefused(const Request& request) {
    Module* m = moduleFor(request.address);
    if (!m)
        return;
    // A refusal is an answer: the module is there. Without its
    // identification or system information, it is polled as it is.
    ++m->counts.refusals;
    m->timeoutsInRow = 0;
    setStatus(*m, Status::Online);
    if (m->phase != Phase::Data)
        advance(*m);
    else if (m->stateRead != StateRead::None) {
        // A module without these reads: its readings go on alone.
        m->stateRead = StateRead::None;
        m->stateRefused = true;
    }
    m_refusedInFlight = true;
}

void LinePoller::onTimedOut(const Request& request) {
    Module* m = moduleFor(request.address);
    if (!m)
        return;
    // The time-out that follows a refusal closes an exchange that was answered.
    if (std::exchange(m_refusedInFlight, false))
        return;
    ++m->counts.timeouts;
    if (++m->timeoutsInRow >= TimeoutsToLeave && m->status != Status::Offline) {
        m->retryAt = m_ticks + m_retryTicks;
        setStatus(*m, Status::Offline);
        checkDone();
    }
}

void LinePoller::onLost(const QString& text) {
    if (m_lineDown)
        return;
    m_lineDown = true;
    m_master.stopTimeout();
    Q_EMIT message(QStringLiteral("%1: %2，每秒重试").arg(m_lineName, text));
    m_reopen.start();
}

void LinePoller::tryReopen() {
    if (!m_master.open())
        return;
    // A network line is back once connected (Master::opened); a connection
    // that fails again ends in lost(), and the next second tries again.
    if (!m_master.isOpening())
        lineBack();
}

void LinePoller::lineBack() {
    m_reopen.stop();
    m_lineDown = false;
    Q_EMIT message(QStringLiteral("%1: 线路已恢复，继续轮询").arg(m_lineName));
}

void LinePoller::checkDone() {
    if (m_finished || !done())
        return;
    m_finished = true;
    Q_EMIT finished();
}

} // namespace qrx
