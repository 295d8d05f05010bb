// The console's controller: start-up, Run, the polling cycle, Stop, End, the
// decoding of replies into the module state, the texts it shows, the clock,
// the hand-over of the line and the failures of the port.
#include "model/systemparameters.h"
#include "tests/controllers/consolefixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using namespace qrx::test;

namespace {
// The aspects announced by the module state since the spy was made.
unsigned aspectsOf(const QSignalSpy& spy) {
    // ORs together the first argument of every recorded changed signal. A test can then compare,
    // in one value, the whole set of aspects that one reply touched.
    unsigned all = 0;
    for (const QList<QVariant>& args : spy)
        all |= args.at(0).toUInt();
    return all;
}
} // namespace

class ConsolePollingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUpHasTheDefaultsAndSendsNothing() {
        ConsoleFixture f;
        QCOMPARE(f.console.portName(), QStringLiteral("COM1"));
        QCOMPARE(f.console.rateIndex(), 3);
        QCOMPARE(f.port().portName, QStringLiteral("COM1"));
        // Speed index 3 gives 9600 baud, no parity, 8 data bits and 1 stop bit.
        QCOMPARE(f.port().settingsText(), QStringLiteral("9600,N,8,1"));
        QVERIFY(!f.port().isOpen());
        QCOMPARE(f.console.pollInterval(), 300);
        QCOMPARE(f.console.master().timeout(), 288);
        QVERIFY(!f.console.isPolling());
        QVERIFY(!f.console.isScanning());
        QVERIFY(f.console.clockRunning());
        QVERIFY(f.port().written.isEmpty());
        // The clock text comes from the fixture's FakeClock, so the date and time shown are fixed.
        QCOMPARE(f.console.clockText(), QStringLiteral("2026年12月12日    09:05:07"));
        QVERIFY(!f.console.isLogging());
        QVERIFY(!f.console.logFileShown());
        QVERIFY(f.console.errorText().isEmpty());
        QCOMPARE(f.console.replyCount(), 0);
    }

    void intervalsFollowTheChosenSpeed_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("poll");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("settings");
        // Each row pairs a speed index with the interval and time-out it gives. The time-out is
        // 23/24 of the interval, rounded: 400 gives 383.3, shown as 383.
        QTest::newRow("1200") << 0 << 1200 << 1150 << QStringLiteral("1200,N,8,1");
        QTest::newRow("2400") << 1 << 600 << 575 << QStringLiteral("2400,N,8,1");
        QTest::newRow("4800") << 2 << 400 << 383 << QStringLiteral("4800,N,8,1");
        QTest::newRow("9600") << 3 << 300 << 288 << QStringLiteral("9600,N,8,1");
        QTest::newRow("19200") << 4 << 240 << 230 << QStringLiteral("19200,N,8,1");
        QTest::newRow("38400") << 5 << 200 << 192 << QStringLiteral("38400,N,8,1");
    }
    void intervalsFollowTheChosenSpeed() {
        QFETCH(int, rate);
        QFETCH(int, poll);
        QFETCH(int, timeout);
        QFETCH(QString, settings);
        ConsoleFixture f;
        f.console.setRateIndex(rate);
        f.run();
        QCOMPARE(f.console.pollInterval(), poll);
        QCOMPARE(f.console.master().timeout(), timeout);
        QCOMPARE(f.console.portSettings(), settings);
        QCOMPARE(f.port().settingsText(), settings);
    }

    void runReadsTheModuleThenTheChannelDataForEver() {
        ConsoleFixture f;
        f.run(QStringLiteral("1"));
        QVERIFY(f.console.isPolling());
        // Each request is coded as function << 12 | start register; identification keeps its plain
        // function number, 17. So 0x31F8 is function 3 from register 504, and 0x1000 is function 1
        // from register 0. The eight start-up reads come first, then function 3 from register 0
        // repeats.
        const QList<int> expected{0x31F8, 0x3082, 0x3072, 0x3062, 0x3012, 17,
                                  0x1000, 0x2010, 0x3000, 0x3000, 0x3000};
        QList<int> got;
        for (int i = 0; i < expected.size(); ++i) {
            const QByteArray r = f.tick();
            // Every request goes to the typed address 1.
            QCOMPARE(quint8(r[0]), quint8(1));
            const int function = ConsoleFixture::functionOf(r);
            got << (function == 17 ? 17 : function << 12 | ConsoleFixture::startOf(r));
        }
        QCOMPARE(got, expected);
        QCOMPARE(f.modules.currentSlot(), 1); // empty list: slot 1 with the typed address
        QCOMPARE(int(f.modules.entry(1).address), 1);
    }

    void aTypedModuleTakesTheSlotAfterTheListedOnes() {
        ConsoleFixture f;
        ConsoleController::RunChoice choice;
        // The typed module's slot is listCount + 1. An empty list gives slot 1, and three listed
        // entries give slot 4.
        choice.listCount = 3;
        choice.typedAddress = QStringLiteral("42");
        choice.protocolIndex = 1;
        f.console.run(choice);
        QCOMPARE(f.modules.currentSlot(), 4);
        QCOMPARE(f.modules.entry(4),
                 (ModuleDirectory::Entry{42, ModuleDirectory::Protocol::Ascii, 0}));
        // 0x2A is 42, the typed address, in the first start-up read (register 504, three
        // registers) framed as ASCII.
        QCOMPARE(f.tick(), asciiFrame(hex("2A0301F80003")));
    }

    void runWithAnAddressThatIsNoSlaveAddressDoesNotStart_data() {
        QTest::addColumn<QString>("address");
        // The rows cover text, an empty address, the first value past 255 and a negative number.
        QTest::newRow("text") << QStringLiteral("abc");
        QTest::newRow("empty") << QString();
        QTest::newRow("256") << QStringLiteral("256");
        QTest::newRow("negative") << QStringLiteral("-1");
    }
    void runWithAnAddressThatIsNoSlaveAddressDoesNotStart() {
        QFETCH(QString, address);
        ConsoleFixture f;
        QSignalSpy cleared(&f.console, &ConsoleController::readingsCleared);
        f.run(address);
        QVERIFY(!f.console.isPolling());
        // A refused address changes nothing: the readings are not cleared and no slot becomes
        // current.
        QCOMPARE(f.status(), QStringLiteral("软地址必须是0到255之间的整数，未开始运行"));
        QCOMPARE(cleared.size(), 0);
        QCOMPARE(f.modules.currentSlot(), 0);
    }

    void runWithoutAPortDoesNotStart() {
        ConsoleFixture f;
        // A name made only of blanks counts as no port at all.
        f.console.setPortName(QStringLiteral("  "));
        f.run(QStringLiteral("1"));
        QVERIFY(!f.console.isPolling());
        QCOMPARE(f.status(), QStringLiteral("请选择或输入串口"));
    }

    void runUsesTheProtocolChosenForATypedModule() {
        ConsoleFixture f;
        f.run(QStringLiteral("17"), 1);
        // Protocol index 1 gives an ASCII frame for address 17 (0x11).
        QCOMPARE(f.tick(), QByteArray(":110301F80003F0\r\n"));
        // The ASCII reply to a three-register read has 11 RTU bytes less the 2 CRC bytes, so 9
        // bytes. Sent as hex that is 18 characters, plus the colon, two LRC characters and CR LF:
        // 23 in all.
        QCOMPARE(f.console.master().expectedReplyBytes(), 2 * (11 - 2) + 5);
    }

    void runWithAListedModuleTakesItsSlot_data() {
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("modelAfter");
        QTest::addColumn<QByteArray>("firstRequest");
        QTest::newRow("slot 0, ASCII, model 3") << 0 << 3 << 3 << asciiFrame(hex("070301F80003"));
        // Model 0 in the list means unknown, so the module state keeps the model 2 set below.
        QTest::newRow("slot 1, RTU, model unknown keeps the model")
            << 1 << 0 << 2 << withCrc(hex("090301F80003"));
    }
    void runWithAListedModuleTakesItsSlot() {
        QFETCH(int, slot);
        QFETCH(int, model);
        QFETCH(int, modelAfter);
        QFETCH(QByteArray, firstRequest);
        ConsoleFixture f;
        f.module.edit().DeviceModel = 2;
        f.modules.entry(0) = {7, ModuleDirectory::Protocol::Ascii, 0};
        f.modules.entry(1) = {9, ModuleDirectory::Protocol::Rtu, 0};
        // Only the chosen slot's model is set; both entries were stored with model 0.
        f.modules.entry(slot).model = model;
        QSignalSpy address(&f.console, &ConsoleController::addressShown);
        QSignalSpy protocol(&f.console, &ConsoleController::protocolShown);
        ConsoleController::RunChoice choice;
        choice.listSlot = slot;
        choice.listCount = 2;
        // With a listed slot chosen, the typed text is ignored even though it is not a number.
        choice.typedAddress = QStringLiteral("not used");
        f.console.run(choice);
        QVERIFY(f.console.isPolling());
        QCOMPARE(f.modules.currentSlot(), slot);
        QCOMPARE(address.size(), 1);
        QCOMPARE(address.first().first().toString(),
                 QString::number(f.modules.entry(slot).address));
        QCOMPARE(protocol.size(), 1);
        // The protocol index shown is 1 for the ASCII entry in slot 0 and 0 for the RTU entry in
        // slot 1.
        QCOMPARE(protocol.first().first().toInt(), slot == 0 ? 1 : 0);
        QCOMPARE(f.values().DeviceModel, modelAfter);
        QCOMPARE(f.tick(), firstRequest);
    }

    void typingAListedEntrySelectsItsModule() {
        ConsoleFixture f;
        f.modules.entry(2) = {33, ModuleDirectory::Protocol::Rtu, 2};
        QSignalSpy address(&f.console, &ConsoleController::addressShown);
        // Selecting a listed entry makes it current and shows its address without any Run.
        f.console.selectListed(2);
        QCOMPARE(f.modules.currentSlot(), 2);
        QCOMPARE(address.size(), 1);
        QCOMPARE(address.first().first().toString(), QStringLiteral("33"));
    }

    void runClearsTheReadings() {
        ConsoleFixture f;
        QSignalSpy cleared(&f.console, &ConsoleController::readingsCleared);
        f.run();
        QCOMPARE(cleared.size(), 1);
    }

    void runAgainRestartsTheStartUpReadsAndClosesThePort() {
        ConsoleFixture f;
        f.run();
        f.tick();
        f.timeOut();
        f.tick();
        f.timeOut();
        QVERIFY(f.port().isOpen());
        // Two requests, each left to time out, give an error count of 2.
        QCOMPARE(f.console.errorCount(), 2);
        QCOMPARE(f.console.errorText(), QStringLiteral("2"));
        QSignalSpy errorText(&f.console, &ConsoleController::errorTextChanged);
        // Running again closes the port and clears the count, sending exactly one empty error
        // text. The next tick reopens the port and starts again from register 504.
        f.run();
        QVERIFY(!f.port().isOpen());
        QCOMPARE(f.console.errorCount(), 0);
        QVERIFY(f.console.errorText().isEmpty());
        QCOMPARE(errorText.size(), 1);
        QVERIFY(errorText.first().first().toString().isEmpty());
        QCOMPARE(ConsoleFixture::startOf(f.tick()), 504);
        QVERIFY(f.port().isOpen());
    }

    void refreshTwiceReadsTheSensorsTwiceBeforeTheDataResumes() {
        ConsoleFixture f;
        f.run();
        // Eight ticks use up the start-up reads, so the stack has reached the channel-data reads.
        for (int i = 0; i < 8; ++i)
            f.tick();
        // Each refresh adds one sensor read from register 98. Both go out before the data reads
        // from register 0 resume.
        f.console.refreshChannelSensors();
        f.console.refreshChannelSensors();
        QCOMPARE(ConsoleFixture::startOf(f.tick()), 98);
        QCOMPARE(ConsoleFixture::startOf(f.tick()), 98);
        QCOMPARE(ConsoleFixture::startOf(f.tick()), 0);
        QCOMPARE(ConsoleFixture::startOf(f.tick()), 0);
    }

    void beforeAnyRunNothingIsSentNorSaid() {
        ConsoleFixture f;
        // Advancing the fake time by 5 s sends nothing, because polling starts only with Run.
        f.ports.time.advanceMs(5000);
        QVERIFY(f.port().written.isEmpty()); // no polling before Run
        QVERIFY(f.status().isEmpty());
    }

    // A code on the stack that stands for no request: its tick sends
    // nothing and says so; the next code goes out at the next tick.
    void aCodeOfNoRequestSendsNothingAndSaysNoSuchFunction() {
        ConsoleFixture f;
        f.run();
        // 0x7777 is accepted by the stack but names no request.
        QVERIFY(f.console.requestStack().push(qint16(0x7777)));
        const qsizetype before = f.port().written.size();
        // Over a whole poll interval the port sees no write.
        QVERIFY(f.quietFor(f.console.pollInterval()));
        QCOMPARE(f.status(), QStringLiteral("无此功能号"));
        QVERIFY(!f.tick().isEmpty());
        QCOMPARE(f.port().written.size(), before + 1);
    }

    void aFullStackRefusesThePush() {
        ConsoleFixture f;
        f.run();
        // 22 refreshes bring topIndex to 30. The next push is refused and leaves it at 30.
        for (int i = 0; i < 22; ++i)
            f.console.refreshChannelSensors();
        QCOMPARE(f.console.requestStack().topIndex, 30);
        // Pushes that still fit set no status text.
        QVERIFY(f.status().isEmpty());
        QSignalSpy status(&f.console, &LineController::statusChanged);
        f.console.refreshChannelSensors();
        QCOMPARE(f.console.requestStack().topIndex, 30);
        QCOMPARE(f.status(), QStringLiteral("请求队列已满，本次操作未执行"));
        // The refusal is reported once. toggleOutput, which also pushes, is refused in the same
        // way.
        QCOMPARE(status.size(), 1);
        f.console.toggleOutput(3);
        QCOMPARE(f.console.requestStack().topIndex, 30);
    }

    void stopHaltsPollingAndKeepsThePortOpen() {
        ConsoleFixture f;
        f.run();
        f.tick();
        f.console.stop();
        QVERIFY(!f.console.isPolling());
        QVERIFY(f.port().isOpen());
        // A reply already on its way is still decoded.
        f.answer(registerReply({0x8000, 0, 0}));
        // The register value 0x8000 gives ModAddrFlag 1.
        QCOMPARE(f.values().ModAddrFlag, quint8(1));
    }

    void theStatusShowsEachRequestAndEachReply() {
        ConsoleFixture f;
        f.run(QStringLiteral("1"));
        // Eight ticks pass the start-up reads, so the ninth reads channel data.
        for (int i = 0; i < 8; ++i)
            f.tick();
        QSignalSpy sent(&f.console, &LineController::sentFrameChanged);
        QSignalSpy received(&f.console, &LineController::receivedFrameChanged);
        QSignalSpy count(&f.console, &LineController::replyCountChanged);
        f.tick();
        QCOMPARE(f.status(), QStringLiteral("取测量实时数据"));
        QVERIFY(f.console.statusPassing()); // under way, until the reply says what came
        // The shown frame is the RTU request in upper-case hex: address 01, function 03, start
        // 0000, count 0008, then the CRC.
        QCOMPARE(f.console.sentFrame(), QStringLiteral("010300000008440C"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().first().toString(), QStringLiteral("010300000008440C"));
        // Eight registers make 1 address + 1 function + 1 count + 16 data + 2 CRC = 21 bytes. The
        // last register, 0xFFF1, read as signed 16-bit is 65521 − 65536 = −15.
        const QByteArray reply = withCrc(registerReply({1, 2, 3, 4, 5, 6, 7, 0xFFF1}));
        f.port().receive(reply);
        QCOMPARE(f.status(), QStringLiteral("取通道数据成功"));
        QVERIFY(!f.console.statusPassing());
        QCOMPARE(f.values().ChannelValue[7], -15);
        QCOMPARE(f.console.replyCount(), 1);
        QCOMPARE(count.size(), 1);
        QCOMPARE(count.first().first().toInt(), 1);
        QCOMPARE(reply.size(), 21);
        QCOMPARE(f.console.receivedFrame(), QString::fromLatin1(reply.toHex().toUpper()));
        QCOMPARE(received.size(), 1);
    }

    void anAsciiExchangeShowsItsCharacters() {
        ConsoleFixture f;
        f.run(QStringLiteral("1"), 1);
        f.tick();
        QCOMPARE(f.console.sentFrame(), QStringLiteral(":010301F8000300\r\n"));
        f.port().receive(asciiFrame(registerReply({0x8000, 0, 0})));
        QCOMPARE(f.console.receivedFrame(), QStringLiteral(":01030680000000000076\r\n"));
        QCOMPARE(f.values().ModAddrFlag, quint8(1));
    }

    void aDamagedReplyChangesNothingButCounts() {
        ConsoleFixture f;
        f.run();
        for (int i = 0; i < 9; ++i)
            f.tick();
        QByteArray reply = withCrc(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        // Flipping one bit in a data byte makes the CRC check fail.
        reply[5] = char(reply[5] ^ 0x10);
        QSignalSpy changed(&f.module, &ModuleState::changed);
        const ModuleValues before = f.values();
        f.port().receive(reply);
        QCOMPARE(f.status(), QStringLiteral("CRC 校验错误"));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(f.values(), before);
        QCOMPARE(f.values().ChannelCount, 0);
        // A damaged reply still counts as a reply and ends the wait for a time-out.
        QCOMPARE(f.console.replyCount(), 1);
        QVERIFY(!f.console.master().timeoutRunning());
    }

    void anotherModulesReplyCountsButIsNeverTaken() {
        // Module 1's channel data is asked for; module 2's comes first (a late
        // reply on a shared line), then module 1's own.
        ConsoleFixture f;
        f.run(QStringLiteral("1"));
        for (int i = 0; i < 9; ++i)
            f.tick();
        const qint32 errors = f.console.errorCount(); // the start-up's, unanswered
        QSignalSpy changed(&f.module, &ModuleState::changed);
        const QByteArray other =
            withCrc(registerReply({901, 902, 903, 904, 905, 906, 907, 908}, 2));
        f.port().receive(other);
        // A reply notification all the same: counted and shown, never decoded.
        QCOMPARE(f.console.replyCount(), 1);
        QCOMPARE(f.console.receivedFrame(), hexText(other));
        QCOMPARE(f.status(), QStringLiteral("收到地址2的应答，不是所询模块（地址1）的，未采用"));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(f.values().ChannelCount, 0);
        // The master counts the stray reply as stale.
        QCOMPARE(f.console.master().counts().stale, quint64(1));
        QVERIFY(f.console.master().timeoutRunning()); // its own answer is still awaited
        f.answer(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(f.console.replyCount(), 2);
        QCOMPARE(f.status(), QStringLiteral("取通道数据成功"));
        QCOMPARE(f.values().ChannelValue[0], 1);
        QVERIFY(!f.console.master().timeoutRunning());
        // The error count is unchanged, so the stray reply did not cause a time-out either.
        QCOMPARE(f.console.errorCount(), errors);
    }

    void aTimeOutShowsTheErrorCount() {
        ConsoleFixture f;
        f.run();
        f.tick();
        QVERIFY(f.console.master().timeoutRunning());
        // 287 ms is one short of the 288 ms time-out at 9600; the next millisecond triggers it.
        f.ports.time.advanceMs(287);
        QVERIFY(f.console.errorText().isEmpty());
        f.ports.time.advanceMs(1);
        QCOMPARE(f.console.errorText(), QStringLiteral("1"));
        QCOMPARE(f.console.errorCount(), 1);
    }

    void aModelThreeDataReplyRefreshesReadingsAndIndicators() {
        ConsoleFixture f;
        f.module.edit().DeviceModel = 3;
        f.run();
        for (int i = 0; i < 9; ++i)
            f.tick();
        QSignalSpy changed(&f.module, &ModuleState::changed);
        // Twelve registers, more than the eight channels, so the other indicators are decoded too.
        // The last value, 0xFF38, read as signed is 65336 − 65536 = −200, the value expected for
        // AuxValue.
        f.answer(registerReply(
            {100, 200, 300, 400, 500, 600, 700, 800, 0x8325, 0x8001, 0x0201, 0xFF38}));
        using A = ModuleState::Aspect;
        QCOMPARE(aspectsOf(changed), unsigned(A::Channels | A::Aux | A::HardAddress | A::Inputs |
                                              A::Outputs | A::Enables));
        const ModuleValues& m = f.values();
        QCOMPARE(m.ChannelCount, 8);
        QCOMPARE(m.ChannelValue[0], 100);
        QCOMPARE(m.ChannelValue[7], 800);
        QCOMPARE(m.AuxValue, qint16(-200));
        QCOMPARE(m.HardAddress, quint8(5));
        QCOMPARE(m.DIState[16], quint8(1));
        QCOMPARE(m.DIState[17], quint8(0));
        QCOMPARE(m.DIState[19], quint8(1));
        // register 9 = 0x8001: high byte bit 7 is input 7, low byte bit 0 is input 8
        QCOMPARE(m.DIState[7], quint8(1));
        QCOMPARE(m.DIState[8], quint8(1));
        QCOMPARE(m.DIState[0], quint8(0));
        QCOMPARE(m.DOState[9], quint8(1));
        QCOMPARE(m.DOState[0], quint8(1));
        QCOMPARE(m.DOState[1], quint8(0));
        QCOMPARE(m.EnConState[0], quint8(1));
        QCOMPARE(m.EnConState[7], quint8(0));
        QCOMPARE(m.EnConState[8], quint8(1));
    }

    void sixteenDataBytesLeaveTheOtherIndicatorsAlone() {
        ConsoleFixture f;
        f.run();
        // These values are set after Run, so any decoding of them by the reply below would show.
        f.module.edit().HardAddress = 9;
        f.module.edit().AuxValue = 33;
        for (int i = 0; i < 9; ++i)
            f.tick();
        QSignalSpy changed(&f.module, &ModuleState::changed);
        // Eight registers (16 data bytes) touch only the Channels aspect.
        f.answer(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(aspectsOf(changed), unsigned(ModuleState::Channels));
        QCOMPARE(f.values().HardAddress, quint8(9));
        QCOMPARE(f.values().AuxValue, qint16(33));
        QCOMPARE(f.values().ChannelValue[7], 8);
    }

    void aSystemReadFillsTheModuleFrame() {
        ConsoleFixture f;
        f.run();
        for (int i = 0; i < 5; ++i)
            f.tick(); // the fifth tick reads the system information
        QSignalSpy changed(&f.module, &ModuleState::changed);
        // series 1234, comm byte: request yes, out byte no, ASCII, 9600; sensor byte: filter no,
        // comp yes, separate yes, K; 2007-2-27 10:05, address 17, adjustment -3
        f.answer(registerReply({1234, 0x004B, 0x00DC, 2007, 2, 27, 10, 5, 17, 0xFFFD}));
        QCOMPARE(f.status(), QStringLiteral("取系统信息成功"));
        QCOMPARE(aspectsOf(changed), unsigned(ModuleState::SystemInfo));
        const SysView v = sysViewFor(f.values());
        QCOMPARE(v.series, QStringLiteral("1234"));
        QCOMPARE(v.sysSensor.index, 12);  // K
        QCOMPARE(v.separate.index, 1);    // Yes
        QCOMPARE(v.comp.index, 1);        // Yes
        QCOMPARE(v.filter.index, 1);      // No
        QCOMPARE(v.baud.index, 3);        // 9600
        QCOMPARE(v.protocolSel.index, 1); // ASCII
        QCOMPARE(v.request.index, 1);     // Yes
        QCOMPARE(v.outByte.index, 0);     // No
        // Date and time show with a leading blank and without zero padding, so minute 5 shows as
        // "5".
        QCOMPARE(v.madeDate, QStringLiteral(" 2007-2-27"));
        QCOMPARE(v.madeTime, QStringLiteral(" 10:5"));
        QCOMPARE(v.address, QStringLiteral("17"));
        QCOMPARE(v.adjAD590, QStringLiteral("-3"));
        QVERIFY(v.channelSensorsEnabled);
    }

    void codesWithoutAListEntryKeepTheRawCode() {
        ConsoleFixture f;
        f.run();
        for (int i = 0; i < 5; ++i)
            f.tick();
        // comm byte: protocol code 2, baud code 7; sensor byte bit 4 clear
        f.answer(registerReply({40000, 0x0017, 0x0000, 50000, 2, 27, 10, 5, 17, 0}));
        const SysView v = sysViewFor(f.values());
        QCOMPARE(v.series, QStringLiteral("40000"));
        QCOMPARE(v.madeDate, QStringLiteral(" 50000-2-27"));
        QCOMPARE(v.protocolSel.index, -1);
        QCOMPARE(v.protocolSel.rawCode, 2);
        QCOMPARE(v.baud.index, -1);
        QCOMPARE(v.baud.rawCode, 7);
        QVERIFY(!v.channelSensorsEnabled);
    }

    void sensorCodesAreTakenAsSent() {
        ConsoleFixture f;
        f.run();
        for (int i = 0; i < 4; ++i)
            f.tick(); // the fourth tick reads the channel sensors
        QSignalSpy changed(&f.module, &ModuleState::changed);
        // 0xFFFF is stored as −1; the other codes are kept as sent.
        f.answer(registerReply({0, 12, 19, 20, 0xFFFF, 3, 4, 5}));
        QCOMPARE(aspectsOf(changed), unsigned(ModuleState::Sensors));
        QCOMPARE(f.values().SensorCode, (std::array<qint16, 8>{0, 12, 19, 20, -1, 3, 4, 5}));
    }

    void parallelPortTimeAndCalibrationAreTaken() {
        ConsoleFixture f;
        f.run();
        f.tick();
        // The second start-up read is the calibration read.
        f.tick(); // calibration
        f.answer(registerReply({1, 0xFFFF, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(f.values().CalibCount, 8);
        QCOMPARE(f.values().CalibValue[1], qint16(-1));
        // Eight calibration values give a count of 8.
        QCOMPARE(f.status(), QStringLiteral("取8通道工程校准成功"));
        f.tick(); // parallel-port time
        f.answer(registerReply({0xDC00}));
        QCOMPARE(f.values().POutTimeText, QStringLiteral("10000"));
    }

    void identificationOutsideAScanOnlyShowsTheDevice() {
        ConsoleFixture f;
        f.module.edit().DeviceModel = 2;
        f.run();
        for (int i = 0; i < 6; ++i)
            f.tick();
        QSignalSpy found(&f.console, &ConsoleController::moduleFound);
        // Outside a scan, an identification reply only sets the device text. The model stays 2, no
        // module is found and slot 1 stays current.
        f.answer(hex("011110") + QByteArray("CCEQRX5600MVLM") + hex("0102"));
        QCOMPARE(f.values().IdentificationText, QStringLiteral("CCEQRX5600MVLM  Version1.2"));
        QCOMPARE(f.status(), QStringLiteral("取设备信息成功"));
        QCOMPARE(f.values().DeviceModel, 2);
        QCOMPARE(found.size(), 0);
        QCOMPARE(f.modules.currentSlot(), 1);
    }

    void aPortThatCannotOpenStopsPollingWithOneMessage() {
        ConsoleFixture f;
        f.port().failOpenWith = QStringLiteral("No such file or directory");
        f.run();
        QSignalSpy status(&f.console, &LineController::statusChanged);
        // The open fails, so this tick writes nothing.
        QVERIFY(f.tick().isEmpty());
        QVERIFY(!f.console.isPolling());
        QVERIFY(!f.console.master().timeoutRunning());
        QCOMPARE(f.status(),
                 QStringLiteral("串口COM1无法打开: No such file or directory，通讯已停止"));
        QCOMPARE(status.size(), 2); // the request's own text, then the one message
        // Run again once the port is there.
        f.port().failOpenWith.clear();
        f.run();
        QVERIFY(!f.tick().isEmpty());
    }

    void aFailedWriteStopsPollingWithOneMessage() {
        ConsoleFixture f;
        f.run();
        f.tick();
        f.port().failWriteWith = QStringLiteral("Resource temporarily unavailable");
        // The second tick's write fails, which stops polling and closes the port.
        QVERIFY(f.tick().isEmpty());
        QVERIFY(!f.console.isPolling());
        QVERIFY(!f.port().isOpen());
        QCOMPARE(f.status(),
                 QStringLiteral("串口COM1写入失败: Resource temporarily unavailable，通讯已停止"));
    }

    void aVanishingPortStopsPollingAndKeepsTheReadings() {
        ConsoleFixture f;
        f.run();
        for (int i = 0; i < 9; ++i)
            f.tick();
        f.answer(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        QSignalSpy status(&f.console, &LineController::statusChanged);
        // Losing the device reports once and keeps the readings already taken.
        f.port().loseDevice(QStringLiteral("Input/output error"));
        QVERIFY(!f.console.isPolling());
        QCOMPARE(f.status(), QStringLiteral("串口COM1已断开: Input/output error，通讯已停止"));
        QCOMPARE(status.size(), 1);
        QCOMPARE(f.values().ChannelValue[7], 8);
    }

    void aPortLostWhileStoppedIsReportedWithoutTheStop() {
        ConsoleFixture f;
        f.run();
        f.tick();
        f.console.stop();
        f.port().loseDevice(QStringLiteral("Input/output error"));
        // The port was already stopped, so the message has no stopped suffix.
        QCOMPARE(f.status(), QStringLiteral("串口COM1已断开: Input/output error"));
    }

    void aTypedDevicePathIsThePort() {
        ConsoleFixture f;
        // Blanks around a typed path are trimmed.
        f.console.setPortName(QStringLiteral(" /dev/ttyUSB7 "));
        QCOMPARE(f.console.portName(), QStringLiteral("/dev/ttyUSB7"));
        f.run();
        QCOMPARE(f.port().portName, QStringLiteral("/dev/ttyUSB7"));
        // The factory's port and the fixture's port carry the same name.
        QCOMPARE(f.ports.port().portName, QStringLiteral("/dev/ttyUSB7"));
    }

    void endClosesThePortAndStopsEverything() {
        ConsoleFixture f;
        QSignalSpy end(&f.console, &ConsoleController::endRequested);
        f.run();
        f.tick();
        QVERIFY(f.port().isOpen());
        f.console.end();
        QCOMPARE(end.size(), 1);
        QVERIFY(!f.port().isOpen());
        QVERIFY(!f.console.isPolling());
        QVERIFY(!f.console.master().timeoutRunning());
    }

    void theClockShowsTheTimeOnceASecond() {
        ConsoleFixture f;
        QSignalSpy clock(&f.console, &ConsoleController::clockChanged);
        f.ports.time.advanceMs(1000);
        // The fake clock has not moved, so 1000 ms of timer time shows nothing new.
        QCOMPARE(clock.size(), 0); // the same second again
        // The clock now reads a second later, but the change is shown only at the next full 1000
        // ms tick.
        f.clock.time = f.clock.time.addSecs(1);
        f.ports.time.advanceMs(999);
        QCOMPARE(clock.size(), 0); // not before the next second
        f.ports.time.advanceMs(1);
        QCOMPARE(clock.size(), 1);
        QCOMPARE(clock.first().first().toString(), QStringLiteral("2026年12月12日    09:05:08"));
        QCOMPARE(f.console.clockText(), QStringLiteral("2026年12月12日    09:05:08"));
    }

    void releasingTheLineStopsEverythingThatTalks_data() {
        QTest::addColumn<bool>("stopClock");
        QTest::newRow("control window") << false;
        QTest::newRow("alarm window: the clock stops too") << true;
    }
    void releasingTheLineStopsEverythingThatTalks() {
        QFETCH(bool, stopClock);
        ConsoleFixture f;
        f.run();
        f.tick();
        QSignalSpy released(&f.console, &ConsoleController::lineReleased);
        QSignalSpy progress(&f.console, &ConsoleController::scanProgressChanged);
        // stopClock decides whether the clock stops too. Either way the scan progress ends with
        // false.
        f.console.releaseLine(stopClock);
        QCOMPARE(released.size(), 1);
        QVERIFY(!f.console.isPolling());
        QVERIFY(!f.console.master().timeoutRunning());
        QVERIFY(!f.port().isOpen());
        QCOMPARE(f.console.clockRunning(), !stopClock);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().first().toBool(), false);
    }

    void releasingTheLineStopsAScan() {
        ConsoleFixture f;
        // A scan can start without Run.
        f.console.scan();
        f.scanTick();
        QVERIFY(f.console.isScanning());
        f.console.releaseLine(false);
        QVERIFY(!f.console.isScanning());
    }

    void theLineComesBackWithPollingAndTheClock() {
        ConsoleFixture f;
        f.run();
        f.tick();
        f.console.releaseLine(true);
        QSignalSpy back(&f.console, &ConsoleController::lineTakenBack);
        // Taking back a line released with the clock stopped restarts both polling and the clock,
        // with no time-out pending.
        f.console.takeLineBack();
        QCOMPARE(back.size(), 1);
        QVERIFY(f.console.isPolling());
        QVERIFY(f.console.clockRunning());
        QVERIFY(!f.console.master().timeoutRunning());
        QCOMPARE(f.console.pollInterval(), 300);
        QCOMPARE(f.console.master().timeout(), 288);
        // The stack carries on where it was.
        QCOMPARE(ConsoleFixture::startOf(f.tick()), 130);
        QVERIFY(f.port().isOpen());
    }

    void theLineComesBackAtTheChosenSpeedAndPort() {
        ConsoleFixture f;
        f.run();
        f.console.releaseLine(false);
        // Changes made while the line is released take effect when it is taken back: index 5 gives
        // 200 ms, 192 ms and 38400 baud.
        f.console.setRateIndex(5);
        f.console.setPortName(QStringLiteral("COM2"));
        f.console.takeLineBack();
        QCOMPARE(f.console.pollInterval(), 200);
        QCOMPARE(f.console.master().timeout(), 192);
        QCOMPARE(f.port().portName, QStringLiteral("COM2"));
        QCOMPARE(f.port().settingsText(), QStringLiteral("38400,N,8,1"));
    }
    void aLeaseBringsTheConsoleBackToWhatItWasDoing_data() {
        QTest::addColumn<int>("before"); // 0 stopped, 1 polling, 2 scanning
        QTest::addColumn<bool>("polling");
        QTest::newRow("stopped") << 0 << false;
        QTest::newRow("polling") << 1 << true;
        QTest::newRow("scanning: the scan does not resume") << 2 << false;
    }
    void aLeaseBringsTheConsoleBackToWhatItWasDoing() {
        QFETCH(int, before);
        QFETCH(bool, polling);
        using State = ConsoleController::LineState;
        ConsoleFixture f;
        if (before >= 1)
            f.run(QStringLiteral("1"));
        if (before == 2)
            f.console.scan();
        // Lending the line stops polling, scanning and the clock.
        auto lease = f.console.lendLine(true);
        QVERIFY(lease.held());
        QCOMPARE(f.console.lineState(), State::Lent);
        QVERIFY(!f.console.isPolling() && !f.console.isScanning());
        QVERIFY(!f.console.clockRunning());
        // Returning the lease clears it; polling resumes only if it was on before, and a scan is
        // not resumed.
        f.console.returnLine(lease);
        QVERIFY(!lease.held());
        QCOMPARE(f.console.isPolling(), polling);
        QCOMPARE(f.console.lineState(), polling ? State::Polling : State::Idle);
        QVERIFY(!f.console.isScanning());
        QVERIFY(f.console.clockRunning());
    }

    void aLeaseIsReturnedOnceAndOnlyByItsHolder() {
        // The control window returns twice (its second pass 100 ms later);
        // meanwhile the alarm window has the line: it keeps it.
        ConsoleFixture f;
        f.run(QStringLiteral("1"));
        QSignalSpy back(&f.console, &ConsoleController::lineTakenBack);
        auto control = f.console.lendLine(false);
        // A copy of the lease stands for the control window's second pass.
        auto firstPass = control;
        f.console.returnLine(control);
        QCOMPARE(back.size(), 1);
        QVERIFY(f.console.isPolling());
        auto alarm = f.console.lendLine(true);
        // The copy comes from an earlier lending, so it cannot return the line the alarm window
        // now holds.
        f.console.returnLine(firstPass);
        QCOMPARE(back.size(), 1);
        QCOMPARE(f.console.lineState(), ConsoleController::LineState::Lent);
        QVERIFY(!f.console.isPolling());
        f.console.returnLine(alarm);
        QCOMPARE(back.size(), 2);
        QVERIFY(f.console.isPolling());
        // A second return of the same lease is ignored.
        f.console.returnLine(alarm);
        QCOMPARE(back.size(), 2);
    }
};

QTEST_GUILESS_MAIN(ConsolePollingTest)
#include "tst_console_polling.moc"
