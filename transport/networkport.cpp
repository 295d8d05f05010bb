/*
 * Parses network line names into a host and port, and runs one TCP connection as a Port. open()
 * only starts the connection, and the socket's connected, error and disconnected signals then move
 * the state from Connecting to Connected, or back to Closed. fail() is the one path that closes on
 * an error, and it decides whether openFailed() or lost() is raised. A write made while connecting
 * waits in m_pending until onConnected() sends it. holdInput() turns off the socket's read
 * notifier for the reply's time on the wire; endHold() turns it back on and hands over what came,
 * flagged by handingOverHeldInput() during readyRead().
 */
#include "transport/networkport.h"

#include "transport/errors.h"

#include <QSocketNotifier>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

namespace qrx {

// Checks run in order: the scheme, a strict URL parse, a host, then nothing beyond host, port and
// an optional trailing slash. The first check that fails gives the reason.
std::optional<NetworkAddress> parseNetworkAddress(const QString& portName, QString* error) {
    const auto fail = [error](const QString& detail) -> std::optional<NetworkAddress> {
        if (error)
            *error = errors::badNetworkAddress(detail);
        return std::nullopt;
    };
    const QString text = portName.trimmed();
    if (!isNetworkLine(text))
        return fail(QStringLiteral("不是网络线路"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return fail(QStringLiteral("无法识别"));
    if (url.host().isEmpty())
        return fail(QStringLiteral("缺少主机"));
    if (!url.userInfo().isEmpty() || !(url.path().isEmpty() || url.path() == QLatin1String("/")) ||
        url.hasQuery() || url.hasFragment())
        return fail(QStringLiteral("主机和端口之外还有其他内容"));
    NetworkAddress a;
    a.modbusTcp = isModbusTcpLine(text);
    a.host = url.host();
    // "mbtcp://host:" names no port: 502 is taken only when the colon is left out too.
    QString rest = text.mid(text.indexOf(QLatin1String("://")) + 3);
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    const bool emptyPort = rest.endsWith(QLatin1Char(':'));
    const int port = emptyPort ? -1 : url.port(a.modbusTcp ? 502 : -1);
    if (port < 1 || port > 65535)
        return fail(QStringLiteral("缺少端口"));
    a.port = quint16(port);
    return a;
}

NetworkPort::NetworkPort(const QString& name, QObject* parent)
    : Port(parent), m_name(name.trimmed()), m_modbusTcp(isModbusTcpLine(m_name)) {
    // A malformed name still makes a port: the reason is kept, and every open() reports it.
    m_address = parseNetworkAddress(m_name, &m_addressError);
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(DefaultConnectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, &NetworkPort::onConnectTimeout);
    connect(&m_socket, &QTcpSocket::connected, this, &NetworkPort::onConnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &NetworkPort::onError);
    connect(&m_socket, &QTcpSocket::disconnected, this, &NetworkPort::onDisconnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &NetworkPort::onReadyRead);
    connect(&m_hold, &PreciseTimer::timeout, this, &NetworkPort::endHold);
}

NetworkPort::~NetworkPort() {
    // Cut off first so that abort() reaches none of this port's handlers while it is being
    // destroyed.
    m_socket.disconnect(this);
    m_state = State::Closed;
    m_socket.abort();
}

bool NetworkPort::open() {
    // Connecting counts as open too, so a second call starts no new connection.
    if (m_state != State::Closed)
        return true;
    if (!m_address) {
        m_error = m_addressError;
        return false;
    }
    // A socket that has just failed may not have settled yet.
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
    m_error.clear();
    m_pending.clear();
    m_state = State::Connecting;
    // Started before connecting, so a connection that never answers ends in onConnectTimeout().
    m_connectTimer.start();
    // A failure the socket reports at once belongs to this call, not to a
    // connection in the background.
    m_opening = true;
    m_socket.connectToHost(m_address->host, m_address->port);
    m_opening = false;
    // A failure reported inside connectToHost() has already run fail(), which raises no signal
    // while m_opening is set, so the Closed state here becomes false with m_error set.
    return m_state != State::Closed;
}

void NetworkPort::close() {
    if (m_state == State::Closed)
        return;
    // Stops any hold and turns the notifier back on, so the next connection does not start with
    // its input held.
    setReading(true);
    m_state = State::Closed;
    m_connectTimer.stop();
    m_pending.clear();
    m_socket.abort();
}

bool NetworkPort::write(const QByteArray& bytes) {
    switch (m_state) {
    case State::Closed:
        m_error = errors::notConnected();
        return false;
    case State::Connecting:
        // Replaces any earlier pending bytes: only the last write goes out once connected.
        m_pending = bytes;
        return true;
    case State::Connected:
        break;
    }
    // A short write counts as a failure, with the socket's error as the reason.
    if (m_socket.write(bytes) != bytes.size()) {
        m_error = errors::forSocket(m_socket.error(), m_socket.errorString());
        return false;
    }
    // On its way now, not at the next turn of the event loop.
    m_socket.flush();
    return true;
}

QByteArray NetworkPort::readAll() {
    return m_state == State::Connected ? takeAvailable(m_socket) : QByteArray();
}

void NetworkPort::discardInput() {
    if (m_state == State::Connected)
        m_socket.readAll();
}

void NetworkPort::holdInput(std::chrono::microseconds wait) {
    // Holds only on a live connection with a positive wait; otherwise bytes are handed over as
    // they come.
    if (m_state != State::Connected || wait.count() <= 0)
        return;
    setReading(false);
    m_hold.start(wait);
}

void NetworkPort::setReading(bool on) {
    if (!on)
        m_hold.stop();
    // Cleared whichever way reading is turned, so a flag from an earlier hold never marks a later
    // readyRead as held.
    m_heldWaiting = false;
    // Found once per connection: the socket's engine, with its notifiers, is
    // made anew at each one.
    if (!m_reader)
        m_reader = readNotifierOf(m_socket);
    // m_reader is a QPointer: when a connection's notifier is destroyed it turns null and is
    // looked up again above.
    if (m_reader)
        m_reader->setEnabled(on);
}

void NetworkPort::endHold() {
    setReading(true);
    // Bytes the socket has already buffered are handed over at once, marked as held only for the
    // length of this readyRead().
    if (m_socket.bytesAvailable() > 0) {
        m_handingOver = true;
        Q_EMIT readyRead();
        m_handingOver = false;
        return;
    }
    // What came meanwhile waits in the system: the socket reads it in this
    // same turn of the event loop, and it is handed over as held.
    int waiting = 0;
#ifdef Q_OS_UNIX
    if (const qintptr fd = m_socket.socketDescriptor(); fd >= 0)
        ::ioctl(int(fd), FIONREAD, &waiting);
#endif
    // The next onReadyRead() hands these bytes over as held. Off Unix, waiting stays 0 and they
    // arrive as ordinary input.
    m_heldWaiting = waiting > 0;
}

void NetworkPort::onReadyRead() {
    // The flag is consumed, so only the first readyRead() after a hold counts as held input.
    m_handingOver = std::exchange(m_heldWaiting, false);
    Q_EMIT readyRead();
    m_handingOver = false;
}

void NetworkPort::onConnected() {
    // A connected signal that arrives after close() or fail() is ignored.
    if (m_state != State::Connecting)
        return;
    m_connectTimer.stop();
    m_state = State::Connected;
    // Requests are small and each waits for its reply: no coalescing delay.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    if (!m_pending.isEmpty()) {
        m_socket.write(std::exchange(m_pending, {}));
        m_socket.flush();
    }
    Q_EMIT opened();
}

void NetworkPort::onError(QAbstractSocket::SocketError error) {
    // Errors after closing, including those that abort() itself raises, are ignored, so fail()
    // runs at most once per connection.
    if (m_state == State::Closed)
        return;
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        fail(errors::hostNotFound());
        break;
    case QAbstractSocket::ConnectionRefusedError:
        fail(errors::connectionRefused());
        break;
    case QAbstractSocket::RemoteHostClosedError:
        fail(errors::closedByPeer());
        break;
    default:
        fail(errors::forSocket(error, m_socket.errorString()));
        break;
    }
}

void NetworkPort::onDisconnected() {
    // Normally an error names the cause first.
    if (m_state != State::Closed)
        fail(errors::closedByPeer());
}

void NetworkPort::onConnectTimeout() {
    if (m_state == State::Connecting)
        fail(errors::connectTimedOut(m_connectTimer.interval()));
}

void NetworkPort::fail(const QString& reason) {
    // Read before the state changes, because it chooses between openFailed() and lost().
    const bool wasConnecting = m_state == State::Connecting;
    setReading(true);
    // Closed is set before abort(), so the signals abort() raises make the handlers return early.
    m_state = State::Closed;
    m_connectTimer.stop();
    m_pending.clear();
    m_error = reason;
    m_socket.abort();
    if (m_opening)
        return; // open() says so
    if (wasConnecting)
        Q_EMIT openFailed();
    else
        Q_EMIT lost();
}

} // namespace qrx
