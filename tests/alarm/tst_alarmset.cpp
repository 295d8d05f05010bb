// The alarm window against a scripted module: the read-all sequence, block,
// register and coil requests and their replies, refusals of bad fields, the
// hand-back of the line, and the .ALM file.
#include "alarm/alarmset.h"
#include "tests/alarm/moduleresponder.h"
#include "tests/support/fakeconsoleline.h"
#include "tests/support/frames.h"
#include "tests/support/scripteddialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using qrx::test::FakeSerialPort;
using qrx::test::ModuleResponder;
using qrx::test::ScriptedDialogs;

namespace {

using qrx::test::hex;

using qrx::test::withCrc;

// The window with everything it borrows from the application, a module at
// address 1 behind a scripted port.
struct Rig {
    // Link settings read by the window. The constructor puts module address 1 into the first
    // address-table entry, and asciiRequestsAndRepliesWorkTheSame switches the first protocol
    // entry to ASCII.
    LinkState link;
    // Module control flags, which a control-block read or a confirmed control-block write updates.
    ModuleState module;
    // Per-block records that decoded read replies fill. They are value-initialised, so a block
    // that was not decoded can be checked against zero.
    AlarmRecords records{};
    // File hand-back shared with the chooser. Tests set FileRequester, FileChosen and
    // ChosenFilePath by hand to play the chooser's part.
    FileHandBack files;
    // Scripted port. It collects each outgoing frame in written, takes replies through receive,
    // and records the threshold, open state and line settings the window asked for.
    FakeSerialPort port;
    test::FakeConsoleLine console;
    ScriptedDialogs dialogs;
    // Answers the last request in written from its registers and coils. It takes the port, so it
    // must be declared after port.
    ModuleResponder bus{port};
    // Counts calls of the chooser callback handed to the window; one LoadCmd click gives one call.
    int chooserShown = 0;
    // Declared last because members are built in declaration order and the window holds every
    // member above it, including the counter it reaches through this.
    AlarmSet win{link, port, console, dialogs, module, records, files, [this] { ++chooserShown; }};

    // Requests go to module 1, so each expected frame in this file begins with byte 01.
    Rig() { link.AddressTable[0] = 1; }

    // Controls are looked up by object name, which these tests pin down. A name that is not found
    // gives null; button does the same.
    QLineEdit* box(const QString& name) { return win.findChild<QLineEdit*>(name); }
    QString text(const QString& name) { return box(name)->text(); }
    QPushButton* button(const QString& name) { return win.findChild<QPushButton*>(name); }
    // One tick of the read-all timer, whether or not it runs.
    void tick() { QVERIFY(QMetaObject::invokeMethod(&win.Timer1, "timeout")); }

    // Every grid field and the control frame hold values that can be sent.
    void fillValid() {
        // Each channel gets distinct values, so a frame or file line shows which column it came
        // from. For example, channel 3 gets InSel 1003, SetVal -103, SamTime 53 and PreAlmCon 1.
        for (int n = 0; n < 8; ++n) {
            win.InSel[n]->setText(QString::number(1000 + n));
            win.SetVal[n]->setText(QString::number(-100 - n));
            win.SamTime[n]->setText(QString::number(50 + n));
            win.PreAlmCon[n]->setText(QStringLiteral("1"));
        }
        // With COMMCtrl 5 and ChnlSelect 7, these selections (PReqOut 1, StartCon 0, ModAddr 1)
        // send the control block as 85 01, 00 00, 00 07.
        win.PReqOut->setCurrentIndex(1);
        win.COMMCtrl->setText(QStringLiteral("5"));
        win.ChnlSelect->setText(QStringLiteral("7"));
        win.StartCon->setCurrentIndex(0);
        win.ModAddr->setCurrentIndex(1);
    }

    // Registers of the nine blocks: channel n has upper 100+n, lower -(n+1),
    // pre-alarm n and relative 10+n; the control block reads 85 01, 00 01, 00 07.
    void loadModule() {
        // The read frames checked in openingReadsTheNineBlocksOnePerTickAndStopsOnTheTenth ask for
        // 424 + 10n. So channel 0 starts at 424, channel 7 at 494, and 504 is left for the control
        // block.
        for (int n = 0; n < 8; ++n) {
            const int s = alarmBlockStart(n);
            bus.registers[s] = quint16(100 + n);
            // 65536 - (n+1) is the 16-bit two's complement of -(n+1). For channel 3 that is
            // 0xFFFC, which the window shows as -4.
            bus.registers[s + 1] = quint16(65536 - (n + 1));
            // The third register packs the pre-alarm value from bit 12 up and SamTime below it.
            // Channel 3 gives 3*4096 + 13 = 12301, shown as PreAlmCon 3 and SamTime 13.
            bus.registers[s + 2] = quint16(n * 4096 + 10 + n);
        }
        // By the read tests' expectations, 0x8501 gives ModAddr index 1 and COMMCtrl 5 from the
        // high byte and PReqOut index 1 from the low byte. 0x0001 gives StartCon index 1, and
        // 0x0007 gives ChnlSelect 7.
        bus.registers[504] = 0x8501;
        bus.registers[505] = 0x0001;
        bus.registers[506] = 0x0007;
    }

    // All field texts, to see that nothing changed.
    QStringList snapshot() {
        // Each entry is the object name plus the text, and for lists the index too, so a changed
        // selection shows even when the edit text stays the same.
        QStringList all;
        for (auto* e : win.findChildren<QLineEdit*>())
            all << e->objectName() + "=" + e->text();
        for (auto* c : win.findChildren<QComboBox*>())
            all << c->objectName() + "=" + QString::number(c->currentIndex()) + c->currentText();
        // findChildren promises no order, so sorting makes two snapshots comparable.
        all.sort();
        return all;
    }
};

// A file that cannot be opened yields a marker text rather than an empty string, so a missing file
// cannot compare equal to an expected empty content.
QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<cannot open>");
    return QString::fromUtf8(f.readAll());
}

// Writes the bytes as given, without line-ending translation, so a test controls exactly what the
// restore code parses.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Drives AlarmSet synchronously: timer ticks are invoked by hand and replies are fed through the
// scripted port. Only the hand-back and restore checks poll with QTRY.
class AlarmSetTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Pins object names, captions, accessible names and starting texts. The placeholder words such
    // as InSel are what later tests rely on to see that a block was not decoded.
    void controlsCarryTheirNamesCaptionsAndFirstTexts() {
        Rig r;
        QCOMPARE(r.win.windowTitle(), QStringLiteral("报警参数设置"));
        const QStringList reads{"Read0", "Read1", "read2", "read3", "read4",
                                "read5", "read6", "read7", "Read8"};
        const QStringList writes{"Write0", "write1", "write2", "write3", "write4",
                                 "write5", "write6", "write7", "Write8"};
        for (int n = 0; n < 9; ++n) {
            QVERIFY2(r.button(reads[n]), qPrintable(reads[n]));
            QCOMPARE(r.button(reads[n])->text(), QStringLiteral("读  取"));
            QVERIFY2(r.button(writes[n]), qPrintable(writes[n]));
            QCOMPARE(r.button(writes[n])->text(), QStringLiteral("写  入"));
        }
        QCOMPARE(r.button("read2")->accessibleName(), QStringLiteral("读取 通道2"));
        QCOMPARE(r.text("InSel0"), QStringLiteral("InSel"));
        QCOMPARE(r.text("SetVal7"), QStringLiteral("SetValue"));
        QCOMPARE(r.text("SamTime3"), QStringLiteral("SamTime"));
        QCOMPARE(r.text("PreAlmCon5"), QStringLiteral("PreAlmCon"));
        QCOMPARE(r.box("InSel3")->accessibleName(), QStringLiteral("上限设置 通道3"));
        QCOMPARE(r.box("PreAlmCon6")->accessibleName(), QStringLiteral("预警控制 通道6"));
        QCOMPARE(r.text("COMMCtrl"), QStringLiteral("COMMCtrl"));
        QCOMPARE(r.text("ChnlSelect"), QStringLiteral("ChnlSelect"));
        // Each of the three lists must be editable with exactly two entries and start with no
        // selection. Its edit text is its own object name, and listIndex reports -1 for that
        // state.
        for (auto [list, first, second] : {std::tuple{r.win.PReqOut, "请求无效", "请求有效"},
                                           std::tuple{r.win.StartCon, "启动控温", "请求控温"},
                                           std::tuple{r.win.ModAddr, "地址不连续", "地址连续"}}) {
            QVERIFY(list->isEditable());
            QCOMPARE(list->currentIndex(), -1);
            QCOMPARE(list->currentText(), list->objectName());
            QCOMPARE(listIndex(list), -1);
            QCOMPARE(list->count(), 2);
            QCOMPARE(list->itemText(0), QString::fromUtf8(first));
            QCOMPARE(list->itemText(1), QString::fromUtf8(second));
        }
        QCOMPARE(r.win.PReqOut->accessibleName(), QStringLiteral("请求输出"));
        QCOMPARE(r.win.ModAddr->accessibleName(), QStringLiteral("寄存器"));
        // The register-address field starts at 28, and the register-value, coil-address and
        // coil-state fields start at 0.
        QCOMPARE(r.text("text5"), QStringLiteral("28"));
        QCOMPARE(r.text("Text6"), QStringLiteral("0"));
        QCOMPARE(r.text("Text7"), QStringLiteral("0"));
        QCOMPARE(r.text("Text8"), QStringLiteral("0"));
        QCOMPARE(r.box("text5")->accessibleName(), QStringLiteral("寄存器地址"));
        QCOMPARE(r.box("Text8")->accessibleName(), QStringLiteral("单元内容"));
        QCOMPARE(r.button("GetRegister")->text(), QStringLiteral("读寄存器"));
        QCOMPARE(r.button("PutRegister")->text(), QStringLiteral("写寄存器"));
        QCOMPARE(r.button("Command2")->text(), QStringLiteral("读开关量"));
        QCOMPARE(r.button("Command3")->text(), QStringLiteral("写开关量"));
        QCOMPARE(r.button("SaveCmd")->text(), QStringLiteral("保存参数"));
        QCOMPARE(r.button("LoadCmd")->text(), QStringLiteral("恢复参数"));
        QCOMPARE(r.button("Command1")->text(), QStringLiteral("返  回"));
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(r.text(QStringLiteral("Text%1").arg(i)), QStringLiteral("Text%1").arg(i));
        QCOMPARE(r.box("Text4")->accessibleName(), QStringLiteral("通讯次数"));
        QCOMPARE(r.box("Text2")->accessibleName(), QStringLiteral("状态信息"));
        QCOMPARE(r.box("Text1")->accessibleName(), QStringLiteral("发送命令"));
        QCOMPARE(r.box("Text3")->accessibleName(), QStringLiteral("接收命令"));
    }

    // Fills the fields from a full read, puts a refusal message into the status field and selects
    // the longest list entry. It then requires every named, visible child to sit inside the window
    // and be no narrower than its minimum size hint.
    void theWindowShowsEveryControlInsideIt() {
        Rig r;
        r.loadModule();
        r.win.openFromConsole(300);
        QVERIFY(QTest::qWaitForWindowExposed(&r.win));
        for (int n = 0; n < 9; ++n) {
            r.tick();
            r.bus.answer();
        }
        // 16*4096 plus channel 7's SamTime of 17 is above 65535, so the click leaves the refusal
        // message in the status field instead of sending.
        r.win.PreAlmCon[7]->setText("16");
        r.button("write7")->click();
        r.win.ModAddr->setCurrentIndex(0); // the longest entry
        const QRect inside = r.win.rect();
        for (QWidget* w : r.win.findChildren<QWidget*>()) {
            if (w->objectName().isEmpty() || !w->isVisibleTo(&r.win) ||
                w->parentWidget() == nullptr)
                continue;
            const QRect at(w->mapTo(&r.win, QPoint(0, 0)), w->size());
            QVERIFY2(inside.contains(at), qPrintable(w->objectName()));
            // A negative minimum-size-hint width means the widget states no minimum, so it is
            // exempt.
            QVERIFY2(w->width() >= w->minimumSizeHint().width() || w->minimumSizeHint().width() < 0,
                     qPrintable(w->objectName()));
        }
        // Setting QRX_SCREENSHOT to a file path saves an image of the filled window for checking
        // by eye.
        const QString shot = qEnvironmentVariable("QRX_SCREENSHOT");
        if (!shot.isEmpty())
            QVERIFY(r.win.grab().save(shot));
    }

    // Nine ticks send nine reads, one per block, each answered before the next tick. The tenth
    // tick finds the sequence done and stops the timer without writing.
    void openingReadsTheNineBlocksOnePerTickAndStopsOnTheTenth() {
        Rig r;
        r.loadModule();
        r.win.openFromConsole(300);
        QVERIFY(r.win.isVisible());
        QCOMPARE(r.win.Timer1.interval(), 300);
        QVERIFY(r.win.Timer1.isActive());
        // The line is fixed at COM1, 9600 baud, no parity, 8 data bits and 1 stop bit, in binary
        // mode.
        QCOMPARE(r.port.portName, QStringLiteral("COM1"));
        QCOMPARE(r.port.settingsText, QStringLiteral("9600,N,8,1"));
        QVERIFY(r.port.binaryInput);
        QVERIFY(!r.port.opened); // the first request opens it
        for (int n = 0; n < 9; ++n) {
            r.tick();
            QCOMPARE(r.port.written.size(), n + 1);
            const QByteArray sent = r.port.written.last();
            // A function-3 read of three registers from 0x0100 + 168 + 10n, which is 424 for block
            // 0 through 504 for block 8. The two CRC bytes after these six are not compared here.
            QCOMPARE(sent.left(6), (QByteArray("\x01\x03\x01", 3) + char(168 + 10 * n) +
                                    QByteArray("\x00\x03", 2)));
            QCOMPARE(r.win.currentChannel(), qint16(n));
            r.bus.answer();
        }
        QVERIFY(r.win.Timer1.isActive());
        r.tick();
        QVERIFY(!r.win.Timer1.isActive());
        QCOMPARE(r.port.written.size(), 9);
        // After the stop, currentChannel keeps the last block and readAllIndex has moved past it.
        QCOMPARE(r.win.currentChannel(), qint16(8));
        QCOMPARE(r.win.readAllIndex(), qint16(9));
        // Text4 counts replies received, one per answered block. Text2 stays empty when every
        // reply decodes.
        QCOMPARE(r.text("Text4"), QStringLiteral("9"));
        QCOMPARE(r.text("Text2"), QString());
        for (int n = 0; n < 8; ++n) {
            QCOMPARE(r.win.InSel[n]->text(), QString::number(100 + n));
            QCOMPARE(r.win.SetVal[n]->text(), QString::number(-(n + 1)));
            QCOMPARE(r.win.PreAlmCon[n]->text(), QString::number(n));
            QCOMPARE(r.win.SamTime[n]->text(), QString::number(10 + n));
            QCOMPARE(r.records[n].Value1, 100 + n);
        }
        QCOMPARE(r.win.PReqOut->currentIndex(), 1);
        QCOMPARE(r.win.PReqOut->currentText(), QStringLiteral("请求有效"));
        QCOMPARE(r.text("COMMCtrl"), QStringLiteral("5"));
        QCOMPARE(r.text("ChnlSelect"), QStringLiteral("7"));
        QCOMPARE(r.win.StartCon->currentIndex(), 1);
        QCOMPARE(r.win.ModAddr->currentIndex(), 1);
        QCOMPARE(r.win.ModAddr->currentText(), QStringLiteral("地址连续"));
    }

    // Without the window being opened, a write click for channel 3 sends function 16 to start
    // 0x01C6 (454) with three registers and six bytes. Those are 1000 as 03E8, -100 as FF9C, then
    // 2*4096 + 100 = 8292 as 2064, followed by the CRC.
    void aBlockWriteSendsTheFieldsOfItsColumn() {
        Rig r;
        r.win.InSel[3]->setText("1000");
        r.win.SetVal[3]->setText("-100");
        r.win.PreAlmCon[3]->setText("2");
        r.win.SamTime[3]->setText("100");
        r.button("write3")->click();
        QCOMPARE(r.port.written, QByteArrayList{hex("011001C600030603E8FF9C20648F6A")});
        // Text1 shows the sent frame as uppercase hex.
        QCOMPARE(r.text("Text1"), QStringLiteral("011001C600030603E8FF9C20648F6A"));
        // 8 is the length of the RTU echo to a function-16 write.
        QCOMPARE(r.port.threshold, 8);
        QCOMPARE(r.win.currentChannel(), qint16(3));
    }

    void aBlockReadAddressesItsBlock_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("frame");
        // Channel 3 reads from 0x01C6, and the control block from 0x01F8 (504).
        QTest::newRow("channel 3") << "read3" << hex("010301C60003E40A");
        QTest::newRow("control block") << "Read8" << hex("010301F8000385C6");
    }
    void aBlockReadAddressesItsBlock() {
        QFETCH(QString, button);
        QFETCH(QByteArray, frame);
        Rig r;
        r.button(button)->click();
        QCOMPARE(r.port.written, QByteArrayList{frame});
        // 11 bytes is the RTU reply to a three-register read: address, function, byte count, six
        // data bytes and two CRC bytes.
        QCOMPARE(r.port.threshold, 11);
        // One read click opens the port, even though the window was never opened from the console.
        QVERIFY(r.port.opened);
    }

    void aWriteEchoNamesTheBlock_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("status");
        // The success status names the block by its index; the control block is reported as
        // channel 8.
        QTest::newRow("channel 5") << "write5" << QStringLiteral("写通道5报警参数成功");
        QTest::newRow("channel 0") << "Write0" << QStringLiteral("写通道0报警参数成功");
        QTest::newRow("control block") << "Write8" << QStringLiteral("写通道8报警参数成功");
    }
    // fillValid is needed because the placeholder texts are refused before anything is sent.
    void aWriteEchoNamesTheBlock() {
        QFETCH(QString, button);
        QFETCH(QString, status);
        Rig r;
        r.fillValid();
        r.button(button)->click();
        QCOMPARE(r.port.written.size(), 1);
        r.bus.answer();
        QCOMPARE(r.text("Text2"), status);
        QCOMPARE(r.text("Text4"), QStringLiteral("1"));
    }

    void theControlBlockReadSetsTheModuleControlFields() {
        Rig r;
        // 0x0C01 gives ModAddrFlag 0 and COMMCtrl 12 from the high byte and request output 1 from
        // the low byte. 0xFFFE gives StartConFlag 0, and 0x0103 gives ChnlSelect 3 from its low
        // byte.
        r.bus.registers[504] = 0x0C01;
        r.bus.registers[505] = 0xFFFE;
        r.bus.registers[506] = 0x0103;
        // Preset, so the read must visibly clear the flag.
        r.module.ModAddrFlag = 1;
        r.button("Read8")->click();
        r.bus.answer();
        QCOMPARE(r.module.ModAddrFlag, quint8(0));
        QCOMPARE(r.module.CommCtrlCode, quint8(12));
        QCOMPARE(r.module.ReqOutFlag, quint8(1));
        QCOMPARE(r.module.StartConFlag, quint8(0));
        QCOMPARE(r.module.ChnlSelectCode, quint8(3));
        QCOMPARE(r.win.PReqOut->currentIndex(), 1);
        QCOMPARE(r.win.ModAddr->currentIndex(), 0);
        QCOMPARE(r.win.StartCon->currentIndex(), 0);
        QCOMPARE(r.text("COMMCtrl"), QStringLiteral("12"));
        QCOMPARE(r.text("ChnlSelect"), QStringLiteral("3"));
        // The second control register is kept as a signed value, so 0xFFFE becomes -2.
        QCOMPARE(r.records[8].Value2, -2);
    }

    void aConfirmedControlWriteReachesTheModuleControlFields() {
        Rig r;
        r.fillValid(); // COMMCtrl 5, ModAddr contiguous, request on, start 0, 7 channels
        r.button("Write8")->click();
        // The control block goes to 0x01F8 as 85 01, 00 00, 00 07: ModAddr 1 with COMMCtrl 5,
        // PReqOut 1, StartCon 0 and ChnlSelect 7.
        QCOMPARE(r.port.written, QByteArrayList{withCrc(hex("011001F8000306850100000007"))});
        QCOMPARE(r.module.ModAddrFlag, quint8(0)); // not before the module confirms
        r.bus.answer();
        QCOMPARE(r.module.ModAddrFlag, quint8(1));
        QCOMPARE(r.module.CommCtrlCode, quint8(5));
        QCOMPARE(r.module.ReqOutFlag, quint8(1));
        QCOMPARE(r.module.StartConFlag, quint8(0));
        QCOMPARE(r.module.ChnlSelectCode, quint8(7));
    }

    // After a control read, currentChannel is 8, so a register write's echo is reported as block
    // 8. Yet ModAddrFlag, preset to 1 while the form's ModAddr still has no selection, must come
    // through unchanged.
    void aRegisterWriteAfterAControlReadLeavesTheModuleControlFields() {
        Rig r;
        r.button("Read8")->click();
        r.bus.answer();
        QCOMPARE(r.win.currentChannel(), qint16(8));
        r.module.ModAddrFlag = 1;
        r.box("Text6")->setText("100");
        r.button("PutRegister")->click();
        r.bus.answer();
        // The echo of a function-16 write always names the last block.
        QCOMPARE(r.text("Text2"), QStringLiteral("写通道8报警参数成功"));
        QCOMPARE(r.module.ModAddrFlag, quint8(1));
    }

    // Each row fills an address field and a value field, clicks one button, checks the exact
    // frame, then checks what the module's answer puts on screen. Register 28 holds 0xFF9C and
    // coil 5 is on.
    void registerAndCoilRequestsAndTheirReplies_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("valueField");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("shownField");
        QTest::addColumn<QString>("shown");
        // Function 3 reads one register, and 0xFF9C shows as the signed value -100.
        QTest::newRow("register 28 read shows -100")
            << "text5"
            << "28"
            << "Text6"
            << "0"
            << "GetRegister" << hex("0103001C000145CC") << "Text6"
            << "-100";
        // A single register goes out as a function-16 write of one register with byte count 2. The
        // echo is reported as a write of channel 0, the current channel of a fresh window.
        QTest::newRow("register 28 written with 100")
            << "text5"
            << "28"
            << "Text6"
            << "100"
            << "PutRegister" << hex("0110001C0001020064A5E7") << "Text2"
            << "写通道0报警参数成功";
        // -100 goes out in two's complement as FF9C.
        QTest::newRow("register 28 written with -100")
            << "text5"
            << "28"
            << "Text6"
            << "-100"
            << "PutRegister" << withCrc(hex("0110001C000102FF9C")) << "Text2"
            << "写通道0报警参数成功";
        // Function 1 reads one coil, and its on state shows as 1.
        QTest::newRow("coil 5 read") << "Text7"
                                     << "5"
                                     << "Text8"
                                     << "0"
                                     << "Command2" << hex("010100050001EDCB") << "Text8"
                                     << "1";
        // Function 5 sends a state of 7 as FF00, the on value, and the success status names the
        // coil address.
        QTest::newRow("coil 5 written with 7") << "Text7"
                                               << "5"
                                               << "Text8"
                                               << "7"
                                               << "Command3" << hex("01050005FF009C3B") << "Text2"
                                               << "写内存5开关量参数成功";
        // Address 300 is 0x012C, and state 0 goes out as 0000.
        QTest::newRow("coil 300 switched off")
            << "Text7"
            << "300"
            << "Text8"
            << "0"
            << "Command3" << withCrc(hex("0105012C0000")) << "Text2"
            << "写内存300开关量参数成功";
    }
    void registerAndCoilRequestsAndTheirReplies() {
        QFETCH(QString, field);
        QFETCH(QString, address);
        QFETCH(QString, valueField);
        QFETCH(QString, value);
        QFETCH(QString, button);
        QFETCH(QByteArray, frame);
        QFETCH(QString, shownField);
        QFETCH(QString, shown);
        Rig r;
        // 0xFF9C is -100 in two's complement.
        r.bus.registers[28] = 0xFF9C;
        r.bus.coils[5] = true;
        r.box(field)->setText(address);
        r.box(valueField)->setText(value);
        r.button(button)->click();
        QCOMPARE(r.port.written, QByteArrayList{frame});
        r.bus.answer();
        QCOMPARE(r.text(shownField), shown);
    }

    // Flipping one bit inside the data breaks the CRC. The reply is still counted and shown in
    // Text3, the status reports a check error, and neither the field nor the record changes.
    void aDamagedReplyIsCountedShownAndNotDecoded() {
        Rig r;
        r.loadModule();
        r.button("read3")->click();
        QByteArray reply = r.bus.framed(r.bus.replyTo(r.bus.lastRequest()));
        reply[4] = char(reply[4] ^ 0x10);
        r.port.receive(reply);
        QCOMPARE(r.text("Text4"), QStringLiteral("1"));
        // A binary reply is shown in Text3 as uppercase hex.
        QCOMPARE(r.text("Text3"), QString::fromLatin1(reply.toHex().toUpper()));
        QCOMPARE(r.text("Text2"), QStringLiteral("CRC 校验错误"));
        QCOMPARE(r.win.InSel[3]->text(), QStringLiteral("InSel"));
        QCOMPARE(r.records[3].Value1, 0);
    }

    // In ASCII mode the frame is a colon, hex digits, an LRC and CR LF, and the reply decodes to
    // the same fields as in RTU.
    void asciiRequestsAndRepliesWorkTheSame() {
        Rig r;
        r.loadModule();
        r.link.ProtocolTable[0] = ProtocolAscii;
        r.bus.ascii = true;
        r.button("read3")->click();
        QCOMPARE(r.port.written, QByteArrayList{QByteArray(":010301C6000332\r\n")});
        QCOMPARE(r.text("Text1"), QStringLiteral(":010301C6000332\r\n"));
        // 23 characters: the colon, 20 hex digits for address, function, count, six data bytes and
        // LRC, then CR and LF.
        QCOMPARE(r.port.threshold, 23);
        const QByteArray reply = r.bus.framed(r.bus.replyTo(r.bus.lastRequest()));
        r.port.receive(reply);
        // An ASCII reply is shown as received, not re-encoded as hex.
        QCOMPARE(r.text("Text3"), QString::fromLatin1(reply));
        QCOMPARE(r.text("Text2"), QString());
        QCOMPARE(r.win.InSel[3]->text(), QStringLiteral("103"));
        QCOMPARE(r.win.SetVal[3]->text(), QStringLiteral("-4"));
        QCOMPARE(r.win.PreAlmCon[3]->text(), QStringLiteral("3"));
        QCOMPARE(r.win.SamTime[3]->text(), QStringLiteral("13"));
        // A damaged LRC is a check error too.
        r.button("read3")->click();
        QByteArray bad = r.bus.framed(r.bus.replyTo(r.bus.lastRequest()));
        // size-3 is the second LRC digit, just before CR LF, so changing it spoils the check.
        bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
        r.port.receive(bad);
        QCOMPARE(r.text("Text2"), QStringLiteral("CRC 校验错误"));
    }

    // A three-register read expects six data bytes. This reply passes its CRC but carries eight,
    // so the status is cleared and no alarm field or record changes.
    void aReadReplyOfUnexpectedLengthClearsTheStatusAndChangesNothing() {
        Rig r;
        r.fillValid();
        r.box("Text2")->setText("before");
        r.button("read3")->click();
        const QStringList before = r.snapshot();
        r.port.receive(withCrc(hex("010308000100020003000400")));
        QCOMPARE(r.text("Text2"), QString());
        QCOMPARE(r.text("Text4"), QStringLiteral("1"));
        QStringList after = r.snapshot();
        // The fields named with a capital Text hold the frames, status and count, which do change.
        // text5 stays in the comparison because the prefix test is case-sensitive.
        after.removeIf([](const QString& s) { return s.startsWith("Text"); });
        QStringList expected = before;
        expected.removeIf([](const QString& s) { return s.startsWith("Text"); });
        QCOMPARE(after, expected);
        QCOMPARE(r.records[3].Value1, 0);
    }

    // Command2 is the coil read, yet this function-3 reply claims more data than it carries. It
    // must leave block 0's fields and record as they were.
    void aShortReplyIsNotReadBeyondItsEnd() {
        Rig r;
        r.fillValid();
        r.button("Command2")->click(); // threshold 6
        const QStringList before = r.snapshot();
        // Passes its check, claims six data bytes and carries four.
        r.port.receive(withCrc(hex("01030600010002")));
        QCOMPARE(r.text("Text2"), QString());
        QCOMPARE(r.win.InSel[0]->text(), QStringLiteral("1000"));
        QCOMPARE(r.records[0].Value1, 0);
        // Compares only the InSel entries, which a decode into block 0 would change.
        QCOMPARE(r.snapshot().filter("InSel"), before.filter("InSel"));
    }

    // Both rows pass their CRC. Function 4 is not handled, and 0x83 is function 3 with the
    // exception bit set; both get the same message.
    void anUnknownFunctionCodeIsReported_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("function 4") << withCrc(hex("010406000100020003"));
        QTest::newRow("exception to function 3") << withCrc(hex("018302000000000000"));
    }
    void anUnknownFunctionCodeIsReported() {
        QFETCH(QByteArray, reply);
        Rig r;
        r.button("read3")->click();
        r.port.receive(reply);
        QCOMPARE(r.text("Text2"), QStringLiteral("无此功能号"));
        QCOMPARE(r.win.InSel[3]->text(), QStringLiteral("InSel"));
    }

    // Each row puts one bad value into a filled form. Values must be whole numbers in
    // -65536..65535, and addresses in 0..65535.
    void aFieldThatCannotBeSentIsNamedAndNothingGoesOut_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("upper limit not a number") << "InSel3"
                                                  << "abc"
                                                  << "write3"
                                                  << "“上限设置 通道3”不是数字，请求未发送";
        QTest::newRow("lower limit too large")
            << "SetVal0"
            << "65536"
            << "Write0"
            << "“下限设置 通道0”超出范围（-65536~65535），请求未发送";
        // PreAlmCon and SamTime share one register as PreAlmCon*4096 + SamTime. So 16 with channel
        // 7's SamTime of 57 gives 65593, above 65535, and the message names the combined value.
        QTest::newRow("pre-alarm too large")
            << "PreAlmCon7"
            << "16"
            << "write7"
            << "“预警控制×4096+相对报警 通道7”超出范围（-65536~65535），请求未发送";
        // COMMCtrl holds its own placeholder word, as in a fresh window.
        QTest::newRow("COMMCtrl placeholder") << "COMMCtrl"
                                              << "COMMCtrl"
                                              << "Write8"
                                              << "“串口输出”不是数字，请求未发送";
        QTest::newRow("register address negative") << "text5"
                                                   << "-1"
                                                   << "GetRegister"
                                                   << "“寄存器地址”超出范围（0~65535），请求未发送";
        QTest::newRow("register content too large")
            << "Text6"
            << "65536"
            << "PutRegister"
            << "“寄存器内容”超出范围（-65536~65535），请求未发送";
        QTest::newRow("coil address not a number") << "Text7"
                                                   << "x"
                                                   << "Command2"
                                                   << "“内存地址”不是数字，请求未发送";
        QTest::newRow("coil state not a number") << "Text8"
                                                 << "on"
                                                 << "Command3"
                                                 << "“单元内容”不是数字，请求未发送";
    }
    // read2 first sets currentChannel to 2 and puts a frame in Text1. After a refusal nothing is
    // written, Text1 still shows that earlier frame and currentChannel stays 2.
    void aFieldThatCannotBeSentIsNamedAndNothingGoesOut() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, button);
        QFETCH(QString, message);
        Rig r;
        r.fillValid();
        r.button("read2")->click();
        // Only the refused click's output matters, so the read frame is discarded.
        r.port.written.clear();
        r.box(field)->setText(text);
        const QString sentBefore = r.text("Text1");
        r.button(button)->click();
        QCOMPARE(r.port.written, QByteArrayList{});
        QCOMPARE(r.text("Text2"), message);
        QCOMPARE(r.text("Text1"), sentBefore);
        // A reply still on its way lands in the block it was asked for.
        QCOMPARE(r.win.currentChannel(), qint16(2));
    }

    // Each list needs a selection before the control block is sent.
    void aControlWriteWithoutSelectionsIsRefused() {
        Rig r;
        r.fillValid();
        // The placeholder is put back by hand so the list looks like a fresh window's.
        r.win.StartCon->setCurrentIndex(-1);
        r.win.StartCon->setEditText("StartCon");
        r.button("Write8")->click();
        QCOMPARE(r.port.written, QByteArrayList{});
        QCOMPARE(r.text("Text2"), QStringLiteral("“控温启动”未选择，请求未发送"));
        // Text typed into a list that matches no entry is no selection either.
        r.win.StartCon->setCurrentIndex(0);
        r.win.ModAddr->setEditText("yes");
        r.button("Write8")->click();
        QCOMPARE(r.port.written, QByteArrayList{});
        QCOMPARE(r.text("Text2"), QStringLiteral("“寄存器”未选择，请求未发送"));
    }

    // Return hands the line back once, leaves the port closed, hides the window, stops the
    // read-all timer and resets its index. It then arms EndTimer, which hands the line back again
    // and stops itself.
    void returnHandsTheLineBackAndEndTimerRepeatsIt() {
        Rig r;
        r.win.openFromConsole(300);
        r.tick();
        QVERIFY(r.port.opened);
        r.button("Command1")->click();
        QCOMPARE(r.console.takeBacks, 1);
        QVERIFY(!r.port.opened);
        QVERIFY(r.win.isHidden());
        QVERIFY(!r.win.Timer1.isActive());
        QCOMPARE(r.win.readAllIndex(), qint16(0));
        QVERIFY(r.win.EndTimer.isActive());
        r.port.opened = true; // as if something reopened it meanwhile
        // QTRY_COMPARE processes events until EndTimer fires; the second hand-back closes the port
        // reopened above.
        QTRY_COMPARE(r.console.takeBacks, 2);
        QVERIFY(!r.port.opened);
        QVERIFY(!r.win.EndTimer.isActive());
        QVERIFY(r.win.isHidden());
    }

    // Closing the window in the middle of the read-all sequence takes the same path as Return,
    // including the second hand-back.
    void theCloseBoxActsAsReturn() {
        Rig r;
        r.win.openFromConsole(300);
        r.tick();
        r.tick();
        r.win.close();
        QCOMPARE(r.console.takeBacks, 1);
        QVERIFY(!r.port.opened);
        QVERIFY(r.win.isHidden());
        QVERIFY(!r.win.Timer1.isActive());
        QCOMPARE(r.win.readAllIndex(), qint16(0));
        QTRY_COMPARE(r.console.takeBacks, 2);
    }

    // The reply count, fields and records persist across a return and a new opening. Only the
    // read-all sequence and the timer interval start over.
    void theReplyCountAndFieldsLastAcrossOpenings() {
        Rig r;
        r.loadModule();
        r.win.openFromConsole(300);
        for (int i = 0; i < 2; ++i) {
            r.tick();
            r.bus.answer();
        }
        r.win.returnToConsole();
        QCOMPARE(r.text("Text4"), QStringLiteral("2"));
        // Changes block 0 in the module, so the next read shows that the sequence really started
        // from block 0.
        r.bus.registers[alarmBlockStart(0)] = 555;
        r.win.openFromConsole(200);
        QCOMPARE(r.win.Timer1.interval(), 200);
        // Fields are not cleared when the window reopens.
        QCOMPARE(r.win.InSel[1]->text(), QStringLiteral("101"));
        r.tick(); // starts again at block 0
        QCOMPARE(r.win.currentChannel(), qint16(0));
        r.bus.answer();
        QCOMPARE(r.text("Text4"), QStringLiteral("3"));
        QCOMPARE(r.win.InSel[0]->text(), QStringLiteral("555"));
    }

    // ---- The parameter file ----

    void init() {
        // Every test function, file-related or not, runs with a fresh temporary directory as the
        // current directory. Relative names such as alarms.ALM land there, and entryList sees only
        // the files that test made.
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }
    // The previous directory is restored before the temporary one is deleted.
    void cleanup() {
        QDir::setCurrent(m_previous);
        m_dir.reset();
    }

    // Each channel line holds InSel, SamTime, SetVal and PreAlmCon, in an order that differs from
    // the frame's. The last line holds the PReqOut index, COMMCtrl, ChnlSelect, the StartCon index
    // and the ModAddr index.
    void savingWritesNineLinesInTheFileLayout() {
        Rig r;
        r.fillValid();
        r.win.InSel[0]->setText("1000");
        r.win.SamTime[0]->setText("50");
        r.win.SetVal[0]->setText("100");
        r.win.PreAlmCon[0]->setText("1");
        r.dialogs.inputs = {"alarms"};
        r.button("SaveCmd")->click();
        QCOMPARE(r.dialogs.prompts,
                 QStringList{"存储文件名：(如果文件名没有扩展名，则自动添加扩展名.ALM)"});
        QCOMPARE(r.dialogs.titles, QStringList{"存储设置参数"});
        QCOMPARE(r.dialogs.proposals, QStringList{"DireRo"});
        QCOMPARE(r.dialogs.messages, QStringList{});
        // Values are separated by two spaces, and lines end in CR LF.
        QString expected = "1000  50  100  1\r\n";
        for (int n = 1; n < 8; ++n)
            expected += QStringLiteral("%1  %2  %3  1\r\n").arg(1000 + n).arg(50 + n).arg(-100 - n);
        // PReqOut 1, COMMCtrl 5, ChnlSelect 7, StartCon 0 and ModAddr 1, in the fixed spacing of
        // the control line.
        expected += " 1   5  7   0    1 \r\n";
        QCOMPARE(readAll("alarms.ALM"), expected);
        QVERIFY(r.port.written.isEmpty());
    }

    // An untouched form is saved with its placeholder words, and each list without a selection is
    // written as -1.
    void savingRightAfterOpeningWritesThePlaceholders() {
        Rig r;
        r.dialogs.inputs = {"fresh"};
        r.button("SaveCmd")->click();
        const QStringList lines = readAll("fresh.ALM").split("\r\n");
        // Nine lines, each ending in CR LF, leave an empty tenth piece after the split.
        QCOMPARE(lines.size(), 10);
        for (int n = 0; n < 8; ++n)
            QCOMPARE(lines[n], QStringLiteral("InSel  SamTime  SetValue  PreAlmCon"));
        QCOMPARE(lines[8], QStringLiteral("-1   COMMCtrl  ChnlSelect  -1   -1 "));
    }

    // The .ALM extension is added only to a name without a dot, so "a.b" is kept as typed.
    void aNameGetsTheExtensionOnlyWithoutADot_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file");
        QTest::newRow("test") << "test"
                              << "test.ALM";
        QTest::newRow("test.txt") << "test.txt"
                                  << "test.txt";
        QTest::newRow("a.b") << "a.b"
                             << "a.b";
    }
    void aNameGetsTheExtensionOnlyWithoutADot() {
        QFETCH(QString, typed);
        QFETCH(QString, file);
        Rig r;
        r.dialogs.inputs = {typed};
        r.button("SaveCmd")->click();
        QVERIFY(QFile::exists(file));
        // Exactly one file is created, under the final name.
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{file});
    }

    // An existing file triggers a replace question, and Cancel leaves the old content.
    void anExistingFileIsReplacedOnlyAfterOk() {
        Rig r;
        writeFile("test.ALM", "old");
        r.dialogs.inputs = {"test"};
        r.dialogs.answers = {Dialogs::Answer::Cancel};
        r.button("SaveCmd")->click();
        QCOMPARE(r.dialogs.messages, QStringList{"文件test.ALM已经存在，要替换吗"});
        QCOMPARE(readAll("test.ALM"), QStringLiteral("old"));
        r.dialogs.inputs = {"test"};
        // No answer is scripted for the second save; the test expects the file replaced with the
        // placeholder content of the unfilled form.
        r.button("SaveCmd")->click();
        QVERIFY(readAll("test.ALM").startsWith("InSel  SamTime"));
    }

    // An empty name from the input dialog ends the save with no file and no message.
    void anEmptyNameOrCancelWritesNothing() {
        Rig r;
        r.dialogs.inputs = {""};
        r.button("SaveCmd")->click();
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{});
        QCOMPARE(r.dialogs.messages, QStringList{});
    }

    // Restore splits values at spaces and commas, so "1 000" would come back as two values. The
    // save is refused before the name prompt.
    void aFieldThatWouldNotReadBackIsNotSaved() {
        Rig r;
        r.win.SetVal[4]->setText("1 000");
        r.button("SaveCmd")->click();
        QCOMPARE(r.dialogs.prompts, QStringList{});
        QCOMPARE(r.dialogs.messages, QStringList{"“下限设置 通道4”含有空格或逗号，参数未保存"});
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{});
    }

    // A name inside a directory that does not exist still gets .ALM, and the message starts with
    // that full name.
    void aFileThatCannotBeCreatedIsReported() {
        Rig r;
        r.dialogs.inputs = {"missing/dir/x"};
        r.button("SaveCmd")->click();
        QCOMPARE(r.dialogs.messages.size(), 1);
        QVERIFY2(r.dialogs.messages[0].startsWith("文件missing/dir/x.ALM无法写入"),
                 qPrintable(r.dialogs.messages[0]));
    }

    // Saves the form, spoils it, then plays the chooser. LoadCmd records this window as requester
    // 1, calls the chooser callback and hides the window. Showing it again with a chosen file
    // restores the form and clears FileChosen.
    void restoreAsksTheChooserAndRestoresOnReturn() {
        Rig r;
        r.fillValid();
        r.win.StartCon->setCurrentIndex(1);
        r.dialogs.inputs = {"set"};
        r.button("SaveCmd")->click();
        const AlarmFileContent saved = r.win.fileContent();
        for (auto* e : r.win.InSel)
            e->setText("changed");
        r.win.COMMCtrl->setText("x");
        r.win.PReqOut->setCurrentIndex(0);
        r.win.show();
        r.button("LoadCmd")->click();
        QCOMPARE(r.chooserShown, 1);
        QCOMPARE(r.files.FileRequester, qint16(1));
        QVERIFY(r.win.isHidden());
        // The chooser confirms a file and shows the window again.
        r.files.FileChosen = true;
        r.files.ChosenFilePath = QDir::current().absoluteFilePath("set.ALM");
        r.win.show();
        // Polls with event processing until the window has taken the chosen file.
        QTRY_VERIFY(!r.files.FileChosen);
        // Equal file content proves the saved form came back whole.
        QCOMPARE(r.win.fileContent(), saved);
        QCOMPARE(r.win.StartCon->currentIndex(), 1);
        QCOMPARE(r.win.PReqOut->currentText(), QStringLiteral("请求有效"));
        QCOMPARE(r.dialogs.messages, QStringList{});
        QVERIFY(r.port.written.isEmpty());
    }

    // Restoring -1 list indices and placeholder words brings the fresh-window state back over
    // filled fields.
    void aRestoredControlLineWithoutSelectionsLeavesTheListsEmpty() {
        Rig r;
        r.dialogs.inputs = {"fresh"};
        r.button("SaveCmd")->click();
        r.fillValid();
        restore(r, "fresh.ALM");
        for (QComboBox* list : {r.win.PReqOut, r.win.StartCon, r.win.ModAddr}) {
            QCOMPARE(list->currentIndex(), -1);
            QCOMPARE(listIndex(list), -1);
            QCOMPARE(list->currentText(), list->objectName());
        }
        QCOMPARE(r.text("COMMCtrl"), QStringLiteral("COMMCtrl"));
        QCOMPARE(r.text("ChnlSelect"), QStringLiteral("ChnlSelect"));
        QCOMPARE(r.win.InSel[2]->text(), QStringLiteral("InSel"));
        QCOMPARE(r.win.SetVal[2]->text(), QStringLiteral("SetValue"));
    }

    // Values are read as one stream of tokens split at whitespace and commas, regardless of line
    // breaks. Each number is shown in plain decimal: 005 as 5, +7 as 7 and 1.50 as 1.5.
    void valuesAreReadInSequenceAndShownInPlainDecimal() {
        Rig r;
        QByteArray file;
        for (int n = 0; n < 8; ++n)
            file += QByteArray::number(n) + "0\r\n005,+7\r\n 1.50\r\n";
        // The control values 1, 12, 3, 0 and 1 are spread over three lines, and words after the
        // 37th value do not matter.
        file += " 1   \r\n 12  3\r\n  0   1 trailing words are ignored\r\n";
        writeFile("odd.ALM", file);
        restore(r, "odd.ALM");
        QCOMPARE(r.dialogs.messages, QStringList{});
        QCOMPARE(r.win.InSel[4]->text(), QStringLiteral("40"));
        QCOMPARE(r.win.SamTime[4]->text(), QStringLiteral("5"));
        QCOMPARE(r.win.SetVal[4]->text(), QStringLiteral("7"));
        QCOMPARE(r.win.PreAlmCon[4]->text(), QStringLiteral("1.5"));
        QCOMPARE(r.win.InSel[0]->text(), QStringLiteral("0"));
        QCOMPARE(r.win.PReqOut->currentIndex(), 1);
        QCOMPARE(r.text("COMMCtrl"), QStringLiteral("12"));
        QCOMPARE(r.text("ChnlSelect"), QStringLiteral("3"));
        QCOMPARE(r.win.StartCon->currentIndex(), 0);
        QCOMPARE(r.win.ModAddr->currentIndex(), 1);
    }

    // Each row must produce exactly one message naming the full path and leave every field as it
    // was.
    void aFileThatCannotBeRestoredIsReportedAndChangesNothing_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("message");
        QByteArray good;
        for (int n = 0; n < 8; ++n)
            good += "1  2  3  4\r\n";
        QTest::newRow("missing") << QByteArray() << "文件：%1不存在";
        // 8*4 channel values plus four control values make 36 of the 37 required.
        QTest::newRow("36 values")
            << QByteArray(good + " 1   5  7   0 \r\n") << "文件%1只有36个值，需要37个，参数未恢复";
        // The 36th value is StartCon's index, which may only be -1, 0 or 1.
        QTest::newRow("list index 2")
            << QByteArray(good + " 1   5  7   2    1 \r\n")
            << "文件%1第36个值“2”不是“控温启动”的列表序号（-1、0或1），参数未恢复";
        // The 33rd value is PReqOut's index, and a word there is refused the same way.
        QTest::newRow("list index not a number")
            << QByteArray(good + "PReqOut  5  7   0    1 \r\n")
            << "文件%1第33个值“PReqOut”不是“请求输出”的列表序号（-1、0或1），参数未恢复";
        // Control bytes in the file get their own message.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3)
                                << "文件%1不是参数文件（含有二进制数据），参数未恢复";
    }
    void aFileThatCannotBeRestoredIsReportedAndChangesNothing() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        Rig r;
        r.fillValid();
        const QString path = QDir::current().absoluteFilePath("bad.ALM");
        // An empty content row means the file is not created, which gives the missing-file
        // message.
        if (!content.isEmpty())
            writeFile(path, content);
        const QStringList before = r.snapshot();
        restore(r, "bad.ALM");
        QCOMPARE(r.dialogs.messages, QStringList{message.arg(path)});
        QCOMPARE(r.snapshot(), before);
        // A failed restore still consumes the chosen file.
        QVERIFY(!r.files.FileChosen);
    }

    // FileRequester 0 marks the chosen file as meant for another window. Activating this one must
    // leave the file chosen and the form unchanged.
    void aFileChosenForTheOtherWindowIsLeftForIt() {
        Rig r;
        r.dialogs.inputs = {"other"};
        r.button("SaveCmd")->click();
        r.fillValid();
        const QStringList before = r.snapshot();
        r.files.FileRequester = 0;
        r.files.FileChosen = true;
        r.files.ChosenFilePath = QDir::current().absoluteFilePath("other.ALM");
        r.win.show();
        // Sends an activation event by hand, since a test window may not get real focus.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&r.win, &activate);
        QCoreApplication::processEvents();
        QVERIFY(r.files.FileChosen);
        QCOMPARE(r.snapshot(), before);
    }

    // With FileChosen false the form stays untouched, even with a path set and this window as
    // requester.
    void showingTheWindowWithoutAChosenFileRestoresNothing() {
        Rig r;
        r.dialogs.inputs = {"x"};
        r.button("SaveCmd")->click();
        r.fillValid();
        const QStringList before = r.snapshot();
        r.files.FileRequester = 1;
        r.files.FileChosen = false; // the chooser was cancelled
        r.files.ChosenFilePath = "x.ALM";
        r.win.show();
        QCoreApplication::processEvents();
        QCOMPARE(r.snapshot(), before);
        QCOMPARE(r.dialogs.messages, QStringList{});
    }

private:
    // The chooser hands `name` back and shows the window again.
    static void restore(Rig& r, const QString& name) {
        // LoadCmd sets this window as requester and hides it. The flag and path are then set as
        // the chooser would set them, before the window is shown again.
        r.button("LoadCmd")->click();
        r.files.FileChosen = true;
        r.files.ChosenFilePath = QDir::current().absoluteFilePath(name);
        r.win.show();
        // Waits until the window has consumed the chosen file.
        QTRY_VERIFY(!r.files.FileChosen);
    }

    // Owned per test function; the reset in cleanup removes the directory and everything saved in
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The current directory before init, restored in cleanup.
    QString m_previous;
};

// QTEST_MAIN provides main with a QApplication, which the widgets need.
QTEST_MAIN(AlarmSetTest)
#include "tst_alarmset.moc"
