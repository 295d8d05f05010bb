// qrx-modsim's network gateways as a program: their options, mbpoll over
// Modbus TCP (libmodbus, nobody's code here), the pseudo-terminal and both
// gateways used at once, and qrx-poll over both kinds of network line. A
// missing peer fails the test with the package to install.
#include "sim/modsimoptions.h"
#include "tests/sim/modsimprocess.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace qrx::sim;
using namespace qrx::sim::test;

namespace {

// Outcome of one external tool run. The code stays -1 when the tool timed out or did not exit
// normally, so a comparison against 0 or 1 fails in those cases.
struct Result {
    int code = -1;
    QString out;
};

// Runs program with stdout and stderr merged into one text and waits up to ms (20 s by default).
// On timeout it kills the process, reaps it and puts "(timed out)" before whatever had been
// printed, so a failing assertion still shows the partial output.
Result runTool(const QString& program, const QStringList& args, int ms = 20000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        r.out = QStringLiteral("(timed out)") + QString::fromUtf8(p.readAll());
        return r;
    }
    // A crash is reported as -1 whatever exitCode() holds.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

// The "[ref]: value" lines of an mbpoll read.
QMap<int, int> values(const QString& out) {
    QMap<int, int> v;
    // MultilineOption anchors the pattern at each line, so "[3]:  1" and "[4]: -2" each become one
    // entry while mbpoll's header and status lines are skipped. The pattern is static, so it is
    // compiled only once.
    static const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(-?\\d+)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        // A repeated reference keeps its last value, so the map's size counts distinct references.
        v.insert(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return v;
}

// The gateway address that qrx-modsim printed: "tcp://127.0.0.1:N".
QString gateway(const QString& out, const QString& scheme) {
    const auto m =
        QRegularExpression(QStringLiteral("\\b%1://127\\.0\\.0\\.1:(\\d+)").arg(scheme)).match(out);
    // Gives the whole matched URL, or an empty string when no such line was printed, which portOf
    // then turns into port 0.
    return m.hasMatch() ? m.captured(0) : QString();
}

int portOf(const QString& url) {
    return url.section(QLatin1Char(':'), -1).toInt();
}

QString mbpollPath() {
    // Empty when mbpoll is not on PATH; the tests turn that into a failure, not a skip.
    return QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
}

// mbpoll over Modbus TCP to the gateway, 0-based, one poll.
QStringList mbpollTcp(int port, const QStringList& what) {
    // -0 makes references 0-based, -1 polls only once and -o 3 sets a 3-second reply timeout. The
    // host comes after the options, and callers append any write values after it with <<.
    return QStringList{"-m", "tcp", "-p", QString::number(port), "-0", "-1", "-o", "3"} + what +
           QStringList{"127.0.0.1"};
}

} // namespace

class ModsimNetworkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs a bad command line with a fragment that the first stderr line must contain: a
    // missing value, a port above 65535, a non-numeric port, a host given by name, and one port
    // for both gateways.
    void badGatewayOptionsGiveOneLineAndExitCodeTwo_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("tcp without a port") << QStringList{"--tcp"} << "缺少值";
        QTest::newRow("port too high") << QStringList{"--tcp", "70000"} << "端口";
        QTest::newRow("port not a number") << QStringList{"--mbtcp", "modbus"} << "端口";
        QTest::newRow("host by name") << QStringList{"--tcp", "gateway.local:5020"} << "IP";
        QTest::newRow("one port for both")
            << QStringList{"--tcp", "5020", "--mbtcp", "127.0.0.1:5020"} << "同一端口";
    }
    void badGatewayOptionsGiveOneLineAndExitCodeTwo() {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        QString out, err;
        // Exit code 2 marks an option error, unlike a runtime failure such as a busy port, which a
        // later test expects as 1.
        QCOMPARE(ModsimProcess::run(args, &out, &err), 2);
        // Only the first line is checked, so anything printed after it does not affect the result.
        const QString first = err.section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(first.startsWith(QStringLiteral("qrx-modsim: ")), qPrintable(err));
        QVERIFY2(first.contains(reason), qPrintable(first));
    }

    void gatewayOptionsAreRead() {
        ModsimOptions o;
        QString error;
        // Both spellings are accepted: a separate value, and the "=" form with a bracketed IPv6
        // host. The brackets are stripped and port 0 is kept as given.
        QCOMPARE(parseModsimArguments({"--tcp", "0.0.0.0:5020", "--mbtcp=[::1]:0"}, o, &error),
                 ModsimParse::Run);
        QCOMPARE(o.tcp.host, QStringLiteral("0.0.0.0"));
        QCOMPARE(o.tcp.port, 5020);
        QCOMPARE(o.mbtcp.host, QStringLiteral("::1"));
        QCOMPARE(o.mbtcp.port, 0);
        ModsimOptions plain;
        QCOMPARE(parseModsimArguments({"--tcp", "localhost:7"}, plain, &error), ModsimParse::Run);
        QCOMPARE(plain.tcp.host, QStringLiteral("127.0.0.1"));
        // A gateway not named on the command line is left unwanted.
        QVERIFY(!plain.mbtcp.wanted());
        QString out, err;
        QCOMPARE(ModsimProcess::run({QStringLiteral("--help")}, &out, &err), 0);
        QVERIFY(out.contains(QStringLiteral("--tcp")));
        QVERIFY(out.contains(QStringLiteral("--mbtcp")));
    }

    void aPortInUseEndsItWithExitCodeOne() {
        ModsimProcess first;
        // Port 0 lets the system pick a free port, which is then read back from the printed URL.
        QVERIFY(first.start({"--tcp", "0"}));
        const QString taken = gateway(first.output(), QStringLiteral("tcp"));
        QVERIFY(!taken.isEmpty());
        QString out, err;
        QCOMPARE(ModsimProcess::run({"--mbtcp", QString::number(portOf(taken))}, &out, &err), 1);
        QVERIFY2(err.contains(
                     QStringLiteral("无法在 127.0.0.1:%1 监听: 地址已被占用\n").arg(portOf(taken))),
                 qPrintable(err));
        // The first instance must still be running, and it must stop cleanly after the second one
        // failed.
        QCOMPARE(first.stop(), 0);
    }

    void itPrintsItsGatewaysNextToThePseudoTerminal() {
        ModsimProcess sim;
        // Both gateways run on system-chosen ports, with a baud rate that each gateway line must
        // echo.
        QVERIFY(sim.start({"--tcp", "0", "--mbtcp", "0", "--baud", "19200"}));
        const QString out = sim.output();
        QVERIFY2(sim.path().startsWith(QStringLiteral("/dev/")), qPrintable(out));
        QVERIFY2(out.contains(QRegularExpression(
                     QStringLiteral("透明网关: tcp://127\\.0\\.0\\.1:\\d+ \\(19200 波特\\)"))),
                 qPrintable(out));
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral(
                     "Modbus TCP 网关: mbtcp://127\\.0\\.0\\.1:\\d+ \\(19200 波特\\)"))),
                 qPrintable(out));
        QCOMPARE(sim.stop(), 0);
    }

    void mbpollReadsAndWritesTheModuleOverModbusTcp() {
        const QString tool = mbpollPath();
        if (tool.isEmpty())
            QFAIL("mbpoll is missing: install the Debian package mbpoll (scripts/deps.sh test)");
        ModsimProcess sim;
        // Module 1 speaks RTU and module 17 speaks ASCII. Only the RTU module is reachable through
        // the Modbus TCP gateway, as the end of this test shows.
        QVERIFY(sim.start({"--mbtcp", "0", "--module", "1:rtu:2", "--module", "17:ascii:3"}));
        const int port = portOf(gateway(sim.output(), QStringLiteral("mbtcp")));
        QVERIFY(port > 0);

        // -t 4 reads holding registers: eight from reference 0 on module 1, each expected between
        // 150 and 320.
        Result r = runTool(tool, mbpollTcp(port, {"-a", "1", "-t", "4", "-r", "0", "-c", "8"}));
        QVERIFY2(r.code == 0, qPrintable(r.out));
        QMap<int, int> v = values(r.out);
        QCOMPARE(v.keys(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        for (const int t : v)
            QVERIFY2(t > 150 && t < 320, qPrintable(r.out)); // near room temperature

        r = runTool(tool, mbpollTcp(port, {"-a", "1", "-t", "4", "-r", "504", "-c", "3"}));
        QCOMPARE(values(r.out), (QMap<int, int>{{504, 0}, {505, 0}, {506, 7}}));

        // The write to register 444 is followed by a read of the same reference, which proves the
        // value reached the module and was not merely acknowledged.
        r = runTool(tool, mbpollTcp(port, {"-a", "1", "-t", "4", "-r", "444"}) << "1234");
        QVERIFY2(r.code == 0 && r.out.contains(QStringLiteral("Written 1 references")),
                 qPrintable(r.out));
        r = runTool(tool, mbpollTcp(port, {"-a", "1", "-t", "4", "-r", "444", "-c", "1"}));
        QCOMPARE(values(r.out), (QMap<int, int>{{444, 1234}}));

        // -t 0 addresses coils: coil 3 is set to 1, then coils 0 to 8 are read and only coil 3 may
        // be 1.
        r = runTool(tool, mbpollTcp(port, {"-a", "1", "-t", "0", "-r", "3"}) << "1");
        QVERIFY2(r.code == 0 && r.out.contains(QStringLiteral("Written 1 references")),
                 qPrintable(r.out));
        r = runTool(tool, mbpollTcp(port, {"-a", "1", "-t", "0", "-r", "0", "-c", "9"}));
        v = values(r.out);
        QCOMPARE(v.size(), 9);
        for (int k = 0; k < 9; ++k)
            QCOMPARE(v[k], k == 3 ? 1 : 0);

        // -t 1 reads 20 discrete inputs from reference 16; only their count is checked.
        r = runTool(tool, mbpollTcp(port, {"-a", "1", "-t", "1", "-r", "16", "-c", "20"}));
        QCOMPARE(values(r.out).size(), 20);

        // A register the module does not have comes back as a Modbus exception, which mbpoll
        // reports by name.
        r = runTool(tool, mbpollTcp(port, {"-a", "1", "-t", "4", "-r", "50", "-c", "1"}));
        QVERIFY2(r.out.contains(QStringLiteral("Illegal data address")), qPrintable(r.out));

        // No ASCII behind a Modbus TCP gateway, and nobody at 5: no answer.
        for (const char* unit : {"17", "5"}) {
            // Each unit is asked for one register and must time out with no values printed.
            r = runTool(tool, mbpollTcp(port, {"-a", unit, "-t", "4", "-r", "0", "-c", "1"}));
            QVERIFY2(values(r.out).isEmpty() && r.out.contains(QStringLiteral("timed out")),
                     qPrintable(r.out));
        }
        QCOMPARE(sim.stop(), 0);
    }

    void thePseudoTerminalAndBothGatewaysServeAtOnce() {
        const QString tool = mbpollPath();
        if (tool.isEmpty())
            QFAIL("mbpoll is missing: install the Debian package mbpoll (scripts/deps.sh test)");
        ModsimProcess sim;
        // All three ways in run at once: the pseudo-terminal, the transparent gateway and the
        // Modbus TCP gateway. --verbose makes the simulator log its traffic, which the last check
        // reads.
        QVERIFY(sim.start({"--tcp", "0", "--mbtcp", "0", "--verbose", "--baud", "38400", "--module",
                           "1:rtu:2", "--module", "17:ascii:3"}));
        const QString out = sim.output();
        const int mbtcp = portOf(gateway(out, QStringLiteral("mbtcp")));
        const QString tcp = gateway(out, QStringLiteral("tcp"));
        // Three masters polling at the same time, each ten times.
        QProcess onPty, onMbtcp, onTcp;
        for (QProcess* p : {&onPty, &onMbtcp, &onTcp})
            p->setProcessChannelMode(QProcess::MergedChannels);
        // Without -1, mbpoll keeps polling every 100 ms until it is signalled. Its baud must match
        // the simulator's --baud.
        onPty.start(tool, {"-m", "rtu", "-P", "none", "-b", "38400", "-0", "-a", "1", "-r", "0",
                           "-c", "8", "-l", "100", "-o", "2", "-q", sim.path()});
        // The same endless polling runs over the Modbus TCP gateway, alongside the poller above.
        onMbtcp.start(tool, {"-m", "tcp", "-p", QString::number(mbtcp), "-0", "-a", "1", "-r", "0",
                             "-c", "8", "-l", "100", "-o", "2", "-q", "127.0.0.1"});
        // qrx-poll runs in the foreground through the transparent gateway for ten rounds. When it
        // finishes, the test stops the two background mbpoll processes.
        const Result poll = runTool(QStringLiteral(QRX_POLL_PATH),
                                    {"--port", tcp, "--baud", "38400", "--module", "1", "--module",
                                     "17:ascii", "--count", "10", "--interval", "100"});
        QTest::qWait(200);
        for (QProcess* p : {&onPty, &onMbtcp}) {
            ::kill(pid_t(p->processId()), SIGINT); // mbpoll ends its output and stops
            // The wait's result is not checked; readAll below takes whatever output was captured.
            p->waitForFinished(3000);
        }
        QVERIFY2(poll.code == 0, qPrintable(poll.out));
        const QString pty = QString::fromUtf8(onPty.readAll());
        const QString overTcp = QString::fromUtf8(onMbtcp.readAll());
        // Each mbpoll must show at least five polls of reference 0 and no failure text.
        QVERIFY2(pty.count(QStringLiteral("[0]:")) >= 5 && !pty.contains(QStringLiteral("fail")),
                 qPrintable(pty));
        QVERIFY2(overTcp.count(QStringLiteral("[0]:")) >= 5 &&
                     !overTcp.contains(QStringLiteral("fail")),
                 qPrintable(overTcp));
        // No master's frame was cut by another's.
        QCOMPARE(sim.stop(), 0);
        // The log is read after stop, so it holds everything the simulator printed.
        QVERIFY2(!sim.output().contains(QStringLiteral(" 弃 ")), qPrintable(sim.output()));
    }

    void qrxPollPollsModulesBehindBothKindsOfNetworkLine() {
        ModsimProcess sim;
        // Modules 1 and 17 are polled through the transparent gateway, and module 200 through the
        // Modbus TCP one.
        QVERIFY(sim.start({"--tcp", "0", "--mbtcp", "0", "--baud", "38400", "--module", "1:rtu:2",
                           "--module", "17:ascii:3", "--module", "200:rtu:1"}));
        const QString tcp = gateway(sim.output(), QStringLiteral("tcp"));
        const QString mbtcp = gateway(sim.output(), QStringLiteral("mbtcp"));
        // Two --port groups go into one qrx-poll run, each with its own name, baud and modules.
        // The names become the tags in the CSV rows.
        const QStringList args{"--port",   tcp,  "--name",   "gw",       "--baud",     "38400",
                               "--module", "1",  "--module", "17:ascii", "--port",     mbtcp,
                               "--name",   "mb", "--baud",   "38400",    "--module",   "200",
                               "--count",  "3",  "--format", "csv",      "--interval", "100"};
        const Result r = runTool(QStringLiteral(QRX_POLL_PATH), args);
        QVERIFY2(r.code == 0, qPrintable(r.out));
        // With --count 3, each tag must appear in exactly three rows, so a lost or doubled reply
        // fails the test.
        for (const char* tag : {",gw,1,", ",gw,17,", ",mb,200,"})
            QVERIFY2(r.out.count(QLatin1String(tag)) == 3, qPrintable(r.out));
        QCOMPARE(sim.stop(), 0);
    }

    void qrxPollReadsTheDocumentedTwoGatewaysAtOnce() {
        // docs/simulator.md's example: the demonstration line at 9600 behind both
        // gateways, polled at the console's cadence. The transparent
        // gateway's long ASCII exchanges keep the line busy while the Modbus
        // TCP gateway's requests wait for it; none of its replies is lost.
        ModsimProcess sim;
        // With no --baud and no --module, the simulator uses its default line, which must answer
        // at addresses 1, 17 and 200 below.
        QVERIFY(sim.start({"--tcp", "0", "--mbtcp", "0"}));
        const QString tcp = gateway(sim.output(), QStringLiteral("tcp"));
        const QString mbtcp = gateway(sim.output(), QStringLiteral("mbtcp"));
        // No --interval and no --baud are given, so qrx-poll uses its own defaults.
        const Result r = runTool(QStringLiteral(QRX_POLL_PATH),
                                 {"--port", tcp, "--name", "gw", "--module", "1", "--module",
                                  "17:ascii", "--port", mbtcp, "--name", "mb", "--module", "200",
                                  "--count", "3", "--format", "csv"});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        for (const char* tag : {",gw,1,", ",gw,17,", ",mb,200,"})
            QVERIFY2(r.out.count(QLatin1String(tag)) == 3, qPrintable(r.out));
        // No report of consecutive timeouts may appear in the output.
        QVERIFY2(!r.out.contains(QStringLiteral("连续3次超时")), qPrintable(r.out));
        QCOMPARE(sim.stop(), 0);
    }

    void qrxPollSaysWhenTheGatewayIsNotThere() {
        ModsimProcess sim;
        QVERIFY(sim.start({"--mbtcp", "0"}));
        const QString url = gateway(sim.output(), QStringLiteral("mbtcp"));
        // Stopping the simulator frees the port, so connections to the captured URL are refused.
        QCOMPARE(sim.stop(), 0); // gone: its port refuses
        // --duration 1.5 bounds the run instead of --count, because no round ever gets data.
        const Result r = runTool(QStringLiteral(QRX_POLL_PATH),
                                 {"--port", url, "--module", "1", "--duration", "1.5"});
        // An unreachable line is a failure of the run, not of its options, so the code is 1 and
        // not 2.
        QCOMPARE(r.code, 1); // no module answered
        QVERIFY2(r.out.contains(QStringLiteral("地址1：未读到数据（没有发出请求；线路不通）")),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(
                     QStringLiteral("网络线路%1无法打开: "
                                    "连接被拒绝，自动重试（先每秒一次，之后间隔渐长，最长30秒）")
                         .arg(url)),
                 qPrintable(r.out));
        // During the 1.5 s of retries, the open failure is reported exactly once.
        QCOMPARE(r.out.count(QStringLiteral("无法打开")), 1);
    }
};

QTEST_GUILESS_MAIN(ModsimNetworkTest)
#include "tst_modsim_network.moc"
