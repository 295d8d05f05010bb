/*
 * Turns the qrx-poll command line and its optional TOML configuration file into an Options value,
 * and derives names and paths from the result. parseArguments reads the arguments twice: first for
 * --help, --version and --config, so that loadConfig can fill Options before anything else; then
 * for every other option, splitting "--option=value" and passing each pair to applyOption, which
 * validates it and stores it. Each --port appends a LineOption, and the --name, --baud and
 * --module that follow it modify the last line. checkOptions then checks the rules that span
 * several options and fills the default MQTT port. The remaining helpers give line labels and ids,
 * the queue folder and file, and messages for mistyped network schemes.
 */
#include "tools/qrx-poll/polloptions.h"

#include "protocol/line.h"
#include "tools/qrx-poll/pollconfig.h"
#include "transport/port.h"
#include "transport/portfactory.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <vector>

namespace qrx::poll {

namespace {

// The baud texts that --baud accepts, matched exactly; the position of the match is what is stored
// as rateIndex.
const QStringList Rates = LineSpeed::texts();

// Both texts name the simulated bus; checkOptions maps either one to "sim", so giving both
// spellings counts as the same port twice.
bool isSimulatedBus(const QString& port) {
    return port == QLatin1String("sim") || port == QStringLiteral("模拟总线 (演示)");
}

// A whole number in [min, max].
std::optional<int> whole(const QString& text, int min, int max) {
    // Rejects text that toInt cannot read, and numbers outside the range: whole("0", 1, 255) gives
    // nullopt.
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        return std::nullopt;
    return v;
}

} // namespace

// Without --instance, the machine's host name is used, so two runs on one host share a name unless
// one of them sets --instance.
QString instanceName(const Options& options) {
    return options.instance.isEmpty() ? QSysInfo::machineHostName() : options.instance;
}

// Keeps the order in which the modules were given, which is the order they are asked in on the
// line.
QList<LinePoller::PolledModule> polledModules(const LineOption& line) {
    QList<LinePoller::PolledModule> out;
    for (const ModuleSettings& m : line.modules)
        out << LinePoller::PolledModule{m.address, m.ascii};
    return out;
}

// An id set in the configuration file wins; otherwise the id is derived from the line's label, so
// two lines with the same label would collide, which checkOptions rejects.
QString lineId(const LineOption& line) {
    return line.id.isEmpty() ? discoveryId(lineLabel(line)) : line.id;
}

// Returns a pointer into line.modules, which stays valid only while that list is unchanged; it is
// null when no module has that address. applyOption rejects duplicate addresses on a line, so the
// first match is the only one.
const ModuleSettings* moduleOf(const LineOption& line, quint8 address) {
    for (const ModuleSettings& m : line.modules)
        if (m.address == address)
            return &m;
    return nullptr;
}

namespace {

// Edits (a letter added, left out, changed, or two swapped) from `a` to `b`.
int editDistance(const QString& a, const QString& b) {
    // d[i][j] holds the edits from the first i letters of a to the first j of b; the first row and
    // column count pure insertions and deletions.
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    std::vector<std::vector<int>> d(size_t(n + 1), std::vector<int>(size_t(m + 1)));
    for (qsizetype i = 0; i <= n; ++i)
        d[size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i)
        for (qsizetype j = 1; j <= m; ++j) {
            const size_t I = size_t(i);
            const size_t J = size_t(j);
            int best = std::min({d[I - 1][J] + 1, d[I][J - 1] + 1,
                                 d[I - 1][J - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Counts two neighbouring letters swapped as one edit: for "tpc" against "tcp",
            // d[1][1] is 0 because both start with "t", so d[3][3] becomes 1 rather than 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, d[I - 2][J - 2] + 1);
            d[I][J] = best;
        }
    return d[size_t(n)][size_t(m)];
}

} // namespace

// Returns a message for a port that looks like a network line with a wrong scheme or separator, or
// an empty text when the port is accepted by isNetworkLine or does not look like a scheme at all.
QString mistypedScheme(const QString& port) {
    const QString p = port.trimmed();
    if (isNetworkLine(p))
        return {};
    // A word, then a colon and slashes (or slashes only after tcp/mbtcp,
    // or a colon only): how a network line begins when mistyped.
    static const QRegularExpression schemeLike(
        QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)(:/+|:|/+)(.*)$"));
    const auto match = schemeLike.match(p);
    if (!match.hasMatch())
        return {};
    const QString scheme = match.captured(1).toLower();
    const QString separator = match.captured(2);
    const QString rest = match.captured(3);
    const QStringList known{QStringLiteral("tcp"), QStringLiteral("mbtcp")};
    QString likely;
    // Starting at 3 means only a scheme within two edits of tcp or mbtcp gets a suggestion.
    // Because the comparison is strict, a tie keeps tcp, which is listed first. For "tpc", the
    // distance to tcp is 1, so the suggestion is tcp.
    int best = 3;
    for (const QString& k : known) {
        const int d = editDistance(scheme, k);
        if (d < best) {
            best = d;
            likely = k;
        }
    }
    const bool slashesOnly = !separator.startsWith(QLatin1Char(':'));
    const bool colonOnly = separator == QLatin1String(":");
    // A relative device path ("ttyUSB0/…") or a word with a colon that is
    // not close to a scheme is left to be tried as a device.
    if ((slashesOnly || colonOnly) && !known.contains(scheme))
        return {};
    if (likely.isEmpty())
        return QStringLiteral("“%1”不是可用的线路：方案“%2://”未知，网络线路应为 "
                              "tcp://主机:端口 或 mbtcp://主机[:端口]")
            .arg(p, match.captured(1));
    return QStringLiteral("“%1”不是可用的线路：方案“%2”像是写错了，应为 %3://%4")
        .arg(p, match.captured(1) + separator, likely, rest);
}

// The folder is chosen in this order: --queue, the first entry of $STATE_DIRECTORY, the folder of
// --log, $XDG_STATE_HOME/qrx-poll (only when that path is absolute), and finally
// ~/.local/state/qrx-poll. Every result is an absolute path.
QString queueFolder(const Options& options) {
    if (!options.queueDir.isEmpty())
        return QDir(options.queueDir).absolutePath();
    // systemd's StateDirectory=; several are separated by colons.
    const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (!state.isEmpty())
        return QDir(state).absolutePath();
    if (!options.logFile.isEmpty())
        return QFileInfo(options.logFile).absolutePath();
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir(xdg).filePath(QStringLiteral("qrx-poll"));
    return QDir::home().filePath(QStringLiteral(".local/state/qrx-poll"));
}

// The file is named per instance, so runs with different --instance values keep separate queues.
// For example, "a/b" becomes mqtt-queue-a_b.sqlite, ".x" becomes mqtt-queue-_.x.sqlite, and an
// empty host name becomes mqtt-queue-_.sqlite.
QString queueFile(const Options& options) {
    // A host or instance name holds no slash; should one, it is not a folder.
    QString instance = instanceName(options);
    instance.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (instance.isEmpty() || instance.startsWith(QLatin1Char('.')))
        instance.prepend(QLatin1Char('_'));
    return QDir(queueFolder(options))
        .filePath(QStringLiteral("mqtt-queue-%1.sqlite").arg(instance));
}

// The default is 256 MB, which is 268435456 bytes. The product is computed in double and then
// truncated, so 0.01 MB gives 10485 bytes, and the largest accepted value of 1048576 MB gives 2^40
// bytes, which fits in qint64.
qint64 queueMaxBytes(const Options& options) {
    return qint64(options.queueMaxMb.value_or(256) * 1024 * 1024);
}

QString lineLabel(const LineOption& line) {
    if (!line.name.isEmpty())
        return line.name;
    if (isSimulatedBus(line.port))
        return QStringLiteral("sim");
    const int scheme = line.port.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        return line.port.mid(scheme + 3).replace(QLatin1Char(':'), QLatin1Char('_'));
    const QString base = QFileInfo(line.port).fileName();
    return base.isEmpty() ? line.port : base;
}

// These options take no value. parseArguments tests --discovery before calling this, so there
// --discovery can still take an optional prefix.
bool isFlag(const QString& option) {
    return option == QLatin1String("--mqtt-tls") || option == QLatin1String("--readings-only") ||
           option == QLatin1String("--discovery");
}

namespace {

// These options must be followed by a value, either as the next argument or after "=". --config is
// listed here, but the second pass of parseArguments skips it before this list is consulted.
const QStringList WithValue{"--port",
                            "--name",
                            "--baud",
                            "--module",
                            "--interval",
                            "--count",
                            "--duration",
                            "--format",
                            "--log",
                            "--mqtt",
                            "--mqtt-prefix",
                            "--mqtt-user",
                            "--mqtt-password-file",
                            "--mqtt-cafile",
                            "--mqtt-capath",
                            "--mqtt-cert",
                            "--mqtt-key",
                            "--config",
                            "--state-interval",
                            "--events",
                            "--instance",
                            "--queue",
                            "--queue-max-mb"};

// A topic prefix: no wildcards, blanks, or slashes at either end.
bool goodPrefix(const QString& value) {
    // Plus, hash and whitespace are refused, and so are slashes at either end, but inner slashes
    // are allowed, so "site/qrx" is accepted and "/qrx" is not.
    static const QRegularExpression bad(QStringLiteral("[+#\\s]"));
    return !value.isEmpty() && !value.contains(bad) && !value.startsWith(QLatin1Char('/')) &&
           !value.endsWith(QLatin1Char('/'));
}

// --mqtt: HOST, HOST:PORT, an IPv6 address, or one in brackets with a port
// ([::1]:1883), after an optional mqtt:// or mqtts:// (TLS).
bool applyBroker(Options& o, QString value, QString* error) {
    auto fail = [&](const QString& text) {
        *error = text;
        return false;
    };
    const QString given = value;
    if (value.startsWith(QLatin1String("mqtts://"), Qt::CaseInsensitive)) {
        o.mqttTls = true;
        value = value.mid(8);
    } else if (value.startsWith(QLatin1String("mqtt://"), Qt::CaseInsensitive)) {
        value = value.mid(7);
    }
    QString host = value;
    QString port;
    bool hasPort = false;
    if (value.startsWith(QLatin1Char('['))) {
        const qsizetype close = value.indexOf(QLatin1Char(']'));
        const QString rest = close < 0 ? QString() : value.mid(close + 1);
        if (close < 0 || (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))))
            return fail(QStringLiteral("--mqtt 的取值“%1”应为 主机[:端口]").arg(given));
        host = value.mid(1, close - 1);
        hasPort = !rest.isEmpty();
        port = rest.mid(1);
    } else if (value.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        host = value.left(colon);
        port = value.mid(colon + 1);
        hasPort = true;
    }
    if (hasPort) {
        const auto number = whole(port, 1, 65535);
        if (!number)
            return fail(QStringLiteral("--mqtt 的端口“%1”应为 1～65535").arg(port));
        // mqttPortGiven keeps checkOptions from replacing an explicit port with the default for
        // plain or TLS connections.
        o.mqttPort = *number;
        o.mqttPortGiven = true;
    }
    if (host.isEmpty())
        return fail(QStringLiteral("--mqtt 的主机名为空"));
    o.mqttHost = host;
    return true;
}

} // namespace

// Validates one option and stores its value in o, or sets *error and returns false. --name, --baud
// and --module change o.lines.last(), so they are refused until a --port has started a line.
bool applyOption(Options& o, const QString& arg, const QString& value, QString* error) {
    auto fail = [&](const QString& text) {
        *error = text;
        return false;
    };
    const bool lineOption = arg == QLatin1String("--name") || arg == QLatin1String("--baud") ||
                            arg == QLatin1String("--module");
    if (lineOption && o.lines.isEmpty())
        return fail(QStringLiteral("选项 %1 须写在它所属的 --port 之后").arg(arg));
    if (arg == QLatin1String("--port")) {
        if (value.trimmed().isEmpty())
            return fail(QStringLiteral("--port 的取值为空"));
        // lineNameFault runs first, then mistypedScheme, and the port is stored trimmed, so " COM1
        // " and "COM1" are the same line.
        if (const QString fault = lineNameFault(value); !fault.isEmpty())
            return fail(QStringLiteral("--port 的取值") + fault);
        if (const QString fault = mistypedScheme(value); !fault.isEmpty())
            return fail(QStringLiteral("--port 的取值") + fault);
        LineOption line;
        line.port = value.trimmed();
        o.lines << line;
    } else if (arg == QLatin1String("--name")) {
        static const QRegularExpression bad(QStringLiteral("[/+#\\s]"));
        if (value.isEmpty() || value.contains(bad))
            return fail(
                QStringLiteral("--name 的取值“%1”不能为空，也不能含 / + # 或空白").arg(value));
        o.lines.last().name = value;
    } else if (arg == QLatin1String("--baud")) {
        // The value must equal one of the texts exactly, for example "9600"; "9600 " or "9k6"
        // fail.
        const int index = Rates.indexOf(value);
        if (index < 0)
            return fail(QStringLiteral("--baud 的取值“%1”不是 %2 之一")
                            .arg(value, Rates.join(QStringLiteral("、"))));
        o.lines.last().rateIndex = index;
    } else if (arg == QLatin1String("--module")) {
        // Examples: "7" means address 7 over RTU; "7:ASCII" means address 7 over ASCII, because
        // the protocol is lowercased; "0", "256" and "7:rtu:x" are refused.
        const QStringList parts = value.split(QLatin1Char(':'));
        const auto address = whole(parts[0], 1, 255);
        ModuleSettings polled;
        if (!address || parts.size() > 2)
            return fail(
                QStringLiteral("--module 的取值“%1”应为 地址[:rtu|ascii]，地址 1～255").arg(value));
        polled.address = quint8(*address);
        if (parts.size() == 2) {
            const QString p = parts[1].toLower();
            if (p != QLatin1String("rtu") && p != QLatin1String("ascii"))
                return fail(QStringLiteral("--module 的协议“%1”应为 rtu 或 ascii").arg(parts[1]));
            polled.ascii = p == QLatin1String("ascii");
            // asciiModuleFault is asked about the line's port only when ASCII is requested, so an
            // RTU module never fails here.
            if (const QString fault = asciiModuleFault(o.lines.last().port);
                polled.ascii && !fault.isEmpty())
                return fail(QStringLiteral("--module %1：%2").arg(value, fault));
        }
        // The same address may appear on different lines but only once per line, which is why
        // moduleOf can return the first match.
        for (const auto& m : o.lines.last().modules)
            if (m.address == polled.address)
                return fail(QStringLiteral("--module %1 在同一线路上重复").arg(polled.address));
        o.lines.last().modules << polled;
    } else if (arg == QLatin1String("--interval")) {
        const auto v = whole(value, 0, 3600000);
        if (!v)
            return fail(QStringLiteral("--interval 的取值“%1”应为 0～3600000 毫秒").arg(value));
        // 0 selects LinePoller::LinePace, where the next request follows as soon as the reply is
        // complete, instead of a fixed delay.
        o.intervalMs = *v == 0 ? LinePoller::LinePace : *v;
    } else if (arg == QLatin1String("--count")) {
        const auto v = whole(value, 1, 2000000000);
        if (!v)
            return fail(QStringLiteral("--count 的取值“%1”应为正整数").arg(value));
        o.count = *v;
    } else if (arg == QLatin1String("--duration")) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        // Writing the test as !(v > 0) also rejects NaN, which an ordinary v <= 0 comparison would
        // let through.
        if (!ok || !(v > 0) || v > 1e9)
            return fail(QStringLiteral("--duration 的取值“%1”应为正的秒数").arg(value));
        o.durationS = v;
    } else if (arg == QLatin1String("--format")) {
        if (value == QLatin1String("text"))
            o.format = Format::Text;
        else if (value == QLatin1String("csv"))
            o.format = Format::Csv;
        else if (value == QLatin1String("json"))
            o.format = Format::Json;
        else
            return fail(QStringLiteral("--format 的取值“%1”应为 text、csv 或 json").arg(value));
    } else if (arg == QLatin1String("--log")) {
        if (value.isEmpty())
            return fail(QStringLiteral("--log 的取值为空"));
        o.logFile = value;
    } else if (arg == QLatin1String("--mqtt")) {
        return applyBroker(o, value, error);
    } else if (arg == QLatin1String("--mqtt-prefix")) {
        if (!goodPrefix(value))
            return fail(QStringLiteral("--mqtt-prefix 的取值“%1”不是可用的主题前缀").arg(value));
        o.mqttPrefix = value;
    } else if (arg == QLatin1String("--mqtt-user")) {
        if (value.isEmpty())
            return fail(QStringLiteral("--mqtt-user 的取值为空"));
        o.mqttUser = value;
    } else if (arg == QLatin1String("--mqtt-tls")) {
        // This must be tested before the general --mqtt-* branch below, because that branch
        // expects a value and --mqtt-tls has none.
        o.mqttTls = true;
    } else if (arg.startsWith(QLatin1String("--mqtt-")) || arg == QLatin1String("--events") ||
               arg == QLatin1String("--config")) {
        // The options that name a file or folder.
        if (value.isEmpty())
            return fail(QStringLiteral("%1 的取值为空").arg(arg));
        // The remaining --mqtt-* names map to file or folder fields. Any other --mqtt-* name, such
        // as a misspelt one, reaches nullptr and is reported as an unknown option.
        QString* target = arg == QLatin1String("--mqtt-password-file") ? &o.mqttPasswordFile
                          : arg == QLatin1String("--mqtt-cafile")      ? &o.mqttCaFile
                          : arg == QLatin1String("--mqtt-capath")      ? &o.mqttCaPath
                          : arg == QLatin1String("--mqtt-cert")        ? &o.mqttCert
                          : arg == QLatin1String("--mqtt-key")         ? &o.mqttKey
                          : arg == QLatin1String("--events")           ? &o.eventsFile
                          : arg == QLatin1String("--config")           ? &o.configFile
                                                                       : nullptr;
        if (!target)
            return fail(QStringLiteral("未知选项：%1").arg(arg));
        *target = value;
    } else if (arg == QLatin1String("--queue")) {
        if (value.isEmpty())
            return fail(QStringLiteral("--queue 的取值为空"));
        o.queueDir = value;
    } else if (arg == QLatin1String("--queue-max-mb")) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        // As with --duration, the negated comparison rejects NaN as well as zero and anything
        // below 0.01.
        if (!ok || !(v >= 0.01) || v > 1048576)
            return fail(
                QStringLiteral("--queue-max-mb 的取值“%1”应为 0.01～1048576 的 MB 数").arg(value));
        o.queueMaxMb = v;
    } else if (arg == QLatin1String("--readings-only")) {
        o.readingsOnly = true;
    } else if (arg == QLatin1String("--state-interval")) {
        const auto v = whole(value, 100, 3600000);
        if (!v)
            return fail(
                QStringLiteral("--state-interval 的取值“%1”应为 100～3600000 毫秒").arg(value));
        o.stateIntervalMs = *v;
    } else if (arg == QLatin1String("--instance")) {
        // Control characters are also refused. The length limit counts UTF-8 bytes, not
        // characters, so 43 three-byte characters (129 bytes) are too long.
        static const QRegularExpression bad(QStringLiteral("[/+#\\s\\x00-\\x1f]"));
        if (value.isEmpty() || value.contains(bad) || value.toUtf8().size() > 128)
            return fail(QStringLiteral("--instance 的取值“%1”不能为空，不能含 / + # 或空白，"
                                       "最长 128 字节")
                            .arg(value));
        o.instance = value;
    } else if (arg == QLatin1String("--discovery")) {
        // parseArguments passes an empty value when --discovery has no prefix after it, which
        // selects the default prefix.
        const QString prefix = value.isEmpty() ? QStringLiteral("homeassistant") : value;
        if (!goodPrefix(prefix))
            return fail(QStringLiteral("--discovery 的取值“%1”不是可用的主题前缀").arg(value));
        o.discoveryPrefix = prefix;
    } else {
        return fail(QStringLiteral("未知选项：%1").arg(arg));
    }
    return true;
}

// Returns Help or Version as soon as either appears anywhere, even next to bad options. When
// --config appears more than once, the last one is used. A failure in loadConfig returns BadConfig
// before any other option is applied, since command-line values must overwrite what the file set.
Parse parseArguments(const QStringList& args, Options& o, QString* error) {
    auto fail = [&](const QString& text) {
        *error = text;
        return Parse::Error;
    };
    // The configuration file first: the command line overrides it.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h"))
            return Parse::Help;
        if (args[i] == QLatin1String("--version"))
            return Parse::Version;
        if (args[i].startsWith(QLatin1String("--config="))) {
            o.configFile = args[i].mid(9);
        } else if (args[i] == QLatin1String("--config")) {
            if (i + 1 >= args.size())
                return fail(QStringLiteral("选项 --config 缺少取值"));
            o.configFile = args[++i];
        } else {
            continue;
        }
        if (o.configFile.isEmpty())
            return fail(QStringLiteral("--config 的取值为空"));
    }
    if (!o.configFile.isEmpty() && !loadConfig(o.configFile, o, error))
        return Parse::BadConfig;
    // Remembered before the second pass, so that the first --port on the command line can drop the
    // configuration file's lines and later errors can be blamed on the file.
    const bool configLines = !o.lines.isEmpty();
    bool commandLines = false;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        // "--option value" or "--option=value".
        std::optional<QString> joined;
        // Requiring eq > 2 means at least one character after "--": "--baud=9600" splits into
        // "--baud" and "9600", while "--=x" is not split and is then refused as unknown. "--log="
        // gives an empty value, which applyOption refuses.
        if (const qsizetype eq = arg.indexOf(QLatin1Char('='));
            eq > 2 && arg.startsWith(QLatin1String("--"))) {
            joined = arg.mid(eq + 1);
            arg.truncate(eq);
        }
        // The configuration file was already read in the first pass; this skips --config and, in
        // the separate form, its value.
        if (arg == QLatin1String("--config")) {
            if (!joined)
                ++i;
            continue;
        }
        QString value;
        // The next argument is taken as the prefix only when it does not start with "--", so
        // "--discovery --mqtt host" uses the default prefix.
        if (arg == QLatin1String("--discovery")) {
            // Its prefix may be left out.
            if (joined)
                value = *joined;
            else if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                value = args[++i];
        } else if (isFlag(arg)) {
            if (joined)
                return fail(QStringLiteral("选项 %1 不带取值").arg(arg));
        } else {
            if (!WithValue.contains(arg))
                return fail(QStringLiteral("未知选项：%1").arg(joined ? args[i] : arg));
            if (!joined && i + 1 >= args.size())
                return fail(QStringLiteral("选项 %1 缺少取值").arg(arg));
            value = joined ? *joined : args[++i];
        }
        // The command line's interval is every line's, over their own.
        if (arg == QLatin1String("--interval"))
            for (LineOption& line : o.lines)
                line.intervalMs.reset();
        // Lines on the command line replace those of the configuration file.
        if (arg == QLatin1String("--port") && configLines && !commandLines)
            o.lines.clear();
        if (arg == QLatin1String("--port"))
            commandLines = true;
        if (!applyOption(o, arg, value, error))
            return Parse::Error;
    }
    // A check failure is reported as BadConfig when every line came from the configuration file,
    // and as Error otherwise.
    return checkOptions(o, error)
               ? Parse::Run
               : (configLines && !commandLines ? Parse::BadConfig : Parse::Error);
}

// Checks the rules that span several options, after every option has been applied. It also fills
// the default MQTT port here, so "--mqtt host --mqtt-tls" still gets 8883 even though TLS is set
// after the host.
bool checkOptions(Options& o, QString* error) {
    auto fail = [&](const QString& text) {
        *error = text;
        return false;
    };
    if (o.lines.isEmpty())
        return fail(QStringLiteral("至少需要一个 --port"));
    QStringList labels;
    QStringList ports;
    for (const LineOption& line : o.lines) {
        if (line.modules.isEmpty())
            return fail(QStringLiteral("--port %1 之后没有 --module").arg(line.port));
        // Ports are compared after mapping both simulated-bus spellings to "sim", and labels must
        // differ too, because labels name lines in records and topics.
        const QString port = isSimulatedBus(line.port) ? QStringLiteral("sim") : line.port;
        if (ports.contains(port))
            return fail(QStringLiteral("--port %1 重复：同一端口上的模块写在一个 --port 之后")
                            .arg(line.port));
        ports << port;
        const QString label = lineLabel(line);
        if (labels.contains(label))
            return fail(QStringLiteral("两条线路同名“%1”，请用 --name 区分").arg(label));
        labels << label;
    }
    // Lines whose discovery ids are the same would be one device.
    if (!o.discoveryPrefix.isEmpty()) {
        // Every pair of lines is compared once (j < i). The message names the earlier line first.
        for (qsizetype i = 0; i < o.lines.size(); ++i)
            for (qsizetype j = 0; j < i; ++j)
                if (lineId(o.lines[i]) == lineId(o.lines[j]))
                    return fail(
                        QStringLiteral("线路“%1”和“%2”在发现配置中的 id 同为“%3”："
                                       "请改用不同的名称，或在配置文件里给其中一条线路 id")
                            .arg(lineLabel(o.lines[j]), lineLabel(o.lines[i]), lineId(o.lines[i])));
    }
    if (!o.mqttPortGiven)
        o.mqttPort = o.mqttTls ? 8883 : 1883;
    // Any login, TLS or discovery setting is refused unless a broker host is set.
    const bool access = !o.mqttUser.isEmpty() || !o.mqttPasswordFile.isEmpty() || o.mqttTls ||
                        !o.mqttCaFile.isEmpty() || !o.mqttCaPath.isEmpty() ||
                        !o.mqttCert.isEmpty() || !o.discoveryPrefix.isEmpty();
    if (access && o.mqttHost.isEmpty())
        return fail(QStringLiteral("MQTT 的用户、密码、TLS 和发现设置须与 --mqtt 一起给出"));
    if (!o.mqttPasswordFile.isEmpty() && o.mqttUser.isEmpty())
        return fail(QStringLiteral("--mqtt-password-file 须与 --mqtt-user 一起给出"));
    const bool tlsFiles = !o.mqttCaFile.isEmpty() || !o.mqttCaPath.isEmpty() ||
                          !o.mqttCert.isEmpty() || !o.mqttKey.isEmpty();
    if (tlsFiles && !o.mqttTls)
        return fail(QStringLiteral("--mqtt-cafile、--mqtt-capath、--mqtt-cert 和 --mqtt-key "
                                   "须与 --mqtt-tls 或 mqtts:// 一起给出"));
    if (o.mqttCert.isEmpty() != o.mqttKey.isEmpty())
        return fail(QStringLiteral("--mqtt-cert 和 --mqtt-key 须同时给出"));
    // Any --queue-max-mb value counts here, because queueMaxMb is set only when the option is
    // given.
    if ((!o.queueDir.isEmpty() || o.queueMaxMb) && o.mqttHost.isEmpty())
        return fail(QStringLiteral("--queue 和 --queue-max-mb 须与 --mqtt 一起给出"));
    if (o.readingsOnly && !o.eventsFile.isEmpty())
        return fail(
            QStringLiteral("--events 不能与 --readings-only 一起使用：只读通道数据时没有事件"));
    return true;
}

// The text printed for --help. Its defaults (ports 1883 and 8883, 256 MB, homeassistant, a state
// interval of 1000 ms) describe values used elsewhere, so they must be changed together with that
// code.
QString usage() {
    return QStringLiteral(
        "用法: qrx-poll --port 端口 [--name 名称] [--baud 波特率] --module 地址[:rtu|ascii]\n"
        "                [--module …] [--port … …] [选项]\n"
        "\n"
        "不开窗口轮询模块：每个 --port 开始一条线路，其后的 --name、--baud、--module\n"
        "属于这条线路。同一线路上的模块轮流询问，多条线路同时轮询。每个模块先读\n"
        "设备标识和系统信息，然后一直读通道数据。\n"
        "\n"
        "线路:\n"
        "  --port 端口          COM1～COM4、设备路径（/dev/ttyUSB0）、sim（模拟总线）、\n"
        "                       tcp://主机:端口（透明网关）或 mbtcp://主机[:端口]（Modbus TCP）\n"
        "  --name 名称          记录和主题里线路的名称（默认为端口的基本名）\n"
        "  --baud 波特率        1200、2400、4800、9600（默认）、19200 或 38400\n"
        "  --module 地址[:协议] 从站地址 1～255，协议 rtu（默认）或 ascii\n"
        "\n"
        "轮询:\n"
        "  --interval 毫秒      两次请求的间隔（默认按波特率，同主程序）；0 按线路速度：\n"
        "                       应答收全、线路静默后即发下一次请求\n"
        "  --count N            每个模块读到 N 次通道数据后停止\n"
        "  --duration 秒        运行这么多秒后停止\n"
        "  --state-interval 毫秒\n"
        "                       至少每隔这么久读一次各模块的上下限报警、外部输入、\n"
        "                       输出和控制使能（默认 1000）\n"
        "  --readings-only      只读通道数据（不读状态，没有事件）\n"
        "  --config 文件        从 TOML 配置文件读线路、模块、间隔、输出、代理和发现\n"
        "                       设置；命令行上的选项优先\n"
        "\n"
        "输出:\n"
        "  --format 格式        text（默认）、csv 或 json，每次通道数据一条记录\n"
        "  --log 文件           记录到文件：*.csv 为 CSV，*.json（*.jsonl）为 JSON 行，\n"
        "                       其他按主程序的 *.DAT 格式；多个模块时文件名加 -地址。\n"
        "                       已有的记录接着写（*.DAT 另起开始行和结束行，CSV 不重复\n"
        "                       表头）；已存在但不是同样格式记录的文件不会被覆盖（退出码 2）\n"
        "  --events 文件        把报警、输入和通信的事件追加为 CSV 记录\n"
        "  --mqtt [mqtts://]主机[:端口]\n"
        "                       发布到 MQTT 代理（默认端口 1883，mqtts:// 为 TLS，8883）\n"
        "  --mqtt-prefix 前缀   主题前缀（默认 qrx）：前缀/线路/地址/reading、…/state、\n"
        "                       …/event 与 …/status\n"
        "                       （模块超时、线路断开或轮询结束时 status 为 offline；\n"
        "                       与 前缀/poller/实例/status 一同判断），\n"
        "                       以及每 10 秒的统计 前缀/poller/实例/stats\n"
        "  --instance 名称      本程序在代理和本机上的名称（默认为主机名）：状态和统计的\n"
        "                       主题、发现配置的 id；同一名称在本机只能运行一个，\n"
        "                       临时运行的 qrx-poll 请另取名称\n"
        "  --mqtt-user 用户     登录代理的用户名\n"
        "  --mqtt-password-file 文件\n"
        "                       密码所在的文件（第一行）；也可来自配置文件、环境变量\n"
        "                       QRX_MQTT_PASSWORD 或 systemd 凭据 mqtt-password\n"
        "  --mqtt-tls           用 TLS 连接代理（始终校验代理的主机名）\n"
        "  --mqtt-cafile 文件   校验代理证书的 CA（默认用系统的证书）\n"
        "  --mqtt-capath 目录   校验代理证书的 CA 目录\n"
        "  --mqtt-cert 文件     客户端证书（与 --mqtt-key 一起）\n"
        "  --mqtt-key 文件      客户端证书的私钥\n"
        "  --discovery [前缀]   发布 Home Assistant 的 MQTT 发现配置（默认前缀\n"
        "                       homeassistant）\n"
        "  --queue 目录         代理未确认的读数、状态和事件存放的文件夹（默认为\n"
        "                       $STATE_DIRECTORY，否则为 --log 所在的文件夹，否则为\n"
        "                       ~/.local/state/qrx-poll）；代理回来后按原顺序送出\n"
        "  --queue-max-mb N     队列的上限（MB，默认 256）；满了先丢弃最早的读数\n"
        "\n"
        "  --help, -h           显示本说明\n"
        "  --version            显示版本\n"
        "\n"
        "端口现在不在（设备未插上、主机拒绝连接或找不到）时说一次并自动重试，先每秒\n"
        "一次，之后间隔渐长，最长30秒。SIGINT、SIGTERM、SIGHUP 或标准输出被关闭（如\n"
        "qrx-poll … | head）结束轮询：收到的记录都写完，文件关闭，并在标准错误上打印\n"
        "每个模块的统计；没有读到数据的模块逐个说明。第一个请求立即发出，此后按间隔发出。\n"
        "\n"
        "退出码:\n"
        "  0  --count 或 --duration 结束时每个模块都读到了数据；被停止时有模块应答过\n"
        "  1  --count 或 --duration 结束时有模块没有读到数据（如“地址200：未读到数据”）；\n"
        "     被停止时没有模块应答过，或还没有发出请求\n"
        "  2  用法错误（包括不可能是线路的端口名，如 tcp:// 或 mbtcp://主机:，和写错的\n"
        "     方案，如 tpc://）；--log 的文件已存在但不是同样格式的记录；--log 或\n"
        "     --events 的文件无法写入（文件夹不存在、不是文件夹或没有写权限）；\n"
        "     配置文件有错（说明文件、行和键）；同一实例已在本机运行\n");
}

} // namespace qrx::poll
