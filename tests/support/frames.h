#pragma once

#include "protocol/framing.h"

#include <QByteArray>

// Frames as tests write them.
namespace qrx::test {

// Bytes from hex text: hex("01030012000A").
inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// An RTU frame: the message and its CRC, low byte first.
inline QByteArray withCrc(const QByteArray& message) {
    return frameMessage(Framing::Rtu, message);
}

// A Modbus ASCII frame of the message: ":", hex digits, LRC, CR LF.
inline QByteArray asciiFrame(const QByteArray& message) {
    return frameMessage(Framing::Ascii, message);
}

} // namespace qrx::test
