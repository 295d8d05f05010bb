// Check codes, the three framings and the text of frames.
#include "protocol/checks.h"
#include "protocol/framing.h"
#include "protocol/line.h"
#include "tests/support/frames.h"

#include <QTest>

using namespace qrx;
using qrx::test::hex;

class FramingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // crc16 is the Modbus CRC-16, and 123456789 gives its known check value 0x4B37. The value is
    // sent low byte first, so 0xC865 goes on the wire as 65 C8.
    void crcOfKnownMessages_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("crc");
        QTest::newRow("check string 123456789") << QByteArray("123456789") << 0x4B37;
        QTest::newRow("system read 01 03 00 12 00 0A") << hex("01030012000A") << 0xC865;
        QTest::newRow("system read, 6 registers") << hex("010300120006") << 0xCD65;
        QTest::newRow("coil on 01 05 00 00 FF 00") << hex("01050000FF00") << 0x3A8C;
        QTest::newRow("identification 01 11") << hex("0111") << 0x2CC0;
        // With no bytes, the register keeps its initial value.
        QTest::newRow("nothing leaves the initial value") << QByteArray() << 0xFFFF;
    }
    void crcOfKnownMessages() {
        QFETCH(QByteArray, message);
        QFETCH(int, crc);
        QCOMPARE(int(crc16(message)), crc);
    }

    void undamagedFrameChecksToZeroAndAnyFlippedBitDoesNot() {
        const QByteArray frame = frameMessage(Framing::Rtu, hex("01030012000A"));
        QCOMPARE(frame, hex("01030012000A65C8"));
        // The CRC over a message followed by its own CRC, low byte first, is 0, and unframe's good
        // flag agrees.
        QCOMPARE(crc16(frame), quint16(0));
        QVERIFY(unframe(Framing::Rtu, frame).good);
        // Every single-bit error in each of the eight bytes must be caught; the XOR flips exactly
        // one bit.
        for (int byte = 0; byte < frame.size(); ++byte)
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray damaged = frame;
                damaged[byte] = char(damaged[byte] ^ (1 << bit));
                QVERIFY2(!unframe(Framing::Rtu, damaged).good,
                         qPrintable(QStringLiteral("byte %1 bit %2").arg(byte).arg(bit)));
            }
    }

    void rtuUnframingDropsTheCrc_data() {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("good");
        // unframe drops the last two bytes as the CRC. With too few bytes there is no message and
        // the check fails.
        QTest::newRow("reply") << test::withCrc(hex("0103020064")) << hex("0103020064") << true;
        QTest::newRow("empty") << QByteArray() << QByteArray() << false;
        QTest::newRow("one byte") << hex("01") << QByteArray() << false;
        const QByteArray reply = test::withCrc(hex("0103020064"));
        // A trailing byte shifts what is taken as the CRC: the first six bytes come back as the
        // message and the check fails.
        QTest::newRow("noise after a reply fails the check")
            << reply + hex("FF") << reply.left(6) << false;
    }
    void rtuUnframingDropsTheCrc() {
        QFETCH(QByteArray, received);
        QFETCH(QByteArray, message);
        QFETCH(bool, good);
        const Unframed u = unframe(Framing::Rtu, received);
        QCOMPARE(u.message, message);
        QCOMPARE(u.good, good);
    }

    // A colon, two uppercase hex digits per byte, the LRC and CR LF. The LRC is the two's
    // complement of the byte sum: 01+03+00+12+00+0A = 0x20 gives 0xE0, and FF+11 = 0x110 keeps
    // 0x10 and gives 0xF0.
    void asciiFramesTheMessage_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("system read") << hex("01030012000A") << QByteArray(":01030012000AE0\r\n");
        QTest::newRow("identification") << hex("0111") << QByteArray(":0111EE\r\n");
        QTest::newRow("address 255 letters uppercase") << hex("FF11") << QByteArray(":FF11F0\r\n");
    }
    void asciiFramesTheMessage() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, frame);
        const QByteArray framed = frameMessage(Framing::Ascii, message);
        QCOMPARE(framed, frame);
        // The colon, 2n digits, two LRC digits, CR and LF.
        QCOMPARE(framed.size(), 2 * message.size() + 5);
        QCOMPARE(frameText(Framing::Ascii, framed), QString::fromLatin1(frame));
    }

    // From the RTU length n, ASCII is 1 + 2(n-2) + 2 + 2 = 2n + 1, and TCP replaces the two CRC
    // bytes with the 6 header bytes before the address, n + 4; so 21 gives 43 and 25.
    void replyLengthsOnTheWire_data() {
        QTest::addColumn<int>("rtu");
        QTest::addColumn<int>("ascii");
        QTest::addColumn<int>("tcp");
        QTest::newRow("6") << 6 << 13 << 10;
        QTest::newRow("8") << 8 << 17 << 12;
        QTest::newRow("21") << 21 << 43 << 25;
        QTest::newRow("25") << 25 << 51 << 29;
    }
    void replyLengthsOnTheWire() {
        QFETCH(int, rtu);
        QFETCH(int, ascii);
        QFETCH(int, tcp);
        QCOMPARE(wireLength(Framing::Rtu, rtu), rtu);
        QCOMPARE(wireLength(Framing::Ascii, rtu), ascii);
        QCOMPARE(wireLength(Framing::Tcp, rtu), tcp);
    }

    void asciiUnframingOfAnUndamagedReply_data() {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QByteArray>("message");
        // 01 03 02 00 64 with its LRC (0x96)
        QTest::newRow("upper case") << QByteArray(":010302006496\r\n") << hex("0103020064");
        // 01 03 02 00 FA with its LRC (0x00): hex digits in either case
        QTest::newRow("upper case letters") << QByteArray(":01030200FA00\r\n") << hex("01030200FA");
        // The digits fa read as 0xFA, giving the same bytes as the row above.
        QTest::newRow("lower case letters") << QByteArray(":01030200fa00\r\n") << hex("01030200FA");
        QTest::newRow("mixed case") << QByteArray(":01030200Fa00\r\n") << hex("01030200FA");
    }
    void asciiUnframingOfAnUndamagedReply() {
        QFETCH(QByteArray, received);
        QFETCH(QByteArray, message);
        const Unframed u = unframe(Framing::Ascii, received);
        QVERIFY(u.good);
        QCOMPARE(u.message, message);
    }

    void hexDigitsSentUpperTakenInEitherCase() {
        for (int v = 0; v < 16; ++v) {
            // hexDigit gives 0-9 and A-F, and hexDigitValue accepts both cases.
            const char sent = hexDigit(v);
            QVERIFY(!QChar(sent).isLower());
            QCOMPARE(hexDigitValue(sent), v);
            QCOMPARE(hexDigitValue(char(QChar(sent).toLower().toLatin1())), v);
        }
        // Characters next to the digit ranges: ':' follows '9', '@' and '`' come just before 'A'
        // and 'a', and 'G' and 'g' come just after 'F' and 'f'.
        for (char c : {'G', 'g', ':', '@', '`', ' ', '\0'})
            QCOMPARE(hexDigitValue(c), -1);
    }

    void asciiUnframingFailures_data() {
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("no leading colon") << QByteArray("010302006496\r\n");
        QTest::newRow("other first character") << QByteArray(";010302006496\r\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one character") << QByteArray(":");
        QTest::newRow("two characters") << QByteArray(":0");
        // 0x65 in place of 0x64 raises the sum by one, so the LRC 96 no longer matches.
        QTest::newRow("damaged digit") << QByteArray(":010302006596\r\n");
        // "0G" read as 0x10 would pass the check (01 03 02 00 10, LRC EA)
        QTest::newRow("not a hex digit") << QByteArray(":010302000GEA\r\n");
    }
    void asciiUnframingFailures() {
        QFETCH(QByteArray, received);
        QVERIFY(!unframe(Framing::Ascii, received).good);
    }

    void asciiOfThreeCharactersDecodesNothingAndPasses() {
        // A colon and CR LF with no digits give an empty message and a check that passes.
        const Unframed u = unframe(Framing::Ascii, ":\r\n");
        QVERIFY(u.good);
        QVERIFY(u.message.isEmpty());
    }

    void modbusTcpFraming() {
        // The header is the transaction id, protocol 0 and a length of 6, which counts the bytes
        // after it: the unit (the address) and the PDU.
        const QByteArray adu = frameMessage(Framing::Tcp, hex("01030012000A"), 0x1234);
        QCOMPARE(adu, hex("1234000000060103 0012000A"));
        // A length of 5 covers 01 03 02 00 64.
        const Unframed u = unframe(Framing::Tcp, hex("12340000000501030200 64"));
        QVERIFY(u.good);
        QCOMPARE(u.transactionId, quint16(0x1234));
        QCOMPARE(u.message, hex("0103020064"));
        QVERIFY(!unframe(Framing::Tcp, hex("12340001000501030200 64")).good); // protocol 1
        QVERIFY(!unframe(Framing::Tcp, hex("12340000000601030200 64")).good); // length short
        // frameText for TCP is the hex of the whole ADU with no separators.
        QCOMPARE(frameText(Framing::Tcp, adu),
                 QStringLiteral("1234000000060103 0012000A").remove(QLatin1Char(' ')));
    }

    // Rows hold the framing, the buffered bytes, the expected length and the complete length,
    // where 0 means not yet complete.
    void completeLengthOfAReply_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("complete");
        QTest::newRow("rtu short") << int(Framing::Rtu) << hex("0103") << 7 << 0;
        QTest::newRow("rtu exact") << int(Framing::Rtu) << hex("01030200647900") << 7 << 7;
        // Once the expected count is reached, RTU returns everything waiting, here 9 bytes for 7.
        QTest::newRow("rtu takes everything waiting")
            << int(Framing::Rtu) << hex("010302006479000000") << 7 << 9;
        // An expected length of 0 sets no threshold, so nothing is complete.
        QTest::newRow("no threshold") << int(Framing::Rtu) << hex("01") << 0 << 0;
        QTest::newRow("ascii by characters")
            << int(Framing::Ascii) << QByteArray(15, 'x') << 15 << 15;
        QTest::newRow("tcp header short") << int(Framing::Tcp) << hex("0001000000") << 11 << 0;
        // TCP goes by its header, 6 + 5 = 11, whatever length is expected.
        QTest::newRow("tcp by its length")
            << int(Framing::Tcp) << hex("000100000005010302006400") << 99 << 11;
        QTest::newRow("tcp incomplete") << int(Framing::Tcp) << hex("0001000000050103") << 11 << 0;
    }
    void completeLengthOfAReply() {
        QFETCH(int, framing);
        QFETCH(QByteArray, buffer);
        QFETCH(int, expected);
        QFETCH(int, complete);
        QCOMPARE(int(completeLength(Framing(framing), buffer, expected)), complete);
    }

    // RTU reads with count c give 3 + c + 2, so 04 gives 9 and FF gives 260. Write echoes are 8
    // bytes, any function with the high bit set is a 5-byte exception, and a function with no
    // known length gives -1.
    void theLengthAFrameGivesItself_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<int>("length"); // 0: too little to tell; -1: no length given
        const int rtu = int(Framing::Rtu);
        QTest::newRow("rtu nothing yet") << rtu << QByteArray() << 0;
        QTest::newRow("rtu address only") << rtu << hex("01") << 0;
        QTest::newRow("rtu read, count not yet") << rtu << hex("0103") << 0;
        QTest::newRow("rtu read of registers") << rtu << hex("010304") << 9;
        QTest::newRow("rtu read of coils") << rtu << hex("010102") << 7;
        QTest::newRow("rtu read of inputs") << rtu << hex("010203") << 8;
        QTest::newRow("rtu input registers") << rtu << hex("010400") << 5;
        QTest::newRow("rtu identification") << rtu << hex("011110") << 21;
        QTest::newRow("rtu longest byte count") << rtu << hex("0103FF") << 260;
        QTest::newRow("rtu coil write echo") << rtu << hex("0105") << 8;
        QTest::newRow("rtu register write echo") << rtu << hex("0106") << 8;
        QTest::newRow("rtu coils written") << rtu << hex("010F") << 8;
        QTest::newRow("rtu registers written") << rtu << hex("0110") << 8;
        QTest::newRow("rtu exception") << rtu << hex("0183") << 5;
        QTest::newRow("rtu exception of another function") << rtu << hex("02AB") << 5;
        QTest::newRow("rtu function without a length") << rtu << hex("0107") << -1;
        QTest::newRow("rtu function 0") << rtu << hex("0100") << -1;
        const int ascii = int(Framing::Ascii);
        QTest::newRow("ascii nothing yet") << ascii << QByteArray() << 0;
        QTest::newRow("ascii no LF yet") << ascii << QByteArray(":0103020064") << 0;
        // ASCII ends at its LF: the 15 characters through the line feed, not the :01 after it.
        QTest::newRow("ascii to its LF") << ascii << QByteArray(":010302006496\r\n:01") << 15;
        // A bare LF also ends the frame.
        QTest::newRow("ascii LF without CR") << ascii << QByteArray(":0183027A\n") << 10;
        // A frame that does not start with a colon cannot give its length.
        QTest::newRow("ascii not a colon") << ascii << QByteArray("01:0183027A\r\n") << -1;
        const int tcp = int(Framing::Tcp);
        QTest::newRow("tcp header short") << tcp << hex("0001000000") << 0;
        // The 6-byte header plus its length field, 6 + 5.
        QTest::newRow("tcp by its length") << tcp << hex("000100000005") << 11;
    }
    void theLengthAFrameGivesItself() {
        QFETCH(int, framing);
        QFETCH(QByteArray, buffer);
        QFETCH(int, length);
        QCOMPARE(int(frameLength(Framing(framing), buffer)), length);
    }

    // Reply lengths from the request PDU: register reads are 3 + 2 x count + 2, and coil and input
    // reads are 3 + ceil(count / 8) + 2, so 9 coils give 7 and 20 inputs give 8. Writes give 8 and
    // identification gives 21. A PDU that is too short or has another function gives 0.
    void theReplyARequestAsksFor_data() {
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<int>("length");
        QTest::newRow("8 registers") << hex("0300000008") << 21;
        QTest::newRow("1 register") << hex("0300720001") << 7;
        QTest::newRow("input registers") << hex("0400000009") << 23;
        QTest::newRow("9 coils") << hex("0100000009") << 7;
        QTest::newRow("1 coil") << hex("0100300001") << 6;
        QTest::newRow("20 inputs") << hex("0200100014") << 8;
        QTest::newRow("coil write") << hex("050005FF00") << 8;
        QTest::newRow("register write") << hex("0601020001") << 8;
        QTest::newRow("registers write") << hex("10010200070E") << 8;
        QTest::newRow("identification") << hex("11") << 21;
        QTest::newRow("read without its count") << hex("030000") << 0;
        QTest::newRow("another function") << hex("0700") << 0;
        QTest::newRow("nothing") << QByteArray() << 0;
    }
    void theReplyARequestAsksFor() {
        QFETCH(QByteArray, pdu);
        QFETCH(int, length);
        QCOMPARE(replyLengthFor(pdu), length);
    }

    void theLineSpeeds_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("tick");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("scanTick");
        QTest::addColumn<int>("scanTimeout");
        QTest::addColumn<int>("silenceUs");
        QTest::newRow("1200") << 0 << 1200 << 1200 << 1150 << 800 << 700 << 29166;
        QTest::newRow("2400") << 1 << 2400 << 600 << 575 << 400 << 350 << 14583;
        QTest::newRow("4800") << 2 << 4800 << 400 << 383 << 267 << 233 << 7291;
        QTest::newRow("9600") << 3 << 9600 << 300 << 288 << 200 << 175 << 3645;
        QTest::newRow("19200") << 4 << 19200 << 240 << 230 << 160 << 140 << 1822;
        QTest::newRow("38400") << 5 << 38400 << 200 << 192 << 133 << 117 << 1750;
    }
    void theLineSpeeds() {
        QFETCH(int, index);
        QFETCH(int, baud);
        QFETCH(int, tick);
        QFETCH(int, timeout);
        QFETCH(int, scanTick);
        QFETCH(int, scanTimeout);
        QFETCH(int, silenceUs);
        const LineSpeed speed = LineSpeed::atIndex(index);
        QCOMPARE(speed.baud(), baud);
        QVERIFY(LineSpeed::ofBaud(baud) == speed);
        QCOMPARE(speed.text(), QString::number(baud));
        QCOMPARE(LineSpeed::texts().at(index), speed.text());
        QCOMPARE(speed.settingsText(), QStringLiteral("%1,N,8,1").arg(baud));
        QCOMPARE(speed.pollTickMs(), tick);
        QCOMPARE(speed.replyTimeoutMs(), timeout);
        // Each reply timeout must end before the next poll tick.
        QVERIFY(speed.replyTimeoutMs() < speed.pollTickMs());
        QCOMPARE(speed.scanTickMs(), scanTick);
        QCOMPARE(speed.scanTimeoutMs(), scanTimeout);
        // Silence is 3.5 characters of 10 bits, truncated to microseconds: 35 / 1200 s gives 29166
        // and 35 / 9600 s gives 3645. At 38400 the table expects 1750 rather than the 911 this
        // would give.
        QCOMPARE(int(speed.silence().count()), silenceUs);
    }

    void aSpeedTheModulesDoNotHave() {
        // ofBaud gives no value for a speed outside the six.
        QVERIFY(!LineSpeed::ofBaud(57600));
        QVERIFY(!LineSpeed::ofBaud(0));
        // atIndex clamps, so an index below 0 gives the slowest speed and one past the end the
        // fastest; the default is 9600.
        QCOMPARE(LineSpeed::atIndex(-1).baud(), 1200);
        QCOMPARE(LineSpeed::atIndex(9).baud(), 38400);
        QCOMPARE(LineSpeed().baud(), 9600);
        // The silence of 3.5 characters of 11 bits (parity) at 9600 baud.
        QCOMPARE(int(rtuSilence(9600, 11).count()), 4010);
    }

    // exceptionReply(framing, buffer, address 1, function 3) gives the exception code only for a
    // checked 01 83 reply.
    void exceptionReplies_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<int>("code"); // -1: not an exception reply to 01/03
        const QByteArray refusal = hex("018302");
        QTest::newRow("rtu") << int(Framing::Rtu) << test::withCrc(refusal) << 2;
        QTest::newRow("rtu with more bytes after it")
            << int(Framing::Rtu) << test::withCrc(refusal) + hex("00") << 2;
        QTest::newRow("rtu incomplete")
            << int(Framing::Rtu) << test::withCrc(refusal).left(4) << -1;
        QTest::newRow("rtu damaged check") << int(Framing::Rtu) << hex("0183020000") << -1;
        QTest::newRow("rtu other address")
            << int(Framing::Rtu) << test::withCrc(hex("028302")) << -1;
        QTest::newRow("rtu other function")
            << int(Framing::Rtu) << test::withCrc(hex("018402")) << -1;
        QTest::newRow("rtu normal reply")
            << int(Framing::Rtu) << test::withCrc(hex("0103020064")) << -1;
        QTest::newRow("ascii") << int(Framing::Ascii) << test::asciiFrame(hex("01830B")) << 0x0B;
        // 01 + 83 + 0B = 0x8F gives LRC 0x71, so 70 fails the check.
        QTest::newRow("ascii damaged") << int(Framing::Ascii) << QByteArray(":01830B70\r\n") << -1;
        // A header length of 3 covers 01 83 04, so the code is 4.
        QTest::newRow("tcp") << int(Framing::Tcp) << hex("000700000003018304") << 4;
    }
    void exceptionReplies() {
        QFETCH(int, framing);
        QFETCH(QByteArray, buffer);
        QFETCH(int, code);
        const auto found = exceptionReply(Framing(framing), buffer, 1, 3);
        QCOMPARE(found ? int(*found) : -1, code);
    }

    void hexText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("0") << hex("00") << QStringLiteral("00");
        QTest::newRow("10") << hex("0A") << QStringLiteral("0A");
        QTest::newRow("171") << hex("AB") << QStringLiteral("AB");
        QTest::newRow("255") << hex("FF") << QStringLiteral("FF");
        // Two uppercase digits per byte with no separators; frameText gives the same text for RTU.
        QTest::newRow("request") << hex("01030012000A65C8") << QStringLiteral("01030012000A65C8");
    }
    void hexText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(qrx::hexText(bytes), text);
        QCOMPARE(frameText(Framing::Rtu, bytes), text);
    }

    // Each byte becomes one character of the same code, so CR, LF and 0xFF are all kept.
    void characterTextKeepsEveryByte() {
        QCOMPARE(characterText(QByteArray(":01\r\n\xFF", 6)),
                 QStringLiteral(":01\r\n") + QChar(0xFF));
    }
};

QTEST_APPLESS_MAIN(FramingTest)
#include "tst_framing.moc"
