// The control-parameter window's engine against a scripted module on a fake
// port: the read-all sequence, single reads and writes, the set
// temperatures, reply routing and damage, ASCII, refused fields, port
// failures, the hand-back to the console, and the *.CON file.
#include "controllers/controlwindowcontroller.h"
#include "model/moduledirectory.h"
#include "tests/controllers/scriptedmodule.h"
#include "tests/support/badcontrolfiles.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using qrx::test::FakePort;
using qrx::test::ScriptedModule;
using qrx::test::ScriptedPrompts;
using qrx::test::withCrc;

namespace {
// The controller with everything it is lent, a module at address 1 behind
// a scripted port, and what the window would hear from it.
struct Rig {
    // The fake ports, directory, prompts and dialogs are declared before the controller. They are
    // built before it and destroyed after it, which the controller relies on because it only
    // borrows them.
    test::FakePorts ports;
    ModuleDirectory modules;
    ScriptedPrompts prompts;
    test::ScriptedDialogs dialogs;
    ControlWindowController c{ports.factory, modules, prompts, dialogs};
    ScriptedModule module;

    // The spies are members declared after c, so they attach to a controller that already exists
    // and catch every signal from the first call on. The status, frame and count spies watch
    // LineController signals; opened and handedBack watch ParameterWindowController ones.
    QSignalSpy opened{&c, &ParameterWindowController::opened};
    QSignalSpy handedBack{&c, &ParameterWindowController::handedBack}; // the console takes the line
    QSignalSpy statusShown{&c, &LineController::statusChanged};
    QSignalSpy sentShown{&c, &LineController::sentFrameChanged};
    QSignalSpy countShown{&c, &LineController::replyCountChanged};

    Rig() {
        // Slot 0 gets address 1, so every request starts with byte 01 unless another slot is made
        // current. theRequestGoesToTheModuleInUse does that with slot 4 and address 17.
        modules.entry(0).address = 1;
        // The line as a hand-over from the console left it.
        c.master().configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        // Channel c's block holds c*10+1 .. c*10+7.
        for (int ch = 0; ch < ControlChannelCount; ++ch)
            for (int k = 0; k < ControlWordCount; ++k)
                module.registers[controlBlockStart(ch) + k] = quint16(ch * 10 + k + 1);
    }

    FakePort& port() { return ports.port(); }
    // The scripted module reads what was written to the port and puts its reply on the same port,
    // so one answer() completes one pending request.
    void answer() { module.answer(port()); }
    // The line's time up to the read-all's next tick.
    void tick() { ports.time.advanceMs(c.readAllInterval()); }
    // Takes the message part of the last frame written, as ScriptedModule::messageOf separates it.
    // Checks such as mid(2, 2) index into that message, not into the framed bytes.
    QByteArray lastMessage() { return ScriptedModule::messageOf(port().written.last()); }
    void openFromConsole(int interval, const QString& portName = QStringLiteral("COM2"),
                         const QString& settings = QStringLiteral("9600,N,8,1")) {
        // Opening with an interval is what starts the read-all. The port name and settings given
        // here replace the COM1 line configured in the constructor.
        c.open(interval, portName, settings);
    }

    QStringList column(int channel) const {
        const ControlFields& f = c.fields()[channel];
        // A channel's fields in row order, so the FieldSetVal entry of a column is that channel's
        // set temperature.
        return QStringList(f.begin(), f.end());
    }
    void setColumn(int channel, const QStringList& texts) {
        // Goes row by row through one channel; texts must hold at least ControlFieldCount entries,
        // since texts[r] is read for every row.
        for (int r = 0; r < ControlFieldCount; ++r)
            c.setField(r, channel, texts[r]);
    }
    QStringList grid() const {
        QStringList all;
        for (int ch = 0; ch < ControlChannelCount; ++ch)
            all << column(ch);
        return all;
    }
    void setGrid(const QStringList& texts) {
        // Index i goes to row i % ControlFieldCount of channel i / ControlFieldCount. With nine
        // fields, i = 20 is row 2 of channel 2, so the list is laid out channel by channel, like
        // grid().
        for (int i = 0; i < texts.size(); ++i)
            c.setField(i % ControlFieldCount, i / ControlFieldCount, texts[i]);
    }
    // Reads all nine channels from the module, as on opening.
    void readAll() {
        // Each read is answered before the next is sent. Unlike the timed read-all, this fills all
        // nine columns without moving the fake clock.
        for (int ch = 0; ch < ControlChannelCount; ++ch) {
            c.readChannel(ch);
            answer();
        }
    }
    // "恢复参数", and `path` chosen in the file chooser.
    void restoreFile(const QString& path) {
        // restoreParameters only opens the chooser; the file is read when chooseFile delivers the
        // path. The QVERIFY leaves this helper early if no chooser was waiting.
        c.restoreParameters();
        QVERIFY(dialogs.chooseFile(path));
    }
};

// Channel c of the scripted module as the window shows it: word k = c*10+k+1,
// so start order 0 with input channel c*10+1, phase 0 with sample time c*10+2.
QStringList shownColumn(int c) {
    // Words 0 and 1 each show as two fields, high byte then low byte. For c = 3, word 0 is 31,
    // giving "0" and "31", and word 1 is 32, giving "0" and "32"; words 2..6 follow as "33".."37".
    QStringList texts{"0", QString::number(c * 10 + 1), "0", QString::number(c * 10 + 2)};
    for (int k = 2; k < ControlWordCount; ++k)
        texts << QString::number(c * 10 + k + 1);
    return texts;
}

// One column of the texts the controller starts with; it is the same for every channel.
QStringList placeholderColumn() {
    const auto& p = controlPlaceholders();
    return QStringList(p.begin(), p.end());
}

QStringList placeholderGrid() {
    QStringList all;
    for (int c = 0; c < ControlChannelCount; ++c)
        all << placeholderColumn();
    return all;
}

// 81 texts, channel by channel.
QStringList numberedGrid(int start) {
    // Text i is start + i, so numberedGrid(1) puts c*9+r+1 in row r of channel c. These are the
    // numbers the saved-file check rebuilds.
    QStringList all;
    for (int i = 0; i < 81; ++i)
        all << QString::number(start + i);
    return all;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    // A file that cannot be opened yields "<missing>", which matches no expected content, so the
    // comparison fails with readable output.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // QVERIFY returns from this void helper on failure. A file that cannot be created stops the
    // write, but not the calling test.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

class ControlWindowControllerTest : public QObject {
    Q_OBJECT
    test::CurrentFolder m_folder;

private Q_SLOTS:
    // Every test runs in an empty directory of its own.
    void init() { QVERIFY(m_folder.enter()); }
    // leave() takes the process back out of the test's folder, so each test's files stay in a
    // folder of its own.
    void cleanup() { m_folder.leave(); }

    void theControllerStartsWithItsPlaceholders() {
        Rig rig;
        QCOMPARE(rig.grid(), placeholderGrid());
        // No read-all runs and no hand-back is pending until open() is called.
        QVERIFY(!rig.c.readingAll());
        QVERIFY(!rig.c.handBackPending());
        QCOMPARE(rig.c.replyCount(), 0);
        // records() starts empty and is filled only by reads and writes whose replies land.
        QCOMPARE(rig.c.records(), ControlRecords{});
        // Nothing announced yet: the boxes keep showing their own names.
        QVERIFY(rig.statusShown.isEmpty());
        QVERIFY(rig.sentShown.isEmpty());
        QVERIFY(rig.countShown.isEmpty());
    }

    void openingReadsTheNineChannelsOnePerTickAndStopsOnTheTenth() {
        Rig rig;
        // The interval of 300 ms becomes the read-all tick. open() only configures the port and
        // starts the sequence; the port is first opened by a tick that sends.
        rig.openFromConsole(300);
        QCOMPARE(rig.opened.size(), 1);
        QVERIFY(rig.c.readingAll());
        QCOMPARE(rig.c.readAllInterval(), 300);
        // The port follows the console's choice, and is not opened yet.
        QCOMPARE(rig.port().portName, QStringLiteral("COM2"));
        QCOMPARE(rig.port().settingsText(), QStringLiteral("9600,N,8,1"));
        QVERIFY(!rig.port().opened);

        for (int tick = 0; tick < 9; ++tick) {
            rig.tick();
            // Each tick writes exactly one read request, for the channel whose number equals the
            // tick.
            QCOMPARE(rig.port().written.size(), tick + 1);
            QCOMPARE(rig.c.currentChannel(), qint16(tick));
            // readAllIndex is the next channel to read, one past currentChannel. After tick 8 it
            // reaches 9, so the following tick finds no channel left and ends the sequence.
            QCOMPARE(rig.c.readAllIndex(), qint16(tick + 1));
            QCOMPARE(rig.lastMessage(), controlReadRequest(1, tick).message());
            // A seven-word read reply is 19 bytes: address, function and byte count, then 14 data
            // bytes and a two-byte CRC.
            QCOMPARE(rig.c.master().expectedReplyBytes(), 19);
            if (tick == 0)
                QCOMPARE(rig.c.sentFrame(), QStringLiteral("010301020007A434"));
            rig.answer();
            QCOMPARE(rig.column(tick), shownColumn(tick));
            QVERIFY(rig.c.readingAll());
        }
        // The tenth tick sends nothing: the written count stays 9 and currentChannel stays 8.
        rig.tick();
        QVERIFY(!rig.c.readingAll());
        QCOMPARE(rig.port().written.size(), 9);
        QCOMPARE(rig.c.currentChannel(), qint16(8));
        QCOMPARE(rig.c.replyCount(), 9);
        QCOMPARE(rig.countShown.last().at(0).toInt(), 9);
        // A read-all that completes leaves the status empty, and the empty text is announced too.
        QCOMPARE(rig.c.status(), QString());
        QCOMPARE(rig.statusShown.last().at(0).toString(), QString());
        // Reads fill records as well: word 2 of channel c is c*10+3 from the constructor's
        // register table.
        for (int c = 0; c < ControlChannelCount; ++c)
            QCOMPARE(rig.c.records()[c][2], qint16(c * 10 + 3));
    }

    void theReadAllTimerDrivesTheSequenceByItself() {
        Rig rig;
        rig.openFromConsole(1);
        // At a 1 ms interval, advancing 9 ms fires nine ticks. None of the requests is answered,
        // yet every tick still sends, so the sequence does not wait for replies.
        rig.ports.time.advanceMs(9);
        QVERIFY(rig.c.readingAll());
        QCOMPARE(rig.port().written.size(), 9);
        rig.ports.time.advanceMs(1); // the tenth tick ends it
        QVERIFY(!rig.c.readingAll());
        QCOMPARE(rig.port().written.size(), 9);
        QCOMPARE(rig.c.currentChannel(), qint16(8));
    }

    void writingChannel5StoresItInTheModule() {
        Rig rig;
        // Start order 1 with input channel 10 makes word 0 = 1*256+10 = 266. Phase -2 with sample
        // time 20 makes word 1 = -2*256+20 = -492, stored as 65044.
        rig.setColumn(5, {"1", "10", "-2", "20", "100", "5", "6", "-7", "50"});
        rig.c.writeChannel(5);
        const QByteArray sent = rig.port().written.last();
        QCOMPARE(sent, withCrc(QByteArray::fromHex("0110015C00070E"
                                                   "010AFE1400640005"
                                                   "0006FFF90032")));
        // sentFrame shows the whole written frame, CRC included, as uppercase hex.
        QCOMPARE(rig.c.sentFrame(), QString::fromLatin1(sent.toHex().toUpper()));
        // A write is answered by an 8-byte echo: address, function, start, count and a two-byte
        // CRC.
        QCOMPARE(rig.c.master().expectedReplyBytes(), 8);
        rig.answer();
        QCOMPARE(rig.c.status(), QStringLiteral("写通道5控制参数成功"));
        // Combined words and negative values reach the module as 16-bit two's complement; -7
        // becomes 65529.
        QCOMPARE(rig.module.registers.value(348), quint16(266));
        QCOMPARE(rig.module.registers.value(349), quint16(65044)); // -492
        QCOMPARE(rig.module.registers.value(353), quint16(65529)); // -7
        QCOMPARE(rig.module.registers.value(354), quint16(50));
        // After the echo, records()[5] holds the seven words sent, not the nine texts.
        QCOMPARE(rig.c.records()[5], (ControlWords{266, -492, 100, 5, 6, -7, 50}));
        QCOMPARE(rig.c.currentChannel(), qint16(5));

        // Read back, the column shows what the module holds.
        rig.setColumn(5, placeholderColumn());
        // The column was reset to the placeholders first, so whatever appears after the answer can
        // only have come from this read.
        rig.c.readChannel(5);
        rig.answer();
        QCOMPARE(rig.column(5), (QStringList{"1", "10", "-2", "20", "100", "5", "6", "-7", "50"}));
    }

    void setTemperaturesGoOutInOneRequest() {
        Rig rig;
        // Reading channel 6 first shows that the set-temperature write leaves currentChannel where
        // the last channel request put it.
        rig.c.readChannel(6);
        for (int c = 0; c < ControlChannelCount; ++c)
            rig.c.setField(FieldSetVal, c, QStringLiteral("100"));
        rig.c.writeSetTemperatures();
        // All eight set temperatures travel in one write request. The shown frame equals the bytes
        // on the port, CRC included.
        QCOMPARE(rig.c.sentFrame(),
                 QStringLiteral("0110020000081000640064006400640064006400640064B4E9"));
        QCOMPARE(rig.port().written.last(),
                 QByteArray::fromHex("0110020000081000640064006400640064006400640064B4E9"));
        QCOMPARE(rig.c.master().expectedReplyBytes(), 8);
        QCOMPARE(rig.c.currentChannel(), qint16(6));
        rig.answer();
        QCOMPARE(rig.c.status(), QStringLiteral("写8通道设定温度成功"));
        // The eighth value, channel 7's, lands at register 0x0200 + 7.
        QCOMPARE(rig.module.registers.value(0x0200 + 7), quint16(100));

        // A negative temperature is its two's complement; channel 8's box
        // is not part of the block, whatever it holds.
        rig.c.setField(FieldSetVal, 2, QStringLiteral("-5"));
        rig.c.setField(FieldSetVal, 8, QStringLiteral("not a number"));
        rig.c.writeSetTemperatures();
        // The message has 7 bytes before its data (address, function, start, count, byte count),
        // so channel 2's value starts at 7 + 2*2 = 11.
        QCOMPARE(rig.lastMessage().mid(7 + 4, 2), QByteArray::fromHex("FFFB"));
    }

    void aBadSetTemperatureSendsNothing_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Each row puts one bad text into an otherwise valid set of temperatures. The message
        // names the channel and, where there is text, quotes it.
        QTest::newRow("not a number") << 3 << "abc"
                                      << "设置温度未写入：通道3的设置温度“abc”不是数字";
        QTest::newRow("placeholder") << 0 << "SetValue"
                                     << "设置温度未写入：通道0的设置温度“SetValue”不是数字";
        QTest::newRow("empty") << 5 << ""
                               << "设置温度未写入：通道5的设置温度没有填写";
        // 32768 is one past the largest signed 16-bit value, and -40000 is below the smallest.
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
            rig.c.setField(FieldSetVal, c, QStringLiteral("100"));
        rig.c.setField(FieldSetVal, channel, text);
        rig.c.writeSetTemperatures();
        // Every box is checked before anything is sent, so a single bad one stops the whole
        // request.
        QVERIFY(rig.port().written.isEmpty());
        QCOMPARE(rig.c.status(), message);
        // A refused write does not touch the sent-frame box.
        QVERIFY(rig.sentShown.isEmpty()); // the send box keeps what it showed
    }

    void aBadFieldRefusesTheChannelsWrite_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("placeholder left") << int(FieldSerD2) << "SeriesD0"
                                          << "通道4未写入：系数D2“SeriesD0”不是数字";
        // Start order 128 with input channel 41 from shownColumn(4) would combine to 128*256+41 =
        // 32809, over 32767. The combined word is refused even though each field alone parses.
        QTest::newRow("start order 128")
            << int(FieldStartStep) << "128"
            << "通道4未写入：启动顺序和输入通道合成的值超出-32768～32767";
        QTest::newRow("control range 40000") << int(FieldCtrlArea) << "40000"
                                             << "通道4未写入：控制范围超出-32768～32767";
        // A comma is not accepted as a decimal separator.
        QTest::newRow("comma decimal") << int(FieldSetVal) << "1,5"
                                       << "通道4未写入：设置温度“1,5”不是数字";
    }
    void aBadFieldRefusesTheChannelsWrite() {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Rig rig;
        // Channel 4's words were last written as 1 .. 7.
        rig.setColumn(4, {"0", "1", "0", "2", "3", "4", "5", "6", "7"});
        rig.c.writeChannel(4);
        rig.answer();
        QCOMPARE(rig.c.records()[4], (ControlWords{1, 2, 3, 4, 5, 6, 7}));

        // This read of channel 2 stays unanswered while the refused write of channel 4 is
        // attempted.
        rig.c.readChannel(2); // a read still waiting for its reply
        const int sentBefore = rig.port().written.size();
        rig.setColumn(4, shownColumn(4));
        rig.c.setField(row, 4, text);
        rig.c.writeChannel(4);
        // The refused write sends nothing and keeps records()[4] as the last successful write left
        // it.
        QCOMPARE(rig.port().written.size(), sentBefore);
        QCOMPARE(rig.c.status(), message);
        QCOMPARE(rig.c.records()[4], (ControlWords{1, 2, 3, 4, 5, 6, 7}));
        // The pending read still lands in its own column.
        QCOMPARE(rig.c.currentChannel(), qint16(2));
        rig.answer();
        QCOMPARE(rig.column(2), shownColumn(2));
    }

    void aReplyArrivingAfterRead7LandsInColumn7() {
        Rig rig;
        rig.c.readChannel(2);
        const QByteArray requestFor2 = rig.port().written.last();
        rig.c.readChannel(7);
        QCOMPARE(rig.c.currentChannel(), qint16(7));
        // This reply answers channel 2's request but arrives after readChannel(7). It is placed by
        // currentChannel, not by the register it answers, so column 7 shows channel 2's values
        // while column 2 keeps its placeholders.
        rig.port().receive(withCrc(rig.module.replyTo(ScriptedModule::messageOf(requestFor2))));
        QCOMPARE(rig.column(7), shownColumn(2));
        QCOMPARE(rig.column(2), placeholderColumn());
    }

    void repliesAreReportedByFunctionAndArea_data() {
        QTest::addColumn<QByteArray>("reply"); // message without CRC
        QTest::addColumn<bool>("toTheRead");   // it answers the read, not the write
        QTest::addColumn<QString>("status");   // empty: as it was
        // Write echoes are told apart by start address: channel 3's control block, the
        // set-temperature block, or any other area, which is reported as a failure.
        QTest::newRow("write echo, control area")
            << QByteArray::fromHex("0110015C0007") << false << "写通道3控制参数成功";
        QTest::newRow("write echo, set-temperature area")
            << QByteArray::fromHex("011002000008") << false << "写8通道设定温度成功";
        QTest::newRow("write echo, other area")
            << QByteArray::fromHex("011005000008") << false << "写控制参数失败";
        // A function 3 reply with 4 data bytes is shorter than the 14 a block needs. The failure
        // names channel 3 because that read is still current.
        QTest::newRow("function 3 too short for a block")
            << QByteArray::fromHex("01030400010002") << true
            << "读通道3控制参数失败：回复数据不足14字节";
        // Another function's frame answers another request: it is no reply
        // of the write, and nothing of it is read.
        QTest::newRow("function 6") << QByteArray::fromHex("010601020001") << false << QString();
        QTest::newRow("refusal of another function")
            << QByteArray::fromHex("018302") << false << QString();
    }
    void repliesAreReportedByFunctionAndArea() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, toTheRead);
        QFETCH(QString, status);
        Rig rig;
        // Reading channel 3 makes it current. The rows that are writes then replace the pending
        // read with the 8-byte wait.
        rig.c.readChannel(3);
        // A write waits for an 8-byte reply; the set temperatures name no
        // channel of their own, so the reply is about channel 3.
        for (int c = 0; c < SetTemperatureCount; ++c)
            rig.c.setField(FieldSetVal, c, QStringLiteral("100"));
        const QStringList before = rig.grid();
        // Rows that answer the read send no write, so the 19-byte wait from readChannel(3) stays
        // in force.
        if (!toTheRead) {
            rig.c.writeSetTemperatures();
            QCOMPARE(rig.c.master().expectedReplyBytes(), 8);
        }
        const QString statusBefore = rig.c.status();
        rig.port().receive(withCrc(reply));
        QCOMPARE(rig.c.status(), status.isEmpty() ? statusBefore : status);
        // No row changes any text, not even the successful echoes. records()[3] stays empty
        // because no read or write of channel 3 lands.
        QCOMPARE(rig.grid(), before);
        QStringList column3 = placeholderColumn();
        column3[FieldSetVal] = QStringLiteral("100");
        QCOMPARE(rig.column(3), column3);
        QCOMPARE(rig.c.records()[3], ControlWords{});
        // A frame matching no pending request is counted as stale instead of as a reply.
        QCOMPARE(rig.c.replyCount(), status.isEmpty() ? 0 : 1);
        QCOMPARE(rig.c.master().counts().stale, quint64(status.isEmpty() ? 1 : 0));
    }

    void aDamagedReplyChangesNothing() {
        Rig rig;
        rig.c.readChannel(0);
        rig.answer();
        const QStringList before = rig.grid();
        const ControlWords record = rig.c.records()[0];

        // Register 258 begins channel 0's block (the 0102 seen in its request). A reply that got
        // through would therefore change column 0.
        rig.module.registers[258] = 999;
        rig.c.readChannel(0);
        QByteArray reply = withCrc(rig.module.replyTo(rig.lastMessage()));
        // Flipping one bit of byte 5, inside the data, is enough to make the CRC check fail.
        reply[5] = char(reply[5] ^ 0x01);
        rig.port().receive(reply);
        QCOMPARE(rig.c.status(), QStringLiteral("CRC 校验错误"));
        // The damaged frame is still shown as received, in uppercase hex.
        QCOMPARE(rig.c.receivedFrame(), QString::fromLatin1(reply.toHex().toUpper()));
        // The damaged reply still counts, making two replies: the good one and this one.
        QCOMPARE(rig.c.replyCount(), 2);
        QCOMPARE(rig.grid(), before);
        QCOMPARE(rig.c.records()[0], record);
    }

    void aShortReplyRaisesNothingButARefusalIsSaid() {
        Rig rig;
        rig.c.readChannel(1);
        // An exception reply is shorter than the 19 bytes awaited: no reply
        // is counted, but the refusal is said at once.
        rig.port().receive(withCrc(QByteArray::fromHex("018302")));
        // A five-byte refusal never reaches the 19 bytes awaited, so the counter and its signal
        // stay untouched. Even so, exactly one status is announced, naming exception code 02.
        QVERIFY(rig.countShown.isEmpty());
        QCOMPARE(rig.c.replyCount(), 0);
        QCOMPARE(rig.statusShown.size(), 1);
        QCOMPARE(rig.statusShown.first().at(0).toString(),
                 QStringLiteral("模块拒绝：非法数据地址（异常码 02）"));
        // The next request discards it; its reply is read whole.
        rig.c.readChannel(1);
        rig.answer();
        QCOMPARE(rig.column(1), shownColumn(1));
    }

    void asciiModulesAreReadAndWrittenInAscii() {
        Rig rig;
        // The protocol is chosen per directory entry, so switching slot 0 to ASCII changes the
        // framing of every request to address 1.
        rig.modules.entry(0).protocol = ModuleDirectory::Protocol::Ascii;
        rig.c.readChannel(0);
        // In ASCII, sentFrame shows the frame's characters as written, including the colon and
        // CRLF, not hex of them.
        QCOMPARE(rig.port().written.last(), QByteArray(":010301020007F2\r\n"));
        QCOMPARE(rig.c.sentFrame(), QStringLiteral(":010301020007F2\r\n"));
        // 39 characters: the colon, 2*(3 header bytes + 14 data bytes + 1 LRC byte) = 36, and
        // CRLF.
        QCOMPARE(rig.c.master().expectedReplyBytes(), 39);
        rig.answer();
        QCOMPARE(rig.column(0), shownColumn(0));
        QVERIFY(rig.c.receivedFrame().startsWith(QLatin1Char(':')));

        rig.setColumn(8, shownColumn(3));
        rig.c.writeChannel(8);
        // The echo is 17 characters: the colon, 2*(6 + 1) = 14, and CRLF.
        QCOMPARE(rig.c.master().expectedReplyBytes(), 17);
        rig.answer();
        QCOMPARE(rig.c.status(), QStringLiteral("写通道8控制参数成功"));
        // Channel 8's block receives shownColumn(3)'s word 2, which is 3*10+3 = 33.
        QCOMPARE(rig.module.registers.value(402 + 2), quint16(33));

        // A bad LRC.
        rig.c.readChannel(0);
        QByteArray reply = ScriptedModule::asAscii(rig.module.replyTo(rig.lastMessage()));
        // size() - 3 is the last check character before CRLF. Switching it between '0' and '1'
        // always makes it differ from the true value.
        reply[reply.size() - 3] = reply[reply.size() - 3] == '0' ? '1' : '0';
        const QStringList before = rig.grid();
        rig.port().receive(reply);
        // A bad LRC reports the same text as a bad CRC and changes no field.
        QCOMPARE(rig.c.status(), QStringLiteral("CRC 校验错误"));
        QCOMPARE(rig.grid(), before);
    }

    void theRequestGoesToTheModuleInUse() {
        Rig rig;
        rig.modules.entry(4).address = 17;
        // The request's first byte is the current slot's address, not slot 0's.
        rig.modules.setCurrentSlot(4);
        rig.c.readChannel(0);
        QCOMPARE(quint8(rig.port().written.last()[0]), quint8(17));
    }

    void returnGivesTheLineBackToTheConsole() {
        Rig rig;
        rig.openFromConsole(300);
        // The first tick opens the port to send; the second proves it stays open between ticks.
        rig.tick();
        rig.tick();
        QVERIFY(rig.port().opened);
        // Returning closes the port, stops the read-all, resets readAllIndex to 0, and hands back
        // at once.
        rig.c.returnToConsole();
        QVERIFY(!rig.port().opened);
        QVERIFY(!rig.c.readingAll());
        QCOMPARE(rig.c.readAllIndex(), qint16(0));
        QCOMPARE(rig.handedBack.size(), 1);
        // The second pass 100 ms later.
        QVERIFY(rig.c.handBackPending());
        // The second hand-back comes exactly 100 ms after the first: 99 ms is not enough.
        rig.ports.time.advanceMs(99);
        QCOMPARE(rig.handedBack.size(), 1);
        rig.ports.time.advanceMs(1);
        QCOMPARE(rig.handedBack.size(), 2);
        QVERIFY(!rig.c.handBackPending());
        QVERIFY(!rig.port().opened);
        QCOMPARE(rig.c.readAllIndex(), qint16(0));

        // Opening again reads from channel 0, on the port the console now uses.
        rig.openFromConsole(200, QStringLiteral("COM3"), QStringLiteral("38400,N,8,1"));
        // The reopened window follows the console's new port and settings, not the earlier ones.
        QCOMPARE(rig.port().portName, QStringLiteral("COM3"));
        QCOMPARE(rig.port().settingsText(), QStringLiteral("38400,N,8,1"));
        rig.tick();
        // Bytes 2 and 3 of the message are the start register, and 0x0102 is channel 0's, so the
        // read-all starts over from channel 0.
        QCOMPARE(rig.lastMessage().mid(2, 2), QByteArray::fromHex("0102"));
    }

    void reopeningRightAfterAReturnKeepsTheWindow() {
        Rig rig;
        rig.openFromConsole(300);
        rig.c.returnToConsole();
        rig.openFromConsole(300);
        rig.tick();
        // Processes events for well past the 100 ms of the second pass. Reopening cancelled that
        // pass, so handedBack stays at 1 and the port opened by the tick stays open.
        QTest::qWait(150);
        QCOMPARE(rig.opened.size(), 2);
        QCOMPARE(rig.handedBack.size(), 1); // no second pass after the reopening
        QVERIFY(rig.port().opened);
    }

    void theReplyCounterKeepsCountingAcrossOpenings() {
        Rig rig;
        rig.openFromConsole(300);
        // Three answered ticks here and one more after reopening give 4: neither return nor open
        // resets the reply counter.
        for (int i = 0; i < 3; ++i) {
            rig.tick();
            rig.answer();
        }
        rig.c.returnToConsole();
        rig.openFromConsole(300);
        rig.tick();
        rig.answer();
        QCOMPARE(rig.c.replyCount(), 4);
        QCOMPARE(rig.countShown.last().at(0).toInt(), 4);
    }

    void aPortThatCannotOpenIsReported() {
        Rig rig;
        // Once the read-all is over, the message is the port's alone.
        rig.openFromConsole(1);
        // Nine reads plus the ending tick fit in 10 ms at a 1 ms interval, so the read-all is over
        // before the failure.
        rig.ports.time.advanceMs(10);
        QVERIFY(!rig.c.readingAll());
        const qsizetype written = rig.port().written.size();
        // Closing the fake port and making it refuse to open forces readChannel to try opening it
        // and fail.
        rig.port().close();
        rig.port().failOpenWith = QStringLiteral("Permission denied");
        rig.c.readChannel(0);
        // Outside the read-all the message has no stopping note, and no frame is written.
        QCOMPARE(rig.c.status(), QStringLiteral("串口COM2无法打开: Permission denied"));
        QCOMPARE(rig.port().written.size(), written);
    }

    void aPortFailureStopsTheReadAllWithOneMessage_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("cannot open") << "open"
                                     << "串口COM2无法打开: Permission denied，读取已停止";
        QTest::newRow("cannot write") << "write"
                                      << "串口COM2写入失败: Input/output error，读取已停止";
        QTest::newRow("device gone") << "lost"
                                     << "串口COM2已断开: 设备已不存在，读取已停止";
    }
    void aPortFailureStopsTheReadAllWithOneMessage() {
        QFETCH(QString, how);
        QFETCH(QString, message);
        Rig rig;
        rig.openFromConsole(300);
        rig.tick();
        rig.answer();
        const QStringList before = rig.grid();
        FakePort& port = rig.port();
        // The three rows fail at different points: opening before the send, writing the request,
        // or losing the device after the request went out.
        if (how == "open") {
            port.close();
            port.failOpenWith = QStringLiteral("Permission denied");
            rig.tick();
        } else if (how == "write") {
            port.failWriteWith = QStringLiteral("Input/output error");
            rig.tick();
        } else {
            rig.tick();
            port.loseDevice(QStringLiteral("设备已不存在"));
        }
        // Each failure during the read-all ends it, and the stopping note appears once in the
        // status.
        QCOMPARE(rig.c.status(), message);
        QVERIFY(!rig.c.readingAll());
        QCOMPARE(rig.grid(), before); // everything shown so far stays
        // A failure is not a return: nothing is handed back to the console.
        QCOMPARE(rig.handedBack.size(), 0);

        // A button sends again, and its request opens the port again.
        port.failOpenWith.clear();
        // With the failures cleared, a single read reopens the port by itself. A good reply then
        // clears the failure message.
        port.failWriteWith.clear();
        rig.c.readChannel(1);
        QVERIFY(port.opened);
        rig.answer();
        QCOMPARE(rig.column(1), shownColumn(1));
        QCOMPARE(rig.c.status(), QString());
    }

    // ---- The parameter file ----

    void savingWritesNineLinesOfNineFields() {
        Rig rig;
        rig.setGrid(numberedGrid(1));
        // The file holds the box texts as typed, so "1.50" goes out unchanged.
        rig.c.setField(FieldSetVal, 0, QStringLiteral("1.50"));
        rig.c.saveParameters();
        QCOMPARE(rig.prompts.prompts,
                 QStringList{"存储文件名：(如果文件名没有扩展名，则自动加扩展名.CON)"});
        QCOMPARE(rig.prompts.titles, QStringList{"存储设置参数"});
        // The name prompt proposes DireRo, and with the proposal accepted the file is DireRo.CON
        // in the current folder.
        QCOMPARE(rig.prompts.proposals, QStringList{"DireRo"});
        QVERIFY(rig.prompts.messages.isEmpty());
        QByteArray expected;
        for (int c = 0; c < 9; ++c) {
            QByteArrayList line;
            for (int r = 0; r < 9; ++r)
                line << (c == 0 && r == FieldSetVal ? QByteArray("1.50")
                                                    : QByteArray::number(c * 9 + r + 1));
            // Fields are joined by two spaces and each channel's line ends in CRLF, one line per
            // channel.
            expected += line.join("  ") + "\r\n";
        }
        QCOMPARE(contents("DireRo.CON"), expected);
        // Saving touches only the file, never the port.
        QVERIFY(rig.port().written.isEmpty());
    }

    void theNameTypedDecidesTheExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file");
        // Only a name without a dot gets .CON. A name with a dot, even in a directory part like
        // old.d/b, is used exactly as typed.
        QTest::newRow("default name") << "DireRo"
                                      << "DireRo.CON";
        QTest::newRow("plant.txt as typed") << "plant.txt"
                                            << "plant.txt";
        QTest::newRow("a becomes a.CON") << "a"
                                         << "a.CON";
        QTest::newRow("a dot in the directory") << "old.d/b"
                                                << "old.d/b";
    }
    void theNameTypedDecidesTheExtension() {
        QFETCH(QString, typed);
        QFETCH(QString, file);
        // old.d has to exist for old.d/b to be written.
        QDir().mkdir(QStringLiteral("old.d"));
        Rig rig;
        rig.prompts.inputs = {typed};
        rig.c.saveParameters();
        // Every row saves the untouched placeholders, so the first field and its two-space
        // separator begin the file.
        QCOMPARE(contents(file).left(11), QByteArray("StartStep  "));
        // When .CON was added, nothing is left under the bare typed name.
        QVERIFY(typed == file || !QFile::exists(typed));
    }

    void savingOverAnExistingFileAsksFirst() {
        write(QStringLiteral("DireRo.CON"), "old");
        Rig rig;
        rig.setGrid(numberedGrid(0));
        // Answering Cancel to the replace question leaves the old file byte for byte.
        rig.prompts.answers = {Prompts::Answer::Cancel};
        rig.c.saveParameters();
        QCOMPARE(rig.prompts.messages, QStringList{"文件DireRo.CON已经存在，要替换吗"});
        QCOMPARE(contents("DireRo.CON"), QByteArray("old"));

        rig.c.saveParameters(); // OK this time
        // The second save asks the same question again before writing.
        QCOMPARE(rig.prompts.messages.size(), 2);
        QVERIFY(contents("DireRo.CON").startsWith("0  1  2  3  4  5  6  7  8\r\n9  10"));
        // Nine lines, each ending in CRLF.
        QCOMPARE(contents("DireRo.CON").count("\r\n"), 9);
    }

    void anEmptyNameWritesNothing() {
        Rig rig;
        // An empty name at the prompt stops the save with no file and no message.
        rig.prompts.inputs = {QString()};
        rig.c.saveParameters();
        QVERIFY(QDir().entryList(QDir::Files).isEmpty());
        QVERIFY(rig.prompts.messages.isEmpty());
    }

    void aGridThatCouldNotBeReadBackIsNotSaved_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Each row puts channel 2's D1 box in a state the file could not give back. The check runs
        // before the name prompt, so neither a prompt nor a file appears.
        QTest::newRow("empty box") << ""
                                   << "参数未保存：通道2的系数D1为空";
        QTest::newRow("only blanks") << "   "
                                     << "参数未保存：通道2的系数D1为空";
        // 65 characters is one more than the 64 allowed.
        QTest::newRow("longer than any value")
            << QString(65, QLatin1Char('7'))
            << QStringLiteral("参数未保存：通道2的系数D1“%1”过长（超过64个字符）")
                   .arg(QString(65, QLatin1Char('7')));
        // Blanks and commas are refused inside a field; the file's own fields are separated by
        // blanks.
        QTest::newRow("blank inside") << "1 2"
                                      << "参数未保存：通道2的系数D1“1 2”含有空格或逗号";
        QTest::newRow("comma inside") << "1,5"
                                      << "参数未保存：通道2的系数D1“1,5”含有空格或逗号";
        QTest::newRow("out of range") << "99999999"
                                      << "参数未保存：通道2的系数D1“99999999”超出-32768～32767";
    }
    void aGridThatCouldNotBeReadBackIsNotSaved() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        Rig rig;
        rig.c.setField(FieldSerD1, 2, text);
        rig.c.saveParameters();
        QCOMPARE(rig.prompts.messages, QStringList{message});
        QVERIFY(rig.prompts.prompts.isEmpty());
        QVERIFY(QDir().entryList(QDir::Files).isEmpty());
    }

    void aFileThatCannotBeWrittenIsReported() {
        Rig rig;
        // The folder nowhere does not exist, so writing nowhere/x.CON fails. The message gives the
        // path with .CON added, followed by the error.
        rig.prompts.inputs = {QStringLiteral("nowhere/x")};
        rig.c.saveParameters();
        QCOMPARE(rig.prompts.messages.size(), 1);
        QVERIFY2(rig.prompts.messages[0].startsWith(QStringLiteral("文件nowhere/x.CON无法写入: ")),
                 qPrintable(rig.prompts.messages[0]));
        // The window stays usable.
        rig.prompts.inputs = {QStringLiteral("here")};
        // After the failure, a second save writes normally.
        rig.c.saveParameters();
        QVERIFY(QFile::exists(QStringLiteral("here.CON")));
    }

    void whatWasSavedAfterReadingComesBackTheSame() {
        Rig rig;
        for (int c = 0; c < ControlChannelCount; ++c) {
            const int base = controlBlockStart(c);
            // Channel 4 gets 0xFF0A and the others 0x0100 + c; 0x800A in the next word shows as
            // -128 and 10.
            rig.module.registers[base] = quint16(c == 4 ? 0xFF0A : 0x0100 + c); // -1, 10
            rig.module.registers[base + 1] = quint16(0x800A);                   // -128, 10
            rig.module.registers[base + 2] = quint16(100 + c);
            // quint16(-20 - c) stores two's complement, so it reads back as -20 - c.
            rig.module.registers[base + 3] = quint16(-20 - c);
            rig.module.registers[base + 4] = 0;
            rig.module.registers[base + 5] = 0;
            rig.module.registers[base + 6] = 32767;
        }
        rig.readAll();
        const QStringList read = rig.grid();
        // Texts 36..44 are channel 4's column, since 4*9 = 36. Its word 2 is 100+4 = 104 and its
        // word 3 is -20-4 = -24.
        QCOMPARE(read.mid(36, 9),
                 (QStringList{"-1", "10", "-128", "10", "104", "-24", "0", "0", "32767"}));
        rig.c.saveParameters();
        const int sent = rig.port().written.size();

        // The grid is set to placeholders first, so only the file can bring the read values back.
        rig.setGrid(placeholderGrid());
        QSignalSpy shown(&rig.c, &ControlWindowController::channelShown);
        rig.restoreFile(QDir::current().filePath(QStringLiteral("DireRo.CON")));
        QCOMPARE(rig.grid(), read);
        // A restore announces each of the nine columns exactly once.
        QCOMPARE(shown.size(), ControlChannelCount); // every column is shown again
        QVERIFY(rig.prompts.messages.isEmpty());
        // Restoring changes only the grid, never the port.
        QCOMPARE(rig.port().written.size(), sent); // restoring sends nothing
    }

    void placeholdersComeBackAsTheSameTexts() {
        Rig rig;
        rig.c.saveParameters();
        // Placeholders are saved as their own texts; three of the nine fields share the same one.
        QVERIFY(contents("DireRo.CON")
                    .startsWith("StartStep  InSel  Phase  SamTime  SetValue  SeriesD0  SeriesD0  "
                                "SeriesD0  CtrlArea\r\n"));
        rig.setGrid(numberedGrid(0));
        // Read back, those texts return as placeholders and raise no message.
        rig.restoreFile(QStringLiteral("DireRo.CON"));
        QCOMPARE(rig.grid(), placeholderGrid());
        QVERIFY(rig.prompts.messages.isEmpty());
    }

    // The rows come from a shared table of unusable files, each with a message holding %1 for the
    // path.
    void aFileThatCannotBeUsedLeavesTheGridUntouched_data() { test::addUnusableControlFiles(); }
    void aFileThatCannotBeUsedLeavesTheGridUntouched() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = QDir::current().filePath(QStringLiteral("bad.CON"));
        if (bytes != "<none>")
            write(path, bytes);
        Rig rig;
        rig.setGrid(numberedGrid(100));
        QSignalSpy shown(&rig.c, &ControlWindowController::channelShown);
        rig.restoreFile(path);
        // Exactly one message names the path. Then grid, channelShown and chooser are checked: the
        // grid is unchanged, no column is shown, and the chooser is closed.
        QCOMPARE(rig.prompts.messages, QStringList{message.arg(path)});
        QCOMPARE(rig.grid(), numberedGrid(100));
        QVERIFY(shown.isEmpty());
        QVERIFY(!rig.dialogs.chooserOpen());
    }

    void aDirectoryIsNotAParameterFile() {
        Rig rig;
        rig.setGrid(numberedGrid(5));
        // Choosing the folder itself is refused with a message containing 不是参数文件, and the grid
        // stays as it was.
        rig.restoreFile(QDir::currentPath());
        QCOMPARE(rig.prompts.messages.size(), 1);
        QVERIFY(rig.prompts.messages[0].contains(QStringLiteral("不是参数文件")));
        QCOMPARE(rig.grid(), numberedGrid(5));
    }

    void aCancelledChooserChangesNothing() {
        Rig rig;
        rig.setGrid(numberedGrid(3));
        rig.c.restoreParameters();
        // Cancelling the chooser changes no field and shows neither a message nor a status.
        QVERIFY(rig.dialogs.cancelChooser());
        QCOMPARE(rig.grid(), numberedGrid(3));
        QVERIFY(rig.prompts.messages.isEmpty());
        QVERIFY(rig.statusShown.isEmpty());
    }

    void restoreAsksTheChooserForAControlFile() {
        Rig rig;
        rig.c.restoreParameters();
        // The chooser is asked for control files and stays open until answered; nothing is sent
        // meanwhile.
        QCOMPARE(rig.dialogs.asked, QList<ParameterFileKind>{ParameterFileKind::Control});
        QVERIFY(rig.dialogs.chooserOpen());
        QVERIFY(rig.port().written.isEmpty());
    }

    void aFileChosenAfterTheWindowIsGoneIsDropped() {
        // The chooser outlives the engine that asked (the program's does):
        // its late answer reaches nothing.
        test::ScriptedDialogs dialogs;
        {
            // The controller and what it borrows live only inside this block, while the dialogs
            // live outside it, so the chooser is still waiting when the controller is gone.
            test::FakePorts ports;
            ModuleDirectory modules;
            ScriptedPrompts prompts;
            ControlWindowController c(ports.factory, modules, prompts, dialogs);
            c.restoreParameters();
        }
        // The answer comes after the controller was destroyed. chooseFile still reports that a
        // chooser was waiting, and the answer must reach nothing.
        QVERIFY(dialogs.chooseFile(m_folder.filePath(QStringLiteral("DireRo.CON"))));
    }
};

// QTEST_GUILESS_MAIN runs the tests on a QCoreApplication, without widgets.
QTEST_GUILESS_MAIN(ControlWindowControllerTest)
#include "tst_controlwindowcontroller.moc"
