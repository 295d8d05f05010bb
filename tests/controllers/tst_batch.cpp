// "对比模块", "全部写入" and "批量下发" of the two parameter windows on the
// simulated line with three modules: comparing (no difference, one field,
// every field), writing what differs and reading it back, a read-back that
// differs, refused fields, a model that does not fit, a module that does not
// answer, a module answering with faults, Stop in the middle, the reply
// time-out only while a run lasts, and the result table as CSV.
#include "controllers/blockrun.h"
#include "controllers/modulescan.h"
#include "model/alarmfile.h"
#include "model/controlfile.h"
#include "model/textfiles.h"
#include "protocol/parameterblocks.h"
#include "tests/controllers/simline.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using qrx::test::SimLine;
using Outcome = ModuleReport::Outcome;
using Answer = Prompts::Answer;

namespace {

// A set of control parameters that every field converts: channel c has
// start order c%3, input channel c, phase 0, sample time 10+c, set
// temperature 100+10c, D0 20, D1 5, D2 c, control range 50.
ControlGrid controlSet() {
    ControlGrid grid;
    for (int c = 0; c < ControlChannelCount; ++c) {
        // The array is in field order, so for channel 4 it holds {1, 4, 0, 14, 140, 20, 5, 4, 50}:
        // start order 4%3 = 1, input channel 4, sample time 10+4 and set temperature 100+40.
        const std::array<int, ControlFieldCount> v{c % 3, c, 0, 10 + c, 100 + 10 * c, 20, 5, c, 50};
        for (int f = 0; f < ControlFieldCount; ++f)
            grid[c][f] = QString::number(v[size_t(f)]);
    }
    return grid;
}

// The registers of a channel of that set.
BlockWords controlWords(const ControlGrid& grid, int channel) {
    // The result's words are dereferenced without a check, so this helper suits only grids whose
    // every field converts, as controlSet's do.
    const auto read = wordsFromFields(grid[channel]);
    BlockWords w;
    // Each signed word is stored as its unsigned bit pattern, so -1 would become 65535; the values
    // of controlSet are all positive and keep their numbers.
    for (qint16 v : *read.words)
        w << quint16(v);
    return w;
}

// An alarm set: channel n upper 1000+n, lower -100-n, relative 50+n,
// pre-alarm n%4; the control frame: request output on, serial output 5,
// 7 channels measured, control start on request, contiguous registers.
AlarmFileContent alarmSet() {
    AlarmFileContent content;
    // Channel 3, for example, gets upper 1003, lower -103, relative 53 and pre-alarm 3.
    for (int n = 0; n < 8; ++n)
        content.channels[n] = {QString::number(1000 + n), QString::number(-100 - n),
                               QString::number(50 + n), QString::number(n % 4)};
    content.control = {1, QStringLiteral("5"), QStringLiteral("7"), 1, 1};
    return content;
}

// Builds the three register words one alarm block holds: the block ModuleControlBlock takes the
// control frame, and any other block number picks that channel, so it must lie in 0..7 to index
// the eight channels.
BlockWords alarmWords(const AlarmFileContent& content, int block) {
    AlarmValues values{};
    if (block == ModuleControlBlock)
        controlFieldsToValues(content.control, values);
    else
        channelFieldsToValues(content.channels[size_t(block)], block, values);
    AlarmWords w{};
    packAlarmValues(values, w);
    return {w[0], w[1], w[2]};
}

// Returns 0..count-1, e.g. allBlocks(9) is {0,…,8}, the nine blocks a full write covers and what
// the report tables show as "0-8".
QList<int> allBlocks(int count) {
    QList<int> all;
    for (int b = 0; b < count; ++b)
        all << b;
    return all;
}

// Puts a control set into a module, channel by channel.
void holdControl(SimLine& line, sim::SimModule& m, const ControlGrid& grid) {
    // Each channel's words go to the registers at its block start, so the module holds the set
    // before any run reads it; these requests are never counted in line.sent, which later checks
    // rely on.
    for (int c = 0; c < ControlChannelCount; ++c)
        line.poke(m, controlBlockStart(c), controlWords(grid, c));
}

// setField takes the field first and the channel second, while the grid is indexed by channel
// first.
void showGrid(ControlWindowController& c, const ControlGrid& grid) {
    for (int ch = 0; ch < ControlChannelCount; ++ch)
        for (int f = 0; f < ControlFieldCount; ++f)
            c.setField(f, ch, grid[ch][f]);
}

// A failure names its block when its text starts with the block name and the full-width colon the
// reports use, as in "通道0：读取被拒绝…".
bool failureNames(const ModuleReport& r, const QString& block) {
    for (const QString& f : r.failures)
        if (f.startsWith(block + QStringLiteral("：")))
            return true;
    return false;
}

} // namespace

// Each test builds its own SimLine, so modules, windows and recorded requests never carry over
// between tests; only the temporary directory is shared by init and cleanup.
class BatchTest : public QObject {
    Q_OBJECT
    QTemporaryDir* m_dir = nullptr;

    // Paths are only valid between init and cleanup, while m_dir exists.
    QString path(const QString& name) const { return m_dir->filePath(name); }

    // writeTextFile gives back an empty text on success and an error text otherwise; qFatal ends
    // the whole test program, not just this test.
    QString controlFile(const ControlGrid& grid, const QString& name = QStringLiteral("set.CON")) {
        const QString p = path(name);
        if (!writeTextFile(p, formatControlFile(grid)).isEmpty())
            qFatal("cannot write %s", qPrintable(p));
        return p;
    }
    // Always the same name, so a second call in one test overwrites the first file.
    QString alarmFile(const AlarmFileContent& content) {
        const QString p = path(QStringLiteral("set.ALM"));
        if (!writeTextFile(p, formatAlarmFile(content)).isEmpty())
            qFatal("cannot write %s", qPrintable(p));
        return p;
    }

    // "批量下发" with the file chosen in the file chooser and the modules given.
    static void batch(SimLine& line, ParameterWindowController& w, const QString& file,
                      const QString& modules) {
        // The order matters: startBatch opens the file chooser, chooseFile answers it, and only
        // then is a module list accepted.
        w.startBatch();
        // A failing QVERIFY returns only from this helper, so the calling test goes on and fails
        // at its own later checks.
        QVERIFY(line.dialogs.chooseFile(file));
        w.chooseBatchModules(modules);
    }

private Q_SLOTS:
    // A fresh directory per test keeps files from one test out of the next; deleting it in cleanup
    // removes its files.
    void init() { m_dir = new QTemporaryDir; }
    void cleanup() {
        delete m_dir;
        m_dir = nullptr;
    }

    // ---- The modules to tick ----------------------------------------------

    void theModulesToTickAreTheOnesTheLastScanFound() {
        SimLine line;
        // The SimLine comes up with three modules already found; the second of them is address 17,
        // framed as ASCII, model 3.
        QCOMPARE(line.control.foundModules().size(), 3);
        QCOMPARE(line.control.foundModules()[1].address, quint8(17));
        QVERIFY(line.control.foundModules()[1].ascii);
        QCOMPARE(line.control.foundModules()[1].model, 3);
        // A new scan starts the list again; each module it records adds one.
        ModuleScan scan;
        // Starting a scan empties the list that the windows show, as the alarm window's empty list
        // proves.
        scan.start(line.modules);
        QVERIFY(line.alarm.foundModules().isEmpty());
        for (int t = 0; t < 4; ++t)
            scan.tick(line.modules); // addresses 0 and 1
        // The recorded module is at address 1, and it is the only entry so far.
        QVERIFY(scan.record(line.modules, 2));
        QCOMPARE(line.modules.foundCount(), 1);
        QCOMPARE(line.alarm.foundModules()[0].address, quint8(1));
        // A record that is refused leaves the count at one.
        QVERIFY(!scan.record(line.modules, 0)); // an unknown device is not listed
        QCOMPARE(line.modules.foundCount(), 1);
    }

    // ---- Compare --------------------------------------------------------

    void compareFindsNoDifference() {
        SimLine line;
        const ControlGrid grid = controlSet();
        holdControl(line, line.m1, grid);
        showGrid(line.control, grid);
        // The spy counts emissions: a comparison emits differencesChanged once even when it finds
        // nothing.
        QSignalSpy changed(&line.control, &ParameterWindowController::differencesChanged);

        line.control.compareModule();
        // The comparison is asynchronous: it is still running right after the call, and the reads
        // take place while finish drives the line.
        QVERIFY(line.control.isRunning());
        QVERIFY(line.finish(line.control));

        QVERIFY(line.control.differences().isEmpty());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(line.control.status(), QStringLiteral("对比完成：与模块相同"));
        // Every block read once, nothing written, the fields as they were.
        QCOMPARE(line.blocksSent(1, 3), allBlocks(9));
        QCOMPARE(line.sent.size(), 9);
        QCOMPARE(line.control.fields(), grid);
        // The words last read are the module's.
        for (int c = 0; c < ControlChannelCount; ++c)
            QCOMPARE(line.control.records()[c][2], qint16(100 + 10 * c));
    }

    void compareMarksTheOneFieldThatDiffers() {
        SimLine line;
        const ControlGrid grid = controlSet();
        holdControl(line, line.m1, grid);
        ControlGrid shown = grid;
        // Channel 3's set temperature in the module is 100+30 = 130, so the difference carries
        // "130" while the field keeps the shown "999".
        shown[3][FieldSetVal] = QStringLiteral("999");
        showGrid(line.control, shown);

        line.control.compareModule();
        QVERIFY(line.finish(line.control));

        const QList<FieldDifference> expected{{3, FieldSetVal, QStringLiteral("130")}};
        QCOMPARE(line.control.differences(), expected);
        QCOMPARE(line.control.status(), QStringLiteral("对比完成：1个字段不同，在通道3"));
        QCOMPARE(line.control.field(FieldSetVal, 3), QStringLiteral("999"));
        // A comparison never writes: no function-16 request reaches module 1.
        QVERIFY(line.blocksSent(1, 16).isEmpty());
    }

    void compareMarksEveryFieldOfAWindowNeverRead() {
        // A window that shows its placeholders differs in every field.
        SimLine line;
        const ControlGrid grid = controlSet();
        holdControl(line, line.m1, grid);

        line.control.compareModule();
        QVERIFY(line.finish(line.control));

        const QList<FieldDifference>& d = line.control.differences();
        // All 9 × 9 = 81 fields differ; they come in channel-then-field order, so entry 22 is
        // channel 22/9 = 2, field 22%9 = 4.
        QCOMPARE(d.size(), ControlChannelCount * ControlFieldCount);
        for (int i = 0; i < d.size(); ++i) {
            const int c = i / ControlFieldCount;
            const int f = i % ControlFieldCount;
            QCOMPARE(d[i].block, c);
            QCOMPARE(d[i].field, f);
            QCOMPARE(d[i].moduleText, grid[c][f]);
        }
        QCOMPARE(line.control.status(),
                 QStringLiteral("对比完成：81个字段不同，在通道0、通道1、通道2、通道3、通道4、"
                                "通道5、通道6、通道7、通道8"));
        // The comparison only marks: the window keeps showing its placeholders.
        QCOMPARE(line.control.fields()[0], controlPlaceholders());
    }

    void compareReadsTheModuleInItsProtocol() {
        SimLine line;
        // With slot 1 current, the run reads address 17 and the master switches to ASCII framing
        // for it.
        line.modules.setCurrentSlot(1); // address 17, ASCII
        const ControlGrid grid = controlSet();
        holdControl(line, line.m17, grid);
        showGrid(line.control, grid);
        line.control.compareModule();
        QVERIFY(line.finish(line.control));
        QCOMPARE(line.control.status(), QStringLiteral("对比完成：与模块相同"));
        QCOMPARE(line.control.master().framing(), Framing::Ascii);
        QCOMPARE(line.blocksSent(17, 3), allBlocks(9));
    }

    void compareWaitsForTheReadAll() {
        SimLine line;
        // Opening the window starts a read of all parameters; while that read is pending, a
        // comparison is refused and nothing starts.
        line.control.open(300, sim::simulatedBusPortName(), QStringLiteral("9600,N,8,1"));
        line.control.compareModule();
        QVERIFY(!line.control.isRunning());
        QCOMPARE(line.control.status(), QStringLiteral("正在读取模块参数，请稍后再试"));
    }

    void aModuleThatDoesNotAnswerEndsTheComparison() {
        SimLine line;
        // No module answers at address 5, so the single read of channel 0 goes unanswered and the
        // run stops there, reporting what it had read as equal and the rest as not processed.
        line.modules.entry(0).address = 5; // nothing there
        line.control.compareModule();
        QVERIFY(line.finish(line.control));
        QCOMPARE(line.sent.size(), 1);
        QVERIFY(line.control.differences().isEmpty());
        QCOMPARE(line.control.status(),
                 QStringLiteral("对比未完成：已读取的参数与模块相同；通道0：读取无应答；"
                                "模块不再应答，其余未处理"));
    }

    // ---- Write all ------------------------------------------------------

    void writeAllWritesWhatDiffersAndReadsItBack() {
        SimLine line;
        const ControlGrid grid = controlSet();
        holdControl(line, line.m1, grid);
        ControlGrid shown = grid;
        shown[1][FieldSetVal] = QStringLiteral("111");
        // Two changes: channel 1's set temperature and channel 4's control range, so exactly
        // blocks 1 and 4 differ.
        shown[4][FieldCtrlArea] = QStringLiteral("44");
        showGrid(line.control, shown);

        line.control.writeAllToModule();
        QVERIFY(line.finish(line.control));

        // The question named the blocks before anything was written.
        QCOMPARE(line.prompts.messages.size(), 1);
        QVERIFY(line.prompts.messages[0].contains(QStringLiteral("通道1、通道4")));
        QCOMPARE(line.prompts.titles.last(), QStringLiteral("全部写入"));
        // Nine reads, then each differing block written and read back.
        QCOMPARE(line.blocksSent(1, 16), (QList<int>{1, 4}));
        QCOMPARE(line.blocksSent(1, 3), allBlocks(9) + QList<int>({1, 4}));
        // Thirteen requests: nine reads, then write 1, read back 1, write 4, read back 4, so
        // request 9 is the first write and request 10 its read-back.
        QCOMPARE(line.sent.size(), 13);
        QCOMPARE(line.sent[9].function(), quint8(16));
        QCOMPARE(line.sent[10].function(), quint8(3));
        QCOMPARE(line.sent[10].block, 1);

        const ModuleReport& r = line.control.run().reports().front();
        QCOMPARE(r.outcome, Outcome::Done);
        QCOMPARE(r.written, (QList<int>{1, 4}));
        QCOMPARE(r.verified, (QList<int>{1, 4}));
        QVERIFY(r.failures.isEmpty());
        QCOMPARE(line.control.status(),
                 QStringLiteral("全部写入：通道1已写入并核对；通道4已写入并核对"));
        QCOMPARE(SimLine::registers(line.m1, controlBlocks(), 1), controlWords(shown, 1));
        QCOMPARE(SimLine::registers(line.m1, controlBlocks(), 4), controlWords(shown, 4));
        // The blocks that matched are left as they were in the module.
        QCOMPARE(SimLine::registers(line.m1, controlBlocks(), 0), controlWords(grid, 0));
        // After a verified write the module matches the fields, so no difference remains and the
        // fields stay as shown.
        QVERIFY(line.control.differences().isEmpty());
        QCOMPARE(line.control.fields(), shown);
    }

    void writeAllWithNothingToWriteAsksNothing() {
        SimLine line;
        const ControlGrid grid = controlSet();
        holdControl(line, line.m1, grid);
        showGrid(line.control, grid);
        line.control.writeAllToModule();
        QVERIFY(line.finish(line.control));
        // With nothing differing, no question is asked and nothing is written.
        QVERIFY(line.prompts.messages.isEmpty());
        QVERIFY(line.blocksSent(1, 16).isEmpty());
        QCOMPARE(line.control.status(), QStringLiteral("全部写入：与模块相同，无需写入"));
    }

    void writeAllCancelledWritesNothing() {
        SimLine line;
        const ControlGrid grid = controlSet();
        holdControl(line, line.m1, grid);
        ControlGrid shown = grid;
        shown[6][FieldSerD0] = QStringLiteral("21");
        showGrid(line.control, shown);
        // The scripted prompt answers Cancel to the confirmation.
        line.prompts.answers = {Answer::Cancel};

        line.control.writeAllToModule();
        QVERIFY(line.finish(line.control));

        QCOMPARE(line.prompts.messages.size(), 1);
        QVERIFY(line.blocksSent(1, 16).isEmpty());
        QCOMPARE(line.control.status(), QStringLiteral("全部写入已取消，未写入任何参数"));
        QCOMPARE(line.control.differences(),
                 (QList<FieldDifference>{{6, FieldSerD0, QStringLiteral("20")}}));
        QCOMPARE(SimLine::registers(line.m1, controlBlocks(), 6), controlWords(grid, 6));
    }

    void writeAllRefusesAFieldBeforeSendingAnything_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("status");
        // Each row puts one bad text into one field; the status names the channel and the field,
        // and in the last row the two fields that share one register word.
        QTest::newRow("not a number") << 5 << int(FieldInSel) << "abc"
                                      << "全部写入未执行：通道5未写入：输入通道“abc”不是数字";
        QTest::newRow("empty") << 0 << int(FieldSetVal) << ""
                               << "全部写入未执行：通道0未写入：设置温度没有填写";
        QTest::newRow("out of range") << 8 << int(FieldSerD2) << "40000"
                                      << "全部写入未执行：通道8未写入：系数D2超出-32768～32767";
        QTest::newRow("packed word out of range")
            << 2 << int(FieldStartStep) << "128"
            << "全部写入未执行：通道2未写入：启动顺序和输入通道合成的值超出-32768～32767";
    }
    void writeAllRefusesAFieldBeforeSendingAnything() {
        QFETCH(int, channel);
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, status);
        SimLine line;
        ControlGrid shown = controlSet();
        shown[channel][field] = text;
        showGrid(line.control, shown);
        line.control.writeAllToModule();
        // Fields are checked before the run starts: no run, no request and no question.
        QVERIFY(!line.control.isRunning());
        QVERIFY(line.sent.isEmpty());
        QVERIFY(line.prompts.messages.isEmpty());
        QCOMPARE(line.control.status(), status);
    }

    void aReadBackThatDiffersIsAnError() {
        // The module echoes the write of channel 2 but keeps what it had.
        SimLine line;
        const ControlGrid grid = controlSet();
        holdControl(line, line.m1, grid);
        // The module answers the writes to channel 2's registers but keeps its old values, so the
        // read-back shows the 100+20 = 120 of controlSet.
        line.m1.ignoreWrites(controlBlockStart(2), controlBlockStart(2) + 6);
        ControlGrid shown = grid;
        shown[2][FieldSetVal] = QStringLiteral("125");
        shown[6][FieldSetVal] = QStringLiteral("165");
        showGrid(line.control, shown);

        line.control.writeAllToModule();
        QVERIFY(line.finish(line.control));

        const ModuleReport& r = line.control.run().reports().front();
        QCOMPARE(r.written, (QList<int>{2, 6}));
        // Channel 6 took its 165 and is verified; channel 2 is written but not verified and is
        // named in the failure instead.
        QCOMPARE(r.verified, QList<int>{6});
        QCOMPARE(r.failures,
                 QStringList{QStringLiteral("通道2：回读不符（设置温度写入125读回120）")});
        QCOMPARE(line.control.status(),
                 QStringLiteral(
                     "全部写入：通道6已写入并核对；通道2：回读不符（设置温度写入125读回120）"));
        // The field that did not take stays marked.
        QCOMPARE(line.control.differences(),
                 (QList<FieldDifference>{{2, FieldSetVal, QStringLiteral("120")}}));
    }

    // ---- Batch ----------------------------------------------------------

    void batchPutsAFileOnTheModulesThatFit() {
        SimLine line;
        const ControlGrid grid = controlSet();
        const QString file = controlFile(grid);
        // Module 200's channel 0 registers, kept to show later that the batch did not touch them.
        const BlockWords before200 = SimLine::registers(line.m200, controlBlocks(), 0);
        QSignalSpy modulesWanted(&line.control, &ParameterWindowController::batchModulesWanted);
        QSignalSpy progress(&line.control, &ParameterWindowController::runProgress);

        line.control.startBatch();
        // startBatch asks the chooser for a control file and nothing else.
        QCOMPARE(line.dialogs.asked, QList<ParameterFileKind>{ParameterFileKind::Control});
        // batchModulesWanted comes only once a file is chosen, carrying its path.
        QVERIFY(modulesWanted.isEmpty()); // until the file is chosen
        QVERIFY(line.dialogs.chooseFile(file));
        QCOMPARE(modulesWanted.size(), 1);
        QCOMPARE(modulesWanted[0][0].toString(), file);
        // The file is for the batch: the window's fields are not restored.
        QCOMPARE(line.control.fields()[0], controlPlaceholders());
        QVERIFY(line.sent.isEmpty());

        // The list may be unordered and hold spaces; the confirmation shows it sorted as
        // "1,17,200".
        line.control.chooseBatchModules(QStringLiteral("200, 17,1"));
        // The confirmation names the file, the modules and their count.
        QCOMPARE(line.prompts.messages.size(), 1);
        const QString asked = line.prompts.messages[0];
        QVERIFY2(asked.contains(QDir::toNativeSeparators(file)), qPrintable(asked));
        QVERIFY2(asked.contains(QStringLiteral("3个模块：1,17,200")), qPrintable(asked));
        QVERIFY2(asked.contains(QStringLiteral("（其中17按Modbus ASCII）")), qPrintable(asked));
        QCOMPARE(line.prompts.titles.last(), QStringLiteral("批量下发"));
        QVERIFY(line.finish(line.control));

        const QList<ModuleReport>& reports = line.control.run().reports();
        // Reports come in address order: module 1 (model 2), module 17 (ASCII, model 3), and
        // module 200 (model 1), which the control file does not fit.
        QCOMPARE(reports.size(), 3);
        for (int i : {0, 1}) {
            const ModuleReport& r = reports[i];
            QCOMPARE(r.outcome, Outcome::Done);
            QCOMPARE(r.written, allBlocks(9));
            QCOMPARE(r.verified, allBlocks(9));
            QVERIFY(r.failures.isEmpty());
        }
        QCOMPARE(reports[0].target, (RunTarget{1, false}));
        QCOMPARE(reports[0].model, 2);
        QCOMPARE(reports[1].target, (RunTarget{17, true}));
        QCOMPARE(reports[1].model, 3);
        QCOMPARE(reports[2].outcome, Outcome::Unfit);
        QCOMPARE(reports[2].model, 1);
        for (int c = 0; c < ControlChannelCount; ++c) {
            QCOMPARE(SimLine::registers(line.m1, controlBlocks(), c), controlWords(grid, c));
            QCOMPARE(SimLine::registers(line.m17, controlBlocks(), c), controlWords(grid, c));
        }
        QCOMPARE(SimLine::registers(line.m200, controlBlocks(), 0), before200);
        // The module that does not fit was only asked who it is.
        QCOMPARE(line.sentTo(200), 1);
        QCOMPARE(line.blocksSent(200, 17).size(), 1);

        const QList<QStringList> rows = line.control.reportRows();
        const QString all = QStringLiteral("0-8");
        // The row columns are address (with " ASCII" for that framing), model, written blocks,
        // verified blocks and failures, with "无" for an empty list.
        QCOMPARE(rows[0], (QStringList{"1", "2（CCIQRX5600CONM）", all, all, "无"}));
        QCOMPARE(rows[1], (QStringList{"17 ASCII", "3（CCEQRX5600MVLM）", all, all, "无"}));
        QCOMPARE(rows[2], (QStringList{"200", "1（CCIQRX2800CONM）", "无", "无",
                                       "型号1不适用*.CON文件（适用型号2和型号3），跳过"}));
        QCOMPARE(line.control.status(),
                 QStringLiteral("批量下发结束：3个模块中2个完成并核对，1个未完成"));
        // The progress went module by module to its end.
        QVERIFY(progress.size() > 30);
        QCOMPARE(progress.last()[0].toInt(), progress.last()[1].toInt());
        bool sawSecond = false;
        for (const auto& p : progress)
            sawSecond =
                sawSecond || p[2].toString().startsWith(QStringLiteral("模块2/3（地址17）"));
        QVERIFY(sawSecond);
    }

    void batchWritesOnlyWhatDiffers() {
        SimLine line;
        const ControlGrid grid = controlSet();
        holdControl(line, line.m1, grid);
        // Register 2 of channel 7's block is set to 7 instead of 170, so only block 7 differs from
        // the file.
        line.poke(line.m1, controlBlockStart(7) + 2, {7});
        batch(line, line.control, controlFile(grid), QStringLiteral("1"));
        QVERIFY(line.finish(line.control));
        // Only the differing block is written and read back; the other eight are read and left
        // alone.
        QCOMPARE(line.blocksSent(1, 16), QList<int>{7});
        const ModuleReport& r = line.control.run().reports().front();
        QCOMPARE(r.differing, QList<int>{7});
        QCOMPARE(r.verified, QList<int>{7});
        QCOMPARE(line.control.reportRows()[0][4], QStringLiteral("无"));
    }

    void batchOnAModuleThatAlreadyHoldsTheFileWritesNothing() {
        SimLine line;
        const ControlGrid grid = controlSet();
        holdControl(line, line.m1, grid);
        batch(line, line.control, controlFile(grid), QStringLiteral("1"));
        QVERIFY(line.finish(line.control));
        QVERIFY(line.blocksSent(1, 16).isEmpty());
        // A module already holding the file gets no write, and its failure column says it matched.
        QCOMPARE(line.control.reportRows()[0],
                 (QStringList{"1", "2（CCIQRX5600CONM）", "无", "无", "无（与模块相同）"}));
    }

    void batchCancelledAtTheConfirmationWritesNothing() {
        SimLine line;
        // The scripted prompt answers Cancel to the batch confirmation.
        line.prompts.answers = {Answer::Cancel};
        batch(line, line.control, controlFile(controlSet()), QStringLiteral("1-3"));
        QVERIFY(!line.control.isRunning());
        QVERIFY(line.sent.isEmpty());
        QCOMPARE(line.control.status(), QStringLiteral("批量下发已取消，未写入任何参数"));
    }

    void batchRefusesABadModuleList() {
        SimLine line;
        // The list is parsed before the confirmation, so the bad entry "x" stops the batch with no
        // question and no request.
        batch(line, line.control, controlFile(controlSet()), QStringLiteral("1,x"));
        QVERIFY(!line.control.isRunning());
        QVERIFY(line.sent.isEmpty());
        QVERIFY(line.prompts.messages.isEmpty());
        QCOMPARE(line.control.status(), QStringLiteral("批量下发未执行：“x”不是地址或地址范围"));
    }

    void batchRefusesAFileWhoseFieldsDoNotConvert() {
        SimLine line;
        ControlGrid grid;
        // A grid of placeholders makes a file whose first field, channel 0's start order, is not a
        // number.
        grid.fill(controlPlaceholders()); // saved before anything was read
        const QString file = controlFile(grid);
        QSignalSpy modulesWanted(&line.control, &ParameterWindowController::batchModulesWanted);
        line.control.startBatch();
        QVERIFY(line.dialogs.chooseFile(file));
        QVERIFY(modulesWanted.isEmpty());
        // The file is checked as soon as it is chosen: a message names the file and the first
        // field that fails, and no module list is asked for.
        QCOMPARE(
            line.prompts.messages,
            QStringList{QStringLiteral("文件%1不能下发：通道0未写入：启动顺序“StartStep”不是数字")
                            .arg(file)});
        QCOMPARE(line.control.status(), QStringLiteral("批量下发未执行"));
        // A later module list starts nothing.
        line.control.chooseBatchModules(QStringLiteral("1"));
        QVERIFY(line.sent.isEmpty());
    }

    void leavingTheChooserCancelsTheBatchAndRestoresNothing() {
        SimLine line;
        showGrid(line.control, controlSet());
        line.control.startBatch();
        // Leaving the chooser ends the batch and leaves the fields as shown.
        QVERIFY(line.dialogs.cancelChooser());
        QCOMPARE(line.control.status(), QStringLiteral("批量下发已取消"));
        QCOMPARE(line.control.fields(), controlSet());
        // The next "恢复参数" restores as ever.
        ControlGrid other = controlSet();
        other[0][FieldSetVal] = QStringLiteral("1");
        const QString file = controlFile(other, QStringLiteral("other.CON"));
        // The chooser is back in its usual role: the next restore puts the chosen file into the
        // fields.
        line.control.restoreParameters();
        QVERIFY(line.dialogs.chooseFile(file));
        QCOMPARE(line.control.fields(), other);
    }

    void aModuleThatDoesNotAnswerIsReportedAndTheOthersGoAhead() {
        SimLine line;
        const ControlGrid grid = controlSet();
        batch(line, line.control, controlFile(grid), QStringLiteral("1,5,17"));
        QVERIFY(line.finish(line.control));
        const QList<ModuleReport>& reports = line.control.run().reports();
        QCOMPARE(reports.size(), 3);
        // An address the scan did not find is run with module 1's framing, RTU, and its model
        // stays unknown, shown as "—".
        QCOMPARE(reports[1].target, (RunTarget{5, false})); // not found by the scan: as module 1
        QCOMPARE(reports[1].outcome, Outcome::NoAnswer);
        // One unanswered identification is all address 5 gets, and the modules before and after it
        // are still written in full.
        QCOMPARE(line.sentTo(5), 1);
        QCOMPARE(line.control.reportRows()[1], (QStringList{"5", "—", "无", "无", "无应答，跳过"}));
        QCOMPARE(reports[0].verified, allBlocks(9));
        QCOMPARE(reports[2].verified, allBlocks(9));
        QCOMPARE(SimLine::registers(line.m17, controlBlocks(), 8), controlWords(grid, 8));
    }

    void aModuleAnsweringWithFaultsIsReportedBlockByBlock() {
        // Module 17 refuses the read of channel 0 (busy), damages the echo of
        // the write of channel 1 and sends noise after the read-back of
        // channel 2; the others answer cleanly.
        SimLine line;
        const ControlGrid grid = controlSet();
        const BlockWords before = SimLine::registers(line.m17, controlBlocks(), 0);
        sim::FaultInjector& faults = line.bus.faults(line.m17);
        // Forced faults apply to module 17's answers in request order: identification, the read of
        // channel 0, the eight other reads, then the write of channel 1 and its read-back, then
        // channel 2's write and read-back.
        faults.forceNext(sim::Fault::None); // identification
        faults.forceNext(sim::Fault::Exception);
        for (int i = 0; i < 8; ++i)
            faults.forceNext(sim::Fault::None);  // reads of channels 1..8
        faults.forceNext(sim::Fault::Corrupt);   // echo of channel 1
        faults.forceNext(sim::Fault::None);      // read-back of channel 1
        faults.forceNext(sim::Fault::None);      // echo of channel 2
        faults.forceNext(sim::Fault::Duplicate); // read-back of channel 2, twice

        batch(line, line.control, controlFile(grid), QStringLiteral("1,17,200"));
        QVERIFY(line.finish(line.control));
        const QList<ModuleReport>& reports = line.control.run().reports();
        const ModuleReport& r = reports[1];
        QCOMPARE(r.outcome, Outcome::Done);
        // Channel 0 was not read, so it was not written.
        QVERIFY2(failureNames(r, QStringLiteral("通道0")), qPrintable(r.failures.join('|')));
        // The rejected read of channel 0 is the first failure, and a block never read is never
        // written, so its registers keep their old words.
        QVERIFY(r.failures[0].startsWith(QStringLiteral("通道0：读取被拒绝（模块拒绝")));
        QVERIFY(!r.written.contains(0));
        QVERIFY(!r.verified.contains(0));
        QCOMPARE(SimLine::registers(line.m17, controlBlocks(), 0), before);
        // Channel 1's echo was damaged, but it read back as written.
        QVERIFY(r.verified.contains(1));
        QVERIFY(r.written.contains(1));
        QVERIFY(r.verified.contains(2));
        // Nothing is verified that the module does not hold.
        for (int b : r.verified)
            QCOMPARE(SimLine::registers(line.m17, controlBlocks(), b), controlWords(grid, b));
        // Each differing block ends either verified or named in a failure.
        for (int b : r.differing)
            QVERIFY(r.verified.contains(b) || failureNames(r, controlBlocks().blockName(b)));
        QVERIFY(!line.control.reportRows()[1][4].isEmpty());
        QVERIFY(line.control.reportRows()[1][4] != QStringLiteral("无"));
        // The module before and the one after went their own way.
        QCOMPARE(reports[0].verified, allBlocks(9));
        QCOMPARE(reports[2].outcome, Outcome::Unfit);
    }

    void randomFaultsNeverPassForVerified_data() {
        QTest::addColumn<quint64>("seed");
        // Each seed gives its own repeatable pattern of faults on module 17.
        for (quint64 seed : {1, 2, 3, 5, 8, 13})
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }
    void randomFaultsNeverPassForVerified() {
        QFETCH(quint64, seed);
        SimLine line;
        sim::FaultSettings s;
        // Per-answer probabilities for each kind of fault; only module 17 gets them, so module 1
        // serves as a clean baseline.
        s[sim::Fault::Corrupt] = 0.05;
        s[sim::Fault::Drop] = 0.02;
        s[sim::Fault::Truncate] = 0.02;
        s[sim::Fault::NoiseBefore] = 0.03;
        s[sim::Fault::NoiseAfter] = 0.03;
        s[sim::Fault::Exception] = 0.05;
        s[sim::Fault::Duplicate] = 0.03;
        s[sim::Fault::Delay] = 0.01;
        s.seed = seed;
        line.bus.faults(line.m17).configure(s);
        const ControlGrid grid = controlSet();
        batch(line, line.control, controlFile(grid), QStringLiteral("1,17"));
        QVERIFY(line.finish(line.control));
        // For any seed: no module is left pending, each verified block was written and is held by
        // the module, a finished module accounts for every differing block, and one that did not
        // finish carries a note.
        for (const ModuleReport& r : line.control.run().reports()) {
            QVERIFY(r.outcome != Outcome::Pending);
            sim::SimModule& m = r.target.address == 1 ? line.m1 : line.m17;
            for (int b : r.verified) {
                QVERIFY(r.written.contains(b));
                QCOMPARE(SimLine::registers(m, controlBlocks(), b), controlWords(grid, b));
            }
            if (r.outcome == Outcome::Done)
                for (int b : r.differing)
                    QVERIFY2(r.verified.contains(b) ||
                                 failureNames(r, controlBlocks().blockName(b)),
                             qPrintable(r.failures.join('|')));
            else
                QVERIFY(!r.note.isEmpty());
            // A module without a failure holds the whole file.
            if (r.outcome == Outcome::Done && r.failures.isEmpty())
                for (int c = 0; c < ControlChannelCount; ++c)
                    QCOMPARE(SimLine::registers(m, controlBlocks(), c), controlWords(grid, c));
        }
        QCOMPARE(line.control.run().reports()[0].verified, allBlocks(9));
        // The reply time-out goes back to 0 once the run ends, whatever faults happened.
        QCOMPARE(line.control.master().timeout(), 0);
        // Faults did occur on module 17, while the line-wide counters stayed at zero.
        QVERIFY(line.bus.faults(line.m17).counters().total() > 0);
        QCOMPARE(line.bus.faultCounters().total(), quint64(0)); // module 1 answered cleanly
    }

    void stopEndsTheRunBetweenTwoWrites() {
        SimLine line;
        const ControlGrid grid = controlSet();
        const BlockWords before = SimLine::registers(line.m17, controlBlocks(), 1);
        int writesTo17 = 0;
        // The hook runs as each request is sent and asks for a stop at the first write to module
        // 17.
        line.onSent = [&](const Request& r) {
            if (r.address == 17 && r.function() == 16 && ++writesTo17 == 1)
                line.control.stopRun();
        };
        batch(line, line.control, controlFile(grid), QStringLiteral("1,17,200"));
        QVERIFY(line.finish(line.control));

        const QList<ModuleReport>& reports = line.control.run().reports();
        QCOMPARE(reports[0].outcome, Outcome::Done);
        QCOMPARE(reports[1].outcome, Outcome::Stopped);
        // The write already sent was read back; no other went out.
        QCOMPARE(line.blocksSent(17, 16), QList<int>{0});
        QCOMPARE(line.sent.last().address, quint8(17));
        QCOMPARE(line.sent.last().function(), quint8(3));
        QCOMPARE(line.sent.last().block, 0);
        QCOMPARE(reports[1].verified, QList<int>{0});
        // The note lists the blocks of module 17 left unwritten; module 200 is never contacted and
        // is marked as not processed.
        QCOMPARE(reports[1].note, QStringLiteral("已停止，未写入：通道1、通道2、通道3、通道4、"
                                                 "通道5、通道6、通道7、通道8"));
        QCOMPARE(reports[2].outcome, Outcome::Stopped);
        QCOMPARE(reports[2].note, QStringLiteral("已停止，未处理"));
        QCOMPARE(line.sentTo(200), 0);
        QCOMPARE(SimLine::registers(line.m17, controlBlocks(), 0), controlWords(grid, 0));
        QCOMPARE(SimLine::registers(line.m17, controlBlocks(), 1), before);
        // The stop request is cleared once the run is over, so the next run is not stopped from
        // the start.
        QVERIFY(!line.control.run().stopRequested());
    }

    void theReplyTimeOutLastsOnlyAsLongAsARun() {
        SimLine line;
        QCOMPARE(line.control.master().timeout(), 0);
        QList<int> during;
        // Records the time-out in force as each request goes out.
        line.onSent = [&](const Request&) { during << line.control.master().timeout(); };
        line.control.compareModule();
        QVERIFY(line.finish(line.control));
        // Each of the nine reads of the comparison ran under a time-out of 288, and it is 0 again
        // afterwards.
        QCOMPARE(during, QList<int>(9, 288)); // the console's time-out at 9600
        QCOMPARE(line.control.master().timeout(), 0);
        // The window's own requests wait as they always have.
        line.onSent = nullptr;
        line.control.readChannel(0);
        // A single read from the window after the run starts no reply timer.
        QVERIFY(!line.control.master().timeoutRunning());
    }

    void returningToTheConsoleEndsARun() {
        SimLine line;
        QSignalSpy handedBack(&line.control, &ParameterWindowController::handedBack);
        QSignalSpy finished(&line.control, &ParameterWindowController::runFinished);
        batch(line, line.control, controlFile(controlSet()), QStringLiteral("1,17"));
        // Into the writes of module 1.
        while (line.blocksSent(1, 16).isEmpty())
            line.scheduler.advanceMs(1);
        // Returning to the console ends the run at once: it is no longer running, and runFinished
        // and handedBack are each emitted once.
        line.control.returnToConsole();
        QVERIFY(!line.control.isRunning());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(handedBack.size(), 1);
        const QList<ModuleReport>& reports = line.control.run().reports();
        QCOMPARE(reports[0].outcome, Outcome::Abandoned);
        // The write already sent cannot be checked, so it is reported as sent but not verified,
        // and module 17 as not processed.
        QCOMPARE(reports[0].failures, QStringList{QStringLiteral("通道0：写入已发送，未核对")});
        QCOMPARE(reports[1].note, QStringLiteral("已返回控制台，未处理"));
        QCOMPARE(line.control.master().timeout(), 0);
    }

    void theResultTableIsSavedAsCsv() {
        SimLine line;
        batch(line, line.control, controlFile(controlSet()), QStringLiteral("1,5,200"));
        QVERIFY(line.finish(line.control));
        const QString csv = path(QStringLiteral("result"));
        // The scripted input gives the path without an extension; the proposed name is "Result",
        // and ".CSV" is added to the name given.
        line.prompts.inputs = {csv};
        line.control.saveRunReport();
        QCOMPARE(line.prompts.proposals.last(), QStringLiteral("Result"));
        QFile file(csv + QStringLiteral(".CSV"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromLocal8Bit(file.readAll());
        const QString all = QStringLiteral("0-8");
        // The header comes first, then one row per module with CRLF line ends, in the same columns
        // as reportRows.
        QCOMPARE(text, QStringLiteral("地址,型号,写入通道,核对通过,失败\r\n"
                                      "1,2（CCIQRX5600CONM）,%1,%1,无\r\n"
                                      "5,—,无,无,无应答，跳过\r\n"
                                      "200,1（CCIQRX2800CONM）,无,无,"
                                      "型号1不适用*.CON文件（适用型号2和型号3），跳过\r\n")
                           .arg(all));
    }

    void writtenAndVerifiedBlocksAreListedShort_data() {
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<QList<int>>("blocks");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << false << QList<int>{4} << "4";
        // Two neighbours stay "0,1"; a run of three or more becomes "a-b", e.g. 3,4,5,6,7,8 gives
        // "3-8".
        QTest::newRow("two in a row") << false << QList<int>{0, 1} << "0,1";
        QTest::newRow("a run") << false << QList<int>{0, 1, 3, 4, 5, 6, 7, 8} << "0,1,3-8";
        // Blocks are sorted before they are listed, so 8,2,7,6 gives "2,6-8".
        QTest::newRow("unsorted") << false << QList<int>{8, 2, 7, 6} << "2,6-8";
        // In the alarm blocks, block 8 is shown by name instead of a number.
        QTest::newRow("alarm channels and control") << true << allBlocks(9) << "0-7,控制参数";
        QTest::newRow("control alone") << true << QList<int>{8} << "控制参数";
    }
    void writtenAndVerifiedBlocksAreListedShort() {
        QFETCH(bool, alarm);
        QFETCH(QList<int>, blocks);
        QFETCH(QString, text);
        QCOMPARE(blockNumbers(alarm ? alarmBlocks() : controlBlocks(), blocks), text);
    }

    void csvCellsAreQuotedWhereNeeded() {
        ModuleReport r;
        r.target = {3, false};
        r.outcome = Outcome::Done;
        r.failures << QStringLiteral("a,b") << QStringLiteral("say \"x\"");
        // A cell holding a comma or a quote is quoted and its quotes doubled; failures are joined
        // with "；", an unknown model shows "—" and empty block lists "无".
        QCOMPARE(reportCsv(controlBlocks(), {r}),
                 QStringLiteral("地址,型号,写入通道,核对通过,失败\r\n"
                                "3,—,无,无,\"a,b；say \"\"x\"\"\"\r\n"));
    }

    void aRunGoesByItsOwnTimersOnALineInRealTime() {
        // The pauses and the reply time-out on the program's own timers: a
        // module that answers and an address where none does, at 38400.
        sim::RealTimeScheduler scheduler;
        // This test builds its own line on a real-time scheduler, one module at address 1 at
        // 38400, and no module at address 5.
        sim::SimBus bus(scheduler);
        sim::ModuleConfig fast = SimLine::config(1, sim::Protocol::Rtu, 2);
        fast.baud = 38400;
        bus.addModule(fast);
        PortFactory ports = SimLine::portsOn(bus);
        ModuleDirectory modules;
        modules.entry(0) = {1, ModuleDirectory::Protocol::Rtu, 2};
        test::ScriptedPrompts prompts;
        test::ScriptedDialogs dialogs;
        ControlWindowController control(ports, modules, prompts, dialogs);
        control.master().configure(sim::simulatedBusPortName(), QStringLiteral("38400,N,8,1"));
        const ControlGrid grid = controlSet();
        control.startBatch();
        QVERIFY(dialogs.chooseFile(controlFile(grid)));
        control.chooseBatchModules(QStringLiteral("1,5"));
        QVERIFY(control.isRunning());
        // At 38400 the run's reply time-out is 192.
        QCOMPARE(control.run().replyTimeout(), 192);
        // Spins the event loop for up to 20 seconds until the run ends on its own timers.
        QTRY_VERIFY_WITH_TIMEOUT(!control.isRunning(), 20000);
        const QList<ModuleReport>& reports = control.run().reports();
        QCOMPARE(reports[0].verified, allBlocks(9));
        QCOMPARE(reports[1].outcome, Outcome::NoAnswer);
        QCOMPARE(control.master().timeout(), 0);
    }

    // ---- The alarm window -------------------------------------------------

    void alarmCompareMarksTheControlFrameAndBitsNoFieldShows() {
        SimLine line;
        const AlarmFileContent set = alarmSet();
        for (int b = 0; b < AlarmBlockCount; ++b)
            line.poke(line.m1, alarmBlockStart(b), alarmWords(set, b));
        // Register 504 holds a bit that no field of the window shows.
        BlockWords control = alarmWords(set, ModuleControlBlock);
        // Sets bit 0x0010 in the first word of the control block, a bit that no control field
        // covers.
        control[0] |= 0x0010;
        line.poke(line.m1, alarmBlockStart(ModuleControlBlock), control);
        AlarmForm& form = line.alarm.editForm();
        form.channels = set.channels;
        form.control = set.control;
        // Module 4's pre-alarm is 4%4 = 0, so "3" in the form makes channel 4's field 3 differ.
        form.channels[4].preAlarm = QStringLiteral("3");

        line.alarm.compareModule();
        QVERIFY(line.finish(line.alarm));
        const QString reg = QStringLiteral("（寄存器504为0x8511）");
        // Besides channel 4, three control fields are marked although the form matches the file;
        // each carries the register's raw value after the module's text.
        const QList<FieldDifference> expected{
            {4, 3, QStringLiteral("0")},
            {8, 0, QStringLiteral("请求有效") + reg},
            {8, 1, QStringLiteral("5") + reg},
            {8, 4, QStringLiteral("地址连续") + reg},
        };
        QCOMPARE(line.alarm.differences(), expected);
        QCOMPARE(line.alarm.status(), QStringLiteral("对比完成：4个字段不同，在通道4、控制参数"));
        // The module state follows the module-control block read.
        QCOMPARE(line.state.values().ModAddrFlag, quint8(1));
        QCOMPARE(line.state.values().CommCtrlCode, quint8(5));
    }

    void alarmWriteAllWritesTheControlBlockAndTheModuleStateFollows() {
        SimLine line;
        AlarmForm& form = line.alarm.editForm();
        const AlarmFileContent set = alarmSet();
        form.channels = set.channels;
        form.control = set.control;
        line.alarm.writeAllToModule();
        QVERIFY(line.finish(line.alarm));
        const ModuleReport& r = line.alarm.run().reports().front();
        // The form differs from the module in every block, so all nine are written and verified;
        // the status lists them from channel 0 to the control block.
        QCOMPARE(r.verified, allBlocks(9));
        QVERIFY(line.alarm.status().startsWith(QStringLiteral("全部写入：通道0已写入并核对；")));
        QVERIFY(line.alarm.status().endsWith(QStringLiteral("；控制参数已写入并核对")));
        // After the write, the module state follows the control block written.
        QCOMPARE(line.state.values().ModAddrFlag, quint8(1));
        QCOMPARE(line.state.values().ChnlSelectCode, quint8(7));
        for (int b = 0; b < AlarmBlockCount; ++b)
            QCOMPARE(SimLine::registers(line.m1, alarmBlocks(), b), alarmWords(set, b));
    }

    void alarmWriteAllRefusesAnUnselectedList() {
        SimLine line;
        AlarmForm& form = line.alarm.editForm();
        const AlarmFileContent set = alarmSet();
        form.channels = set.channels;
        form.control = set.control;
        // -1 leaves the start condition unselected, so the check refuses before any request is
        // sent.
        form.control.StartCon = -1;
        line.alarm.writeAllToModule();
        QVERIFY(line.sent.isEmpty());
        QCOMPARE(line.alarm.status(),
                 QStringLiteral("全部写入未执行：“控温启动”未选择，请求未发送"));
    }

    void alarmBatchGoesOnPastAModuleThatStopsAnswering() {
        // Every model has alarm blocks. Module 17 answers until the echo of
        // its third write, which never comes.
        SimLine line;
        sim::FaultInjector& faults = line.bus.faults(line.m17);
        // 1 identification + 9 reads + 2 writes with their read-backs = 14 clean answers; then the
        // echo of the third write, block 2, is dropped.
        for (int i = 0; i < 1 + 9 + 4; ++i) // identification, reads, two writes with read-backs
            faults.forceNext(sim::Fault::None);
        faults.forceNext(sim::Fault::Drop);
        const AlarmFileContent set = alarmSet();
        line.alarm.startBatch();
        QCOMPARE(line.dialogs.asked, QList<ParameterFileKind>{ParameterFileKind::Alarm});
        QVERIFY(line.dialogs.chooseFile(alarmFile(set)));
        line.alarm.chooseBatchModules(QStringLiteral("1,17,200"));
        QVERIFY(line.finish(line.alarm));

        const QList<ModuleReport>& reports = line.alarm.run().reports();
        QCOMPARE(reports[0].verified, allBlocks(9));
        // Module 17 keeps blocks 0 and 1 verified and reports block 2 as unanswered; the batch
        // then goes on to module 200.
        QCOMPARE(reports[1].outcome, Outcome::NoAnswer);
        QCOMPARE(reports[1].verified, (QList<int>{0, 1}));
        QCOMPARE(reports[1].failures, QStringList{QStringLiteral("通道2：写入无应答，未核对")});
        QCOMPARE(reports[1].note, QStringLiteral("模块不再应答，其余未处理"));
        QCOMPARE(line.blocksSent(17, 16), (QList<int>{0, 1, 2}));
        QCOMPARE(reports[2].outcome, Outcome::Done);
        // Model 1 does not fit a control file but takes the alarm file in full.
        QCOMPARE(reports[2].model, 1);
        QCOMPARE(reports[2].verified, allBlocks(9));
        for (int b = 0; b < AlarmBlockCount; ++b)
            QCOMPARE(SimLine::registers(line.m200, alarmBlocks(), b), alarmWords(set, b));
        // The modules of the batch are not the window's: its module state
        // keeps what module 1 (the current one) holds.
        QCOMPARE(line.state.values().ChnlSelectCode, quint8(7));
        QCOMPARE(line.alarm.reportRows()[1][4],
                 QStringLiteral("通道2：写入无应答，未核对；模块不再应答，其余未处理"));
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(BatchTest)
#include "tst_batch.moc"
