// The control-parameter window against a scripted module on a fake port: the
// read-all sequence, single reads and writes, the set temperatures, reply
// routing and damage, ASCII, refused fields and the hand-back to the console.
#include "control/controlset.h"
#include "filechooser/filehandback.h"
#include "tests/control/scriptedmodule.h"
#include "tests/support/fakeconsoleline.h"
#include "tests/support/scripteddialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace qrx;
using qrx::test::FakeSerialPort;
using qrx::test::ScriptedDialogs;
using qrx::test::ScriptedModule;

namespace {
// Everything the window is lent, and the window.
struct Rig {
    LinkState link;
    FakeSerialPort port;
    test::FakeConsoleLine console{QStringLiteral("COM2")};
    ScriptedDialogs dialogs;
    ControlRecords records{};
    FileHandBack handBack;
    ScriptedModule module;
    int chooserShown = 0;
    // The window is declared last so that the link, port, console, dialogs, records and hand-back
    // it is lent, and the counter its chooser callback bumps, are all built before it and
    // destroyed after it.
    ControlSet window{link, port, console, dialogs, records, handBack, [this] { ++chooserShown; }};

    Rig() {
        // The module at index 0 answers at address 1, which is why every request checked below
        // starts with byte 01.
        link.AddressTable[0] = 1;
        // Channel c's block holds c*10+1 .. c*10+7.
        for (int c = 0; c < ControlChannelCount; ++c)
            for (int k = 0; k < ControlWordCount; ++k)
                module.registers[controlBlockStart(c) + k] = quint16(c * 10 + k + 1);
    }

    // A missing control stops the run with its name. A renamed widget then shows up as a clear
    // failure rather than a null dereference later on.
    template <typename T = QLineEdit> T* find(const QString& name) {
        T* w = window.findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    QLineEdit* box(const QString& name) { return find<QLineEdit>(name); }
    QString text(const QString& name) { return box(name)->text(); }
    void click(const QString& name) { find<QPushButton>(name)->click(); }

    // Reads all ControlFieldCount rows of one channel through the window's own field text, in row
    // order.
    QStringList column(int channel) {
        QStringList texts;
        for (int r = 0; r < ControlFieldCount; ++r)
            texts << window.fieldText(r, channel);
        return texts;
    }
    // Each box is named field name plus channel number, for example the D2 box of channel 4 is
    // controlFieldNames()[FieldSerD2] followed by "4".
    void setColumn(int channel, const QStringList& texts) {
        for (int r = 0; r < ControlFieldCount; ++r)
            box(controlFieldNames()[r] + QString::number(channel))->setText(texts[r]);
    }
    // Concatenates the columns channel by channel. Tests take this snapshot to prove a refused
    // reply changed nothing anywhere.
    QStringList grid() {
        QStringList all;
        for (int c = 0; c < ControlChannelCount; ++c)
            all << column(c);
        return all;
    }
};

// Channel c of the scripted module as the window shows it: word k = c*10+k+1,
// so start order 0 with input channel c*10+1, phase 0 with sample time c*10+2.
QStringList shownColumn(int c) {
    // The first two module words each fill two fields, a high part shown as 0 and the word itself.
    // Channel 3 therefore shows "0", "31", "0", "32", then "33" to "37" for words 2 to 6.
    QStringList texts{"0", QString::number(c * 10 + 1), "0", QString::number(c * 10 + 2)};
    for (int k = 2; k < ControlWordCount; ++k)
        texts << QString::number(c * 10 + k + 1);
    return texts;
}

// What every column holds before anything has been read into it.
QStringList placeholderColumn() {
    const auto& p = controlPlaceholders();
    return QStringList(p.begin(), p.end());
}

QByteArray withCrc(const QByteArray& message) {
    return ScriptedModule::withCrc(message);
}
} // namespace

class ControlSetTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theWindowStartsWithItsPlaceholders() {
        Rig rig;
        // Besides the placeholders, Text1 to Text4 start out holding their own names, and Timer1
        // stays idle until the window is opened from the console.
        QCOMPARE(rig.window.windowTitle(), QStringLiteral("控制参数设置"));
        for (int c = 0; c < ControlChannelCount; ++c)
            QCOMPARE(rig.column(c), placeholderColumn());
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(rig.text(QStringLiteral("Text%1").arg(i)), QStringLiteral("Text%1").arg(i));
        QVERIFY(!rig.window.Timer1.isActive());
        QCOMPARE(rig.box("SetVal3")->accessibleName(), QStringLiteral("设置温度 通道3"));
        QCOMPARE(rig.find<QPushButton>("Command2")->text(), QStringLiteral("写设置温度"));
        QCOMPARE(rig.find<QPushButton>("Command1")->text(), QStringLiteral("返 回"));
    }

    void everyReadAndWriteButtonHasItsName() {
        Rig rig;
        // The button names mix upper and lower case as listed; the window must keep exactly these
        // names.
        const QStringList reads{"Read0", "Read1", "read2", "read3", "read4",
                                "read5", "read6", "read7", "Read8"};
        const QStringList writes{"Write0", "write1", "write2", "write3", "write4",
                                 "write5", "write6", "write7", "Write8"};
        for (int c = 0; c < ControlChannelCount; ++c) {
            auto* read = rig.find<QPushButton>(reads[c]);
            auto* write = rig.find<QPushButton>(writes[c]);
            QCOMPARE(read->text(), QStringLiteral("读取"));
            QCOMPARE(write->text(), QStringLiteral("写入"));
            QCOMPARE(read->accessibleName(), QStringLiteral("读取 通道%1").arg(c));
            // Each button reads or writes its own column.
            read->click();
            QCOMPARE(rig.window.currentChannel(), qint16(c));
            // Bytes 2 and 3 of the read request are the block's start register, 0x0102 + 18·c.
            // Channel 0 starts at 258, channel 1 at 276 and channel 5 at 348 (0x015C).
            QCOMPARE(ScriptedModule::messageOf(rig.port.written.last()).mid(2, 2),
                     QByteArray::fromHex("01") + char(18 * c + 2));
        }
        // The write needs a column that converts in full, so channel 4 gets numbers the module
        // could hold. Its block starts at 258 + 72 = 330, which is 0x014A.
        rig.setColumn(4, shownColumn(4));
        rig.click("write4");
        QCOMPARE(ScriptedModule::messageOf(rig.port.written.last()).left(4),
                 QByteArray::fromHex("0110014A"));
    }

    void openingReadsTheNineChannelsOnePerTickAndStopsOnTheTenth() {
        Rig rig;
        // Opening shows the window and starts Timer1 at the given interval. It copies the
        // console's port name and settings, but the port stays closed until a request needs it.
        rig.window.openFromConsole(300);
        QVERIFY(rig.window.isVisible());
        QVERIFY(rig.window.Timer1.isActive());
        QCOMPARE(rig.window.Timer1.interval(), 300);
        // The port follows the console's choice, and is not opened yet.
        QCOMPARE(rig.port.portName, QStringLiteral("COM2"));
        QCOMPARE(rig.port.settingsText, QStringLiteral("9600,N,8,1"));
        QVERIFY(rig.port.binaryInput);
        QVERIFY(!rig.port.opened);

        for (int tick = 0; tick < 9; ++tick) {
            rig.window.readAllStep();
            QCOMPARE(rig.port.written.size(), tick + 1);
            QCOMPARE(rig.window.currentChannel(), qint16(tick));
            QCOMPARE(rig.window.readAllIndex(), qint16(tick + 1));
            QCOMPARE(ScriptedModule::messageOf(rig.port.written.last()),
                     controlReadRequest(1, tick).frame.left(6));
            // An RTU reply to a seven-register read is address 1 + function 1 + byte count 1 + 14
            // data bytes + 2 CRC bytes = 19. The threshold waits for the whole reply.
            QCOMPARE(rig.port.threshold, 19);
            if (tick == 0)
                QCOMPARE(rig.text("Text1"), QStringLiteral("010301020007A434"));
            rig.module.answer(rig.port);
            QCOMPARE(rig.column(tick), shownColumn(tick));
            QVERIFY(rig.window.Timer1.isActive());
        }
        // The tenth tick writes nothing and stops Timer1. The current channel stays at 8, and
        // Text4 shows the nine replies counted.
        rig.window.readAllStep();
        QVERIFY(!rig.window.Timer1.isActive());
        QCOMPARE(rig.port.written.size(), 9);
        QCOMPARE(rig.window.currentChannel(), qint16(8));
        QCOMPARE(rig.text("Text4"), QStringLiteral("9"));
        QCOMPARE(rig.text("Text2"), QString());
        for (int c = 0; c < ControlChannelCount; ++c)
            QCOMPARE(rig.records[c].SetVal, qint16(c * 10 + 3));
    }

    void theReadAllTimerDrivesTheSequenceByItself() {
        Rig rig;
        rig.window.openFromConsole(1);
        // With a 1 ms interval the timer runs the nine steps unaided. No module answers here, so
        // the requests go out whether or not a reply came back.
        QTRY_VERIFY(!rig.window.Timer1.isActive());
        QCOMPARE(rig.port.written.size(), 9);
        QCOMPARE(rig.window.currentChannel(), qint16(8));
    }

    void writingChannel5StoresItInTheModule() {
        Rig rig;
        // The combined word is first field × 256 + second field. Start order 1 with input channel
        // 10 gives 266 (0x010A), and phase -2 with sample time 20 gives -492, sent as 0xFE14.
        rig.setColumn(5, {"1", "10", "-2", "20", "100", "5", "6", "-7", "50"});
        rig.click("write5");
        const QByteArray sent = rig.port.written.last();
        QCOMPARE(sent, withCrc(QByteArray::fromHex("0110015C00070E"
                                                   "010AFE1400640005"
                                                   "0006FFF90032")));
        QCOMPARE(rig.text("Text1"), QString::fromLatin1(sent.toHex().toUpper()));
        // A write is acknowledged by an 8-byte echo: address, function, start, count and CRC.
        QCOMPARE(rig.port.threshold, 8);
        rig.module.answer(rig.port);
        QCOMPARE(rig.text("Text2"), QStringLiteral("写通道5控制参数成功"));
        QCOMPARE(rig.module.registers.value(348), quint16(266));
        // 65044 = 65536 − 492. Negative values are stored as their 16-bit two's complement.
        QCOMPARE(rig.module.registers.value(349), quint16(65044)); // -492
        QCOMPARE(rig.module.registers.value(353), quint16(65529)); // -7
        QCOMPARE(rig.module.registers.value(354), quint16(50));
        // The record keeps the signed words that went out, not the nine field texts.
        QCOMPARE(rig.records[5].words(), (ControlRecord::Words{266, -492, 100, 5, 6, -7, 50}));
        QCOMPARE(rig.window.currentChannel(), qint16(5));

        // Read back, the column shows what the module holds.
        rig.setColumn(5, placeholderColumn());
        rig.click("read5");
        rig.module.answer(rig.port);
        QCOMPARE(rig.column(5), (QStringList{"1", "10", "-2", "20", "100", "5", "6", "-7", "50"}));
    }

    void setTemperaturesGoOutInOneRequest() {
        Rig rig;
        // Reading channel 6 first shows that the set-temperature write leaves the current channel
        // where it was.
        rig.window.readChannel(6);
        for (int c = 0; c < ControlChannelCount; ++c)
            rig.box(QStringLiteral("SetVal%1").arg(c))->setText(QStringLiteral("100"));
        rig.click("Command2");
        QCOMPARE(rig.text("Text1"),
                 QStringLiteral("0110020000081000640064006400640064006400640064B4E9"));
        QCOMPARE(rig.port.written.last(),
                 QByteArray::fromHex("0110020000081000640064006400640064006400640064B4E9"));
        QCOMPARE(rig.port.threshold, 8);
        QCOMPARE(rig.window.currentChannel(), qint16(6));
        rig.module.answer(rig.port);
        QCOMPARE(rig.text("Text2"), QStringLiteral("写8通道设定温度成功"));
        QCOMPARE(rig.module.registers.value(0x0200 + 7), quint16(100));

        // A negative temperature is its two's complement; channel 8's box
        // is not part of the block, whatever it holds.
        rig.box("SetVal2")->setText(QStringLiteral("-5"));
        rig.box("SetVal8")->setText(QStringLiteral("not a number"));
        rig.click("Command2");
        // The message has a 7-byte header (address, function, start, count, byte count), so
        // channel 2's value sits at offset 7 + 2·2 = 11.
        QCOMPARE(ScriptedModule::messageOf(rig.port.written.last()).mid(7 + 4, 2),
                 QByteArray::fromHex("FFFB"));
    }

    void aBadSetTemperatureSendsNothing_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // A placeholder left in a box, an empty box, or a value outside 16 bits refuses the whole
        // write. The message names the channel and the reason.
        QTest::newRow("not a number") << 3 << "abc"
                                      << "设置温度未写入：通道3的设置温度“abc”不是数字";
        QTest::newRow("placeholder") << 0 << "SetValue"
                                     << "设置温度未写入：通道0的设置温度“SetValue”不是数字";
        QTest::newRow("empty") << 5 << ""
                               << "设置温度未写入：通道5的设置温度没有填写";
        QTest::newRow("too large") << 7 << "32768"
                                   << "设置温度未写入：通道7的设置温度超出-32768～32767";
        QTest::newRow("too small") << 1 << "-40000"
                                   << "设置温度未写入：通道1的设置温度超出-32768～32767";
    }
    void aBadSetTemperatureSendsNothing() {
        QFETCH(int, channel);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Rig rig;
        for (int c = 0; c < ControlChannelCount; ++c)
            rig.box(QStringLiteral("SetVal%1").arg(c))->setText(QStringLiteral("100"));
        rig.box(QStringLiteral("SetVal%1").arg(channel))->setText(text);
        rig.click("Command2");
        // A refused set-temperature write sends nothing, and Text1 keeps its initial text because
        // no frame was built.
        QVERIFY(rig.port.written.isEmpty());
        QCOMPARE(rig.text("Text2"), message);
        QCOMPARE(rig.text("Text1"), QStringLiteral("Text1"));
    }

    void aBadFieldRefusesTheChannelsWrite_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("placeholder left") << int(FieldSerD2) << "SeriesD0"
                                          << "通道4未写入：系数D2“SeriesD0”不是数字";
        QTest::newRow("start order 128")
            << int(FieldStartStep) << "128"
            << "通道4未写入：启动顺序和输入通道合成的值超出-32768～32767";
        QTest::newRow("control range 40000") << int(FieldCtrlArea) << "40000"
                                             << "通道4未写入：控制范围超出-32768～32767";
        // Only a point is accepted as the decimal mark, so "1,5" is refused.
        QTest::newRow("comma decimal") << int(FieldSetVal) << "1,5"
                                       << "通道4未写入：设置温度“1,5”不是数字";
    }
    void aBadFieldRefusesTheChannelsWrite() {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Rig rig;
        // A read for channel 2 is left waiting for its reply, to show that a refused write neither
        // sends a frame nor moves the current channel.
        rig.window.readChannel(2); // a read still waiting for its reply
        const int sentBefore = rig.port.written.size();
        rig.setColumn(4, shownColumn(4));
        rig.box(controlFieldNames()[row] + QStringLiteral("4"))->setText(text);
        // The record is preset so that any store made by the refused write would show.
        rig.records[4].setWords({1, 2, 3, 4, 5, 6, 7});
        rig.click("write4");
        QCOMPARE(rig.port.written.size(), sentBefore);
        QCOMPARE(rig.text("Text2"), message);
        QCOMPARE(rig.records[4].words(), (ControlRecord::Words{1, 2, 3, 4, 5, 6, 7}));
        // The pending read still lands in its own column.
        QCOMPARE(rig.window.currentChannel(), qint16(2));
        rig.module.answer(rig.port);
        QCOMPARE(rig.column(2), shownColumn(2));
    }

    void aReplyArrivingAfterRead7LandsInColumn7() {
        Rig rig;
        rig.click("read2");
        const QByteArray requestFor2 = rig.port.written.last();
        rig.click("read7");
        QCOMPARE(rig.window.currentChannel(), qint16(7));
        // The reply meant for channel 2 arrives after Read7 was clicked. It is shown under the
        // current channel, 7, while column 2 keeps its placeholders.
        rig.port.receive(withCrc(rig.module.replyTo(ScriptedModule::messageOf(requestFor2))));
        QCOMPARE(rig.column(7), shownColumn(2));
        QCOMPARE(rig.column(2), placeholderColumn());
    }

    void repliesAreReportedByFunctionAndArea_data() {
        QTest::addColumn<QByteArray>("reply"); // message without CRC
        QTest::addColumn<QString>("status");
        QTest::newRow("write echo, control area")
            << QByteArray::fromHex("0110015C0007") << "写通道3控制参数成功";
        QTest::newRow("write echo, set-temperature area")
            << QByteArray::fromHex("011002000008") << "写8通道设定温度成功";
        QTest::newRow("write echo, other area")
            << QByteArray::fromHex("011005000008") << "写控制参数失败";
        QTest::newRow("function 6") << QByteArray::fromHex("010601020001") << "无此功能号";
        QTest::newRow("exception reply with padding")
            << QByteArray::fromHex("018302000000") << "无此功能号";
        QTest::newRow("function 3 too short for a block")
            << QByteArray::fromHex("0103040001000200") << "读通道3控制参数失败：回复数据不足14字节";
    }
    void repliesAreReportedByFunctionAndArea() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, status);
        Rig rig;
        rig.click("read3");
        // With the threshold at 8, the short replies below still reach the handler.
        rig.port.setReceiveThreshold(8); // as after a write
        rig.port.receive(withCrc(reply));
        QCOMPARE(rig.text("Text2"), status);
        QCOMPARE(rig.column(3), placeholderColumn());
        QCOMPARE(rig.records[3].words(), ControlRecord::Words{});
        // Every reply that reaches the handler is counted, even one it refuses.
        QCOMPARE(rig.text("Text4"), QStringLiteral("1"));
    }

    void aDamagedReplyChangesNothing() {
        Rig rig;
        rig.click("Read0");
        rig.module.answer(rig.port);
        const QStringList before = rig.grid();
        const auto record = rig.records[0].words();

        // The register is changed so that a damaged reply applied by mistake would alter column 0.
        rig.module.registers[258] = 999;
        rig.click("Read0");
        QByteArray reply =
            withCrc(rig.module.replyTo(ScriptedModule::messageOf(rig.port.written.last())));
        // Flipping one bit of a data byte makes the CRC mismatch.
        reply[5] = char(reply[5] ^ 0x01);
        rig.port.receive(reply);
        QCOMPARE(rig.text("Text2"), QStringLiteral("CRC 校验错误"));
        QCOMPARE(rig.text("Text3"), QString::fromLatin1(reply.toHex().toUpper()));
        // Text3 shows the raw reply in hex, and Text4 counts it as the second reply, yet the grid
        // and the record stay as they were.
        QCOMPARE(rig.text("Text4"), QStringLiteral("2"));
        QCOMPARE(rig.grid(), before);
        QCOMPARE(rig.records[0].words(), record);
    }

    void aShortReplyRaisesNothing() {
        Rig rig;
        rig.click("Read1");
        // An exception reply is below the threshold of 19.
        rig.port.receive(withCrc(QByteArray::fromHex("018302")));
        QCOMPARE(rig.text("Text4"), QStringLiteral("Text4"));
        QCOMPARE(rig.text("Text2"), QStringLiteral("Text2"));
        // The next request discards it; its reply is read whole.
        rig.click("Read1");
        rig.module.answer(rig.port);
        QCOMPARE(rig.column(1), shownColumn(1));
    }

    void asciiModulesAreReadAndWrittenInAscii() {
        Rig rig;
        // The protocol table switches this module to ASCII frames: ':', the message in hex, the
        // LRC, then CR LF.
        rig.link.ProtocolTable[0] = ProtocolAscii;
        rig.click("Read0");
        QCOMPARE(rig.port.written.last(), QByteArray(":010301020007F2\r\n"));
        QCOMPARE(rig.text("Text1"), QStringLiteral(":010301020007F2\r\n"));
        // An ASCII reply is ':' + 2 × (3 + 14 + 1) hex digits + CR LF = 39 characters. A write
        // echo is ':' + 2 × 7 + CR LF = 17.
        QCOMPARE(rig.port.threshold, 39);
        rig.module.answer(rig.port);
        QCOMPARE(rig.column(0), shownColumn(0));
        QVERIFY(rig.text("Text3").startsWith(QLatin1Char(':')));

        rig.setColumn(8, shownColumn(3));
        rig.click("Write8");
        QCOMPARE(rig.port.threshold, 17);
        rig.module.answer(rig.port);
        QCOMPARE(rig.text("Text2"), QStringLiteral("写通道8控制参数成功"));
        // Channel 8's block starts at 258 + 144 = 402, and word 2 of channel 3's numbers is 33.
        QCOMPARE(rig.module.registers.value(402 + 2), quint16(33));

        // A bad LRC.
        rig.click("Read0");
        QByteArray reply = ScriptedModule::asAscii(
            rig.module.replyTo(ScriptedModule::messageOf(rig.port.written.last())));
        // The character just before CR LF is the LRC's low digit. Swapping it between '0' and '1'
        // always changes it, and the status still reads as a CRC error.
        reply[reply.size() - 3] = reply[reply.size() - 3] == '0' ? '1' : '0';
        const QStringList before = rig.grid();
        rig.port.receive(reply);
        QCOMPARE(rig.text("Text2"), QStringLiteral("CRC 校验错误"));
        QCOMPARE(rig.grid(), before);
    }

    void returnGivesTheLineBackToTheConsole_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("返 回") << "button";
        QTest::newRow("close box") << "close";
    }
    void returnGivesTheLineBackToTheConsole() {
        QFETCH(QString, how);
        Rig rig;
        rig.window.openFromConsole(300);
        // Two steps make two requests, and the first of them opens the port.
        rig.window.readAllStep();
        rig.window.readAllStep();
        QVERIFY(rig.port.opened);
        if (how == QLatin1String("button"))
            rig.click("Command1");
        else
            rig.window.close();
        QVERIFY(!rig.window.isVisible());
        QVERIFY(!rig.port.opened);
        QVERIFY(!rig.window.Timer1.isActive());
        QCOMPARE(rig.window.readAllIndex(), qint16(0));
        // Returning hands the line back to the console once at once. EndTimer then makes a second
        // hand-back 100 ms later.
        QCOMPARE(rig.console.takeBacks, 1);
        // The second pass 100 ms later.
        QVERIFY(rig.window.EndTimer.isActive());
        QCOMPARE(rig.window.EndTimer.interval(), 100);
        QTRY_COMPARE(rig.console.takeBacks, 2);
        QVERIFY(!rig.window.EndTimer.isActive());
        QVERIFY(!rig.port.opened);
        QCOMPARE(rig.window.readAllIndex(), qint16(0));

        // Opening again reads from channel 0, on the port the console now uses.
        rig.console.name = QStringLiteral("COM3");
        rig.console.settings = QStringLiteral("38400,N,8,1");
        rig.window.openFromConsole(200);
        QCOMPARE(rig.port.portName, QStringLiteral("COM3"));
        QCOMPARE(rig.port.settingsText, QStringLiteral("38400,N,8,1"));
        rig.window.readAllStep();
        QCOMPARE(ScriptedModule::messageOf(rig.port.written.last()).mid(2, 2),
                 QByteArray::fromHex("0102"));
    }

    void reopeningRightAfterAReturnKeepsTheWindow() {
        Rig rig;
        rig.window.openFromConsole(300);
        rig.click("Command1");
        rig.window.openFromConsole(300);
        rig.window.readAllStep();
        // The wait outlasts EndTimer's 100 ms. The window stays open and the count stays at one,
        // so reopening called off the pending second hand-back.
        QTest::qWait(150);
        QVERIFY(rig.window.isVisible());
        QVERIFY(rig.port.opened);
        QCOMPARE(rig.console.takeBacks, 1);
    }

    void theReplyCounterKeepsCountingAcrossOpenings() {
        Rig rig;
        rig.window.openFromConsole(300);
        for (int i = 0; i < 3; ++i) {
            rig.window.readAllStep();
            rig.module.answer(rig.port);
        }
        rig.window.returnToConsole();
        rig.window.openFromConsole(300);
        rig.window.readAllStep();
        rig.module.answer(rig.port);
        // Three replies before the return and one after make 4; returning to the console does not
        // reset the count.
        QCOMPARE(rig.window.replyCount(), 4);
        QCOMPARE(rig.text("Text4"), QStringLiteral("4"));
    }

    void aPortThatCannotOpenIsReported() {
        Rig rig;
        rig.window.openFromConsole(300);
        // Timer1 is stopped so that only the click tries to open the port.
        rig.window.Timer1.stop();
        rig.port.failOpenWith = QStringLiteral("Permission denied");
        rig.click("Read0");
        // The status names the port and the reason the open failed, and no frame is written.
        QCOMPARE(rig.text("Text2"), QStringLiteral("串口COM2无法打开: Permission denied"));
        QVERIFY(rig.port.written.isEmpty());
    }
};

QTEST_MAIN(ControlSetTest)
#include "tst_controlset.moc"
