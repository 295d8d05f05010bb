#pragma once

#include "transport/port.h"
#include "transport/precisetimer.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

namespace qrx {

// Where a network line goes: "tcp://HOST:PORT" or "mbtcp://HOST:PORT"
// (HOST a name, an IPv4 address or a bracketed IPv6 address; PORT 1..65535,
// 502 when a Modbus TCP line leaves it out).
struct NetworkAddress {
    QString host;
    quint16 port = 0;
    bool modbusTcp = false;
};

// The address in a port name; nullopt with the reason in `error` when the
// name is no well-formed network line.
std::optional<NetworkAddress> parseNetworkAddress(const QString& portName,
                                                  QString* error = nullptr);

// A line over TCP: to a serial-to-Ethernet gateway that passes the serial
// frames through (tcp://), or to a Modbus TCP server or gateway (mbtcp://).
//
// open() connects in the background and never waits: it fails at once only
// for a malformed name. While the connection is being made the port counts
// as open; the last write made meanwhile goes out once connected (the master
// has one request in flight, and a later one replaces one that never left).
// opened() tells that the connection stands; openFailed() that it could not
// be made (no such host, refused, no answer within the connect time-out).
// A connection that drops closes the port and raises lost(). The line speed
// of the settings is kept but has no effect: the PC side of a network line
// has no speed of its own.
class NetworkPort final : public Port {
    Q_OBJECT
public:
    static constexpr int DefaultConnectTimeoutMs = 3000;

    explicit NetworkPort(const QString& name, QObject* parent = nullptr);
    ~NetworkPort() override;

    QString name() const override { return m_name; }
    void setSettings(const LineSettings& settings) override { m_settings = settings; }
    LineSettings settings() const override { return m_settings; }

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_state != State::Closed; }
    bool isOpening() const override { return m_state == State::Connecting; }
    bool write(const QByteArray& bytes) override;
    QString errorString() const override { return m_error; }

    QByteArray readAll() override;
    void discardInput() override;
    bool carriesModbusTcp() const override { return m_modbusTcp; }
    // A gateway delivers a serial reply in the pieces its line gives it;
    // they wait in the socket until the reply's time on the wire is up.
    void holdInput(std::chrono::microseconds wait) override;
    bool handingOverHeldInput() const override { return m_handingOver; }

    void setConnectTimeout(int ms) { m_connectTimer.setInterval(ms); }
    int connectTimeout() const { return m_connectTimer.interval(); }

private:
    enum class State { Closed, Connecting, Connected };

    void onConnected();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onConnectTimeout();
    void setReading(bool on);
    void endHold();
    void onReadyRead();
    // Closes and reports: openFailed() while connecting, lost() once connected.
    void fail(const QString& reason);

    QString m_name;
    std::optional<NetworkAddress> m_address;
    QString m_addressError;
    bool m_modbusTcp = false;
    LineSettings m_settings;
    QTcpSocket m_socket;
    QTimer m_connectTimer;
    PreciseTimer m_hold; // ends a holdInput()
    bool m_handingOver = false;
    QPointer<QSocketNotifier> m_reader; // the socket's read notifier, once found
    bool m_heldWaiting = false;         // a hold ended with bytes still in the system
    State m_state = State::Closed;
    bool m_opening = false; // inside open()
    QByteArray m_pending;   // written while connecting
    QString m_error;
};

} // namespace qrx
