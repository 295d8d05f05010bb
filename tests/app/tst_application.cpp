// The whole program on the simulated line: the scan, polling, the writes of
// the console and the hand-over of the line to the parameter windows and back.
#include "tests/app/appfixture.h"
#include "ui/widgets.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTest>

using namespace qrx;
using namespace qrx::test;

class ApplicationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theScanListsEveryModuleWithItsProtocol() {
        AppFixture f;
        f.bus.addModule({255, sim::Protocol::Rtu, 9600, 2});
        f.bus.addModule({100, sim::Protocol::Ascii, 9600, 3});
        f.bus.addModule({100, sim::Protocol::Rtu, 9600, 3});
        f.scan();
        QStringList entries;
        for (int i = 0; i < f.form.ModNO->count(); ++i)
            entries << f.form.ModNO->itemText(i);
        QCOMPARE(entries, (QStringList{"MOD(1)", "MOD(17)", "MOD(100)", "MOD(100)", "MOD(200)",
                                       "MOD(255)"}));
        const QList<qint16> protocols{0, -1, -1, 0, 0, 0};
        for (int slot = 0; slot < 6; ++slot)
            QCOMPARE(f.app.link().ProtocolTable[slot], protocols[slot]);
        QCOMPARE(f.form.ModNO->currentIndex(), 5);
        QCOMPARE(f.app.link().CurrentSlot, qint16(6));
        QCOMPARE(f.form.consoleLink().ErrorCount, 510 - 6);
        QCOMPARE(f.form.Text2->text(), QStringLiteral("找到模块地址为:255"));
        QVERIFY(!f.form.ScanModTimer.isActive());
        QCOMPARE(f.app.link().ScanActive, qint16(0));
        QCOMPARE(f.app.module().DeviceModel, 2); // the last module found
        // Typing an entry selects it; other text selects nothing.
        f.form.ModNO->lineEdit()->clear();
        QTest::keyClicks(f.form.ModNO->lineEdit(), QStringLiteral("MOD(200)"));
        QCOMPARE(f.form.ModNO->currentIndex(), 4);
        QCOMPARE(f.app.link().CurrentSlot, qint16(4));
        QCOMPARE(f.form.Address->text(), QStringLiteral("200"));
        QTest::keyClicks(f.form.ModNO->lineEdit(), QStringLiteral("x"));
        f.form.Address->setText(QStringLiteral("17"));
        f.form.Protocol->setCurrentIndex(1);
        f.form.Start_Click();
        f.form.Timer1.stop();
        QCOMPARE(f.app.link().CurrentSlot, qint16(7)); // a module typed in by hand
        QCOMPARE(f.app.link().AddressTable[7], qint16(17));
        // Run takes the selected module: the ASCII one at 17.
        f.form.ModNO->setCurrentIndex(1);
        f.form.Start_Click();
        f.form.Timer1.stop();
        QCOMPARE(f.form.Address->text(), QStringLiteral("17"));
        QCOMPARE(f.form.Protocol->currentText(), QStringLiteral("ASCII"));
        f.tick(9);
        QCOMPARE(f.form.Text2->text(), QStringLiteral("取通道数据成功"));
    }

    void pollingAModelThreeModuleShowsEveryReading() {
        AppFixture f;
        f.scan();
        f.form.ModNO->setCurrentIndex(1); // MOD(17), model 3, ASCII
        f.form.Start_Click();
        f.form.Timer1.stop();
        QCOMPARE(f.app.module().DeviceModel, 3);
        f.tick(9);
        QCOMPARE(f.form.Text12->text(), QStringLiteral("CCEQRX5600MVLM  Version1.2"));
        sim::SimModule* module = f.bus.findModule(17, sim::Protocol::Ascii);
        QVERIFY(module);
        for (int ch = 0; ch < 8; ++ch)
            QCOMPARE(f.form.Dis[ch]->text(), QString::number(qint16(*module->holdingRegister(ch))));
        QCOMPARE(f.form.Dis[8]->text(), QString::number(qint16(*module->holdingRegister(11))));
        QCOMPARE(f.form.HardAddr->text(), QString::number(*module->holdingRegister(8) & 31));
        QVERIFY(!f.form.Text6->text().isEmpty());
        QVERIFY(!f.form.MadeDate->text().isEmpty());
        QCOMPARE(f.form.consoleLink().ErrorCount, 0);
    }

    void systemParametersAreWrittenAndReadBack() {
        AppFixture f;
        f.scan();
        f.form.ModNO->setCurrentIndex(0); // MOD(1), model 2, RTU
        f.form.Start_Click();
        f.form.Timer1.stop();
        f.tick(9);
        f.form.SysSensor->setCurrentIndex(5); // "E"
        f.form.Seperate->setCurrentIndex(1);
        f.form.AdjAD590->setText(QStringLiteral("-5"));
        f.form.Command6_Click();
        f.tick(4); // sensor byte, comm byte, adjustment, read back
        sim::SimModule* module = f.bus.findModule(1, sim::Protocol::Rtu);
        QCOMPARE(*module->holdingRegister(20) & 0x1F, 0x15u);
        QCOMPARE(qint16(*module->holdingRegister(27)), qint16(-5));
        QCOMPARE(f.form.Text2->text(), QStringLiteral("取系统信息成功"));
        QCOMPARE(f.form.SysSensor->currentText(), QStringLiteral("E"));
        QCOMPARE(f.form.AdjAD590->text(), QStringLiteral("-5"));
        QVERIFY(f.form.Frame4->isEnabled());
        // channel sensors, per channel now that the module allows it
        f.form.ChnlSensor[2]->setCurrentIndex(13);
        f.form.Command4_Click();
        f.tick(10);
        QCOMPARE(*module->holdingRegister(100), 13u);
        QCOMPARE(f.form.ChnlSensor[2]->currentText(), QStringLiteral("PT100"));
    }

    void outputsAndControlEnablesFollowTheModule() {
        AppFixture f;
        f.scan();
        f.form.ModNO->setCurrentIndex(0);
        f.form.Start_Click();
        f.form.Timer1.stop();
        f.tick(9);
        sim::SimModule* module = f.bus.findModule(1, sim::Protocol::Rtu);
        QCOMPARE(ui::buttonColor(f.form.DOoutP[3]), ui::OffColor);
        f.form.DOoutP[3]->click();
        f.tick(2); // the write, then a data read that carries register 10
        QCOMPARE(*module->coil(3), true);
        QCOMPARE(ui::buttonColor(f.form.DOoutP[3]), ui::OutputOnColor);
        f.form.DOoutP[3]->click();
        f.tick(2);
        QCOMPARE(*module->coil(3), false);
        QCOMPARE(ui::buttonColor(f.form.DOoutP[3]), ui::OffColor);
        f.form.EnCon[5]->click();
        f.tick(2);
        QCOMPARE(ui::buttonColor(f.form.EnCon[5]), ui::InputOnColor);
        f.form.EnCon[5]->click();
        f.tick(2);
        QCOMPARE(ui::buttonColor(f.form.EnCon[5]), ui::OffColor);
    }

    void theControlWindowBorrowsTheLineAndGivesItBack() {
        AppFixture f;
        f.run(1);
        f.tick(9);
        f.form.Command2_Click();
        ControlSet& w = f.app.controlSet();
        QVERIFY(w.isVisible());
        QVERIFY(!f.form.isVisible());
        QVERIFY(!f.form.Timer1.isActive());
        QCOMPARE(w.Timer1.interval(), 300);
        w.Timer1.stop();
        for (int i = 0; i < 10; ++i) {
            w.readAllStep();
            f.settle();
        }
        QCOMPARE(w.currentChannel(), qint16(8));
        sim::SimModule* module = f.bus.findModule(1, sim::Protocol::Rtu);
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("SetVal5"))->text(),
                 QString::number(qint16(*module->holdingRegister(0x015C + 2))));
        w.findChild<QLineEdit*>(QStringLiteral("SetVal5"))->setText(QStringLiteral("321"));
        w.findChild<QLineEdit*>(QStringLiteral("CtrlArea5"))->setText(QStringLiteral("-7"));
        w.writeChannel(5);
        f.settle();
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("Text2"))->text(),
                 QStringLiteral("写通道5控制参数成功"));
        QCOMPARE(*module->holdingRegister(0x015C + 2), 321u);
        QCOMPARE(qint16(*module->holdingRegister(0x015C + 6)), qint16(-7));
        const qint32 count = w.replyCount();

        w.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        QVERIFY(!w.isVisible());
        QVERIFY(f.form.isVisible());
        QVERIFY(f.form.Timer1.isActive());
        QVERIFY(!w.session().port().isOpen());
        f.form.Timer1.stop();
        f.tick(1);
        QCOMPARE(f.form.Text2->text(), QStringLiteral("取通道数据成功"));

        // Opened again, the window reads all channels again and keeps counting.
        f.form.Command2_Click();
        w.Timer1.stop();
        w.readAllStep();
        f.settle();
        QCOMPARE(w.replyCount(), count + 1);
        QVERIFY(!f.form.consoleLink().port().isOpen());
        w.close();
        QVERIFY(f.form.isVisible());
    }

    void anAddressModeSetInTheAlarmWindowMovesTheConsolesWrites() {
        AppFixture f;
        f.run(1);
        f.tick(9);
        f.form.Command3_Click();
        AlarmSet& w = f.app.alarmSet();
        QVERIFY(!f.form.DisTimer.isActive());
        w.Timer1.stop();
        for (int i = 0; i < 10; ++i) {
            w.readAllStep();
            f.settle();
        }
        QCOMPARE(w.currentChannel(), qint16(8));
        auto* modAddr = w.findChild<QComboBox*>(QStringLiteral("ModAddr"));
        QVERIFY(modAddr);
        modAddr->setCurrentIndex(1); // 地址连续
        w.writeBlock(8);
        f.settle();
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("Text2"))->text(),
                 QStringLiteral("写通道8报警参数成功"));
        sim::SimModule* module = f.bus.findModule(1, sim::Protocol::Rtu);
        QVERIFY(*module->holdingRegister(504) & 0x8000);
        w.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        QVERIFY(f.form.DisTimer.isActive());
        f.form.Timer1.stop();

        f.form.AdjAD590->setText(QStringLiteral("9"));
        f.form.Command6_Click();
        f.tick(1); // sensor byte
        f.tick(1); // comm byte
        f.tick(1); // adjustment, to 27 now
        f.tick(1); // read back
        QCOMPARE(qint16(*module->holdingRegister(27)), qint16(9));
        QCOMPARE(f.form.AdjAD590->text(), QStringLiteral("9"));
        // A new address goes to register 26; the module answers there after the reply.
        f.form.Address->setText(QStringLiteral("5"));
        f.form.Command6_Click();
        f.tick(2);
        f.form.Timer1_Timer();
        QCOMPARE(f.form.Text5->text().left(12), QStringLiteral("0106001A0005"));
        f.settle();
        QVERIFY(f.bus.findModule(5, sim::Protocol::Rtu));
    }

    void theDemonstrationShowsLiveReadingsWithinSeconds() {
        // Real time: the console as the engineer starts it.
        sim::RealTimeScheduler scheduler;
        const auto bus = sim::makeDemoBus(scheduler);
        ScriptedDialogs dialogs;
        SystemClock clock;
        Application app(dialogs, clock,
                        [&] { return std::make_unique<sim::RoutingSerialPort>(*bus); },
                        {sim::simulatedBusPortName()});
        Form1& form = app.console();
        QCOMPARE(form.ComPort->itemText(form.ComPort->count() - 1), sim::simulatedBusPortName());
        form.ComPort->setCurrentIndex(form.ComPort->count() - 1);
        form.Address->setText(QStringLiteral("1"));
        form.Start_Click();
        QTRY_VERIFY_WITH_TIMEOUT(!form.Dis[0]->text().isEmpty(), 6000);
        QStringList first;
        for (int i = 0; i < 8; ++i)
            first << form.Dis[i]->text();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 0; i < 8; ++i)
                    if (form.Dis[i]->text() != first[i])
                        return true;
                return false;
            }(),
            6000);
        QCOMPARE(form.consoleLink().ErrorCount, 0);
        form.Command7_Click();
    }
};

QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
