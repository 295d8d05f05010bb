#include "sim/netgateway.h"

#include "protocol/checks.h"
#include "protocol/words.h"
#include "sim/modbusframe.h"
#include "sim/simbus.h"
#include "transport/errors.h"

#include <QTcpSocket>

namespace qrx::sim {

namespace {
constexpr int MbapHeader = 6;       // transaction, protocol, length; the unit id follows
constexpr int LongestMessage = 254; // unit id and PDU of the longest RTU frame
// Time the gateway allows beyond the wire time before it takes the line for
// silent: the module's turnaround and the pieces in which bytes come.
constexpr Micros Slack = millis(30);
} // namespace

int rtuReplyLength(const QByteArray& reply) {
    if (reply.size() < 2)
        return 0;
    const quint8 function = quint8(reply[1]);
    if (function & 0x80)
        return 5;
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 12:
    case 17:
    case 20:
    case 21:
    case 23:
        return reply.size() < 3 ? 0 : 5 + quint8(reply[2]);
    case 5:
    case 6:
    case 8:
    case 11:
    case 15:
    case 16:
        return 8;
    case 22:
        return 10;
    default:
        return 0;
    }
}

NetworkGateway::NetworkGateway(SimBus& bus, Kind kind, const LineSettings& line, QObject* parent)
    : QObject(parent), m_bus(bus), m_kind(kind), m_line(line) {
    connect(&m_server, &QTcpServer::newConnection, this, &NetworkGateway::onNewConnection);
    connect(&bus, &SimBus::delivered, this, &NetworkGateway::onDelivered);
    connect(&bus, &SimBus::onLine, this, [this](QObject* from, Micros endsAt) {
        // The wait for the reply starts when the request is on the line: it
        // may have waited for another master's exchange (the other gateway
        // of the line, a program on its terminal).
        if (from == this && m_current)
            waitFor(endsAt - m_bus.scheduler().now() + SimBus::charTime(m_line.baud) * 35 / 10 +
                    SimBus::wireTime(m_line.baud, 16));
    });
}

NetworkGateway::~NetworkGateway() {
    if (m_silence)
        m_bus.scheduler().cancel(m_silence);
    if (m_next)
        m_bus.scheduler().cancel(m_next);
    for (QTcpSocket* c : std::as_const(m_clients)) {
        c->disconnect(this);
        c->abort();
        delete c;
    }
}

bool NetworkGateway::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (m_server.listen(address, port))
        return true;
    if (error)
        *error = QStringLiteral("无法在 %1:%2 监听: %3")
                     .arg(address.toString())
                     .arg(port)
                     .arg(errors::forSocket(m_server.serverError(), m_server.errorString()));
    return false;
}

QString NetworkGateway::url() const {
    QString host = m_server.serverAddress().toString();
    if (m_server.serverAddress() == QHostAddress::Any ||
        m_server.serverAddress() == QHostAddress::AnyIPv4 ||
        m_server.serverAddress() == QHostAddress::AnyIPv6)
        host = QStringLiteral("127.0.0.1");
    else if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("%1://%2:%3")
        .arg(m_kind == Kind::ModbusTcp ? QStringLiteral("mbtcp") : QStringLiteral("tcp"), host)
        .arg(port());
}

void NetworkGateway::onNewConnection() {
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        // The server would delete it with itself; the gateway keeps it.
        client->setParent(nullptr);
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_clients << client;
        ++m_counters.connections;
        const QString peer =
            QStringLiteral("%1:%2").arg(client->peerAddress().toString()).arg(client->peerPort());
        client->setProperty("peer", peer);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onReadable(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { onGone(client); });
        Q_EMIT clientConnected(peer);
    }
}

void NetworkGateway::onGone(QTcpSocket* client) {
    if (!m_clients.removeOne(client))
        return;
    m_input.remove(client);
    client->disconnect(this);
    Q_EMIT clientDisconnected(client->property("peer").toString());
    client->deleteLater();
}

void NetworkGateway::onReadable(QTcpSocket* client) {
    if (m_kind == Kind::Transparent) {
        // Onto the line as they come: a request split by the network is
        // whole again on the line when its pieces follow within 3.5
        // characters, as behind a real gateway.
        m_bus.transmit(m_line, takeAvailable(*client), client);
        return;
    }
    takeRequests(client);
}

void NetworkGateway::takeRequests(QTcpSocket* client) {
    QByteArray& in = m_input[client];
    in += takeAvailable(*client);
    while (in.size() >= MbapHeader + 1) {
        const int length = words::at(in, 4);
        if (words::at(in, 2) != 0 || length < 2 || length > LongestMessage) {
            ++m_counters.malformed;
            m_input.remove(client);
            client->abort(); // disconnected() follows
            return;
        }
        if (in.size() < MbapHeader + length)
            break;
        Exchange e;
        e.client = client;
        e.transaction = words::at(in, 0);
        e.message = in.mid(MbapHeader, length);
        in.remove(0, MbapHeader + length);
        ++m_counters.requests;
        m_queue.push_back(std::move(e));
    }
    startNext();
}

void NetworkGateway::startNext() {
    // Like any master on the line, the gateway starts a frame only after
    // the silence that ends the last one.
    Scheduler& s = m_bus.scheduler();
    if (!m_current && !m_queue.empty() && !m_next && m_bus.lineFreeAt() > s.now()) {
        m_next = s.schedule(m_bus.lineFreeAt(), [this] {
            m_next = 0;
            startNext();
        });
        return;
    }
    if (m_next)
        return;
    while (!m_current && !m_queue.empty()) {
        Exchange e = std::move(m_queue.front());
        m_queue.pop_front();
        if (!e.client)
            continue; // its client has gone
        const QByteArray frame = rtuFrame(e.message);
        m_current = std::move(e);
        m_reply.clear();
        // The request's wire time, the silence that ends it, and the first
        // piece of a reply, from when the line takes it (onLine).
        m_bus.transmit(m_line, frame, this);
    }
}

void NetworkGateway::waitFor(Micros delay) {
    Scheduler& s = m_bus.scheduler();
    if (m_silence)
        s.cancel(m_silence);
    m_silence = s.schedule(s.now() + delay + Slack, [this] {
        m_silence = 0;
        onSilence();
    });
}

void NetworkGateway::onDelivered(int, const QByteArray& bytes, QObject* to) {
    if (to == nullptr)
        return;
    if (m_kind == Kind::Transparent) {
        for (QTcpSocket* client : std::as_const(m_clients)) {
            if (client == to) {
                client->write(bytes);
                client->flush();
            }
        }
        return;
    }
    if (to != this || !m_current)
        return;
    m_reply += bytes;
    const int length = rtuReplyLength(m_reply);
    if (length > 0 && m_reply.size() >= length) {
        const QByteArray frame = m_reply.left(length);
        const bool good = crc16(frame) == 0 && frame[0] == m_current->message[0];
        finish(good ? std::optional<QByteArray>(frame.left(length - 2)) : std::nullopt);
        return;
    }
    waitFor(SimBus::wireTime(m_line.baud, 16));
}

void NetworkGateway::onSilence() {
    if (!m_current)
        return;
    // A reply of a function without a fixed shape ends with the silence.
    const bool good =
        m_reply.size() >= 4 && crc16(m_reply) == 0 && m_reply[0] == m_current->message[0];
    finish(good ? std::optional<QByteArray>(m_reply.left(m_reply.size() - 2)) : std::nullopt);
}

void NetworkGateway::finish(std::optional<QByteArray> replyMessage) {
    if (m_silence) {
        m_bus.scheduler().cancel(m_silence);
        m_silence = 0;
    }
    const Exchange e = std::move(*m_current);
    m_current.reset();
    m_reply.clear();
    if (replyMessage && e.client) {
        QByteArray adu;
        words::append(adu, e.transaction);
        words::append(adu, 0);
        words::append(adu, replyMessage->size());
        adu += *replyMessage;
        e.client->write(adu);
        e.client->flush();
        ++m_counters.answered;
    } else {
        ++m_counters.unanswered;
    }
    startNext();
}

} // namespace qrx::sim
