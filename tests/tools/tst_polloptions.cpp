// qrx-poll's command line: lines and their modules, the polling, output and
// broker options, what is refused and how, and the names lines go by.
#include "tests/tools/optionlines.h"
#include "tools/qrx-poll/polloptions.h"

#include <QDir>
#include <QSysInfo>
#include <QTest>

using namespace qrx;
using namespace qrx::poll;

namespace {

// The options as one line, for tables: each line as
// "port(label)@baud:modules" (an ASCII module with "a"), then the rest.
QString describe(const Options& o) {
    const char* formats[] = {"text", "csv", "json"};
    return QStringLiteral("%1 interval=%2 count=%3 duration=%4 format=%5 log=%6 mqtt=%7")
        .arg(describeLines(o))
        .arg(o.intervalMs == LinePoller::LinePace ? QStringLiteral("line")
                                                  : QString::number(o.intervalMs))
        .arg(o.count)
        .arg(o.durationS)
        .arg(QLatin1String(formats[int(o.format)]), o.logFile,
             o.mqttHost.isEmpty()
                 ? QString()
                 : QStringLiteral("%1:%2/%3").arg(o.mqttHost).arg(o.mqttPort).arg(o.mqttPrefix));
}

QString rest(const QString& tail = {}) {
    return QStringLiteral(" interval=0 count=0 duration=0 format=text log= mqtt=") + tail;
}

} // namespace

class PollOptionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void goodCommandLines_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one module") << QStringList{"--port", "/dev/ttyUSB0", "--module", "1"}
                                    << "/dev/ttyUSB0(ttyUSB0)@9600:1" + rest();
        QTest::newRow("protocols") << QStringList{"--port",   "sim",      "--module", "1:rtu",
                                                  "--module", "17:ascii", "--module", "200:ASCII"}
                                   << "sim(sim)@9600:1,17a,200a" + rest();
        QTest::newRow("the simulated bus by its listed name")
            << QStringList{"--port", "模拟总线 (演示)", "--module", "1"}
            << "模拟总线 (演示)(sim)@9600:1" + rest();
        QTest::newRow("a numbered port")
            << QStringList{"--port", "COM2", "--module", "255"} << "COM2(COM2)@9600:255" + rest();
        QTest::newRow("name and speed belong to their line")
            << QStringList{"--port",   "/dev/ttyUSB0",
                           "--name",   "kiln",
                           "--baud",   "19200",
                           "--module", "1",
                           "--port",   "/dev/ttyUSB1",
                           "--module", "1",
                           "--module", "2"}
            << "/dev/ttyUSB0(kiln)@19200:1 + /dev/ttyUSB1(ttyUSB1)@9600:1,2" + rest();
        QTest::newRow("every speed")
            << QStringList{"--port", "a", "--baud", "1200",  "--module", "1",
                           "--port", "b", "--baud", "2400",  "--module", "1",
                           "--port", "c", "--baud", "4800",  "--module", "1",
                           "--port", "d", "--baud", "38400", "--module", "1"}
            << "a(a)@1200:1 + b(b)@2400:1 + c(c)@4800:1 + d(d)@38400:1" + rest();
        QTest::newRow("polling options anywhere")
            << QStringList{"--interval", "1000",    "--port", "sim",        "--module",
                           "1",          "--count", "5",      "--duration", "2.5"}
            << QStringLiteral("sim(sim)@9600:1 interval=1000 count=5 duration=2.5 format=text "
                              "log= mqtt=");
        QTest::newRow("the last of a repeated option")
            << QStringList{"--port", "sim", "--module", "1", "--count", "5", "--count", "7"}
            << QStringLiteral("sim(sim)@9600:1 interval=0 count=7 duration=0 format=text "
                              "log= mqtt=");
        QTest::newRow("csv and a log")
            << QStringList{"--port", "sim", "--module", "1", "--format", "csv", "--log", "day.DAT"}
            << QStringLiteral("sim(sim)@9600:1 interval=0 count=0 duration=0 format=csv "
                              "log=day.DAT mqtt=");
        QTest::newRow("json") << QStringList{"--port", "sim", "--module", "1", "--format", "json"}
                              << QStringLiteral("sim(sim)@9600:1 interval=0 count=0 duration=0 "
                                                "format=json log= mqtt=");
        QTest::newRow("broker on the default port")
            << QStringList{"--port", "sim", "--module", "1", "--mqtt", "broker.local"}
            << "sim(sim)@9600:1" + rest(QStringLiteral("broker.local:1883/qrx"));
        QTest::newRow("broker port and prefix")
            << QStringList{"--port", "sim",           "--module",      "1",
                           "--mqtt", "10.0.0.9:1884", "--mqtt-prefix", "plant/hall2"}
            << "sim(sim)@9600:1" + rest(QStringLiteral("10.0.0.9:1884/plant/hall2"));
        QTest::newRow("broker at an IPv6 address")
            << QStringList{"--port", "sim", "--module", "1", "--mqtt", "::1"}
            << "sim(sim)@9600:1" + rest(QStringLiteral("::1:1883/qrx"));
        QTest::newRow("broker at an IPv6 address with a port")
            << QStringList{"--port", "sim", "--module", "1", "--mqtt", "[::1]:1884"}
            << "sim(sim)@9600:1" + rest(QStringLiteral("::1:1884/qrx"));
        QTest::newRow("at the line's pace")
            << QStringList{"--port", "sim", "--module", "1", "--interval", "0"}
            << QStringLiteral("sim(sim)@9600:1 interval=line count=0 duration=0 format=text "
                              "log= mqtt=");
        QTest::newRow("an interval shorter than any exchange")
            << QStringList{"--port", "sim", "--module", "1", "--interval=1"}
            << QStringLiteral("sim(sim)@9600:1 interval=1 count=0 duration=0 format=text "
                              "log= mqtt=");
        QTest::newRow("option=value")
            << QStringList{"--port=sim", "--module=17:ascii", "--interval=500"}
            << QStringLiteral("sim(sim)@9600:17a interval=500 count=0 duration=0 format=text "
                              "log= mqtt=");
        // Names that look like a scheme but are not close to one are
        // devices (tried, and said missing, as any other).
        QTest::newRow("a device name with a colon")
            << QStringList{"--port", "my:port", "--module", "1"}
            << "my:port(my:port)@9600:1" + rest();
        QTest::newRow("a relative device path")
            << QStringList{"--port", "serial/ttyX", "--module", "1"}
            << "serial/ttyX(ttyX)@9600:1" + rest();
        QTest::newRow("a scheme in capitals")
            << QStringList{"--port", "TCP://10.0.0.5:4001", "--module", "1"}
            << "TCP://10.0.0.5:4001(10.0.0.5_4001)@9600:1" + rest();
        QTest::newRow("an instance in Chinese")
            << QStringList{"--port", "sim", "--module", "1", "--instance", "一号窑网关"}
            << "sim(sim)@9600:1" + rest();
        QTest::newRow("the same address on two lines")
            << QStringList{"--port", "/dev/ttyS0", "--module", "1",
                           "--port", "/dev/ttyS1", "--module", "1"}
            << "/dev/ttyS0(ttyS0)@9600:1 + /dev/ttyS1(ttyS1)@9600:1" + rest();
    }
    void goodCommandLines() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        Options o;
        QString error;
        QCOMPARE(parseArguments(args, o, &error), Parse::Run);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(describe(o), expected);
    }

    void helpAndVersion_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Parse>("expected");
        QTest::newRow("--help") << QStringList{"--help"} << Parse::Help;
        QTest::newRow("-h") << QStringList{"-h"} << Parse::Help;
        QTest::newRow("--help with a line")
            << QStringList{"--port", "sim", "--help"} << Parse::Help;
        QTest::newRow("--version") << QStringList{"--version"} << Parse::Version;
    }
    void helpAndVersion() {
        QFETCH(QStringList, args);
        QFETCH(Parse, expected);
        Options o;
        QString error;
        QCOMPARE(parseArguments(args, o, &error), expected);
    }

    void badCommandLines_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        const QStringList line{"--port", "sim", "--module", "1"};
        QTest::newRow("nothing") << QStringList{} << QStringLiteral("至少需要一个 --port");
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate"} << QStringLiteral("未知选项：--frobnicate");
        QTest::newRow("unknown option=value")
            << QStringList{"--speed=9600"} << QStringLiteral("未知选项：--speed=9600");
        QTest::newRow("a stray word") << QStringList{"sim"} << QStringLiteral("未知选项：sim");
        QTest::newRow("a value missing")
            << QStringList{"--port", "sim", "--module"} << QStringLiteral("选项 --module 缺少取值");
        QTest::newRow("a port without modules")
            << QStringList{"--port", "/dev/ttyS0"}
            << QStringLiteral("--port /dev/ttyS0 之后没有 --module");
        QTest::newRow("the second line without modules")
            << line + QStringList{"--port", "/dev/ttyS0"}
            << QStringLiteral("--port /dev/ttyS0 之后没有 --module");
        QTest::newRow("a module before any port")
            << QStringList{"--module", "1", "--port", "sim"}
            << QStringLiteral("选项 --module 须写在它所属的 --port 之后");
        QTest::newRow("a name before any port")
            << QStringList{"--name", "a"}
            << QStringLiteral("选项 --name 须写在它所属的 --port 之后");
        QTest::newRow("a speed before any port")
            << QStringList{"--baud", "9600"}
            << QStringLiteral("选项 --baud 须写在它所属的 --port 之后");
        QTest::newRow("empty port")
            << QStringList{"--port", ""} << QStringLiteral("--port 的取值为空");
        QTest::newRow("the same port twice")
            << line + QStringList{"--port", "sim", "--name", "b", "--module", "17:ascii"}
            << QStringLiteral("--port sim 重复：同一端口上的模块写在一个 --port 之后");
        QTest::newRow("the simulated bus by both its names")
            << line + QStringList{"--port", "模拟总线 (演示)", "--name", "b", "--module", "17"}
            << QStringLiteral("--port 模拟总线 (演示) 重复：同一端口上的模块写在一个 --port 之后");
        QTest::newRow("two lines of one name")
            << QStringList{"--port", "/dev/a/ttyS0", "--module", "1",
                           "--port", "/dev/b/ttyS0", "--module", "1"}
            << QStringLiteral("两条线路同名“ttyS0”，请用 --name 区分");
        QTest::newRow("a name with a slash")
            << QStringList{"--port", "sim", "--name", "a/b", "--module", "1"}
            << QStringLiteral("--name 的取值“a/b”不能为空，也不能含 / + # 或空白");
        QTest::newRow("a name with a wildcard")
            << QStringList{"--port", "sim", "--name", "a+", "--module", "1"}
            << QStringLiteral("--name 的取值“a+”不能为空，也不能含 / + # 或空白");
        QTest::newRow("a name with a blank")
            << QStringList{"--port", "sim", "--name", "a b", "--module", "1"}
            << QStringLiteral("--name 的取值“a b”不能为空，也不能含 / + # 或空白");
        QTest::newRow("speed 9601")
            << QStringList{"--port", "sim", "--baud", "9601"}
            << QStringLiteral("--baud 的取值“9601”不是 1200、2400、4800、9600、19200、38400 之一");
        QTest::newRow("module 0") << QStringList{"--port", "sim", "--module", "0"}
                                  << QStringLiteral(
                                         "--module 的取值“0”应为 地址[:rtu|ascii]，地址 1～255");
        QTest::newRow("module 256")
            << QStringList{"--port", "sim", "--module", "256"}
            << QStringLiteral("--module 的取值“256”应为 地址[:rtu|ascii]，地址 1～255");
        QTest::newRow("module x") << QStringList{"--port", "sim", "--module", "x"}
                                  << QStringLiteral(
                                         "--module 的取值“x”应为 地址[:rtu|ascii]，地址 1～255");
        QTest::newRow("module with three parts")
            << QStringList{"--port", "sim", "--module", "1:rtu:3"}
            << QStringLiteral("--module 的取值“1:rtu:3”应为 地址[:rtu|ascii]，地址 1～255");
        // Names that can never be a line are refused before anything runs;
        // an absent device or host is not refused (it is tried again).
        const QString form = QStringLiteral("地址应为 tcp://主机:端口 或 mbtcp://主机:端口");
        QTest::newRow("gateway without host")
            << QStringList{"--port", "tcp://", "--module", "1"}
            << QStringLiteral("--port 的取值“tcp://”不是可用的线路：%1（缺少主机）").arg(form);
        QTest::newRow("gateway port beyond 65535")
            << QStringList{"--port", "tcp://host:99999", "--module", "1"}
            << QStringLiteral("--port 的取值“tcp://host:99999”不是可用的线路：%1（无法识别）")
                   .arg(form);
        QTest::newRow("gateway without port")
            << QStringList{"--port", "tcp://host", "--module", "1"}
            << QStringLiteral("--port 的取值“tcp://host”不是可用的线路：%1（缺少端口）").arg(form);
        QTest::newRow("modbus tcp with a colon and no port")
            << QStringList{"--port", "mbtcp://host:", "--module", "1"}
            << QStringLiteral("--port 的取值“mbtcp://host:”不是可用的线路：%1（缺少端口）")
                   .arg(form);
        QTest::newRow("a bad second line")
            << QStringList{"--port", "sim", "--module", "1", "--port", "mbtcp://h:1/x"}
            << QStringLiteral("--port 的取值“mbtcp://h:1/x”不是可用的线路：%1"
                              "（主机和端口之外还有其他内容）")
                   .arg(form);
        QTest::newRow("an ascii module on modbus tcp")
            << QStringList{"--port", "mbtcp://10.0.0.5", "--module", "1", "--module", "17:ascii"}
            << QStringLiteral("--module 17:ascii：Modbus TCP 线路mbtcp://10.0.0.5没有 ASCII "
                              "帧，其上的模块只能用 rtu");
        // A scheme mistyped: the likely one is named, the rest of the
        // address kept.
        QTest::newRow("tpc://")
            << QStringList{"--port", "tpc://10.0.0.5:4001", "--module", "1"}
            << QStringLiteral(
                   "--port 的取值“tpc://10.0.0.5:4001”不是可用的线路：方案“tpc://”像是写错"
                   "了，应为 tcp://10.0.0.5:4001");
        QTest::newRow("tcp:/")
            << QStringList{"--port", "tcp:/10.0.0.5:4001", "--module", "1"}
            << QStringLiteral("--port 的取值“tcp:/10.0.0.5:4001”不是可用的线路：方案“tcp:/”像是写错"
                              "了，应为 tcp://10.0.0.5:4001");
        QTest::newRow("tcp: without slashes")
            << QStringList{"--port", "tcp:gw.plant:4001", "--module", "1"}
            << QStringLiteral("--port 的取值“tcp:gw.plant:4001”不是可用的线路：方案“tcp:”像是写错"
                              "了，应为 tcp://gw.plant:4001");
        QTest::newRow("tcp// without the colon")
            << QStringList{"--port", "tcp//gw.plant:4001", "--module", "1"}
            << QStringLiteral("--port 的取值“tcp//gw.plant:4001”不是可用的线路：方案“tcp//”像是写错"
                              "了，应为 tcp://gw.plant:4001");
        QTest::newRow("mbtpc://")
            << QStringList{"--port", "mbtpc://10.0.0.6", "--module", "1"}
            << QStringLiteral(
                   "--port 的取值“mbtpc://10.0.0.6”不是可用的线路：方案“mbtpc://”像是写错"
                   "了，应为 mbtcp://10.0.0.6");
        QTest::newRow("mbtcp:/ one slash")
            << QStringList{"--port", "mbtcp:/10.0.0.6", "--module", "1"}
            << QStringLiteral("--port 的取值“mbtcp:/10.0.0.6”不是可用的线路：方案“mbtcp:/”像是写错"
                              "了，应为 mbtcp://10.0.0.6");
        QTest::newRow("modbus://, no scheme of ours")
            << QStringList{"--port", "modbus://10.0.0.6", "--module", "1"}
            << QStringLiteral(
                   "--port 的取值“modbus://10.0.0.6”不是可用的线路：方案“modbus://”未知，"
                   "网络线路应为 tcp://主机:端口 或 mbtcp://主机[:端口]");
        QTest::newRow("an instance with a slash")
            << QStringList{"--port", "sim", "--module", "1", "--instance", "a/b"}
            << QStringLiteral("--instance 的取值“a/b”不能为空，不能含 / + # 或空白，最长 128 字节");
        QTest::newRow("an instance with a blank")
            << QStringList{"--port", "sim", "--module", "1", "--instance", "kiln gw"}
            << QStringLiteral(
                   "--instance 的取值“kiln gw”不能为空，不能含 / + # 或空白，最长 128 字节");
        QTest::newRow("an empty instance")
            << QStringList{"--port", "sim", "--module", "1", "--instance", ""}
            << QStringLiteral("--instance 的取值“”不能为空，不能含 / + # 或空白，最长 128 字节");
        QTest::newRow("module protocol tcp")
            << QStringList{"--port", "sim", "--module", "1:tcp"}
            << QStringLiteral("--module 的协议“tcp”应为 rtu 或 ascii");
        QTest::newRow("a module twice on a line")
            << QStringList{"--port", "sim", "--module", "1", "--module", "1:ascii"}
            << QStringLiteral("--module 1 在同一线路上重复");
        QTest::newRow("interval -1") << line + QStringList{"--interval", "-1"}
                                     << QStringLiteral("--interval 的取值“-1”应为 0～3600000 毫秒");
        QTest::newRow("interval 1.5 s")
            << line + QStringList{"--interval", "1.5"}
            << QStringLiteral("--interval 的取值“1.5”应为 0～3600000 毫秒");
        QTest::newRow("interval over an hour")
            << line + QStringList{"--interval", "3600001"}
            << QStringLiteral("--interval 的取值“3600001”应为 0～3600000 毫秒");
        QTest::newRow("count 0") << line + QStringList{"--count", "0"}
                                 << QStringLiteral("--count 的取值“0”应为正整数");
        QTest::newRow("count -3") << line + QStringList{"--count", "-3"}
                                  << QStringLiteral("--count 的取值“-3”应为正整数");
        QTest::newRow("duration 0") << line + QStringList{"--duration", "0"}
                                    << QStringLiteral("--duration 的取值“0”应为正的秒数");
        QTest::newRow("duration nan") << line + QStringList{"--duration", "nan"}
                                      << QStringLiteral("--duration 的取值“nan”应为正的秒数");
        QTest::newRow("format xml") << line + QStringList{"--format", "xml"}
                                    << QStringLiteral("--format 的取值“xml”应为 text、csv 或 json");
        QTest::newRow("empty log")
            << line + QStringList{"--log", ""} << QStringLiteral("--log 的取值为空");
        QTest::newRow("broker port 0") << line + QStringList{"--mqtt", "host:0"}
                                       << QStringLiteral("--mqtt 的端口“0”应为 1～65535");
        QTest::newRow("broker port missing") << line + QStringList{"--mqtt", "host:"}
                                             << QStringLiteral("--mqtt 的端口“”应为 1～65535");
        QTest::newRow("broker without a host")
            << line + QStringList{"--mqtt", ":1883"} << QStringLiteral("--mqtt 的主机名为空");
        QTest::newRow("IPv6 broker unclosed")
            << line + QStringList{"--mqtt", "[::1"}
            << QStringLiteral("--mqtt 的取值“[::1”应为 主机[:端口]");
        QTest::newRow("IPv6 broker with junk")
            << line + QStringList{"--mqtt", "[::1]x"}
            << QStringLiteral("--mqtt 的取值“[::1]x”应为 主机[:端口]");
        QTest::newRow("prefix with a wildcard")
            << line + QStringList{"--mqtt-prefix", "qrx/#"}
            << QStringLiteral("--mqtt-prefix 的取值“qrx/#”不是可用的主题前缀");
        QTest::newRow("prefix ending in a slash")
            << line + QStringList{"--mqtt-prefix", "qrx/"}
            << QStringLiteral("--mqtt-prefix 的取值“qrx/”不是可用的主题前缀");
        QTest::newRow("a queue without a broker")
            << line + QStringList{"--queue", "/tmp/q"}
            << QStringLiteral("--queue 和 --queue-max-mb 须与 --mqtt 一起给出");
        for (const char* bound : {"0", "-1", "0.001", "2000000", "many", ""})
            QTest::newRow(qPrintable(QStringLiteral("a queue bound of \"%1\"").arg(bound)))
                << line + QStringList{"--mqtt", "b", "--queue-max-mb", bound}
                << QStringLiteral("--queue-max-mb 的取值“%1”应为 0.01～1048576 的 MB 数")
                       .arg(bound);
        QTest::newRow("an empty queue folder") << line + QStringList{"--mqtt", "b", "--queue="}
                                               << QStringLiteral("--queue 的取值为空");
        QTest::newRow("prefix starting with a slash")
            << line + QStringList{"--mqtt-prefix", "/qrx"}
            << QStringLiteral("--mqtt-prefix 的取值“/qrx”不是可用的主题前缀");
    }
    void badCommandLines() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        Options o;
        QString said;
        QCOMPARE(parseArguments(args, o, &said), Parse::Error);
        QCOMPARE(said, error);
        QVERIFY(!said.contains(QLatin1Char('\n')));
    }

    void linesGoByTheirNameOrTheirPortsBaseName_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("device") << "/dev/ttyUSB0"
                                << ""
                                << "ttyUSB0";
        QTest::newRow("link by id") << "/dev/serial/by-id/usb-FTDI_X-if00-port0"
                                    << ""
                                    << "usb-FTDI_X-if00-port0";
        QTest::newRow("numbered port") << "COM3"
                                       << ""
                                       << "COM3";
        QTest::newRow("sim") << "sim"
                             << ""
                             << "sim";
        QTest::newRow("the simulated bus's list name") << "模拟总线 (演示)"
                                                       << ""
                                                       << "sim";
        QTest::newRow("a name wins") << "/dev/ttyUSB0"
                                     << "kiln-2"
                                     << "kiln-2";
    }
    void linesGoByTheirNameOrTheirPortsBaseName() {
        QFETCH(QString, port);
        QFETCH(QString, name);
        QFETCH(QString, label);
        LineOption line;
        line.port = port;
        line.name = name;
        QCOMPARE(lineLabel(line), label);
    }

    // The instance: the host's name unless given.
    void theInstanceIsTheHostsNameUnlessGiven() {
        Options plain;
        QString error;
        QCOMPARE(parseArguments({"--port", "sim", "--module", "1"}, plain, &error), Parse::Run);
        QCOMPARE(instanceName(plain), QSysInfo::machineHostName());
        Options given;
        QCOMPARE(parseArguments({"--port", "sim", "--module", "1", "--instance", "一号窑网关"},
                                given, &error),
                 Parse::Run);
        QCOMPARE(instanceName(given), QStringLiteral("一号窑网关"));
    }

    // Where the MQTT queue goes: --queue; else the service's state folder;
    // else beside the data logs; else the user's state folder. One file per
    // instance, named after it.
    void theQueuesFolderAndFile_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("stateDirectory"); // $STATE_DIRECTORY
        QTest::addColumn<QString>("xdgStateHome");
        QTest::addColumn<QString>("file");
        const QStringList line{"--port", "sim", "--module", "1", "--mqtt", "b"};
        const QString host = QSysInfo::machineHostName();
        const QString name = QStringLiteral("/mqtt-queue-%1.sqlite").arg(host);
        QTest::newRow("--queue over all")
            << line + QStringList{"--queue", "/srv/q", "--log", "/data/a.DAT"}
            << "/var/lib/qrx-poll"
            << ""
            << "/srv/q" + name;
        QTest::newRow("the service's state folder")
            << line + QStringList{"--log", "/data/a.DAT"} << "/var/lib/qrx-poll:/var/lib/other"
            << "/x"
            << "/var/lib/qrx-poll" + name;
        QTest::newRow("beside the data logs")
            << line + QStringList{"--log", "/data/kiln/a.DAT"} << ""
            << "/x"
            << "/data/kiln" + name;
        QTest::newRow("the user's state folder") << line << ""
                                                 << "/home/u/.state"
                                                 << "/home/u/.state/qrx-poll" + name;
        QTest::newRow("the user's home")
            << line << ""
            << "" << QDir::homePath() + "/.local/state/qrx-poll" + name;
    }
    void theQueuesFolderAndFile() {
        QFETCH(QStringList, args);
        QFETCH(QString, stateDirectory);
        QFETCH(QString, xdgStateHome);
        QFETCH(QString, file);
        const QByteArray oldState = qgetenv("STATE_DIRECTORY");
        const QByteArray oldXdg = qgetenv("XDG_STATE_HOME");
        qputenv("STATE_DIRECTORY", stateDirectory.toUtf8());
        qputenv("XDG_STATE_HOME", xdgStateHome.toUtf8());
        Options o;
        QString error;
        const Parse parsed = parseArguments(args, o, &error);
        const QString got = queueFile(o);
        qputenv("STATE_DIRECTORY", oldState);
        qputenv("XDG_STATE_HOME", oldXdg);
        QCOMPARE(parsed, Parse::Run);
        QCOMPARE(got, file);
        QCOMPARE(queueMaxBytes(o), qint64(256) * 1024 * 1024);
    }

    void theUsageNamesEveryOption() {
        const QString text = usage();
        QVERIFY(text.startsWith(QStringLiteral("用法: qrx-poll")));
        for (const char* option : {"--port",
                                   "--name",
                                   "--baud",
                                   "--module",
                                   "--interval",
                                   "--count",
                                   "--duration",
                                   "--format",
                                   "--log",
                                   "--mqtt ",
                                   "--mqtt-prefix",
                                   "--help",
                                   "--version",
                                   "--state-interval",
                                   "--readings-only",
                                   "--config",
                                   "--events",
                                   "--mqtt-user",
                                   "--mqtt-password-file",
                                   "--mqtt-tls",
                                   "--mqtt-cafile",
                                   "--mqtt-capath",
                                   "--mqtt-cert",
                                   "--mqtt-key",
                                   "--discovery",
                                   "--instance",
                                   "--queue ",
                                   "--queue-max-mb"})
            QVERIFY2(text.contains(QLatin1String(option)), option);
    }
};

QTEST_GUILESS_MAIN(PollOptionsTest)
#include "tst_polloptions.moc"
