// The data log: its records, its start and stop from the console, the file
// it writes, and its failures.
#include "model/datalog.h"
#include "tests/controllers/consolefixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace qrx;
using namespace qrx::test;

namespace {
// Reads a whole file for comparison. If the open fails, readAll on the unopened QFile returns an
// empty array, so a missing file compares as empty bytes rather than aborting the test.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A fixture in a scratch working directory, polling the channel data.
struct LogFixture : ConsoleFixture {
    // Declared before oldDir, so the scratch directory exists before the constructor body switches
    // into it.
    QTemporaryDir dir;
    // Captured during member initialisation, before the constructor body changes the working
    // directory, so it holds the directory the test started in.
    QString oldDir = QDir::currentPath();
    // Relative log names typed at the prompt resolve inside the scratch directory, which keeps
    // each test's files apart. The run is started and eight ticks pass before any test step.
    LogFixture() {
        QDir::setCurrent(dir.path());
        run();
        for (int i = 0; i < 8; ++i)
            tick();
    }
    // The destructor body runs before the QTemporaryDir member is destroyed, so the process leaves
    // the scratch directory before that directory is removed.
    ~LogFixture() { QDir::setCurrent(oldDir); }
    // Ticks first so a poll is outstanding, then answers it with the given registers. While
    // logging, each such reply becomes one record line.
    void dataReply(const QList<quint16>& values) {
        tick();
        answer(registerReply(values));
    }
};
} // namespace

// Tests built on LogFixture drive the log through the console with relative names. The DataLog
// tests use absolute paths in their own QTemporaryDir and need no console.
class ConsoleLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row holds nine values: eight channels, then the auxiliary value at index 8. When
    // withAux is false, that ninth value is dropped from the line, as the trailing 0 in the first
    // row shows.
    void recordsHaveTheirSignPlacesAndSeparators_data() {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<bool>("withAux");
        QTest::addColumn<QString>("line");
        QTest::newRow("model 2, eight values")
            << QList<int>{100, 200, -15, 0, 5, 6, 7, 8, 0} << false
            << QStringLiteral("09:05:07   100    200   -15    0    5    6    7    8   \r\n");
        QTest::newRow("model 3 with the auxiliary value")
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, -200} << true
            << QStringLiteral("09:05:07   1    2    3    4    5    6    7    8   -200   \r\n");
        QTest::newRow("edges")
            << QList<int>{-32768, 32767, 0, 0, 0, 0, 0, 0, 0} << false
            << QStringLiteral("09:05:07  -32768    32767    0    0    0    0    0    0   \r\n");
    }
    // The ninth value goes in twice: as the ninth channel entry and as the qint16 auxiliary
    // argument. The fixed time stamp yields the 09:05:07 prefix of every expected line.
    void recordsHaveTheirSignPlacesAndSeparators() {
        QFETCH(QList<int>, values);
        QFETCH(bool, withAux);
        QFETCH(QString, line);
        std::array<qint32, 9> channels{};
        for (int i = 0; i < 9; ++i)
            channels[i] = values[i];
        const QDateTime t(QDate(2026, 12, 12), QTime(9, 5, 7));
        QCOMPARE(logRecord(t, channels, qint16(values[8]), withAux), line);
    }

    // Model 3 makes records carry the auxiliary column. The single queued input answers the name
    // prompt, and the missing extension turns run3 into run3.DAT.
    void aModelThreeRunIsLoggedLineByLine() {
        LogFixture f;
        f.module.edit().DeviceModel = 3;
        f.prompts.inputs.push_back(QStringLiteral("run3"));
        QSignalSpy changed(&f.console, &ConsoleController::logChanged);
        f.console.toggleLog();
        QCOMPARE(f.prompts.prompts.last(),
                 QStringLiteral("存储文件名：(如果文件名没有扩展名，则自动加扩展名.DAT)"));
        QCOMPARE(f.prompts.titles.last(), QStringLiteral("存储设置参数"));
        QCOMPARE(f.prompts.proposals.last(), QStringLiteral("AutoTuning"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.console.isLogging());
        QVERIFY(f.console.dataLog().isOpen());
        QCOMPARE(f.console.logFileText(), QStringLiteral("run3.DAT"));
        QVERIFY(f.console.logFileShown());
        // Written at once: the opening line is on disk before anything else happens.
        QCOMPARE(fileBytes(QStringLiteral("run3.DAT")),
                 QStringLiteral("2026年12月12日    09:05:07\r\n").toUtf8());
        // Twelve registers. 0xFFF1 read as signed 16 bits is -15. The last register, 0xFF38, is
        // -200 and appears as the auxiliary column of the first record.
        f.dataReply({100, 200, 0xFFF1, 0, 5, 6, 7, 8, 0x0005, 0, 0, 0xFF38});
        // One second later, so the second record is stamped 09:05:08.
        f.clock.time = f.clock.time.addSecs(1);
        f.dataReply({1, 2, 3, 4, 5, 6, 7, 8, 0x0005, 0, 0, 12});
        // other replies add no line
        f.console.refreshChannelSensors();
        f.tick();
        f.answer(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        // Sixty more seconds: the closing line written by the second toggle carries 09:06:08.
        f.clock.time = f.clock.time.addSecs(60);
        // The second toggle stops logging. The file name stays in the text but is no longer shown.
        f.console.toggleLog();
        QCOMPARE(changed.size(), 2);
        QVERIFY(!f.console.isLogging());
        QVERIFY(!f.console.dataLog().isOpen());
        QVERIFY(!f.console.logFileShown());
        QCOMPARE(f.console.logFileText(), QStringLiteral("run3.DAT"));
        const QString expected =
            QStringLiteral("2026年12月12日    09:05:07\r\n"
                           "09:05:07   100    200   -15    0    5    6    7    8   -200   \r\n"
                           "09:05:08   1    2    3    4    5    6    7    8    12   \r\n"
                           "2026年12月12日    09:06:08\r\n");
        QCOMPARE(QString::fromUtf8(fileBytes(QStringLiteral("run3.DAT"))), expected);
    }

    // The last row shows that a dot anywhere in the typed path, even in a directory part,
    // suppresses the .DAT suffix.
    void namesGetDatOnlyWhenTheyHaveNoDot_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file");
        QTest::newRow("test") << QStringLiteral("test") << QStringLiteral("test.DAT");
        QTest::newRow("test.txt") << QStringLiteral("test.txt") << QStringLiteral("test.txt");
        QTest::newRow("dot in the directory")
            << QStringLiteral("logs.old/run") << QStringLiteral("logs.old/run");
    }
    void namesGetDatOnlyWhenTheyHaveNoDot() {
        QFETCH(QString, typed);
        QFETCH(QString, file);
        LogFixture f;
        // The nested name needs an existing directory, otherwise the file could not be created at
        // all.
        QDir().mkdir(QStringLiteral("logs.old"));
        f.prompts.inputs.push_back(typed);
        f.console.toggleLog();
        QVERIFY(QFile::exists(file));
        QVERIFY(f.console.isLogging());
        QCOMPARE(f.console.logFileText(), file);
    }

    // An empty input stands for a cancelled prompt. Nothing is opened, no signal fires and no file
    // appears in the scratch directory.
    void cancelOrAnEmptyNameLeavesEverything() {
        LogFixture f;
        QSignalSpy changed(&f.console, &ConsoleController::logChanged);
        f.prompts.inputs.push_back(QString());
        f.console.toggleLog();
        QVERIFY(!f.console.isLogging());
        QVERIFY(!f.console.logFileShown());
        QCOMPARE(changed.size(), 0);
        QVERIFY(QDir().entryList(QDir::Files).isEmpty());
    }

    // The file is created first, so the replace question is asked. Cancel must leave its bytes
    // untouched, while Ok overwrites it with a fresh log whose opening line begins with the date.
    void anExistingFileIsReplacedOnlyAfterOk() {
        LogFixture f;
        QFile old(QStringLiteral("keep.DAT"));
        old.open(QIODevice::WriteOnly);
        old.write("old content");
        old.close();
        f.prompts.inputs.push_back(QStringLiteral("keep"));
        f.prompts.answers.push_back(Prompts::Answer::Cancel);
        f.console.toggleLog();
        QCOMPARE(f.prompts.messages.last(), QStringLiteral("文件keep.DAT已经存在，要替换吗"));
        QVERIFY(!f.console.isLogging());
        QCOMPARE(fileBytes(QStringLiteral("keep.DAT")), QByteArray("old content"));
        f.prompts.inputs.push_back(QStringLiteral("keep"));
        f.prompts.answers.push_back(Prompts::Answer::Ok);
        f.console.toggleLog();
        QVERIFY(f.console.isLogging());
        QVERIFY(fileBytes(QStringLiteral("keep.DAT")).startsWith("2026"));
    }

    // Stopping polling keeps the log open. Three newlines are the opening line and one record
    // before and after the restart; there is no closing line because the log is still open.
    void stopKeepsTheLogAndRecordsResumeAfterRun() {
        LogFixture f;
        f.prompts.inputs.push_back(QStringLiteral("s"));
        f.console.toggleLog();
        f.dataReply({1, 2, 3, 4, 5, 6, 7, 8});
        f.console.stop();
        QVERIFY(f.console.isLogging());
        f.run();
        for (int i = 0; i < 8; ++i)
            f.tick();
        f.dataReply({1, 2, 3, 4, 5, 6, 7, 8});
        QCOMPARE(fileBytes(QStringLiteral("s.DAT")).count('\n'), 3);
    }

    // A directory named adir.DAT makes the name exist, so the replace question is answered Ok. The
    // file still cannot be created, the failure is reported, and polling carries on.
    void aFileThatCannotBeCreatedIsReportedAndPollingGoesOn() {
        LogFixture f;
        QDir().mkdir(QStringLiteral("adir.DAT"));
        f.prompts.inputs.push_back(QStringLiteral("adir"));
        f.prompts.answers.push_back(Prompts::Answer::Ok); // replace?
        f.console.toggleLog();
        QVERIFY(!f.console.isLogging());
        QVERIFY(!f.console.logFileShown());
        QVERIFY(f.prompts.messages.last().startsWith(QStringLiteral("数据文件adir.DAT无法创建: ")));
        QVERIFY(f.console.isPolling());
    }

    // On Linux, /dev/full opens but fails every write with no space left. The symlink makes the
    // opening line fail at once, so logging never starts.
    void aFullDiskStopsLoggingWithAMessageAndPollingGoesOn() {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full on this system");
        LogFixture f;
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), QStringLiteral("full.DAT")));
        f.prompts.inputs.push_back(QStringLiteral("full"));
        f.prompts.answers.push_back(Prompts::Answer::Ok);
        f.console.toggleLog();
        QVERIFY(!f.console.isLogging());
        QVERIFY(f.prompts.messages.last().contains(QStringLiteral("写入失败")));
        QVERIFY(f.console.isPolling());
    }

    // First one record is logged, giving two lines. Then the process file size limit is set to ten
    // bytes past the current size, so the next record cannot fit.
    void aRecordThatCannotBeWrittenStopsLoggingAndPollingGoesOn() {
#ifdef Q_OS_LINUX
        LogFixture f;
        f.prompts.inputs.push_back(QStringLiteral("limit"));
        f.console.toggleLog();
        f.dataReply({1, 2, 3, 4, 5, 6, 7, 8});
        const QByteArray written = fileBytes(QStringLiteral("limit.DAT"));
        QCOMPARE(written.count('\n'), 2);
        // The file may grow by a few bytes only: the next record does not fit.
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Ignoring SIGXFSZ makes an over-limit write fail with an error instead of ending the
        // process. The handler and the limit are restored right after the one reply.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = rlim_t(written.size() + 10);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QSignalSpy changed(&f.console, &ConsoleController::logChanged);
        f.dataReply({1, 2, 3, 4, 5, 6, 7, 8});
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!f.console.isLogging());
        QVERIFY(f.console.status().startsWith(QStringLiteral("数据文件limit.DAT写入失败: ")));
        QVERIFY(f.console.status().endsWith(QStringLiteral("，已停止记录")));
        QCOMPARE(f.console.logFileText(), QStringLiteral("limit.DAT（写入失败，已停止记录）"));
        QVERIFY(f.console.logFileShown());
        QVERIFY(f.console.isPolling());
        // Whole lines only: the part of the record that fitted is cut off.
        QCOMPARE(fileBytes(QStringLiteral("limit.DAT")), written);
        // Later data replies write nothing more.
        f.dataReply({1, 2, 3, 4, 5, 6, 7, 8});
        QCOMPARE(fileBytes(QStringLiteral("limit.DAT")), written);
#else
        QSKIP("needs a file size limit");
#endif
    }

    // Two thousand appends in a row must all reach the file in order. The first line must already
    // be visible, which shows lines are handed over as they are appended.
    void recordsWrittenInQuickSuccessionAllReachTheFileInOrder() {
        // The disk sync runs beside the writes; a burst of lines keeps it busy
        // while more come, and closing waits for it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("burst.DAT"));
        const QDateTime t(QDate(2026, 12, 12), QTime(9, 5, 7));
        DataLog log;
        QCOMPARE(log.open(path, t), QString());
        for (int i = 0; i < 2000; ++i) {
            const QString line = QStringLiteral("%1\r\n").arg(i);
            QCOMPARE(log.append(line), QString());
            if (i == 0) // handed to the system at once, not at the end
                QVERIFY(fileBytes(path).endsWith("0\r\n"));
        }
        QCOMPARE(log.close(t.addSecs(1)), QString());
        QVERIFY(!log.isOpen());
        const QList<QByteArray> lines = fileBytes(path).split('\n');
        // Splitting on LF leaves each record with its trailing CR, plus an empty piece after the
        // final CR LF: 1 + 2000 + 1 + 1 = 2003.
        QCOMPARE(lines.size(), 2003); // opening, 2000 records, closing, and after the last CR LF
        QVERIFY(lines.first().startsWith("2026")); // the date of the opening line
        for (int i = 0; i < 2000; ++i)
            QCOMPARE(lines[i + 1], QByteArray::number(i) + '\r');
        QVERIFY(lines[2001].startsWith("2026")); // and of the closing line
        QVERIFY(lines[2002].isEmpty());
    }

    // Short waits every 30 lines let the event loop run between bursts. QTRY_VERIFY then waits
    // until at least one sync has happened.
    void aBurstOfLinesIsSyncedOnceASecondNotOncePerLine() {
        // Every line is handed to the system as it is written; the syncs to
        // the disk behind them come at most once a second.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("spaced.DAT"));
        DataLog log;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(log.open(path, QDateTime::currentDateTime()), QString());
        for (int i = 0; i < 300; ++i) {
            QCOMPARE(log.append(QStringLiteral("line\r\n")), QString());
            if (i % 30 == 0)
                QTest::qWait(5);
        }
        QTRY_VERIFY(log.syncCount() >= 1);
        QCOMPARE(fileBytes(path).count("line\r\n"), 300);
        // The bound allows one sync per elapsed second plus two. For example, 1500 ms elapsed
        // allows at most 3 syncs, far fewer than the 300 lines.
        const quint64 allowed = 2 + quint64(clock.elapsed() / 1000);
        QVERIFY2(log.syncCount() <= allowed, qPrintable(QString::number(log.syncCount())));
        QCOMPARE(log.close(QDateTime::currentDateTime()), QString());
    }

    // Destroying a DataLog without closing it keeps all 50 lines. After abandon, append returns
    // the not-open message instead of writing.
    void aLogDroppedRightAfterAWriteKeepsEveryLine() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drop.DAT"));
        {
            DataLog log;
            QCOMPARE(log.open(path, QDateTime::currentDateTime()), QString());
            for (int i = 0; i < 50; ++i)
                QCOMPARE(log.append(QStringLiteral("line\r\n")), QString());
        } // the program ends: no closing line, nothing lost
        QCOMPARE(fileBytes(path).count("line\r\n"), 50);
        DataLog reopened;
        QCOMPARE(reopened.open(path, QDateTime::currentDateTime()), QString());
        reopened.abandon();
        QCOMPARE(reopened.append(QStringLiteral("late\r\n")), QStringLiteral("数据文件未打开"));
    }

    // end() closes the file without a closing line. The two newlines are the opening line and the
    // single record.
    void endClosesTheLogWithoutAClosingLine() {
        LogFixture f;
        f.prompts.inputs.push_back(QStringLiteral("e"));
        f.console.toggleLog();
        f.dataReply({1, 2, 3, 4, 5, 6, 7, 8});
        f.console.end();
        QVERIFY(!f.console.dataLog().isOpen());
        QCOMPARE(fileBytes(QStringLiteral("e.DAT")).count('\n'), 2);
    }

    // startLog bypasses the prompts, and a second call is refused while logging. When the console
    // is destroyed, only the opening line is left in the file.
    void aLogLeftOpenIsClosedWithTheConsole() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("left.DAT"));
        {
            ConsoleFixture f;
            QVERIFY(f.console.startLog(path));
            QVERIFY(!f.console.startLog(path)); // already logging
        }
        QCOMPARE(fileBytes(path).count('\n'), 1);
    }
};

// This runs the tests under a QCoreApplication. The moc include is needed because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(ConsoleLogTest)
#include "tst_console_log.moc"
