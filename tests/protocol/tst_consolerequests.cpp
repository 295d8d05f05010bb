// The console's eighteen requests: bytes, lengths, routing codes and status texts.
#include "protocol/consolerequests.h"
#include "protocol/framing.h"
#include "tests/support/frames.h"

#include <QTest>

using namespace qrx;

namespace {
using qrx::test::hex;

// The request as it goes on the wire in RTU: message plus CRC.
QByteArray rtu(const Request& r) {
    // In RTU, frameMessage appends the CRC low byte first, which turns the 6-byte message into the
    // 8-byte request.
    return frameMessage(Framing::Rtu, r.message());
}
} // namespace

class RequestsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Reply lengths are 3 + data + 2: ten registers give 25, six give 17 and twelve give 29; nine
    // coils need 2 data bytes (7), one coil needs 1 (6) and twenty inputs need 3 (8).
    void everyQueueCodeBuildsItsRequest_data() {
        QTest::addColumn<int>("requestCode");
        QTest::addColumn<int>("deviceModel");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("expected");
        // Where set, the route equals the read's start address: 0x12 is 18, 0x62 is 98, 0x72 is
        // 114, 0x82 is 130 and 0x1F8 is 504.
        QTest::addColumn<int>("currentCommand"); // -1: unchanged
        QTest::addColumn<QString>("status");
        // Rows give a wire of 8 bytes with the CRC or 6 bytes without it.
        auto row = [](const char* name, int code, int model, const char* wire, int expected, int cc,
                      const char* status) {
            QTest::newRow(name) << code << model << hex(wire) << expected << cc
                                << QString::fromUtf8(status);
        };
        // Model 1 reads six system registers; every other model reads ten.
        row("GetSys, model 1", 4, 1, "01030012000665CD", 17, 18, "取系统信息");
        row("GetSys, model 0", 4, 0, "01030012000A65C8", 25, 18, "取系统信息");
        row("GetSys, model 2", 4, 2, "01030012000A65C8", 25, 18, "取系统信息");
        row("GetSys, model 3", 4, 3, "01030012000A65C8", 25, 18, "取系统信息");
        row("GetChnlSensor", 0x3062, 0, "010300620008", 21, 98, "取传感器信息");
        row("GetPOutTime", 0x3072, 0, "010300720001", 7, 114, "取并口时间");
        row("GetData, model 0", 3, 0, "010300000008", 21, 0, "取测量实时数据");
        row("GetData, model 1", 3, 1, "010300000008", 21, 0, "取测量实时数据");
        // Measured data spans 8 registers for models 0 and 1, 11 (0x0B) for model 2 and 12 (0x0C)
        // for model 3.
        row("GetData, model 2", 3, 2, "01030000000B", 27, 0, "取测量实时数据");
        row("GetData, model 3", 3, 3, "01030000000C", 29, 0, "取测量实时数据");
        row("GetModCon", 0x31F8, 0, "010301F80003", 11, 504, "取模块控制参数");
        row("GetECalbData", 0x3082, 0, "010300820008", 21, 130, "取工程校准数据");
        row("GetDO", 1, 0, "010100000009", 7, -1, "取开关量输出状态");
        row("GetControlEn", 0x2030, 0, "010100300001", 6, -1, "取控制温度使能状态");
        row("GetDI", 2, 0, "010200100014", 8, -1, "取开关量输入状态");
    }
    void everyQueueCodeBuildsItsRequest() {
        QFETCH(int, requestCode);
        QFETCH(int, deviceModel);
        QFETCH(QByteArray, wire);
        QFETCH(int, expected);
        QFETCH(int, currentCommand);
        QFETCH(QString, status);
        ConsoleRequestValues v;
        v.deviceModel = deviceModel;
        const auto r = requestFor(qint16(requestCode), 1, v);
        QVERIFY(r.has_value());
        // Six message bytes plus the two CRC bytes.
        QCOMPARE(r->requestLength(), 8);
        QCOMPARE(r->message().size(), 6);
        // Rows of six bytes give no CRC, so for them only the message part is compared.
        QCOMPARE(rtu(*r).left(6), wire.left(6));
        if (wire.size() == 8)
            QCOMPARE(rtu(*r), wire);
        QCOMPARE(r->replyLength, expected);
        QCOMPARE(r->requestCode, qint16(requestCode));
        // Coil and input reads leave the route alone; register reads set it to their start
        // address.
        QCOMPARE(setsRoute(*r), currentCommand >= 0);
        if (currentCommand >= 0)
            QCOMPARE(int(r->routeRegister), currentCommand);
        QCOMPARE(r->status, status);
    }

    // Function 0x11 carries no data, so the request is just the address, the function and the CRC,
    // C0 2C being 0x2CC0 low byte first.
    void identificationRequestHasNoDataBytes() {
        const auto r = requestFor(17, 1, {});
        QCOMPARE(r->requestLength(), 4);
        QCOMPARE(rtu(*r), hex("0111C02C"));
        // 21 = 3 + 16 identification bytes + 2.
        QCOMPARE(r->replyLength, 21);
        QVERIFY(!setsRoute(*r));
        QCOMPARE(r->status, QStringLiteral("取设备标识信息"));
        // Address 0 is not refused by the builder.
        QCOMPARE(getDeviceID(0).message(), hex("0011"));
    }

    // The coil address is the button index, except for button 9, which writes coil 48 (0x30). FF00
    // switches a coil on and 0000 switches it off, and the route is the coil address.
    void outputWritesSwitchTheCoilTheButtonStandsFor_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("status");
        QTest::newRow("output 0 on")
            << 0 << true << hex("01050000FF008C3A") << QStringLiteral("设置开关量输出为ON");
        QTest::newRow("output 4 off")
            << 4 << false << hex("010500040000") << QStringLiteral("设置开关量输出为OFF");
        QTest::newRow("control button 9 is coil 48")
            << 9 << true << hex("01050030FF00") << QStringLiteral("设置开关量输出为ON");
    }
    void outputWritesSwitchTheCoilTheButtonStandsFor() {
        QFETCH(int, index);
        QFETCH(bool, on);
        QFETCH(QByteArray, wire);
        QFETCH(QString, status);
        ConsoleRequestValues v;
        v.output = index;
        v.outputOn = on;
        const auto r = requestFor(code::PutDO, 1, v);
        QCOMPARE(rtu(*r).left(wire.size()), wire);
        QVERIFY(setsRoute(*r));
        QCOMPARE(int(r->routeRegister), index == 9 ? 48 : index);
        QCOMPARE(r->status, status);
        // A write is answered by an 8-byte echo.
        QCOMPARE(r->replyLength, 8);
    }

    void controlEnableWritesCoil36PlusChannel() {
        ConsoleRequestValues v;
        v.control = 5;
        v.controlOn = true;
        auto r = requestFor(code::PutEnCon, 1, v);
        // Channel 5 is coil 36 + 5 = 41 = 0x29, and that is also the route.
        QCOMPARE(rtu(*r).left(6), hex("01050029FF00"));
        QCOMPARE(int(r->routeRegister), 41);
        // The status text depends on controlOn, as the second request shows.
        QCOMPARE(r->status, QStringLiteral("设置控温允许"));
        v.controlOn = false;
        r = requestFor(code::PutEnCon, 1, v);
        QCOMPARE(rtu(*r).left(6), hex("010500290000"));
        QCOMPARE(r->status, QStringLiteral("设置控温禁止"));
    }

    // Setting the flag moves each system register: address from 0x1C to 0x1A, baud from 0x14 to
    // 0x13, sensor from 0x15 to 0x14 and AD590 from 0x1D to 0x1B. The values are 17 = 0x11 and -5
    // = 0xFFFB.
    void systemWritesFollowTheAddressModeFlag_data() {
        QTest::addColumn<int>("requestCode");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("address, flag clear")
            << int(code::PutSysAddress) << 0 << hex("0106001C0011");
        QTest::newRow("address, flag set") << int(code::PutSysAddress) << 1 << hex("0106001A0011");
        QTest::newRow("baud, flag clear") << int(code::PutSysBaud) << 0 << hex("010600140023");
        QTest::newRow("baud, flag set") << int(code::PutSysBaud) << 1 << hex("010600130023");
        QTest::newRow("sensor, flag clear") << int(code::PutSysSensor) << 0 << hex("0106001500D4");
        QTest::newRow("sensor, flag set") << int(code::PutSysSensor) << 1 << hex("0106001400D4");
        QTest::newRow("AD590 -5, flag clear")
            << int(code::PutSysAdjAD590) << 0 << hex("0106001DFFFB");
        QTest::newRow("AD590 -5, flag set")
            << int(code::PutSysAdjAD590) << 1 << hex("0106001BFFFB");
    }
    void systemWritesFollowTheAddressModeFlag() {
        QFETCH(int, requestCode);
        QFETCH(int, flag);
        QFETCH(QByteArray, message);
        ConsoleRequestValues v;
        v.altLayout = flag != 0;
        v.sysAddress = 17;
        v.baudByte = 0x23;
        v.sensorByte = 0xD4;
        v.adjAD590 = -5;
        const auto r = requestFor(qint16(requestCode), 1, v);
        QCOMPARE(r->message(), message);
        // System writes set no route and give no status text.
        QVERIFY(!setsRoute(*r));
        QVERIFY(r->status.isEmpty());
        QCOMPARE(r->replyLength, 8);
    }

    void adjustmentOf300IsSentAs012C() {
        // Bytes 4 and 5 hold the value high byte first: 300 = 0x012C.
        QCOMPARE(putSysAdjAD590(1, false, 300).message().mid(4, 2), hex("012C"));
    }

    // The low byte of each code is the register written: sensors use 0x62 + k, and calibrations
    // step by two from 0x82, so channel 7 is 0x90 = 144. The values are 13 = 0x0D and -100 =
    // 0xFF9C.
    void channelWritesUseTheirOwnRegisters_data() {
        QTest::addColumn<int>("requestCode");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("sensor of channel 0") << 0x6062 << hex("01060062000D");
        QTest::newRow("sensor of channel 7 is register 105") << 0x6069 << hex("01060069000D");
        QTest::newRow("calibration of channel 0") << 0x6082 << hex("01060082FF9C");
        QTest::newRow("calibration of channel 1 is register 132") << 0x6084 << hex("01060084FF9C");
        QTest::newRow("calibration of channel 7 is register 144") << 0x6090 << hex("01060090FF9C");
    }
    void channelWritesUseTheirOwnRegisters() {
        QFETCH(int, requestCode);
        QFETCH(QByteArray, message);
        ConsoleRequestValues v;
        v.sensorCodes.fill(13);
        v.calibration.fill(-100);
        const auto r = requestFor(qint16(requestCode), 1, v);
        QVERIFY(r.has_value());
        QCOMPARE(r->message(), message);
        QCOMPARE(r->requestCode, qint16(requestCode));
    }

    void codesThatAreNoRequestBuildNothing_data() {
        QTest::addColumn<int>("requestCode");
        // Includes codes just outside the channel writes, such as 0x6061 and 0x606A around the
        // sensors, 0x6083 between two calibration codes and 0x6092 past channel 7. The row name is
        // the code in hex.
        for (int c : {0, 6, 16, 18, 0x3063, 0x6061, 0x606A, 0x6083, 0x6092, -1})
            QTest::newRow(qPrintable(QString::number(c, 16))) << c;
    }
    void codesThatAreNoRequestBuildNothing() {
        QFETCH(int, requestCode);
        QVERIFY(!requestFor(qint16(requestCode), 1, {}));
    }

    void theSlaveAddressIsByteZero() {
        // Byte 0 is the slave address, passed through unchanged up to 255.
        QCOMPARE(quint8(getData(200, 0).message().at(0)), quint8(200));
        QCOMPARE(quint8(getDeviceID(255).message().at(0)), quint8(255));
    }
};

QTEST_APPLESS_MAIN(RequestsTest)
#include "tst_consolerequests.moc"
