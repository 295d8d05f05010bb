// The parameter windows' blocks as bytes: the control and alarm block
// requests, the set temperatures, single registers and coils, and the words
// a block reply carries.
#include "protocol/parameterblocks.h"
#include "tests/support/frames.h"

#include <QTest>

using namespace qrx;
using qrx::test::hex;
using qrx::test::withCrc;

namespace {
// A request as it goes out in RTU: message and CRC.
QByteArray rtu(const Request& r) {
    // withCrc appends the two CRC bytes, so the frame's length equals requestLength(), as the
    // tests check.
    return withCrc(r.message());
}
} // namespace

// Builds requests through the protocol helpers and compares their RTU bytes with frames written
// out by hand, then checks the reply length, kind and block each Request carries for matching its
// reply.
class ParameterBlocksTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- Control blocks ----

    void controlRequestsCarryTheChannelsBlock_data() {
        QTest::addColumn<QByteArray>("frame");    // as built, with its CRC appended
        QTest::addColumn<QByteArray>("expected"); // written out by hand
        const ControlWords zero{};
        const QByteArray zeros(14, '\0');
        // Slave 1, function 3, start 0x0102 = 258, count 7: the seven registers of channel 0's
        // block.
        QTest::newRow("read channel 0, registers 258..264")
            << rtu(controlReadRequest(1, 0)) << hex("010301020007A434");
        // Channel 3 starts at 0x0138 = 312 = 258 + 3 × 18.
        QTest::newRow("read channel 3, registers 312..318")
            << rtu(controlReadRequest(1, 3)) << withCrc(hex("010301380007"));
        QTest::newRow("read channel 8, registers 402..408")
            << rtu(controlReadRequest(1, 8)) << withCrc(hex("010301920007"));
        // Writes use function 16 (0x10) with the same start and count, then a byte count of 0x0E =
        // 14 for the seven words, followed by those words.
        QTest::newRow("write channel 0")
            << rtu(controlWriteRequest(1, 0, zero)) << withCrc(hex("0110010200070E") + zeros);
        QTest::newRow("write channel 3, all zero")
            << rtu(controlWriteRequest(1, 3, zero)) << withCrc(hex("0110013800070E") + zeros);
        // The slave address changes only the first byte and the CRC, which withCrc recomputes.
        QTest::newRow("write channel 8 to slave 17")
            << rtu(controlWriteRequest(17, 8, zero)) << withCrc(hex("1110019200070E") + zeros);
    }
    void controlRequestsCarryTheChannelsBlock() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        // Comparing spaced upper-case hex makes a mismatch readable byte by byte in the failure
        // message.
        QCOMPARE(frame.toHex(' ').toUpper(), expected.toHex(' ').toUpper());
    }

    // A read goes out as 6 bytes plus 2 CRC = 8 and expects 3 header bytes, 14 data bytes and 2
    // CRC = 19 back; a write goes out as 7 header bytes + 14 + 2 = 23 and expects an 8-byte echo.
    void controlRequestsKnowTheirLengths() {
        const Request read = controlReadRequest(5, 2);
        // Slave 5, channel 2: start 0x0126 = 258 + 2 × 18 = 294.
        QCOMPARE(read.message(), hex("050301260007"));
        QCOMPARE(read.requestLength(), 8);
        QCOMPARE(read.replyLength, 19);
        QCOMPARE(read.block, 2);
        QCOMPARE(read.kind, ReplyKind::ControlBlock);
        QCOMPARE(rtu(read).size(), read.requestLength());

        // Channel 7 starts at 0x0180 = 384, and -1 goes out as FFFF.
        const Request write = controlWriteRequest(1, 7, {261, -1, 100, 20, 5, 0, 50});
        QCOMPARE(write.message(), hex("0110018000070E"
                                      "0105FFFF0064001400050000"
                                      "0032"));
        QCOMPARE(write.requestLength(), 23);
        QCOMPARE(write.replyLength, 8);
        QCOMPARE(write.block, 7);
        QCOMPARE(write.kind, ReplyKind::ControlWrite);
        QCOMPARE(rtu(write).size(), write.requestLength());
    }

    // Each word goes out as two bytes, high first, negative values as their
    // two's complement, and the 14 bytes of a read reply give the same words.
    void controlWordsGoOutAndComeBackAlike_data() {
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("261") << 0 << 261 << hex("0105");
        QTest::newRow("-1") << 0 << -1 << hex("FFFF");
        QTest::newRow("-246") << 0 << -246 << hex("FF0A");
        QTest::newRow("-32768") << 2 << -32768 << hex("8000");
        QTest::newRow("32767") << 6 << 32767 << hex("7FFF");
        QTest::newRow("-32768 in word 1") << 1 << -32768 << hex("8000");
        QTest::newRow("2") << 3 << 2 << hex("0002");
        QTest::newRow("-2") << 5 << -2 << hex("FFFE");
        QTest::newRow("384") << 0 << 384 << hex("0180");
    }
    void controlWordsGoOutAndComeBackAlike() {
        QFETCH(int, word);
        QFETCH(int, value);
        QFETCH(QByteArray, bytes);
        ControlWords words{};
        words[word] = qint16(value);
        // The PDU's first six bytes are the function code, start, count and byte count, so mid(6)
        // leaves only the 14 data bytes.
        const QByteArray data = controlWriteRequest(1, 0, words).pdu.mid(6);
        QCOMPARE(data.size(), 14);
        QCOMPARE(data.mid(2 * word, 2), bytes);
        // Every other word is zero.
        QCOMPARE(QByteArray(data).remove(2 * word, 2), QByteArray(12, '\0'));

        // The same bytes in a read reply.
        const auto back = controlWordsFrom(hex("01030E") + data);
        // A read reply has slave, function 3 and byte count 0x0E before its data, so wrapping the
        // written bytes in one shows that reading reverses writing.
        QVERIFY(back);
        QCOMPARE(*back, words);
    }

    // A block reply needs 3 header bytes and 14 data bytes: 13 data bytes give nothing, 14 give
    // the words.
    void aControlReplyTooShortForABlockGivesNoWords() {
        QVERIFY(!controlWordsFrom(hex("0103040001000200")));
        QVERIFY(!controlWordsFrom(hex("01030E") + QByteArray(13, '\0')));
        QVERIFY(controlWordsFrom(hex("01030E") + QByteArray(14, '\0')));
    }

    // Channel c's block starts at 258 + 18c, from 258 for channel 0 to 402 for channel 8.
    void controlBlockStartsFollowTheEighteenRegisterStride() {
        const QList<int> starts{258, 276, 294, 312, 330, 348, 366, 384, 402};
        for (int c = 0; c < ControlChannelCount; ++c)
            QCOMPARE(int(controlBlockStart(c)), starts[c]);
    }

    // Eight set temperatures go out in one function 16 write at 0x0200 = 512 with byte count 0x10
    // = 16, so the request is 7 + 16 + 2 = 25 bytes; block -1 marks a request tied to no block.
    void setTemperaturesAreOneEightRegisterWrite() {
        std::array<qint16, SetTemperatureCount> values;
        values.fill(100);
        Request r = setTemperatureRequest(1, values);
        QCOMPARE(rtu(r).toHex().toUpper(),
                 QByteArray("0110020000081000640064006400640064006400640064B4E9"));
        QCOMPARE(r.requestLength(), 25);
        QCOMPARE(r.replyLength, 8);
        QCOMPARE(r.kind, ReplyKind::SetTemperatures);
        QCOMPARE(r.block, -1);

        values[3] = -5;
        values[7] = -32768;
        r = setTemperatureRequest(1, values);
        // Seven header bytes come before the values, two bytes each, so value 3 sits at 7 + 6 and
        // value 7 at 7 + 14; -5 goes out as FFFB.
        QCOMPARE(r.message().mid(7 + 6, 2), hex("FFFB"));
        QCOMPARE(r.message().mid(7 + 14, 2), hex("8000"));
    }

    // ---- Alarm blocks ----

    void alarmReadRequestsAddressTheirBlock_data() {
        QTest::addColumn<int>("block");
        QTest::addColumn<QByteArray>("frame");
        // An alarm block is three registers; channel 0's starts at 0x01A8 = 424.
        QTest::newRow("channel 0") << 0 << withCrc(hex("010301A80003"));
        QTest::newRow("channel 3") << 3 << hex("010301C60003E40A");
        QTest::newRow("channel 7") << 7 << withCrc(hex("010301EE0003"));
        // Block 8 addresses 0x01F8 = 504, the start a later test expects for ModuleControlBlock.
        QTest::newRow("control block") << 8 << hex("010301F8000385C6");
    }
    void alarmReadRequestsAddressTheirBlock() {
        QFETCH(int, block);
        QFETCH(QByteArray, frame);
        const Request r = alarmReadRequest(1, block);
        // The read request is 8 bytes; the reply is 3 header + 6 data + 2 CRC = 11.
        QCOMPARE(r.requestLength(), 8);
        QCOMPARE(r.replyLength, 11);
        QCOMPARE(r.block, block);
        QCOMPARE(r.kind, ReplyKind::AlarmBlock);
        QCOMPARE(rtu(r).size(), 8);
        QCOMPARE(rtu(r), frame);
    }

    // Alarm block n starts at 424 + 10n, so block 3 starts at 454 = 0x01C6.
    void alarmBlocksStartTenRegistersApart() {
        for (int n = 0; n < AlarmBlockCount; ++n)
            QCOMPARE(alarmBlockStart(n), 424 + 10 * n);
        QCOMPARE(alarmBlockStart(ModuleControlBlock), 504);
    }

    // The write carries 6 data bytes after its 7-byte header, 7 + 6 + 2 = 15 bytes; 1000 goes out
    // as 03E8.
    void anAlarmWriteCarriesItsThreeRegisters() {
        const Request r = alarmWriteRequest(1, 3, {1000, 0xFF9C, 0x2064});
        QCOMPARE(r.requestLength(), 15);
        QCOMPARE(r.replyLength, 8);
        QCOMPARE(r.kind, ReplyKind::AlarmWrite);
        QCOMPARE(r.block, 3);
        QCOMPARE(rtu(r), hex("011001C600030603E8FF9C20648F6A"));
    }

    // Alarm words are unsigned, so FFFF reads back as 65535 rather than -1, and 8000 as 32768.
    void alarmRegistersComeBackAsTheyWent_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("value");
        QTest::newRow("FF FF") << hex("FFFF") << 0xFFFF;
        QTest::newRow("80 00") << hex("8000") << 0x8000;
        QTest::newRow("7F FF") << hex("7FFF") << 0x7FFF;
        QTest::newRow("03 E8") << hex("03E8") << 1000;
    }
    void alarmRegistersComeBackAsTheyWent() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, value);
        const auto words = alarmWordsFrom(hex("010306") + bytes + bytes + bytes);
        QVERIFY(words);
        QCOMPARE(*words, (AlarmWords{quint16(value), quint16(value), quint16(value)}));
        const quint16 v = quint16(value);
        QCOMPARE(alarmWriteRequest(1, 0, {v, v, v}).pdu.mid(6), bytes + bytes + bytes);
    }

    // An alarm reply needs 3 header bytes and 6 data bytes: five data bytes give nothing, six give
    // the three words.
    void anAlarmReplyTooShortForABlockGivesNoWords() {
        QVERIFY(!alarmWordsFrom(hex("0103060001000200")));
        QVERIFY(alarmWordsFrom(hex("010306000100020003")));
    }

    // Words 0x8501, 0xFFFE, 0x1207 yield address flag 1, code 5 and channel 7; words 0x0C01,
    // 0xFFFE, 0x0103 yield flag 0, code 12 and channel 3, with the request flag 1 and start flag 0
    // in both.
    void theControlBlockSplitsIntoTheModuleControlFields() {
        const auto words = alarmWordsFrom(hex("010306") + hex("8501FFFE1207"));
        QVERIFY(words);
        const decoded::ModuleControl c = moduleControlFrom(*words);
        QCOMPARE(c.modAddrFlag, quint8(1));
        QCOMPARE(c.commCtrlCode, quint8(5));
        QCOMPARE(c.reqOutFlag, quint8(1));
        QCOMPARE(c.startConFlag, quint8(0)); // bit 0 of FE
        QCOMPARE(c.chnlSelectCode, quint8(7));

        const decoded::ModuleControl d = moduleControlFrom({0x0C01, 0xFFFE, 0x0103});
        QCOMPARE(d.modAddrFlag, quint8(0));
        QCOMPARE(d.commCtrlCode, quint8(12));
        QCOMPARE(d.reqOutFlag, quint8(1));
        QCOMPARE(d.startConFlag, quint8(0));
        QCOMPARE(d.chnlSelectCode, quint8(3));
    }

    // ---- Single registers and coils ----

    void singleRegisterAndCoilRequests_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("replyLength");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("expectedReplyLength");
        QTest::addColumn<int>("expectedKind");
        // Each row holds the built request's reply length and kind beside the expected ones, kinds
        // as int to fit the int columns; the lambda also checks these requests carry block -1.
        const auto row = [](const char* name, const Request& r, const QByteArray& frame,
                            int replyLength, ReplyKind kind) {
            QCOMPARE(r.block, -1);
            QTest::newRow(name) << rtu(r) << frame << r.replyLength << int(r.kind) << replyLength
                                << int(kind);
        };
        // Reading one register uses function 3 with count 1; the reply is slave, function, byte
        // count, two data bytes and CRC = 7.
        row("read register 28", registerReadRequest(1, 28), hex("0103001C000145CC"), 7,
            ReplyKind::Register);
        // A single register is written with function 16 and count 1; the reply is an 8-byte echo.
        row("write 100 to register 28", registerWriteRequest(1, 28, 100),
            hex("0110001C0001020064A5E7"), 8, ReplyKind::RegisterWrite);
        row("write FF9C to register 28", registerWriteRequest(1, 28, 0xFF9C),
            withCrc(hex("0110001C000102FF9C")), 8, ReplyKind::RegisterWrite);
        // Register 65535 fills the address field as FFFF.
        row("register 65535", registerReadRequest(1, 65535), withCrc(hex("0103FFFF0001")), 7,
            ReplyKind::Register);
        // Coil reads use function 1; the reply carries one data byte, 6 bytes in all.
        row("read coil 5", coilReadRequest(1, 5), hex("010100050001EDCB"), 6, ReplyKind::Coil);
        // A coil write uses function 5 with FF00 for on and 0000 for off.
        row("coil 5 on", coilWriteRequest(1, 5, true), hex("01050005FF009C3B"), 8,
            ReplyKind::CoilWrite);
        row("coil 300 off", coilWriteRequest(1, 300, false), withCrc(hex("0105012C0000")), 8,
            ReplyKind::CoilWrite);
    }
    void singleRegisterAndCoilRequests() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        QFETCH(int, replyLength);
        QFETCH(int, kind);
        QFETCH(int, expectedReplyLength);
        QFETCH(int, expectedKind);
        QCOMPARE(frame, expected);
        QCOMPARE(replyLength, expectedReplyLength);
        QCOMPARE(kind, expectedKind);
    }
};

QTEST_GUILESS_MAIN(ParameterBlocksTest)
#include "tst_parameterblocks.moc"
