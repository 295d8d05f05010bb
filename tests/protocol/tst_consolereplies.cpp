// Decoding checked console replies, and what they change in the module state.
#include "model/modulestate.h"
#include "protocol/consolereplies.h"
#include "protocol/consolerequests.h"
#include "tests/support/frames.h"

#include <QTest>

using namespace qrx;

namespace {
using qrx::test::hex;
using A = ModuleState::Aspect;

// A reply without its check code, decoded and applied to the state.
struct Decoding {
    // The decoded reply in full, so tests can check its route, its rejected flag and its decoded
    // value as well as its status text.
    ConsoleReply reply;
    // Bit set of ModuleState::Aspect values that apply() reports as changed; 0 means the reply
    // left the state as it was.
    unsigned aspects = 0;
    const QString& status() const { return reply.status; }
    // True only when the decoded value holds the decoded::Measured alternative. The function 03
    // measured-data tests expect it, and the function 04 test expects it to be false.
    bool logs() const { return std::holds_alternative<decoded::Measured>(reply.value); }
};
// routeRegister stands for the register that the last routing request read, and it chooses how a
// function 03 reply is read: 0 for measured data, 18 for system information, 98 for sensors, 114
// for parallel-port time, 130 for calibration and 504 for module control.
Decoding decode(const QByteArray& reply, qint16 routeRegister, ModuleState& state) {
    Decoding d;
    // The device model is read from the state before apply runs, so any test that depends on the
    // model must set DeviceModel before it calls decode.
    d.reply = decodeConsoleReply(reply, routeRegister, state.values().DeviceModel);
    // apply runs even for refused replies, and those must then report 0.
    d.aspects = state.apply(d.reply.value);
    return d;
}

// 01 03 <count> then the registers.
QByteArray registers(const QList<quint16>& values) {
    // Builds a register-read reply from slave 1 with no check code, each register high byte first;
    // registers({100}) gives 01 03 02 00 64.
    QByteArray r = hex("0103");
    // Two bytes per register, so twelve registers give a count of 0x18.
    r.append(char(values.size() * 2));
    for (quint16 v : values)
        r.append(char(v >> 8)).append(char(v & 0xFF));
    return r;
}
} // namespace

// Each slot builds its own ModuleState and keeps the reference from edit(), which the checks read
// after decode has applied the reply.
class DecodersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void coilReplyColoursOutputsZeroToEight() {
        ModuleState state;
        ModuleValues& m = state.edit();
        // Every output starts at 1, so an entry the reply writes as 0 shows that it was
        // overwritten.
        m.DOState.fill(1);
        // Two data bytes: 0x05 sets bits 0 and 2, which are outputs 0 and 2; 0x01 sets bit 0 of
        // the second byte, which is output 8. Outputs 1 and 3 to 7 are cleared.
        const Decoding d = decode(hex("0101020501"), 0, state);
        QCOMPARE(d.status(), QStringLiteral("取开关量输出成功"));
        QCOMPARE(d.aspects, unsigned(A::Outputs));
        const std::array<quint8, 10> want{1, 0, 1, 0, 0, 0, 0, 0, 1, 1}; // [9] untouched
        QCOMPARE(m.DOState, want);
    }

    void controlEnableReplySetsOutputNine() {
        ModuleState state;
        ModuleValues& m = state.edit();
        // A coil reply with a single data byte is read as the control-enable bit and lands on
        // output 9, not output 0, although the route is 0 here as well.
        const Decoding d = decode(hex("01010101"), 0, state);
        QCOMPARE(d.status(), QStringLiteral("取控制使能成功"));
        QCOMPARE(m.DOState[9], quint8(1));
        QCOMPARE(m.DOState[0], quint8(0));
    }

    void coilReplyOfThreeBytesChangesNothing() {
        ModuleState state;
        ModuleValues& m = state.edit();
        // Three data bytes fit neither coil layout: the route is CoilsIgnored, there is no status
        // and nothing changes.
        const Decoding d = decode(hex("010103FFFFFF"), 0, state);
        QCOMPARE(d.reply.route, Route::CoilsIgnored);
        QVERIFY(d.status().isEmpty());
        QCOMPARE(d.aspects, 0u);
        QCOMPARE(m.DOState, (std::array<quint8, 10>{}));
    }

    void inputReplySetsTwentyInputs() {
        ModuleState state;
        ModuleValues& m = state.edit();
        // Bit k of data byte b is input 8b+k: 0x01 is input 0, 0x02 in the second byte is input 9
        // and 0x08 in the third byte is input 19.
        const Decoding d = decode(hex("010203010208"), 0, state);
        QCOMPARE(d.status(), QStringLiteral("取开关量输入成功"));
        QCOMPARE(m.DIState[0], quint8(1));
        QCOMPARE(m.DIState[9], quint8(1));
        QCOMPARE(m.DIState[19], quint8(1));
        // Exactly three ones, so no other input was set.
        QCOMPARE(std::count(m.DIState.begin(), m.DIState.end(), 1), 3);
    }

    void measuredDataOfAModelThreeModule() {
        ModuleState state;
        ModuleValues& m = state.edit();
        // Model 3 is the layout whose measured-data read covers twelve registers, with registers 8
        // to 11 lying past the channels.
        m.DeviceModel = 3;
        // channels 0..7, register 8 = 0x8325, 9 = inputs, 10 = outputs/enables, 11 = -200
        const QByteArray reply =
            registers({100, 0xFFF1, 0x8000, 0x7FFF, 0, 1, 2, 3, 0x8325, 0x0180, 0x8203, 0xFF38});
        const Decoding d = decode(reply, 0, state);
        QCOMPARE(d.status(), QStringLiteral("取通道数据成功"));
        QCOMPARE(m.ChannelCount, 8);
        QCOMPARE(m.ChannelValue[0], 100);
        // Channel registers are signed: 0xFFF1 is -15, 0x8000 is the lowest value and 0x7FFF the
        // highest.
        QCOMPARE(m.ChannelValue[1], -15);
        QCOMPARE(m.ChannelValue[2], -32768);
        QCOMPARE(m.ChannelValue[3], 32767);
        QCOMPARE(m.HardAddress, quint8(5));
        QCOMPARE(m.DIState[16], quint8(1));
        QCOMPARE(m.DIState[17], quint8(0));
        QCOMPARE(m.DIState[18], quint8(0));
        QCOMPARE(m.DIState[19], quint8(1));
        QCOMPARE(m.DOState[9], quint8(1));
        QCOMPARE(m.EnConState[7], quint8(0));
        QCOMPARE(m.EnConState[8], quint8(1));
        // register 9: high byte bit k = input k, low byte bit k = input 8+k
        QCOMPARE(m.DIState[0], quint8(1));
        QCOMPARE(m.DIState[15], quint8(1));
        QCOMPARE(m.DIState[8], quint8(0));
        // register 10 = 0x8203: outputs 0, 1 and enable of channel 0 (bit 9), 6 (bit 15)
        QCOMPARE(m.DOState[0], quint8(1));
        QCOMPARE(m.DOState[1], quint8(1));
        QCOMPARE(m.DOState[2], quint8(0));
        // Bits 9 to 15 carry the enables of channels 0 to 6 in order.
        QCOMPARE(m.EnConState[0], quint8(1));
        QCOMPARE(m.EnConState[6], quint8(1));
        // Register 11 is read as signed: 0xFF38 is 65336 - 65536 = -200.
        QCOMPARE(m.AuxValue, qint16(-200));
        // A twelve-register reply reaches all six aspects, while the eight-register reply below
        // reaches only Channels.
        QCOMPARE(d.aspects, unsigned(A::Channels | A::HardAddress | A::Inputs | A::Outputs |
                                     A::Enables | A::Aux));
        QVERIFY(d.logs());
    }

    void measuredDataOfSixteenBytesTouchesChannelsOnly() {
        ModuleState state;
        ModuleValues& m = state.edit();
        // Preset values that the reply must not reach, because eight registers cover only the
        // channels.
        m.HardAddress = 9;
        m.AuxValue = 42;
        m.DIState[3] = 1;
        const Decoding d = decode(registers({1, 2, 3, 4, 5, 6, 7, 8}), 0, state);
        QCOMPARE(m.ChannelCount, 8);
        QCOMPARE(d.aspects, unsigned(A::Channels));
        QVERIFY(d.logs());
        QCOMPARE(m.ChannelValue[7], 8);
        QCOMPARE(m.HardAddress, quint8(9));
        QCOMPARE(m.AuxValue, qint16(42));
        QCOMPARE(m.DIState[3], quint8(1));
    }

    void measuredDataBeyondRegisterElevenSaysNoSuchRegister() {
        ModuleState state;
        ModuleValues& m = state.edit();
        // Thirteen registers, one more than register 11, the last one the layout uses. Only
        // register 11 is non-zero, so its arrival in AuxValue can be seen.
        QList<quint16> values(13, 0);
        values[11] = 7;
        const Decoding d = decode(registers(values), 0, state);
        // The over-long reply gets a status text of its own, yet register 11 is still applied as
        // usual.
        QCOMPARE(d.status(), QStringLiteral("无此寄存器号"));
        QCOMPARE(m.AuxValue, qint16(7));
    }

    void measuredDataWithFewerChannels() {
        ModuleState state;
        ModuleValues& m = state.edit();
        // Channels beyond the reply's count keep their old 99, while the count itself drops to 2.
        m.ChannelValue.fill(99);
        const Decoding d = decode(registers({5, 6}), 0, state);
        QCOMPARE(m.ChannelCount, 2);
        QCOMPARE(m.ChannelValue[1], 6);
        QCOMPARE(m.ChannelValue[2], 99);
    }

    // Rows hold the device model, the reply and the ten expected fields in the order of the
    // comment below. The layouts differ in register count, ten or six.
    void systemInformation_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QList<int>>(
            "fields"); // series baud sensor year month day hour minute address adj
        // In the ten-register layout the adjustment 0xFFFE is -2.
        QTest::newRow("10 registers")
            << 2 << registers({1234, 0x0003, 0x00D4, 2007, 2, 27, 10, 5, 17, 0xFFFE})
            << QList<int>{1234, 3, 0xD4, 2007, 2, 27, 10, 5, 17, -2};
        // Here the baud, sensor, month, day, hour, minute and address take only the low byte, so
        // 0xAB03 gives 3. Series and year stay unsigned (40000 and 40001), while the adjustment is
        // signed, so 0x8000 gives -32768.
        QTest::newRow("10 registers, adjustment -32768, high bytes ignored")
            << 0
            << registers(
                   {40000, 0xAB03, 0xCD14, 40001, 0x0102, 0x0103, 0x0104, 0x0105, 0x0106, 0x8000})
            << QList<int>{40000, 3, 0x14, 40001, 2, 3, 4, 5, 6, -32768};
        // Model 1 packs two fields per register: 0x1203 gives sensor 0x12 (high byte) and baud 3
        // (low byte), 0x1B02 gives day 27 and month 2, 0x050A gives minute 5 and hour 10, and
        // 0xC811 gives address 17 and adjustment 0xC8, unsigned here, so 200.
        QTest::newRow("6 registers of model 1")
            << 1 << registers({77, 0x1203, 2010, 0x1B02, 0x050A, 0xC811})
            << QList<int>{77, 3, 0x12, 2010, 2, 27, 10, 5, 17, 200};
    }
    void systemInformation() {
        QFETCH(int, model);
        QFETCH(QByteArray, reply);
        QFETCH(QList<int>, fields);
        ModuleState state;
        ModuleValues& m = state.edit();
        m.DeviceModel = model;
        // Route 18 is the start address 0x12 of the system-information read, and it selects this
        // layout.
        const Decoding d = decode(reply, 18, state);
        QCOMPARE(d.status(), QStringLiteral("取系统信息成功"));
        QCOMPARE(d.aspects, unsigned(A::SystemInfo));
        const QList<int> got{m.SysSeries,  m.SysBaudByte, m.SysSensorByte, m.SysYear,
                             m.SysMonth,   m.SysDay,      m.SysHour,       m.SysMinute,
                             m.SysAddress, m.SysAdjAD590};
        QCOMPARE(got, fields);
    }

    void channelSensors() {
        ModuleState state;
        ModuleValues& m = state.edit();
        // Route 98 is the sensor read at 0x62; the codes are signed, so 0xFFFF is -1.
        const Decoding d = decode(registers({0, 1, 2, 3, 13, 19, 40, 0xFFFF}), 98, state);
        QCOMPARE(d.status(), QStringLiteral("取通道传感器选择字"));
        QCOMPARE(m.SensorCode, (std::array<qint16, 8>{0, 1, 2, 3, 13, 19, 40, -1}));
    }

    // Each row sends forty registers, more than the layout takes. The status gains a suffix saying
    // the surplus went unused, and for route 98 the sensor codes are still filled.
    void tooManyValuesUseWhatFitsAndSaySo_data() {
        QTest::addColumn<int>("currentCommand");
        QTest::addColumn<int>("function");
        QTest::addColumn<QString>("status");
        QTest::newRow("sensors") << 98 << 3
                                 << QStringLiteral(
                                        "取通道传感器选择字（回复数据过长，多余部分未用）");
        QTest::newRow("calibration")
            << 130 << 3 << QStringLiteral("取8通道工程校准成功（回复数据过长，多余部分未用）");
        QTest::newRow("input registers")
            << 0 << 4 << QStringLiteral("取8通道数据（回复数据过长，多余部分未用）");
    }
    void tooManyValuesUseWhatFitsAndSaySo() {
        QFETCH(int, currentCommand);
        QFETCH(int, function);
        QFETCH(QString, status);
        ModuleState state;
        ModuleValues& m = state.edit();
        QByteArray reply = registers(QList<quint16>(40, 7));
        // Byte 1 is the function code, so the value 4 turns the frame into an input-register
        // reply.
        reply[1] = char(function);
        const Decoding d = decode(reply, qint16(currentCommand), state);
        QCOMPARE(d.status(), status);
        // Only the route-98 row writes the sensor codes; the other rows leave them at 0.
        QCOMPARE(m.SensorCode[7], qint16(currentCommand == 98 ? 7 : 0));
    }

    // The rows fit text = (65536 - raw) x 10000 / 9216: 0xDC00 leaves 9216 and gives 10000, 0xFFFF
    // leaves 1, and 0 counts as 65536. The text carries up to fifteen significant digits.
    void parallelPortTime_data() {
        QTest::addColumn<quint16>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("0xDC00") << quint16(0xDC00) << QStringLiteral("10000");
        QTest::newRow("0xFFFF") << quint16(0xFFFF) << QStringLiteral("1.08506944444444");
        QTest::newRow("0") << quint16(0) << QStringLiteral("71111.1111111111");
    }
    void parallelPortTime() {
        QFETCH(quint16, raw);
        QFETCH(QString, text);
        ModuleState state;
        ModuleValues& m = state.edit();
        // Route 114 is the single-register read at 0x72.
        const Decoding d = decode(registers({raw}), 114, state);
        QCOMPARE(d.status(), QStringLiteral("取并口半字节输出时间"));
        QCOMPARE(m.POutTimeText, text);
        QCOMPARE(d.aspects, unsigned(A::POutTime));
    }

    void calibrationFillsTheValues() {
        ModuleState state;
        ModuleValues& m = state.edit();
        // Route 130 is the calibration read at 0x82; 0xFFF6 is -10.
        const Decoding d = decode(registers({10, 0xFFF6, 3, 4, 5, 6, 7, 8}), 130, state);
        QCOMPARE(d.status(), QStringLiteral("取8通道工程校准成功"));
        QCOMPARE(m.CalibCount, 8);
        QCOMPARE(m.CalibValue[1], qint16(-10));
        QCOMPARE(d.aspects, unsigned(A::Calibration));
    }

    void moduleControlWordSteersTheSystemWrites() {
        ModuleState state;
        ModuleValues& m = state.edit();
        // Route 504 is the read of three registers at 0x1F8. The reply sets the flags and codes
        // and gives no status text.
        const Decoding d = decode(registers({0x8501, 0x0001, 0x0007}), 504, state);
        QVERIFY(d.status().isEmpty());
        QCOMPARE(m.ModAddrFlag, quint8(1));
        QCOMPARE(m.CommCtrlCode, quint8(5));
        QCOMPARE(m.ReqOutFlag, quint8(1));
        QCOMPARE(m.StartConFlag, quint8(1));
        QCOMPARE(m.ChnlSelectCode, quint8(7));
    }

    void inputRegisterData() {
        ModuleState state;
        ModuleValues& m = state.edit();
        // Nine registers with byte 1 set to 4, which makes an input-register reply.
        QByteArray reply = registers({1, 2, 3, 4, 5, 6, 7, 8, 0xFFFF});
        reply[1] = 4;
        const Decoding d = decode(reply, 0, state);
        QCOMPARE(d.status(), QStringLiteral("取8通道数据"));
        // Function 04 takes every register as a channel, nine here, reads 0xFFFF as -1 and yields
        // no Measured value.
        QCOMPARE(m.ChannelCount, 9);
        QCOMPARE(m.ChannelValue[8], -1);
        QVERIFY(!d.logs());
    }

    void identification() {
        ModuleState state;
        ModuleValues& m = state.edit();
        m.DeviceModel = 2;
        // Function 0x11 with count 0x10: fourteen identification characters followed by the
        // version bytes 01 02, which appear as Version1.2 after two spaces.
        const QByteArray reply = hex("011110") + QByteArray("CCEQRX5600MVLM") + hex("0102");
        const Decoding d = decode(reply, 0, state);
        QCOMPARE(d.status(), QStringLiteral("取设备信息成功"));
        // std::get throws if the value holds another alternative, so this line also checks that
        // the reply decoded as Identification.
        const auto& id = std::get<decoded::Identification>(d.reply.value);
        QCOMPARE(id.id, QStringLiteral("CCEQRX5600MVLM"));
        QCOMPARE(id.text, QStringLiteral("CCEQRX5600MVLM  Version1.2"));
        QCOMPARE(m.IdentificationText, id.text);
        QCOMPARE(m.DeviceModel, 2); // set only by the scan's recording
    }

    void identificationTextsSelectTheModel() {
        // Only the exact identification texts map to models 1 to 3. Matching is case-sensitive,
        // and anything else gives 0.
        QCOMPARE(deviceModelFor(QStringLiteral("CCIQRX2800CONM")), 1);
        QCOMPARE(deviceModelFor(QStringLiteral("CCIQRX5600CONM")), 2);
        QCOMPARE(deviceModelFor(QStringLiteral("CCEQRX5600MVLM")), 3);
        QCOMPARE(deviceModelFor(QStringLiteral("cceqrx5600mvlm")), 0);
        QCOMPARE(deviceModelFor(QStringLiteral("OTHERMODULE123")), 0);
    }

    // Replies that get a status but change no state: a coil-write echo (05), a register-write echo
    // (06), an exception to function 03 (0x83, code 02), and a register read at route 800, which
    // no layout uses.
    void writeEchoesAndUnknownReplies_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("currentCommand");
        QTest::addColumn<QString>("status");
        QTest::newRow("coil echo") << hex("01050000FF00") << 0 << QStringLiteral("置数字输出成功");
        QTest::newRow("register echo")
            << hex("010600140003") << 0 << QStringLiteral("写系统参数成功");
        QTest::newRow("exception 0x83") << hex("018302") << 0 << QStringLiteral("无此功能号");
        QTest::newRow("register read at 800")
            << registers({1}) << 800 << QStringLiteral("无此起始地址号");
    }
    void writeEchoesAndUnknownReplies() {
        QFETCH(QByteArray, reply);
        QFETCH(int, currentCommand);
        QFETCH(QString, status);
        ModuleState state;
        const Decoding d = decode(reply, qint16(currentCommand), state);
        QCOMPARE(d.status(), status);
        QCOMPARE(d.aspects, 0u);
    }

    // A reply whose byte count promises more than its frame holds is not
    // decoded from bytes that are not there.
    void aByteCountLargerThanTheFrameIsRefused_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("currentCommand");
        // The count 0x18 promises 24 data bytes, but the frame holds 6.
        QTest::newRow("measured data") << hex("010318000100020003") << 0;
        // Three registers at route 18, fewer than either system layout; the next row gives one of
        // the three module-control registers.
        QTest::newRow("system information short") << registers({1, 2, 3}) << 18;
        QTest::newRow("module control short") << registers({0x8000}) << 504;
        // Count 5, but only three bytes follow.
        QTest::newRow("identification short") << hex("011105434345") << 0;
        // Count 2 with nothing after it, here and in the next row.
        QTest::newRow("coils without data") << hex("010102") << 0;
        QTest::newRow("time without data") << hex("010302") << 114;
    }
    void aByteCountLargerThanTheFrameIsRefused() {
        QFETCH(QByteArray, reply);
        QFETCH(int, currentCommand);
        ModuleState state;
        ModuleValues& m = state.edit();
        // Preset values that any partial decode would overwrite.
        m.ChannelValue.fill(5);
        m.ModAddrFlag = 0;
        const Decoding d = decode(reply, qint16(currentCommand), state);
        QVERIFY(d.reply.rejected);
        QCOMPARE(d.status(), QStringLiteral("回复的字节数与帧长不符，未使用"));
        QCOMPARE(d.aspects, 0u);
        QCOMPARE(m.ChannelValue[0], 5);
        QCOMPARE(m.ModAddrFlag, quint8(0));
    }

    void everyShortPrefixOfAReplyIsRefusedAndChangesNothing() {
        // The reply is 27 bytes, so the loop tries every prefix from 0 to 26 bytes against each
        // route and each model.
        const QByteArray full = registers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        for (int n = 0; n < full.size(); ++n)
            for (int cc : {0, 18, 98, 114, 130, 504})
                for (int model : {0, 1, 3}) {
                    ModuleState state;
                    state.edit().DeviceModel = model;
                    // A copy is taken before decode so the whole state can be compared with ==.
                    const ModuleValues before = state.values();
                    const Decoding d = decode(full.left(n), qint16(cc), state);
                    const QString what =
                        QStringLiteral("%1 bytes, register %2, model %3").arg(n).arg(cc).arg(model);
                    // Without a function code the reply is not one the console knows.
                    QVERIFY2(n < 2 ? d.reply.route == Route::UnknownFunction : d.reply.rejected,
                             qPrintable(what));
                    // Even a refused reply carries a status text.
                    QVERIFY2(!d.status().isEmpty(), qPrintable(what));
                    QVERIFY2(state.values() == before, qPrintable(what));
                    QCOMPARE(d.aspects, 0u);
                }
    }

    void theWholeReplyIsDecoded() {
        ModuleState state;
        state.edit().DeviceModel = 3;
        // The full 27-byte frame is not refused and reaches register 11, so the prefix test above
        // refuses only frames that were cut short.
        const Decoding d = decode(registers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 0, state);
        QVERIFY(!d.reply.rejected);
        QCOMPARE(state.values().AuxValue, qint16(12));
    }

    void changesAreAnnounced() {
        ModuleState state;
        QList<unsigned> seen;
        // A functor connection made in the same thread runs synchronously on emission, so seen is
        // filled by the time decode returns.
        QObject::connect(&state, &ModuleState::changed, [&](unsigned a) { seen << a; });
        decode(registers({1, 2}), 0, state);
        decode(hex("0105000000FF"), 0, state); // an echo changes nothing
        // One emission for the channel reply and none for the echo, whose aspects are 0.
        QCOMPARE(seen, QList<unsigned>{unsigned(A::Channels)});
    }
};

// Runs without an application object; the tests need only signals between objects in one thread.
QTEST_APPLESS_MAIN(DecodersTest)
#include "tst_consolereplies.moc"
