#include "transport/master.h"

#include "protocol/words.h"
#include "transport/errors.h"
#include "transport/portfactory.h"

namespace qrx {

namespace {
constexpr qint64 TurnRoundUs = 1000;
} // namespace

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

Master::Sent Master::send(const Request& request, bool ascii) {
    Sent out;
    m_framing = m_port && m_port->carriesModbusTcp() ? Framing::Tcp
                : ascii                              ? Framing::Ascii
                                                     : Framing::Rtu;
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
    if (m_timer.interval() > 0)
        m_timer.start();
    if (m_inFlight && !m_buffer.isEmpty())
        Q_EMIT abandoned(*m_inFlight, m_buffer);
    drop();
    m_inFlight = request;
    m_expected = wireLength(m_framing, request.replyLength);
    m_refusalSeen = false;
    if (m_holdInput && m_framing != Framing::Tcp && m_expected > 0) {
        // The request and the reply on the wire, in RTU the silence of 3.5
        // characters the module waits for before it answers, and a
        // millisecond for it to turn round.
        const LineSettings line = m_port->settings();
        const int bits = 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
        const double chars =
            double(bytes.size() + m_expected) + (m_framing == Framing::Rtu ? 3.5 : 0.0);
        qint64 holdUs = qint64(chars * bits * 1e6 / qMax(1, line.baud)) + TurnRoundUs;
        // Whatever has come is looked at before the time-out drops it.
        if (m_timer.interval() > 0)
            holdUs = qMin(holdUs, qint64(m_timer.interval() - 1) * 1000);
        if (holdUs > 0)
            m_port->holdInput(std::chrono::microseconds(holdUs));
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

void Master::onReadyRead() {
    m_buffer += m_port->readAll();
    if (!m_inFlight) {
        Q_EMIT unexpected(std::exchange(m_buffer, {}), QStringLiteral("无请求"));
        return;
    }
    while (!m_buffer.isEmpty()) {
        const Request& request = *m_inFlight;
        if (!m_refusalSeen) {
            if (const auto code = refusalIn(request)) {
                m_refusalSeen = true;
                ++m_counts.refusals;
                Q_EMIT refused(request, *code, m_buffer.left(wireLength(m_framing, 5)));
            }
        }
        const qsizetype n = completeLength(m_framing, m_buffer, m_expected);
        if (n == 0)
            return;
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
        Q_EMIT replied(reply);
    }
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
    if (m_inFlight)
        Q_EMIT timedOut(*m_inFlight, received.size(), received);
}

} // namespace qrx
