// The console's writes: system parameters, channel sensors, calibration,
// outputs and control enables, as pushes onto the request stack and as the
// order in which they reach the wire.
#include "model/systemparameters.h"
#include "protocol/consolerequests.h"
#include "tests/controllers/consolefixture.h"

#include <QTest>

#include <utility>
#include <vector>

using namespace qrx;
using namespace qrx::test;

namespace {

// A console that has read a module's system information (10 registers):
// series 1234, 9600 RTU, sensor K with per-channel sensors allowed,
// address 1, adjustment -3; then polls the channel data.
struct WriteFixture : ConsoleFixture {
    // The answer replies to the request sent on the fifth tick. 0xFFFD is -3 as a 16-bit
    // two's-complement word, the adjustment.
    WriteFixture() {
        run(QStringLiteral("1"));
        for (int i = 0; i < 5; ++i)
            tick();
        answer(registerReply({1234, 0x0003, 0x001C, 2007, 2, 27, 10, 5, 1, 0xFFFD}));
        for (int i = 0; i < 4; ++i)
            tick();
    }
    // The module frame's controls as the window shows the system information.
    SysEdits shown() const {
        // Maps the read values back to the indices and texts the window would show. Writing them
        // unchanged still sends the two byte registers, as the first test shows, but neither the
        // address nor the adjustment.
        const SysView v = sysViewFor(values());
        SysEdits e;
        e.sysSensor = v.sysSensor.index;
        e.separate = v.separate.index;
        e.comp = v.comp.index;
        e.filter = v.filter.index;
        e.baud = v.baud.index;
        e.outByte = v.outByte.index;
        e.request = v.request.index;
        e.protocolSel = v.protocolSel.index;
        e.address = v.address;
        e.adjAD590 = v.adjAD590;
        return e;
    }
    // The calibration boxes as the window shows the last read.
    std::array<QString, 8> calibrationShown() const {
        std::array<QString, 8> texts;
        // Only the first CalibCount texts are filled; the rest stay empty.
        for (int n = 0; n < values().CalibCount; ++n)
            texts[n] = QString::number(values().CalibValue[n]);
        return texts;
    }
    // The reference reaches into the console, so the console's pushes are visible here directly.
    RequestStack& stack() { return console.requestStack(); }
    // Lists the entries above index top, bottom to top, which is the order they were pushed; the
    // wire order is the reverse.
    QList<qint16> pushedSince(int top) {
        QList<qint16> codes;
        for (int i = top + 1; i <= stack().topIndex; ++i)
            codes << stack().entries[i];
        return codes;
    }
    // Requests on the wire until the stack is down to its bottom entry.
    QList<QByteArray> drain() {
        QList<QByteArray> sent;
        // tick sends the top entry, so frames go out last-pushed first. left(6) keeps the address,
        // the function and the two 16-bit fields, and the bottom entry is never drained.
        while (stack().topIndex > 0)
            sent << tick().left(6);
        return sent;
    }
};

// What the buttons ask for, by number: 写模块参数 (the filter set), 设 置
// (channel 0 to PT01, channel 7 to R200K), 刷 新, 工程 校准 (channel 1 to
// 7), DOut2 and EC2.
std::vector<std::pair<int, const char*>> flows() {
    // The numbers are the cases of ask, and the names label the data rows.
    return {{0, "system parameters"}, {1, "channel sensors"}, {2, "refresh"},
            {3, "calibration"},       {4, "output"},          {5, "control enable"}};
}

void ask(ConsoleFixture& f, int flow) {
    switch (flow) {
    case 0: {
        SysEdits edits;
        edits.filter = 1;
        // The address text follows the current address, so a broadcast write keeps "0" and never
        // asks to change the address, which a broadcast refuses.
        edits.address =
            f.console.modules().address() == 0 ? QStringLiteral("0") : QStringLiteral("1");
        edits.adjAD590 = QStringLiteral("0");
        f.console.writeSystemParameters(edits);
        break;
    }
    case 1:
        // -1 leaves a channel alone; channels 0 and 7 get codes 1 and 8.
        f.console.writeChannelSensors({1, -1, -1, -1, -1, -1, -1, 8});
        break;
    case 2:
        f.console.refreshChannelSensors();
        break;
    case 3: {
        std::array<QString, 8> texts;
        texts.fill(QStringLiteral("0"));
        texts[1] = QStringLiteral("7");
        f.console.writeCalibration(texts);
        break;
    }
    case 4:
        f.console.toggleOutput(2);
        break;
    case 5:
        f.console.toggleControl(2);
        break;
    }
}

// The line's time through the broadcast's ticks until it is over; what went
// on the wire.
QList<QByteArray> finishBroadcast(ConsoleFixture& f) {
    // Ticks at most 20 times while the line is Broadcasting. The list then holds every frame
    // written since the fixture was made, not only this broadcast's, and later tests rely on that.
    for (int i = 0; i < 20 && f.console.lineState() == ConsoleController::LineState::Broadcasting;
         ++i)
        f.tick();
    QList<QByteArray> sent;
    for (const QByteArray& frame : f.port().written)
        sent << frame.left(6);
    return sent;
}

} // namespace

class ConsoleWritesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writingRightAfterAReadWritesBothBytesThenReadsBack() {
        WriteFixture f;
        // top is taken before the write, so pushedSince shows exactly what the write pushes.
        const int top = f.stack().topIndex;
        f.console.writeSystemParameters(f.shown());
        QCOMPARE(f.prompts.messages.last(), QStringLiteral("准备将系统参数写到模块中吗？"));
        QCOMPARE(f.prompts.titles.last(), QStringLiteral("确认窗口"));
        // Entry 4 sits at the bottom and 0x6015 on top. The drain sends function 6 to register
        // 0x15, then to 0x14, and entry 4 goes out last as the ten-register read from 0x12.
        QCOMPARE(f.pushedSince(top), (QList<qint16>{4, 0x6014, 0x6015}));
        QCOMPARE(f.drain(), (QList<QByteArray>{hex("01060015001C"), hex("010600140003"),
                                               hex("01030012000A")}));
    }

    void theAdjustmentAndTheAddressAreWrittenWhenChanged_data() {
        QTest::addColumn<QString>("adj");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QList<QByteArray>>("wire");
        // Words are 16-bit two's complement: 127 is 0x007F and -128 is 0xFF80, both written to
        // register 0x1D between the byte writes and the read-back.
        QTest::newRow("127, the highest")
            << "127"
            << "1"
            << QList<QByteArray>{hex("01060015001C"), hex("010600140003"), hex("0106001D007F"),
                                 hex("01030012000A")};
        QTest::newRow("-128, the lowest")
            << "-128"
            << "1"
            << QList<QByteArray>{hex("01060015001C"), hex("010600140003"), hex("0106001DFF80"),
                                 hex("01030012000A")};
        // Address 9 goes out as 0x0009 to register 0x1C, which is 28. The adjustment stays -3 as
        // read and is not written.
        QTest::newRow("a new address goes to register 28")
            << "-3"
            << "9"
            << QList<QByteArray>{hex("01060015001C"), hex("010600140003"), hex("0106001C0009"),
                                 hex("01030012000A")};
    }
    void theAdjustmentAndTheAddressAreWrittenWhenChanged() {
        QFETCH(QString, adj);
        QFETCH(QString, address);
        QFETCH(QList<QByteArray>, wire);
        WriteFixture f;
        SysEdits edits = f.shown();
        edits.adjAD590 = adj;
        edits.address = address;
        f.console.writeSystemParameters(edits);
        QCOMPARE(f.drain(), wire);
    }

    void theAddressModeFlagMovesTheSystemWrites() {
        WriteFixture f;
        // With ModAddrFlag set, each system register moves: 0x15 to 0x14, 0x14 to 0x13, and the
        // address from 0x1C to 0x1A.
        f.module.edit().ModAddrFlag = 1;
        SysEdits edits = f.shown();
        edits.address = QStringLiteral("9");
        f.console.writeSystemParameters(edits);
        QCOMPARE(f.drain(), (QList<QByteArray>{hex("01060014001C"), hex("010600130003"),
                                               hex("0106001A0009"), hex("01030012000A")}));
    }

    void theWritesGoToTheModuleAsItWasAddressedBefore() {
        WriteFixture f;
        SysEdits edits = f.shown();
        edits.address = QStringLiteral("9");
        f.console.writeSystemParameters(edits);
        // Every frame still goes to address 1, the address the module had when the write was asked
        // for.
        const QList<QByteArray> wire = f.drain();
        QCOMPARE(wire.size(), 4);
        for (const QByteArray& r : wire)
            QCOMPARE(quint8(r[0]), quint8(1));
        // The new address is staged into the values once the write is confirmed.
        QCOMPARE(f.values().SysAddress, quint8(9));
    }

    void cancelLeavesTheStackAndTheModuleUntouched() {
        WriteFixture f;
        const int top = f.stack().topIndex;
        const ModuleValues before = f.values();
        SysEdits edits = f.shown();
        edits.adjAD590 = QStringLiteral("50");
        // A Cancel answer to the prompt refuses the write: nothing is pushed and nothing is
        // staged, for system parameters and for channel sensors alike.
        f.prompts.answers.push_back(Prompts::Answer::Cancel);
        f.console.writeSystemParameters(edits);
        QCOMPARE(f.stack().topIndex, top);
        // -3 is the adjustment the fixture read, so the 50 was never staged.
        QCOMPARE(f.values().SysAdjAD590, qint16(-3));
        f.prompts.answers.push_back(Prompts::Answer::Cancel);
        f.console.writeChannelSensors({1, 2, 3, 4, 5, 6, 7, 8});
        QCOMPARE(f.stack().topIndex, top);
        QCOMPARE(f.values(), before);
    }

    void fieldsThatAreNotNumbersOrOutOfRangeStopTheWholeWrite_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("adj");
        QTest::addColumn<QString>("status");
        QTest::newRow("address text")
            << "x"
            << "0" << QStringLiteral("软地址必须是0到255之间的整数，系统参数未写入");
        // 300 is past 255, while 200 and -300 are outside -128 to 127.
        QTest::newRow("address 300")
            << "300"
            << "0" << QStringLiteral("软地址必须是0到255之间的整数，系统参数未写入");
        const QString adjRange = QStringLiteral("冷校准必须是-128到127之间的整数，系统参数未写入");
        QTest::newRow("adjustment text") << "1"
                                         << "cold" << adjRange;
        // Once cut to the range without a word; now refused, the field named.
        QTest::newRow("adjustment 200") << "1"
                                        << "200" << adjRange;
        QTest::newRow("adjustment -300") << "1"
                                         << "-300" << adjRange;
    }
    void fieldsThatAreNotNumbersOrOutOfRangeStopTheWholeWrite() {
        QFETCH(QString, address);
        QFETCH(QString, adj);
        QFETCH(QString, status);
        WriteFixture f;
        const int top = f.stack().topIndex;
        const int asked = f.prompts.messages.size();
        SysEdits edits = f.shown();
        // Had any part of the write gone through, this edit would have changed the sensor byte
        // from 0x1C.
        edits.filter = 1; // an edit that would change the sensor byte
        edits.address = address;
        edits.adjAD590 = adj;
        f.console.writeSystemParameters(edits);
        QCOMPARE(f.status(), status);
        QCOMPARE(f.stack().topIndex, top);
        // Fields are checked before the prompt, so a bad field shows no prompt at all.
        QCOMPARE(f.prompts.messages.size(), asked);
        QCOMPARE(f.values().SysSensorByte, quint8(0x1C));
    }

    void allEightChannelSensorsAreWrittenChannelSevenFirst() {
        WriteFixture f;
        const int top = f.stack().topIndex;
        f.console.writeChannelSensors({1, 2, 3, 4, 5, 6, 7, 8});
        QCOMPARE(f.prompts.messages.last(), QStringLiteral("准备将系统参数写到模块中吗？"));
        QCOMPARE(f.prompts.titles.last(), QStringLiteral("确认窗口"));
        // Nine entries: eight writes and the read-back.
        QCOMPARE(f.pushedSince(top).size(), 9);
        // The codes are staged into SensorCode as soon as the write is confirmed, before any frame
        // goes out.
        QCOMPARE(f.values().SensorCode, (std::array<qint16, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
        const QList<QByteArray> wire = f.drain();
        QCOMPARE(wire.size(), 9);
        // Channel n is register 0x62 + n. Channel 7, at 0x69, goes first because it was pushed
        // last; channel 0, at 0x62, is the eighth frame; the read of eight registers from 0x62
        // comes last.
        QCOMPARE(wire.first(), hex("010600690008"));
        QCOMPARE(wire[7], hex("010600620001"));
        QCOMPARE(wire.last(), hex("010300620008"));
    }

    void onlyChosenChannelSensorsAreWritten() {
        WriteFixture f;
        const int top = f.stack().topIndex;
        f.console.writeChannelSensors({-1, -1, 13, -1, -1, -1, -1, -1});
        // Only channel 2 changes. Its write of 13 (0x000D) to register 0x64 is pushed above the
        // read-back 0x3062, so it goes out first.
        QCOMPARE(f.pushedSince(top), (QList<qint16>{0x3062, 0x6064}));
        QCOMPARE(f.drain(), (QList<QByteArray>{hex("01060064000D"), hex("010300620008")}));
    }

    void onlyEditedCalibrationChannelsAreWrittenBeforeTheReadBack() {
        WriteFixture f;
        f.tick();
        // Pushing GetECalbData and answering it gives the console's calibration array known values
        // to compare the edits against.
        f.stack().push(code::GetECalbData);
        f.tick();
        f.answer(registerReply({10, 20, 30, 40, 50, 60, 70, 80}));
        QCOMPARE(f.console.calibration(), (std::array<qint16, 8>{10, 20, 30, 40, 50, 60, 70, 80}));
        std::array<QString, 8> texts = f.calibrationShown();
        // -41 as a 16-bit word is 65536 - 41 = 65495, which is 0xFFD7.
        texts[3] = QStringLiteral("-41");
        const int top = f.stack().topIndex;
        f.console.writeCalibration(texts);
        // A channel is written only where its text differs from the array. Here that is channel 3
        // alone: one write to 0x88, above the read-back 0x3082.
        QCOMPARE(f.pushedSince(top), (QList<qint16>{0x3082, 0x6088}));
        QCOMPARE(f.drain(), (QList<QByteArray>{hex("01060088FFD7"), hex("010300820008")}));
        // Channel 3 now holds what was written, the others what was read:
        // the same texts again write nothing but the read-back.
        QCOMPARE(f.console.calibration()[3], qint16(-41));
        QCOMPARE(f.console.calibration()[2], qint16(30));
        f.console.writeCalibration(texts);
        // After the drain the stack is at its bottom, so this lists everything the second write
        // pushed: only the read-back.
        QCOMPARE(f.pushedSince(0), (QList<qint16>{0x3082}));
    }

    void aCalibrationValueThatIsNoWordNamesItsChannel_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QStringLiteral("abc");
        // 32768 and -32769 are each one past an end of the signed 16-bit range.
        QTest::newRow("too large") << QStringLiteral("32768");
        QTest::newRow("too small") << QStringLiteral("-32769");
    }
    void aCalibrationValueThatIsNoWordNamesItsChannel() {
        QFETCH(QString, text);
        WriteFixture f;
        std::array<QString, 8> texts;
        texts.fill(QStringLiteral("0"));
        texts[5] = text;
        const int top = f.stack().topIndex;
        f.console.writeCalibration(texts);
        // The status names channel 5, and nothing of the calibration is pushed.
        QCOMPARE(f.status(),
                 QStringLiteral("通道5的工程校准值必须是-32768到32767之间的整数，工程校准未写入"));
        QCOMPARE(f.stack().topIndex, top);
    }

    void outputButtonsAskForTheOppositeOfTheLastKnownState() {
        WriteFixture f;
        // edit() sets the last known state, and the toggle asks for its opposite: 0 sends FF00,
        // the Modbus "on" value, in a function-5 write, and 1 sends 0000, "off".
        f.module.edit().DOState[3] = 0;
        f.console.toggleOutput(3);
        QCOMPARE(f.tick().left(6), hex("01050003FF00"));
        QCOMPARE(f.status(), QStringLiteral("设置开关量输出为ON"));
        // An echo of the request confirms it and sets the success status.
        f.answer(hex("01050003FF00"));
        QCOMPARE(f.status(), QStringLiteral("置数字输出成功"));
        f.module.edit().DOState[9] = 1;
        f.console.toggleOutput(9);
        QCOMPARE(f.tick().left(6), hex("010500300000"));
        f.module.edit().EnConState[5] = 0;
        // Control enables flip EnConState the same way, also with function 5.
        f.console.toggleControl(5);
        QCOMPARE(f.tick().left(6), hex("01050029FF00"));
        QCOMPARE(f.status(), QStringLiteral("设置控温允许"));
    }

    void aSequenceThatDoesNotFitTheStackIsRefusedWhole() {
        WriteFixture f;
        // The refreshes leave six places, fewer than the nine a channel-sensor write needs.
        for (int i = 0; i < 24; ++i)
            f.console.refreshChannelSensors();
        QCOMPARE(f.stack().room(), 6);
        const QList<qint16> before = f.pushedSince(0);
        f.console.writeChannelSensors({1, 1, 1, 1, 1, 1, 1, 1});
        // Nothing is pushed, the status says the queue is full, and SensorCode[0] keeps 0, so
        // nothing is staged without room either.
        QCOMPARE(f.pushedSince(0), before);
        QCOMPARE(f.status(), QStringLiteral("请求队列已满，本次操作未执行"));
        QCOMPARE(f.values().SensorCode[0], qint16(0));
    }

    // Each write needs its place on the stack: one place short, nothing is
    // pushed or staged; exactly enough, all of it is.
    void everyWriteNeedsRoomForAllItsRequests_data() {
        QTest::addColumn<int>("flow");
        QTest::addColumn<int>("needed");
        // needed counts each write's entries. System parameters push two byte writes, the changed
        // adjustment and the read-back. Channel sensors push eight writes and the read-back,
        // calibration two channels and the read-back, and output and control one write each. These
        // flow numbers belong to this test's own switch, not to ask.
        QTest::newRow("system parameters") << 0 << 4;
        QTest::newRow("channel sensors") << 1 << 9;
        QTest::newRow("calibration") << 2 << 3;
        QTest::newRow("output") << 3 << 1;
        QTest::newRow("control enable") << 4 << 1;
    }
    void everyWriteNeedsRoomForAllItsRequests() {
        QFETCH(int, flow);
        QFETCH(int, needed);
        for (const bool fits : {false, true}) {
            WriteFixture f;
            // Refreshes lower the room until it equals needed, or one less in the run that must
            // fail.
            while (f.stack().room() > needed - (fits ? 0 : 1))
                f.console.refreshChannelSensors();
            const QList<qint16> before = f.pushedSince(0);
            const ModuleValues valuesBefore = f.values();
            const auto calibrationBefore = f.console.calibration();
            switch (flow) {
            case 0: {
                SysEdits edits = f.shown();
                edits.adjAD590 = QStringLiteral("5");
                f.console.writeSystemParameters(edits);
                break;
            }
            case 1:
                f.console.writeChannelSensors({1, 2, 3, 4, 5, 6, 7, 8});
                break;
            case 2: {
                std::array<QString, 8> texts;
                texts.fill(QStringLiteral("0"));
                texts[1] = QStringLiteral("7");
                texts[6] = QStringLiteral("-7");
                f.console.writeCalibration(texts);
                break;
            }
            case 3:
                f.console.toggleOutput(2);
                break;
            case 4:
                f.console.toggleControl(2);
                break;
            }
            if (fits) {
                // A write that fits takes exactly the room that was left.
                QCOMPARE(f.stack().room(), 0);
                QVERIFY(f.status() != QStringLiteral("请求队列已满，本次操作未执行"));
                continue;
            }
            QCOMPARE(f.status(), QStringLiteral("请求队列已满，本次操作未执行"));
            QCOMPARE(f.pushedSince(0), before);
            // A refused write leaves the stack, the values and the calibration as they were.
            QCOMPARE(f.values(), valuesBefore);
            QCOMPARE(f.console.calibration(), calibrationBefore);
        }
    }

    // ---- Polling stopped: every write and 刷 新 is refused in words, and
    // nothing waits to go out when polling starts again.
    void whatIsAskedWhileStoppedIsRefusedInWords_data() {
        QTest::addColumn<int>("flow");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("status");
        const QString stopped = QStringLiteral("已停止：请先运行");
        const QString scanning = QStringLiteral("正在扫描模块：扫描结束后请先运行，再写入");
        // Each flow is asked in three states: never run, run then stopped, and scanning, which
        // gets its own message.
        for (const auto& [flow, name] : flows())
            for (const auto& [when, status] :
                 {std::pair{"never run", stopped}, {"stopped", stopped}, {"scanning", scanning}})
                QTest::addRow("%s, %s", name, when) << flow << QString::fromLatin1(when) << status;
    }
    void whatIsAskedWhileStoppedIsRefusedInWords() {
        QFETCH(int, flow);
        QFETCH(QString, when);
        QFETCH(QString, status);
        ConsoleFixture f;
        if (when == QLatin1String("stopped")) {
            f.run();
            f.tick();
            f.console.stop();
        } else if (when == QLatin1String("scanning")) {
            f.console.scan();
        }
        const qsizetype written = f.port().written.size();
        const int top = f.console.requestStack().topIndex;
        ask(f, flow);
        QCOMPARE(f.status(), status);
        // The refusal comes before any prompt.
        QVERIFY2(f.prompts.messages.isEmpty(), "nothing to confirm when nothing can go out");
        QCOMPARE(f.port().written.size(), written);
        QCOMPARE(f.console.requestStack().topIndex, top);
        // Run again: the start-up reads, and no write left over.
        f.console.stop();
        f.run();
        // After stop and Run, none of the nine ticks sends function 5 or 6, so nothing asked while
        // stopped was kept for later.
        for (int i = 0; i < 9; ++i) {
            const int function = f.functionOf(f.tick());
            QVERIFY(function != 5 && function != 6);
        }
    }

    // ---- Address 0, the broadcast address: Run polls nothing; a write is
    // confirmed as a broadcast, sent once and said as sent.
    void runOnTheBroadcastAddressPollsNothing() {
        ConsoleFixture f;
        f.run(QStringLiteral("0"));
        QVERIFY(f.console.broadcasting());
        QVERIFY(!f.console.isPolling());
        // Ten poll intervals pass with nothing written, and the line stays Idle.
        QVERIFY(f.quietFor(10 * f.console.pollInterval()));
        QCOMPARE(f.console.lineState(), ConsoleController::LineState::Idle);
        QCOMPARE(f.status(), QStringLiteral("地址0是广播地址，没有模块应答，不轮询；"
                                            "此时的写入将广播到线路上所有模块"));
        QVERIFY(f.port().written.isEmpty());
        QCOMPARE(f.console.errorText(), QString());
        // 刷 新 reads: nobody would answer.
        f.console.refreshChannelSensors();
        // A refresh is refused with its own text, since nobody would answer a read.
        QVERIFY(f.status().startsWith(QStringLiteral("地址0是广播地址，没有模块应答，无从刷新")));
        QVERIFY(f.port().written.isEmpty());
        // Stopped, writes wait for a Run, as after any other address.
        f.console.stop();
        // While stopped, address 0 refuses writes just as any other address does.
        ask(f, 4);
        QCOMPARE(f.status(), QStringLiteral("已停止：请先运行"));
        QVERIFY(f.prompts.messages.isEmpty());
        f.run(QStringLiteral("0"));
        // Run on a module again polls as ever.
        f.run(QStringLiteral("1"));
        QVERIFY(!f.console.broadcasting());
        QVERIFY(f.console.isPolling());
    }

    void aBroadcastWriteIsConfirmedSentOnceAndSaidAsSent_data() {
        QTest::addColumn<int>("flow");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QList<QByteArray>>("wire");
        // A broadcast sends no read-back. The system write is one frame to 0x15, and the channel
        // write sends channel 0 before channel 7.
        QTest::newRow("system parameters")
            << 0 << QStringLiteral("写模块参数") << QList<QByteArray>{hex("000600150080")};
        QTest::newRow("channel sensors")
            << 1 << QStringLiteral("设置通道传感器")
            << QList<QByteArray>{hex("000600620001"), hex("000600690008")};
        QTest::newRow("calibration")
            << 3 << QStringLiteral("工程校准") << QList<QByteArray>{hex("000600840007")};
        QTest::newRow("output") << 4 << QStringLiteral("开关输出DOut2接通")
                                << QList<QByteArray>{hex("00050002FF00")};
        QTest::newRow("control enable")
            << 5 << QStringLiteral("控温允许EC2接通") << QList<QByteArray>{hex("00050026FF00")};
    }
    void aBroadcastWriteIsConfirmedSentOnceAndSaidAsSent() {
        QFETCH(int, flow);
        QFETCH(QString, what);
        QFETCH(QList<QByteArray>, wire);
        ConsoleFixture f;
        f.run(QStringLiteral("0"));
        ask(f, flow);
        // There is exactly one prompt; it opens with the broadcast warning and names the write.
        QCOMPARE(f.prompts.messages.size(), 1);
        QVERIFY2(f.prompts.messages[0].startsWith(QStringLiteral("广播：写到线路上所有模块")),
                 qPrintable(f.prompts.messages[0]));
        QVERIFY(f.prompts.messages[0].contains(what));
        const QList<QByteArray> sent = finishBroadcast(f);
        QCOMPARE(sent, wire);
        // The status counts the frames sent, 1 or 2 here, and says the result is unconfirmed.
        QCOMPARE(f.status(), QStringLiteral("已广播（地址0）：%1，%2条写命令已发出；"
                                            "模块对广播不应答，结果未经确认")
                                 .arg(what)
                                 .arg(wire.size()));
        // No module answered, and none was missed: no time-out, no error.
        QVERIFY(!f.console.master().timeoutRunning());
        QCOMPARE(f.console.errorText(), QString());
        QCOMPARE(f.console.lineState(), ConsoleController::LineState::Idle);
        QVERIFY(f.console.broadcasting());
        // Nothing more goes out by itself.
        QTest::qWait(50);
        QCOMPARE(f.port().written.size(), wire.size());
    }

    void aBroadcastCanBeCancelledAndNeverChangesTheAddress() {
        ConsoleFixture f;
        f.run(QStringLiteral("0"));
        f.prompts.answers.push_back(Prompts::Answer::Cancel);
        ask(f, 4);
        QCOMPARE(f.status(), QStringLiteral("广播已取消，未发送"));
        QVERIFY(f.port().written.isEmpty());
        // What a cancelled write would have sent is not kept as sent.
        const ModuleValues values = f.values();
        const auto calibration = f.console.calibration();
        // Flows 0, 1 and 3 are each cancelled. Values and calibration keep what they held, since a
        // write stages only once it is confirmed.
        for (int flow : {0, 1, 3}) {
            f.prompts.answers.push_back(Prompts::Answer::Cancel);
            ask(f, flow);
        }
        QCOMPARE(f.values(), values);
        QCOMPARE(f.console.calibration(), calibration);
        // A new address for every module at once would make them one.
        SysEdits edits;
        edits.address = QStringLiteral("5");
        edits.adjAD590 = QStringLiteral("0");
        f.console.writeSystemParameters(edits);
        QVERIFY(f.status().startsWith(QStringLiteral("广播不能写软地址")));
        // The refusal comes before a prompt, so the count stays at the four cancelled prompts and
        // nothing is written.
        QCOMPARE(f.prompts.messages.size(), 4);
        QVERIFY(f.port().written.isEmpty());
    }

    void aBroadcastOutputSwitchesOnThenOff() {
        // No module reports what a broadcast did: the next press sends the
        // opposite of the last broadcast.
        ConsoleFixture f;
        f.run(QStringLiteral("0"));
        f.console.toggleOutput(9);
        f.console.toggleOutput(9);
        // Two presses before the broadcast is over send a single frame, FF00, meaning on.
        QCOMPARE(finishBroadcast(f), (QList<QByteArray>{hex("00050030FF00")}));
        f.console.toggleOutput(9);
        // finishBroadcast lists every frame since the start, so the first frame appears again; the
        // third press sends 0000, the opposite of the last broadcast.
        QCOMPARE(finishBroadcast(f), (QList<QByteArray>{hex("00050030FF00"), hex("000500300000")}));
        QVERIFY(f.status().contains(QStringLiteral("开关输出控温断开")));
    }

    void aReplyToABroadcastIsNoConfirmation() {
        ConsoleFixture f;
        f.run(QStringLiteral("0"));
        ask(f, 4);
        // A module that wrongly answers address 0 as itself.
        f.answer(hex("01050002FF00"));
        finishBroadcast(f);
        QVERIFY(f.status().startsWith(QStringLiteral("已广播（地址0）")));
        QCOMPARE(f.values().DOState[2], quint8(0));
    }
};

QTEST_GUILESS_MAIN(ConsoleWritesTest)
#include "tst_console_writes.moc"
