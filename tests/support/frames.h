#pragma once

#include "link/framecodec.h"

#include <QByteArray>

// Frames as tests write them.
namespace qrx::test {

// Bytes from hex text: hex("01030012000A").
inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// An RTU frame: the message and its CRC, low byte first.
inline QByteArray withCrc(const QByteArray& message) {
    const quint16 crc = crc16(message);
    return message + char(crc & 0xFF) + char(crc >> 8);
}

// A Modbus ASCII frame of the message: ":", hex digits, LRC, CR LF.
inline QByteArray asciiFrame(const QByteArray& message) {
    LinkState l;
    l.FrameBuffer = message;
    l.FrameLength = qint16(qMin<qsizetype>(message.size(), 32767));
    EncodeASCII(l);
    return l.FrameBuffer;
}

} // namespace qrx::test
