#pragma once

#include <QByteArray>

// The check codes of Modbus serial frames.
namespace qrx {

// Modbus CRC-16 (reflected polynomial 0xA001, initial 0xFFFF). Over a frame
// that ends in its own CRC (low byte first) the result is 0.
quint16 crc16(const char* data, qsizetype length);
inline quint16 crc16(const QByteArray& bytes) {
    return crc16(bytes.constData(), bytes.size());
}

// Sum of the bytes modulo 256, negated: the LRC that closes an ASCII frame.
quint8 lrc(const QByteArray& message);

} // namespace qrx
