#include "transport/master.h"

#include "protocol/line.h"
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
    return rtuSilence(line.baud, characterBits(line));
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
    for (Timer* t : {&m_timer, &m_silence}) {
        t->setTimeSource(ports.timeSource());
        t->setPrecision(Timer::Precision::Precise);
        t->setSingleShot(true);
    }
    connect(&m_timer, &Timer::timeout, this, &Master::onTimeout);
    connect(&m_silence, &Timer::timeout, this, [this] {
        if (m_inFlight && m_reception == Reception::Frames)
            takeFrames(true);
    });
}

TimeSource& Master::timeSource() const {
    return m_ports.timeSource();
}

Master::~Master() {
    if (m_port)
        m_port->disconnect(this);
}

bool Master::configure(const QString& portName, const QString& settings) {
    // The lines' time, should the factory have been given it after this
    // master was made (a timer that moves stops).
    for (Timer* t : {&m_timer, &m_silence})
        t->setTimeSource(timeSource());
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
    m_answered = false;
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
    m_silence.stop();
    if (m_port)
        m_port->discardInput();
}

void Master::endExchange(quint64 request, bool whole) {
    // Not when a handler of the reply has sent the next request already.
    if (request != m_sent || std::exchange(m_ended, true))
        return;
    const Micros now = timeSource().now();
    m_lineFreeAt =
        whole || !m_port ? now : now + silentInterval(m_port->settings(), m_framing).count();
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
    if (m_reception == Reception::Threshold)
        takeByThreshold();
    else
        takeFrames(held);
}

void Master::takeFrames(bool silent) {
    m_silence.stop();
    const quint64 sent = m_sent;
    while (!m_buffer.isEmpty() && sent == m_sent && !m_answered) {
        const Request& request = *m_inFlight;
        if (m_framing == Framing::Ascii && dropStrayCharacters())
            continue;
        qsizetype n = frameLength(m_framing, m_buffer);
        // An ASCII module's frame on a line shared with RTU modules is no
        // RTU frame: it ends at its LF.
        if (n == UnknownFrameLength && m_framing == Framing::Rtu && m_buffer.at(0) == ':') {
            const qsizetype lf = m_buffer.indexOf('\n');
            if (lf < 0)
                break;
            Q_EMIT unexpected(m_buffer.left(lf + 1), QStringLiteral("帧外字符"));
            m_buffer.remove(0, lf + 1);
            continue;
        }
        if (n == UnknownFrameLength && silent && m_framing == Framing::Rtu)
            n = m_buffer.size();
        if (n > 0 && n <= m_buffer.size()) {
            const QByteArray frame = m_buffer.left(n);
            const Unframed u = unframe(m_framing, frame);
            if (m_framing == Framing::Tcp) {
                m_buffer.remove(0, n);
                if (u.transactionId != m_transaction) {
                    ++m_counts.mismatched;
                    Q_EMIT unexpected(frame, QStringLiteral("事务号不符"));
                    continue;
                }
                if (u.good)
                    judge(request, frame, u);
                else
                    reply(request, frame, u);
                continue;
            }
            if (u.good && u.message.size() >= 2) {
                m_buffer.remove(0, n);
                judge(request, frame, u);
                continue;
            }
            // A damaged frame with more after it: the rest is looked at on
            // its own.
            if (n < m_buffer.size()) {
                m_buffer.remove(0, n);
                Q_EMIT unexpected(frame, QStringLiteral("校验错误的帧"));
                continue;
            }
        }
        // No whole good frame: a damaged one, or not all there yet. Once as
        // many bytes have come as the reply has, they are one damaged reply,
        // unless the frame they begin says it goes on (another module's,
        // longer than the reply, still coming).
        const bool goesOn =
            n > m_buffer.size() || (n == 0 && m_framing == Framing::Ascii); // no LF yet
        if (m_framing != Framing::Tcp && m_expected > 0 && m_buffer.size() >= m_expected &&
            !goesOn) {
            // Bytes that check good together (a frame whose header gives no
            // length) are judged as any frame.
            const QByteArray bytes = std::exchange(m_buffer, {});
            const Unframed u = unframe(m_framing, bytes);
            if (u.good && u.message.size() >= 2)
                judge(request, bytes, u);
            else
                reply(request, bytes, u);
            break;
        }
        if (n == UnknownFrameLength && m_framing == Framing::Rtu && !silent && m_port) {
            const auto quiet = silentInterval(m_port->settings(), m_framing);
            m_silence.start(int(std::chrono::ceil<std::chrono::milliseconds>(quiet).count()));
        }
        break;
    }
}

bool Master::dropStrayCharacters() {
    // An ASCII frame begins at a ":" (a later one begins it anew) and ends
    // at its LF: what comes before its ":" is no frame.
    const qsizetype lf = m_buffer.indexOf('\n');
    const qsizetype colon = m_buffer.lastIndexOf(':', lf);
    const qsizetype stray = colon >= 0 ? colon : lf >= 0 ? lf + 1 : m_buffer.size();
    if (stray == 0)
        return false;
    Q_EMIT unexpected(m_buffer.left(stray), QStringLiteral("帧外字符"));
    m_buffer.remove(0, stray);
    return true;
}

void Master::takeByThreshold() {
    const quint64 sent = m_sent;
    while (!m_buffer.isEmpty() && sent == m_sent) {
        const Request& request = *m_inFlight;
        if (!m_refusalSeen) {
            if (const auto code = refusalIn(request)) {
                m_refusalSeen = true;
                const qsizetype n = wireLength(m_framing, 5);
                const QByteArray bytes = m_buffer.left(n);
                m_buffer.remove(0, n);
                refuse(request, *code, bytes);
                continue;
            }
        }
        const qsizetype n = completeLength(m_framing, m_buffer, m_expected);
        if (n == 0)
            break;
        const QByteArray bytes = m_buffer.left(n);
        m_buffer.remove(0, n);
        const Unframed u = unframe(m_framing, bytes);
        if (m_framing == Framing::Tcp && u.transactionId != m_transaction) {
            ++m_counts.mismatched;
            Q_EMIT unexpected(bytes, QStringLiteral("事务号不符"));
            continue;
        }
        // Whatever its function, a reply from the module asked is its own;
        // one from another address is not.
        if (u.good && !u.message.isEmpty() && !answersAddress(request, quint8(u.message[0]))) {
            Reply frame;
            frame.request = request;
            frame.received = bytes;
            frame.message = u.message;
            frame.good = true;
            ++m_counts.stale;
            Q_EMIT stale(frame, QStringLiteral("地址不符"));
            continue;
        }
        reply(request, bytes, u);
    }
}

bool Master::answersAddress(const Request& request, quint8 address) const {
    // A request to address 0 is for every module: whoever answers it does.
    // A Modbus TCP server that is no gateway may answer as unit 0 or 255.
    return request.address == 0 || address == request.address ||
           (m_framing == Framing::Tcp && (address == 0 || address == 0xFF));
}

void Master::judge(const Request& request, const QByteArray& frame, const Unframed& u) {
    const quint8 function = quint8(u.message[1]);
    const bool fromAsked = answersAddress(request, quint8(u.message[0]));
    if (fromAsked && u.message.size() == 3 && function == (request.function() | 0x80)) {
        refuse(request, quint8(u.message[2]), frame);
        return;
    }
    if (!fromAsked || function != request.function()) {
        Reply f;
        f.request = request;
        f.received = frame;
        f.message = u.message;
        f.good = true;
        ++m_counts.stale;
        Q_EMIT stale(f, !fromAsked ? QStringLiteral("地址不符") : QStringLiteral("功能码不符"));
        return;
    }
    reply(request, frame, u);
}

void Master::reply(const Request& request, const QByteArray& bytes, const Unframed& u) {
    m_timer.stop();
    m_answered = true;
    Reply r;
    r.request = request;
    r.received = bytes;
    r.message = u.message;
    r.good = u.good;
    ++m_counts.replies;
    if (!r.good)
        ++m_counts.checkErrors;
    const quint64 sent = m_sent;
    const bool held = m_port && m_port->handingOverHeldInput();
    Q_EMIT replied(r);
    endExchange(sent, held);
}

void Master::refuse(const Request& request, quint8 code, const QByteArray& bytes) {
    // A refusal answers the request: nothing more is waited for.
    m_timer.stop();
    m_answered = true;
    ++m_counts.refusals;
    const quint64 sent = m_sent;
    const bool held = m_port && m_port->handingOverHeldInput();
    Q_EMIT refused(request, code, bytes);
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
