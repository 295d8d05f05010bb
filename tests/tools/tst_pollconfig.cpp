// qrx-poll's configuration file: what a good file sets, the command line
// over it, relative file names, and every kind of error named by file,
// line and key; the password and its warnings.
#include "tests/tools/optionlines.h"
#include "tools/qrx-poll/brokeraccess.h"
#include "tools/qrx-poll/pollconfig.h"
#include "tools/qrx-poll/polloptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using namespace qrx::poll;

namespace {

// Sums up Options on one line: describeLines for the lines, then key=value pairs only where a
// value is set or differs from its default, so defaults drop out of the expected strings.
QString describe(const Options& o) {
    QStringList out{describeLines(o)};
    auto add = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            out << QStringLiteral("%1=%2").arg(QLatin1String(key), value);
    };
    // The interval is shown only when it differs from LinePoller::ConsoleTick, and the state
    // interval only when it is not 1000 ms.
    add("interval",
        o.intervalMs != LinePoller::ConsoleTick ? QString::number(o.intervalMs) : QString());
    add("state", o.stateIntervalMs != 1000 ? QString::number(o.stateIntervalMs) : QString());
    add("readings-only", o.readingsOnly ? QStringLiteral("yes") : QString());
    // Text, the remaining format, yields an empty value and is left out.
    add("format", o.format == Format::Json  ? QStringLiteral("json")
                  : o.format == Format::Csv ? QStringLiteral("csv")
                                            : QString());
    // The broker prints as host:port/prefix, with " tls" appended when TLS is on; with no host
    // there is no entry.
    add("mqtt", o.mqttHost.isEmpty() ? QString()
                                     : QStringLiteral("%1:%2/%3%4")
                                           .arg(o.mqttHost)
                                           .arg(o.mqttPort)
                                           .arg(o.mqttPrefix)
                                           .arg(o.mqttTls ? QStringLiteral(" tls") : QString()));
    add("user", o.mqttUser);
    add("discovery", o.discoveryPrefix);
    return out.join(QLatin1Char(' '));
}

// Writes files into a temporary directory that lives as long as this object, so the paths it
// returns are valid only while the object is held.
struct Files {
    QTemporaryDir dir;
    QString write(const QString& name, const QByteArray& text,
                  QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        f.close();
        // Permissions are set after writing and closing, so a mode without write access given here
        // does not stop the write.
        f.setPermissions(p);
        return path;
    }
};

const QByteArray Plant = "# a plant\n"
                         "interval = 250\n"
                         "state_interval = 2000\n"
                         "format = \"json\"\n"
                         "\n"
                         "[mqtt]\n"
                         "host = \"mqtts://broker.plant\"\n"
                         "user = \"qrx-poll\"\n"
                         "prefix = \"plant/hall2\"\n"
                         "\n"
                         "[discovery]\n"
                         "\n"
                         "[[line]]\n"
                         "port = \"/dev/ttyUSB0\"\n"
                         "name = \"kiln\"\n"
                         "baud = 19200\n"
                         "modules = [1, 2, \"17:ascii\"]\n"
                         "\n"
                         "[[line]]\n"
                         "port = \"/dev/ttyUSB1\"\n"
                         "baud = 38400\n"
                         "modules = [5]\n";

} // namespace

class PollConfigTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aGoodFile() {
        Files files;
        const QString path = files.write(QStringLiteral("qrx-poll.conf"), Plant);
        Options o;
        QString error;
        QCOMPARE(parseArguments({"--config", path}, o, &error), Parse::Run);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(describe(o),
                 QStringLiteral("/dev/ttyUSB0(kiln)@19200:1,2,17a + /dev/ttyUSB1(ttyUSB1)@38400:5 "
                                "interval=250 state=2000 format=json "
                                "mqtt=broker.plant:8883/plant/hall2 tls user=qrx-poll "
                                "discovery=homeassistant"));
        QVERIFY(o.warnings.isEmpty());
    }

    void theInstalledExampleIsValid() {
        Options o;
        QString error;
        // QRX_EXAMPLE_CONFIG names the example file, which must parse like any other.
        QCOMPARE(parseArguments({"--config", QStringLiteral(QRX_EXAMPLE_CONFIG)}, o, &error),
                 Parse::Run);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(describe(o), QStringLiteral("/dev/ttyUSB0(kiln)@9600:1,2,17a "
                                             "mqtt=broker.plant.lan:8883/qrx tls user=qrx-poll "
                                             "discovery=homeassistant"));
        // An absolute events path is kept as written.
        QCOMPARE(o.eventsFile, QStringLiteral("/var/lib/qrx-poll/events.csv"));
        // Its module table: names, a conversion to °C, report by exception.
        const ModuleSettings* crown = moduleOf(o.lines[0], 17);
        QVERIFY(crown && crown->converted);
        QCOMPARE(crown->unit, QStringLiteral("°C"));
        QCOMPARE(crown->channelName(3), QStringLiteral("flue"));
        // The deadband is optional and is set here, to 0.5; the heartbeat is in whole seconds.
        QCOMPARE(crown->deadband, std::optional<double>(0.5));
        QCOMPARE(crown->heartbeatS, 60);
    }

    // Each row's arguments follow --config FILE, except the row whose tag starts with --config=,
    // where the file comes last in that form.
    void theCommandLineOverridesTheFile_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // Options on the command line replace the file's values key by key, and the rest of the
        // file stays.
        QTest::newRow("a value")
            << QStringList{"--interval", "500", "--format", "csv"}
            << QStringLiteral("/dev/ttyUSB0(kiln)@19200:1,2,17a + /dev/ttyUSB1(ttyUSB1)@38400:5 "
                              "interval=500 state=2000 format=csv "
                              "mqtt=broker.plant:8883/plant/hall2 tls user=qrx-poll "
                              "discovery=homeassistant");
        // --port and --module replace every line from the file: the single line is named after its
        // port, and the baud rate falls back to 9600.
        QTest::newRow("lines replace the file's lines")
            << QStringList{"--port", "sim", "--module", "1", "--readings-only"}
            << QStringLiteral("sim(sim)@9600:1 interval=250 state=2000 readings-only=yes "
                              "format=json mqtt=broker.plant:8883/plant/hall2 tls user=qrx-poll "
                              "discovery=homeassistant");
        // A bare host with a port replaces only host and port; the file's prefix and user stay,
        // and TLS stays on even though the scheme is gone.
        QTest::newRow("the broker and its port")
            << QStringList{"--mqtt", "10.0.0.9:1884", "--discovery", "ha"}
            << QStringLiteral("/dev/ttyUSB0(kiln)@19200:1,2,17a + /dev/ttyUSB1(ttyUSB1)@38400:5 "
                              "interval=250 state=2000 format=json "
                              "mqtt=10.0.0.9:1884/plant/hall2 tls user=qrx-poll discovery=ha");
        // --count does not appear in describe, so this row only shows that --config=FILE after
        // other options still loads the file.
        QTest::newRow("--config=FILE after other options")
            << QStringList{"--count", "3"}
            << QStringLiteral("/dev/ttyUSB0(kiln)@19200:1,2,17a + /dev/ttyUSB1(ttyUSB1)@38400:5 "
                              "interval=250 state=2000 format=json "
                              "mqtt=broker.plant:8883/plant/hall2 tls user=qrx-poll "
                              "discovery=homeassistant");
    }
    void theCommandLineOverridesTheFile() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        Files files;
        const QString path = files.write(QStringLiteral("qrx-poll.conf"), Plant);
        Options o;
        QString error;
        QStringList all = args;
        // The data tag decides where the file goes: last as --config=FILE, or first as two
        // arguments.
        if (QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("--config=")))
            all << QStringLiteral("--config=") + path;
        else
            all = QStringList{"--config", path} + args;
        QCOMPARE(parseArguments(all, o, &error), Parse::Run);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(describe(o), expected);
    }

    // Relative paths in the file are taken from the file's own folder, not the working directory,
    // and absolute paths stay as written.
    void relativeFileNamesAreTheFilesFolders() {
        Files files;
        const QString path =
            files.write(QStringLiteral("qrx-poll.conf"), "log = \"logs/day.DAT\"\n"
                                                         "events = \"/var/log/qrx/events.csv\"\n"
                                                         "[mqtt]\n"
                                                         "host = \"b\"\n"
                                                         "tls = true\n"
                                                         "cafile = \"ca.crt\"\n"
                                                         "[[line]]\n"
                                                         "port = \"sim\"\n"
                                                         "modules = [1]\n");
        Options o;
        QString error;
        QCOMPARE(parseArguments({"--config", path}, o, &error), Parse::Run);
        // logs/day.DAT resolves under the temporary folder that holds the file.
        QCOMPARE(o.logFile, files.dir.filePath(QStringLiteral("logs/day.DAT")));
        QCOMPARE(o.eventsFile, QStringLiteral("/var/log/qrx/events.csv"));
        QCOMPARE(o.mqttCaFile, files.dir.filePath(QStringLiteral("ca.crt")));
    }

    void errorsNameTheFileTheLineAndTheKey_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error"); // after "<file>:"
        const QByteArray line = "[[line]]\nport = \"sim\"\nmodules = [1]\n";
        // Only the start of the syntax message is compared, because the check uses startsWith.
        QTest::newRow("syntax") << QByteArray("interval = \n") + line
                                << QStringLiteral("1: TOML 语法错误：");
        QTest::newRow("unknown key at the top")
            << QByteArray("intervall = 300\n") + line << QStringLiteral("1: intervall：未知的键");
        QTest::newRow("unknown key in [mqtt]")
            << QByteArray("[mqtt]\nhost = \"b\"\nhostname = \"b\"\n") + line
            << QStringLiteral("3: mqtt.hostname：未知的键");
        // Keys inside [[line]] are named line[N].key, with N counting from 1.
        QTest::newRow("unknown key in a line")
            << QByteArray("[[line]]\nport = \"sim\"\nmodules = [1]\nspeed = 9600\n")
            << QStringLiteral("4: line[1].speed：未知的键");
        // An unknown table is reported like an unknown key, at its header line.
        QTest::newRow("unknown table") << QByteArray("[broker]\nhost = \"b\"\n") + line
                                       << QStringLiteral("1: broker：未知的键");
        // Types are strict: a quoted number is not an integer, a number is not a string, and 1 is
        // not a boolean.
        QTest::newRow("a number as text")
            << QByteArray("interval = \"300\"\n") + line << QStringLiteral("1: interval：应为整数");
        QTest::newRow("text as a number")
            << QByteArray("format = 3\n") + line << QStringLiteral("1: format：应为字符串");
        QTest::newRow("a flag as a number")
            << QByteArray("readings_only = 1\n") + line
            << QStringLiteral("1: readings_only：应为 true 或 false");
        // Integers are range-checked after their type: -1 ms is outside 0 to 3600000.
        QTest::newRow("a value out of range")
            << QByteArray("interval = -1\n") + line
            << QStringLiteral("1: interval：取值“-1”应为 0～3600000 毫秒");
        QTest::newRow("a format that is not one")
            << QByteArray("\n\nformat = \"xml\"\n") + line
            << QStringLiteral("3: format：取值“xml”应为 text、csv 或 json");
        QTest::newRow("a line without port")
            << QByteArray("[[line]]\nmodules = [1]\n") << QStringLiteral("1: line[1]：缺少 port");
        QTest::newRow("a line without modules") << QByteArray("[[line]]\nport = \"sim\"\n")
                                                << QStringLiteral("1: line[1]：没有 modules");
        QTest::newRow("the second line's speed")
            << line + QByteArray("[[line]]\nport = \"b\"\nbaud = 9601\nmodules = [1]\n")
            << QStringLiteral("6: line[2].baud：取值“9601”不是 1200、2400、4800、9600、19200、"
                              "38400 之一");
        QTest::newRow("a module address")
            << QByteArray("[[line]]\nport = \"sim\"\nmodules = [1,\n  256]\n")
            << QStringLiteral("4: line[1].modules[2]：取值“256”应为 地址[:rtu|ascii]，地址 1～255");
        // 3 and "3:ascii" are the same address on one line whatever the framing, so the second is
        // a duplicate.
        QTest::newRow("a module twice")
            << QByteArray("[[line]]\nport = \"sim\"\nmodules = [3, \"3:ascii\"]\n")
            << QStringLiteral("3: line[1].modules[2]：--module 3 在同一线路上重复");
        QTest::newRow("modules not an array")
            << QByteArray("[[line]]\nport = \"sim\"\nmodules = 1\n")
            << QStringLiteral("3: line[1].modules：应为地址的数组，如 [1, 2, \"17:ascii\"]");
        QTest::newRow("a port twice")
            << line + QByteArray("[[line]]\nport = \"sim\"\nmodules = [2]\n")
            << QStringLiteral("5: line[2].port：端口 sim 已在 line[1] 中");
        // A single [line] table is refused: lines must be an array of tables even when there is
        // only one.
        QTest::newRow("line as a table")
            << QByteArray("[line]\nport = \"sim\"\n")
            << QStringLiteral("1: line：应为表的数组，每条线路写一个 [[line]]");
        QTest::newRow("a broker port") << QByteArray("[mqtt]\nhost = \"b\"\nport = 0\n") + line
                                       << QStringLiteral("3: mqtt.port：端口“0”应为 1～65535");
        // A prefix containing the # wildcard is refused.
        QTest::newRow("a broker with a wildcard prefix")
            << QByteArray("[mqtt]\nhost = \"b\"\nprefix = \"a/#\"\n") + line
            << QStringLiteral("3: mqtt.prefix：取值“a/#”不是可用的主题前缀");
        // An empty password or an empty discovery prefix is refused rather than taken as none.
        QTest::newRow("an empty password")
            << QByteArray("[mqtt]\nhost = \"b\"\nuser = \"u\"\npassword = \"\"\n") + line
            << QStringLiteral("4: mqtt.password：密码为空");
        QTest::newRow("a discovery prefix")
            << QByteArray("[mqtt]\nhost = \"b\"\n[discovery]\nprefix = \"\"\n") + line
            << QStringLiteral("4: discovery.prefix：前缀为空");
        QTest::newRow("mqtt as a value")
            << QByteArray("mqtt = \"b\"\n") + line << QStringLiteral("1: mqtt：应为表 [mqtt]");
        // A number written as a string, a line's own keys, module tables.
        const QByteArray moduleTable = "[[line]]\nport = \"sim\"\nmodules = [2]\n[[line.module]]\n";
        // A line's own baud and interval get the same type and range checks as the top-level keys,
        // named under line[1].
        QTest::newRow("baud as text")
            << QByteArray("[[line]]\nport = \"sim\"\nbaud = \"9600\"\nmodules = [1]\n")
            << QStringLiteral("3: line[1].baud：应为整数");
        QTest::newRow("a line's interval as text")
            << QByteArray("[[line]]\nport = \"sim\"\ninterval = \"500\"\nmodules = [1]\n")
            << QStringLiteral("3: line[1].interval：应为整数");
        QTest::newRow("a line's interval out of range")
            << QByteArray("[[line]]\nport = \"sim\"\ninterval = -5\nmodules = [1]\n")
            << QStringLiteral("3: line[1].interval：取值“-5”应为 0～3600000 毫秒");
        // An id may hold only letters, digits, _ and -; a CJK character is refused.
        QTest::newRow("an id in Chinese")
            << QByteArray("[[line]]\nport = \"sim\"\nid = \"窑\"\nmodules = [1]\n")
            << QStringLiteral("3: line[1].id：“窑”应只含字母、数字、_ 和 -");
        // A single [line.module] table is refused, as [line] was.
        QTest::newRow("module as a single table")
            << QByteArray("[[line]]\nport = \"sim\"\n[line.module]\naddress = 1\n")
            << QStringLiteral("3: line[1].module：应为表的数组，每个模块写一个 [[line.module]]");
        // A line with neither a modules list nor [[line.module]] tables has nothing to poll and is
        // refused at its header.
        QTest::newRow("neither modules nor tables")
            << QByteArray("[[line]]\nport = \"sim\"\n")
            << QStringLiteral("1: line[1]：没有 modules，也没有 [[line.module]]");
        // An instance must not be empty, must not contain / + # or blanks, and is at most 128
        // bytes long; the slash fails here.
        QTest::newRow("an instance with a slash")
            << QByteArray("instance = \"a/b\"\n[[line]]\nport = \"sim\"\nmodules = [1]\n")
            << QStringLiteral("1: instance：取值“a/b”不能为空，不能含 / + # 或空白，最长 128 字节");
        QTest::newRow("an ascii table on Modbus TCP")
            << QByteArray("[[line]]\nport = \"mbtcp://h\"\n[[line.module]]\naddress = 4\n"
                          "protocol = \"ascii\"\n")
            << QStringLiteral(
                   "3: line[1].module[1]：--module 4:ascii：Modbus TCP 线路mbtcp://h没有 "
                   "ASCII 帧，其上的模块只能用 rtu");
        QTest::newRow("no address") << moduleTable + QByteArray("scale = 0.1\n")
                                    << QStringLiteral("4: line[1].module[1]：缺少 address");
        // The address must be an integer from 1 to 255; text and 0 fail alike.
        QTest::newRow("address as text")
            << moduleTable + QByteArray("address = \"1\"\n")
            << QStringLiteral("5: line[1].module[1].address：应为 1～255 的整数");
        QTest::newRow("address 0")
            << moduleTable + QByteArray("address = 0\n")
            << QStringLiteral("5: line[1].module[1].address：应为 1～255 的整数");
        QTest::newRow("an unknown key") << moduleTable + QByteArray("address = 1\nscaling = 2\n")
                                        << QStringLiteral("6: line[1].module[1].scaling：未知的键");
        QTest::newRow("a protocol")
            << moduleTable + QByteArray("address = 1\nprotocol = \"tcp\"\n")
            << QStringLiteral("6: line[1].module[1].protocol：“tcp”应为 rtu 或 ascii");
        // scale and offset take one number or an array of eight, one per channel; a zero scale is
        // refused in either form, and the third element is named scale[3].
        QTest::newRow("scale as text")
            << moduleTable + QByteArray("address = 1\nscale = \"0.1\"\n")
            << QStringLiteral("6: line[1].module[1].scale：应为数，或每个通道一个数的数组（8 个）");
        QTest::newRow("scale 0") << moduleTable + QByteArray("address = 1\nscale = 0\n")
                                 << QStringLiteral("6: line[1].module[1].scale：不能为 0");
        QTest::newRow("scale 0 in a list")
            << moduleTable + QByteArray("address = 1\nscale = [1, 1, 0, 1, 1, 1, 1, 1]\n")
            << QStringLiteral("6: line[1].module[1].scale[3]：不能为 0");
        // A list of the wrong length is refused, and the message gives both counts.
        QTest::newRow("scale, too few")
            << moduleTable + QByteArray("address = 1\nscale = [0.1, 0.1]\n")
            << QStringLiteral("6: line[1].module[1].scale：有 2 个数，应为 8 个（每个通道一个）");
        QTest::newRow("offset, text in a list")
            << moduleTable + QByteArray("address = 1\noffset = [0, 0, 0, 0, 0, 0, 0, \"1\"]\n")
            << QStringLiteral("6: line[1].module[1].offset[8]：应为数");
        // inf is a valid TOML float but is not accepted as an offset.
        QTest::newRow("offset infinite")
            << moduleTable + QByteArray("address = 1\noffset = inf\n")
            << QStringLiteral(
                   "6: line[1].module[1].offset：应为数，或每个通道一个数的数组（8 个）");
        QTest::newRow("names, too many")
            << moduleTable + QByteArray("address = 1\nnames = "
                                        "[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\"]\n")
            << QStringLiteral("6: line[1].module[1].names：有 9 个名称，应为 8 个（每个通道一个）");
        // A name made only of a blank counts as empty.
        QTest::newRow("names, an empty one")
            << moduleTable +
                   QByteArray(
                       "address = 1\nnames = [\"a\",\"b\",\"c\",\" \",\"e\",\"f\",\"g\",\"h\"]\n")
            << QStringLiteral("6: line[1].module[1].names[4]：不能为空");
        QTest::newRow("names as a number")
            << moduleTable + QByteArray("address = 1\nnames = 3\n")
            << QStringLiteral(
                   "6: line[1].module[1].names：应为字符串，或每个通道一个字符串的数组（8 个）");
        QTest::newRow("an empty unit") << moduleTable + QByteArray("address = 1\nunit = \"\"\n")
                                       << QStringLiteral("6: line[1].module[1].unit：不能为空");
        QTest::newRow("a negative deadband")
            << moduleTable + QByteArray("address = 1\ndeadband = -1\n")
            << QStringLiteral("6: line[1].module[1].deadband：不能为负数");
        // heartbeat is accepted only with deadband, since without a deadband every reading is
        // published anyway; it takes whole seconds from 1 to 86400, so 1.5 fails.
        QTest::newRow("a heartbeat without a deadband")
            << moduleTable + QByteArray("address = 1\nheartbeat = 60\n")
            << QStringLiteral("6: line[1].module[1].heartbeat：须与 deadband 一起给出：没有死区时"
                              "每次读数都发布");
        QTest::newRow("a heartbeat of 1.5 s")
            << moduleTable + QByteArray("address = 1\ndeadband = 1\nheartbeat = 1.5\n")
            << QStringLiteral("7: line[1].module[1].heartbeat：应为 1～86400 的整秒数");
        // What the plant may write, and the limits of a set temperature.
        QTest::newRow("allow_writes as text")
            << moduleTable + QByteArray("address = 1\nallow_writes = \"output\"\n")
            << QStringLiteral("6: line[1].module[1].allow_writes：应为数组，如 [\"output\", "
                              "\"enable\", \"setpoint\"]");
        // Each allow_writes element must be one of the three kinds as a string, and its position
        // in the message counts from 1.
        QTest::newRow("allow_writes, a kind that is not one")
            << moduleTable + QByteArray("address = 1\nallow_writes = [\"output\", \"relay\"]\n")
            << QStringLiteral("6: line[1].module[1].allow_writes[2]：“relay”应为 output、enable "
                              "或 setpoint");
        QTest::newRow("allow_writes, a number")
            << moduleTable + QByteArray("address = 1\nallow_writes = [1]\n")
            << QStringLiteral("6: line[1].module[1].allow_writes[1]：应为字符串");
        QTest::newRow("setpoints without limits")
            << moduleTable + QByteArray("address = 1\nallow_writes = [\"setpoint\"]\n")
            << QStringLiteral("6: line[1].module[1].setpoint_min：allow_writes 含 \"setpoint\" "
                              "时须给出 setpoint_min 和 setpoint_max（设定温度允许的范围）");
        QTest::newRow("setpoints without an upper limit")
            << moduleTable +
                   QByteArray("address = 1\nallow_writes = [\"setpoint\"]\nsetpoint_min = 0\n")
            << QStringLiteral("6: line[1].module[1].setpoint_max：allow_writes 含 \"setpoint\" "
                              "时须给出 setpoint_min 和 setpoint_max（设定温度允许的范围）");
        QTest::newRow("limits the wrong way round")
            << moduleTable + QByteArray("address = 1\nallow_writes = [\"setpoint\"]\n"
                                        "setpoint_min = 20\nsetpoint_max = 10\n")
            << QStringLiteral("8: line[1].module[1].setpoint_max：10 小于 setpoint_min（20）");
        QTest::newRow("a limit as text")
            << moduleTable + QByteArray("address = 1\nallow_writes = [\"setpoint\"]\n"
                                        "setpoint_min = 0\nsetpoint_max = \"300\"\n")
            << QStringLiteral("8: line[1].module[1].setpoint_max：应为数");
        // Limits given without "setpoint" in allow_writes are refused as unused, not ignored.
        QTest::newRow("limits without setpoints")
            << moduleTable + QByteArray("address = 1\nallow_writes = [\"output\"]\n"
                                        "setpoint_min = 0\n")
            << QStringLiteral("7: line[1].module[1].setpoint_min：只在 allow_writes 含 "
                              "\"setpoint\" 时使用");
        QTest::newRow("the short list's address again")
            << moduleTable + QByteArray("address = 2\n")
            << QStringLiteral("4: line[1].module[1]：--module 2 在同一线路上重复");
    }
    // Each bad file must give BadConfig and an error that starts with the path, a colon and the
    // expected text.
    void errorsNameTheFileTheLineAndTheKey() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        Files files;
        const QString path = files.write(QStringLiteral("bad.conf"), text);
        Options o;
        QString said;
        QCOMPARE(parseArguments({"--config", path}, o, &said), Parse::BadConfig);
        QVERIFY2(said.startsWith(path + QLatin1Char(':') + error), qPrintable(said));
        // The whole message must fit on one line, with no newline anywhere.
        QVERIFY(!said.contains(QLatin1Char('\n')));
    }

    // The MQTT queue's keys: the folder taken from the file's folder, the
    // bound a number of MB (whole or not), checked as on the command line.
    void theQueuesKeys_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("folder");  // relative to the file's; empty: an error
        QTest::addColumn<QString>("outcome"); // the bound in bytes, or the error after "<file>:"
        const QByteArray rest = "[mqtt]\nhost = \"b\"\n[[line]]\nport = \"sim\"\nmodules = [1]\n";
        // 64 MB is 64 × 1024 × 1024 = 67108864 bytes, and "spool" resolves under the file's
        // folder.
        QTest::newRow("a folder and a bound")
            << QByteArray("queue = \"spool\"\nqueue_max_mb = 64\n") + rest << "spool"
            << QString::number(64 * 1024 * 1024);
        // 0.5 MB is 512 × 1024 = 524288 bytes, and an absolute folder is kept.
        QTest::newRow("a bound with decimals")
            << QByteArray("queue = \"/var/spool/q\"\nqueue_max_mb = 0.5\n") + rest << "/var/spool/q"
            << QString::number(512 * 1024);
        // 0 is below the minimum of 0.01 MB.
        QTest::newRow("a bound of nothing")
            << QByteArray("queue_max_mb = 0\n") + rest << ""
            << "1: queue_max_mb：取值“0”应为 0.01～1048576 的 MB 数";
        QTest::newRow("a bound as text") << QByteArray("queue_max_mb = \"256\"\n") + rest << ""
                                         << "1: queue_max_mb：应为数";
        // A queue without [mqtt] is refused with an error naming the command-line options, without
        // a line number.
        QTest::newRow("a queue without a broker")
            << QByteArray("queue = \"q\"\n[[line]]\nport = \"sim\"\nmodules = [1]\n") << ""
            << "--queue 和 --queue-max-mb 须与 --mqtt 一起给出";
    }
    // An empty folder column marks an error row, where the parse must fail with an error ending in
    // outcome; otherwise the folder and the bound in bytes are compared.
    void theQueuesKeys() {
        QFETCH(QByteArray, text);
        QFETCH(QString, folder);
        QFETCH(QString, outcome);
        Files files;
        const QString path = files.write(QStringLiteral("q.conf"), text);
        Options o;
        QString said;
        const Parse parsed = parseArguments({"--config", path}, o, &said);
        if (folder.isEmpty()) {
            QCOMPARE(parsed, Parse::BadConfig);
            QVERIFY2(said.endsWith(outcome), qPrintable(said));
            return;
        }
        QCOMPARE(parsed, Parse::Run);
        // absoluteFilePath keeps an absolute folder and puts a relative one under the file's
        // folder, which matches both success rows.
        QCOMPARE(queueFolder(o), QDir(files.dir.path()).absoluteFilePath(folder));
        QCOMPARE(QString::number(queueMaxBytes(o)), outcome);
    }

    // An unreadable file gives BadConfig with its path in the message, while --config with no
    // value is a plain Error, since no file was named.
    void aFileThatCannotBeRead() {
        Options o;
        QString said;
        QCOMPARE(parseArguments({"--config", "/nonexistent/qrx-poll.conf"}, o, &said),
                 Parse::BadConfig);
        QVERIFY2(said.startsWith(QStringLiteral("无法读取配置文件 /nonexistent/qrx-poll.conf")),
                 qPrintable(said));
        QCOMPARE(parseArguments({"--config"}, o, &said), Parse::Error);
    }

    void passwordsAndTheirWarnings() {
        Files files;
        const QByteArray broker = "[mqtt]\nhost = \"b\"\nuser = \"u\"\n";
        const QByteArray line = "[[line]]\nport = \"sim\"\nmodules = [1]\n";
        // A password in a file only its owner reads: no warning.
        QString path =
            files.write(QStringLiteral("a.conf"), broker + "password = \"in-the-file\"\n" + line);
        Options o;
        QString error;
        // Owner-only mode: parsing adds no warning about the password in the file.
        QCOMPARE(parseArguments({"--config", path}, o, &error), Parse::Run);
        QVERIFY(o.warnings.isEmpty());
        QStringList warnings;
        // brokerAccess works out user and password from the options and may add warnings of its
        // own to the list.
        auto access = brokerAccess(o, &warnings, &error);
        QVERIFY(access);
        QCOMPARE(access->password, QByteArray("in-the-file"));
        // The same file readable by all.
        path =
            files.write(QStringLiteral("b.conf"), broker + "password = \"in-the-file\"\n" + line,
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        Options shared;
        QCOMPARE(parseArguments({"--config", path}, shared, &error), Parse::Run);
        QCOMPARE(shared.warnings.size(), 1);
        QVERIFY(shared.warnings[0].contains(path));
        QVERIFY(shared.warnings[0].contains(QStringLiteral("chmod 600")));
        // Without a password, a file all may read is no matter.
        path = files.write(QStringLiteral("c.conf"), broker + line,
                           QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        Options none;
        QCOMPARE(parseArguments({"--config", path}, none, &error), Parse::Run);
        QVERIFY(none.warnings.isEmpty());
        // A password file named by the configuration, relative to it, and
        // the command line's password file over it.
        files.write(QStringLiteral("pw"), "from-file\n");
        // pw keeps the default owner-only mode; pw2 is readable by its group and ends its first
        // line with CRLF, followed by a second line.
        files.write(QStringLiteral("pw2"), "from-option\r\nsecond line\n",
                    QFile::ReadOwner | QFile::ReadGroup);
        // password_file "pw" is relative to d.conf's folder; only its first line is used, without
        // the newline.
        path = files.write(QStringLiteral("d.conf"), broker + "password_file = \"pw\"\n" + line);
        Options named;
        QCOMPARE(parseArguments({"--config", path}, named, &error), Parse::Run);
        warnings.clear();
        access = brokerAccess(named, &warnings, &error);
        QVERIFY2(access, qPrintable(error));
        QCOMPARE(access->password, QByteArray("from-file"));
        // The owner-only pw raises no warning from brokerAccess.
        QVERIFY(warnings.isEmpty());
        // --mqtt-password-file on the command line takes over from the file's password_file; the
        // CR is stripped and the second line ignored.
        Options over;
        QCOMPARE(
            parseArguments({"--config", path, "--mqtt-password-file", files.dir.filePath("pw2")},
                           over, &error),
            Parse::Run);
        // warnings is not cleared before this call, but it is still empty from the last one, so
        // any entry comes from this call.
        access = brokerAccess(over, &warnings, &error);
        QVERIFY2(access, qPrintable(error));
        QCOMPARE(access->password, QByteArray("from-option"));
        QCOMPARE(warnings.size(), 1); // pw2 is readable by its group
    }

    void passwordSources_data() {
        QTest::addColumn<QString>("option");      // --mqtt-password-file's file, if any
        QTest::addColumn<QByteArray>("env");      // QRX_MQTT_PASSWORD, if any
        QTest::addColumn<bool>("credential");     // $CREDENTIALS_DIRECTORY/mqtt-password
        QTest::addColumn<QByteArray>("password"); // what is used; "" none
        QTest::addColumn<QString>("error");
        // The rows set the order of precedence: the option's file, then QRX_MQTT_PASSWORD, then
        // mqtt-password in CREDENTIALS_DIRECTORY; with none of them there is no password.
        QTest::newRow("none") << QString() << QByteArray() << false << QByteArray() << QString();
        QTest::newRow("the environment")
            << QString() << QByteArray("env-pw") << false << QByteArray("env-pw") << QString();
        QTest::newRow("a systemd credential")
            << QString() << QByteArray() << true << QByteArray("cred-pw") << QString();
        QTest::newRow("the environment over a credential")
            << QString() << QByteArray("env-pw") << true << QByteArray("env-pw") << QString();
        QTest::newRow("the option over both") << QStringLiteral("pw") << QByteArray("env-pw")
                                              << true << QByteArray("file-pw") << QString();
        QTest::newRow("a missing file") << QStringLiteral("missing") << QByteArray() << false
                                        << QByteArray() << QStringLiteral("无法读取密码文件");
        // A file whose first line is empty is an error, not an empty password.
        QTest::newRow("an empty file") << QStringLiteral("empty") << QByteArray() << false
                                       << QByteArray() << QStringLiteral("的第一行是空的");
    }
    void passwordSources() {
        QFETCH(QString, option);
        QFETCH(QByteArray, env);
        QFETCH(bool, credential);
        QFETCH(QByteArray, password);
        QFETCH(QString, error);
        Files files;
        // Every file exists in every row; the row only decides which source is named.
        files.write(QStringLiteral("pw"), "file-pw\n");
        files.write(QStringLiteral("empty"), "\n");
        QVERIFY(QDir(files.dir.path()).mkpath(QStringLiteral("creds")));
        files.write(QStringLiteral("creds/mqtt-password"), "cred-pw");
        // An empty env column means the variable is unset, so no value from an earlier row carries
        // over.
        if (env.isEmpty())
            qunsetenv("QRX_MQTT_PASSWORD");
        else
            qputenv("QRX_MQTT_PASSWORD", env);
        if (credential)
            qputenv("CREDENTIALS_DIRECTORY", files.dir.filePath(QStringLiteral("creds")).toUtf8());
        else
            qunsetenv("CREDENTIALS_DIRECTORY");
        // The broker and user come from options alone, with no configuration file, so only the
        // password sources vary.
        QStringList args{"--port", "sim", "--module", "1", "--mqtt", "b", "--mqtt-user", "u"};
        if (!option.isEmpty())
            args << QStringLiteral("--mqtt-password-file") << files.dir.filePath(option);
        Options o;
        QString said;
        QCOMPARE(parseArguments(args, o, &said), Parse::Run);
        QStringList warnings;
        const auto access = brokerAccess(o, &warnings, &said);
        // Both variables are cleared right after brokerAccess, before any of the checks below can
        // return, so later rows start without them.
        qunsetenv("QRX_MQTT_PASSWORD");
        qunsetenv("CREDENTIALS_DIRECTORY");
        if (!error.isEmpty()) {
            QVERIFY(!access);
            QVERIFY2(said.contains(error), qPrintable(said));
            return;
        }
        QVERIFY2(access, qPrintable(said));
        QCOMPARE(access->password, password);
        // No password must be a null QByteArray rather than an empty one, so that having none can
        // be told apart from an empty value.
        QCOMPARE(access->password.isNull(), password.isEmpty());
    }

    // Each row must end in Parse::Error with exactly the given message, with no file prefix since
    // no file is read.
    void brokerOptionsThatDoNotGoTogether_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        const QStringList line{"--port", "sim", "--module", "1"};
        QTest::newRow("a user without a broker")
            << line + QStringList{"--mqtt-user", "u"}
            << QStringLiteral("MQTT 的用户、密码、TLS 和发现设置须与 --mqtt 一起给出");
        QTest::newRow("a password file without a user")
            << line + QStringList{"--mqtt", "b", "--mqtt-password-file", "pw"}
            << QStringLiteral("--mqtt-password-file 须与 --mqtt-user 一起给出");
        QTest::newRow("a CA without TLS")
            << line + QStringList{"--mqtt", "b", "--mqtt-cafile", "ca.crt"}
            << QStringLiteral("--mqtt-cafile、--mqtt-capath、--mqtt-cert 和 --mqtt-key 须与 "
                              "--mqtt-tls 或 mqtts:// 一起给出");
        QTest::newRow("a certificate without its key")
            << line + QStringList{"--mqtt", "mqtts://b", "--mqtt-cert", "c.crt"}
            << QStringLiteral("--mqtt-cert 和 --mqtt-key 须同时给出");
        // --mqtt-tls is a flag, so --mqtt-tls=yes is refused.
        QTest::newRow("a flag with a value") << line + QStringList{"--mqtt", "b", "--mqtt-tls=yes"}
                                             << QStringLiteral("选项 --mqtt-tls 不带取值");
        // --state-interval accepts 100 to 3600000 ms, so 50 fails.
        QTest::newRow("a state interval too short")
            << line + QStringList{"--state-interval", "50"}
            << QStringLiteral("--state-interval 的取值“50”应为 100～3600000 毫秒");
    }
    void brokerOptionsThatDoNotGoTogether() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        Options o;
        QString said;
        QCOMPARE(parseArguments(args, o, &said), Parse::Error);
        QCOMPARE(said, error);
    }

    void tlsPortsAndSchemes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("broker");
        QTest::newRow("mqtts://") << QStringList{"--mqtt", "mqtts://b"} << "b:8883 tls";
        QTest::newRow("mqtts:// with a port")
            << QStringList{"--mqtt", "mqtts://b:9883"} << "b:9883 tls";
        QTest::newRow("--mqtt-tls") << QStringList{"--mqtt", "b", "--mqtt-tls"} << "b:8883 tls";
        QTest::newRow("--mqtt-tls with a port")
            << QStringList{"--mqtt-tls", "--mqtt", "b:1883"} << "b:1883 tls";
        QTest::newRow("mqtt://") << QStringList{"--mqtt", "mqtt://b"} << "b:1883";
        // The brackets around an IPv6 address are removed from the host, and the port after them
        // is kept.
        QTest::newRow("mqtts:// IPv6")
            << QStringList{"--mqtt", "mqtts://[::1]:8884"} << "::1:8884 tls";
    }
    void tlsPortsAndSchemes() {
        QFETCH(QStringList, args);
        QFETCH(QString, broker);
        Options o;
        QString error;
        QCOMPARE(parseArguments(QStringList{"--port", "sim", "--module", "1"} + args, o, &error),
                 Parse::Run);
        QCOMPARE(QStringLiteral("%1:%2%3")
                     .arg(o.mqttHost)
                     .arg(o.mqttPort)
                     .arg(o.mqttTls ? QStringLiteral(" tls") : QString()),
                 broker);
    }
};

QTEST_GUILESS_MAIN(PollConfigTest)
#include "tst_pollconfig.moc"
