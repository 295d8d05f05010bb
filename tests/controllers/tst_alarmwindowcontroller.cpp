// The alarm window's engine against a scripted module: the read-all
// sequence, block, register and coil requests and their replies, refusals of
// bad fields, the module-control block in the module state, the hand-back of
// the line, and the *.ALM file.
#include "controllers/alarmwindowcontroller.h"
#include "controllers/controlwindowcontroller.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "tests/controllers/moduleresponder.h"
#include "tests/support/frames.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using qrx::test::FakePort;
using qrx::test::hex;
using qrx::test::ModuleResponder;
using qrx::test::ScriptedPrompts;
using qrx::test::withCrc;

namespace {

// The controller with everything it borrows from the application, a module
// at address 1 behind a scripted port.
struct Rig {
    // Members are built in declaration order, so the port factory, directory, module state,
    // prompts and dialogs exist before the controller that takes references to them, and the
    // responder built after it attaches to the same fake ports.
    test::FakePorts ports;
    ModuleDirectory modules;
    ModuleState module;
    ScriptedPrompts prompts;
    test::ScriptedDialogs files;
    // It sits below everything it borrows; moving it above any of them would hand it references to
    // members not yet constructed.
    AlarmWindowController c{ports.factory, modules, prompts, files, module};
    // It answers what is written to the fake port from its own register and coil maps. Tests fill
    // bus.registers and bus.coils, then call answer() to deliver the reply to the last request.
    ModuleResponder bus{ports};

    // The spies come after c so they can connect to its signals; each records one entry per
    // emission.
    QSignalSpy opened{&c, &ParameterWindowController::opened};
    QSignalSpy handedBack{&c, &ParameterWindowController::handedBack}; // the console takes the line
    QSignalSpy sentShown{&c, &LineController::sentFrameChanged};

    Rig() {
        // Slot 0 is the slot in use unless a test picks another, so requests start with address
        // byte 01.
        modules.entry(0).address = 1;
        // The line as a hand-over from the console left it.
        c.master().configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
    }

    FakePort& port() { return ports.port(); }
    AlarmForm& form() { return c.editForm(); }
    // n picks one of the form's eight channel rows directly; it is not range-checked here.
    ChannelFields& channel(int n) { return c.editForm().channels[n]; }
    ModuleControlFields& control() { return c.editForm().control; }
    // The line's time up to the read-all's next tick.
    void tick() { ports.time.advanceMs(c.readAllInterval()); }

    // A field of the window by its box's name ("InSel3", "text5", "COMMCtrl").
    QString& field(const QString& name) {
        // The fixed names are checked first, because a name like "Text6" would otherwise be split
        // into a row and a digit below.
        AlarmForm& f = form();
        if (name == QLatin1String("text5"))
            return f.registerAddress;
        if (name == QLatin1String("Text6"))
            return f.registerValue;
        if (name == QLatin1String("Text7"))
            return f.coilAddress;
        if (name == QLatin1String("Text8"))
            return f.coilState;
        if (name == QLatin1String("COMMCtrl"))
            return f.control.COMMCtrl;
        if (name == QLatin1String("ChnlSelect"))
            return f.control.ChnlSelect;
        // The last character is the channel digit and the rest is the row, so "PreAlmCon7" gives n
        // = 7 and row "PreAlmCon". Only single-digit channels 0 to 7 fit this split.
        const int n = name.right(1).toInt();
        const QString row = name.chopped(1);
        if (row == QLatin1String("InSel"))
            return f.channels[n].upper;
        // "SetVal" boxes hold the lower limit and "SamTime" boxes the relative value, as the file
        // tests further down expect.
        if (row == QLatin1String("SetVal"))
            return f.channels[n].lower;
        if (row == QLatin1String("SamTime"))
            return f.channels[n].relative;
        if (row == QLatin1String("PreAlmCon"))
            return f.channels[n].preAlarm;
        // An unknown name aborts the run instead of returning a reference to nothing.
        qFatal("no field %s", qPrintable(name));
    }
    // What a box shows; "Text2" is the status.
    QString text(const QString& name) {
        // "Text2" has no editable field behind it, so its text comes from the controller's status.
        return name == QLatin1String("Text2") ? c.status() : field(name);
    }
    // A button by its name.
    void click(const QString& name) {
        // The position in each list is the block number handed to the controller: "read3" gives 3
        // and "Read8" gives the control block 8. Names are matched with their exact case.
        const QStringList reads{"Read0", "Read1", "read2", "read3", "read4",
                                "read5", "read6", "read7", "Read8"};
        const QStringList writes{"Write0", "write1", "write2", "write3", "write4",
                                 "write5", "write6", "write7", "Write8"};
        if (reads.contains(name))
            c.readBlock(int(reads.indexOf(name)));
        else if (writes.contains(name))
            c.writeBlock(int(writes.indexOf(name)));
        else if (name == QLatin1String("GetRegister"))
            c.readRegister();
        else if (name == QLatin1String("PutRegister"))
            c.writeRegister();
        else if (name == QLatin1String("Command2"))
            c.readCoil();
        else if (name == QLatin1String("Command3"))
            c.writeCoil();
        else
            qFatal("no button %s", qPrintable(name));
    }

    // Every grid field and the control frame hold values that can be sent.
    void fillValid() {
        // All values are inside -32768 to 65535. Channel n gets upper 1000+n, lower -100-n,
        // relative 50+n and pre-alarm 1, so any block write goes out.
        for (int n = 0; n < 8; ++n) {
            channel(n).upper = QString::number(1000 + n);
            channel(n).lower = QString::number(-100 - n);
            channel(n).relative = QString::number(50 + n);
            channel(n).preAlarm = QStringLiteral("1");
        }
        // The list fields take 0 or 1, with -1 meaning nothing is chosen; the text fields hold
        // digits.
        control().PReqOut = 1;
        control().COMMCtrl = QStringLiteral("5");
        control().ChnlSelect = QStringLiteral("7");
        control().StartCon = 0;
        control().ModAddr = 1;
    }

    // Registers of the nine blocks: channel n has upper 100+n, lower -(n+1),
    // pre-alarm n and relative 10+n; the control block reads 85 01, 00 01, 00 07.
    void loadModule() {
        for (int n = 0; n < 8; ++n) {
            // The read frames below put block n at 0x01A8 + 10n, for example 0x01C6 for channel 3.
            const int s = alarmBlockStart(n);
            bus.registers[s] = quint16(100 + n);
            // 65536-(n+1) held in 16 bits reads back signed as -(n+1); for n = 3, 0xFFFC is shown
            // as -4.
            bus.registers[s + 1] = quint16(65536 - (n + 1));
            // The pre-alarm goes in the top four bits and the relative value in the low twelve.
            // For n = 3, 3*4096+13 = 12301 reads back as pre-alarm 3 and relative 13.
            bus.registers[s + 2] = quint16(n * 4096 + 10 + n);
        }
        // The control block starts at 504, the address Read8's frame asks for (0x01F8). Traced
        // through the expectations below, 0x8501 gives ModAddr 1 from its top bit, COMMCtrl 5 from
        // the rest of its high byte and PReqOut 1 from its low byte. 0x0001 gives StartCon 1 and
        // 0x0007 gives ChnlSelect 7.
        bus.registers[504] = 0x8501;
        bus.registers[505] = 0x0001;
        bus.registers[506] = 0x0007;
    }

    // All field texts, the lists' indexes and the status boxes, to see that
    // nothing changed.
    QStringList snapshot() {
        // Each entry reads "name=value", so two snapshots can be compared as plain lists.
        QStringList all;
        const QStringList rows{"InSel", "SetVal", "SamTime", "PreAlmCon"};
        for (int n = 0; n < 8; ++n)
            for (const QString& row : rows)
                all << row + QString::number(n) + "=" + field(row + QString::number(n));
        for (const char* name : {"COMMCtrl", "ChnlSelect", "text5", "Text6", "Text7", "Text8"})
            all << QString::fromLatin1(name) + "=" + field(QString::fromLatin1(name));
        all << "PReqOut=" + QString::number(control().PReqOut)
            << "StartCon=" + QString::number(control().StartCon)
            << "ModAddr=" + QString::number(control().ModAddr);
        // Text1 to Text4 carry the sent frame, the status, the received frame and the reply count.
        // A test that cares only about the fields can drop every entry that starts with "Text".
        all << "Text1=" + c.sentFrame() << "Text2=" + c.status() << "Text3=" + c.receivedFrame()
            << "Text4=" + QString::number(c.replyCount());
        // Sorting makes the comparison independent of the order in which entries were added.
        all.sort();
        return all;
    }
    // These are the two parts of the form that a *.ALM file carries, used to compare a restore
    // with what was saved.
    AlarmFileContent fileContent() { return {form().channels, form().control}; }
};

// A file that cannot be opened returns a marker text instead, so it shows up as a mismatch in the
// comparison.
QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<cannot open>");
    return QString::fromUtf8(f.readAll());
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // On failure QVERIFY records it and returns from this helper only.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class AlarmWindowControllerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every test runs in an empty directory of its own.
    void init() { QVERIFY(m_folder.enter()); }
    // Leaves the per-test folder after each test.
    void cleanup() { m_folder.leave(); }

    // A fresh controller shows placeholder words. The control lists at -1 mean nothing is
    // selected, and 28 is the register address the register tests use.
    void theFormStartsWithItsFirstTexts() {
        Rig r;
        for (int n = 0; n < 8; ++n)
            QCOMPARE(r.form().channels[n],
                     (ChannelFields{"InSel", "SetValue", "SamTime", "PreAlmCon"}));
        QCOMPARE(r.control(), (ModuleControlFields{-1, "COMMCtrl", "ChnlSelect", -1, -1}));
        QCOMPARE(r.form().registerAddress, QStringLiteral("28"));
        QCOMPARE(r.form().registerValue, QStringLiteral("0"));
        QCOMPARE(r.form().coilAddress, QStringLiteral("0"));
        QCOMPARE(r.form().coilState, QStringLiteral("0"));
        // There are no records until a block reply has been decoded.
        QCOMPARE(r.c.records(), AlarmRecords{});
        QVERIFY(!r.c.readingAll());
    }

    void openingReadsTheNineBlocksOnePerTickAndStopsOnTheTenth() {
        Rig r;
        r.loadModule();
        // open stores the interval and starts the read-all but sends nothing; the port stays
        // closed until the first tick.
        r.c.open(300, QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        QCOMPARE(r.opened.size(), 1);
        QCOMPARE(r.c.readAllInterval(), 300);
        QVERIFY(r.c.readingAll());
        QCOMPARE(r.port().portName, QStringLiteral("COM1"));
        QCOMPARE(r.port().settingsText(), QStringLiteral("9600,N,8,1"));
        QVERIFY(!r.port().opened); // the first request opens it
        // Each tick sends one function-3 read of three registers for block n at 0x01A8+10n. The
        // fourth byte is therefore 168+10n, for example 0xC6 for n = 3.
        for (int n = 0; n < 9; ++n) {
            r.tick();
            QCOMPARE(r.port().written.size(), n + 1);
            const QByteArray sent = r.port().written.last();
            QCOMPARE(sent.left(6), (QByteArray("\x01\x03\x01", 3) + char(168 + 10 * n) +
                                    QByteArray("\x00\x03", 2)));
            QCOMPARE(r.c.currentChannel(), qint16(n));
            // The answer must arrive before the next tick; it is decoded into block n's fields.
            r.bus.answer();
        }
        QVERIFY(r.c.readingAll());
        // The tenth tick finds all nine blocks done and stops without sending anything.
        r.tick();
        QVERIFY(!r.c.readingAll());
        QCOMPARE(r.port().written.size(), 9);
        QCOMPARE(r.c.currentChannel(), qint16(8));
        QCOMPARE(r.c.readAllIndex(), qint16(9));
        QCOMPARE(r.c.replyCount(), 9);
        QCOMPARE(r.c.status(), QString());
        for (int n = 0; n < 8; ++n) {
            QCOMPARE(r.channel(n).upper, QString::number(100 + n));
            QCOMPARE(r.channel(n).lower, QString::number(-(n + 1)));
            QCOMPARE(r.channel(n).preAlarm, QString::number(n));
            QCOMPARE(r.channel(n).relative, QString::number(10 + n));
            // records()[n][0] keeps the raw first register of block n, which here is the upper
            // limit.
            QCOMPARE(r.c.records()[n][0], 100 + n);
        }
        // These values come from the control registers 0x8501, 0x0001 and 0x0007.
        QCOMPARE(r.control().PReqOut, 1);
        QCOMPARE(r.control().COMMCtrl, QStringLiteral("5"));
        QCOMPARE(r.control().ChnlSelect, QStringLiteral("7"));
        QCOMPARE(r.control().StartCon, 1);
        QCOMPARE(r.control().ModAddr, 1);
    }

    void aBlockWriteSendsTheFieldsOfItsColumn() {
        Rig r;
        // The braces give upper, lower, relative and pre-alarm. The frame carries 03E8 (1000),
        // FF9C (-100) and 2064, which is 2*4096+100 = 8292.
        r.channel(3) = {"1000", "-100", "100", "2"};
        r.click("write3");
        // The frame is function 16 to 0x01C6 with three registers and six data bytes, followed by
        // the CRC.
        QCOMPARE(r.port().written, QByteArrayList{hex("011001C600030603E8FF9C20648F6A")});
        QCOMPARE(r.c.sentFrame(), QStringLiteral("011001C600030603E8FF9C20648F6A"));
        // A write echo holds address, function, start and count plus the CRC: 8 bytes.
        QCOMPARE(r.c.master().expectedReplyBytes(), 8);
        QCOMPARE(r.c.currentChannel(), qint16(3));
    }

    void aBlockReadAddressesItsBlock_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("channel 3") << "read3" << hex("010301C60003E40A");
        QTest::newRow("control block") << "Read8" << hex("010301F8000385C6");
    }
    void aBlockReadAddressesItsBlock() {
        QFETCH(QString, button);
        QFETCH(QByteArray, frame);
        Rig r;
        r.click(button);
        QCOMPARE(r.port().written, QByteArrayList{frame});
        // A three-register read reply holds address, function, byte count, six data bytes and two
        // CRC bytes: 11 in all.
        QCOMPARE(r.c.master().expectedReplyBytes(), 11);
        // A button click opens the port itself, unlike open().
        QVERIFY(r.port().opened);
    }

    void theRequestGoesToTheModuleInUse() {
        Rig r;
        // The first byte of the frame is the address of the slot in use, not of slot 0.
        r.modules.entry(4).address = 17;
        r.modules.setCurrentSlot(4);
        r.c.readBlock(0);
        QCOMPARE(quint8(r.port().written.last()[0]), quint8(17));
    }

    void aWriteEchoNamesTheBlock_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("status");
        QTest::newRow("channel 5") << "write5" << QStringLiteral("写通道5报警参数成功");
        QTest::newRow("channel 0") << "Write0" << QStringLiteral("写通道0报警参数成功");
        QTest::newRow("control block") << "Write8" << QStringLiteral("写通道8报警参数成功");
    }
    // fillValid is called so that every block write passes its checks.
    void aWriteEchoNamesTheBlock() {
        QFETCH(QString, button);
        QFETCH(QString, status);
        Rig r;
        r.fillValid();
        r.click(button);
        QCOMPARE(r.port().written.size(), 1);
        r.bus.answer();
        QCOMPARE(r.c.status(), status);
        QCOMPARE(r.c.replyCount(), 1);
    }

    void theControlBlockReadSetsTheModuleControlFields() {
        Rig r;
        // Traced through the assertions below: 0x0C01 has no top bit, so ModAddr is 0, COMMCtrl is
        // 12 and PReqOut is 1. 0xFFFE leaves StartCon 0, and 0x0103 gives ChnlSelect 3 from its
        // low byte.
        r.bus.registers[504] = 0x0C01;
        r.bus.registers[505] = 0xFFFE;
        r.bus.registers[506] = 0x0103;
        // The flag is set beforehand so the read can be seen to overwrite it with 0.
        r.module.edit().ModAddrFlag = 1;
        QSignalSpy changed(&r.module, &ModuleState::changed);
        r.click("Read8");
        r.bus.answer();
        QCOMPARE(r.module.values().ModAddrFlag, quint8(0));
        QCOMPARE(r.module.values().CommCtrlCode, quint8(12));
        QCOMPARE(r.module.values().ReqOutFlag, quint8(1));
        QCOMPARE(r.module.values().StartConFlag, quint8(0));
        QCOMPARE(r.module.values().ChnlSelectCode, quint8(3));
        // The module state emits one change, tagged ModuleControl, for the whole block.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toUInt(), unsigned(ModuleState::ModuleControl));
        QCOMPARE(r.control().PReqOut, 1);
        QCOMPARE(r.control().ModAddr, 0);
        QCOMPARE(r.control().StartCon, 0);
        QCOMPARE(r.control().COMMCtrl, QStringLiteral("12"));
        QCOMPARE(r.control().ChnlSelect, QStringLiteral("3"));
        // records() keeps the raw register read as signed, so 0xFFFE is -2.
        QCOMPARE(r.c.records()[8][1], -2);
    }

    void aConfirmedControlWriteReachesTheModuleControlFields() {
        Rig r;
        r.fillValid(); // COMMCtrl 5, ModAddr contiguous, request on, start 0, 7 channels
        r.click("Write8");
        // 0x8501 packs ModAddr 1, COMMCtrl 5 and PReqOut 1. 0x0000 is StartCon 0 and 0x0007 is
        // ChnlSelect 7.
        QCOMPARE(r.port().written, QByteArrayList{withCrc(hex("011001F8000306850100000007"))});
        QCOMPARE(r.module.values().ModAddrFlag, quint8(0)); // not before the module confirms
        // Only the module's echo applies the written values to the module state.
        r.bus.answer();
        QCOMPARE(r.module.values().ModAddrFlag, quint8(1));
        QCOMPARE(r.module.values().CommCtrlCode, quint8(5));
        QCOMPARE(r.module.values().ReqOutFlag, quint8(1));
        QCOMPARE(r.module.values().StartConFlag, quint8(0));
        QCOMPARE(r.module.values().ChnlSelectCode, quint8(7));
    }

    void aRegisterWriteAfterAControlReadLeavesTheModuleControlFields() {
        Rig r;
        r.click("Read8");
        r.bus.answer();
        // After the control read, block 8 is the current channel.
        QCOMPARE(r.c.currentChannel(), qint16(8));
        // The flag is marked so that any overwrite from the control fields would show as a change
        // to 0.
        r.module.edit().ModAddrFlag = 1;
        r.form().registerValue = QStringLiteral("100");
        r.click("PutRegister");
        r.bus.answer();
        // The echo of a function-16 write always names the last block.
        QCOMPARE(r.c.status(), QStringLiteral("写通道8报警参数成功"));
        // The register echo leaves the module state alone, even though its status names block 8.
        QCOMPARE(r.module.values().ModAddrFlag, quint8(1));
    }

    // Each row sets an address field and a value field, clicks a button and checks the exact frame
    // sent. It then checks the box that shows the answer.
    void registerAndCoilRequestsAndTheirReplies_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("valueField");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("shownField");
        QTest::addColumn<QString>("shown");
        // Register 28 is 0x001C. The bus holds 0xFF9C there, which is shown signed as -100.
        QTest::newRow("register 28 read shows -100")
            << "text5"
            << "28"
            << "Text6"
            << "0"
            << "GetRegister" << hex("0103001C000145CC") << "Text6"
            << "-100";
        // Function 16 writes one register with two data bytes, 0064 (100). The echo sets a status
        // that names block 0.
        QTest::newRow("register 28 written with 100")
            << "text5"
            << "28"
            << "Text6"
            << "100"
            << "PutRegister" << hex("0110001C0001020064A5E7") << "Text2"
            << "写通道0报警参数成功";
        // -100 is sent as its 16-bit pattern FF9C.
        QTest::newRow("register 28 written with -100")
            << "text5"
            << "28"
            << "Text6"
            << "-100"
            << "PutRegister" << withCrc(hex("0110001C000102FF9C")) << "Text2"
            << "写通道0报警参数成功";
        // Function 1 reads one coil at address 5. The bus has coil 5 set, so Text8 shows 1.
        QTest::newRow("coil 5 read") << "Text7"
                                     << "5"
                                     << "Text8"
                                     << "0"
                                     << "Command2" << hex("010100050001EDCB") << "Text8"
                                     << "1";
        // Function 5 sends FF00 for a non-zero state such as 7 and 0000 for 0.
        QTest::newRow("coil 5 written with 7") << "Text7"
                                               << "5"
                                               << "Text8"
                                               << "7"
                                               << "Command3" << hex("01050005FF009C3B") << "Text2"
                                               << "写内存5开关量参数成功";
        // Coil 300 is 0x012C.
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
        // These are the values the replies carry: register 28 reads as -100 and coil 5 reads as
        // on.
        r.bus.registers[28] = 0xFF9C;
        r.bus.coils[5] = true;
        r.field(field) = address;
        r.field(valueField) = value;
        QSignalSpy registerShown(&r.c, &AlarmWindowController::registerValueShown);
        QSignalSpy coilShown(&r.c, &AlarmWindowController::coilStateShown);
        r.click(button);
        QCOMPARE(r.port().written, QByteArrayList{frame});
        r.bus.answer();
        QCOMPARE(r.text(shownField), shown);
        // In these rows, only a register read emits registerValueShown and only a coil read emits
        // coilStateShown; the writes emit neither.
        QCOMPARE(registerShown.size(), shownField == "Text6" ? 1 : 0);
        QCOMPARE(coilShown.size(), shownField == "Text8" ? 1 : 0);
    }

    void aDamagedReplyIsCountedShownAndNotDecoded() {
        Rig r;
        r.loadModule();
        r.click("read3");
        QByteArray reply = r.bus.framed(r.bus.replyTo(r.bus.lastRequest()));
        // Flipping one bit of a data byte keeps the length right but breaks the CRC.
        reply[4] = char(reply[4] ^ 0x10);
        r.port().receive(reply);
        // A damaged reply is still counted, and its bytes are still shown in upper-case hex.
        QCOMPARE(r.c.replyCount(), 1);
        QCOMPARE(r.c.receivedFrame(), QString::fromLatin1(reply.toHex().toUpper()));
        QCOMPARE(r.c.status(), QStringLiteral("CRC 校验错误"));
        // The placeholder stays and the record stays 0, because nothing was decoded.
        QCOMPARE(r.channel(3).upper, QStringLiteral("InSel"));
        QCOMPARE(r.c.records()[3][0], 0);
    }

    void asciiRequestsAndRepliesWorkTheSame() {
        Rig r;
        r.loadModule();
        r.modules.entry(0).protocol = ModuleDirectory::Protocol::Ascii;
        r.bus.ascii = true;
        r.click("read3");
        // ASCII framing is a colon, the same bytes as hex digits, the LRC byte, then CR LF.
        QCOMPARE(r.port().written, QByteArrayList{QByteArray(":010301C6000332\r\n")});
        QCOMPARE(r.c.sentFrame(), QStringLiteral(":010301C6000332\r\n"));
        // The count is the colon, two hex digits for each of ten bytes (address, function, count,
        // six data bytes, LRC), then CR LF: 1+20+2 = 23.
        QCOMPARE(r.c.master().expectedReplyBytes(), 23);
        const QByteArray reply = r.bus.framed(r.bus.replyTo(r.bus.lastRequest()));
        r.port().receive(reply);
        // An ASCII reply is shown as it arrived, not re-encoded as hex.
        QCOMPARE(r.c.receivedFrame(), QString::fromLatin1(reply));
        QCOMPARE(r.c.status(), QString());
        QCOMPARE(r.channel(3).upper, QStringLiteral("103"));
        QCOMPARE(r.channel(3).lower, QStringLiteral("-4"));
        QCOMPARE(r.channel(3).preAlarm, QStringLiteral("3"));
        QCOMPARE(r.channel(3).relative, QStringLiteral("13"));
        // A damaged LRC is a check error too.
        r.click("read3");
        QByteArray bad = r.bus.framed(r.bus.replyTo(r.bus.lastRequest()));
        // The third-last character is the low hex digit of the LRC. Swapping it between '0' and
        // '1' damages only the check.
        bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
        r.port().receive(bad);
        QCOMPARE(r.c.status(), QStringLiteral("CRC 校验错误"));
    }

    void aReadReplyOfUnexpectedLengthClearsTheStatusAndChangesNothing() {
        Rig r;
        r.fillValid();
        // Something in the status box before.
        r.form().coilAddress = QStringLiteral("x");
        r.click("Command2");
        QVERIFY(!r.c.status().isEmpty());
        // read3 waits for 11 bytes. The reply sent below carries eight data bytes, 13 bytes in
        // all.
        r.click("read3");
        // The snapshot is taken after the request, so the sent-frame entry is the same before and
        // after.
        const QStringList before = r.snapshot();
        r.port().receive(withCrc(hex("0103080001000200030004")));
        // A reply of the right function but the wrong length clears the status and decodes
        // nothing, yet it is still counted.
        QCOMPARE(r.c.status(), QString());
        QCOMPARE(r.c.replyCount(), 1);
        QStringList after = r.snapshot();
        // Entries starting with "Text" include the frame and status boxes as well as Text6 to
        // Text8. The comparison is therefore left to the grid, the control fields and text5.
        after.removeIf([](const QString& s) { return s.startsWith("Text"); });
        QStringList expected = before;
        expected.removeIf([](const QString& s) { return s.startsWith("Text"); });
        QCOMPARE(after, expected);
        QCOMPARE(r.c.records()[3][0], 0);
    }

    void aShortReplyIsNotReadBeyondItsEnd() {
        Rig r;
        r.fillValid();
        r.click("Command2"); // 6 bytes awaited
        QCOMPARE(r.c.master().expectedReplyBytes(), 6);
        const QStringList before = r.snapshot();
        // Passes its check, claims six data bytes and carries four.
        r.port().receive(withCrc(hex("01030600010002")));
        QCOMPARE(r.c.status(), QString());
        QCOMPARE(r.channel(0).upper, QStringLiteral("1000"));
        QCOMPARE(r.c.records()[0][0], 0);
        // filter keeps only the upper-limit entries for the comparison.
        QCOMPARE(r.snapshot().filter("InSel"), before.filter("InSel"));
    }

    void aFrameOfAnotherFunctionIsNoReply_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("function 4") << withCrc(hex("010406000100020003"));
        QTest::newRow("refusal of function 4") << withCrc(hex("018402"));
    }
    void aFrameOfAnotherFunctionIsNoReply() {
        // It answers another request: nothing of it is read or said.
        QFETCH(QByteArray, reply);
        Rig r;
        r.click("read3");
        const QString status = r.c.status();
        r.port().receive(reply);
        QCOMPARE(r.c.status(), status);
        // A frame of another function is not counted as a reply; the master counts it as stale
        // instead.
        QCOMPARE(r.c.replyCount(), 0);
        QCOMPARE(r.c.master().counts().stale, quint64(1));
        QCOMPARE(r.channel(3).upper, QStringLiteral("InSel"));
    }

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
            << "“下限设置 通道0”超出范围（-32768~65535），请求未发送";
        // With pre-alarm 16, the combined value is 16*4096 plus the relative 57, which gives
        // 65593. That is above 65535, so it is refused.
        QTest::newRow("pre-alarm too large")
            << "PreAlmCon7"
            << "16"
            << "write7"
            << "“预警控制×4096+相对报警 通道7”超出范围（-32768~65535），请求未发送";
        // The placeholder word left in a list box is not a number.
        QTest::newRow("COMMCtrl placeholder") << "COMMCtrl"
                                              << "COMMCtrl"
                                              << "Write8"
                                              << "“串口输出”不是数字，请求未发送";
        // Addresses run from 0 to 65535, so -1 is refused. Register contents also accept signed
        // 16-bit values.
        QTest::newRow("register address negative") << "text5"
                                                   << "-1"
                                                   << "GetRegister"
                                                   << "“寄存器地址”超出范围（0~65535），请求未发送";
        QTest::newRow("register content too large")
            << "Text6"
            << "65536"
            << "PutRegister"
            << "“寄存器内容”超出范围（-32768~65535），请求未发送";
        // -40000 is below -32768.
        QTest::newRow("register content below 16 bits signed")
            << "Text6"
            << "-40000"
            << "PutRegister"
            << "“寄存器内容”超出范围（-32768~65535），请求未发送";
        QTest::newRow("coil address not a number") << "Text7"
                                                   << "x"
                                                   << "Command2"
                                                   << "“内存地址”不是数字，请求未发送";
        QTest::newRow("coil state not a number") << "Text8"
                                                 << "on"
                                                 << "Command3"
                                                 << "“单元内容”不是数字，请求未发送";
    }
    void aFieldThatCannotBeSentIsNamedAndNothingGoesOut() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, button);
        QFETCH(QString, message);
        Rig r;
        r.fillValid();
        // A request is made first so there is a sent frame, a current channel 2 and a shown-frame
        // count, all of which a refusal must leave unchanged. Clearing written leaves only what
        // the refused click might send.
        r.click("read2");
        r.port().written.clear();
        r.field(field) = text;
        const QString sentBefore = r.c.sentFrame();
        const int sentShownBefore = r.sentShown.size();
        const AlarmRecords records = r.c.records();
        r.click(button);
        QCOMPARE(r.port().written, QByteArrayList{});
        QCOMPARE(r.c.status(), message);
        QCOMPARE(r.c.sentFrame(), sentBefore);
        QCOMPARE(r.sentShown.size(), sentShownBefore);
        QCOMPARE(r.c.records(), records);
        // A reply still on its way lands in the block it was asked for.
        QCOMPARE(r.c.currentChannel(), qint16(2));
    }

    void aControlWriteWithoutSelectionsIsRefused() {
        Rig r;
        r.fillValid();
        // -1 in a list field means nothing is selected, and it is refused before anything is sent.
        r.control().StartCon = -1;
        r.click("Write8");
        QCOMPARE(r.port().written, QByteArrayList{});
        QCOMPARE(r.c.status(), QStringLiteral("“控温启动”未选择，请求未发送"));
        r.control().StartCon = 0;
        r.control().ModAddr = -1;
        r.click("Write8");
        QCOMPARE(r.port().written, QByteArrayList{});
        QCOMPARE(r.c.status(), QStringLiteral("“寄存器”未选择，请求未发送"));
    }

    void returnHandsTheLineBackAndEndTimerRepeatsIt() {
        Rig r;
        r.c.open(300, QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        // The first tick opens the port.
        r.tick();
        QVERIFY(r.port().opened);
        // Handing back closes the port, stops the read-all, resets its index and leaves a repeat
        // pending.
        r.c.returnToConsole();
        QCOMPARE(r.handedBack.size(), 1);
        QVERIFY(!r.port().opened);
        QVERIFY(!r.c.readingAll());
        QCOMPARE(r.c.readAllIndex(), qint16(0));
        QVERIFY(r.c.handBackPending());
        // The port is reopened so the repeat can be seen to close it again.
        r.port().opened = true; // as if something reopened it meanwhile
        // The repeat comes 100 ms after the hand-back: nothing happens at 99 ms, and the second
        // handedBack arrives at 100.
        r.ports.time.advanceMs(99);
        QCOMPARE(r.handedBack.size(), 1);
        r.ports.time.advanceMs(1);
        QCOMPARE(r.handedBack.size(), 2);
        QVERIFY(!r.port().opened);
        QVERIFY(!r.c.handBackPending());
        // A hand-back never emits opened again.
        QCOMPARE(r.opened.size(), 1);
    }

    void theReplyCountAndFieldsLastAcrossOpenings() {
        Rig r;
        r.loadModule();
        r.c.open(300, QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        // Two ticks read blocks 0 and 1.
        for (int i = 0; i < 2; ++i) {
            r.tick();
            r.bus.answer();
        }
        r.c.returnToConsole();
        QCOMPARE(r.c.replyCount(), 2);
        // The register is changed on the bus while the window is away, so the next read must fetch
        // the new value.
        r.bus.registers[alarmBlockStart(0)] = 555;
        // Reopening takes the new interval but keeps the fields and the reply count.
        r.c.open(200, QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        QCOMPARE(r.c.readAllInterval(), 200);
        QCOMPARE(r.channel(1).upper, QStringLiteral("101"));
        r.tick(); // starts again at block 0
        QCOMPARE(r.c.currentChannel(), qint16(0));
        r.bus.answer();
        QCOMPARE(r.c.replyCount(), 3);
        QCOMPARE(r.channel(0).upper, QStringLiteral("555"));
    }

    void aPortFailureStopsTheReadAllWithOneMessage() {
        Rig r;
        r.c.open(300, QStringLiteral("COM2"), QStringLiteral("9600,N,8,1"));
        // This is set after open, because open does not open the port; the tick's first request
        // meets the failure.
        r.port().failOpenWith = QStringLiteral("Permission denied");
        r.tick();
        // While the read-all runs, the message adds that reading has stopped, and no frame goes
        // out.
        QCOMPARE(r.c.status(), QStringLiteral("串口COM2无法打开: Permission denied，读取已停止"));
        QVERIFY(!r.c.readingAll());
        QVERIFY(r.port().written.isEmpty());
        // Without the read-all running, the message is the port's alone.
        r.click("read3");
        QCOMPARE(r.c.status(), QStringLiteral("串口COM2无法打开: Permission denied"));
    }

    // ---- The parameter file ----

    void savingWritesNineLinesInTheFileLayout() {
        Rig r;
        r.fillValid();
        // The braces give upper, lower, relative and pre-alarm. The file line orders them upper,
        // relative, lower, pre-alarm: "1000  50  100  1".
        r.channel(0) = {"1000", "100", "50", "1"};
        // The scripted prompt returns "alarms" as the typed name, which then gets the .ALM
        // extension.
        r.prompts.inputs = {"alarms"};
        r.c.saveParameters();
        QCOMPARE(r.prompts.prompts,
                 QStringList{"存储文件名：(如果文件名没有扩展名，则自动添加扩展名.ALM)"});
        QCOMPARE(r.prompts.titles, QStringList{"存储设置参数"});
        QCOMPARE(r.prompts.proposals, QStringList{"DireRo"});
        QCOMPARE(r.prompts.messages, QStringList{});
        // Channel lines separate values with two spaces and end with CR LF.
        QString expected = "1000  50  100  1\r\n";
        for (int n = 1; n < 8; ++n)
            expected += QStringLiteral("%1  %2  %3  1\r\n").arg(1000 + n).arg(50 + n).arg(-100 - n);
        // The control line holds PReqOut, COMMCtrl, ChnlSelect, StartCon and ModAddr in its own
        // spacing: 1, 5, 7, 0, 1.
        expected += " 1   5  7   0    1 \r\n";
        QCOMPARE(readAll("alarms.ALM"), expected);
        // Saving only writes the file; no frame goes out.
        QVERIFY(r.port().written.isEmpty());
    }

    void savingRightAfterOpeningWritesThePlaceholders() {
        Rig r;
        r.prompts.inputs = {"fresh"};
        r.c.saveParameters();
        const QStringList lines = readAll("fresh.ALM").split("\r\n");
        // Nine lines, each ending in CR LF, leave an empty tenth piece after the split.
        QCOMPARE(lines.size(), 10);
        for (int n = 0; n < 8; ++n)
            QCOMPARE(lines[n], QStringLiteral("InSel  SamTime  SetValue  PreAlmCon"));
        // The -1 list indexes and the placeholder words are written as they stand.
        QCOMPARE(lines[8], QStringLiteral("-1   COMMCtrl  ChnlSelect  -1   -1 "));
    }

    void aNameGetsTheExtensionOnlyWithoutADot_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file");
        // Only a name without a dot gets .ALM; "test.txt" and "a.b" are written as typed.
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
        r.prompts.inputs = {typed};
        r.c.saveParameters();
        QVERIFY(QFile::exists(file));
        // Exactly one file appears in the test's empty folder.
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{file});
    }

    void anExistingFileIsReplacedOnlyAfterOk() {
        Rig r;
        writeFile("test.ALM", "old");
        r.prompts.inputs = {"test"};
        // The replace question is answered with Cancel, so the old content stays.
        r.prompts.answers = {Prompts::Answer::Cancel};
        r.c.saveParameters();
        QCOMPARE(r.prompts.messages, QStringList{"文件test.ALM已经存在，要替换吗"});
        QCOMPARE(readAll("test.ALM"), QStringLiteral("old"));
        // The second save has no Cancel scripted, and the file is replaced with the placeholder
        // lines.
        r.prompts.inputs = {"test"};
        r.c.saveParameters();
        QVERIFY(readAll("test.ALM").startsWith("InSel  SamTime"));
    }

    void anEmptyNameOrCancelWritesNothing() {
        Rig r;
        // An empty name writes no file and asks nothing more.
        r.prompts.inputs = {""};
        r.c.saveParameters();
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{});
        QCOMPARE(r.prompts.messages, QStringList{});
    }

    void aFieldThatWouldNotReadBackIsNotSaved() {
        Rig r;
        // "1 000" would read back as two values, so it is refused before the name prompt, which is
        // never recorded.
        r.channel(4).lower = QStringLiteral("1 000");
        r.c.saveParameters();
        QCOMPARE(r.prompts.prompts, QStringList{});
        QCOMPARE(r.prompts.messages, QStringList{"“下限设置 通道4”含有空格或逗号，参数未保存"});
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{});
    }

    void aNumberOutOfRangeIsNotSaved() {
        Rig r;
        r.fillValid();
        // 99999999 is outside -32768 to 65535, so it is refused before the name prompt.
        r.channel(6).upper = QStringLiteral("99999999");
        r.c.saveParameters();
        QCOMPARE(r.prompts.prompts, QStringList{});
        QCOMPARE(r.prompts.messages,
                 QStringList{"“上限设置 通道6”超出范围（-32768~65535），参数未保存"});
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{});
    }

    void aFileThatCannotBeCreatedIsReported() {
        Rig r;
        // The subfolders do not exist in the empty test folder. The file cannot be created, and
        // one message reports it under the extended name.
        r.prompts.inputs = {"missing/dir/x"};
        r.c.saveParameters();
        QCOMPARE(r.prompts.messages.size(), 1);
        QVERIFY2(r.prompts.messages[0].startsWith("文件missing/dir/x.ALM无法写入"),
                 qPrintable(r.prompts.messages[0]));
    }

    void restoreAsksTheChooserAndRestoresOnReturn() {
        Rig r;
        r.fillValid();
        // StartCon 1 is saved so the restore can be seen to carry that value.
        r.control().StartCon = 1;
        r.prompts.inputs = {"set"};
        r.c.saveParameters();
        const AlarmFileContent saved = r.fileContent();
        for (int n = 0; n < 8; ++n)
            r.channel(n).upper = QStringLiteral("changed");
        r.control().COMMCtrl = QStringLiteral("x");
        r.control().PReqOut = 0;
        // This only asks the chooser for an alarm file; the restore happens once a file is chosen.
        r.c.restoreParameters();
        QCOMPARE(r.files.asked, QList<ParameterFileKind>{ParameterFileKind::Alarm});
        // Nothing changes until the chooser is left with a file.
        QSignalSpy channels(&r.c, &AlarmWindowController::channelShown);
        QSignalSpy control(&r.c, &AlarmWindowController::controlShown);
        QCOMPARE(r.channel(0).upper, QStringLiteral("changed"));
        // The check expects a request to be waiting. The chosen file then replaces every channel
        // and the control fields.
        QVERIFY(r.files.chooseFile(QDir::current().absoluteFilePath("set.ALM")));
        QCOMPARE(r.fileContent(), saved);
        QCOMPARE(r.control().StartCon, 1);
        QCOMPARE(r.control().PReqOut, 1);
        // Restoring emits one channelShown per channel and one controlShown for the control block.
        QCOMPARE(channels.size(), 8);
        QCOMPARE(control.size(), 1);
        QCOMPARE(r.prompts.messages, QStringList{});
        QVERIFY(r.port().written.isEmpty());
    }

    void aRestoredControlLineWithoutSelectionsLeavesTheListsEmpty() {
        Rig r;
        r.prompts.inputs = {"fresh"};
        r.c.saveParameters();
        r.fillValid();
        // Read back from the placeholder file, the text fields take the placeholder words and the
        // -1 indexes clear the lists.
        restore(r, "fresh.ALM");
        QCOMPARE(r.control(), (ModuleControlFields{-1, "COMMCtrl", "ChnlSelect", -1, -1}));
        QCOMPARE(r.channel(2).upper, QStringLiteral("InSel"));
        QCOMPARE(r.channel(2).lower, QStringLiteral("SetValue"));
    }

    void valuesAreReadInSequenceAndShownInPlainDecimal() {
        Rig r;
        QByteArray file;
        for (int n = 0; n < 8; ++n)
            file += QByteArray::number(n) + "0\r\n005,+7\r\n 1.50\r\n";
        // The control values 1, 12, 3, 0 and 1 are spread over several lines; the words after the
        // 37th value are ignored.
        file += " 1   \r\n 12  3\r\n  0   1 trailing words are ignored\r\n";
        writeFile("odd.ALM", file);
        restore(r, "odd.ALM");
        QCOMPARE(r.prompts.messages, QStringList{});
        // Numbers are shown in plain decimal: "005" becomes 5, "+7" becomes 7 and "1.50" becomes
        // 1.5.
        QCOMPARE(r.channel(4).upper, QStringLiteral("40"));
        QCOMPARE(r.channel(4).relative, QStringLiteral("5"));
        QCOMPARE(r.channel(4).lower, QStringLiteral("7"));
        QCOMPARE(r.channel(4).preAlarm, QStringLiteral("1.5"));
        QCOMPARE(r.channel(0).upper, QStringLiteral("0"));
        QCOMPARE(r.control().PReqOut, 1);
        QCOMPARE(r.control().COMMCtrl, QStringLiteral("12"));
        QCOMPARE(r.control().ChnlSelect, QStringLiteral("3"));
        QCOMPARE(r.control().StartCon, 0);
        QCOMPARE(r.control().ModAddr, 1);
    }

    void aFileThatCannotBeRestoredIsReportedAndChangesNothing_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("message");
        // Eight channel lines of 12 bytes each.
        QByteArray good;
        for (int n = 0; n < 8; ++n)
            good += "1  2  3  4\r\n";
        QTest::newRow("missing") << QByteArray() << "文件：%1不存在";
        QTest::newRow("36 values")
            << QByteArray(good + " 1   5  7   0 \r\n") << "文件%1只有36个值，需要37个，参数未恢复";
        // good.mid(12) drops good's first line, so channel 0 now starts with 70000.
        QTest::newRow("upper limit 70000")
            << QByteArray("70000  2  3  4\r\n" + good.mid(12) + " 1   5  7   0    1 \r\n")
            << "文件%1第1个值“70000”：“上限设置 通道0”超出范围（-32768~65535），参数未恢复";
        // The 36th value is StartCon, which accepts only -1, 0 or 1.
        QTest::newRow("list index 2")
            << QByteArray(good + " 1   5  7   2    1 \r\n")
            << "文件%1第36个值“2”不是“控温启动”的列表序号（-1、0或1），参数未恢复";
        // The 33rd value, the first one after the 32 channel values, is PReqOut.
        QTest::newRow("list index not a number")
            << QByteArray(good + "PReqOut  5  7   0    1 \r\n")
            << "文件%1第33个值“PReqOut”不是“请求输出”的列表序号（-1、0或1），参数未恢复";
        // Three raw bytes that include a NUL are refused as binary.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3)
                                << "文件%1不是参数文件（含有二进制数据），参数未恢复";
    }
    void aFileThatCannotBeRestoredIsReportedAndChangesNothing() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        Rig r;
        r.fillValid();
        const QString path = QDir::current().absoluteFilePath("bad.ALM");
        // A row with empty content writes no file, which gives the missing-file case.
        if (!content.isEmpty())
            writeFile(path, content);
        const QStringList before = r.snapshot();
        QSignalSpy channels(&r.c, &AlarmWindowController::channelShown);
        QSignalSpy control(&r.c, &AlarmWindowController::controlShown);
        restore(r, "bad.ALM");
        // Each message names the absolute path in place of %1.
        QCOMPARE(r.prompts.messages, QStringList{message.arg(path)});
        QCOMPARE(r.snapshot(), before);
        QVERIFY(channels.isEmpty());
        QVERIFY(control.isEmpty());
        // The chooser is closed after the failed restore.
        QVERIFY(!r.files.chooserOpen());
    }

    void eachWindowGetsOnlyTheFileItAskedFor() {
        // The alarm window asks, then the control window: the alarm window's
        // question is cancelled, and the file chosen goes to the control
        // window alone.
        Rig r;
        r.prompts.inputs = {"other"};
        r.c.saveParameters();
        r.fillValid();
        const QStringList before = r.snapshot();
        ScriptedPrompts controlPrompts;
        // A second window shares the same ports, directory and file dialogs; only its prompts are
        // its own.
        ControlWindowController controlWindow(r.ports.factory, r.modules, controlPrompts, r.files);
        r.c.restoreParameters();
        controlWindow.restoreParameters();
        // Both requests reach the dialogs, in order.
        QCOMPARE(r.files.asked,
                 (QList<ParameterFileKind>{ParameterFileKind::Alarm, ParameterFileKind::Control}));
        const QString path = QDir::current().absoluteFilePath("other.ALM");
        QVERIFY(r.files.chooseFile(path));
        // The alarm window's request was cancelled by the later one, so nothing in the alarm
        // window changed.
        QCOMPARE(r.snapshot(), before);
        QCOMPARE(r.prompts.messages, QStringList{});
        // The control window read the alarm file as a control file.
        QCOMPARE(controlPrompts.messages.size(), 1);
        QVERIFY2(controlPrompts.messages[0].contains(path), qPrintable(controlPrompts.messages[0]));
        // No request is left waiting to be cancelled.
        QVERIFY(!r.files.cancelChooser()); // answered once
    }

    void aCancelledChooserRestoresNothing() {
        Rig r;
        r.prompts.inputs = {"x"};
        r.c.saveParameters();
        r.fillValid();
        const QStringList before = r.snapshot();
        r.c.restoreParameters();
        // Cancelling answers the waiting request with no file, so the fields stay as they were.
        QVERIFY(r.files.cancelChooser());
        QCOMPARE(r.snapshot(), before);
        QCOMPARE(r.prompts.messages, QStringList{});
    }

private:
    // "恢复参数", then `name` chosen in the file chooser.
    static void restore(Rig& r, const QString& name) {
        // Starts the request, then answers it with the file's absolute path; the QVERIFY fails if
        // the answer is not taken.
        r.c.restoreParameters();
        QVERIFY(r.files.chooseFile(QDir::current().absoluteFilePath(name)));
    }

    // Gives each test an empty current directory in init and leaves it in cleanup.
    test::CurrentFolder m_folder;
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(AlarmWindowControllerTest)
#include "tst_alarmwindowcontroller.moc"
