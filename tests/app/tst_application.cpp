// The whole program on the simulated line: the scan, polling, the writes of
// the console and the hand-over of the line to the parameter windows and back.
#include "app/options.h"
#include "tests/app/appfixture.h"
#include "views/alarmwindow.h"
#include "views/controlwindow.h"
#include "views/valuebox.h"
#include "views/widgets.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTest>

using namespace qrx;
using namespace qrx::test;

using Protocol = ModuleDirectory::Protocol;

// Each slot builds its own fixture, or its own real-time setup, so no module, counter or window
// state carries from one test to the next; simulated time moves only when a test calls the
// scheduler.
class ApplicationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --run without --address runs the first module the line has, never
    // address 0 (the broadcast address: no module answers it, every module
    // obeys its writes); with no module known, nothing starts.
    void runWithoutAnAddressTakesTheLinesFirstModule_data() {
        // A plain number puts an RTU module at that address; a trailing 'a' puts an ASCII one
        // there, so "17a" is ASCII at 17.
        QTest::addColumn<QStringList>("modules"); // on the simulated line, in order
        QTest::addColumn<bool>("scanFirst");
        QTest::addColumn<QString>("port");
        // Any value of 0 or more is the address the console must show, polling, after the start.
        QTest::addColumn<int>("address"); // -1: nothing starts
        QTest::addColumn<bool>("ascii");
        QTest::newRow("the simulated line's first")
            << QStringList{"1", "17a", "200"} << false << "sim" << 1 << false;
        // The ASCII module at 17 stands before the RTU one at 1, so the line's order decides, not
        // the lower address.
        QTest::newRow("the simulated line's first, in ASCII")
            << QStringList{"17a", "1"} << false << "sim" << 17 << true;
        // The scan lists modules by rising address, so 17 (ASCII) comes before 200 although the
        // line holds 200 first.
        QTest::newRow("the module list's first after a scan")
            << QStringList{"200", "17a"} << true << "sim" << 17 << true;
        // Any name that is not the simulated line's opens a serial port, where the application
        // knows no module, so the run has nothing to take.
        QTest::newRow("a serial port with no module known")
            << QStringList{"1"} << false << "/dev/qrx-no-such-port" << -1 << false;
        QTest::newRow("an empty simulated line") << QStringList{} << false << "sim" << -1 << false;
    }
    void runWithoutAnAddressTakesTheLinesFirstModule() {
        QFETCH(QStringList, modules);
        QFETCH(bool, scanFirst);
        QFETCH(QString, port);
        QFETCH(int, address);
        QFETCH(bool, ascii);
        // No demo modules, so the line holds only the row's modules.
        AppFixture f(false);
        // "17a" is chopped to "17" and read as 17 with ASCII; "200" keeps all its digits and is
        // RTU; every module runs at 9600 baud with model 2.
        for (const QString& m : modules)
            f.bus.addModule(
                {m.chopped(m.endsWith(QLatin1Char('a')) ? 1 : 0).toInt(),
                 m.endsWith(QLatin1Char('a')) ? sim::Protocol::Ascii : sim::Protocol::Rtu, 9600,
                 2});
        // Comes after the modules are added; the rows without a scan rely on it for the line's
        // first module.
        f.app.knowSimulatedBus(f.bus);
        if (scanFirst)
            f.scan();
        ConsoleOptions o;
        QString error;
        // The arguments hold --run but no --address, the case under test.
        QCOMPARE(parseConsoleArguments({"--port", port, "--run"}, o, &error), ConsoleParse::Run);
        f.app.applyOptions(o);
        f.app.startFromOptions(o);
        // The baselines are taken after the start; broadcasts are checked against zero instead, so
        // a broadcast at any point, the start included, fails the row.
        const quint64 before = f.bus.counters().requests;
        const qint32 repliesBefore = f.console.replyCount();
        if (address < 0) {
            QVERIFY(!f.console.isPolling());
            // Text2 is the console's status box.
            QCOMPARE(f.text(QStringLiteral("Text2")),
                     QStringLiteral("未给出模块地址，未开始运行：请用 --address 指定，"
                                    "或在“软地址”中输入后按“运 行”"));
            QCOMPARE(f.bus.counters().broadcasts, quint64(0));
            QCOMPARE(f.bus.counters().requests, before);
            return;
        }
        QVERIFY(f.console.isPolling());
        QCOMPARE(f.text(QStringLiteral("Address")), QString::number(address));
        QCOMPARE(f.list(QStringLiteral("Protocol"))->currentIndex(), ascii ? 1 : 0);
        // Each tick waits for one request and then lets its reply arrive, so three ticks give
        // exactly three requests and three replies, with none of them broadcast.
        f.tick(3);
        QCOMPARE(f.bus.counters().broadcasts, quint64(0));
        QCOMPARE(f.bus.counters().requests, before + 3);
        QCOMPARE(f.console.replyCount(), repliesBefore + 3);
    }

    // The fixture's demo modules join the three added here, one of them at an address already
    // taken in the other protocol.
    void theScanListsEveryModuleWithItsProtocol() {
        AppFixture f;
        f.bus.addModule({255, sim::Protocol::Rtu, 9600, 2});
        f.bus.addModule({100, sim::Protocol::Ascii, 9600, 3});
        f.bus.addModule({100, sim::Protocol::Rtu, 9600, 3});
        f.scan();
        QComboBox* moduleList = f.list(QStringLiteral("ModNO"));
        QStringList entries;
        for (int i = 0; i < moduleList->count(); ++i)
            entries << moduleList->itemText(i);
        // Both modules at 100 are listed, one entry per protocol, the ASCII one first.
        QCOMPARE(entries, (QStringList{"MOD(1)", "MOD(17)", "MOD(100)", "MOD(100)", "MOD(200)",
                                       "MOD(255)"}));
        const QList<Protocol> protocols{Protocol::Rtu, Protocol::Ascii, Protocol::Ascii,
                                        Protocol::Rtu, Protocol::Rtu,   Protocol::Rtu};
        for (int slot = 0; slot < 6; ++slot)
            QCOMPARE(f.app.modules().entry(slot).protocol, protocols[slot]);
        // After the scan the list shows the last module found, the one at 255.
        QCOMPARE(moduleList->currentIndex(), 5);
        QCOMPARE(f.app.modules().currentSlot(), 6);
        // Every probe but the six answered ones ends in the reply time-out and counts as an error:
        // 510 - 6 = 504.
        QCOMPARE(f.console.errorCount(), 510 - 6);
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("找到模块地址为:255"));
        QVERIFY(!f.console.isScanning());
        const quint64 requests = f.bus.counters().requests;
        // Five seconds with no new request shows the scan stopped probing at its end.
        f.scheduler.advanceMs(5000); // no probe after the end
        QCOMPARE(f.bus.counters().requests, requests);
        QCOMPARE(f.app.module().values().DeviceModel, 2); // the last module found
        // Typing an entry selects it; other text selects nothing.
        moduleList->lineEdit()->clear();
        // Typing the whole text of an entry selects it: index 4, the module at 200, whose address
        // then fills the Address box.
        QTest::keyClicks(moduleList->lineEdit(), QStringLiteral("MOD(200)"));
        QCOMPARE(moduleList->currentIndex(), 4);
        QCOMPARE(f.app.modules().currentSlot(), 4);
        QCOMPARE(f.text(QStringLiteral("Address")), QStringLiteral("200"));
        // One more character leaves text that matches no entry, so the run that follows is on a
        // hand-typed address and protocol.
        QTest::keyClicks(moduleList->lineEdit(), QStringLiteral("x"));
        f.run(17, true);
        QCOMPARE(f.app.modules().currentSlot(), 7); // a module typed in by hand
        QCOMPARE(f.app.modules().entry(7).address, quint8(17));
        // Run takes the selected module: the ASCII one at 17.
        moduleList->setCurrentIndex(1);
        f.start();
        QCOMPARE(f.text(QStringLiteral("Address")), QStringLiteral("17"));
        QCOMPARE(f.list(QStringLiteral("Protocol"))->currentText(), QStringLiteral("ASCII"));
        // Nine ticks are enough for the status to reach the message checked next.
        f.tick(9);
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("取通道数据成功"));
    }

    // The demo module at 17, ASCII and model 3, as the scan listed it.
    void pollingAModelThreeModuleShowsEveryReading() {
        AppFixture f;
        f.scan();
        f.list(QStringLiteral("ModNO"))->setCurrentIndex(1); // MOD(17), model 3, ASCII
        f.start();
        QCOMPARE(f.app.module().values().DeviceModel, 3);
        f.tick(9);
        QCOMPARE(f.text(QStringLiteral("Text12")), QStringLiteral("CCEQRX5600MVLM  Version1.2"));
        sim::SimModule* module = f.bus.findModule(17, sim::Protocol::Ascii);
        QVERIFY(module);
        // Dis0 to Dis7 show holding registers 0 to 7 read as signed 16-bit values.
        for (int ch = 0; ch < 8; ++ch)
            QCOMPARE(f.text(QStringLiteral("Dis%1").arg(ch)),
                     QString::number(qint16(*module->holdingRegister(ch))));
        QCOMPARE(f.text(QStringLiteral("Dis8")),
                 QString::number(qint16(*module->holdingRegister(11))));
        // The mask keeps the low five bits of register 8, so HardAddr is always in 0 to 31.
        QCOMPARE(f.text(QStringLiteral("HardAddr")),
                 QString::number(*module->holdingRegister(8) & 31));
        QVERIFY(!f.text(QStringLiteral("Text6")).isEmpty());
        QVERIFY(!f.text(QStringLiteral("MadeDate")).isEmpty());
        QCOMPARE(f.console.errorCount(), 0);
    }

    void systemParametersAreWrittenAndReadBack() {
        AppFixture f;
        f.scan();
        f.list(QStringLiteral("ModNO"))->setCurrentIndex(0); // MOD(1), model 2, RTU
        f.start();
        f.tick(9);
        // Index 5 is "E" in the SysSensor list.
        f.list(QStringLiteral("SysSensor"))->setCurrentIndex(5); // "E"
        f.list(QStringLiteral("Seperate"))->setCurrentIndex(1);
        f.box(QStringLiteral("AdjAD590"))->setText(QStringLiteral("-5"));
        f.button(QStringLiteral("Command6"))->click();
        // The write asks first; ScriptedPrompts keeps each message, so the last one is this
        // question.
        QCOMPARE(f.prompts.messages.last(), QStringLiteral("准备将系统参数写到模块中吗？"));
        f.tick(4); // sensor byte, comm byte, adjustment, read back
        sim::SimModule* module = f.bus.findModule(1, sim::Protocol::Rtu);
        // The two selections land in the low five bits of register 20, which the mask isolates.
        QCOMPARE(*module->holdingRegister(20) & 0x1F, 0x15u);
        QCOMPARE(qint16(*module->holdingRegister(27)), qint16(-5));
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("取系统信息成功"));
        QCOMPARE(f.list(QStringLiteral("SysSensor"))->currentText(), QStringLiteral("E"));
        QCOMPARE(f.text(QStringLiteral("AdjAD590")), QStringLiteral("-5"));
        // Frame4 is enabled once the read back shows the module takes a sensor per channel.
        QVERIFY(f.widget<QGroupBox>(QStringLiteral("Frame4"))->isEnabled());
        // channel sensors, per channel now that the module allows it
        f.list(QStringLiteral("ChnlSensor2"))->setCurrentIndex(13);
        f.button(QStringLiteral("Command4"))->click();
        // Ten ticks cover the channel sensor write and the reads that follow it.
        f.tick(10);
        // Register 100 holds the list index written, 13, which the list shows as PT100 once read
        // back.
        QCOMPARE(*module->holdingRegister(100), 13u);
        QCOMPARE(f.list(QStringLiteral("ChnlSensor2"))->currentText(), QStringLiteral("PT100"));
    }

    void outputsAndControlEnablesFollowTheModule() {
        AppFixture f;
        f.scan();
        f.list(QStringLiteral("ModNO"))->setCurrentIndex(0);
        f.start();
        f.tick(9);
        sim::SimModule* module = f.bus.findModule(1, sim::Protocol::Rtu);
        QPushButton* output3 = f.button(QStringLiteral("DOoutP3"));
        QPushButton* enable5 = f.button(QStringLiteral("EnCon5"));
        // The button's colour, not its text, shows the coil's state.
        QCOMPARE(ui::buttonColor(output3), ui::OffColor);
        output3->click();
        f.tick(2); // the write, then a data read that carries register 10
        QCOMPARE(*module->coil(3), true);
        QCOMPARE(ui::buttonColor(output3), ui::OutputOnColor);
        output3->click();
        f.tick(2);
        QCOMPARE(*module->coil(3), false);
        QCOMPARE(ui::buttonColor(output3), ui::OffColor);
        // Only the colour is checked for the enable; the test reads no register for it.
        enable5->click();
        f.tick(2);
        QCOMPARE(ui::buttonColor(enable5), ui::InputOnColor);
        enable5->click();
        f.tick(2);
        QCOMPARE(ui::buttonColor(enable5), ui::OffColor);
    }

    void theControlWindowBorrowsTheLineAndGivesItBack() {
        AppFixture f;
        f.run(1);
        f.tick(9);
        // Command2 opens the control window, which takes the line: the console is hidden and stops
        // polling.
        f.button(QStringLiteral("Command2"))->click();
        ControlWindowController& c = f.app.controlWindow();
        ControlWindow& w = f.app.controlView();
        QCOMPARE(w.objectName(), QStringLiteral("ControlSet"));
        QVERIFY(w.isVisible());
        QVERIFY(!f.window.isVisible());
        QVERIFY(!f.console.isPolling());
        // The read-all sequence asks for one channel every 300 ms.
        QCOMPARE(c.readAllInterval(), 300);
        // The sequence ends with channel 8 current, all channels read.
        f.readAll(c);
        QCOMPARE(c.currentChannel(), qint16(8));
        sim::SimModule* module = f.bus.findModule(1, sim::Protocol::Rtu);
        // SetVal5 mirrors holding register 0x015C + 2, read as a signed 16-bit value.
        QCOMPARE(f.child<QLineEdit>(w, QStringLiteral("SetVal5"))->text(),
                 QString::number(qint16(*module->holdingRegister(0x015C + 2))));
        f.child<QLineEdit>(w, QStringLiteral("SetVal5"))->setText(QStringLiteral("321"));
        f.child<QLineEdit>(w, QStringLiteral("CtrlArea5"))->setText(QStringLiteral("-7"));
        f.child<QPushButton>(w, QStringLiteral("write5"))->click();
        f.settle();
        QCOMPARE(f.child<QLineEdit>(w, QStringLiteral("Text2"))->text(),
                 QStringLiteral("写通道5控制参数成功"));
        QCOMPARE(*module->holdingRegister(0x015C + 2), 321u);
        QCOMPARE(qint16(*module->holdingRegister(0x015C + 6)), qint16(-7));
        // Kept so the reopened window's count can be checked against it.
        const qint32 count = c.replyCount();

        // Command1 hands the line back: console shown and polling, the control window's master
        // closed.
        f.child<QPushButton>(w, QStringLiteral("Command1"))->click();
        QVERIFY(!w.isVisible());
        QVERIFY(f.window.isVisible());
        QVERIFY(f.console.isPolling());
        QVERIFY(!c.master().isOpen());
        f.tick(1);
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("取通道数据成功"));

        // Opened again, the window reads all channels again and keeps counting.
        f.button(QStringLiteral("Command2"))->click();
        QVERIFY(w.isVisible());
        // On reopening, the first read waits one interval; its reply lifts the count by one from
        // where it stood, shown in Text4.
        f.scheduler.advanceMs(c.readAllInterval()); // its first read
        f.settle();
        QCOMPARE(c.replyCount(), count + 1);
        QCOMPARE(f.child<QLineEdit>(w, QStringLiteral("Text4"))->text(),
                 QString::number(count + 1));
        // While the window holds the line, the console's master stays closed.
        QVERIFY(!f.console.master().isOpen());
        // Closing the window directly brings the console back, as Command1 does.
        w.close();
        QVERIFY(f.window.isVisible());
    }

    void anAddressModeSetInTheAlarmWindowMovesTheConsolesWrites() {
        AppFixture f;
        f.run(1);
        f.tick(9);
        f.button(QStringLiteral("Command3"))->click();
        AlarmWindowController& c = f.app.alarmWindow();
        AlarmWindow& w = f.app.alarmView();
        QCOMPARE(w.objectName(), QStringLiteral("AlarmSet"));
        QVERIFY(w.isVisible());
        // While the alarm window is open, the console's clock is stopped.
        QVERIFY(!f.console.clockRunning());
        f.readAll(c);
        QCOMPARE(c.currentChannel(), qint16(8));
        auto* modAddr = f.child<QComboBox>(w, QStringLiteral("ModAddr"));
        modAddr->setCurrentIndex(1); // 地址连续
        f.child<QPushButton>(w, QStringLiteral("Write8"))->click();
        f.settle();
        QCOMPARE(f.child<QLineEdit>(w, QStringLiteral("Text2"))->text(),
                 QStringLiteral("写通道8报警参数成功"));
        sim::SimModule* module = f.bus.findModule(1, sim::Protocol::Rtu);
        // Writing channel 8 with the address mode changed sets the top bit of register 504.
        QVERIFY(*module->holdingRegister(504) & 0x8000);
        f.child<QPushButton>(w, QStringLiteral("Command1"))->click();
        // Command1 restarts the console's clock.
        QVERIFY(f.console.clockRunning());

        f.box(QStringLiteral("AdjAD590"))->setText(QStringLiteral("9"));
        f.button(QStringLiteral("Command6"))->click();
        f.tick(1); // sensor byte
        f.tick(1); // comm byte
        f.tick(1); // adjustment, to 27 now
        f.tick(1); // read back
        QCOMPARE(qint16(*module->holdingRegister(27)), qint16(9));
        QCOMPARE(f.text(QStringLiteral("AdjAD590")), QStringLiteral("9"));
        // A new address goes to register 26; the module answers there after the reply.
        f.box(QStringLiteral("Address"))->setText(QStringLiteral("5"));
        f.button(QStringLiteral("Command6"))->click();
        // Two ticks, then up to the next request, so Text5 shows the request that carries the new
        // address.
        f.tick(2);
        f.nextRequest();
        // Only the first 12 characters are compared.
        QCOMPARE(f.text(QStringLiteral("Text5")).left(12), QStringLiteral("0106001A0005"));
        // The reply arrives, and after it the module answers at address 5.
        f.settle();
        QVERIFY(f.bus.findModule(5, sim::Protocol::Rtu));
    }

    // A real-time scheduler and the system clock, so the waits below are in wall time.
    void theDemonstrationShowsLiveReadingsWithinSeconds() {
        // Real time: the console as the engineer starts it.
        sim::RealTimeScheduler scheduler;
        // A demo bus from makeDemoBus replaces the fixture, which keeps time by hand.
        const auto bus = sim::makeDemoBus(scheduler);
        PortFactory ports = simulatedPorts(*bus);
        ScriptedPrompts prompts;
        SystemClock clock;
        Application app(prompts, clock, ports, PortSource{availableSerialPorts, ports.offered()});
        ConsoleWindow& window = app.consoleView();
        QCOMPARE(window.objectName(), QStringLiteral("Form1"));
        auto* portList = window.findChild<QComboBox*>(QStringLiteral("ComPort"));
        // The simulated line is the last entry of the port list.
        QCOMPARE(portList->itemText(portList->count() - 1), sim::simulatedBusPortName());
        portList->setCurrentIndex(portList->count() - 1);
        window.findChild<QLineEdit*>(QStringLiteral("Address"))->setText(QStringLiteral("1"));
        window.findChild<QPushButton*>(QStringLiteral("Start"))->click();
        QList<ValueBox*> values;
        for (int i = 0; i < 8; ++i)
            values << window.findChild<ValueBox*>(QStringLiteral("Dis%1").arg(i));
        // Waits up to 6 s for the first reading to appear.
        QTRY_VERIFY_WITH_TIMEOUT(!values[0]->text().isEmpty(), 6000);
        QStringList first;
        for (const ValueBox* v : values)
            first << v->text();
        // Passes once any of the eight readings differs from the first set, so the values are
        // live, not a single read.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 0; i < 8; ++i)
                    if (values[i]->text() != first[i])
                        return true;
                return false;
            }(),
            6000);
        // No request failed during the run.
        QCOMPARE(app.console().errorCount(), 0);
        // Command7 stops polling.
        window.findChild<QPushButton*>(QStringLiteral("Command7"))->click();
        QVERIFY(!app.console().isPolling());
    }
};

// QTEST_MAIN creates the application object the windows need and runs every slot in order.
QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
