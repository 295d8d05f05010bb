// The console's start-up, Run, the polling cycle, Stop, End and the decoding
// of replies into the window.
#include "console/indicator.h"
#include "tests/console/consolefixture.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using namespace qrx::test;

namespace {
// Counts the style changes of the widgets it watches.
class StyleChangeCounter final : public QObject {
public:
    // The counter belongs to the caller and must outlive every widget the filter is installed on.
    explicit StyleChangeCounter(int* count) : m_count(count) {}
    // Returns false so the watched widget still receives every event; only StyleChange is counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::StyleChange)
            ++*m_count;
        return false;
    }

private:
    int* m_count;
};
} // namespace

class ConsolePollingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Construction configures the port as COM1 at "9600,N,8,1" but does not open it. Only the
    // clock display timer runs. The date line comes from FakeClock's fixed time.
    void startUpShowsTheDefaultsAndSendsNothing() {
        ConsoleFixture f;
        QCOMPARE(f.form.windowTitle(), QStringLiteral("QRX5600/MVL1900模块测试设置程序"));
        QCOMPARE(f.form.ComPort->currentText(), QStringLiteral("COM1"));
        QCOMPARE(f.form.ComPort->itemText(3), QStringLiteral("COM4"));
        QCOMPARE(f.form.CommRate->currentText(), QStringLiteral("9600"));
        QCOMPARE(f.form.Protocol->currentText(), QStringLiteral("RTU"));
        QCOMPARE(f.port.portName, QStringLiteral("COM1"));
        QCOMPARE(f.port.settingsText, QStringLiteral("9600,N,8,1"));
        QVERIFY(!f.port.isOpen());
        QCOMPARE(f.form.Timer1.interval(), 300);
        QCOMPARE(f.form.consoleLink().timMscon.interval(), 288);
        QVERIFY(!f.form.Timer1.isActive());
        QVERIFY(!f.form.ScanModTimer.isActive());
        QVERIFY(f.form.DisTimer.isActive());
        QVERIFY(f.port.written.isEmpty());
        QCOMPARE(f.form.ModNO->count(), 0);
        QCOMPARE(f.form.NowDis->text(), QStringLiteral("2026年12月12日    09:05:07"));
        QVERIFY(!f.form.FileDis->isEnabled());
        QVERIFY(!f.form.Label39->isEnabled());
        // The list has twenty entries, and both 16 and 19 read R200K.
        QCOMPARE(f.form.ChnlSensor[0]->count(), 20);
        QCOMPARE(f.form.ChnlSensor[0]->itemText(19), QStringLiteral("R200K"));
        QCOMPARE(f.form.ChnlSensor[0]->itemText(16), QStringLiteral("R200K"));
        QCOMPARE(f.form.OutByte->itemText(1), QStringLiteral("yes"));
    }

    // Rate is the CommRate index; poll is Timer1's interval and timeout is timMscon's, both in
    // milliseconds. In every row the timeout is a little shorter than the poll interval, e.g. 300
    // and 288 at 9600.
    void intervalsFollowTheChosenSpeed_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("poll");
        QTest::addColumn<int>("timeout");
        QTest::newRow("1200") << 0 << 1200 << 1150;
        QTest::newRow("2400") << 1 << 600 << 575;
        QTest::newRow("4800") << 2 << 400 << 383;
        QTest::newRow("9600") << 3 << 300 << 288;
        QTest::newRow("19200") << 4 << 240 << 230;
        QTest::newRow("38400") << 5 << 200 << 192;
    }
    void intervalsFollowTheChosenSpeed() {
        QFETCH(int, rate);
        QFETCH(int, poll);
        QFETCH(int, timeout);
        ConsoleFixture f;
        f.form.CommRate->setCurrentIndex(rate);
        f.form.Start_Click();
        QCOMPARE(f.form.Timer1.interval(), poll);
        QCOMPARE(f.form.consoleLink().timMscon.interval(), timeout);
        // The settings string is the chosen speed followed by ",N,8,1".
        QCOMPARE(f.port.settingsText, f.form.CommRate->currentText() + QStringLiteral(",N,8,1"));
    }

    // Each request is coded as function << 12 | start register. The eight start-up reads are
    // 0x31F8 (function 3 at 504), 0x3082 (130), 0x3072 (114), 0x3062 (98), 0x3012 (18), function
    // 17, 0x1000 and 0x2010. After them, function 3 at register 0 repeats on every tick.
    void runReadsTheModuleThenTheChannelDataForEver() {
        ConsoleFixture f;
        f.form.Address->setText(QStringLiteral("1"));
        f.form.Start_Click();
        QVERIFY(f.form.Timer1.isActive());
        const QList<int> expected{0x31F8, 0x3082, 0x3072, 0x3062, 0x3012, 17,
                                  0x1000, 0x2010, 0x3000, 0x3000, 0x3000};
        QList<int> got;
        for (int i = 0; i < expected.size(); ++i) {
            const QByteArray r = f.tick();
            QCOMPARE(quint8(r[0]), quint8(1));
            const int function = ConsoleFixture::functionOf(r);
            // Function 17 has no start register, so it keeps 17 as its own code.
            got << (function == 17 ? 17 : function << 12 | ConsoleFixture::startOf(r));
        }
        QCOMPARE(got, expected);
        QCOMPARE(f.link.CurrentSlot, qint16(1)); // empty list: slot 1 with the typed address
        QCOMPARE(f.link.AddressTable[1], qint16(1));
    }

    // Non-numeric, empty, 256 and -1 all fall outside the accepted 0 to 255 range.
    void runWithAnAddressThatIsNoSlaveAddressDoesNotStart_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("text") << QStringLiteral("abc");
        QTest::newRow("empty") << QString();
        QTest::newRow("256") << QStringLiteral("256");
        QTest::newRow("negative") << QStringLiteral("-1");
    }
    void runWithAnAddressThatIsNoSlaveAddressDoesNotStart() {
        QFETCH(QString, address);
        ConsoleFixture f;
        f.form.Address->setText(address);
        f.form.Start_Click();
        QVERIFY(!f.form.Timer1.isActive());
        QCOMPARE(f.status(), QStringLiteral("软地址必须是0到255之间的整数，未开始运行"));
    }

    // Gives the ASCII frame for the first start-up read: address 0x11, function 03, start 01F8,
    // three registers. The LRC F0 is the two's complement of the byte sum 0x110's low byte 0x10.
    void runUsesTheProtocolChosenForATypedModule() {
        ConsoleFixture f;
        f.form.Address->setText(QStringLiteral("17"));
        f.form.Protocol->setCurrentIndex(1);
        f.form.Start_Click();
        QCOMPARE(f.tick(), QByteArray(":110301F80003F0\r\n"));
        // 11 is the RTU reply length for three registers with CRC. Without the CRC that is 9
        // bytes, or 18 hex characters, plus 5 for the colon, LRC and CR LF, which gives 23.
        QCOMPARE(f.port.threshold, 2 * (11 - 2) + 5);
    }

    // A second Start closes the port, zeroes ErrorCount and clears Text3. The next tick reopens
    // the port and begins again at register 504, so the port is opened by the tick, not by Start.
    void runAgainRestartsTheStartUpReadsAndClosesThePort() {
        ConsoleFixture f;
        f.form.Start_Click();
        f.tick();
        f.tick();
        QVERIFY(f.port.isOpen());
        f.form.consoleLink().ErrorCount = 5;
        f.form.Start_Click();
        QVERIFY(!f.port.isOpen());
        QCOMPARE(f.form.consoleLink().ErrorCount, 0);
        QVERIFY(f.form.Text3->text().isEmpty());
        QCOMPARE(ConsoleFixture::startOf(f.tick()), 504);
        QVERIFY(f.port.isOpen());
    }

    // The eight ticks use up the start-up reads. Each refresh then queues one sensor read at 98,
    // and both are sent before the data read at 0 resumes.
    void refreshTwiceReadsTheSensorsTwiceBeforeTheDataResumes() {
        ConsoleFixture f;
        f.form.Start_Click();
        for (int i = 0; i < 8; ++i)
            f.tick();
        f.form.Command10_Click();
        f.form.Command10_Click();
        QCOMPARE(ConsoleFixture::startOf(f.tick()), 98);
        QCOMPARE(ConsoleFixture::startOf(f.tick()), 98);
        QCOMPARE(ConsoleFixture::startOf(f.tick()), 0);
        QCOMPARE(ConsoleFixture::startOf(f.tick()), 0);
    }

    // With nothing queued before Start, the tick writes nothing and reports that there is no such
    // function.
    void aTickBeforeAnyRunSendsNothingAndSaysNoSuchFunction() {
        ConsoleFixture f;
        QVERIFY(f.tick().isEmpty());
        QCOMPARE(f.status(), QStringLiteral("无此功能号"));
    }

    // Start leaves CommandTop at 8, so 22 refreshes bring it to 30. After that, both a further
    // refresh and an output click are refused with the queue-full status.
    void aFullStackRefusesThePush() {
        ConsoleFixture f;
        f.form.Start_Click();
        for (int i = 0; i < 22; ++i)
            f.form.Command10_Click();
        QCOMPARE(f.form.commandStack().CommandTop, 30);
        f.form.Text2->clear();
        f.form.Command10_Click();
        QCOMPARE(f.form.commandStack().CommandTop, 30);
        QCOMPARE(f.status(), QStringLiteral("请求队列已满，本次操作未执行"));
        f.form.DOoutP_Click(3);
        QCOMPARE(f.form.commandStack().CommandTop, 30);
    }

    // Stop halts only Timer1, so the port stays open. A first register of 0x8000 in the answer to
    // the 504 read sets ModAddrFlag to 1.
    void stopHaltsPollingAndKeepsThePortOpen() {
        ConsoleFixture f;
        f.form.Start_Click();
        f.tick();
        f.form.Command7_Click();
        QVERIFY(!f.form.Timer1.isActive());
        QVERIFY(f.port.isOpen());
        // A reply already on its way is still decoded.
        f.answer(registerReply({0x8000, 0, 0}));
        QCOMPARE(f.module.ModAddrFlag, quint8(1));
    }

    // The ninth tick is the data read 01 03 0000 0008 with CRC 440C. In the reply, 0xFFF1 is shown
    // as -15 because the register is read as signed. Text1 shows all 21 bytes of the reply: 3
    // header, 16 data and 2 CRC.
    void theStatusBoxShowsEachRequestAndEachReply() {
        ConsoleFixture f;
        f.form.Address->setText(QStringLiteral("1"));
        f.form.Start_Click();
        for (int i = 0; i < 8; ++i)
            f.tick();
        f.tick();
        QCOMPARE(f.status(), QStringLiteral("取测量实时数据"));
        QCOMPARE(f.form.Text5->text(), QStringLiteral("010300000008440C"));
        f.answer(registerReply({1, 2, 3, 4, 5, 6, 7, 0xFFF1}));
        QCOMPARE(f.status(), QStringLiteral("取通道数据成功"));
        QCOMPARE(f.form.Dis[7]->text(), QStringLiteral("-15"));
        QCOMPARE(f.form.Text4->text(), QStringLiteral("1"));
        QCOMPARE(f.form.Text1->text(),
                 TurnByteToString(withCrc(registerReply({1, 2, 3, 4, 5, 6, 7, 0xFFF1})), 21));
    }

    // Byte 5 is the high byte of the second register, so flipping its bit 4 breaks the CRC. The
    // readings stay empty and the response timer stops. Text4 still counts the reply.
    void aDamagedReplyChangesNothingButCounts() {
        ConsoleFixture f;
        f.form.Start_Click();
        for (int i = 0; i < 9; ++i)
            f.tick();
        QByteArray reply = withCrc(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        reply[5] = char(reply[5] ^ 0x10);
        f.port.receive(reply);
        QCOMPARE(f.status(), QStringLiteral("CRC 校验错误"));
        QVERIFY(f.form.Dis[0]->text().isEmpty());
        QCOMPARE(f.form.Text4->text(), QStringLiteral("1"));
        QVERIFY(!f.form.consoleLink().timMscon.isActive());
    }

    // The response timer is a real Qt timer, not FakeClock. With no answer, its 288 ms run out and
    // Text3 shows one error within the two-second wait.
    void aTimeOutShowsTheErrorCount() {
        ConsoleFixture f;
        f.form.Start_Click();
        f.tick();
        QVERIFY(f.form.consoleLink().timMscon.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(f.form.Text3->text(), QStringLiteral("1"), 2000);
    }

    // A model-3 data reply carries twelve registers. The ninth, 0xFF38, is read as signed and
    // shown as -200 in Dis8. The rest fill the hardware address, the input indicators and the
    // output and enable buttons. Palette index 10 marks on and 7 marks off for the inputs.
    void aModelThreeDataReplyRefreshesReadingsAndIndicators() {
        ConsoleFixture f;
        f.module.DeviceModel = 3;
        f.form.Start_Click();
        for (int i = 0; i < 9; ++i)
            f.tick();
        f.answer(registerReply(
            {100, 200, 300, 400, 500, 600, 700, 800, 0x8325, 0x8001, 0x0201, 0xFF38}));
        QCOMPARE(f.form.Dis[0]->text(), QStringLiteral("100"));
        QCOMPARE(f.form.Dis[8]->text(), QStringLiteral("-200"));
        QCOMPARE(f.form.HardAddr->text(), QStringLiteral("5"));
        QCOMPARE(f.form.DI[16]->paletteIndex(), 10);
        QCOMPARE(f.form.DI[17]->paletteIndex(), 7);
        QCOMPARE(f.form.DI[19]->paletteIndex(), 10);
        // register 9 = 0x8001: high byte bit 7 is input 7, low byte bit 0 is input 8
        QCOMPARE(f.form.DI[7]->paletteIndex(), 10);
        QCOMPARE(f.form.DI[8]->paletteIndex(), 10);
        QCOMPARE(f.form.DI[0]->paletteIndex(), 7);
        QCOMPARE(ui::buttonColor(f.form.DOoutP[9]), 14);
        QCOMPARE(ui::buttonColor(f.form.DOoutP[0]), 14);
        QCOMPARE(ui::buttonColor(f.form.DOoutP[1]), 7);
        QCOMPARE(ui::buttonColor(f.form.EnCon[0]), 10);
        QCOMPARE(ui::buttonColor(f.form.EnCon[7]), 7);
        QCOMPARE(ui::buttonColor(f.form.EnCon[8]), 10);
    }

    void aButtonIsRestyledOnlyWhenItsColourChanges() {
        // Every model-3 data reply carries the outputs and control enables;
        // restyling all nineteen buttons on each reply was the main cost of
        // the polling.
        ConsoleFixture f;
        f.form.show(); // a hidden, unpolished button defers its restyling
        f.module.DeviceModel = 3;
        f.form.Start_Click();
        for (int i = 0; i < 9; ++i)
            f.tick();
        // Register 10 is 0x0201, the value that turns DOoutP0 and EnCon0 on.
        const QList<quint16> outputsOn{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0x0201, 0};
        f.answer(registerReply(outputsOn));
        QCOMPARE(ui::buttonColor(f.form.DOoutP[0]), ui::OutputOnColor);
        QCOMPARE(ui::buttonColor(f.form.EnCon[0]), ui::InputOnColor);
        // The counter goes on only after the first reply has coloured the buttons, so that first
        // restyling is not counted.
        int restyled = 0;
        StyleChangeCounter counter(&restyled);
        for (QPushButton* b : f.form.DOoutP)
            b->installEventFilter(&counter);
        for (QPushButton* b : f.form.EnCon)
            b->installEventFilter(&counter);
        // Each answer follows a tick so that it meets a request that is actually pending.
        f.tick();
        f.answer(registerReply(outputsOn));
        QCOMPARE(restyled, 0);
        f.tick();
        // Register 10 changes from 0x0201 to 0x0001. Of the nineteen buttons, only EnCon0 changes
        // colour; DOoutP0 stays on.
        f.answer(registerReply({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0x0001, 0}));
        QCOMPARE(restyled, 1); // EnCon0 went off
        QCOMPARE(ui::buttonColor(f.form.EnCon[0]), ui::OffColor);
        QVERIFY(f.form.EnCon[0]->styleSheet().contains(ui::paletteColor(ui::OffColor).name()));
        QCOMPARE(ui::buttonColor(f.form.DOoutP[0]), ui::OutputOnColor);
        QVERIFY(
            f.form.DOoutP[0]->styleSheet().contains(ui::paletteColor(ui::OutputOnColor).name()));
    }

    // An eight-register reply updates only Dis0 to Dis7. HardAddr and Dis8, set beforehand, keep
    // their values.
    void sixteenDataBytesLeaveTheOtherIndicatorsAlone() {
        ConsoleFixture f;
        f.form.HardAddr->setText(QStringLiteral("9"));
        f.form.Dis[8]->setText(QStringLiteral("33"));
        f.form.Start_Click();
        for (int i = 0; i < 9; ++i)
            f.tick();
        f.answer(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(f.form.HardAddr->text(), QStringLiteral("9"));
        QCOMPARE(f.form.Dis[8]->text(), QStringLiteral("33"));
        QCOMPARE(f.form.Dis[7]->text(), QStringLiteral("8"));
    }

    // The fifth tick is the system read at register 18 with ten registers. The signed adjustment
    // 0xFFFD appears as -3. Date and time are shown unpadded, each after a leading space. Sensor
    // byte 0xDC has bit 4 set, which enables Frame4.
    void aSystemReadFillsTheModuleFrame() {
        ConsoleFixture f;
        f.form.Start_Click();
        for (int i = 0; i < 5; ++i)
            f.tick(); // the fifth tick reads the system information
        // series 1234, comm byte: request yes, out byte no, ASCII, 9600; sensor byte: filter no,
        // comp yes, separate yes, K; 2007-2-27 10:05, address 17, adjustment -3
        f.answer(registerReply({1234, 0x004B, 0x00DC, 2007, 2, 27, 10, 5, 17, 0xFFFD}));
        QCOMPARE(f.status(), QStringLiteral("取系统信息成功"));
        QCOMPARE(f.form.Text6->text(), QStringLiteral("1234"));
        QVERIFY(!f.form.Text6->isEnabled());
        QCOMPARE(f.form.SysSensor->currentText(), QStringLiteral("K"));
        QCOMPARE(f.form.Seperate->currentText(), QStringLiteral("Yes"));
        QCOMPARE(f.form.Comp->currentText(), QStringLiteral("Yes"));
        QCOMPARE(f.form.Filter->currentText(), QStringLiteral("No"));
        QCOMPARE(f.form.Baud->currentText(), QStringLiteral("9600"));
        QCOMPARE(f.form.ProtocolSel->currentText(), QStringLiteral("ASCII"));
        QCOMPARE(f.form.Request->currentText(), QStringLiteral("Yes"));
        QCOMPARE(f.form.OutByte->currentText(), QStringLiteral("No"));
        QCOMPARE(f.form.MadeDate->text(), QStringLiteral(" 2007-2-27"));
        QCOMPARE(f.form.MadeTime->text(), QStringLiteral(" 10:5"));
        QVERIFY(!f.form.MadeDate->isEnabled());
        QCOMPARE(f.form.Address->text(), QStringLiteral("17"));
        QCOMPARE(f.form.AdjAD590->text(), QStringLiteral("-3"));
        QVERIFY(f.form.Frame4->isEnabled());
    }

    // The series 40000 and the year 50000 are shown unsigned. A code with no list entry leaves its
    // combo at index -1 and puts the raw code in the placeholder.
    void codesWithoutAListEntryShowTheRawCode() {
        ConsoleFixture f;
        f.form.Start_Click();
        for (int i = 0; i < 5; ++i)
            f.tick();
        // comm byte: protocol code 2, baud code 7; sensor byte bit 4 clear
        f.answer(registerReply({40000, 0x0017, 0x0000, 50000, 2, 27, 10, 5, 17, 0}));
        QCOMPARE(f.form.Text6->text(), QStringLiteral("40000"));
        QCOMPARE(f.form.MadeDate->text(), QStringLiteral(" 50000-2-27"));
        QCOMPARE(f.form.ProtocolSel->currentIndex(), -1);
        QCOMPARE(f.form.ProtocolSel->placeholderText(), QStringLiteral("2"));
        QCOMPARE(f.form.Baud->currentIndex(), -1);
        QCOMPARE(f.form.Baud->placeholderText(), QStringLiteral("7"));
        QVERIFY(!f.form.Frame4->isEnabled());
        QVERIFY(!f.form.Command4->isEnabled());
        QVERIFY(!f.form.ChnlSensor[3]->isEnabled());
    }

    // Codes 12 and 19 are listed entries. Code 20 is past the twenty-entry list. 0xFFFF is read as
    // signed, so its placeholder shows -1.
    void sensorCodesOutsideTheListShowTheRawCode() {
        ConsoleFixture f;
        f.form.Start_Click();
        for (int i = 0; i < 4; ++i)
            f.tick(); // the fourth tick reads the channel sensors
        f.answer(registerReply({0, 12, 19, 20, 0xFFFF, 3, 4, 5}));
        QCOMPARE(f.form.ChnlSensor[1]->currentText(), QStringLiteral("K"));
        QCOMPARE(f.form.ChnlSensor[2]->currentText(), QStringLiteral("R200K"));
        QCOMPARE(f.form.ChnlSensor[3]->currentIndex(), -1);
        QCOMPARE(f.form.ChnlSensor[3]->placeholderText(), QStringLiteral("20"));
        QCOMPARE(f.form.ChnlSensor[4]->placeholderText(), QStringLiteral("-1"));
    }

    // The second tick is the eight-register calibration read, where 0xFFFF is shown signed as -1.
    // The third tick reads the single parallel-port time register.
    void parallelPortTimeAndCalibrationAreShown() {
        ConsoleFixture f;
        f.form.Start_Click();
        f.tick();
        f.tick(); // calibration
        f.answer(registerReply({1, 0xFFFF, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(f.form.EngCalb[1]->text(), QStringLiteral("-1"));
        QCOMPARE(f.status(), QStringLiteral("取8通道工程校准成功"));
        f.tick(); // parallel-port time
        f.answer(registerReply({0xDC00}));
        QCOMPARE(f.form.POutTime->text(), QStringLiteral("10000"));
        QVERIFY(!f.form.POutTime->isEnabled());
    }

    // The reply's header 01 11 10 gives address 1, function 17 and 16 bytes: 14 ASCII characters,
    // then 01 02, shown as Version1.2. Outside a scan this does not change DeviceModel and adds
    // nothing to ModNO.
    void identificationOutsideAScanOnlyShowsTheDevice() {
        ConsoleFixture f;
        f.module.DeviceModel = 2;
        f.form.Start_Click();
        for (int i = 0; i < 6; ++i)
            f.tick();
        f.answer(hex("011110") + QByteArray("CCEQRX5600MVLM") + hex("0102"));
        QCOMPARE(f.form.Text12->text(), QStringLiteral("CCEQRX5600MVLM  Version1.2"));
        QCOMPARE(f.status(), QStringLiteral("取设备信息成功"));
        QCOMPARE(f.module.DeviceModel, 2);
        QCOMPARE(f.form.ModNO->count(), 0);
    }

    // The open fails on the first tick, because Start does not open the port. Polling stops with a
    // single status naming the port and the error. Once the fault is cleared, a new Start sends
    // again.
    void aPortThatCannotOpenStopsPollingWithOneMessage() {
        ConsoleFixture f;
        f.port.failOpenWith = QStringLiteral("No such file or directory");
        f.form.Start_Click();
        f.tick();
        QVERIFY(!f.form.Timer1.isActive());
        QCOMPARE(f.status(),
                 QStringLiteral("串口COM1无法打开: No such file or directory，通讯已停止"));
        // Run again once the port is there.
        f.port.failOpenWith.clear();
        f.form.Start_Click();
        QVERIFY(!f.tick().isEmpty());
    }

    // A port lost mid-run stops Timer1, while the readings already shown stay.
    void aVanishingPortStopsPollingAndKeepsTheReadings() {
        ConsoleFixture f;
        f.form.Start_Click();
        for (int i = 0; i < 9; ++i)
            f.tick();
        f.answer(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        f.port.loseDevice(QStringLiteral("Input/output error"));
        QVERIFY(!f.form.Timer1.isActive());
        QCOMPARE(f.status(), QStringLiteral("串口COM1已断开: Input/output error，通讯已停止"));
        QCOMPARE(f.form.Dis[7]->text(), QStringLiteral("8"));
    }

    // Text typed into ComPort becomes the port name as is.
    void aTypedDevicePathIsThePort() {
        ConsoleFixture f;
        f.form.ComPort->setEditText(QStringLiteral("/dev/ttyUSB7"));
        f.form.Start_Click();
        QCOMPARE(f.port.portName, QStringLiteral("/dev/ttyUSB7"));
    }

    // Closing the window emits endRequested once, closes the port and stops polling.
    void endAndTheCloseBoxEndTheProgram() {
        ConsoleFixture f;
        QSignalSpy end(&f.form, &Form1::endRequested);
        f.form.Start_Click();
        f.tick();
        f.form.close();
        QCOMPARE(end.size(), 1);
        QVERIFY(!f.port.isOpen());
        QVERIFY(!f.form.Timer1.isActive());
    }

    // Every listed object name must resolve to a widget that has an accessible name. The last
    // checks pin the exact names for a channel, the cold-junction reading, the temperature-control
    // output and the address.
    void everyControlHasItsNameAndAnAccessibleName() {
        ConsoleFixture f;
        for (const char* name :
             {"Dis0", "Dis8", "EngCalb7", "EnCon8", "DOoutP9", "DI19", "ChnlSensor7", "Address",
              "ComPort", "ModNO", "Text2", "Start", "Command1"}) {
            auto* w = f.form.findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(w, name);
            QVERIFY2(!w->accessibleName().isEmpty(), name);
        }
        QCOMPARE(f.form.Dis[3]->accessibleName(), QStringLiteral("实时测量 通道3"));
        QCOMPARE(f.form.Dis[8]->accessibleName(), QStringLiteral("实时测量 冷端温度"));
        QCOMPARE(f.form.DOoutP[9]->accessibleName(), QStringLiteral("开关输出 控温"));
        QCOMPARE(f.form.Address->accessibleName(), QStringLiteral("软地址"));
    }
};

QTEST_MAIN(ConsolePollingTest)
#include "tst_console_polling.moc"
