// DecodeASCII on any bytes and any FrameLength, and the Modbus ASCII round
// trip: a message framed by EncodeASCII decodes to itself with a good LRC,
// and any one bit changed in a digit or the colon is caught.
//
// Input: byte 0 chooses how FrameLength relates to the bytes (as long, shorter,
// longer, negative); byte 1 a position and bit for the damage; the rest are
// the bytes (decoded as received characters, and framed as a message).
#include "fuzz/fuzzsupport.h"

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
        LinkState link;
        link.FrameBuffer = bytes.left(n);
        switch (lengthMode & 3) {
        case 0:
            link.FrameLength = qint16(n);
            break;
        case 1:
            link.FrameLength = qint16(n / 2);
            break;
        case 2:
            link.FrameLength = qint16(n + 1 + (lengthMode >> 2));
            break;
        default:
            link.FrameLength = qint16(-1 - (lengthMode >> 2));
            break;
        }
        const qint16 lengthBefore = link.FrameLength;
        DecodeASCII(link);
        QRX_FUZZ_CHECK(link.CheckValue >= 0 && link.CheckValue <= 255);
        QRX_FUZZ_CHECK(link.FrameLength >= 0);
        QRX_FUZZ_CHECK(link.FrameLength <= qMax<qint16>(0, lengthBefore));
        QRX_FUZZ_CHECK(link.FrameLength <= link.FrameBuffer.size());
        if (link.FrameLength == 0 && (n < 3 || bytes.at(0) != ':'))
            QRX_FUZZ_CHECK(link.CheckValue != 0);
    }

    // The bytes as a message, framed and decoded again.
    const QByteArray message = bytes.left(qMin<qsizetype>(n, 8000));
    LinkState link;
    link.FrameBuffer = message;
    link.FrameLength = qint16(message.size());
    link.ExpectedReplyLength = 8;
    EncodeASCII(link);
    QRX_FUZZ_CHECK(link.ExpectedReplyLength == 2 * (8 - 2) + 5);
    const QByteArray frame = link.FrameBuffer;
    QRX_FUZZ_CHECK(frame.size() == 2 * message.size() + 5);
    QRX_FUZZ_CHECK(frame.startsWith(':') && frame.endsWith("\r\n"));
    DecodeASCII(link);
    QRX_FUZZ_CHECK(link.CheckValue == 0);
    QRX_FUZZ_CHECK(link.FrameLength == message.size() + 1);
    QRX_FUZZ_CHECK(link.FrameBuffer.left(message.size()) == message);
    QRX_FUZZ_CHECK(quint8(link.FrameBuffer.at(message.size())) == lrc(message));

    // One bit of the colon or of a hex digit flipped (the low four bits of a
    // digit always change the value it stands for): the check fails.
    const qsizetype at = damage % (frame.size() - 2);
    QByteArray bad = frame;
    bad[at] = char(quint8(bad[at]) ^ (1 << ((damage >> 5) & 3)));
    LinkState damaged;
    damaged.FrameBuffer = bad;
    damaged.FrameLength = qint16(bad.size());
    DecodeASCII(damaged);
    QRX_FUZZ_CHECK(damaged.CheckValue != 0);
    return 0;
}
