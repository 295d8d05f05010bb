/*
 * Carries each write to a module through its life on the line. queueWrite adds the write to its
 * module's queue, stamped with a rising order number. sendWrite makes the oldest queued write
 * across all modules the single active write in m_write and sends it. writeReplied takes the
 * module's echo, then the read-back that verification picks, and finishWrite reports the result
 * through written. The active write's step and due flag decide whether a turn sends the write, its
 * read-back, or nothing. dropQueuedWrites answers every write still queued as not sent.
 */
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

// The poller's writes: queued per module, sent at the next turn, read back
// and answered.

bool LinePoller::queueWrite(quint8 address, const Write& write) {
    // An unknown address refuses the write: the caller gets false and no written signal follows.
    Module* m = moduleFor(address);
    if (!m)
        return false;
    if (m_lineDown) {
        // Answered after the caller's own work, as any other outcome is.
        QMetaObject::invokeMethod(
            this,
            [this, address, write] {
                Q_EMIT written(address, WriteResult{write, WriteOutcome::NotSent,
                                                    QStringLiteral("线路断开"), std::nullopt});
            },
            Qt::QueuedConnection);
        return true;
    }
    // The pre-increment gives every queued write a unique, rising number, so sendWrite can find
    // the oldest write across modules by comparing only the queue fronts.
    m->writes.emplace_back(++m_writeOrder, write);
    // The line idle between two reads of the interval: the write goes now,
    // once the silence after the last exchange has passed.
    if (m_running && !m_inExchange) {
        m_tick.stop();
        // qMax takes the later of now and the line's free time, so the turn never starts before
        // the silence after the last exchange.
        turnAt(qMax(now(), m_master.lineFreeAt()));
    }
    return true;
}

int LinePoller::writesPending() const {
    // The active write counts as one until finishWrite clears m_write, including while it waits
    // for its read-back.
    int n = m_write ? 1 : 0;
    for (const auto& m : m_modules)
        n += int(m->writes.size());
    return n;
}

void LinePoller::readSetpoints(quint8 address) {
    if (Module* m = moduleFor(address))
        m->setpointReads = true;
}

bool LinePoller::isWriteRequest(const Request& request) const {
    // due is false once the request has gone out. Matching both the address and the PDU keeps a
    // channel-data reply from the same module from being taken as the write's answer.
    return m_write && !m_write->due && request.address == m_write->module->setup.address &&
           request.pdu == m_write->request.pdu;
}

bool LinePoller::sendWrite() {
    if (!m_write) {
        // Picks the module whose front write has the smallest order number. For example, fronts
        // numbered 5 and 3 pick the module holding 3, so writes leave in the order they were
        // queued, whichever module they target.
        Module* oldest = nullptr;
        for (const auto& m : m_modules)
            if (!m->writes.empty() &&
                (!oldest || m->writes.front().first < oldest->writes.front().first))
                oldest = m.get();
        if (!oldest)
            return false;
        ActiveWrite a;
        a.module = oldest;
        a.write = oldest->writes.front().second;
        a.due = true;
        oldest->writes.pop_front();
        m_write = a;
    }
    // A write that was sent and is not yet answered holds back further writes; false lets the turn
    // do its normal reads.
    if (!m_write->due)
        return false;
    Module& m = *m_write->module;
    const Write& w = m_write->write;
    const quint8 a = m.setup.address;
    Request request;
    if (m_write->step == ActiveWrite::Step::Write) {
        switch (w.kind) {
        case Write::Kind::Output:
            request = putDO(a, w.index, w.value != 0);
            break;
        case Write::Kind::Enable:
            request = putEnCon(a, w.index, w.value != 0);
            break;
        case Write::Kind::Setpoint:
            request = setTemperatureWrite(a, w.index, w.value);
            break;
        }
    } else {
        // Reached only in the Verify step, which verifyWrite sets only when verification gave a
        // request, so the optional holds a value.
        request = *verification(m, w);
    }
    // The request is stored before sending so that isWriteRequest recognises the reply to exactly
    // this request.
    m_write->due = false;
    m_write->request = request;
    armTimeout(request, m.setup.ascii);
    const Master::Sent out = m_master.send(request, m.setup.ascii);
    // A failed send is handed to onLost, and the result is still true because the turn was spent
    // on the attempt.
    if (!out.ok) {
        onLost(out.error);
        return true;
    }
    m_write->sent = true;
    ++m.counts.requests;
    m_unconfirmed = m_master.isOpening() ? &m : nullptr;
    if (m_running)
        m_inExchange = true;
    return true;
}

// The request that reads back what a write changed, or nullopt when the module cannot report the
// written value.
std::optional<Request> LinePoller::verification(const Module& m, const Write& w) const {
    const quint8 a = m.setup.address;
    switch (w.kind) {
    case Write::Kind::Output:
        return getDO(a);
    case Write::Kind::Enable:
        // Coils 36.. are written only; the channel data of these models
        // carries the enables.
        if (StateReads::carriedByData(m.model))
            return getData(a, m.model);
        return std::nullopt;
    case Write::Kind::Setpoint:
        // Setpoint index i is read back from the single register SetTemperatureStart + i.
        return registerReadRequest(a, quint16(SetTemperatureStart + w.index));
    }
    return std::nullopt;
}

void LinePoller::verifyWrite() {
    ActiveWrite& a = *m_write;
    // When a read-back is possible, the echo's result waits for it; otherwise the echo alone
    // decides the outcome.
    if (verification(*a.module, a.write)) {
        a.step = ActiveWrite::Step::Verify;
        a.due = true; // at the next tick, once the line is free
        return;
    }
    // A missing echo wins over a bad echo, and a bad echo wins over success.
    if (a.echoMissing)
        finishWrite(WriteOutcome::TimedOut, QStringLiteral("模块无应答（超时）：写入未确认"));
    else if (!a.echo.isEmpty())
        finishWrite(WriteOutcome::Failed,
                    QStringLiteral("%1；此型号不报告控制使能，无法回读核对").arg(a.echo));
    else
        finishWrite(WriteOutcome::Done,
                    QStringLiteral("模块已确认写入（此型号不报告控制使能，无法回读核对）"));
}

bool LinePoller::writeReplied(const Reply& reply) {
    if (!isWriteRequest(reply.request))
        return false;
    ActiveWrite& a = *m_write;
    Module& m = *a.module;
    // Copied because finishWrite clears m_write, while the code after it still needs the write.
    const Write w = a.write;
    // In the Write step, the echo counts as a reply and marks the module online even when its
    // check fails. A bad check only leaves its text in echo, and the read-back is still tried.
    if (a.step == ActiveWrite::Step::Write) {
        ++m.counts.replies;
        m.timeoutsInRow = 0;
        setStatus(m, Status::Online);
        if (!reply.good) {
            ++m.counts.checkErrors;
            a.echo = QStringLiteral("写入的应答校验错误");
        }
        verifyWrite();
        return true;
    }
    // The check: what the module holds now.
    std::optional<qint16> now;
    // now stays empty when the reply fails its check or nothing in it matches the write's kind.
    if (reply.good) {
        if (w.kind == Write::Kind::Setpoint) {
            // At least 5 bytes are needed to take the signed word at offset 3.
            if (reply.message.size() >= 5)
                now = words::signedAt(reply.message, 3);
        } else {
            const ConsoleReply d =
                decodeConsoleReply(reply.message, reply.request.routeRegister, m.model);
            if (const auto* o = std::get_if<decoded::Outputs>(&d.value);
                o && w.kind == Write::Kind::Output)
                now = o->on[size_t(w.index)];
            if (const auto* data = std::get_if<decoded::Measured>(&d.value);
                data && w.kind == Write::Kind::Enable && data->status && data->outputs)
                now = w.index < 7    ? data->outputs->enables[size_t(w.index)]
                      : w.index == 7 ? data->status->enable7
                                     : data->status->enable8;
        }
    }
    auto said = [&](qint16 v) {
        return w.kind == Write::Kind::Setpoint ? QString::number(v)
               : v                             ? QStringLiteral("ON")
                                               : QStringLiteral("OFF");
    };
    // Outcome order: a bad read-back check fails, an undecodable reply fails, a matching value is
    // done, and a mismatch after a missing echo is a time-out (not written); any other mismatch
    // fails.
    if (!reply.good)
        finishWrite(WriteOutcome::Failed, QStringLiteral("回读的应答校验错误，未能核对"));
    else if (!now)
        finishWrite(WriteOutcome::Failed, QStringLiteral("回读的应答无法解读，未能核对"));
    else if (*now == w.value)
        finishWrite(WriteOutcome::Done,
                    a.echoMissing ? QStringLiteral("写入的应答未收到，回读与所写相符")
                    : !a.echo.isEmpty() ? QStringLiteral("%1，回读与所写相符").arg(a.echo)
                                        : QStringLiteral("已写入并回读核对"),
                    now);
    else if (a.echoMissing)
        finishWrite(WriteOutcome::TimedOut,
                    QStringLiteral("模块无应答（超时），回读仍为 %1：未写入").arg(said(*now)), now);
    else
        finishWrite(WriteOutcome::Failed,
                    QStringLiteral("回读为 %1，与所写 %2 不符").arg(said(*now), said(w.value)),
                    now);
    // A setpoint read-back is used up here: it updates the counts and the cached setpoint, and
    // true stops the caller from handling it again.
    if (w.kind == Write::Kind::Setpoint) {
        ++m.counts.replies;
        m.timeoutsInRow = 0;
        setStatus(m, Status::Online);
        if (!reply.good)
            ++m.counts.checkErrors;
        if (now) {
            m.setpoints[size_t(w.index)] = now;
            Q_EMIT setpointsRead(m.setup.address);
        }
        return true;
    }
    // The outputs or the channel data: the module's state takes them too.
    return false;
}

void LinePoller::finishWrite(WriteOutcome outcome, const QString& reason,
                             std::optional<qint16> readBack) {
    // std::exchange empties m_write before the signal, so slots reacting to written already see no
    // active write.
    const ActiveWrite a = *std::exchange(m_write, std::nullopt);
    Q_EMIT written(a.module->setup.address, WriteResult{a.write, outcome, reason, readBack});
}

void LinePoller::dropQueuedWrites(const QString& reason) {
    for (const auto& m : m_modules)
        while (!m->writes.empty()) {
            // Each queued write is copied before it is popped and answered NotSent with the given
            // reason, module by module and front first.
            const Write w = m->writes.front().second;
            m->writes.pop_front();
            Q_EMIT written(m->setup.address,
                           WriteResult{w, WriteOutcome::NotSent, reason, std::nullopt});
        }
}

void LinePoller::setpointsReplied(Module& m, const Reply& reply) {
    // Values fill the setpoints from index 0 upward; the signal goes out only when the reply
    // yielded any.
    const QList<qint16> values = setTemperaturesFrom(reply.message);
    for (qsizetype i = 0; i < values.size(); ++i)
        m.setpoints[size_t(i)] = values[i];
    if (!values.isEmpty())
        Q_EMIT setpointsRead(m.setup.address);
}

} // namespace qrx
