#include "transport/master.h"

#include "protocol/words.h"
#include "transport/errors.h"
#include "transport/portfactory.h"

namespace qrx {

namespace {
using std::chrono::microseconds;
constexpr microseconds TurnRound{1000};

// Bits a character takes on the wire: start, data, parity, stop.
int characterBits(const LineSettings& line) {
    return 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
}

microseconds characters(const LineSettings& line, double count) {
    return microseconds(qint64(count * characterBits(line) * 1e6 / qMax(1, line.baud)));
}
} // namespace

microseconds silentInterval(const LineSettings& line, Framing framing) {
    if (framing != Framing::Rtu)
        return microseconds(0);
    return line.baud > 19200 ? microseconds(1750) : characters(line, 3.5);
}

microseconds exchangeTime(const LineSettings& line, Framing framing, int requestBytes,
                          int replyBytes) {
    if (framing == Framing::Tcp)
        return microseconds(0);
    return characters(line, requestBytes + replyBytes) + 2 * silentInterval(line, framing) +
           TurnRound;
}

Master::Master(const PortFactory& ports, QObject* parent) : QObject(parent), m_ports(ports) {
    // Precise: a coarse timer may fire up to 5 % late, after the next polling
    // tick, and a missing reply would then go uncounted.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Master::onTimeout);
}

Master::~Master() {
    if (m_port)
        m_port->disconnect(this);
}

bool Master::configure(const QString& portName, const QString& settings) {
    if (!m_port || portName != m_portName) {
        if (m_port) {
            m_port->disconnect(this);
            m_port->close();
        }
        m_port = m_ports.make(portName);
        m_portName = portName;
        connect(m_port.get(), &Port::readyRead, this, &Master::onReadyRead);
        connect(m_port.get(), &Port::lost, this, &Master::onLost);
        connect(m_port.get(), &Port::opened, this, &Master::opened);
        connect(m_port.get(), &Port::openFailed, this, &Master::onOpenFailed);
        m_buffer.clear();
    }
    const auto parsed = parseSettings(settings);
    if (!parsed)
        return false;
    m_settings = settings;
    m_port->setSettings(*parsed);
    return true;
}

bool Master::open(QString* error) {
    if (!m_port) {
        if (error)
            *error = errors::cannotOpen(QString(), errors::noPortChosen());
        return false;
    }
    if (m_port->isOpen() || m_port->open())
        return true;
    if (error)
        *error = errors::cannotOpen(m_portName, m_port->errorString());
    return false;
}

void Master::close() {
    if (m_port && m_port->isOpen())
        m_port->close();
}

void Master::setTimeout(int ms) {
    m_timer.setInterval(ms);
}

Framing Master::framingFor(bool ascii) const {
    return m_port && m_port->carriesModbusTcp() ? Framing::Tcp
           : ascii                              ? Framing::Ascii
                                                : Framing::Rtu;
}

microseconds Master::exchangeTimeOf(const Request& request, bool ascii) const {
    if (!m_port)
        return microseconds(0);
    const Framing framing = framingFor(ascii);
    return qrx::exchangeTime(m_port->settings(), framing,
                             wireLength(framing, int(request.message().size()) + 2),
                             wireLength(framing, request.replyLength));
}

Master::Sent Master::send(const Request& request, bool ascii) {
    Sent out;
    m_framing = framingFor(ascii);
    if (m_framing == Framing::Tcp)
        ++m_transaction;
    const QByteArray bytes = frameMessage(m_framing, request.message(), m_transaction);
    out.text = frameText(m_framing, bytes);
    if (!open(&out.error))
        return out;
    if (!m_port->write(bytes)) {
        out.error = errors::writeFailed(m_portName, m_port->errorString());
        m_port->close();
        return out;
    }
    ++m_counts.requests;
    ++m_sent;
    m_ended = false;
    if (m_timer.interval() > 0)
        m_timer.start();
    if (m_inFlight && !m_buffer.isEmpty())
        Q_EMIT abandoned(*m_inFlight, m_buffer);
    drop();
    m_inFlight = request;
    m_expected = wireLength(m_framing, request.replyLength);
    m_refusalSeen = false;
    m_exchange = qrx::exchangeTime(m_port->settings(), m_framing, int(bytes.size()), m_expected);
    if (m_holdInput && m_exchange.count() > 0 && m_expected > 0) {
        // Whatever has come is looked at before the time-out drops it.
        microseconds hold = m_exchange;
        if (m_timer.interval() > 0)
            hold = qMin(hold, microseconds(qint64(m_timer.interval() - 1) * 1000));
        if (hold.count() > 0)
            m_port->holdInput(hold);
    }
    Q_EMIT sent(request, bytes, m_framing);
    out.ok = true;
    return out;
}

void Master::drop() {
    m_buffer.clear();
    if (m_port)
        m_port->discardInput();
}

void Master::endExchange(quint64 request, bool whole) {
    // Not when a handler of the reply has sent the next request already.
    if (request != m_sent || std::exchange(m_ended, true))
        return;
    const auto now = std::chrono::steady_clock::now();
    m_lineFreeAt = whole || !m_port ? now : now + silentInterval(m_port->settings(), m_framing);
    Q_EMIT exchangeEnded();
}

void Master::onReadyRead() {
    // Handed over whole at the end of its time on the wire: the silence
    // after it has passed too.
    const bool held = m_port->handingOverHeldInput();
    m_buffer += m_port->readAll();
    if (!m_inFlight) {
        Q_EMIT unexpected(std::exchange(m_buffer, {}), QStringLiteral("无请求"));
        return;
    }
    const quint64 sent = m_sent;
    bool ended = false;
    while (!m_buffer.isEmpty() && sent == m_sent) {
        const Request& request = *m_inFlight;
        if (!m_refusalSeen) {
            if (const auto code = refusalIn(request)) {
                m_refusalSeen = true;
                ended = true;
                ++m_counts.refusals;
                Q_EMIT refused(request, *code, m_buffer.left(wireLength(m_framing, 5)));
                if (sent != m_sent)
                    return;
            }
        }
        const qsizetype n = completeLength(m_framing, m_buffer, m_expected);
        if (n == 0)
            break;
        Reply reply;
        reply.request = request;
        reply.received = m_buffer.left(n);
        m_buffer.remove(0, n);
        const Unframed u = unframe(m_framing, reply.received);
        if (m_framing == Framing::Tcp && u.transactionId != m_transaction) {
            ++m_counts.mismatched;
            Q_EMIT unexpected(reply.received, QStringLiteral("事务号不符"));
            continue;
        }
        m_timer.stop();
        reply.message = u.message;
        reply.good = u.good;
        ++m_counts.replies;
        if (!reply.good)
            ++m_counts.checkErrors;
        ended = true;
        Q_EMIT replied(reply);
    }
    if (ended)
        endExchange(sent, held);
}

std::optional<quint8> Master::refusalIn(const Request& request) const {
    const auto code = exceptionReply(m_framing, m_buffer, request.address, request.function());
    // On Modbus TCP, only the transaction in flight can be refused.
    if (code && m_framing == Framing::Tcp &&
        unframe(m_framing, m_buffer.left(wireLength(m_framing, 5))).transactionId != m_transaction)
        return std::nullopt;
    return code;
}

void Master::onLost() {
    m_timer.stop();
    Q_EMIT lost(errors::lost(m_portName, m_port->errorString()));
}

void Master::onOpenFailed() {
    // A request written while the line was connecting never left.
    m_timer.stop();
    Q_EMIT lost(errors::cannotOpen(m_portName, m_port->errorString()));
}

void Master::expireTimeout() {
    if (m_timer.isActive())
        onTimeout();
}

void Master::onTimeout() {
    m_timer.stop();
    ++m_counts.timeouts;
    const QByteArray received = m_buffer;
    drop();
    const quint64 sent = m_sent;
    if (m_inFlight)
        Q_EMIT timedOut(*m_inFlight, received.size(), received);
    endExchange(sent, true);
}

} // namespace qrx
