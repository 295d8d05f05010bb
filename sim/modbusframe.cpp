/*
 * Frames and unframes Modbus messages for the simulated slaves. RTU appends a CRC-16. ASCII writes
 * the message and its LRC as uppercase hex between ":" and CR LF. parseRtu and parseAscii check
 * and strip these codes, returning empty on any failure. AsciiScanner keeps unfinished characters
 * between feeds, so a frame split across reads still decodes once its LF arrives.
 */
#include "sim/modbusframe.h"

#include "protocol/checks.h"

namespace qrx::sim {

const char* protocolName(Protocol p) {
    switch (p) {
    case Protocol::Rtu:
        // Rtu breaks out to the shared fallback, which also covers values outside the enum.
        break;
    case Protocol::Ascii:
        return "ASCII";
    case Protocol::Tcp:
        return "TCP";
    }
    return "RTU";
}

QByteArray rtuFrame(const QByteArray& message) {
    const quint16 crc = crc16(message);
    // A CRC of 0x1234 appends 34, then 12.
    return message + char(crc & 0xFF) + char(crc >> 8);
}

QByteArray asciiFrame(const QByteArray& message) {
    QByteArray frame(":");
    frame += message.toHex().toUpper();
    frame += QByteArray(1, char(lrc(message))).toHex().toUpper();
    frame += "\r\n";
    return frame;
}

QByteArray frameFor(Protocol protocol, const QByteArray& message) {
    // Every framing except ASCII, Tcp included, gets an RTU frame.
    return protocol == Protocol::Ascii ? asciiFrame(message) : rtuFrame(message);
}

QByteArray parseRtu(const QByteArray& frame) {
    // A CRC run over the message together with its appended CRC gives 0 when the frame is intact,
    // so no separate comparison is needed.
    if (frame.size() < 4 || crc16(frame) != 0)
        return {};
    return frame.left(frame.size() - 2);
}

QByteArray parseAscii(const QByteArray& frame) {
    // ":" + at least address, function and LRC (6 digits) + CR LF.
    if (frame.size() < 9 || frame.front() != ':' || !frame.endsWith("\r\n"))
        return {};
    // Strips ":" and the final CR LF, leaving the message digits followed by the two LRC digits.
    const QByteArray digits = frame.mid(1, frame.size() - 3);
    if (digits.size() % 2 != 0)
        return {};
    QByteArray bytes;
    quint8 sum = 0;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const int high = hexDigitValue(digits[i]);
        const int low = hexDigitValue(digits[i + 1]);
        if (high < 0 || low < 0)
            return {};
        const quint8 b = quint8(high * 16 + low);
        bytes += char(b);
        // The LRC byte is included in the sum, so an intact frame gives an 8-bit total of 0.
        sum = quint8(sum + b);
    }
    if (sum != 0)
        return {};
    bytes.chop(1); // the LRC
    return bytes;
}

AsciiScanner::Result AsciiScanner::feed(const QByteArray& chars) {
    Result result;
    for (const char c : chars) {
        if (c == ':') {
            // A new ":" before an LF restarts the frame, and the abandoned frame counts as
            // rejected.
            if (!m_pending.isEmpty())
                ++result.rejected; // a frame that never ended
            m_pending = QByteArray(1, c);
            continue;
        }
        if (m_pending.isEmpty())
            continue; // noise between frames
        m_pending += c;
        // Only LF closes a frame. parseAscii then checks that CR came just before it.
        if (c != '\n')
            continue;
        const QByteArray message = parseAscii(m_pending);
        if (message.isEmpty())
            ++result.rejected;
        else
            result.messages << message;
        m_pending.clear();
    }
    return result;
}

} // namespace qrx::sim
