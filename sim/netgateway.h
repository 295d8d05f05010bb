#pragma once

#include "sim/scheduler.h"
#include "transport/port.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <deque>
#include <optional>

class QTcpSocket;

namespace qrx::sim {
class SimBus;

// A serial-to-Ethernet gateway in front of a simulated bus: a TCP server
// whose clients reach the modules over the gateway's serial line, at its
// speed and with its wire timing.
//
// Transparent: the serial frames (RTU with CRC, ASCII with LRC) go through
// unchanged, both ways. A client gets the replies to its own requests, in
// the pieces and at the times they come off the wire.
//
// Modbus TCP: each request in an MBAP header goes onto the line as an RTU
// frame to the slave address of its unit id, one request at a time for all
// clients, in the order they came. A good reply goes back whole in an MBAP
// header with the request's transaction id. When the line stays silent (no
// module there, a module at another speed or in ASCII, a damaged or cut
// reply) the request gets no answer, as on the line itself. A header that
// is not Modbus TCP (protocol not 0, a length outside 2..254) ends that
// client's connection.
class NetworkGateway final : public QObject {
    Q_OBJECT
public:
    enum class Kind { Transparent, ModbusTcp };

    struct Counters {
        quint64 connections = 0; // clients accepted
        quint64 requests = 0;    // Modbus TCP requests taken
        quint64 answered = 0;    // Modbus TCP replies sent
        quint64 unanswered = 0;  // Modbus TCP requests the line left silent
        quint64 malformed = 0;   // connections ended for a bad header
    };

    // `line`: the gateway's serial side (speed, 8N1).
    NetworkGateway(SimBus& bus, Kind kind, const LineSettings& line, QObject* parent = nullptr);
    ~NetworkGateway() override;

    // Listens on `address`:`port` (0: any free port); false with the reason.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return m_server.serverPort(); }
    // The name a master uses for this gateway: "tcp://127.0.0.1:5020" or
    // "mbtcp://127.0.0.1:5020".
    QString url() const;
    Kind kind() const { return m_kind; }
    int clientCount() const { return int(m_clients.size()); }
    const Counters& counters() const { return m_counters; }

Q_SIGNALS:
    // A client came or went ("127.0.0.1:40312"), for the log.
    void clientConnected(const QString& peer);
    void clientDisconnected(const QString& peer);

private:
    struct Exchange {
        QPointer<QTcpSocket> client;
        quint16 transaction = 0;
        QByteArray message; // unit id, function, data
    };

    void onNewConnection();
    void onReadable(QTcpSocket* client);
    void onGone(QTcpSocket* client);
    void onDelivered(int baud, const QByteArray& bytes, QObject* to);
    void takeRequests(QTcpSocket* client);
    void startNext();
    void waitFor(Micros delay);
    void onSilence();
    void finish(std::optional<QByteArray> replyMessage);

    SimBus& m_bus;
    Kind m_kind;
    LineSettings m_line;
    QTcpServer m_server;
    QList<QTcpSocket*> m_clients;
    QHash<QTcpSocket*, QByteArray> m_input; // Modbus TCP: bytes of a header not yet whole
    std::deque<Exchange> m_queue;
    std::optional<Exchange> m_current;
    QByteArray m_reply;
    Scheduler::Id m_silence = 0;
    Scheduler::Id m_next = 0; // the next request, once the line is quiet
    Counters m_counters;
};

// The length of an RTU reply from its first bytes (address, function and,
// where the function has one, byte count), CRC included; 0 while that is not
// yet known or the function's reply has no fixed shape.
int rtuReplyLength(const QByteArray& reply);

} // namespace qrx::sim
