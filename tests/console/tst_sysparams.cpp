// The system-parameter view and the conversion of the edits back into bytes.
#include "console/commandstack.h"
#include "console/modulescan.h"
#include "console/sysparams.h"

#include <QTest>

using namespace qrx;

// Each test hands plain structs (ModuleState, SysEdits, LinkState, CommandStack) to the free
// functions and checks what comes back, so no window or serial port is involved.
class SysParamsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the two bytes read from the module, eight list selections in the order named
    // on the column, and the bytes and change flags that ChangeParameter must produce.
    void editsBecomeTheConfigurationBytes_data() {
        QTest::addColumn<int>("sensorByte");
        QTest::addColumn<int>("baudByte");
        QTest::addColumn<QList<int>>(
            "lists"); // sensor seperate comp filter baud outByte request protocol
        QTest::addColumn<int>("newSensor");
        QTest::addColumn<int>("newBaud");
        QTest::addColumn<bool>("sensorChanged");
        QTest::addColumn<bool>("baudChanged");
        // A selection of -1 stands for a list with nothing picked, and the row using it expects
        // both bytes to come back unchanged with neither flag set.
        const QList<int> none{-1, -1, -1, -1, -1, -1, -1, -1};
        QTest::newRow("nothing selected changes nothing")
            << 0xA5 << 0xC3 << none << 0xA5 << 0xC3 << false << false;
        // Every list is picked here, and the expected bytes equal the ones read, yet both flags
        // are expected set. Compare the later row where a lone filter pick that leaves the byte as
        // it was is not flagged.
        QTest::newRow("right after a read both bytes are written unchanged")
            << 0x1C << 0x0B << QList<int>{12, 1, 0, 0, 3, 0, 0, 1} << 0x1C << 0x0B << true << true;
        // Filter selection 1 ("No") on 0x00 must give 0x80. The baud list is untouched, so
        // baudChanged stays false.
        QTest::newRow("filter No sets bit 7")
            << 0x00 << 0 << QList<int>{-1, -1, -1, 1, -1, -1, -1, -1} << 0x80 << 0 << true << false;
        QTest::newRow("filter Yes clears bit 7")
            << 0x80 << 0 << QList<int>{-1, -1, -1, 0, -1, -1, -1, -1} << 0x00 << 0 << true << false;
        QTest::newRow("filter Yes on a clear bit is no change")
            << 0x00 << 0 << QList<int>{-1, -1, -1, 0, -1, -1, -1, -1} << 0x00 << 0 << false
            << false;
        // Sensor 3 with the other three sensor-byte lists at 0 on 0x20 gives 0x23. Bit 5 survives,
        // and filter 0 leaves bit 7 clear.
        QTest::newRow("bit 5 of the sensor byte is kept")
            << 0x20 << 0 << QList<int>{3, 0, 0, 0, -1, -1, -1, -1} << 0x23 << 0 << true << false;
        // The out-byte choice acts on the baud byte, not the sensor byte: 0x00 becomes 0x20, and
        // only baudChanged is expected.
        QTest::newRow("out byte yes on an all-zero byte sets bit 5")
            << 0 << 0x00 << QList<int>{-1, -1, -1, -1, -1, 1, -1, -1} << 0 << 0x20 << false << true;
        // 0xDF already has every bit but bit 5, so setting bit 5 yields 0xFF. Out-byte Yes is a
        // single-bit OR, not a rewrite of the byte.
        QTest::newRow("out byte yes keeps the other bits")
            << 0 << 0xDF << QList<int>{-1, -1, -1, -1, -1, 1, -1, -1} << 0 << 0xFF << false << true;
        // 0xC0 has bits 6 and 7 set; request 0 clears only bit 6, leaving 0x80.
        QTest::newRow("request No clears bit 6, bit 7 kept")
            << 0 << 0xC0 << QList<int>{-1, -1, -1, -1, -1, -1, 0, -1} << 0 << 0x80 << false << true;
        // Baud selection 5 and protocol selection 1 on a zero byte are expected to yield 0x0D.
        QTest::newRow("38400 ASCII")
            << 0 << 0x00 << QList<int>{-1, -1, -1, -1, 5, -1, -1, 1} << 0 << 0x0D << false << true;
    }
    // Copies the eight selections into a SysEdits, runs ChangeParameter against a module holding
    // the two given bytes, and checks both bytes and both flags.
    void editsBecomeTheConfigurationBytes() {
        QFETCH(int, sensorByte);
        QFETCH(int, baudByte);
        QFETCH(QList<int>, lists);
        QFETCH(int, newSensor);
        QFETCH(int, newBaud);
        QFETCH(bool, sensorChanged);
        QFETCH(bool, baudChanged);
        ModuleState m;
        m.SysSensorByte = quint8(sensorByte);
        m.SysBaudByte = quint8(baudByte);
        SysEdits e;
        e.sysSensor = lists[0];
        e.seperate = lists[1];
        e.comp = lists[2];
        e.filter = lists[3];
        e.baud = lists[4];
        e.outByte = lists[5];
        e.request = lists[6];
        e.protocolSel = lists[7];
        // Both texts must parse, because the test requires an empty error. The test also expects
        // neither value to count as changed against a freshly made ModuleState.
        e.address = QStringLiteral("0");
        e.adjAD590 = QStringLiteral("0");
        const SysChange c = ChangeParameter(e, m);
        QVERIFY(c.error.isEmpty());
        QCOMPARE(int(c.sensorByte), newSensor);
        QCOMPARE(int(c.baudByte), newBaud);
        QCOMPARE(c.sensorChanged, sensorChanged);
        QCOMPARE(c.baudChanged, baudChanged);
        QVERIFY(!c.addressChanged);
        QVERIFY(!c.adjChanged);
    }

    // Address and cold-adjustment texts are checked against a module whose address is 17 and
    // adjustment is -3 (set in the test body). Error rows carry the exact message expected.
    void addressAndAdjustment_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("adj");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("newAddress");
        QTest::addColumn<int>("newAdj");
        QTest::addColumn<bool>("addressChanged");
        QTest::addColumn<bool>("adjChanged");
        // Texts equal to the module's own values parse without error and raise neither flag.
        QTest::newRow("same values") << "17"
                                     << "-3"
                                     << "" << 17 << -3 << false << false;
        QTest::newRow("new address") << "18"
                                     << "-3"
                                     << "" << 18 << -3 << true << false;
        // The adjustment is clamped into -128..127 rather than refused, and the clamped value
        // counts as a change against -3.
        QTest::newRow("200 is limited to 127") << "17"
                                               << "200"
                                               << "" << 17 << 127 << false << true;
        QTest::newRow("-300 is limited to -128") << "17"
                                                 << "-300"
                                                 << "" << 17 << -128 << false << true;
        // 2.5 becomes 2, not 3, so a half does not simply round upward.
        QTest::newRow("2.5 rounds to 2") << "17"
                                         << "2.5"
                                         << "" << 17 << 2 << false << true;
        // Non-numeric address text is refused with the address message, and no value is accepted.
        QTest::newRow("address text") << "abc"
                                      << "0"
                                      << "软地址必须是0到255之间的整数" << 0 << 0 << false << false;
        // 256 is one past the accepted 0..255, so it gets the same message as text.
        QTest::newRow("address 256") << "256"
                                     << "0"
                                     << "软地址必须是0到255之间的整数" << 0 << 0 << false << false;
        // Only the adjustment text is bad here. The address "17" is fine, but the whole change is
        // still reported as an error.
        QTest::newRow("adjustment text") << "17"
                                         << "x"
                                         << "冷校准必须是数字" << 0 << 0 << false << false;
    }
    void addressAndAdjustment() {
        QFETCH(QString, address);
        QFETCH(QString, adj);
        QFETCH(QString, error);
        QFETCH(int, newAddress);
        QFETCH(int, newAdj);
        QFETCH(bool, addressChanged);
        QFETCH(bool, adjChanged);
        ModuleState m;
        m.SysAddress = 17;
        m.SysAdjAD590 = -3;
        SysEdits e;
        e.address = address;
        e.adjAD590 = adj;
        const SysChange c = ChangeParameter(e, m);
        // The error text is compared exactly, so changing the wording of a message breaks this
        // test.
        QCOMPARE(c.error, error);
        // When an error is expected, the value and flag columns of that row are not compared.
        if (!error.isEmpty())
            return;
        QCOMPARE(int(c.address), newAddress);
        QCOMPARE(int(c.adjAD590), newAdj);
        QCOMPARE(c.addressChanged, addressChanged);
        QCOMPARE(c.adjChanged, adjChanged);
    }

    // sysViewFor turns the module's stored date, time and series number into display strings.
    void theViewOfAModuleMadeOn27February2007() {
        ModuleState m;
        m.SysYear = 2007;
        m.SysMonth = 2;
        m.SysDay = 27;
        m.SysHour = 10;
        m.SysMinute = 5;
        m.SysSeries = 65535;
        const SysView v = sysViewFor(m);
        // The date starts with a blank and the month is not zero-padded: February gives "2", not
        // "02".
        QCOMPARE(v.madeDate, QStringLiteral(" 2007-2-27"));
        // The time follows the same form: minute 5 shows as "5", not "05".
        QCOMPARE(v.madeTime, QStringLiteral(" 10:5"));
        // Series 65535 is shown as an unsigned decimal, not as -1.
        QCOMPARE(v.series, QStringLiteral("65535"));
    }

    // Pushes are all-or-nothing: a push that would not fit whole is refused and leaves the room
    // unchanged.
    void theStackRefusesWhatDoesNotFitWhole() {
        CommandStack s;
        s.loadStartup();
        // After loadStartup there is room for 22 entries.
        QCOMPARE(s.room(), 22);
        // Pushing three values takes three places (22 - 3 = 19), and top() returns the last one
        // pushed.
        QVERIFY(s.push({1, 2, 3}));
        QCOMPARE(s.top(), qint16(3));
        QCOMPARE(s.room(), 19);
        // Twenty values exceed the 19 places left, so the push returns false and nothing is
        // stored.
        QVERIFY(!s.push(std::initializer_list<qint16>(
            {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})));
        QCOMPARE(s.room(), 19);
        // Popping 40 times, far more than was pushed, must stop at CommandTop 0 rather than go
        // below it.
        for (int i = 0; i < 40; ++i)
            s.pop();
        QCOMPARE(s.CommandTop, 0);
        // After the pops, top() still yields 3.
        QCOMPARE(s.top(), qint16(3));
    }

    // Runs the scan tick by tick for up to 520 ticks, stopping on the first Ended. It records the
    // address and protocol that slot 0 holds at each Probe tick.
    void theScanProbesEveryAddressAsciiFirstAndEndsOnTick513() {
        LinkState link;
        qint16 protocol = 0;
        startScan(link, protocol);
        QList<QPair<int, int>> probes;
        int ended = 0;
        for (int tick = 1; tick <= 520 && !ended; ++tick) {
            // Skip is allowed only on the first two ticks.
            switch (scanTick(link, protocol)) {
            case ScanStep::Probe:
                probes << qMakePair(int(link.AddressTable[0]), int(link.ProtocolTable[0]));
                break;
            case ScanStep::Ended:
                ended = tick;
                break;
            case ScanStep::Skip:
                QVERIFY(tick <= 2);
                break;
            }
            // Until the end, the count of ticks done equals the tick number. After Ended it stays
            // at 512, not 513.
            QCOMPARE(scanTicksDone(link, protocol), ended ? 512 : tick);
        }
        // Two skips plus 255 addresses times two protocols is 2 + 510 = 512 ticks, so Ended comes
        // on tick 513.
        QCOMPARE(ended, 513);
        QCOMPARE(probes.size(), 510);
        // Each address is probed in ASCII first, then RTU, from address 1 up to address 255.
        QCOMPARE(probes.first(), qMakePair(1, int(ProtocolAscii)));
        QCOMPARE(probes[1], qMakePair(1, int(ProtocolRtu)));
        QCOMPARE(probes.last(), qMakePair(255, int(ProtocolRtu)));
        // Ending the scan clears ScanActive.
        QCOMPARE(link.ScanActive, qint16(0));
    }

    // After three ticks (two skips, then the probe of address 1 in ASCII), a recognised
    // identification reply fills the slot and moves CurrentSlot on. An unrecognised reply leaves
    // CurrentSlot where it is.
    void aRecognisedModuleTakesTheSlotAndTheNextProbeTheNext() {
        LinkState link;
        ModuleState m;
        qint16 protocol = 0;
        startScan(link, protocol);
        for (int i = 0; i < 3; ++i)
            scanTick(link, protocol); // tick 3: address 1, ASCII
        // The reply string decides the model. recordModule returns the label for the probed
        // address and sets DeviceModel to 2.
        QCOMPARE(recordModule(link, m, QStringLiteral("CCIQRX5600CONM"), protocol),
                 std::optional<QString>(QStringLiteral("MOD(1)")));
        QCOMPARE(m.DeviceModel, 2);
        // The slot keeps the protocol the probe used, ASCII, and also the model.
        QCOMPARE(link.ProtocolTable[0], qint16(ProtocolAscii));
        QCOMPARE(link.ModelTable[0], qint16(2)); // Run takes the model with the slot
        QCOMPARE(link.CurrentSlot, qint16(1));
        // An unrecognised reply returns no label and resets DeviceModel to 0, but leaves
        // CurrentSlot at 1.
        QCOMPARE(recordModule(link, m, QStringLiteral("SOMETHINGELSE!"), protocol), std::nullopt);
        QCOMPARE(m.DeviceModel, 0);
        QCOMPARE(link.CurrentSlot, qint16(1));
    }
};

// No QApplication is created, since nothing in these tests builds a widget.
QTEST_APPLESS_MAIN(SysParamsTest)
#include "tst_sysparams.moc"
