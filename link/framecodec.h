#pragma once

#include "link/linkstate.h"

#include <QByteArray>
#include <QString>

// Check codes, Modbus ASCII framing and the hexadecimal display of frames.
// The LinkState overloads work on FrameBuffer/FrameLength exactly as the
// transmit and reply paths use them; the plain overloads serve tests, the
// simulator and the fuzz targets.
namespace qrx {

// Modbus CRC-16 (reflected polynomial 0xA001, initial 0xFFFF). Over a frame
// that ends in its own CRC (low byte first) the result is 0.
quint16 crc16(const char* data, qsizetype length);
inline quint16 crc16(const QByteArray& bytes) {
    return crc16(bytes.constData(), bytes.size());
}

// Sum of the bytes modulo 256, negated: the LRC that closes an ASCII frame.
quint8 lrc(const QByteArray& message);

// Sets CheckValue to the CRC-16 of FrameBuffer[0 .. FrameLength-1].
void CalcCRC(LinkState& link);

// Replaces the message in FrameBuffer[0 .. FrameLength-1] by its complete
// Modbus ASCII frame (":", hex digits, LRC, CR LF) and converts
// ExpectedReplyLength from RTU bytes to characters.
void EncodeASCII(LinkState& link);

// Decodes the received characters in FrameBuffer[0 .. FrameLength-1] into
// bytes at the start of FrameBuffer; FrameLength becomes the number of decoded
// bytes (the LRC byte included) and CheckValue the low byte of their sum, so 0
// means undamaged. A frame that does not start with ":" or is shorter than
// three characters decodes nothing and fails with CheckValue 255.
void DecodeASCII(LinkState& link);

// RTU reply length to ASCII reply length: ":" + 2 per byte without the CRC,
// 2 for the LRC, CR LF.
qint16 asciiLengthFor(qint16 rtuLength);

// Two uppercase hex digits of one byte ("0A", "FF").
QString ByteToASC(quint8 byte);

// The first `length` bytes as consecutive ByteToASC pairs, no separator.
QString TurnByteToString(const QByteArray& bytes, qsizetype length);
inline QString TurnByteToString(const LinkState& link) {
    return TurnByteToString(link.FrameBuffer, link.FrameLength);
}

// The bytes shown as characters, one character per byte code (CR and LF
// included), as the send and receive boxes show an ASCII frame.
QString bytesAsCharacters(const QByteArray& bytes, qsizetype length);

} // namespace qrx
