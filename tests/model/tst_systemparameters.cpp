// The system-parameter view of the module's values and the conversion of the
// edits back into the configuration bytes, the address and the adjustment.
#include "model/systemparameters.h"

#include <QTest>

using namespace qrx;

class SystemParametersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the two configuration bytes as read, the eight list selections in the order
    // named (-1 meaning nothing selected), and the bytes expected with their changed flags.
    void editsBecomeTheConfigurationBytes_data() {
        QTest::addColumn<int>("sensorByte");
        QTest::addColumn<int>("baudByte");
        QTest::addColumn<QList<int>>(
            "lists"); // sensor separate comp filter baud outByte request protocol
        QTest::addColumn<int>("newSensor");
        QTest::addColumn<int>("newBaud");
        QTest::addColumn<bool>("sensorChanged");
        QTest::addColumn<bool>("baudChanged");
        const QList<int> none{-1, -1, -1, -1, -1, -1, -1, -1};
        // With nothing selected, both bytes pass through unchanged and neither is marked changed.
        QTest::newRow("nothing selected changes nothing")
            << 0xA5 << 0xC3 << none << 0xA5 << 0xC3 << false << false;
        // Unlike a single filter selection that matches its bit, a full set of selections marks
        // both bytes changed though their values stay 0x1C and 0x0B.
        QTest::newRow("right after a read both bytes are written unchanged")
            << 0x1C << 0x0B << QList<int>{12, 1, 0, 0, 3, 0, 0, 1} << 0x1C << 0x0B << true << true;
        QTest::newRow("filter No sets bit 7")
            << 0x00 << 0 << QList<int>{-1, -1, -1, 1, -1, -1, -1, -1} << 0x80 << 0 << true << false;
        QTest::newRow("filter Yes clears bit 7")
            << 0x80 << 0 << QList<int>{-1, -1, -1, 0, -1, -1, -1, -1} << 0x00 << 0 << true << false;
        QTest::newRow("filter Yes on a clear bit is no change")
            << 0x00 << 0 << QList<int>{-1, -1, -1, 0, -1, -1, -1, -1} << 0x00 << 0 << false
            << false;
        // Bit 5 belongs to no list, so 0x20 with sensor 3 becomes 0x23.
        QTest::newRow("bit 5 of the sensor byte is kept")
            << 0x20 << 0 << QList<int>{3, 0, 0, 0, -1, -1, -1, -1} << 0x23 << 0 << true << false;
        QTest::newRow("out byte yes on an all-zero byte sets bit 5")
            << 0 << 0x00 << QList<int>{-1, -1, -1, -1, -1, 1, -1, -1} << 0 << 0x20 << false << true;
        QTest::newRow("out byte yes keeps the other bits")
            << 0 << 0xDF << QList<int>{-1, -1, -1, -1, -1, 1, -1, -1} << 0 << 0xFF << false << true;
        // 0xC0 with request No loses bit 6 and leaves 0x80.
        QTest::newRow("request No clears bit 6, bit 7 kept")
            << 0 << 0xC0 << QList<int>{-1, -1, -1, -1, -1, -1, 0, -1} << 0 << 0x80 << false << true;
        // Baud 5 and protocol 1 on a zero byte give 0x0D: 5 in bits 0 to 2 and 1 in bits 3 to 4,
        // the same layout in which 0x17 reads as baud code 7 and protocol code 2.
        QTest::newRow("38400 ASCII")
            << 0 << 0x00 << QList<int>{-1, -1, -1, -1, 5, -1, -1, 1} << 0 << 0x0D << false << true;
    }
    // Address and adjustment are given as "0" and every row expects neither flagged changed, so
    // only the two bytes vary here.
    void editsBecomeTheConfigurationBytes() {
        QFETCH(int, sensorByte);
        QFETCH(int, baudByte);
        QFETCH(QList<int>, lists);
        QFETCH(int, newSensor);
        QFETCH(int, newBaud);
        QFETCH(bool, sensorChanged);
        QFETCH(bool, baudChanged);
        ModuleValues m;
        m.SysSensorByte = quint8(sensorByte);
        m.SysBaudByte = quint8(baudByte);
        SysEdits e;
        e.sysSensor = lists[0];
        e.separate = lists[1];
        e.comp = lists[2];
        e.filter = lists[3];
        e.baud = lists[4];
        e.outByte = lists[5];
        e.request = lists[6];
        e.protocolSel = lists[7];
        e.address = QStringLiteral("0");
        e.adjAD590 = QStringLiteral("0");
        const SysChange c = changeParameter(e, m);
        QVERIFY(c.error.isEmpty());
        QCOMPARE(int(c.sensorByte), newSensor);
        QCOMPARE(int(c.baudByte), newBaud);
        QCOMPARE(c.sensorChanged, sensorChanged);
        QCOMPARE(c.baudChanged, baudChanged);
        QVERIFY(!c.addressChanged);
        QVERIFY(!c.adjChanged);
    }

    // Rows against a module holding address 17 and adjustment -3: the address must be an integer 0
    // to 255, the adjustment an integer -128 to 127 after rounding, and values outside are refused
    // rather than clamped.
    void addressAndAdjustment_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("adj");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("newAddress");
        QTest::addColumn<int>("newAdj");
        QTest::addColumn<bool>("addressChanged");
        QTest::addColumn<bool>("adjChanged");
        QTest::newRow("same values") << "17"
                                     << "-3"
                                     << "" << 17 << -3 << false << false;
        QTest::newRow("new address") << "18"
                                     << "-3"
                                     << "" << 18 << -3 << true << false;
        const QString adjRange = QStringLiteral("冷校准必须是-128到127之间的整数");
        QTest::newRow("127 is the highest") << "17"
                                            << "127"
                                            << "" << 17 << 127 << false << true;
        QTest::newRow("-128 is the lowest") << "17"
                                            << "-128"
                                            << "" << 17 << -128 << false << true;
        QTest::newRow("200 is refused, not cut to 127")
            << "17"
            << "200" << adjRange << 0 << 0 << false << false;
        QTest::newRow("-300 is refused, not cut to -128")
            << "17"
            << "-300" << adjRange << 0 << 0 << false << false;
        // 127.5 becoming 128 while 2.5 becomes 2 fits rounding halves to the even neighbour.
        QTest::newRow("127.5 rounds to 128: refused")
            << "17"
            << "127.5" << adjRange << 0 << 0 << false << false;
        QTest::newRow("2.5 rounds to 2") << "17"
                                         << "2.5"
                                         << "" << 17 << 2 << false << true;
        QTest::newRow("address text") << "abc"
                                      << "0"
                                      << "软地址必须是0到255之间的整数" << 0 << 0 << false << false;
        QTest::newRow("address 256") << "256"
                                     << "0"
                                     << "软地址必须是0到255之间的整数" << 0 << 0 << false << false;
        QTest::newRow("adjustment text") << "17"
                                         << "x" << adjRange << 0 << 0 << false << false;
    }
    void addressAndAdjustment() {
        QFETCH(QString, address);
        QFETCH(QString, adj);
        QFETCH(QString, error);
        QFETCH(int, newAddress);
        QFETCH(int, newAdj);
        QFETCH(bool, addressChanged);
        QFETCH(bool, adjChanged);
        ModuleValues m;
        m.SysAddress = 17;
        m.SysAdjAD590 = -3;
        SysEdits e;
        e.address = address;
        e.adjAD590 = adj;
        const SysChange c = changeParameter(e, m);
        // On an error the other fields are not checked, so the zeros in those rows are not
        // expected values.
        QCOMPARE(c.error, error);
        if (!error.isEmpty())
            return;
        QCOMPARE(int(c.address), newAddress);
        QCOMPARE(int(c.adjAD590), newAdj);
        QCOMPARE(c.addressChanged, addressChanged);
        QCOMPARE(c.adjChanged, adjChanged);
    }

    // changeParameter then applyChange: 0x1C with filter No gains bit 7, giving 0x9C; 0x0B with
    // baud 5 has its low three bits 011 replaced by 101, giving 0x0D; address and adjustment take
    // the edited numbers.
    void aConversionIsStoredWhole() {
        ModuleValues m;
        m.SysSensorByte = 0x1C;
        m.SysBaudByte = 0x0B;
        m.SysAddress = 17;
        m.SysAdjAD590 = -3;
        SysEdits e;
        e.filter = 1;
        e.baud = 5;
        e.address = QStringLiteral("9");
        e.adjAD590 = QStringLiteral("100");
        applyChange(changeParameter(e, m), m);
        QCOMPARE(int(m.SysSensorByte), 0x9C);
        QCOMPARE(int(m.SysBaudByte), 0x0D);
        QCOMPARE(int(m.SysAddress), 9);
        QCOMPARE(m.SysAdjAD590, qint16(100));
    }

    void aColdAdjustmentOutsideTheRangeThatTheModuleShowsStays() {
        // One model reports the adjustment as an unsigned byte: 200 shown and
        // left as it is writes nothing and refuses nothing else.
        ModuleValues m;
        // The held adjustment 200 is outside -128 to 127, yet the same text given back is not a
        // change and is not checked against the range, while the filter edit still goes through.
        m.SysAddress = 17;
        m.SysAdjAD590 = 200;
        SysEdits e;
        e.address = QStringLiteral("17");
        e.adjAD590 = QStringLiteral("200");
        e.filter = 1;
        const SysChange c = changeParameter(e, m);
        QVERIFY(c.error.isEmpty());
        QVERIFY(!c.adjChanged);
        QVERIFY(c.sensorChanged);
        // The change still carries 200, the value shown.
        QCOMPARE(c.adjAD590, qint16(200));
    }

    void theViewOfAModuleMadeOn27February2007() {
        ModuleValues m;
        m.SysYear = 2007;
        m.SysMonth = 2;
        m.SysDay = 27;
        m.SysHour = 10;
        m.SysMinute = 5;
        m.SysSeries = 65535;
        // Date and time are written without zero padding and after a leading space, e.g. month 2
        // as "2" and minute 5 as "5"; the series is the plain decimal number.
        const SysView v = sysViewFor(m);
        QCOMPARE(v.madeDate, QStringLiteral(" 2007-2-27"));
        QCOMPARE(v.madeTime, QStringLiteral(" 10:5"));
        QCOMPARE(v.series, QStringLiteral("65535"));
    }

    void theListsShowTheConfigurationBytes() {
        // comm byte: request yes, out byte no, ASCII, 9600; sensor byte:
        // filter no, comp yes, separate yes, K
        ModuleValues m;
        m.SysBaudByte = 0x4B;
        m.SysSensorByte = 0xDC;
        m.SysAddress = 17;
        m.SysAdjAD590 = -3;
        const SysView v = sysViewFor(m);
        // Sensor index 12 is the low four bits, 0xC, of 0xDC; bit 4 set also turns channel sensors
        // on.
        QCOMPARE(v.sysSensor.index, 12);
        QCOMPARE(v.separate.index, 1);
        QCOMPARE(v.comp.index, 1);
        QCOMPARE(v.filter.index, 1);
        // In 0x4B, bits 0 to 2 hold 3 for the baud index and bits 3 to 4 hold 1 for the protocol.
        QCOMPARE(v.baud.index, 3);
        QCOMPARE(v.protocolSel.index, 1);
        QCOMPARE(v.request.index, 1);
        QCOMPARE(v.outByte.index, 0);
        QCOMPARE(v.address, QStringLiteral("17"));
        QCOMPARE(v.adjAD590, QStringLiteral("-3"));
        QVERIFY(v.channelSensorsEnabled);
    }

    void codesWithoutAListEntryKeepTheirRawCode() {
        // protocol code 2, baud code 7; sensor byte bit 4 clear
        ModuleValues m;
        m.SysBaudByte = 0x17;
        m.SysSensorByte = 0x00;
        const SysView v = sysViewFor(m);
        // A code with no list entry gives index -1 and keeps its raw code.
        QCOMPARE(v.protocolSel.index, -1);
        QCOMPARE(v.protocolSel.rawCode, 2);
        QCOMPARE(v.baud.index, -1);
        QCOMPARE(v.baud.rawCode, 7);
        QVERIFY(!v.channelSensorsEnabled);
    }
};

// QTEST_APPLESS_MAIN runs the tests without creating any application object.
QTEST_APPLESS_MAIN(SystemParametersTest)
#include "tst_systemparameters.moc"
