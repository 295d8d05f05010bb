#include "tools/qrx-poll/polloptions.h"

#include "transport/portfactory.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace qrx::poll {

namespace {

const QStringList Rates{"1200", "2400", "4800", "9600", "19200", "38400"};

bool isSimulatedBus(const QString& port) {
    return port == QLatin1String("sim") || port == QStringLiteral("模拟总线 (演示)");
}

// A whole number in [min, max].
std::optional<int> whole(const QString& text, int min, int max) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        return std::nullopt;
    return v;
}

} // namespace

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

Parse parseArguments(const QStringList& args, Options& o, QString* error) {
    auto fail = [&](const QString& text) {
        *error = text;
        return Parse::Error;
    };
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return Parse::Help;
        if (arg == QLatin1String("--version"))
            return Parse::Version;
        // "--option value" or "--option=value".
        std::optional<QString> joined;
        if (const qsizetype eq = arg.indexOf(QLatin1Char('='));
            eq > 2 && arg.startsWith(QLatin1String("--"))) {
            joined = arg.mid(eq + 1);
            arg.truncate(eq);
        }
        static const QStringList withValue{"--port",     "--name",  "--baud",       "--module",
                                           "--interval", "--count", "--duration",   "--format",
                                           "--log",      "--mqtt",  "--mqtt-prefix"};
        if (!withValue.contains(arg))
            return fail(QStringLiteral("未知选项：%1").arg(joined ? args[i] : arg));
        if (!joined && i + 1 >= args.size())
            return fail(QStringLiteral("选项 %1 缺少取值").arg(arg));
        const QString value = joined ? *joined : args[++i];
        const bool lineOption = arg == QLatin1String("--name") || arg == QLatin1String("--baud") ||
                                arg == QLatin1String("--module");
        if (lineOption && o.lines.isEmpty())
            return fail(QStringLiteral("选项 %1 须写在它所属的 --port 之后").arg(arg));
        if (arg == QLatin1String("--port")) {
            if (value.trimmed().isEmpty())
                return fail(QStringLiteral("--port 的取值为空"));
            if (const QString fault = lineNameFault(value); !fault.isEmpty())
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
            const int index = Rates.indexOf(value);
            if (index < 0)
                return fail(QStringLiteral("--baud 的取值“%1”不是 %2 之一")
                                .arg(value, Rates.join(QStringLiteral("、"))));
            o.lines.last().rateIndex = index;
        } else if (arg == QLatin1String("--module")) {
            const QStringList parts = value.split(QLatin1Char(':'));
            const auto address = whole(parts[0], 1, 255);
            LinePoller::PolledModule polled;
            if (!address || parts.size() > 2)
                return fail(QStringLiteral("--module 的取值“%1”应为 地址[:rtu|ascii]，地址 1～255")
                                .arg(value));
            polled.address = quint8(*address);
            if (parts.size() == 2) {
                const QString p = parts[1].toLower();
                if (p != QLatin1String("rtu") && p != QLatin1String("ascii"))
                    return fail(
                        QStringLiteral("--module 的协议“%1”应为 rtu 或 ascii").arg(parts[1]));
                polled.ascii = p == QLatin1String("ascii");
                if (const QString fault = asciiModuleFault(o.lines.last().port);
                    polled.ascii && !fault.isEmpty())
                    return fail(QStringLiteral("--module %1：%2").arg(value, fault));
            }
            for (const auto& m : o.lines.last().modules)
                if (m.address == polled.address)
                    return fail(QStringLiteral("--module %1 在同一线路上重复").arg(polled.address));
            o.lines.last().modules << polled;
        } else if (arg == QLatin1String("--interval")) {
            const auto v = whole(value, 0, 3600000);
            if (!v)
                return fail(QStringLiteral("--interval 的取值“%1”应为 0～3600000 毫秒").arg(value));
            o.intervalMs = *v == 0 ? LinePoller::LinePace : *v;
        } else if (arg == QLatin1String("--count")) {
            const auto v = whole(value, 1, 2000000000);
            if (!v)
                return fail(QStringLiteral("--count 的取值“%1”应为正整数").arg(value));
            o.count = *v;
        } else if (arg == QLatin1String("--duration")) {
            bool ok = false;
            const double v = value.toDouble(&ok);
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
            // HOST, HOST:PORT, an IPv6 address, or one in brackets with a
            // port: [::1]:1883.
            QString host = value;
            QString port;
            bool hasPort = false;
            if (value.startsWith(QLatin1Char('['))) {
                const qsizetype close = value.indexOf(QLatin1Char(']'));
                const QString rest = close < 0 ? QString() : value.mid(close + 1);
                if (close < 0 || (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))))
                    return fail(QStringLiteral("--mqtt 的取值“%1”应为 主机[:端口]").arg(value));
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
                o.mqttPort = *number;
            }
            if (host.isEmpty())
                return fail(QStringLiteral("--mqtt 的主机名为空"));
            o.mqttHost = host;
        } else if (arg == QLatin1String("--mqtt-prefix")) {
            static const QRegularExpression bad(QStringLiteral("[+#\\s]"));
            if (value.isEmpty() || value.contains(bad) || value.startsWith(QLatin1Char('/')) ||
                value.endsWith(QLatin1Char('/')))
                return fail(
                    QStringLiteral("--mqtt-prefix 的取值“%1”不是可用的主题前缀").arg(value));
            o.mqttPrefix = value;
        }
    }
    if (o.lines.isEmpty())
        return fail(QStringLiteral("至少需要一个 --port"));
    QStringList labels;
    QStringList ports;
    for (const LineOption& line : o.lines) {
        if (line.modules.isEmpty())
            return fail(QStringLiteral("--port %1 之后没有 --module").arg(line.port));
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
    return Parse::Run;
}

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
        "\n"
        "输出:\n"
        "  --format 格式        text（默认）、csv 或 json，每次通道数据一条记录\n"
        "  --log 文件           按主程序的 *.DAT 格式记录；多个模块时文件名加 -地址\n"
        "  --mqtt 主机[:端口]   发布到 MQTT 代理（默认端口 1883）\n"
        "  --mqtt-prefix 前缀   主题前缀（默认 qrx）：前缀/线路/地址/reading 与 …/status\n"
        "\n"
        "  --help, -h           显示本说明\n"
        "  --version            显示版本\n"
        "\n"
        "端口现在不在（设备未插上、主机拒绝连接或找不到）时说一次并自动重试，先每秒\n"
        "一次，之后间隔渐长，最长30秒。SIGINT 或 SIGTERM 结束轮询：收到的记录都写完，\n"
        "文件关闭，并在标准错误上打印每个模块的统计；没有读到数据的模块逐个说明。\n"
        "\n"
        "退出码:\n"
        "  0  --count 或 --duration 结束时每个模块都读到了数据；被信号停止时有模块应答过\n"
        "  1  --count 或 --duration 结束时有模块没有读到数据（如“地址200：未读到数据”）；\n"
        "     被信号停止时没有模块应答过，或还没有发出请求\n"
        "  2  用法错误（包括不可能是线路的端口名，如 tcp:// 或 mbtcp://主机:）\n");
}

} // namespace qrx::poll
