/*
 * Runs one request-reply exchange over a serial port. SendCommand frames the request already in
 * the shared LinkState with CRC or ASCII framing, writes it and sets the receive threshold. When
 * the port reports that threshold, replyNotified is emitted and the window calls takeReply to read
 * and check the bytes. afterWrite and beforeRead are the hooks between those steps, which
 * ConsoleLink uses to start and stop its 288 ms one-shot time-out. If that timer expires first,
 * the failure is counted, pending input dropped and replyTimedOut emitted.
 */
#include "link/linksession.h"

#include "link/framecodec.h"
#include "link/texts.h"

#include <limits>

namespace qrx {

LinkSession::LinkSession(LinkState& link, SerialPort& port, QObject* parent)
    : QObject(parent), m_link(link), m_port(port) {
    connect(&m_port, &SerialPort::notification, this, &LinkSession::onNotification);
}

bool LinkSession::configure(const QString& portName, const QString& settings) {
    m_port.setPort(portName);
    m_port.setBinaryInput(true);
    return m_port.setSettings(settings);
}

void LinkSession::closePort() {
    if (m_port.isOpen())
        m_port.close();
}

LinkSession::SendOutcome LinkSession::SendCommand() {
    SendOutcome out;
    // RequestLength counts the two CRC bytes, so the message itself is two bytes shorter.
    m_link.FrameLength = qint16(m_link.RequestLength - 2);
    if (m_link.asciiInUse()) {
        EncodeASCII(m_link);
        out.shown = bytesAsCharacters(m_link.FrameBuffer, m_link.FrameLength);
    } else {
        // Makes room for the CRC, which follows the message low byte first.
        if (m_link.FrameBuffer.size() < m_link.RequestLength)
            m_link.FrameBuffer.resize(m_link.RequestLength, '\0');
        CalcCRC(m_link);
        m_link.FrameBuffer[m_link.RequestLength - 2] = char(m_link.CheckValue & 0xFF);
        m_link.FrameBuffer[m_link.RequestLength - 1] = char((m_link.CheckValue >> 8) & 0xFF);
        m_link.FrameLength = m_link.RequestLength;
        out.shown = TurnByteToString(m_link);
    }
    if (!m_port.isOpen() && !m_port.open()) {
        out.error = texts::portCannotOpen(m_port.port(), m_port.errorString());
        return out;
    }
    if (!m_port.write(m_link.FrameBuffer.left(m_link.FrameLength))) {
        out.error = texts::portWriteFailed(m_port.port(), m_port.errorString());
        m_port.close(); // the next request opens it again
        return out;
    }
    // The hook runs right after a good write, so ConsoleLink's time-out starts with the sent
    // frame; a dropped request never arms it.
    afterWrite();
    m_port.discardInput();
    m_port.setReceiveThreshold(m_link.ExpectedReplyLength);
    out.sent = true;
    return out;
}

LinkSession::ReplyOutcome LinkSession::takeReply() {
    ReplyOutcome out;
    // Both counters saturate at the qint32 maximum instead of wrapping.
    if (m_replyCount < std::numeric_limits<qint32>::max())
        ++m_replyCount;
    beforeRead();
    m_link.FrameBuffer = m_port.readAll();
    // A read longer than the qint16 maximum keeps its bytes, but only that many count.
    m_link.FrameLength =
        qint16(qMin<qsizetype>(m_link.FrameBuffer.size(), std::numeric_limits<qint16>::max()));
    if (m_link.asciiInUse()) {
        // Shown before decoding, since DecodeASCII overwrites the buffer with the decoded bytes.
        out.shown = bytesAsCharacters(m_link.FrameBuffer, m_link.FrameLength);
        DecodeASCII(m_link);
    } else {
        out.shown = TurnByteToString(m_link);
        CalcCRC(m_link);
    }
    out.good = m_link.CheckValue == 0;
    return out;
}

void LinkSession::onNotification(SerialPort::Event kind) {
    switch (kind) {
    case SerialPort::Event::ReceiveThreshold:
        Q_EMIT replyNotified();
        break;
    case SerialPort::Event::PortLost:
        Q_EMIT portLost(texts::portLost(m_port.port(), m_port.errorString()));
        break;
    }
}

ConsoleLink::ConsoleLink(LinkState& link, SerialPort& port, QObject* parent)
    : LinkSession(link, port, parent) {
    // Precise: a coarse timer may fire up to 5 % late, after the next polling
    // tick has restarted it, and a missing reply would then go uncounted.
    timMscon.setTimerType(Qt::PreciseTimer);
    timMscon.setSingleShot(true);
    timMscon.setInterval(288);
    connect(&timMscon, &QTimer::timeout, this, &ConsoleLink::onTimeout);
}

void ConsoleLink::expireTimeout() {
    if (timMscon.isActive())
        onTimeout();
}

void ConsoleLink::onTimeout() {
    // Stopping here lets expireTimeout share this path with the timer's own expiry.
    timMscon.stop();
    if (ErrorCount < std::numeric_limits<qint32>::max())
        ++ErrorCount;
    port().discardInput();
    Q_EMIT replyTimedOut();
}

} // namespace qrx
