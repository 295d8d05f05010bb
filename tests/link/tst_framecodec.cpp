// Check codes, Modbus ASCII framing and the hex display of frames.
#include "link/framecodec.h"
#include "tests/support/frames.h"

#include <QTest>

using namespace qrx;

namespace {
using qrx::test::hex;

// Builds a link state holding exactly these bytes as its frame, with the frame length set to the
// byte count.
LinkState withFrame(const QByteArray& bytes) {
    LinkState link;
    link.FrameBuffer = bytes;
    link.FrameLength = qint16(bytes.size());
    return link;
}
} // namespace

class FrameCodecTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void crcOfKnownMessages_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("crc");
        // 123456789 is the standard check string of the Modbus CRC-16.
        QTest::newRow("check string 123456789") << QByteArray("123456789") << 0x4B37;
        QTest::newRow("system read 01 03 00 12 00 0A") << hex("01030012000A") << 0xC865;
        QTest::newRow("system read, 6 registers") << hex("010300120006") << 0xCD65;
        QTest::newRow("coil on 01 05 00 00 FF 00") << hex("01050000FF00") << 0x3A8C;
        QTest::newRow("identification 01 11") << hex("0111") << 0x2CC0;
        QTest::newRow("nothing leaves the initial value") << QByteArray() << 0xFFFF;
    }
    void crcOfKnownMessages() {
        QFETCH(QByteArray, message);
        QFETCH(int, crc);
        LinkState link = withFrame(message);
        CalcCRC(link);
        QCOMPARE(link.CheckValue, crc);
    }

    void undamagedFrameChecksToZeroAndAnyFlippedBitDoesNot() {
        QByteArray frame = hex("01030012000A");
        const quint16 crc = crc16(frame);
        // The CRC is appended low byte first, so 0xC865 goes out as 65 C8; a CRC over the message
        // followed by its own CRC then comes to zero.
        frame.append(char(crc & 0xFF)).append(char(crc >> 8));
        LinkState link = withFrame(frame);
        CalcCRC(link);
        QCOMPARE(link.CheckValue, 0);
        // Each of the 8 bytes has each of its 8 bits flipped in turn, giving 64 damaged copies,
        // and none of them may check to zero.
        for (int byte = 0; byte < frame.size(); ++byte)
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray damaged = frame;
                damaged[byte] = char(damaged[byte] ^ (1 << bit));
                LinkState d = withFrame(damaged);
                CalcCRC(d);
                QVERIFY2(d.CheckValue != 0,
                         qPrintable(QStringLiteral("byte %1 bit %2").arg(byte).arg(bit)));
            }
    }

    void encodeAsciiFramesTheMessage_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("system read") << hex("01030012000A") << QByteArray(":01030012000AE0\r\n");
        QTest::newRow("identification") << hex("0111") << QByteArray(":0111EE\r\n");
        QTest::newRow("address 255 letters uppercase") << hex("FF11") << QByteArray(":FF11F0\r\n");
    }
    void encodeAsciiFramesTheMessage() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, frame);
        // Two spare bytes follow the message as a builder leaves them, but FrameLength counts only
        // the message.
        LinkState link = withFrame(message + QByteArray(2, '\0'));
        link.FrameLength = qint16(message.size());
        link.ExpectedReplyLength = 8;
        EncodeASCII(link);
        QCOMPARE(link.FrameBuffer, frame);
        QCOMPARE(link.FrameLength, qint16(frame.size()));
        // A colon, two hex characters per byte, two LRC characters and CR LF: for 01 11 that is 1
        // + 4 + 2 + 2 = 9 characters, and the LRC EE is the two's complement of 01 + 11 = 12.
        QCOMPARE(link.FrameLength, qint16(2 * message.size() + 5));
    }

    void asciiReplyLengths_data() {
        QTest::addColumn<int>("rtu");
        QTest::addColumn<int>("ascii");
        // Each row has ascii = 2 * rtu + 1, because the two CRC bytes are replaced by one LRC
        // byte: 25 becomes 1 + 2 * 23 + 2 + 2 = 51.
        QTest::newRow("6") << 6 << 13;
        QTest::newRow("8") << 8 << 17;
        QTest::newRow("21") << 21 << 43;
        QTest::newRow("25") << 25 << 51;
    }
    void asciiReplyLengths() {
        QFETCH(int, rtu);
        QFETCH(int, ascii);
        LinkState link = withFrame(hex("0111"));
        link.ExpectedReplyLength = qint16(rtu);
        EncodeASCII(link);
        QCOMPARE(link.ExpectedReplyLength, qint16(ascii));
    }

    void decodeAsciiOfAnUndamagedReply() {
        // 01 03 02 00 64 with its LRC (0x96)
        LinkState link = withFrame(":010302006496\r\n");
        DecodeASCII(link);
        QCOMPARE(link.CheckValue, 0);
        // The decoded length of 6 counts the LRC byte as well as the five message bytes.
        QCOMPARE(link.FrameLength, qint16(6));
        QCOMPARE(link.FrameBuffer.left(6), hex("010302006496"));
    }

    void decodeAsciiFailures_data() {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<int>("check");
        // 255 marks a frame with no leading colon, or one too short to decode.
        QTest::newRow("no leading colon") << QByteArray("010302006496\r\n") << 255;
        QTest::newRow("other first character") << QByteArray(";010302006496\r\n") << 255;
        QTest::newRow("empty") << QByteArray() << 255;
        QTest::newRow("one character") << QByteArray(":") << 255;
        QTest::newRow("two characters") << QByteArray(":0") << 255;
        // With 65 in place of 64, the bytes and the LRC sum to 0x101, so the check left over is 1
        // rather than 0.
        QTest::newRow("damaged digit sums to 1") << QByteArray(":010302006596\r\n") << 1;
    }
    void decodeAsciiFailures() {
        QFETCH(QByteArray, received);
        QFETCH(int, check);
        LinkState link = withFrame(received);
        DecodeASCII(link);
        QCOMPARE(link.CheckValue, check);
    }

    void decodeAsciiOfThreeCharactersDecodesNothing() {
        // A colon and CR LF alone pass the framing check but carry no bytes, so nothing is decoded
        // and the empty sum checks to 0.
        LinkState link = withFrame(":\r\n");
        DecodeASCII(link);
        QCOMPARE(link.FrameLength, qint16(0));
        QCOMPARE(link.CheckValue, 0);
    }

    void hexText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("0") << hex("00") << QStringLiteral("00");
        QTest::newRow("10") << hex("0A") << QStringLiteral("0A");
        QTest::newRow("171") << hex("AB") << QStringLiteral("AB");
        QTest::newRow("255") << hex("FF") << QStringLiteral("FF");
        // Two uppercase hex digits per byte, with no separators.
        QTest::newRow("request") << hex("01030012000A65C8") << QStringLiteral("01030012000A65C8");
    }
    void hexText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(TurnByteToString(withFrame(bytes)), text);
    }

    void hexTextStopsAtFrameLength() {
        LinkState link = withFrame(hex("0103AABB"));
        // The text covers only the first FrameLength bytes of the buffer.
        link.FrameLength = 2;
        QCOMPARE(TurnByteToString(link), QStringLiteral("0103"));
        link.FrameLength = 99; // never reads past the buffer
        QCOMPARE(TurnByteToString(link), QStringLiteral("0103AABB"));
    }
};

QTEST_APPLESS_MAIN(FrameCodecTest)
#include "tst_framecodec.moc"
