// The Modbus ASCII unframer on any bytes, and the ASCII round trip: a
// message framed by the framer unframes to itself with a good LRC, and any
// one bit changed in a digit or the colon is caught.
//
// Input: byte 0 chooses how much of the bytes arrives (bits 0-1: all of them,
// the first half, all but the last, all and one byte more); byte 1 a position
// and bit for the damage; the rest are the bytes (unframed as received
// characters, and framed as a message).
#include "fuzz/fuzzsupport.h"
#include "protocol/checks.h"

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const quint8 lengthMode = data[0];
    const quint8 damage = data[1];
    const QByteArray bytes = fuzz::bytesOf(data + 2, size - 2);
    const qsizetype n = qMin<qsizetype>(bytes.size(), 16000);

    // Received characters as they are.
    {
        QByteArray received = bytes.left(n);
        switch (lengthMode & 3) {
        case 0:
            break;
        case 1:
            received.truncate(n / 2);
            break;
        case 2:
            received.chop(1);
            break;
        default:
            received.append(char(lengthMode));
            break;
        }
        const Unframed u = unframe(Framing::Ascii, received);
        const qsizetype f = received.size();
        if (f < 3 || received.at(0) != ':') {
            QRX_FUZZ_CHECK(!u.good);
            QRX_FUZZ_CHECK(u.message.isEmpty());
        } else {
            // Two characters a byte up to the last three, the LRC byte not kept.
            QRX_FUZZ_CHECK(u.message.size() == qMax<qsizetype>(0, (f - 3) / 2 - 1));
        }
        // A complete reply of that many characters is all of them.
        QRX_FUZZ_CHECK(completeLength(Framing::Ascii, received, int(f)) == (f > 0 ? f : 0));
        QRX_FUZZ_CHECK(frameText(Framing::Ascii, received).size() == f);
    }

    // The bytes as a message, framed and unframed again.
    const QByteArray message = bytes.left(qMin<qsizetype>(n, 8000));
    const QByteArray frame = frameMessage(Framing::Ascii, message);
    QRX_FUZZ_CHECK(frame.size() == 2 * message.size() + 5);
    QRX_FUZZ_CHECK(wireLength(Framing::Ascii, int(message.size()) + 2) == frame.size());
    QRX_FUZZ_CHECK(frame.startsWith(':') && frame.endsWith("\r\n"));
    QRX_FUZZ_CHECK(frame.mid(1, 2 * message.size()) == hexText(message).toLatin1());
    QRX_FUZZ_CHECK(frame.mid(1 + 2 * message.size(), 2) == hexByte(lrc(message)).toLatin1());
    const Unframed back = unframe(Framing::Ascii, frame);
    QRX_FUZZ_CHECK(back.good);
    QRX_FUZZ_CHECK(back.message == message);

    // One bit of the colon or of a hex digit flipped (the low four bits of a
    // digit always change the value it stands for): the check fails.
    const qsizetype at = damage % (frame.size() - 2);
    QByteArray bad = frame;
    bad[at] = char(quint8(bad[at]) ^ (1 << ((damage >> 5) & 3)));
    QRX_FUZZ_CHECK(!unframe(Framing::Ascii, bad).good);
    return 0;
}
