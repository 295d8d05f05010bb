/*
 * Turns a Modbus message (address, function, data) into RTU, ASCII or TCP bytes and back again,
 * and works out from received bytes how long a reply is and when it is complete. frameMessage and
 * unframe mirror each other. wireLength, replyLengthFor and frameLength give the byte counts a
 * receiver waits for, and completeLength applies them. exceptionReply recognises a short exception
 * reply before the longer normal reply would have arrived. The hex helpers at the end turn frames
 * into the text shown for them.
 */
#include "protocol/framing.h"

#include "protocol/checks.h"
#include "protocol/words.h"

namespace qrx {

// Only the low four bits pick the digit, so 0x3A gives 'A'.
char hexDigit(int value) {
    return "0123456789ABCDEF"[value & 0x0F];
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

namespace {

QByteArray asciiFrame(const QByteArray& message) {
    QByteArray frame;
    // Two characters per byte, plus ':', two LRC digits and CR LF: five extra.
    frame.reserve(2 * message.size() + 5);
    frame.append(':');
    for (char c : message) {
        frame.append(hexDigit(quint8(c) >> 4));
        frame.append(hexDigit(quint8(c) & 0x0F));
    }
    // The LRC covers the raw message bytes, not their hex characters.
    const quint8 check = lrc(message);
    frame.append(hexDigit(check >> 4));
    frame.append(hexDigit(check & 0x0F));
    frame.append("\r\n");
    return frame;
}

Unframed unframeAscii(const QByteArray& received) {
    Unframed out;
    const qsizetype f = received.size();
    if (f < 3 || received.at(0) != ':')
        return out;
    // For a 17-character frame, ':' plus 12 message digits, 2 LRC digits and CR LF, n is (17 - 3)
    // / 2 = 7: six message bytes and the LRC.
    const qsizetype n = (f - 3) / 2; // decoded bytes, the LRC byte included
    QByteArray bytes(n, '\0');
    quint32 sum = 0;
    bool digits = true;
    for (qsizetype j = 0; j < n; ++j) {
        const int high = hexDigitValue(received.at(2 * j + 1));
        const int low = hexDigitValue(received.at(2 * j + 2));
        // A bad digit does not stop decoding; it only marks the frame bad, so the loop always
        // fills all n bytes.
        digits = digits && high >= 0 && low >= 0;
        const quint8 byte = quint8((16 * high + low) & 0xFF);
        bytes[j] = char(byte);
        sum += byte;
    }
    // The sum is kept in 32 bits and only its low byte is compared.
    out.good = digits && (sum & 0xFF) == 0;
    // The LRC byte is dropped; the message is returned even when the frame is bad.
    out.message = bytes.left(qMax<qsizetype>(0, n - 1));
    return out;
}

constexpr int MbapHeader = 6; // transaction, protocol, length; the unit id follows

} // namespace

QByteArray frameMessage(Framing framing, const QByteArray& message, quint16 transactionId) {
    switch (framing) {
    case Framing::Rtu: {
        const quint16 crc = crc16(message);
        // The CRC is appended low byte first.
        return message + char(crc & 0xFF) + char(crc >> 8);
    }
    case Framing::Ascii:
        return asciiFrame(message);
    case Framing::Tcp: {
        QByteArray adu;
        adu.reserve(MbapHeader + message.size());
        // Transaction id, protocol 0, then a length that counts the message from the address (unit
        // id) on.
        words::append(adu, transactionId);
        words::append(adu, 0);
        words::append(adu, message.size());
        return adu + message;
    }
    }
    return {};
}

int wireLength(Framing framing, int rtuLength) {
    switch (framing) {
    case Framing::Rtu:
        return rtuLength;
    case Framing::Ascii:
        // An 8-byte RTU write reply becomes 2 * 6 + 5 = 17 characters.
        return 2 * (rtuLength - 2) + 5;
    case Framing::Tcp:
        // The CRC is dropped and six header bytes are added, so 8 becomes 12.
        return rtuLength - 2 + MbapHeader;
    }
    return rtuLength;
}

Unframed unframe(Framing framing, const QByteArray& received) {
    switch (framing) {
    case Framing::Rtu: {
        Unframed out;
        out.good = crc16(received) == 0;
        // Fewer than two bytes give an empty message.
        out.message = received.left(qMax<qsizetype>(0, received.size() - 2));
        return out;
    }
    case Framing::Ascii:
        return unframeAscii(received);
    case Framing::Tcp: {
        Unframed out;
        // At least the header plus an address and a function.
        if (received.size() < MbapHeader + 2)
            return out;
        out.transactionId = words::at(received, 0);
        out.message = received.mid(MbapHeader);
        // Extra bytes after the frame make the length disagree, so the frame counts as bad.
        out.good = words::at(received, 2) == 0 && words::at(received, 4) == out.message.size();
        return out;
    }
    }
    return {};
}

qsizetype completeLength(Framing framing, const QByteArray& buffer, int expected) {
    if (framing != Framing::Tcp)
        return expected > 0 && buffer.size() >= expected ? buffer.size() : 0;
    const qsizetype total = frameLength(framing, buffer);
    // TCP ends where the header says, so later bytes stay for the next frame.
    return total > 0 && buffer.size() >= total ? total : 0;
}

int replyLengthFor(const QByteArray& pdu) {
    if (pdu.isEmpty())
        return 0;
    // The count sits at pdu bytes 3 and 4, after the function and the start; function 3 with count
    // 10 gives 5 + 20 = 25.
    const int count = pdu.size() >= 5 ? words::at(pdu, 3) : 0;
    switch (quint8(pdu[0])) {
    case 0x01:
    case 0x02:
        // Eight bits to a byte, rounded up: 10 coils give 5 + 2 = 7.
        return pdu.size() >= 5 ? 5 + (count + 7) / 8 : 0;
    case 0x03:
    case 0x04:
        return pdu.size() >= 5 ? 5 + 2 * count : 0;
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
        return 8;
    case 0x11:
        return 21;
    default:
        return 0;
    }
}

qsizetype frameLength(Framing framing, const QByteArray& buffer) {
    switch (framing) {
    case Framing::Rtu: {
        if (buffer.size() < 2)
            return 0;
        const quint8 function = quint8(buffer[1]);
        // Address, function with bit 7 set, code and two CRC bytes.
        if (function & 0x80)
            return 5;
        switch (function) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x11:
            // The byte count comes at byte 2; a count of 20 gives 25.
            return buffer.size() < 3 ? 0 : 5 + quint8(buffer[2]);
        case 0x05:
        case 0x06:
        case 0x0F:
        case 0x10:
            return 8;
        default:
            return UnknownFrameLength;
        }
    }
    case Framing::Ascii: {
        if (buffer.isEmpty())
            return 0;
        if (buffer.at(0) != ':')
            return UnknownFrameLength;
        const qsizetype end = buffer.indexOf('\n');
        // The frame runs through the first LF; 0 until that LF arrives.
        return end < 0 ? 0 : end + 1;
    }
    case Framing::Tcp:
        if (buffer.size() < MbapHeader)
            return 0;
        // The length field counts from the unit id, so it is added to the six header bytes.
        return MbapHeader + words::at(buffer, 4);
    }
    return UnknownFrameLength;
}

std::optional<quint8> exceptionReply(Framing framing, const QByteArray& buffer, quint8 address,
                                     quint8 function) {
    QByteArray expected;
    expected.append(char(address)).append(char(function | 0x80));
    Unframed u;
    switch (framing) {
    case Framing::Rtu:
        if (buffer.size() < 5)
            return std::nullopt;
        u = unframe(framing, buffer.left(5));
        break;
    case Framing::Ascii:
        // ':', six hex digits and two LRC digits make nine characters, then CR LF at 9 and 10.
        if (buffer.size() < 11 || buffer.mid(9, 2) != "\r\n")
            return std::nullopt;
        u = unframe(framing, buffer.left(11));
        break;
    case Framing::Tcp:
        if (buffer.size() < MbapHeader + 3)
            return std::nullopt;
        u = unframe(framing, buffer.left(MbapHeader + 3));
        break;
    }
    // It must be exactly address, flagged function and code, and from the expected address.
    if (!u.good || u.message.size() != 3 || !u.message.startsWith(expected))
        return std::nullopt;
    return quint8(u.message[2]);
}

QString hexByte(quint8 byte) {
    return QString(QChar(hexDigit(byte >> 4))) + QChar(hexDigit(byte & 0x0F));
}

QString hexText(const QByteArray& bytes) {
    // Every character is written below, so the uninitialised contents never show.
    QString text(2 * bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char c : bytes) {
        *out++ = QChar(hexDigit(quint8(c) >> 4));
        *out++ = QChar(hexDigit(quint8(c) & 0x0F));
    }
    return text;
}

QString characterText(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    // Each byte becomes the character with the same code, 0x80..0xFF included.
    for (char c : bytes)
        *out++ = QChar(quint8(c));
    return text;
}

QString frameText(Framing framing, const QByteArray& bytes) {
    return framing == Framing::Ascii ? characterText(bytes) : hexText(bytes);
}

} // namespace qrx
