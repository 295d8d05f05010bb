#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// How a message (slave address, function code, data) travels on a line, and
// back: Modbus RTU (binary, CRC-16), Modbus ASCII (hex characters, LRC) and
// Modbus TCP (an MBAP header, no check code). The framers are the only code
// that knows about check codes and headers.
namespace qrx {

enum class Framing { Rtu, Ascii, Tcp };

// The bytes of one framed message. `transactionId` is used by Modbus TCP only.
QByteArray frameMessage(Framing framing, const QByteArray& message, quint16 transactionId = 0);

// Bytes on the wire of a reply that is `rtuLength` bytes in RTU (address,
// function, data and CRC): ASCII is ":" + 2 per byte without the CRC + 2 for
// the LRC + CR LF; Modbus TCP is the 7-byte header less the address, no CRC.
int wireLength(Framing framing, int rtuLength);

// A received frame without its framing.
struct Unframed {
    QByteArray message;        // address, function, data: the check code and header removed
    bool good = false;         // the check code (or the MBAP header) is right
    quint16 transactionId = 0; // Modbus TCP only
};

// RTU: the CRC-16 over every byte received, its two bytes included, must be
// 0; the message is everything before the last two bytes. ASCII: the frame
// must start with ":"; the characters after it are decoded two by two up to
// the last three (LRC digits or line end), and the sum of the decoded bytes,
// LRC included, must be 0 modulo 256. Modbus TCP: protocol 0 and a length
// field that matches the bytes.
Unframed unframe(Framing framing, const QByteArray& received);

// How many bytes at the start of `buffer` complete a reply of `expected` wire
// bytes by the count alone, as a receive threshold would: RTU and ASCII
// replies are complete when the expected count has arrived, and then take
// everything waiting; a Modbus TCP reply is as long as its header says. 0
// while the reply is incomplete.
qsizetype completeLength(Framing framing, const QByteArray& buffer, int expected);

// The RTU length (address to CRC) of the reply a request's function code and
// data ask for: 5 + 2 per register for reads of registers (3, 4), 5 + 1 per
// eight bits for reads of coils and inputs (1, 2), 8 for writes (5, 6, 15,
// 16), and 21 for the modules' identification (17, sixteen bytes of it);
// 0 for a request that does not say.
int replyLengthFor(const QByteArray& pdu);

// The length of the frame at the start of `buffer`, as the frame itself
// gives it: in RTU by its header (the byte count after the function for
// functions 1, 2, 3, 4 and 17, 8 bytes for 5, 6, 15 and 16, 5 for an
// exception reply); in ASCII from its ":" through the LF that ends it; in
// Modbus TCP by the MBAP header's length. 0 while too little has come to
// tell; UnknownFrameLength when the header gives no length (an RTU function
// other than these, or ASCII bytes that do not begin with ":"): such a frame
// ends at the line's silence.
inline constexpr qsizetype UnknownFrameLength = -1;
qsizetype frameLength(Framing framing, const QByteArray& buffer);

// The exception code when the start of `buffer` is already a whole, undamaged
// exception reply from `address` to a request of function `function` (the
// function with bit 7 set and one code byte).
std::optional<quint8> exceptionReply(Framing framing, const QByteArray& buffer, quint8 address,
                                     quint8 function);

// A frame as the send and receive boxes show it: RTU and Modbus TCP as
// contiguous uppercase hex pairs, ASCII as its characters (CR LF included).
QString frameText(Framing framing, const QByteArray& bytes);

// Modbus ASCII's hex digits, one rule for every program: sent in upper
// case; received in either case. hexDigitValue is -1 for a character that
// is no hex digit (such a frame fails its check).
char hexDigit(int value); // 0..15 -> '0'..'9', 'A'..'F'
int hexDigitValue(char c);

// Two uppercase hex digits of one byte ("0A", "FF").
QString hexByte(quint8 byte);
// The bytes as consecutive hexByte pairs, no separator.
QString hexText(const QByteArray& bytes);
// One character per byte code, CR and LF included.
QString characterText(const QByteArray& bytes);

} // namespace qrx
