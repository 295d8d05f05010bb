/*
 * Connects a master's signals to the traffic log, turning each request, reply, refusal, stale
 * frame, time-out, abandonment, unexpected byte run and lost port into one TrafficRow. A shared
 * row builder stamps each row with the clock's time, the master's framing and a line name made
 * from the owner and the port. Each handler then adds its own check, note or error flag before
 * appending the row.
 */
#include "controllers/trafficrecorder.h"

#include "model/clock.h"
#include "model/trafficlog.h"
#include "transport/master.h"

#include <memory>
#include <utility>

namespace qrx {

TrafficRecorder::TrafficRecorder(TrafficLog& log, const Clock& clock, QObject* parent)
    : QObject(parent), m_log(log), m_clock(clock) {}

void TrafficRecorder::watch(Master& master, const QString& owner) {
    Master* m = &master;
    // The line's name, made once per port: the rows share it.
    auto line = std::make_shared<std::pair<QString, QString>>(); // port, line
    // A row about the line as it is now.
    auto row = [this, m, owner, line](TrafficRow::Kind kind, int address, const QByteArray& bytes) {
        // The name is rebuilt on first use and whenever the master's port name changes, so rows
        // follow a port switch.
        if (line->second.isEmpty() || line->first != m->portName()) {
            line->first = m->portName();
            line->second = owner + QLatin1Char(' ') + line->first;
        }
        TrafficRow r;
        r.time = m_clock.now().toMSecsSinceEpoch();
        r.kind = kind;
        r.framing = m->framing();
        r.address = address;
        r.line = line->second;
        r.bytes = bytes;
        // By default, every kind except Request and Reply counts as an error row.
        r.error = kind != TrafficRow::Kind::Request && kind != TrafficRow::Kind::Reply;
        return r;
    };
    connect(m, &Master::sent, this,
            [this, row](const Request& request, const QByteArray& bytes, Framing) {
                m_log.append(row(TrafficRow::Kind::Request, request.address, bytes));
            });
    connect(m, &Master::replied, this, [this, row](const Reply& reply) {
        TrafficRow r = row(TrafficRow::Kind::Reply, reply.request.address, reply.received);
        r.check = reply.good ? TrafficRow::Check::Good : TrafficRow::Check::Bad;
        r.asked = reply.request.pdu;
        // A function code with bit 0x80 set marks an exception reply, which is logged as an error
        // even when its check is good.
        r.error = !reply.good || (reply.function() & 0x80);
        m_log.append(r);
    });
    connect(m, &Master::refused, this,
            [this, row](const Request& request, quint8, const QByteArray& bytes) {
                TrafficRow r = row(TrafficRow::Kind::Refusal, request.address, bytes);
                r.check = TrafficRow::Check::Good;
                m_log.append(r);
            });
    connect(m, &Master::stale, this, [this, row](const Reply& frame, const QString& why) {
        // Listed under the module that sent it.
        const int from = frame.message.isEmpty() ? -1 : quint8(frame.message[0]);
        TrafficRow r = row(TrafficRow::Kind::Stale, from, frame.received);
        r.check = TrafficRow::Check::Good;
        r.note = why;
        m_log.append(r);
    });
    connect(m, &Master::timedOut, this,
            [this, row](const Request& request, qsizetype, const QByteArray& bytes) {
                m_log.append(row(TrafficRow::Kind::TimeOut, request.address, bytes));
            });
    connect(m, &Master::abandoned, this,
            [this, row](const Request& request, const QByteArray& bytes) {
                m_log.append(row(TrafficRow::Kind::Abandoned, request.address, bytes));
            });
    connect(m, &Master::unexpected, this, [this, row](const QByteArray& bytes, const QString& why) {
        TrafficRow r = row(TrafficRow::Kind::Unexpected, -1, bytes);
        r.note = why;
        m_log.append(r);
    });
    connect(m, &Master::lost, this, [this, row](const QString& message) {
        // A lost port carries no bytes and no module; only the message says why.
        TrafficRow r = row(TrafficRow::Kind::Lost, -1, {});
        r.note = message;
        m_log.append(r);
    });
}

} // namespace qrx
