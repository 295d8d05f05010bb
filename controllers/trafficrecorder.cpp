#include "controllers/trafficrecorder.h"

#include "model/clock.h"
#include "model/trafficlog.h"
#include "protocol/exceptions.h"
#include "protocol/trafficdescription.h"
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
        r.error = kind != TrafficRow::Kind::Request && kind != TrafficRow::Kind::Reply;
        return r;
    };
    connect(m, &Master::sent, this,
            [this, row](const Request& request, const QByteArray& bytes, Framing) {
                TrafficRow r = row(TrafficRow::Kind::Request, request.address, bytes);
                r.meaning = describeRequest(request);
                m_log.append(std::move(r));
            });
    connect(m, &Master::replied, this, [this, row](const Reply& reply) {
        TrafficRow r = row(TrafficRow::Kind::Reply, reply.request.address, reply.received);
        r.check = reply.good ? TrafficRow::Check::Good : TrafficRow::Check::Bad;
        r.meaning = describeReply(reply);
        r.error = !reply.good || (reply.function() & 0x80);
        m_log.append(std::move(r));
    });
    connect(m, &Master::refused, this,
            [this, row](const Request& request, quint8 code, const QByteArray& bytes) {
                TrafficRow r = row(TrafficRow::Kind::Refusal, request.address, bytes);
                r.check = TrafficRow::Check::Good;
                r.meaning = refusalText(code);
                m_log.append(std::move(r));
            });
    connect(m, &Master::timedOut, this,
            [this, row](const Request& request, qsizetype received, const QByteArray& bytes) {
                TrafficRow r = row(TrafficRow::Kind::TimeOut, request.address, bytes);
                r.meaning = QStringLiteral("超时，已收 %1 字节").arg(received);
                m_log.append(std::move(r));
            });
    connect(
        m, &Master::abandoned, this, [this, row](const Request& request, const QByteArray& bytes) {
            TrafficRow r = row(TrafficRow::Kind::Abandoned, request.address, bytes);
            r.meaning = QStringLiteral("未成应答的 %1 字节，发下一请求时丢弃").arg(bytes.size());
            m_log.append(std::move(r));
        });
    connect(m, &Master::unexpected, this, [this, row](const QByteArray& bytes, const QString& why) {
        TrafficRow r = row(TrafficRow::Kind::Unexpected, -1, bytes);
        r.meaning = QStringLiteral("%1：收到 %2 字节").arg(why).arg(bytes.size());
        m_log.append(std::move(r));
    });
    connect(m, &Master::lost, this, [this, row](const QString& message) {
        TrafficRow r = row(TrafficRow::Kind::Lost, -1, {});
        r.meaning = message;
        m_log.append(std::move(r));
    });
}

} // namespace qrx
