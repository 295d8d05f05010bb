// qrx-poll as a program: its answers to --help, --version and bad options,
// its exit codes, polling qrx-modsim on a pseudo-terminal into records and
// data logs, a clean stop on a signal, and a device that vanishes and comes
// back.
#include "tests/tools/processes.h"
#include "tools/qrx-poll/polloptions.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using namespace qrx::test;

namespace {

// Path of the qrx-poll binary, fixed at build time by the QRX_POLL_PATH macro; every test below
// starts this one program, either through runPoll or by hand through Child or QProcess.
const QString Poll = QStringLiteral(QRX_POLL_PATH);

// A finished run's exit code, standard output and standard error. The code stays -1 when the
// program failed to start or was killed for running too long, so a test expecting 0, 1 or 2 fails
// on it.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// qrx-poll run to its end.
Outcome runPoll(const QStringList& args, int timeoutMs = 20000) {
    Child c;
    Outcome o;
    if (!c.start(Poll, args))
        return o;
    // A run that outlasts timeoutMs (20 s unless given) is killed with SIGKILL. Only standard
    // error is kept, to explain the failure, and the code stays -1.
    if (!c.waitForEnd(timeoutMs)) {
        c.kill(SIGKILL);
        o.err = c.err();
        return o;
    }
    // Read only once the program has ended on its own, so the code is the one qrx-poll chose.
    o.code = c.exitCode();
    o.out = c.out();
    o.err = c.err();
    return o;
}

// Splits on CRLF, the line ending of the *.DAT logs; a file ending lines in a bare newline would
// come back as one element. An unreadable file yields a single "(missing …)" line, so size checks
// fail and name the path.
QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("(missing %1)").arg(path)};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Numbers after the time in a *.DAT record.
int valuesIn(const QString& record) {
    // Collapses runs of blanks, then subtracts one for the time token, which must hold no blank.
    // For example, "10:15:02   21.5  22.0" becomes three tokens, giving 2.
    return int(record.simplified().split(QLatin1Char(' ')).size()) - 1;
}

// The summary line of one module on standard error: requests, replies,
// time-outs, check errors, refusals, readings.
QList<int> summaryOf(const QString& err, const QString& line, int address) {
    // One line of standard error, anchored at both ends: the escaped line name, blanks, the
    // address, then exactly six numbers. The blank required after the address keeps address 1 from
    // matching a line for 17. For example, "sim   99   12 0 12 0 0 0" yields {12, 0, 12, 0, 0, 0}.
    const QRegularExpression re(QStringLiteral("^%1\\s+%2((?:\\s+\\d+){6})$")
                                    .arg(QRegularExpression::escape(line))
                                    .arg(address),
                                QRegularExpression::MultilineOption);
    const auto m = re.match(err);
    QList<int> figures;
    // With no matching line the list stays empty, so the callers' size checks against six fail
    // before any figure is indexed.
    if (m.hasMatch())
        for (const QString& n : m.captured(1).simplified().split(QLatin1Char(' ')))
            figures << n.toInt();
    return figures;
}

} // namespace

// Each private slot is a Qt Test case; a slot ending in _data supplies the rows for the slot of
// the same name without it.
class PollProcessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helpAndVersionGoToStandardOutput() {
        Outcome o = runPoll({QStringLiteral("--help")});
        QCOMPARE(o.code, 0);
        // Compared whole against poll::usage(), so any change to the usage text is tested without
        // editing this file.
        QCOMPARE(o.out, poll::usage());
        QVERIFY(o.err.isEmpty());
        o = runPoll({QStringLiteral("--version")});
        QCOMPARE(o.code, 0);
        // The version line is the program name, a blank and QRX_VERSION, ending in one newline.
        QCOMPARE(o.out, QStringLiteral("qrx-poll %1\n").arg(QStringLiteral(QRX_VERSION)));
    }

    void aBadCommandLineExitsTwo_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("line");
        // With no arguments at all, the missing --port is the error reported.
        QTest::newRow("nothing") << QStringList{} << QStringLiteral("至少需要一个 --port");
        QTest::newRow("unknown") << QStringList{"--port", "sim", "--frob"}
                                 << QStringLiteral("未知选项：--frob");
        QTest::newRow("bad address")
            << QStringList{"--port", "sim", "--module", "300"}
            << QStringLiteral("--module 的取值“300”应为 地址[:rtu|ascii]，地址 1～255");
        // A name that can never be a line is a bad command line: a service
        // does not restart on it (RestartPreventExitStatus=2).
        QTest::newRow("no line at all")
            << QStringList{"--port", "mbtcp://host:", "--module", "1", "--duration", "1"}
            << QStringLiteral("--port 的取值“mbtcp://host:”不是可用的线路：地址应为 "
                              "tcp://主机:端口 或 mbtcp://主机:端口（缺少端口）");
        // A Modbus TCP line takes only RTU modules; asking for ASCII on it is refused before any
        // connection is tried.
        QTest::newRow("ascii on modbus tcp")
            << QStringList{"--port", "mbtcp://127.0.0.1:1", "--module", "1:ascii"}
            << QStringLiteral("--module 1:ascii：Modbus TCP 线路mbtcp://127.0.0.1:1没有 ASCII "
                              "帧，其上的模块只能用 rtu");
        // A mistyped scheme would be tried as a serial device for ever.
        QTest::newRow("a mistyped scheme")
            << QStringList{"--port", "tpc://127.0.0.1:4001", "--module", "1"}
            << QStringLiteral("--port 的取值“tpc://127.0.0.1:4001”不是可用的线路：方案“tpc://”像是"
                              "写错了，应为 tcp://127.0.0.1:4001");
    }
    // A bad command line gives exit code 2 and nothing on standard output. Standard error is
    // exactly the prefixed one-line message followed by the usage, so a message spanning two lines
    // fails here.
    void aBadCommandLineExitsTwo() {
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        const Outcome o = runPoll(args);
        QCOMPARE(o.code, 2);
        QVERIFY(o.out.isEmpty());
        QCOMPARE(o.err, QStringLiteral("qrx-poll: ") + line + QLatin1Char('\n') + poll::usage());
    }

    // A line absent at the start is no error for a service: it is said
    // once, tried again while the run lasts, and polled once it is there;
    // --duration still ends the run on time.
    void aLineAbsentAtTheStartIsSaidOnceAndTriedAgain_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("said");
        QTest::newRow("a device not plugged in") << "/dev/qrx-no-such-port"
                                                 << "串口/dev/qrx-no-such-port无法打开";
        // The port comes from freePort(), and this row expects the connection to it to be refused.
        QTest::newRow("a host that refuses") << QStringLiteral("tcp://127.0.0.1:%1").arg(freePort())
                                             << "无法打开: 连接被拒绝，自动重试";
        // The reserved .invalid domain never resolves, so this row always reaches the
        // host-not-found message.
        QTest::newRow("a host that is not found") << "mbtcp://qrx-no-such-host.invalid:502"
                                                  << "无法打开: 找不到主机，自动重试";
    }
    void aLineAbsentAtTheStartIsSaidOnceAndTriedAgain() {
        QFETCH(QString, port);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("x.DAT"));
        // The run lasts 2.5 s, long enough for several attempts to open the line, while each
        // report must appear only once.
        const Outcome o =
            runPoll({"--port", port, "--module", "1", "--log", log, "--duration", "2.5"});
        QCOMPARE(o.code, 1); // nothing read
        // No record; at most the module's loss, as an event.
        for (const QString& line : o.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(line.endsWith(QStringLiteral("地址1  通信中断 出现")), qPrintable(o.out));
        QVERIFY2(o.err.contains(said), qPrintable(o.err));
        // The count of exactly one is what shows the retries stay silent.
        QVERIFY2(o.err.count(QStringLiteral("无法打开")) == 1, qPrintable(o.err));
    }

    void aDevicePluggedInAfterTheStartIsPolled() {
        QTemporaryDir dir;
        // The link path lies inside an empty temporary directory, so nothing exists there when
        // qrx-poll starts.
        const QString link = dir.filePath(QStringLiteral("ttyQRX"));
        Child poll;
        QVERIFY(poll.start(
            Poll, {"--port", link, "--module", "1", "--interval", "100", "--format", "csv"}));
        // Waiting for the first report that the line cannot be opened makes sure the poller has
        // already failed once before the device appears.
        QVERIFY(
            poll.waitFor([&] { return poll.err().contains(QStringLiteral("无法打开")); }, 5000));
        QVERIFY(poll.running());
        Modsim sim;
        // The simulator is given the same link path, so its terminal appears under the name
        // qrx-poll keeps trying.
        QVERIFY(sim.start({QStringLiteral("1:rtu:2")}, link));
        // With csv, the first line is the heading, so three lines mean at least two readings
        // arrived after the device appeared.
        QVERIFY2(poll.waitFor([&] { return poll.outLines().size() >= 3; }, 15000),
                 qPrintable(poll.err()));
        QVERIFY2(poll.err().contains(QStringLiteral("线路已恢复")), qPrintable(poll.err()));
        // Recovery is announced, but the first failure to open is still the only one reported.
        QCOMPARE(poll.err().count(QStringLiteral("无法打开")), 1);
        QCOMPARE(poll.stop(SIGINT), 0);
        QCOMPARE(sim.stop(), 0);
    }

    void aGatewayStartedAfterThePollerIsPolled() {
        // The same port is used twice: the poller is refused on it first, and the simulator serves
        // it later with --tcp.
        const int port = freePort();
        Child poll;
        QVERIFY(poll.start(Poll, {"--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port),
                                  "--module", "1", "--interval", "100", "--format", "csv"}));
        QVERIFY(
            poll.waitFor([&] { return poll.err().contains(QStringLiteral("连接被拒绝")); }, 5000));
        Modsim sim;
        // The simulator only starts listening once the refusal has been seen.
        QVERIFY(sim.start({QStringLiteral("1:rtu:2")}, {},
                          {QStringLiteral("--tcp"), QString::number(port)}));
        QVERIFY2(poll.waitFor([&] { return poll.outLines().size() >= 3; }, 15000),
                 qPrintable(poll.err()));
        QCOMPARE(poll.err().count(QStringLiteral("无法打开")), 1);
        QCOMPARE(poll.stop(SIGINT), 0);
        QCOMPARE(sim.stop(), 0);
    }

    void noModuleAnsweringExitsOne() {
        // Address 99 is not on the simulated bus.
        const Outcome o = runPoll({"--port", "sim", "--module", "99", "--duration", "1.5"});
        QCOMPARE(o.code, 1);
        // No record; the loss of the module is the one event.
        const QStringList out = o.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Standard output holds exactly one line, the loss event; no reading record appears.
        QCOMPARE(out.size(), 1);
        QVERIFY2(out[0].endsWith(QStringLiteral("  sim  地址99  通信中断 出现")),
                 qPrintable(o.out));
        QVERIFY2(o.err.contains(QStringLiteral("sim 地址99 连续3次超时，每5秒重试")),
                 qPrintable(o.err));
        const QList<int> s = summaryOf(o.err, QStringLiteral("sim"), 99);
        QCOMPARE(s.size(), 6);
        // In the summary, requests (s[0]) equal time-outs (s[2]), and replies (s[1]) are zero.
        QCOMPARE(s[0], s[2]); // every request timed out
        QCOMPARE(s[1], 0);
        // The closing line restates the request count from the summary, so both must agree.
        QVERIFY2(
            o.err.endsWith(
                QStringLiteral("qrx-poll: sim 地址99：未读到数据（发出 %1 个请求，没有应答）\n")
                    .arg(s[0])),
            qPrintable(o.err));
    }

    void aCountOrDurationEndsInFailureWhenAModuleGaveNoReading_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("words");
        // Address 1 answers on the simulated bus and 99 does not.
        const QStringList two{"--port", "sim", "--module", "1", "--module", "99"};
        QTest::newRow("count, one module silent")
            << two + QStringList{"--count", "2"} << 1
            << QStringList{"qrx-poll: sim 地址99：未读到数据（发出 3 个请求，没有应答）"};
        // With a duration, the number of requests depends on timing, so only the beginning of the
        // line is matched.
        QTest::newRow("duration, one module silent")
            << two + QStringList{"--duration", "1.5"} << 1
            << QStringList{"qrx-poll: sim 地址99：未读到数据（发出"};
        // Address 200 answers too, so every module is read and the exit code is 0.
        QTest::newRow("count, every module read")
            << QStringList{"--port", "sim", "--module", "1", "--module", "200", "--count", "2"} << 0
            << QStringList{};
        // A second --port opens a new line; the --name and --module after it belong to that line.
        // /dev/ptmx opens a new pseudo-terminal with nothing on the other end, so address 5 never
        // answers.
        QTest::newRow("two lines, the second silent")
            << QStringList{"--port", "sim",  "--module", "1", "--port",  "/dev/ptmx",
                           "--name", "无人", "--module", "5", "--count", "2"}
            << 1 << QStringList{"qrx-poll: 无人 地址5：未读到数据（发出 3 个请求，没有应答）"};
    }
    void aCountOrDurationEndsInFailureWhenAModuleGaveNoReading() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QStringList, words);
        const Outcome o = runPoll(args);
        QVERIFY2(o.code == code, qPrintable(o.err));
        // The last words follow the summary.
        const QStringList err = o.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Takes the last words.size() lines of standard error; with no expected words this is
        // empty and the loop does nothing.
        const QStringList last = err.mid(err.size() - words.size());
        for (qsizetype i = 0; i < words.size(); ++i)
            QVERIFY2(last[i].startsWith(words[i]), qPrintable(o.err));
        // With no expected words, the no-data message must not appear anywhere in the output.
        if (words.isEmpty())
            QVERIFY2(!o.err.contains(QStringLiteral("未读到数据")), qPrintable(o.err));
        // This message must not appear in any of these rows, whether or not a module stayed
        // silent.
        QVERIFY2(!o.err.contains(QStringLiteral("没有模块应答设备标识")), qPrintable(o.err));
    }

    void theFirstReadingComesAtOnceWhateverTheInterval() {
        // The start-up goes at the line's pace: each module's first reading
        // is there long before the first interval of 15 s is up.
        const Outcome o = runPoll({"--port", "sim", "--module", "1", "--module", "200",
                                   "--interval", "15000", "--count", "1", "--format", "csv"},
                                  10000);
        QVERIFY2(o.code == 0, qPrintable(o.err));
        const QStringList rows = o.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(rows.size() == 3, qPrintable(o.out + o.err)); // the heading and a reading each
        // The third CSV column is the address. Only one row each for 1 and 200 sums to 201; two
        // rows of one module would give 2 or 400.
        QCOMPARE(rows[1].section(QLatin1Char(','), 2, 2).toInt() +
                     rows[2].section(QLatin1Char(','), 2, 2).toInt(),
                 201);
    }

    void aStopBeforeAnyRequestSaysSo_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void aStopBeforeAnyRequestSaysSo() {
        // A network line that refuses: no request can go out.
        QFETCH(int, signal);
        const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(freePort());
        Child poll;
        QVERIFY(poll.start(Poll, {"--port", url, "--module", "1"}));
        // The retry message shows the refusal has happened before the signal is sent.
        QVERIFY(
            poll.waitFor([&] { return poll.err().contains(QStringLiteral("自动重试")); }, 5000));
        // A stop before any request exits with 1, for either signal.
        QCOMPARE(poll.stop(signal), 1);
        const QString err = poll.err();
        QVERIFY2(err.endsWith(QStringLiteral("qrx-poll: 在发出第一个请求之前已停止\n")),
                 qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("没有模块应答设备标识")), qPrintable(err));
        QCOMPARE(summaryOf(
                     err, QStringLiteral("127.0.0.1_%1").arg(url.section(QLatin1Char(':'), -1)), 1),
                 (QList<int>{0, 0, 0, 0, 0, 0}));
    }

    void pollsModulesOnAPseudoTerminalIntoRecordsAndLogs() {
        Modsim sim;
        QVERIFY(sim.start({QStringLiteral("1:rtu:2"), QStringLiteral("17:ascii:3")}));
        QTemporaryDir dir;
        const Outcome o =
            runPoll({"--port", sim.path(), "--module", "1", "--module", "17:ascii", "--count", "3",
                     "--format", "csv", "--log", dir.filePath(QStringLiteral("run.DAT"))});
        QVERIFY2(o.code == 0, qPrintable(o.err));
        const QStringList rows = o.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Seven rows: the heading, then three readings for each of the two modules.
        QVERIFY2(rows.size() == 7, qPrintable(o.out + o.err));
        // The state's columns after the readings (tst_pollstate looks at them).
        QCOMPARE(rows[0], QStringLiteral("time,line,address,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,aux,"
                                         "upper,lower,inputs,outputs,enables"));
        // The line is named by the file name of the simulator's terminal path, without its
        // directory.
        const QString line = QFileInfo(sim.path()).fileName();
        // A tally indexed by address; the array covers 0 to 255, the full range of addresses.
        int perModule[256] = {};
        for (int i = 1; i < rows.size(); ++i) {
            const QStringList f = rows[i].split(QLatin1Char(','));
            QCOMPARE(f.size(), 17);
            QVERIFY2(QDateTime::fromString(f[0], Qt::ISODateWithMs).isValid(), qPrintable(f[0]));
            // The time must end in milliseconds and a numeric ±hh:mm offset; a trailing Z does not
            // match.
            QVERIFY2(QRegularExpression(QStringLiteral("\\.\\d{3}[+-]\\d\\d:\\d\\d$"))
                         .match(f[0])
                         .hasMatch(),
                     qPrintable(f[0]));
            QCOMPARE(f[1], line);
            const int address = f[2].toInt();
            ++perModule[address];
            QCOMPARE(f[11].isEmpty(), address == 1); // the cold junction of model 3 only
        }
        QCOMPARE(perModule[1], 3);
        QCOMPARE(perModule[17], 3);

        // One log per module, as the console writes it.
        for (int address : {1, 17}) {
            // --log run.DAT becomes one file per module, with the address added before the
            // extension: run-1.DAT and run-17.DAT.
            const QStringList log =
                fileLines(dir.filePath(QStringLiteral("run-%1.DAT").arg(address)));
            // Five lines: an opening time line, three readings and a closing time line. Both time
            // lines carry 年.
            QCOMPARE(log.size(), 5);
            QVERIFY(log.first().contains(QStringLiteral("年")));
            QVERIFY(log.last().contains(QStringLiteral("年")));
            for (int i = 1; i <= 3; ++i)
                QCOMPARE(valuesIn(log[i]), address == 17 ? 9 : 8);
        }
        // The summary: identification, system information and three readings.
        for (int address : {1, 17})
            QVERIFY2(summaryOf(o.err, line, address) == (QList<int>{5, 5, 0, 0, 0, 3}),
                     qPrintable(o.err));
        QCOMPARE(sim.stop(), 0);
    }

    void aRestartAppendsToTheLogs_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("linesPerRun"); // with 2 readings
        // Each run of a *.DAT log is two readings between an opening and a closing time line, so
        // four lines per run.
        QTest::newRow("*.DAT") << QStringLiteral("kiln.DAT") << 4;
        QTest::newRow("CSV") << QStringLiteral("kiln.csv") << 2;
        QTest::newRow("JSON lines") << QStringLiteral("kiln.json") << 2;
    }
    void aRestartAppendsToTheLogs() {
        // A service restarted (a reboot, systemctl restart) keeps what the
        // runs before it logged.
        QFETCH(QString, file);
        QFETCH(int, linesPerRun);
        QTemporaryDir dir;
        const QString log = dir.filePath(file);
        // Two identical runs write to the same file, one after the other.
        for (int run = 1; run <= 2; ++run) {
            const Outcome o =
                runPoll({"--port", "sim", "--module", "1", "--count", "2", "--log", log});
            QVERIFY2(o.code == 0, qPrintable(o.err));
        }
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The pattern accepts both CRLF (the *.DAT logs) and a bare newline, so one split serves
        // every format.
        const QStringList lines =
            QString::fromUtf8(f.readAll())
                .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
        const bool csv = file.endsWith(QLatin1String(".csv"));
        // CSV adds only one heading for both runs, for example 2·2+1 = 5 lines; the second run
        // must not repeat it.
        QCOMPARE(lines.size(), 2 * linesPerRun + (csv ? 1 : 0));
        if (csv)
            QCOMPARE(lines.count(lines.first()), 1); // one header
        if (file.endsWith(QLatin1String(".DAT")))
            for (int i : {0, 3, 4, 7})
                QVERIFY2(lines[i].contains(QStringLiteral("年")), qPrintable(lines[i]));
    }

    void aFileThatIsNotALogIsRefusedAndKept() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.DAT"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kiln 2 relined on Monday\n");
        f.close();
        const Outcome o =
            runPoll({"--port", "sim", "--module", "1", "--count", "1", "--log", path});
        // An existing file whose first line is not a time line makes qrx-poll exit with 2 before
        // polling, and nothing goes to standard output.
        QCOMPARE(o.code, 2);
        QVERIFY(o.out.isEmpty());
        QCOMPARE(o.err,
                 QStringLiteral("qrx-poll: --log：文件%1已存在，但不是*.DAT 数据记录"
                                "（第一行不是开始记录的时间行）；它不会被覆盖，请换一个文件名\n")
                     .arg(path));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is reopened to show its bytes are exactly as written.
        QCOMPARE(f.readAll(), QByteArray("kiln 2 relined on Monday\n"));
    }

    void theLinePaceReadsEveryReply_data() {
        QTest::addColumn<QString>("module"); // as qrx-modsim serves it
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        // %1 is filled with the line's name in the test below.
        const QString tooShort =
            QStringLiteral("qrx-poll: %1: 间隔50毫秒短于一次通讯所需，按线路速度轮询\n");
        // An ASCII exchange at 9600 takes about 80 ms: the time-out is the
        // line's, not the interval's.
        QTest::newRow("9600 ASCII, --interval 50")
            << QStringLiteral("17:ascii:3")
            << QStringList{"--module", "17:ascii", "--interval", "50"} << tooShort;
        // An interval of 0 asks for the line's own pace, so no warning is expected.
        QTest::newRow("9600 ASCII, --interval 0")
            << QStringLiteral("17:ascii:3")
            << QStringList{"--module", "17:ascii", "--interval", "0"} << QString();
        // The baud rate given to qrx-poll matches the simulator's 38400, and again no warning is
        // expected.
        QTest::newRow("38400 RTU, --interval 0")
            << QStringLiteral("1:rtu:3:38400")
            << QStringList{"--baud", "38400", "--module", "1", "--interval", "0"} << QString();
    }
    void theLinePaceReadsEveryReply() {
        QFETCH(QString, module);
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        Modsim sim;
        QVERIFY(sim.start({module}));
        const QString line = QFileInfo(sim.path()).fileName();
        const Outcome o =
            runPoll(QStringList{"--port", sim.path()} + args + QStringList{"--count", "5"});
        QVERIFY2(o.code == 0, qPrintable(o.err));
        // Five readings in the default format give exactly five newline-ended lines, with no
        // heading.
        QCOMPARE(o.out.count(QLatin1Char('\n')), 5);
        const QString summary = QStringLiteral("线路      地址");
        // Everything before the summary heading must be exactly the expected warning, or nothing.
        // If the heading is missing, indexOf gives -1, left() returns all of standard error, and
        // the comparison fails.
        QCOMPARE(o.err.left(o.err.indexOf(summary)), said.isEmpty() ? QString() : said.arg(line));
        // Identification, system information and five readings; nothing
        // timed out, nothing failed its check.
        const int address = module.section(QLatin1Char(':'), 0, 0).toInt();
        // Seven requests: identification, system information and five readings.
        QVERIFY2(summaryOf(o.err, line, address) == (QList<int>{7, 7, 0, 0, 0, 5}),
                 qPrintable(o.err));
        QCOMPARE(sim.stop(), 0);
    }

    void aSignalStopsCleanly_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void aSignalStopsCleanly() {
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("sig.DAT"));
        Child poll;
        QVERIFY(poll.start(Poll, {"--port", "sim", "--module", "17:ascii", "--format", "json",
                                  "--interval", "100", "--log", log}));
        // JSON output has no heading, so this waits for three records.
        QVERIFY(poll.waitFor([&] { return poll.outLines().size() >= 3; }, 10000));
        QVERIFY2(poll.stop(signal) == 0, qPrintable(poll.err()));
        // Every reading received is a record and a line of the log.
        const QStringList records = poll.outLines();
        for (const QString& r : records) {
            // Each line of standard output must be one JSON object on its own.
            const QJsonObject o = QJsonDocument::fromJson(r.toUtf8()).object();
            QCOMPARE(o[QStringLiteral("line")].toString(), QStringLiteral("sim"));
            QCOMPARE(o[QStringLiteral("address")].toInt(), 17);
            QVERIFY(o[QStringLiteral("aux")].isDouble());
        }
        const QStringList lines = fileLines(log);
        // The log holds every record plus its opening and closing time lines, so the stop still
        // closed it.
        QCOMPARE(lines.size(), records.size() + 2);
        QVERIFY(lines.last().contains(QStringLiteral("年")));
        const QList<int> s = summaryOf(poll.err(), QStringLiteral("sim"), 17);
        QVERIFY2(s.size() == 6, qPrintable(poll.err()));
        // Readings counted in the summary equal the records printed; none is lost when the signal
        // arrives.
        QCOMPARE(s[5], records.size());
        // Requests number at least the records plus two, the identification and system-information
        // requests made before any reading.
        QVERIFY(s[0] >= records.size() + 2);
    }

    void aClosedOutputIsAStop_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("text") << QStringLiteral("text");
        QTest::newRow("csv") << QStringLiteral("csv");
        QTest::newRow("json") << QStringLiteral("json");
    }
    void aClosedOutputIsAStop() {
        // qrx-poll … | head -n 3: the reader goes after three lines.
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("head.DAT"));
        QProcess poll;
        QProcess head;
        // qrx-poll's standard output feeds head's standard input, so head exiting closes the read
        // end of the pipe.
        poll.setStandardOutputProcess(&head);
        head.start(QStringLiteral("head"), {QStringLiteral("-n"), QStringLiteral("3")});
        poll.start(Poll, {"--port", "sim", "--module", "1", "--interval", "50", "--format", format,
                          "--log", log});
        QVERIFY(poll.waitForStarted(10000));
        // head ends after printing three lines, while qrx-poll is still polling.
        QVERIFY(head.waitForFinished(20000));
        QCOMPARE(head.readAllStandardOutput().count('\n'), 3);
        QVERIFY2(poll.waitForFinished(10000), "qrx-poll went on after its output closed");
        const QString err = QString::fromUtf8(poll.readAllStandardError());
        // The exit must be normal with code 0 rather than death by SIGPIPE, and the message about
        // the closed output must be present.
        QCOMPARE(poll.exitStatus(), QProcess::NormalExit); // not killed by SIGPIPE
        QVERIFY2(poll.exitCode() == 0, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("qrx-poll: 标准输出已关闭，停止轮询")),
                 qPrintable(err));
        const QList<int> s = summaryOf(err, QStringLiteral("sim"), 1);
        // At least two readings must be counted, whatever the format; the exact number depends on
        // when head left.
        QVERIFY2(s.size() == 6 && s[5] >= 2, qPrintable(err));
        // The log is finished with its closing line, and holds every reading.
        const QStringList lines = fileLines(log);
        // The log holds every reading counted, including any made after head had gone, plus its
        // opening and closing lines.
        QVERIFY2(lines.size() == s[5] + 2, qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.last().contains(QStringLiteral("年")));
    }

    void aHangUpStopsCleanlyUnlessIgnored() {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("hup.DAT"));
        Child poll;
        QVERIFY(poll.start(Poll,
                           {"--port", "sim", "--module", "1", "--interval", "100", "--log", log}));
        QVERIFY(poll.waitFor([&] { return poll.outLines().size() >= 2; }, 10000));
        // A hang-up alone ends the run with 0 and leaves the log closed with its time line.
        QCOMPARE(poll.stop(SIGHUP), 0);
        QVERIFY(fileLines(log).last().contains(QStringLiteral("年")));
        QVERIFY(summaryOf(poll.err(), QStringLiteral("sim"), 1).size() == 6);

        // Started by nohup, it keeps running through a hang-up.
        Child kept;
        // nohup starts qrx-poll with the hang-up signal ignored; the same SIGHUP must then leave
        // it running.
        QVERIFY(kept.start(QStringLiteral("nohup"),
                           {Poll, "--port", "sim", "--module", "1", "--interval", "100"}));
        QVERIFY(kept.waitFor([&] { return kept.outLines().size() >= 1; }, 10000));
        ::kill(pid_t(kept.pid()), SIGHUP);
        const qsizetype before = kept.outLines().size();
        // Two more records after the hang-up show that polling carried on.
        QVERIFY(kept.waitFor([&] { return kept.outLines().size() >= before + 2; }, 5000));
        QVERIFY(kept.running());
        QCOMPARE(kept.stop(SIGTERM), 0);
    }

    void aDeviceThatVanishesIsTriedEverySecondAndPollingResumes() {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyQRX"));
        // Held by pointer so the simulator can be replaced by a fresh one under the same link
        // later.
        auto sim = std::make_unique<Modsim>();
        QVERIFY(sim->start({QStringLiteral("1:rtu:2")}, link));
        Child poll;
        QVERIFY(poll.start(
            Poll, {"--port", link, "--module", "1", "--interval", "100", "--format", "csv"}));
        QVERIFY(poll.waitFor([&] { return poll.outLines().size() >= 3; }, 10000));
        // The simulator ends: its terminal and the link go.
        QCOMPARE(sim->stop(), 0);
        QVERIFY(
            poll.waitFor([&] { return poll.err().contains(QStringLiteral("自动重试")); }, 5000));
        const qsizetype before = poll.outLines().size();
        // For 2.5 s, at one attempt a second, several attempts to reopen are made while the line
        // is gone.
        QTest::qWait(2500);
        // Those attempts stay silent: standard error still holds the one line reporting the loss.
        QVERIFY2(poll.err().count(QLatin1Char('\n')) == 1, qPrintable(poll.err()));
        // The report names the line by the link's file name.
        QVERIFY2(poll.err().startsWith(QStringLiteral("qrx-poll: ttyQRX: ")),
                 qPrintable(poll.err()));
        // No record is printed while the device is absent.
        QCOMPARE(poll.outLines().size(), before);
        QVERIFY(poll.running());

        // A new one under the same name.
        sim = std::make_unique<Modsim>();
        QVERIFY(sim->start({QStringLiteral("1:rtu:2")}, link));
        // Three new records within 5 s show that polling resumed on the new device.
        QVERIFY(poll.waitFor([&] { return poll.outLines().size() >= before + 3; }, 5000));
        QVERIFY2(poll.err().contains(QStringLiteral("线路已恢复")), qPrintable(poll.err()));
        QCOMPARE(poll.stop(SIGINT), 0);
        // The summary is looked up under the link's file name, the line's name throughout this
        // test.
        const QList<int> s = summaryOf(poll.err(), QStringLiteral("ttyQRX"), 1);
        QVERIFY2(s.size() == 6, qPrintable(poll.err()));
        QVERIFY2(s[2] == 0, qPrintable(poll.err())); // no time-outs while the line was down
        QCOMPARE(sim->stop(), 0);
    }
};

QTEST_GUILESS_MAIN(PollProcessTest)
#include "tst_pollprocess.moc"
