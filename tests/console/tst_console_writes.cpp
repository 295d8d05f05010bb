// The console's writes: system parameters, channel sensors, calibration,
// outputs and control enables, as pushes onto the request stack and as the
// order in which they reach the wire.
#include "link/requests.h"
#include "tests/console/consolefixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

using namespace qrx;
using namespace qrx::test;

namespace {

// A console that has read a module's system information (10 registers):
// series 1234, 9600 RTU, sensor K with per-channel sensors allowed,
// address 1, adjustment -3; then polls the channel data.
struct WriteFixture : ConsoleFixture {
    // Five ticks reach the system read, answered with comm byte 0x0003 and sensor byte 0x1C. Four
    // more ticks send identification, the two bit reads and the first data read, which leaves the
    // stack at its bottom entry.
    WriteFixture() {
        form.Address->setText(QStringLiteral("1"));
        form.Start_Click();
        for (int i = 0; i < 5; ++i)
            tick();
        answer(registerReply({1234, 0x0003, 0x001C, 2007, 2, 27, 10, 5, 1, 0xFFFD}));
        for (int i = 0; i < 4; ++i)
            tick();
    }
    // Returns the entries above the given top, in push order, so the last element is the next one
    // sent.
    QList<qint16> pushedSince(int top) {
        QList<qint16> codes;
        for (int i = top + 1; i <= form.commandStack().CommandTop; ++i)
            codes << form.commandStack().entries[i];
        return codes;
    }
    // Requests on the wire until the stack is down to its bottom entry.
    QList<QByteArray> drain() {
        // Keeps the first six bytes of each request (address, function, register and value or
        // count), which drops the CRC.
        QList<QByteArray> sent;
        while (form.commandStack().CommandTop > 0)
            sent << tick().left(6);
        return sent;
    }
};

} // namespace

class ConsoleWritesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The stack is last in, first out. Pushing 4, 0x6014 and 0x6015 sends register 21 (sensor byte
    // 0x1C) first, then register 20 (comm byte 0x0003), then the read-back of ten registers at 18.
    void writingRightAfterAReadWritesBothBytesThenReadsBack() {
        WriteFixture f;
        const int top = f.form.commandStack().CommandTop;
        f.form.Command6_Click();
        QCOMPARE(f.dialogs.messages.last(), QStringLiteral("准备将系统参数写到模块中吗？"));
        QCOMPARE(f.dialogs.titles.last(), QStringLiteral("确认窗口"));
        QCOMPARE(f.pushedSince(top), (QList<qint16>{4, 0x6014, 0x6015}));
        QCOMPARE(f.drain(), (QList<QByteArray>{hex("01060015001C"), hex("010600140003"),
                                               hex("01030012000A")}));
    }

    // Each value is written only when it differs from what was read. An adjustment of 200 is
    // clamped to 127 (0x007F) and -300 to -128 (0xFF80), both written to register 29. A new
    // address goes to register 28, and the unchanged adjustment -3 is then not written.
    void theAdjustmentIsLimitedAndTheAddressWrittenWhenChanged_data() {
        QTest::addColumn<QString>("adj");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QList<QByteArray>>("wire");
        QTest::newRow("200 becomes 127")
            << "200"
            << "1"
            << QList<QByteArray>{hex("01060015001C"), hex("010600140003"), hex("0106001D007F"),
                                 hex("01030012000A")};
        QTest::newRow("-300 becomes -128")
            << "-300"
            << "1"
            << QList<QByteArray>{hex("01060015001C"), hex("010600140003"), hex("0106001DFF80"),
                                 hex("01030012000A")};
        QTest::newRow("a new address goes to register 28")
            << "-3"
            << "9"
            << QList<QByteArray>{hex("01060015001C"), hex("010600140003"), hex("0106001C0009"),
                                 hex("01030012000A")};
    }
    void theAdjustmentIsLimitedAndTheAddressWrittenWhenChanged() {
        QFETCH(QString, adj);
        QFETCH(QString, address);
        QFETCH(QList<QByteArray>, wire);
        WriteFixture f;
        f.form.AdjAD590->setText(adj);
        f.form.Address->setText(address);
        f.form.Command6_Click();
        QCOMPARE(f.drain(), wire);
    }

    // With ModAddrFlag set, the same writes go to registers 20, 19 and 26 instead of 21, 20 and
    // 28. The read-back stays at 18.
    void theAddressModeFlagMovesTheSystemWrites() {
        WriteFixture f;
        f.module.ModAddrFlag = 1;
        f.form.Address->setText(QStringLiteral("9"));
        f.form.Command6_Click();
        QCOMPARE(f.drain(), (QList<QByteArray>{hex("01060014001C"), hex("010600130003"),
                                               hex("0106001A0009"), hex("01030012000A")}));
    }

    // Every write is still addressed to 1, the address the module answered on, even though the
    // field now says 9.
    void theWritesGoToTheModuleAsItWasAddressedBefore() {
        WriteFixture f;
        f.form.Address->setText(QStringLiteral("9"));
        f.form.Command6_Click();
        for (const QByteArray& r : f.drain())
            QCOMPARE(quint8(r[0]), quint8(1));
    }

    // A cancelled confirmation pushes nothing and leaves SysAdjAD590 at -3. The same holds for the
    // sensor write.
    void cancelLeavesTheStackAndTheModuleUntouched() {
        WriteFixture f;
        const int top = f.form.commandStack().CommandTop;
        f.form.AdjAD590->setText(QStringLiteral("50"));
        f.dialogs.answers.push_back(Dialogs::Answer::Cancel);
        f.form.Command6_Click();
        QCOMPARE(f.form.commandStack().CommandTop, top);
        QCOMPARE(f.module.SysAdjAD590, qint16(-3));
        f.dialogs.answers.push_back(Dialogs::Answer::Cancel);
        f.form.Command4_Click();
        QCOMPARE(f.form.commandStack().CommandTop, top);
    }

    void fieldsThatAreNotNumbersStopTheWholeWrite_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("adj");
        QTest::addColumn<QString>("status");
        QTest::newRow("address text")
            << "x"
            << "0" << QStringLiteral("软地址必须是0到255之间的整数，系统参数未写入");
        QTest::newRow("address 300")
            << "300"
            << "0" << QStringLiteral("软地址必须是0到255之间的整数，系统参数未写入");
        QTest::newRow("adjustment text")
            << "1"
            << "cold" << QStringLiteral("冷校准必须是数字，系统参数未写入");
    }
    // A bad field is rejected before the confirmation dialog, so no question is asked, nothing is
    // pushed and the sensor byte stays 0x1C.
    void fieldsThatAreNotNumbersStopTheWholeWrite() {
        QFETCH(QString, address);
        QFETCH(QString, adj);
        QFETCH(QString, status);
        WriteFixture f;
        const int top = f.form.commandStack().CommandTop;
        const int asked = f.dialogs.messages.size();
        f.form.Address->setText(address);
        f.form.AdjAD590->setText(adj);
        f.form.Command6_Click();
        QCOMPARE(f.status(), status);
        QCOMPARE(f.form.commandStack().CommandTop, top);
        QCOMPARE(f.dialogs.messages.size(), asked);
        QCOMPARE(f.module.SysSensorByte, quint8(0x1C));
    }

    // Channel n gets combo index n+1, written to register 98+n. Channel 7's value 8 at 0x69 is
    // sent first and channel 0's value 1 at 0x62 eighth, then the eight-register read-back at 98.
    void allEightChannelSensorsAreWrittenChannelSevenFirst() {
        WriteFixture f;
        for (int n = 0; n < 8; ++n)
            f.form.ChnlSensor[n]->setCurrentIndex(n + 1);
        const int top = f.form.commandStack().CommandTop;
        f.form.Command4_Click();
        QCOMPARE(f.pushedSince(top).size(), 9);
        const QList<QByteArray> wire = f.drain();
        QCOMPARE(wire.size(), 9);
        QCOMPARE(wire.first(), hex("010600690008"));
        QCOMPARE(wire[7], hex("010600620001"));
        QCOMPARE(wire.last(), hex("010300620008"));
    }

    // The calibration is read first, so only the edited channel 3 differs. Its -41 (0xFFD7) goes
    // to register 0x88, followed by the read-back at 130. Its Changed flag becomes -1, while
    // channel 2's stays 0.
    void onlyEditedCalibrationChannelsAreWrittenBeforeTheReadBack() {
        WriteFixture f;
        f.tick();
        f.form.commandStack().push(code::GetECalbData);
        f.tick();
        f.answer(registerReply({10, 20, 30, 40, 50, 60, 70, 80}));
        f.form.EngCalb[3]->setText(QStringLiteral("-41"));
        const int top = f.form.commandStack().CommandTop;
        f.form.Command8_Click();
        QCOMPARE(f.pushedSince(top), (QList<qint16>{0x3082, 0x6088}));
        QCOMPARE(f.drain(), (QList<QByteArray>{hex("01060088FFD7"), hex("010300820008")}));
        QCOMPARE(f.module.CalibRecord[3].Changed, qint16(-1));
        QCOMPARE(f.module.CalibRecord[2].Changed, qint16(0));
    }

    void aCalibrationValueThatIsNoWordNamesItsChannel_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QStringLiteral("abc");
        QTest::newRow("too large") << QStringLiteral("32768");
        QTest::newRow("too small") << QStringLiteral("-32769");
    }
    // The other channels are set to valid zeros, so only channel 5 can fail. 32768 and -32769 lie
    // just outside the signed 16-bit range.
    void aCalibrationValueThatIsNoWordNamesItsChannel() {
        QFETCH(QString, text);
        WriteFixture f;
        for (int n = 0; n < 8; ++n)
            f.form.EngCalb[n]->setText(QStringLiteral("0"));
        f.form.EngCalb[5]->setText(text);
        const int top = f.form.commandStack().CommandTop;
        f.form.Command8_Click();
        QCOMPARE(f.status(),
                 QStringLiteral("通道5的工程校准值必须是-32768到32767之间的整数，工程校准未写入"));
        QCOMPARE(f.form.commandStack().CommandTop, top);
    }

    // Each button requests the opposite of the stored state with function 5. A 0 state sends FF00
    // and a 1 state sends 0000: coil 3 for DOoutP3, coil 48 for DOoutP9 and coil 41 for EnCon5.
    // The echoed reply sets the success status.
    void outputButtonsAskForTheOppositeOfTheLastKnownState() {
        WriteFixture f;
        f.module.DOState[3] = 0;
        f.form.DOoutP[3]->click();
        QCOMPARE(f.tick().left(6), hex("01050003FF00"));
        QCOMPARE(f.status(), QStringLiteral("设置开关量输出为ON"));
        f.answer(hex("01050003FF00"));
        QCOMPARE(f.status(), QStringLiteral("置数字输出成功"));
        f.module.DOState[9] = 1;
        f.form.DOoutP[9]->click();
        QCOMPARE(f.tick().left(6), hex("010500300000"));
        f.module.EnConState[5] = 0;
        f.form.EnCon[5]->click();
        QCOMPARE(f.tick().left(6), hex("01050029FF00"));
        QCOMPARE(f.status(), QStringLiteral("设置控温允许"));
    }

    // The fixture leaves CommandTop at 0, so 24 pushes leave room for 6. The sensor write needs 9
    // entries, 8 writes plus the read-back. It is refused as a whole: the stack is unchanged and
    // SensorCode is not updated.
    void aSequenceThatDoesNotFitTheStackIsRefusedWhole() {
        WriteFixture f;
        for (int i = 0; i < 24; ++i)
            f.form.Command10_Click();
        QCOMPARE(f.form.commandStack().room(), 6);
        for (int n = 0; n < 8; ++n)
            f.form.ChnlSensor[n]->setCurrentIndex(1);
        const QList<qint16> before = f.pushedSince(0);
        f.form.Command4_Click();
        QCOMPARE(f.pushedSince(0), before);
        QCOMPARE(f.status(), QStringLiteral("请求队列已满，本次操作未执行"));
        QCOMPARE(f.module.SensorCode[0], qint16(0));
    }
};

QTEST_MAIN(ConsoleWritesTest)
#include "tst_console_writes.moc"
