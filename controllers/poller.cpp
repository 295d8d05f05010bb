#include "controllers/poller.h"

#include "model/clock.h"
#include "protocol/consolereplies.h"
#include "protocol/consolerequests.h"
#include "protocol/exceptions.h"
#include "protocol/numbers.h"
#include "protocol/parameterblocks.h"
#include "protocol/words.h"
#include "transport/portfactory.h"

namespace qrx {

namespace {
constexpr int TimeoutsToLeave = 3;
constexpr int RetryEveryMs = 5000;
constexpr int ReopenEveryMs = 1000;
constexpr int ReopenTriesEverySecond = 5;
constexpr int ReopenAtMostEveryMs = 30000;
} // namespace

LinePoller::LinePoller(const PortFactory& ports, Clock& clock, const QString& lineName,
                       const QString& portName, LineSpeed speed, const QList<PolledModule>& modules,
                       int intervalMs, int count, QObject* parent)
    : QObject(parent), m_clock(clock), m_lineName(lineName), m_count(count), m_master(ports) {
    m_master.configure(portName, speed.settingsText());
    const int consoleTick = speed.pollTickMs();
    m_intervalMs = intervalMs > 0 ? intervalMs : intervalMs == LinePace ? 0 : consoleTick;
    m_turnMs = m_intervalMs > 0 ? m_intervalMs : consoleTick;
    // The console's time-out for the speed, whatever the interval (see
    // sendTo() for an exchange longer than it).
    m_timeoutMs = speed.replyTimeoutMs();
    m_master.setTimeout(m_timeoutMs);
    // A reply is taken whole when its time on the wire is up, not piece by
    // piece: one wake-up of the program per reply instead of one per piece.
    m_master.setHoldInput(true);
    m_retryTicks = quint64(qMax(1, (RetryEveryMs + m_turnMs / 2) / m_turnMs));
    m_retryMs = qint64(m_retryTicks) * m_turnMs;
    m_tick.setTimeSource(m_master.timeSource());
    m_tick.setPrecision(Timer::Precision::Microsecond);
    m_reopen.setTimeSource(m_master.timeSource());
    m_reopen.setInterval(ReopenEveryMs);
    for (const PolledModule& polled : modules) {
        auto m = std::make_unique<Module>();
        m->setup = polled;
        m->state = std::make_unique<ModuleState>();
        m_modules.push_back(std::move(m));
    }
    connect(&m_tick, &Timer::timeout, this, &LinePoller::tick);
    connect(&m_reopen, &Timer::timeout, this, &LinePoller::tryReopen);
    connect(&m_master, &Master::replied, this, &LinePoller::onReplied);
    connect(&m_master, &Master::timedOut, this,
            [this](const Request& r, qsizetype) { onTimedOut(r); });
    connect(&m_master, &Master::refused, this,
            [this](const Request& r, quint8 code) { onRefused(r, code); });
    connect(&m_master, &Master::stale, this, [this](const Reply& frame) { onStale(frame); });
    connect(&m_master, &Master::lost, this, &LinePoller::onLost);
    connect(&m_master, &Master::exchangeEnded, this, &LinePoller::onExchangeEnded);
    connect(&m_master, &Master::opened, this, [this] {
        m_unconfirmed = nullptr;
        if (m_lineDown)
            lineBack();
    });
}

LinePoller::~LinePoller() = default;

int LinePoller::reopenDelayMs(int failedTries) {
    if (failedTries < ReopenTriesEverySecond)
        return ReopenEveryMs;
    const int doublings = qMin(failedTries - ReopenTriesEverySecond + 1, 8);
    return qMin(ReopenEveryMs << doublings, ReopenAtMostEveryMs);
}

bool LinePoller::start(QString* error) {
    const QString fault = lineNameFault(m_master.portName());
    if (!fault.isEmpty()) {
        if (error)
            *error = fault;
        return false;
    }
    m_running = true;
    m_since = now();
    m_due = m_since;
    // A line absent now is said once and tried again, as one that goes
    // away; the first request goes out when it is back (lineBack()).
    QString why;
    if (!open(&why)) {
        onLost(why);
        return true;
    }
    tick();
    return true;
}

bool LinePoller::open(QString* error) {
    return m_master.open(error);
}

void LinePoller::stop() {
    m_running = false;
    m_inExchange = false;
    m_tick.stop();
    m_reopen.stop();
    m_master.stopTimeout();
    m_master.close();
    if (m_write)
        finishWrite(m_write->sent ? WriteOutcome::Failed : WriteOutcome::NotSent,
                    m_write->sent ? QStringLiteral("轮询已停止，未能核对写入")
                                  : QStringLiteral("轮询已停止"));
    dropQueuedWrites(QStringLiteral("轮询已停止"));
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
        if (m->status == Status::Offline && lineTime() >= m->retryAt) {
            m->retryAt = lineTime() + m_retryMs;
            return m.get();
        }
    }
    // Before the interval's next request is due, only a module's start-up goes.
    const bool early = m_running && m_intervalMs > 0 && now() < m_due;
    for (size_t k = 0; k < m_modules.size(); ++k) {
        Module& m = *m_modules[(m_next + k) % m_modules.size()];
        const bool finished = m_count > 0 && m.counts.readings >= quint64(m_count);
        if (m.status != Status::Offline && !finished && (!early || startingUp(m))) {
            m_next = (m_next + k + 1) % m_modules.size();
            return &m;
        }
    }
    return nullptr;
}

qint64 LinePoller::lineTime() const {
    return m_running ? (now() - m_since) / 1000 : qint64(m_ticks) * m_turnMs;
}

void LinePoller::tick() {
    ++m_ticks;
    if (m_lineDown || m_modules.empty())
        return;
    // A write goes before any read.
    if (sendWrite())
        return;
    if (Module* m = nextModule()) {
        sendTo(*m);
        return;
    }
    if (!m_running || done())
        return;
    // Nobody's turn now: the next tick of the interval, or at the line's
    // pace the first try of a module out of the turn.
    if (m_intervalMs > 0) {
        if (now() >= m_due)
            m_due += Micros(m_intervalMs) * 1000;
        turnAt(m_due);
        return;
    }
    qint64 next = -1;
    for (const auto& m : m_modules)
        if (m->status == Status::Offline && (next < 0 || m->retryAt < next))
            next = m->retryAt;
    if (next >= 0)
        turnAt(now() + (next - lineTime()) * 1000);
}

void LinePoller::turnAt(Micros due) {
    const Micros wait = due - now();
    if (wait <= 0)
        tick();
    else
        m_tick.start(std::chrono::microseconds(wait));
}

void LinePoller::onExchangeEnded() {
    if (!m_running || m_lineDown || !std::exchange(m_inExchange, false))
        return;
    Micros due = m_master.lineFreeAt();
    // A write, or its check, goes as soon as the line is free.
    if (m_intervalMs > 0 && !anyStartingUp() && writesPending() == 0)
        due = qMax(due, m_due);
    turnAt(due);
}

bool LinePoller::anyStartingUp() const {
    for (const auto& m : m_modules) {
        const bool finished = m_count > 0 && m->counts.readings >= quint64(m_count);
        if (m->status != Status::Offline && !finished && startingUp(*m))
            return true;
    }
    return false;
}

void LinePoller::sendTo(Module& m) {
    const quint8 a = m.setup.address;
    const bool startUp = startingUp(m);
    bool channelData = false;
    Request request;
    switch (m.phase) {
    case Phase::Identify:
        request = getDeviceID(a);
        break;
    case Phase::SystemInfo:
        request = getSys(a, m.model);
        break;
    case Phase::Data:
        // The set temperatures when due (once started); the alarm bits,
        // inputs and outputs in the module's turn when due.
        if (m.setpointReads && m.started && lineTime() >= m.setpointsDue) {
            m.setpointsDue = lineTime() + SetpointsEveryMs;
            request = setTemperaturesRead(a);
        } else if (auto state = m.reads.next(a, m.model, lineTime()))
            request = *state;
        else
            request = getData(a, m.model);
        channelData = request.requestCode == code::GetData;
        break;
    }
    const int exchangeMs = armTimeout(request, m.setup.ascii);
    if (m_intervalMs > 0 && exchangeMs > m_intervalMs && !std::exchange(m_paceSaid, true))
        Q_EMIT message(QStringLiteral("%1: 间隔%2毫秒短于一次通讯所需，按线路速度轮询")
                           .arg(m_lineName)
                           .arg(m_intervalMs));
    const Master::Sent out = m_master.send(request, m.setup.ascii);
    if (!out.ok) {
        onLost(out.error);
        return;
    }
    ++m.counts.requests;
    // A network line takes the request while it connects; it goes onto the
    // line only once the connection stands.
    m_unconfirmed = m_master.isOpening() ? &m : nullptr;
    if (channelData)
        m.started = true;
    if (m_running) {
        m_inExchange = true;
        const Micros at = now();
        const Micros interval = Micros(m_intervalMs) * 1000;
        if (!startUp) {
            // The interval's requests keep to their times; after a late one
            // (an exchange longer than the interval) they start again from it.
            m_due = m_due + interval >= at ? m_due + interval : at + interval;
        } else if (channelData) {
            // A module's first channel data: its next read an interval on.
            m_due = qMax(m_due, at + interval);
        }
    }
}

int LinePoller::armTimeout(const Request& request, bool ascii) {
    // An exchange longer than the console's time-out (a long reply at a low
    // speed) has twice its time on the wire.
    const auto exchange = m_master.exchangeTimeOf(request, ascii);
    const int exchangeMs = int(std::chrono::ceil<std::chrono::milliseconds>(exchange).count());
    m_master.setTimeout(qMax(m_timeoutMs, 2 * exchangeMs));
    return exchangeMs;
}

void LinePoller::advance(Module& m) {
    if (m.phase == Phase::Identify)
        m.phase = Phase::SystemInfo;
    else if (m.phase == Phase::SystemInfo)
        m.phase = Phase::Data;
}

void LinePoller::setStateInterval(int ms) {
    for (const auto& m : m_modules)
        m->reads = StateReads(qMax(0, ms));
}

void LinePoller::reportState(Module& m, const QDateTime& time, bool inputsRead) {
    StateReading s;
    s.time = time;
    s.line = m_lineName;
    s.address = m.setup.address;
    s.model = m.model;
    s.values = m.state->values();
    s.state = discreteState(s.values, StateReads::carriedByData(m.model));
    s.inputsRead = inputsRead;
    Q_EMIT stateRead(s);
}

void LinePoller::setStatus(Module& m, Status status) {
    if (m.status == status)
        return;
    m.status = status;
    Q_EMIT statusChanged(m.setup.address, status);
}

void LinePoller::onReplied(const Reply& reply) {
    if (m_write && writeReplied(reply))
        return;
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
    if (reply.request.kind == ReplyKind::SetTemperatureBlock) {
        setpointsReplied(*m, reply);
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
        Q_EMIT identifiedModule(m->setup.address, m->model, id->text);
    } else if (std::holds_alternative<decoded::SystemInfo>(d.value) &&
               m->phase == Phase::SystemInfo) {
        m->state->apply(d.value);
        advance(*m);
    } else if (std::holds_alternative<decoded::Measured>(d.value) && m->phase == Phase::Data) {
        m->state->apply(d.value);
        const bool brought = m->reads.enabled() && m->reads.took(d.value);
        const ModuleValues& v = m->state->values();
        Reading r;
        r.time = m_clock.now();
        r.line = m_lineName;
        r.address = m->setup.address;
        r.model = m->model;
        r.channels = v.ChannelValue;
        if (m->model == 3)
            r.aux = v.AuxValue;
        if (m->reads.enabled() && m->reads.known())
            r.state = discreteState(v, StateReads::carriedByData(m->model));
        ++m->counts.readings;
        Q_EMIT reading(r);
        if (brought)
            reportState(*m, r.time, true);
        checkDone();
    } else if (m->phase == Phase::Data && m->reads.enabled() &&
               (std::holds_alternative<decoded::Inputs>(d.value) ||
                std::holds_alternative<decoded::Outputs>(d.value) ||
                std::holds_alternative<decoded::ControlEnable>(d.value))) {
        m->state->apply(d.value);
        if (m->reads.took(d.value))
            reportState(*m, m_clock.now(), std::holds_alternative<decoded::Inputs>(d.value));
    }
}

void LinePoller::onRefused(const Request& request, quint8 code) {
    Module* m = moduleFor(request.address);
    if (!m)
        return;
    if (isWriteRequest(request)) {
        ++m->counts.refusals;
        m->timeoutsInRow = 0;
        setStatus(*m, Status::Online);
        if (m_write->step == ActiveWrite::Step::Write)
            finishWrite(WriteOutcome::Refused, refusalText(code));
        else
            finishWrite(WriteOutcome::Failed,
                        QStringLiteral("模块已确认写入，回读被拒绝（%1），未能核对")
                            .arg(refusalText(code)));
        return;
    }
    // A refusal is an answer: the module is there. Without its
    // identification or system information, it is polled as it is.
    ++m->counts.refusals;
    m->timeoutsInRow = 0;
    setStatus(*m, Status::Online);
    if (m->phase != Phase::Data)
        advance(*m);
}

void LinePoller::onStale(const Reply& frame) {
    // Counted for the module it came from, late; the request in flight
    // still waits for its own answer.
    if (Module* m = moduleFor(frame.byte(0)))
        ++m->counts.stale;
}

void LinePoller::onTimedOut(const Request& request) {
    Module* m = moduleFor(request.address);
    if (!m)
        return;
    if (isWriteRequest(request)) {
        if (m_write->step == ActiveWrite::Step::Write) {
            // The write may have been taken and its answer lost: reading
            // it back tells.
            m_write->echoMissing = true;
            verifyWrite();
        } else {
            finishWrite(WriteOutcome::TimedOut,
                        m_write->echoMissing
                            ? QStringLiteral("模块无应答（超时）")
                            : QStringLiteral("模块已确认写入，回读无应答（超时），未能核对"));
        }
    }
    ++m->counts.timeouts;
    if (++m->timeoutsInRow >= TimeoutsToLeave && m->status != Status::Offline) {
        m->retryAt = lineTime() + m_retryMs;
        setStatus(*m, Status::Offline);
        checkDone();
    }
}

void LinePoller::onLost(const QString& text) {
    if (m_lineDown)
        return;
    m_lineDown = true;
    m_inExchange = false;
    m_tick.stop();
    m_master.stopTimeout();
    // A request taken while the connection was being made never left.
    const bool neverLeft = m_unconfirmed != nullptr;
    if (Module* m = std::exchange(m_unconfirmed, nullptr); m && m->counts.requests > 0)
        --m->counts.requests;
    if (m_write) {
        if (!m_write->sent || (m_write->step == ActiveWrite::Step::Write && neverLeft))
            finishWrite(WriteOutcome::NotSent, QStringLiteral("线路断开"));
        else if (m_write->step == ActiveWrite::Step::Write)
            finishWrite(WriteOutcome::Failed, QStringLiteral("线路断开，写入是否生效未知"));
        else
            finishWrite(WriteOutcome::Failed,
                        QStringLiteral("模块已确认写入，线路随即断开，未能回读核对"));
    }
    dropQueuedWrites(QStringLiteral("线路断开"));
    Q_EMIT message(QStringLiteral("%1: %2，自动重试（先每秒一次，之后间隔渐长，最长30秒）")
                       .arg(m_lineName, text));
    // No module of the line can answer now.
    for (const auto& m : m_modules)
        if (m->status != Status::Offline)
            setStatus(*m, Status::LineDown);
    m_reopenTries = 0;
    m_reopen.setInterval(reopenDelayMs(0));
    m_reopen.start();
}

void LinePoller::tryReopen() {
    // The next try after this one; a network line's connection, made in the
    // background, ends in Master::opened before it.
    m_reopen.setInterval(reopenDelayMs(++m_reopenTries));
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
    if (m_running) {
        m_due = now();
        tick();
    }
}

void LinePoller::checkDone() {
    if (m_finished || !done())
        return;
    m_finished = true;
    Q_EMIT finished();
}

} // namespace qrx
