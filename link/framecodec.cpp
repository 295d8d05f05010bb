/*
 * Computes the two Modbus check codes, CRC-16 for RTU and LRC for ASCII, wraps a message into an
 * ASCII frame and unwraps one, and renders frames as hex or character text. Every function that
 * takes a length first clips it to the buffer with usable(), so a too-large or negative
 * FrameLength reads only bytes that exist. EncodeASCII and DecodeASCII rewrite FrameBuffer and
 * FrameLength in place.
 */
#include "link/framecodec.h"

#include <algorithm>

namespace qrx {

namespace {
// The part of `length` that the buffer really holds.
qsizetype usable(const QByteArray& bytes, qsizetype length) {
    return std::clamp<qsizetype>(length, 0, bytes.size());
}
} // namespace

quint16 crc16(const char* data, qsizetype length) {
    quint16 crc = 0xFFFF;
    for (qsizetype i = 0; i < length; ++i) {
        // Running this over a frame that already ends in its CRC, low byte first, leaves 0, which
        // is how RTU replies are checked.
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

quint8 lrc(const QByteArray& message) {
    quint8 sum = 0;
    for (char c : message)
        sum = quint8(sum + quint8(c));
    // Example: bytes 01 03 sum to 4, so the LRC is 0xFC, and the sum with it included is 0 mod
    // 256.
    return quint8(-sum);
}

void CalcCRC(LinkState& link) {
    const qsizetype n = usable(link.FrameBuffer, link.FrameLength);
    link.CheckValue = crc16(link.FrameBuffer.constData(), n);
}

namespace {
char hexDigit(int v) {
    return char(v <= 9 ? v + 48 : v + 55);
}
} // namespace

void EncodeASCII(LinkState& link) {
    const qsizetype n = usable(link.FrameBuffer, link.FrameLength);
    const QByteArray message = link.FrameBuffer.left(n);
    QByteArray frame;
    frame.reserve(2 * n + 5);
    frame.append(':');
    for (char c : message) {
        frame.append(hexDigit(quint8(c) >> 4));
        frame.append(hexDigit(quint8(c) & 0x0F));
    }
    const quint8 check = lrc(message);
    frame.append(hexDigit(check >> 4));
    frame.append(hexDigit(check & 0x0F));
    frame.append('\r');
    frame.append('\n');
    link.FrameBuffer = frame;
    link.FrameLength = qint16(frame.size());
    // ExpectedReplyLength is converted in place, so this must run only once per request.
    link.ExpectedReplyLength = asciiLengthFor(link.ExpectedReplyLength);
}

qint16 asciiLengthFor(qint16 rtuLength) {
    // Example: a 21-byte RTU reply drops its 2 CRC bytes, doubles the other 19 into 38 digits and
    // adds ':', two LRC digits and CR LF, giving 43.
    return qint16(2 * (rtuLength - 2) + 5);
}

void DecodeASCII(LinkState& link) {
    const qsizetype f = usable(link.FrameBuffer, link.FrameLength);
    if (f < 3 || link.FrameBuffer.at(0) != ':') {
        link.FrameLength = 0;
        link.CheckValue = 255;
        return;
    }
    auto digit = [](char ch) {
        const int c = quint8(ch);
        return c >= 65 ? c - 55 : c - 48;
    };
    // Characters after ':' without CR LF, two per byte; ':0103FC\r\n' is 9 characters giving 3
    // bytes, whose sum 256 leaves CheckValue 0. Writing byte j in place works because step j reads
    // positions 2j+1 and 2j+2, never behind j.
    const qsizetype n = (f - 3) / 2;
    quint32 sum = 0;
    for (qsizetype j = 0; j < n; ++j) {
        const int high = digit(link.FrameBuffer.at(2 * j + 1));
        const int low = digit(link.FrameBuffer.at(2 * j + 2));
        const quint8 byte = quint8((16 * high + low) & 0xFF);
        link.FrameBuffer[j] = char(byte);
        sum += byte;
    }
    link.FrameLength = qint16(n);
    link.CheckValue = qint32(sum & 0xFF);
}

QString ByteToASC(quint8 byte) {
    return QString(QChar(hexDigit(byte >> 4))) + QChar(hexDigit(byte & 0x0F));
}

QString TurnByteToString(const QByteArray& bytes, qsizetype length) {
    const qsizetype n = usable(bytes, length);
    QString text;
    text.reserve(2 * n);
    for (qsizetype i = 0; i < n; ++i)
        text += ByteToASC(quint8(bytes.at(i)));
    return text;
}

QString bytesAsCharacters(const QByteArray& bytes, qsizetype length) {
    const qsizetype n = usable(bytes, length);
    QString text;
    text.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        text += QChar(quint8(bytes.at(i)));
    return text;
}

} // namespace qrx
