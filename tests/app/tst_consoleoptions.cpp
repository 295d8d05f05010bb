// The console's command line: what each option sets, what is refused and
// how, and the program's answer to --help, --version and a bad option
// before any window exists.
#include "app/options.h"

#include <QFile>
#include <QProcess>

#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace qrx;

namespace {

// The options as one line, for tables.
QString describe(const ConsoleOptions& o) {
    // The two-argument arg fills %1 and %2 in one pass, so a "%" inside the port text is not
    // substituted again. An unset protocol prints -1; the table rows show rtu as 0 and ascii as 1.
    return QStringLiteral("port=%1 baud=%2 protocol=%3 address=%4 run=%5 log=%6")
        .arg(o.port, o.baud)
        .arg(o.protocol)
        .arg(o.address)
        .arg(o.run ? 1 : 0)
        .arg(o.log);
}

struct Outcome {
    // -1 stands for a run that timed out or did not end normally, as set by runConsole.
    int code = -1;
    QString out;
    QString err;
};

// The console run to its end with `args`; `platform` is the Qt platform it
// would need for a window.
Outcome runConsole(const QStringList& args, const QString& platform) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits this environment with only the Qt platform replaced.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QRX_CONSOLE_PATH), args);
    Outcome o;
    // After 20 s the child is killed and reaped, and an Outcome with code -1 and empty output is
    // returned.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return o;
    }
    // A crash is also reported as -1, so a test expecting 0 or 2 cannot pass on a crashed run.
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    o.err = QString::fromLocal8Bit(p.readAllStandardError());
    return o;
}

// A platform that cannot make a window: the program would fail at once if
// it tried.
const QString NoDisplay = QStringLiteral("no-such-platform");

} // namespace

class ConsoleOptionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void optionsSetWhatTheWindowWouldBeGiven_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // The baseline with every field unset; each row below differs only in the fields its
        // option sets.
        const QString none = QStringLiteral("port= baud= protocol=-1 address= run=0 log=");
        QTest::newRow("nothing") << QStringList{} << none;
        QTest::newRow("a numbered port")
            << QStringList{"--port", "COM2"}
            << QStringLiteral("port=COM2 baud= protocol=-1 address= run=0 log=");
        QTest::newRow("a device path")
            << QStringList{"--port", "/dev/ttyUSB0"}
            << QStringLiteral("port=/dev/ttyUSB0 baud= protocol=-1 address= run=0 log=");
        QTest::newRow("the simulated bus")
            << QStringList{"--port", "sim"}
            << QStringLiteral("port=sim baud= protocol=-1 address= run=0 log=");
        // The "--opt=value" form is accepted as well as a separate value.
        QTest::newRow("port with =")
            << QStringList{"--port=COM3"}
            << QStringLiteral("port=COM3 baud= protocol=-1 address= run=0 log=");
        // Blanks around a value are trimmed before it is stored.
        QTest::newRow("blanks around the port")
            << QStringList{"--port", " COM4 "}
            << QStringLiteral("port=COM4 baud= protocol=-1 address= run=0 log=");
        // Each of the six accepted rates gets its own row, named by addRow's format.
        for (const char* baud : {"1200", "2400", "4800", "9600", "19200", "38400"})
            QTest::addRow("baud %s", baud)
                << QStringList{"--baud", baud}
                << QStringLiteral("port= baud=%1 protocol=-1 address= run=0 log=").arg(baud);
        QTest::newRow("rtu") << QStringList{"--protocol", "rtu"}
                             << QStringLiteral("port= baud= protocol=0 address= run=0 log=");
        QTest::newRow("ASCII in capitals")
            << QStringList{"--protocol", "ASCII"}
            << QStringLiteral("port= baud= protocol=1 address= run=0 log=");
        QTest::newRow("address 0")
            << QStringList{"--address", "0"}
            << QStringLiteral("port= baud= protocol=-1 address=0 run=0 log=");
        QTest::newRow("address 255")
            << QStringList{"--address", "255"}
            << QStringLiteral("port= baud= protocol=-1 address=255 run=0 log=");
        QTest::newRow("run") << QStringList{"--run"}
                             << QStringLiteral("port= baud= protocol=-1 address= run=1 log=");
        QTest::newRow("log") << QStringList{"--log", "run1.DAT"}
                             << QStringLiteral(
                                    "port= baud= protocol=-1 address= run=0 log=run1.DAT");
        QTest::newRow("a log name is used as given")
            << QStringList{"--log", "run1"}
            << QStringLiteral("port= baud= protocol=-1 address= run=0 log=run1");
        QTest::newRow("everything")
            << QStringList{"--port",    "sim", "--baud", "19200", "--protocol", "ascii",
                           "--address", "17",  "--run",  "--log", "a.DAT"}
            << QStringLiteral("port=sim baud=19200 protocol=1 address=17 run=1 log=a.DAT");
        // A repeated option keeps its last value, so 4800 replaces 1200.
        QTest::newRow("the last of a repeated option")
            << QStringList{"--baud", "1200", "--baud", "4800"}
            << QStringLiteral("port= baud=4800 protocol=-1 address= run=0 log=");
        // A single dash is read like the double-dash long form, for options and flags alike.
        QTest::newRow("single dash") << QStringList{"-port", "COM2", "-run"}
                                     << QStringLiteral("port=COM2 baud= protocol=-1 address= "
                                                       "run=1 log=");
    }
    void optionsSetWhatTheWindowWouldBeGiven() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        ConsoleOptions o;
        QString error;
        QCOMPARE(parseConsoleArguments(args, o, &error), ConsoleParse::Run);
        // A successful parse must leave the error string empty.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(describe(o), expected);
    }

    void helpAndVersionWin_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<ConsoleParse>("expected");
        QTest::newRow("--help") << QStringList{"--help"} << ConsoleParse::Help;
        QTest::newRow("-h") << QStringList{"-h"} << ConsoleParse::Help;
        // --help wins even after valid options that came before it.
        QTest::newRow("--help after others")
            << QStringList{"--port", "COM1", "--help"} << ConsoleParse::Help;
        QTest::newRow("--version") << QStringList{"--version"} << ConsoleParse::Version;
    }
    void helpAndVersionWin() {
        QFETCH(QStringList, args);
        QFETCH(ConsoleParse, expected);
        ConsoleOptions o;
        QString error;
        QCOMPARE(parseConsoleArguments(args, o, &error), expected);
    }

    // Each refusal gives one message naming the option or word at fault; the test also requires it
    // to contain no newline.
    void aBadOptionOrValueIsNamed_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate"} << QStringLiteral("未知选项：--frobnicate");
        QTest::newRow("unknown short option")
            << QStringList{"-x"} << QStringLiteral("未知选项：-x");
        QTest::newRow("a stray word") << QStringList{"COM1"} << QStringLiteral("多余的参数：COM1");
        QTest::newRow("port without its value")
            << QStringList{"--port"} << QStringLiteral("选项 --port 缺少取值");
        QTest::newRow("log without its value after others")
            << QStringList{"--run", "--log"} << QStringLiteral("选项 --log 缺少取值");
        // A port that is blank once trimmed is reported as empty, not as missing.
        QTest::newRow("empty port")
            << QStringList{"--port", " "} << QStringLiteral("--port 的取值为空");
        QTest::newRow("baud 9601")
            << QStringList{"--baud", "9601"}
            << QStringLiteral("--baud 的取值“9601”不是 1200、2400、4800、9600、19200、38400 之一");
        QTest::newRow("baud 115200")
            << QStringList{"--baud", "115200"}
            << QStringLiteral(
                   "--baud 的取值“115200”不是 1200、2400、4800、9600、19200、38400 之一");
        QTest::newRow("protocol tcp") << QStringList{"--protocol", "tcp"}
                                      << QStringLiteral("--protocol 的取值“tcp”应为 rtu 或 ascii");
        QTest::newRow("address 256") << QStringList{"--address", "256"}
                                     << QStringLiteral("--address 的取值“256”应为 0～255 的整数");
        // The "=" form attaches the value -1 directly to --address.
        QTest::newRow("address -1") << QStringList{"--address=-1"}
                                    << QStringLiteral("--address 的取值“-1”应为 0～255 的整数");
        QTest::newRow("address 1.5") << QStringList{"--address", "1.5"}
                                     << QStringLiteral("--address 的取值“1.5”应为 0～255 的整数");
        QTest::newRow("address x") << QStringList{"--address", "x"}
                                   << QStringLiteral("--address 的取值“x”应为 0～255 的整数");
        QTest::newRow("empty log") << QStringList{"--log="} << QStringLiteral("--log 的取值为空");
        // Names that can never be a line, in the poller's words.
        const QString form = QStringLiteral("地址应为 tcp://主机:端口 或 mbtcp://主机:端口");
        QTest::newRow("gateway without host")
            << QStringList{"--port", "tcp://"}
            << QStringLiteral("--port 的取值“tcp://”不是可用的线路：%1（缺少主机）").arg(form);
        QTest::newRow("gateway port beyond 65535")
            << QStringList{"--port", "tcp://host:99999"}
            << QStringLiteral("--port 的取值“tcp://host:99999”不是可用的线路：%1（无法识别）")
                   .arg(form);
        QTest::newRow("modbus tcp with a colon and no port")
            << QStringList{"--port", "mbtcp://host:"}
            << QStringLiteral("--port 的取值“mbtcp://host:”不是可用的线路：%1（缺少端口）")
                   .arg(form);
        // Here --protocol comes before --port, so the ASCII-over-Modbus-TCP check is made on the
        // finished set of options, not as each option is read.
        QTest::newRow("ascii on modbus tcp")
            << QStringList{"--protocol", "ascii", "--port", "mbtcp://10.0.0.5"}
            << QStringLiteral("--protocol ascii：Modbus TCP 线路mbtcp://10.0.0.5没有 ASCII "
                              "帧，其上的模块只能用 rtu");
    }
    void aBadOptionOrValueIsNamed() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        ConsoleOptions o;
        QString said;
        QCOMPARE(parseConsoleArguments(args, o, &said), ConsoleParse::Error);
        QCOMPARE(said, error);
        // One line only, because the program prints it as a single line ahead of the usage text.
        QVERIFY(!said.contains(QLatin1Char('\n')));
    }

    void theUsageNamesEveryOption() {
        // The usage must name every option and both network line forms. Both --help and a bad
        // option print it.
        const QString usage = consoleUsage();
        QVERIFY(usage.startsWith(QStringLiteral("用法: qrx-console")));
        for (const char* option : {"--port", "--baud", "--protocol", "--address", "--run", "--log",
                                   "--help", "--version"})
            QVERIFY2(usage.contains(QLatin1String(option)), option);
        // The network lines "串行口" takes.
        for (const char* line : {"tcp://主机:端口", "mbtcp://主机[:端口]"})
            QVERIFY2(usage.contains(QString::fromUtf8(line)), line);
    }

    // The program itself: these answers come before anything needs a display.
    void helpGoesToStandardOutput() {
        // Exit 0 with the exact usage on stdout and nothing on stderr, under a platform that
        // cannot make a window.
        const Outcome o = runConsole({QStringLiteral("--help")}, NoDisplay);
        QCOMPARE(o.code, 0);
        QCOMPARE(o.out, consoleUsage());
        QVERIFY2(o.err.isEmpty(), qPrintable(o.err));
    }

    void versionGoesToStandardOutput() {
        const Outcome o = runConsole({QStringLiteral("--version")}, NoDisplay);
        QCOMPARE(o.code, 0);
        // The version line is the program name, QRX_VERSION and a newline.
        QCOMPARE(o.out, QStringLiteral("qrx-console %1\n").arg(QStringLiteral(QRX_VERSION)));
        QVERIFY2(o.err.isEmpty(), qPrintable(o.err));
    }

    void aBadOptionExitsTwoWithoutAWindow_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("line");
        QTest::newRow("unknown") << QStringList{"--frobnicate"}
                                 << QStringLiteral("qrx-console: 未知选项：--frobnicate");
        QTest::newRow("bad speed") << QStringList{"--port", "sim", "--baud", "100"}
                                   << QStringLiteral("qrx-console: --baud 的取值“100”不是 1200、"
                                                     "2400、4800、9600、19200、38400 之一");
        // A gateway port above 65535 is refused at parse time, even with --run, before any window
        // or line is opened.
        QTest::newRow("no line at all")
            << QStringList{"--port", "tcp://host:99999", "--run"}
            << QStringLiteral("qrx-console: --port 的取值“tcp://host:99999”不是可用的线路："
                              "地址应为 tcp://主机:端口 或 mbtcp://主机:端口（无法识别）");
    }
    void aBadOptionExitsTwoWithoutAWindow() {
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        const Outcome o = runConsole(args, NoDisplay);
        // A refusal exits with 2 and writes nothing to stdout. Stderr gets the "qrx-console: "
        // error line, then the full usage.
        QCOMPARE(o.code, 2);
        QVERIFY2(o.out.isEmpty(), qPrintable(o.out));
        QCOMPARE(o.err, line + QLatin1Char('\n') + consoleUsage());
    }

    // With a display: the options reach the window, Run is pressed and the
    // data log fills.
    void theProgramRunsAndLogsAsTold_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("module 1 in RTU") << QStringList{"--port", "sim", "--address", "1"};
        QTest::newRow("module 17 in ASCII")
            << QStringList{"--port", "sim", "--protocol", "ascii", "--address", "17"};
    }
    void theProgramRunsAndLogsAsTold() {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("run.DAT"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window exist without a real display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QRX_CONSOLE_PATH),
                args + QStringList{QStringLiteral("--run"), QStringLiteral("--log"), log});
        QVERIFY(p.waitForStarted());
        // The start-up reads, then the channel data every 300 ms.
        auto lines = [&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
        };
        // Waits up to 15 s for four newlines (the opening line plus three records), then kills the
        // child whether or not they arrived.
        const bool filled = QTest::qWaitFor([&] { return lines() >= 4; }, 15000);
        p.kill();
        p.waitForFinished();
        // On failure, whatever the child wrote to stderr is shown.
        QVERIFY2(filled, p.readAllStandardError().constData());
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> written = f.readAll().split('\n');
        // The opening line, then records of eight values (the window never
        // scanned, so the model is not known).
        QVERIFY(QString::fromLocal8Bit(written[0]).contains(QStringLiteral("年")));
        // Once runs of blanks are collapsed, each record must split into exactly nine fields.
        for (int i = 1; i < 4; ++i)
            QCOMPARE(written[i].simplified().split(' ').size(), 9);
    }

    // Sent SIGTERM (a shutdown, kill) or SIGHUP (the desktop session ends),
    // the console closes its data log with the closing line and ends.
    void aStopSignalClosesTheDataLog_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        // SIGINT is exercised too, with the same expectations as the two signals named above.
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void aStopSignalClosesTheDataLog() {
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("run.DAT"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QRX_CONSOLE_PATH),
                {"--port", "sim", "--address", "1", "--run", "--log", log});
        QVERIFY(p.waitForStarted());
        auto lines = [&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>{};
        };
        QVERIFY(QTest::qWaitFor([&] { return lines().size() >= 4; }, 15000));
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(10000));
        // A normal exit with code 0 shows the signal was caught and handled. If the default action
        // had ended the process, QProcess would report a crash.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QList<QByteArray> written = lines();
        // Splitting on '\n' leaves an empty last piece only if the file ends with a newline, so no
        // record was cut off.
        QVERIFY(written.last().isEmpty()); // whole lines only
        // The closing line is second to last and carries a date, like the opening line.
        const QString closing = QString::fromLocal8Bit(written[written.size() - 2]);
        QVERIFY2(closing.contains(QStringLiteral("年")), qPrintable(closing));
        // Every line between the opening and closing lines must be a full nine-field record.
        for (qsizetype i = 1; i < written.size() - 2; ++i)
            QCOMPARE(written[i].simplified().split(' ').size(), 9);
    }
};

// The test process itself makes no widgets; windows exist only in the child programs, so no GUI
// application object is needed.
QTEST_GUILESS_MAIN(ConsoleOptionsTest)
#include "tst_consoleoptions.moc"
