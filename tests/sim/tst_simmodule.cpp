// The virtual module as a Modbus slave: its answers to each function, its
// exceptions, the system-parameter write addresses, the coil images in the
// status registers and the channel temperatures.
#include "sim/simmodule.h"
#include "tests/sim/simtest.h"

#include <QTest>

using namespace qrx::sim;
using qrx::sim::test::hex;

namespace {

// Only model, address and seed vary; the seed feeds the module's measurement noise, which the
// same-seed test compares.
SimModule makeModule(int model, int address = 1, quint64 seed = 1) {
    ModuleConfig c;
    c.model = model;
    c.address = address;
    c.seed = seed;
    return SimModule(c);
}

// Messages are passed unframed, address plus function and data with no CRC or LRC, and the reply
// comes back the same way. at is the simulated time of the request.
QByteArray ask(SimModule& m, const QByteArray& message, Micros at = 0) {
    return m.respond(message, at);
}

// qFatal ends the whole test program, not one row, so a register the test assumes readable turns
// out missing loudly.
quint16 reg(const SimModule& m, int r) {
    const auto v = m.holdingRegister(r);
    if (!v)
        qFatal("register %d is not readable", r);
    return *v;
}

// Unframed function-6 write to address 1, register and value big-endian: writeReg(28, 5) gives 01
// 06 00 1C 00 05.
QByteArray writeReg(int r, quint16 v) {
    QByteArray b = hex("0106");
    b += char(r >> 8);
    b += char(r & 0xFF);
    b += char(v >> 8);
    b += char(v & 0xFF);
    return b;
}

// Function 5 accepts only FF00 for on and 0000 for off; other values get exception 3 in the rows
// below.
QByteArray writeCoil(int c, bool on) {
    QByteArray b = hex("0105");
    b += char(c >> 8);
    b += char(c & 0xFF);
    b += on ? hex("FF00") : hex("0000");
    return b;
}

} // namespace

class SimModuleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersFollowTheRegisterMap_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");

        // Defaults of a module at address 1: series 1000·model + 1, made
        // 2008-02-08 05:13, baud code 3 (9600), RTU.
        QTest::newRow("system information, 10 registers, model 2") << 2 << hex("01030012000A")
                                                                   << hex("010314"
                                                                          "07D1"
                                                                          "0003"
                                                                          "001C"
                                                                          "07D8"
                                                                          "0002"
                                                                          "0008"
                                                                          "0005"
                                                                          "000D"
                                                                          "0001"
                                                                          "0000");
        // Model 1 packs two bytes per register: 0x0C03 is sensor byte 0x0C over communication byte
        // 3, 0x0802 month and day, 0x0D05 minute and hour, 0x0001 adjustment 0 over address 1.
        QTest::newRow("system information, 6 registers, model 1") << 1 << hex("010300120006")
                                                                  << hex("01030C"
                                                                         "03E9"
                                                                         "0C03"
                                                                         "07D8"
                                                                         "0802"
                                                                         "0D05"
                                                                         "0001");
        QTest::newRow("model 1 has no 10-register layout")
            << 1 << hex("01030012000A") << hex("018302");
        QTest::newRow("write homes 28 and 29 read back") << 2 << hex("0103001C0002")
                                                         << hex("010304"
                                                                "0001"
                                                                "0000");
        // 0x62 is 98; each channel's sensor selection is 0x0C on model 2 and 0x0D on model 3.
        QTest::newRow("sensor selections 98..105") << 2 << hex("010300620008")
                                                   << hex("010310"
                                                          "000C000C000C000C000C000C000C000C");
        QTest::newRow("model 3 sensor selections") << 3 << hex("010300620008")
                                                   << hex("010310"
                                                          "000D000D000D000D000D000D000D000D");
        QTest::newRow("parallel-port time 114") << 2 << hex("010300720001") << hex("010302DC00");
        QTest::newRow("calibration block 130..137") << 2 << hex("010300820008")
                                                    << hex("010310"
                                                           "00000000000000000000000000000000");
        // 0x90 is 144, so the mapped calibration range ends at 145, and 0x92 (146) is refused.
        QTest::newRow("calibration write addresses up to 145") << 2 << hex("010300900002")
                                                               << hex("010304"
                                                                      "00000000");
        QTest::newRow("146 is not mapped") << 2 << hex("010300920001") << hex("018302");
        // Control blocks start at 0x0102 and repeat every 18 registers (0x0192 is channel 8), with
        // seven mapped words each. Word 0 carries the channel number plus one over the channel
        // number, and word 2 the set temperature: 0x012C is 300.
        QTest::newRow("control block of channel 0") << 2 << hex("010301020007")
                                                    << hex("01030E"
                                                           "0100"
                                                           "000A"
                                                           "012C"
                                                           "0064"
                                                           "0014"
                                                           "0005"
                                                           "0032");
        QTest::newRow("control block of channel 8") << 2 << hex("010301920007")
                                                    << hex("01030E"
                                                           "0908"
                                                           "000A"
                                                           "01F4"
                                                           "0064"
                                                           "0014"
                                                           "0005"
                                                           "0032");
        QTest::newRow("the rest of a control stride is not mapped")
            << 2 << hex("010301090001") << hex("018302");
        QTest::newRow("a control read past its block") << 2 << hex("010301020008") << hex("018302");
        // Default set temperatures rise 25 per channel from 300 (0x12C through 0x1DB); channel 8's
        // 0x01F4 = 500 in its control block fits the same rule.
        QTest::newRow("set temperatures at 0x0200") << 2 << hex("010302000008")
                                                    << hex("010310"
                                                           "012C"
                                                           "0145"
                                                           "015E"
                                                           "0177"
                                                           "0190"
                                                           "01A9"
                                                           "01C2"
                                                           "01DB");
        // 0x01C6 is 454. Alarm blocks repeat every 10 registers from 424, with three mapped words
        // each: an upper limit of 800 and a lower limit of 100 come first.
        QTest::newRow("alarm block of channel 3") << 2 << hex("010301C60003")
                                                  << hex("010306"
                                                         "0320"
                                                         "0064"
                                                         "1014");
        QTest::newRow("module-control block 504..506") << 2 << hex("010301F80003")
                                                       << hex("010306"
                                                              "0000"
                                                              "0000"
                                                              "0007");
        QTest::newRow("507 is not mapped") << 2 << hex("010301FB0001") << hex("018302");
        // Four registers from 424 run past the three-word alarm block into the unmapped gap, so
        // the whole read is refused.
        QTest::newRow("a read across an alarm gap") << 2 << hex("010301A80004") << hex("018302");
        QTest::newRow("outputs 0..8") << 2 << hex("010100000009")
                                      << hex("01010200"
                                             "00");
        QTest::newRow("temperature-control enable 48")
            << 2 << hex("010100300001") << hex("01010100");
        QTest::newRow("control enables 36..44") << 2 << hex("010100240009") << hex("0101020000");
        QTest::newRow("coil 9 is not mapped") << 2 << hex("010100090001") << hex("018102");
        // Modbus allows 1 to 2000 coils in one read; 0 and 2001 (0x7D1) are refused with exception
        // 3, not 2.
        QTest::newRow("coil count 0") << 2 << hex("010100000000") << hex("018103");
        QTest::newRow("coil count 2001") << 2 << hex("0101000007D1") << hex("018103");
        QTest::newRow("inputs 16..35, none on") << 2 << hex("010200100014") << hex("010203000000");
        QTest::newRow("input 15 is not mapped") << 2 << hex("0102000F0001") << hex("018202");
        QTest::newRow("input 36 is not mapped") << 2 << hex("010200240001") << hex("018202");
        QTest::newRow("input register 9 is not mapped")
            << 2 << hex("010400090001") << hex("018402");
        // 126 is one more than the 125 registers a Modbus read may return.
        QTest::newRow("126 registers") << 2 << hex("01030000007E") << hex("018303");
        QTest::newRow("a short read request") << 2 << hex("0103000000") << hex("018303");
        QTest::newRow("function 7") << 2 << hex("0107") << hex("018701");
        // An unsupported function gets exception 1 with the function's high bit set: 0x2B becomes
        // 0xAB.
        QTest::newRow("function 0x2B") << 2 << hex("012B0E0100") << hex("01AB01");
        QTest::newRow("function 15") << 2 << hex("010F000000010101") << hex("018F01");
        QTest::newRow("identification of model 1")
            << 1 << hex("0111") << QByteArray(hex("011110") + "CCIQRX2800CONM" + hex("0102"));
        QTest::newRow("identification of model 2")
            << 2 << hex("0111") << QByteArray(hex("011110") + "CCIQRX5600CONM" + hex("0102"));
        QTest::newRow("identification of model 3")
            << 3 << hex("0111") << QByteArray(hex("011110") + "CCEQRX5600MVLM" + hex("0102"));
        // 0x01A8 is 424; a single write echoes the request unchanged.
        QTest::newRow("single write echoes") << 2 << hex("010601A804D2") << hex("010601A804D2");
        QTest::newRow("a write to a measured value") << 2 << hex("010600000001") << hex("018602");
        QTest::newRow("a write to an unmapped register")
            << 2 << hex("010600320001") << hex("018602");
        QTest::newRow("write multiple echoes start and count")
            << 2 << hex("011001A800030603E8FF9C2064") << hex("011001A80003");
        // A byte count of 5 for three registers (which need 6) is refused with exception 3, like
        // data shorter than the count.
        QTest::newRow("write multiple with a wrong byte count")
            << 2 << hex("011001A800030503E8FF9C20") << hex("019003");
        QTest::newRow("write multiple with missing data")
            << 2 << hex("011001A800030603E8FF9C") << hex("019003");
        QTest::newRow("coil write with a value other than FF00 or 0000")
            << 2 << hex("010500001234") << hex("018503");
        QTest::newRow("coil write to an unmapped coil")
            << 2 << hex("0105000AFF00") << hex("018502");
        QTest::newRow("coil write echoes") << 2 << hex("01050030FF00") << hex("01050030FF00");
    }
    void answersFollowTheRegisterMap() {
        QFETCH(int, model);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        SimModule m = makeModule(model);
        QCOMPARE(ask(m, request).toHex(), reply.toHex());
    }

    void eachModelAnswersTheChannelCountTheConsoleReads_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("answered");
        for (int model = 1; model <= 3; ++model) {
            // Channels per model: 8, 11 and 12. A read of the first count registers is answered
            // only when it stays within the model's own channels.
            const int own = model == 1 ? 8 : (model == 2 ? 11 : 12);
            for (const int count : {8, 11, 12}) {
                QTest::addRow("model %d reads %d", model, count)
                    << model << count << (count <= own);
            }
        }
    }
    void eachModelAnswersTheChannelCountTheConsoleReads() {
        QFETCH(int, model);
        QFETCH(int, count);
        QFETCH(bool, answered);
        SimModule m = makeModule(model);
        // A read of count registers from 0: the reply has three header bytes and two bytes per
        // register.
        const QByteArray reply = ask(m, hex("01030000") + char(0) + char(count));
        if (answered) {
            QCOMPARE(reply.size(), 3 + 2 * count);
            QCOMPARE(quint8(reply[1]), quint8(3));
            QCOMPARE(quint8(reply[2]), quint8(2 * count));
        } else {
            QCOMPARE(reply.toHex(), hex("018302").toHex());
        }
    }

    void theStatusRegisterCarriesTheHardwareAddress() {
        SimModule m = makeModule(3, 37);
        // The low five bits of register 8 hold the address modulo 32: 37 gives 5.
        QCOMPARE(reg(m, 8) & 0x1F, 37 & 31);
        QCOMPARE(m.inputRegister(8).has_value(), true);
        QCOMPARE(reg(m, 11), *m.inputRegister(8)); // both are the cold-junction value
    }

    void systemWritesLandByTheAddressModeFlag_data() {
        QTest::addColumn<bool>("contiguous");
        QTest::addColumn<int>("writeAt");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("readAt"); // -1: the write is refused
        QTest::addColumn<int>("exception");

        // With the flag clear, each system write lands one or two registers below its write
        // address: 20 shows at 19, 21 at 20, 28 at 26 and 29 at 27.
        QTest::newRow("flag clear: communication byte at 20") << false << 20 << 0x0B << 19 << 0;
        QTest::newRow("flag clear: sensor byte at 21") << false << 21 << 0x9F << 20 << 0;
        QTest::newRow("flag clear: address at 28") << false << 28 << 5 << 26 << 0;
        QTest::newRow("flag clear: adjustment at 29") << false << 29 << 0xFFFB << 27 << 0;
        QTest::newRow("flag set: communication byte at 19") << true << 19 << 0x0C << 19 << 0;
        QTest::newRow("flag set: sensor byte at 20") << true << 20 << 0x41 << 20 << 0;
        QTest::newRow("flag set: address at 26") << true << 26 << 77 << 26 << 0;
        QTest::newRow("flag set: adjustment at 27") << true << 27 << 0x8000 << 27 << 0;

        QTest::newRow("flag clear: 19 is not a write address") << false << 19 << 3 << -1 << 2;
        QTest::newRow("flag clear: 26 is not a write address") << false << 26 << 3 << -1 << 2;
        QTest::newRow("flag clear: 27 is not a write address") << false << 27 << 3 << -1 << 2;
        QTest::newRow("flag set: 28 is not a write address") << true << 28 << 3 << -1 << 2;
        QTest::newRow("flag set: 29 is not a write address") << true << 29 << 3 << -1 << 2;
        QTest::newRow("flag set: the year at 21 is fixed") << true << 21 << 2020 << -1 << 2;
        QTest::newRow("the series number is fixed") << false << 18 << 1 << -1 << 2;
        QTest::newRow("the production hour is fixed") << false << 24 << 1 << -1 << 2;

        // Per the rows, the low three bits of the communication byte are the baud code and the
        // bits above select the protocol, so 0x06 has an unknown code and 0x13 asks for protocol
        // 2.
        QTest::newRow("baud code 6 is refused") << false << 20 << 0x06 << -1 << 3;
        QTest::newRow("protocol 2 is refused") << false << 20 << 0x13 << -1 << 3;
        QTest::newRow("a communication byte over 255") << false << 20 << 0x103 << -1 << 3;
        QTest::newRow("a sensor byte over 255") << true << 20 << 0x100 << -1 << 3;
        QTest::newRow("address 0 is refused") << false << 28 << 0 << -1 << 3;
        QTest::newRow("address 256 is refused") << true << 26 << 256 << -1 << 3;
    }
    void systemWritesLandByTheAddressModeFlag() {
        QFETCH(bool, contiguous);
        QFETCH(int, writeAt);
        QFETCH(int, value);
        QFETCH(int, readAt);
        QFETCH(int, exception);
        // Writing 0x8000 to register 504 sets the address-mode flag; the echo shows it was taken.
        SimModule m = makeModule(2);
        if (contiguous)
            QCOMPARE(ask(m, writeReg(504, 0x8000)), writeReg(504, 0x8000));
        // Registers 18..29 are recorded so a refused write can be shown to leave every one of them
        // unchanged.
        QList<quint16> before;
        for (int r = 18; r <= 29; ++r)
            before << reg(m, r);

        const QByteArray reply = ask(m, writeReg(writeAt, quint16(value)));
        if (readAt < 0) {
            QCOMPARE(reply.toHex(), (hex("0186") + char(exception)).toHex());
            for (int r = 18; r <= 29; ++r)
                QCOMPARE(reg(m, r), before[r - 18]);
            return;
        }
        // Only 18..27 are compared, because 28 and 29 mirror 26 and 27 and move with them.
        QCOMPARE(reply, writeReg(writeAt, quint16(value)));
        QCOMPARE(int(reg(m, readAt)), value);
        // The ten-register read shows it, and nothing else moved (28 and 29
        // mirror the address and the adjustment).
        for (int r = 18; r <= 27; ++r)
            if (r != readAt)
                QCOMPARE(reg(m, r), before[r - 18]);
    }

    void modelOnePacksItsSystemWritesIntoTwoBytesARegister() {
        SimModule m = makeModule(1);
        ask(m, writeReg(21, 0x9F));   // sensor byte
        ask(m, writeReg(28, 9));      // address
        ask(m, writeReg(29, 0xFFFB)); // adjustment -5
        // Sensor byte 0x9F over communication byte 3 in register 19; adjustment 0xFB (-5) over
        // address 9 in register 23.
        QCOMPARE(reg(m, 19), quint16(0x9F03));
        QCOMPARE(reg(m, 23), quint16(0xFB09));
        QCOMPARE(reg(m, 20), quint16(2008)); // the year did not take the sensor byte
    }

    void aWrittenAddressHoldsOnlyAfterTheReply() {
        SimModule m = makeModule(2);
        // The reply is built while the module still has address 1; the new address waits as a
        // pending change.
        const QByteArray reply = ask(m, writeReg(28, 5));
        QCOMPARE(quint8(reply[0]), quint8(1));
        QCOMPARE(m.address(), 1);
        QVERIFY(m.hasPendingChange());
        // Register 26 already shows the new address even though the module still answers at 1.
        QCOMPARE(reg(m, 26), quint16(5));
        m.applyPendingChange();
        QCOMPARE(m.address(), 5);
        QVERIFY(!m.hasPendingChange());
    }

    void aWrittenLineSettingHoldsOnlyAfterTheReply() {
        SimModule m = makeModule(2);
        ask(m, writeReg(20, 0x0C)); // 19200, ASCII
        QCOMPARE(m.baud(), 9600);
        QCOMPARE(m.protocol(), Protocol::Rtu);
        m.applyPendingChange();
        QCOMPARE(m.baud(), 19200);
        QCOMPARE(m.protocol(), Protocol::Ascii);
    }

    void coilsShowInTheStatusRegistersAndTheCoilReads_data() {
        QTest::addColumn<int>("coil");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("bit");
        // Outputs 0..8 map to bits 0..8 of register 10, and channel 0..6 enables (coils 36..42) to
        // bits 9..15 of register 10. Channels 7 and 8 use bits 14 and 15 of register 8, and coil
        // 48 uses bit 9 of register 8.
        for (int k = 0; k <= 8; ++k)
            QTest::addRow("output %d", k) << k << 10 << k;
        for (int c = 0; c <= 6; ++c)
            QTest::addRow("control enable of channel %d", c) << 36 + c << 10 << 9 + c;
        QTest::newRow("control enable of channel 7") << 43 << 8 << 14;
        QTest::newRow("control enable of channel 8") << 44 << 8 << 15;
        QTest::newRow("temperature-control enable") << 48 << 8 << 9;
    }
    void coilsShowInTheStatusRegistersAndTheCoilReads() {
        QFETCH(int, coil);
        QFETCH(int, reg);
        QFETCH(int, bit);
        SimModule m = makeModule(3);
        // :: is needed because the fetched int named reg hides the helper function of the same
        // name.
        const quint16 before = ::reg(m, reg);
        QCOMPARE(ask(m, writeCoil(coil, true)), writeCoil(coil, true));
        QCOMPARE(::reg(m, reg), quint16(before | (1 << bit)));
        QCOMPARE(m.coil(coil), std::optional<bool>(true));
        QByteArray read = hex("0101");
        read += char(coil >> 8);
        read += char(coil & 0xFF);
        read += hex("0001");
        // A one-coil read answers with one data byte whose low bit is the coil's state.
        QCOMPARE(ask(m, read).toHex(), hex("01010101").toHex());
        ask(m, writeCoil(coil, false));
        QCOMPARE(::reg(m, reg), before);
        QCOMPARE(ask(m, read).toHex(), hex("01010100").toHex());
    }

    void outputsAreReadLeastSignificantBitFirst() {
        SimModule m = makeModule(2);
        for (const int c : {0, 2, 8})
            ask(m, writeCoil(c, true));
        // Coils 0, 2 and 8 give 0x05 in the first byte and 0x01 in the second, lowest coil first;
        // register 10 holds the same bits as 0x0105.
        QCOMPARE(ask(m, hex("010100000009")).toHex(), hex("0101020501").toHex());
        QCOMPARE(reg(m, 10), quint16(0x0105));
    }

    void externalInputsShowInRegisterEightAndTheInputReads() {
        SimModule m = makeModule(2);
        m.setExternalInput(0, true); // IN0 = input 16 = discrete input 32
        m.setExternalInput(3, true); // IN3 = input 19
        // Inputs 0..3 take bits 5..8 of register 8, so IN0 and IN3 give bits 5 and 8. The input
        // read from 16 returns 0x09, bits 0 and 3.
        QCOMPARE(reg(m, 8) & 0x01E0, (1 << 5) | (1 << 8));
        QCOMPARE(ask(m, hex("010200100014")).toHex(), hex("010203000009").toHex());
    }

    void alarmLimitsDriveTheAlarmInputs() {
        SimModule m = makeModule(2);
        // 444 is word 0 of channel 2's alarm block, its upper limit; 475 is word 1 of channel 5's,
        // its lower limit.
        ask(m, writeReg(444, 50));   // upper limit of channel 2 below its reading
        ask(m, writeReg(475, 2000)); // lower limit of channel 5 above its reading
        QCOMPARE(m.discreteInput(18), std::optional<bool>(true));
        QCOMPARE(m.discreteInput(16 + 8 + 5), std::optional<bool>(true));
        // Register 9 carries the upper alarm of channel c at bit 8 + c and the lower alarm at bit
        // c, so this sets bits 10 and 5. The same alarms are inputs 18 and 29, read back as 0x04
        // and 0x20.
        QCOMPARE(reg(m, 9), quint16((1 << (8 + 2)) | (1 << 5)));
        QCOMPARE(ask(m, hex("010200100010")).toHex(), hex("0102020420").toHex());
    }

    void writeMultipleIsAllOrNothing() {
        SimModule m = makeModule(2);
        QCOMPARE(ask(m, hex("011001F900020400010005")).toHex(), hex("011001F90002").toHex());
        QCOMPARE(reg(m, 505), quint16(1));
        QCOMPARE(reg(m, 506), quint16(5));
        // 507 does not exist: nothing of this write lands.
        QCOMPARE(ask(m, hex("011001F90003060000000300FF")).toHex(), hex("019002").toHex());
        QCOMPARE(reg(m, 505), quint16(1));
        QCOMPARE(reg(m, 506), quint16(5));
    }

    void theSetTemperatureBlockIsWordTwoOfEachControlBlock() {
        SimModule m = makeModule(2);
        QByteArray write = hex("01100200000810");
        for (int c = 0; c < 8; ++c) {
            write += char(0x01);
            write += char(c);
        }
        QCOMPARE(ask(m, write).toHex(), hex("011002000008").toHex());
        // Each value written at 0x0200 + c appears as word 2 of channel c's control block, and a
        // write to that word shows at 0x0200 + c. 0xFF38 is -200.
        for (int c = 0; c < 8; ++c)
            QCOMPARE(reg(m, 0x0102 + 18 * c + 2), quint16(0x0100 + c));
        ask(m, writeReg(0x0126 + 2, 0xFF38)); // channel 2's control block
        QCOMPARE(reg(m, 0x0202), quint16(0xFF38));
    }

    void ignoredWritesAreEchoedAndLost() {
        // Channel 2's control block no longer takes writes; its neighbours do.
        SimModule m = makeModule(2);
        const quint16 before = reg(m, 0x0126 + 2);
        // 0x0126 is channel 2's control block, 0x0102 + 2 * 18; the range covers its seven words.
        // Writes in it are echoed but not stored.
        m.ignoreWrites(0x0126, 0x0126 + 6);
        QCOMPARE(ask(m, writeReg(0x0126 + 2, 999)).toHex(), writeReg(0x0126 + 2, 999).toHex());
        QCOMPARE(reg(m, 0x0126 + 2), before);
        QCOMPARE(ask(m, hex("011001260001020064")).toHex(), hex("011001260001").toHex());
        // The write-multiple of 0x0064 to 0x0126 was echoed but its default 0x0302 stays. Channel
        // 3's block at 0x0138 still takes writes.
        QCOMPARE(reg(m, 0x0126), quint16(0x0302));
        ask(m, writeReg(0x0138 + 2, 999));
        QCOMPARE(reg(m, 0x0138 + 2), quint16(999));
        // A register the module does not have is still refused.
        m.ignoreWrites(0, 0xFFFF);
        // 0x0126 + 7 is past the mapped words, so even with every address ignored it gets
        // exception 2 instead of a silent echo.
        QCOMPARE(ask(m, writeReg(0x0126 + 7, 1)).toHex(), hex("018602").toHex());
        m.takeWritesAgain();
        ask(m, writeReg(0x0126 + 2, 999));
        QCOMPARE(reg(m, 0x0126 + 2), quint16(999));
    }

    void aBroadcastWriteIsDoneWithoutAReply() {
        SimModule m = makeModule(2);
        // Address 0 carries out the write but nothing is returned; reads and identification to
        // address 0 get no reply either.
        QVERIFY(ask(m, hex("000601A80064")).isEmpty());
        QCOMPARE(reg(m, 424), quint16(100));
        QVERIFY(ask(m, hex("000301A80001")).isEmpty());
        QVERIFY(ask(m, hex("0011")).isEmpty());
    }

    void temperaturesFollowTheSetTemperatureWhileControlIsOn() {
        SimModule m = makeModule(2);
        ask(m, writeReg(0x0200, 600)); // channel 0 to 60.0
        ask(m, writeCoil(36, true));   // channel 0 enabled
        ask(m, writeCoil(48, true));   // control on
        // Readings are tenths of a degree as signed 16-bit, starting at 180 (18.0) for this seed
        // and time 0.
        int last = qint16(reg(m, 0));
        QCOMPARE(last, 180);
        for (int s = 1; s <= 180; ++s) {
            m.advanceTo(millis(1000) * s);
            const int now = qint16(reg(m, 0));
            // Stepping one second at a time, a reading may change by at most 25 (2.5 degrees)
            // between steps, so it must approach 60.0 smoothly.
            QVERIFY2(std::abs(now - last) <= 25,
                     qPrintable(QStringLiteral("jump %1 -> %2 at %3 s").arg(last).arg(now).arg(s)));
            last = now;
        }
        QVERIFY2(std::abs(last - 600) <= 2, qPrintable(QString::number(last)));
        // A channel without its enable drifts to the room, about 25.0.
        QVERIFY(std::abs(qint16(reg(m, 3)) - 250) <= 5);
        // Control off: channel 0 cools down again.
        ask(m, writeCoil(48, false), millis(180'000));
        // Control goes off at the 180 s mark, and 720 s later channel 0 must be back within 0.5
        // degree of the room.
        m.advanceTo(millis(900'000));
        QVERIFY(std::abs(qint16(reg(m, 0)) - 250) <= 5);
    }

    void controlOnRequestWaitsForInputZero() {
        SimModule m = makeModule(2);
        // 1 in register 505 makes control wait for external input 0; until that input is set,
        // channel 0 stays below 30.0 despite being enabled.
        ask(m, writeReg(505, 1)); // start on request
        ask(m, writeReg(0x0200, 600));
        ask(m, writeCoil(36, true));
        ask(m, writeCoil(48, true));
        m.advanceTo(millis(60'000));
        QVERIFY(qint16(reg(m, 0)) < 300);
        m.setExternalInput(0, true);
        m.advanceTo(millis(240'000));
        QVERIFY(std::abs(qint16(reg(m, 0)) - 600) <= 2);
    }

    void theNoiseIsTheSameForTheSameSeed() {
        SimModule a = makeModule(2, 1, 7);
        SimModule b = makeModule(2, 1, 7);
        SimModule c = makeModule(2, 1, 8);
        bool differs = false;
        // 50 steps of 300 ms: equal seeds must agree on every channel reading, and a different
        // seed must differ at least once.
        for (int s = 1; s <= 50; ++s) {
            a.advanceTo(millis(300) * s);
            b.advanceTo(millis(300) * s);
            c.advanceTo(millis(300) * s);
            for (int ch = 0; ch < 8; ++ch) {
                QCOMPARE(reg(a, ch), reg(b, ch));
                differs = differs || reg(a, ch) != reg(c, ch);
            }
        }
        QVERIFY(differs);
    }
};

QTEST_GUILESS_MAIN(SimModuleTest)
#include "tst_simmodule.moc"
