// qrx-modsim as a program: its options, its pseudo-terminal and device modes,
// the frame log, fault options and a clean stop on a signal.
#include "sim/modbusframe.h"
#include "sim/modsimoptions.h"
#include "tests/sim/modsimprocess.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"
#include "transport/serialport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using namespace qrx::sim;
using namespace qrx::sim::test;

namespace {

using qrx::test::hex;

// Asks through the console's own serial port on the program's terminal:
// everything that came once `expected` bytes had arrived (or the wait ended)
// and a moment after.
QByteArray exchange(const QString& path, const QByteArray& frame, int expected,
                    const QString& settings = QStringLiteral("9600,N,8,1"), int waitMs = 2000) {
    // Each call opens its own port on the path with the given settings, so a test can ask at
    // another speed than the simulator serves.
    SerialPort port(path);
    port.setSettings(*parseSettings(settings));
    if (!port.open())
        return "open failed: " + port.errorString().toUtf8();
    QByteArray received;
    // Connected before the write, so no part of the reply can arrive unseen; each readyRead
    // appends what is buffered.
    QObject::connect(&port, &Port::readyRead, &port, [&] { received += port.readAll(); });
    port.write(frame);
    (void)QTest::qWaitFor([&] { return received.size() >= expected; }, waitMs);
    // The extra 20 ms and the final readAll catch bytes that follow the expected count, so a reply
    // longer than expected makes an exact comparison fail.
    QTest::qWait(20); // anything after the reply
    return received + port.readAll();
}

} // namespace

class ModsimTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aBadOptionGivesOneLineAndTheUsageAndExitCodeTwo_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "未知选项";
        QTest::newRow("a stray word") << QStringList{"ttyS0"} << "未知选项";
        QTest::newRow("module without a value") << QStringList{"--module"} << "缺少值";
        QTest::newRow("module address 0") << QStringList{"--module", "0:rtu:2"} << "地址";
        QTest::newRow("module address 256") << QStringList{"--module", "256:rtu:2"} << "地址";
        QTest::newRow("unknown protocol") << QStringList{"--module", "1:tcp:2"} << "协议";
        QTest::newRow("model 4") << QStringList{"--module", "1:rtu:4"} << "型号";
        QTest::newRow("module speed 115200")
            << QStringList{"--module", "1:rtu:2:115200"} << "波特率";
        QTest::newRow("too many fields") << QStringList{"--module=1:rtu:2:9600:x"} << "格式";
        QTest::newRow("two modules alike")
            << QStringList{"--module", "1:rtu:2", "--module", "1:rtu:3"} << "重复";
        QTest::newRow("speed not a number") << QStringList{"--baud", "fast"} << "波特率";
        // With no --module the demo modules apply, and the row expects --baud 115200 to be refused
        // because they do not offer that speed.
        QTest::newRow("demo line at a speed modules lack")
            << QStringList{"--baud", "115200"} << "波特率";
        QTest::newRow("fault probability over 1") << QStringList{"--faults", "drop=2"} << "概率";
        QTest::newRow("unknown fault") << QStringList{"--faults=melt=0.1"} << "故障";
        QTest::newRow("negative seed") << QStringList{"--seed", "-1"} << "种子";
        QTest::newRow("module faults without an address")
            << QStringList{"--module-faults", "late=0.3"} << "--module-faults";
        // No --module is given, so the demo line's addresses 1, 17 and 200 apply and address 9 is
        // unknown.
        QTest::newRow("module faults of an absent module")
            << QStringList{"--module-faults", "9:late=0.3"} << "没有地址为 9 的模块";
        // Each probability is below 1 on its own; the row expects their sum, 1.2, to be refused.
        QTest::newRow("module faults over 1")
            << QStringList{"--module-faults", "1:late=0.6,drop=0.6"} << "概率";
        QTest::newRow("link with a device")
            << QStringList{"--device", "/dev/ttyS0", "--link", "/tmp/x"} << "--link";
        QTest::newRow("verbose with a value") << QStringList{"--verbose=yes"} << "--verbose";
    }
    void aBadOptionGivesOneLineAndTheUsageAndExitCodeTwo() {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        QString out, err;
        // A bad option exits with 2 and writes nothing to standard output; its error line comes
        // first on standard error, then the usage text.
        QCOMPARE(ModsimProcess::run(args, &out, &err), 2);
        QVERIFY(out.isEmpty());
        const QString first = err.section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(first.startsWith(QStringLiteral("qrx-modsim: ")), qPrintable(err));
        QVERIFY2(first.contains(reason), qPrintable(first));
        QVERIFY(err.section(QLatin1Char('\n'), 1).startsWith(QStringLiteral("用法: qrx-modsim")));
    }

    void helpExplainsEveryOption() {
        QString out, err;
        QCOMPARE(ModsimProcess::run({QStringLiteral("--help")}, &out, &err), 0);
        for (const char* option :
             {"--module", "--device", "--baud", "--link", "--verbose", "--faults",
              "--module-faults", "late-gap-ms", "--seed", "--help", "Ctrl-C"})
            QVERIFY2(out.contains(QLatin1String(option)), option);
        // The whole help output must equal modsimUsage(), so the option checks above also cover
        // that function's text.
        QCOMPARE(out, modsimUsage());
    }

    void optionsAreReadIntoModules() {
        ModsimOptions o;
        QString error;
        // --baud sets the speed of modules given without one, so address 17 gets 19200 while
        // address 5 keeps its own 4800; the protocol name is accepted in capitals, and the one
        // --seed reaches both a module's seed and the fault seed.
        QCOMPARE(parseModsimArguments({"--baud=19200", "--module", "17:ASCII:3", "--module",
                                       "5:rtu:1:4800", "--seed", "9", "--faults",
                                       "drop=0.25,delay-ms=2000"},
                                      o, &error),
                 ModsimParse::Run);
        QCOMPARE(o.modules.size(), 2);
        QCOMPARE(o.modules[0].address, 17);
        QCOMPARE(o.modules[0].protocol, Protocol::Ascii);
        QCOMPARE(o.modules[0].model, 3);
        QCOMPARE(o.modules[0].baud, 19200);
        QCOMPARE(o.modules[1].baud, 4800);
        QCOMPARE(o.modules[1].seed, quint64(9));
        QCOMPARE(o.faults[Fault::Drop], 0.25);
        QCOMPARE(o.faults.delay, millis(2000));
        QCOMPARE(o.faults.seed, quint64(9));

        // A slow module of its own: its faults only, each address its own seed.
        ModsimOptions slow;
        // Faults given for address 1 alone land in moduleFaults and leave the line-wide faults
        // empty; with no --seed the test expects that entry to carry seed 2.
        QCOMPARE(parseModsimArguments({"--module", "1:rtu:3", "--module", "2:rtu:1",
                                       "--module-faults", "1:late=0.3,late-gap-ms=120"},
                                      slow, &error),
                 ModsimParse::Run);
        QCOMPARE(slow.moduleFaults.size(), 1);
        QCOMPARE(slow.moduleFaults[0].first, 1);
        QCOMPARE(slow.moduleFaults[0].second[Fault::Late], 0.3);
        QCOMPARE(slow.moduleFaults[0].second.lateGap, millis(120));
        QCOMPARE(slow.moduleFaults[0].second.seed, quint64(2));
        QVERIFY(!slow.faults.any());

        ModsimOptions demo;
        // An empty command line runs the three demo modules with no device, so a pseudo-terminal
        // is served.
        QCOMPARE(parseModsimArguments({}, demo, &error), ModsimParse::Run);
        QCOMPARE(demo.modules.size(), 3);
        QVERIFY(demo.device.isEmpty());
        QCOMPARE(parseModsimArguments({"--help"}, demo, &error), ModsimParse::Help);
        QCOMPARE(parseModsimArguments({"--version"}, demo, &error), ModsimParse::Version);
    }

    void itServesTheDemoLineOnAPseudoTerminalAndStopsCleanlyOnCtrlC() {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyQRX"));
        ModsimProcess sim;
        // --link makes a symbolic link to the pseudo-terminal the program creates; start() takes
        // the real path from its startup output.
        QVERIFY(sim.start({QStringLiteral("--link"), link}));
        QVERIFY(sim.path().startsWith(QStringLiteral("/dev/")));
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.path());
        const QString out = sim.output();
        QVERIFY(out.contains(QStringLiteral("地址 1, RTU, 9600 波特, 型号 2 (CCIQRX5600CONM)")));
        QVERIFY(out.contains(QStringLiteral("地址 17, ASCII, 9600 波特, 型号 3 (CCEQRX5600MVLM)")));
        QVERIFY(out.contains(QStringLiteral("地址 200, RTU, 9600 波特, 型号 1 (CCIQRX2800CONM)")));

        // C8 is address 200 and 0x11 the function answered with the model name; the RTU reply is
        // address, function, a count of 16, the 14-character name, two more bytes and a two-byte
        // CRC, 1+1+1+16+2 = 21 bytes.
        const QByteArray reply = exchange(link, rtuFrame(hex("C811")), 21);
        QCOMPARE(reply, rtuFrame(hex("C81110") + "CCIQRX2800CONM" + hex("0102")));
        // The ASCII frame to address 17 carries the same 20 bytes as hex text: a colon, 40 hex
        // digits including the LRC, then CR LF, 43 characters.
        const QByteArray ascii = exchange(link, asciiFrame(hex("1111")), 43);
        QCOMPARE(ascii, asciiFrame(hex("111110") + "CCEQRX5600MVLM" + hex("0102")));

        // SIGINT ends it with exit code 0, and its closing line counts the two requests answered
        // above.
        QCOMPARE(sim.stop(SIGINT), 0);
        // exists() follows the link and would be false for a dangling one, so isSymLink() is
        // checked as well to show the link itself is gone.
        QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
        QVERIFY(sim.output().contains(QStringLiteral("已停止: 请求 2")));
    }

    // One simulator per link: a second one leaves the first its link and
    // says who has it; the link of one that was killed is taken over.
    void aLinkBelongsToOneSimulator_data() {
        QTest::addColumn<int>("firstEndsBy");
        QTest::addColumn<bool>("secondRuns");
        QTest::newRow("the first still runs") << 0 << false;
        QTest::newRow("the first was killed") << int(SIGKILL) << true;
        QTest::newRow("the first stopped") << int(SIGINT) << true;
    }
    void aLinkBelongsToOneSimulator() {
        QFETCH(int, firstEndsBy);
        QFETCH(bool, secondRuns);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyQRX"));
        ModsimProcess first;
        QVERIFY(first.start({QStringLiteral("--link"), link, QStringLiteral("--module"),
                             QStringLiteral("5:rtu:2")}));
        const qint64 firstPid = first.processId();
        if (firstEndsBy != 0)
            first.stop(firstEndsBy);
        // SIGKILL cannot be caught, so the link stays behind pointing at a pseudo-terminal that no
        // longer exists.
        if (firstEndsBy == SIGKILL)
            QVERIFY(QFileInfo(link).isSymLink()); // left behind, dangling

        if (!secondRuns) {
            QString out, err;
            // A second simulator on a live link exits with 1 and names the first one's process id,
            // read before any stop.
            QCOMPARE(ModsimProcess::run({QStringLiteral("--link"), link}, &out, &err), 1);
            QCOMPARE(
                err,
                QStringLiteral("qrx-modsim: 链接 %1已由进程 %2 使用\n").arg(link).arg(firstPid));
            // The first one still has its link and answers through it.
            QCOMPARE(QFileInfo(link).symLinkTarget(), first.path());
            QCOMPARE(exchange(link, rtuFrame(hex("0511")), 21).size(), 21);
            QCOMPARE(first.stop(SIGINT), 0);
            QVERIFY(!QFileInfo(link).isSymLink());
            return;
        }
        ModsimProcess second;
        QVERIFY(second.start({QStringLiteral("--link"), link}));
        QCOMPARE(QFileInfo(link).symLinkTarget(), second.path());
        // The demonstration line answers at 200.
        QCOMPARE(exchange(link, rtuFrame(hex("C811")), 21).size(), 21);
        QCOMPARE(second.stop(SIGINT), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link + QStringLiteral(".lock")));
    }

    void itStopsCleanlyOnTerminate() {
        ModsimProcess sim;
        QVERIFY(sim.start({QStringLiteral("--module"), QStringLiteral("3:rtu:1")}));
        QCOMPARE(sim.stop(SIGTERM), 0);
    }

    void aFrameAtAnotherSpeedGoesUnansweredOnThePseudoTerminal() {
        ModsimProcess sim;
        QVERIFY(sim.start({}));
        // The port is set to 19200 while address 1 serves 9600, so no answer comes within 300 ms;
        // the same frame at 9600 is answered with 21 bytes.
        QVERIFY(exchange(sim.path(), rtuFrame(hex("0111")), 21, QStringLiteral("19200,N,8,1"), 300)
                    .isEmpty());
        QCOMPARE(exchange(sim.path(), rtuFrame(hex("0111")), 21).size(), 21);
        QCOMPARE(sim.stop(), 0);
    }

    void verboseLogsEveryFrameWithItsTime() {
        ModsimProcess sim;
        QVERIFY(sim.start({QStringLiteral("--verbose"), QStringLiteral("--module"),
                           QStringLiteral("9:ascii:2")}));
        exchange(sim.path(), asciiFrame(hex("0911")), 43);
        // Three bytes that form no frame and get no reply, hence the short 100 ms wait; the log
        // must list them as discarded.
        exchange(sim.path(), hex("00FF00"), 5, QStringLiteral("9600,N,8,1"), 100);
        QCOMPARE(sim.stop(), 0);
        const QString out = sim.output();
        // The doubled backslashes in the pattern match a literal backslash, so the log prints the
        // frame's CR LF as the characters \r\n; E6 is the LRC, 0x100 minus (0x09 + 0x11 = 0x1A).
        QVERIFY2(out.contains(QRegularExpression(
                     QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d 收 9600 ASCII 地址 9: "
                                    ":0911E6\\\\r\\\\n"))),
                 qPrintable(out));
        QVERIFY(out.contains(QRegularExpression(
            QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d 发 9600: :091110"))));
        QVERIFY(out.contains(QRegularExpression(QStringLiteral("弃 9600 .*: 00 FF 00"))));
    }

    void itServesARealDeviceAtTheGivenSpeed() {
        // A pseudo-terminal stands in for the device: the program opens its
        // slave end as a serial device, the test plays the master.
        qrx::test::Pty line;
        QVERIFY(line.isValid());
        ModsimProcess sim;
        QVERIFY(sim.start({QStringLiteral("--device"), line.path(), QStringLiteral("--baud"),
                           QStringLiteral("19200"), QStringLiteral("--module"),
                           QStringLiteral("5:rtu:3")}));
        QCOMPARE(sim.path(), line.path());
        // Function 03 to address 5, starting register 0, count 1: the reply is address, function,
        // byte count 2, one two-byte register and the CRC, 7 bytes, of which only the first three
        // are fixed.
        line.send(rtuFrame(hex("050300000001")));
        const QByteArray reply = line.receive(7, 3000);
        QCOMPARE(reply.size(), 7);
        QCOMPARE(reply.left(3), hex("050302"));
        QCOMPARE(sim.stop(), 0);
    }

    void aMissingDeviceIsReportedWithExitCodeOne() {
        QString out, err;
        // A device path that does not exist makes the program exit with 1, with the cause on
        // standard error.
        QCOMPARE(ModsimProcess::run({QStringLiteral("--device"), QStringLiteral("/dev/qrx-none")},
                                    &out, &err),
                 1);
        QVERIFY(err.startsWith(QStringLiteral("qrx-modsim: 无法打开 /dev/qrx-none")));
    }

    void faultOptionsReachTheLineAndItsCounters() {
        ModsimProcess sim;
        QVERIFY(sim.start({QStringLiteral("--faults"), QStringLiteral("drop=1"),
                           QStringLiteral("--seed"), QStringLiteral("3")}));
        QVERIFY(sim.output().contains(QStringLiteral("故障注入: drop=1, 种子 3")));
        QVERIFY(exchange(sim.path(), rtuFrame(hex("0111")), 21, QStringLiteral("9600,N,8,1"), 300)
                    .isEmpty());
        QCOMPARE(sim.stop(), 0);
        QVERIFY(sim.output().contains(QStringLiteral("drop 1")));
    }
};

// No GUI is needed; qWait and qWaitFor still run the event loop that delivers the serial port's
// readyRead.
QTEST_GUILESS_MAIN(ModsimTest)
#include "tst_modsim.moc"
