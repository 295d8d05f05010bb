/*
 * Turns the qrx-modsim command line into ModsimOptions. parseModsimArguments reads the arguments
 * in order, storing plain values at once and collecting module and fault texts. Those texts are
 * resolved only after the loop: modules are parsed against the final --baud and --seed, and the
 * demonstration line stands in when no module was given. The global and per-module fault lists are
 * then parsed with seeds derived from --seed, so the position of --baud and --seed among these
 * options does not matter. The usage text and the error messages take their speed list from
 * kModuleBauds.
 */
#include "sim/modsimoptions.h"

#include "sim/demobus.h"

#include <QHostAddress>
#include <QSet>

namespace qrx::sim {

namespace {
// Joins the module speeds with slashes, in kModuleBauds order, for the usage text and error
// messages.
QString speedList() {
    QStringList s;
    for (const int b : kModuleBauds)
        s << QString::number(b);
    return s.join(QLatin1Char('/'));
}
} // namespace

QString modsimUsage() {
    // The speed list fills %1, so the help text follows kModuleBauds.
    return QStringLiteral(
               "用法: qrx-modsim [选项]\n"
               "在伪终端或串口上模拟一条挂有温度模块的 Modbus 总线 (RTU/ASCII 从站)。\n"
               "\n"
               "  --module 地址:协议:型号[:波特率]\n"
               "                      加一个模块; 可重复。地址 1-255, 协议 rtu 或 ascii,\n"
               "                      型号 1 (CCIQRX2800CONM), 2 (CCIQRX5600CONM) 或\n"
               "                      3 (CCEQRX5600MVLM), 波特率 %1 (缺省同 --baud)。\n"
               "                      不给 --module 时为演示总线: 1:rtu:2, 17:ascii:3, "
               "200:rtu:1。\n"
               "  --device 路径        使用真实串口 (如 /dev/ttyUSB1), 不建伪终端\n"
               "  --baud 波特率        线路速率, 缺省 9600\n"
               "  --link 路径          为新建的伪终端建一个符号链接 (如 /tmp/ttyQRX);\n"
               "                      一个链接只归一个模拟器: 旁边的 路径.lock 记着它的\n"
               "                      进程号, 被杀掉的模拟器留下的链接由新的接替\n"
               "  --tcp [主机:]端口     同时作为透明串口服务器 (串口转以太网网关): 经 TCP\n"
               "                      收发原样的 RTU/ASCII 帧; 主机缺省 127.0.0.1,\n"
               "                      0.0.0.0 为所有网卡, 端口 0 为任一空闲端口\n"
               "  --mbtcp [主机:]端口   同时作为 Modbus TCP 网关: MBAP 报文头, 单元号即\n"
               "                      模块地址, 只到 RTU 模块\n"
               "                      (两者都按 --baud 的线路速率经过总线, 可同时使用)\n"
               "  --verbose, -v        记录每一帧, 带时间戳\n"
               "  --faults 列表        注入故障, 如 corrupt=0.02,drop=0.02,truncate=0.01,\n"
               "                      delay=0.01,noise-before=0.01,noise-after=0.01,\n"
               "                      exception=0.01,duplicate=0.01,delay-ms=1200,\n"
               "                      late=0.01,late-gap-ms=10\n"
               "                      (每个应答至多一种故障, 概率之和不超过 1; late: 应答\n"
               "                      留到下一请求的应答时段, 在其应答前 late-gap-ms 到达)\n"
               "  --module-faults 地址:列表\n"
               "                      只对该地址的模块注入故障 (列表同 --faults), 代替\n"
               "                      --faults; 可重复。如 --module-faults 1:late=0.3\n"
               "  --seed 数            故障和测量噪声的随机种子, 缺省 1\n"
               "  --alarm-cycle 毫秒   报警测试: 每隔这么久, 所有模块的外部输入 IN0 和\n"
               "                      通道0的上限报警一齐出现或消除 (上限暂设为最低)\n"
               "  --help, -h           显示本说明\n"
               "  --version            显示版本\n"
               "\n"
               "启动后打印伪终端路径 (及网关地址); 按 Ctrl-C 停止。\n"
               "例: qrx-modsim --link /tmp/ttyQRX --module 1:rtu:2 --module 17:ascii:3\n"
               "    qrx-modsim --tcp 5020 --mbtcp 5502\n")
        .arg(speedList());
}

std::optional<ModuleConfig> parseModuleOption(const QString& text, int defaultBaud,
                                              QString* error) {
    auto fail = [&](const QString& why) -> std::optional<ModuleConfig> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Splits at every colon, so "1:rtu:2" gives three parts and "1:rtu:2:19200" gives four. An
    // empty field fails its own number or name check.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 3 || parts.size() > 4)
        return fail(QStringLiteral("模块格式应为 地址:协议:型号[:波特率]: %1").arg(text));
    ModuleConfig m;
    bool ok = false;
    m.address = parts[0].toInt(&ok);
    if (!ok || m.address < 1 || m.address > 255)
        return fail(QStringLiteral("模块地址须为 1 到 255: %1").arg(parts[0]));
    // The protocol is matched case-insensitively, so "RTU" and "Ascii" are accepted.
    const QString protocol = parts[1].toLower();
    if (protocol == QLatin1String("rtu"))
        m.protocol = Protocol::Rtu;
    else if (protocol == QLatin1String("ascii"))
        m.protocol = Protocol::Ascii;
    else
        return fail(QStringLiteral("协议须为 rtu 或 ascii: %1").arg(parts[1]));
    m.model = parts[2].toInt(&ok);
    if (!ok || m.model < 1 || m.model > 3)
        return fail(QStringLiteral("型号须为 1、2 或 3: %1").arg(parts[2]));
    // Without a fourth part the module takes the speed passed in. Either way, a negative baudCode
    // rejects a speed modules do not support.
    m.baud = parts.size() == 4 ? parts[3].toInt(&ok) : defaultBaud;
    if ((parts.size() == 4 && !ok) || baudCode(m.baud) < 0)
        return fail(QStringLiteral("模块波特率须为 %1: %2")
                        .arg(speedList(), parts.size() == 4 ? parts[3] : QString::number(m.baud)));
    return m;
}

std::optional<ListenAddress> parseListenAddress(const QString& text, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<ListenAddress> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    ListenAddress a;
    QString portText = text;
    // The last colon splits host from port, so "[::1]:502" keeps its inner colons. With no colon
    // the whole text is the port, and host keeps ListenAddress's default.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        QString host = text.left(colon);
        portText = text.mid(colon + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        // localhost is the only name translated. QHostAddress parses only numeric addresses, so
        // any other name gives a null address and fails.
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            host = QStringLiteral("127.0.0.1");
        if (QHostAddress(host).isNull())
            return fail(QStringLiteral("监听地址须为 IP 地址: %1").arg(text));
        a.host = host;
    }
    bool ok = false;
    // Port 0 is allowed, meaning any free port.
    a.port = portText.toInt(&ok);
    if (!ok || a.port < 0 || a.port > 65535)
        return fail(QStringLiteral("端口须为 0 到 65535: %1").arg(text));
    return a;
}

ModsimParse parseModsimArguments(const QStringList& args, ModsimOptions& options, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return ModsimParse::Error;
    };
    QStringList moduleTexts;
    QString faultText;
    QStringList moduleFaultTexts;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool hasValue = false;
        // "--name=value" is split at the first "=", so the value may itself contain "=". Short
        // options, and values given as the next argument, take the other path.
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            value = name.mid(name.indexOf(QLatin1Char('=')) + 1);
            name = name.left(name.indexOf(QLatin1Char('=')));
            hasValue = true;
        }
        // Consumes the next argument only when no "=" value was given, advancing i so the loop
        // skips it. It fails only when no argument is left.
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        // Help and version return at once, before any later argument is checked or the collected
        // texts are parsed.
        if (name == QLatin1String("--help") || name == QLatin1String("-h"))
            return ModsimParse::Help;
        if (name == QLatin1String("--version"))
            return ModsimParse::Version;
        if (name == QLatin1String("--verbose") || name == QLatin1String("-v")) {
            // A value given to --verbose is an error rather than ignored.
            if (hasValue)
                return fail(QStringLiteral("%1 不带值").arg(name));
            options.verbose = true;
            continue;
        }
        const bool known = name == QLatin1String("--module") || name == QLatin1String("--device") ||
                           name == QLatin1String("--baud") || name == QLatin1String("--link") ||
                           name == QLatin1String("--faults") || name == QLatin1String("--seed") ||
                           name == QLatin1String("--tcp") || name == QLatin1String("--mbtcp") ||
                           name == QLatin1String("--alarm-cycle") ||
                           name == QLatin1String("--module-faults");
        // Anything unrecognised, a stray value included, is rejected and shown as written.
        if (!known)
            return fail(QStringLiteral("未知选项: %1").arg(args[i]));
        // An empty value, as in "--device=", counts as missing.
        if (!takeValue() || value.isEmpty())
            return fail(QStringLiteral("%1 缺少值").arg(name));
        if (name == QLatin1String("--module")) {
            moduleTexts << value;
        } else if (name == QLatin1String("--device")) {
            options.device = value;
        } else if (name == QLatin1String("--link")) {
            options.link = value;
        } else if (name == QLatin1String("--tcp") || name == QLatin1String("--mbtcp")) {
            QString why;
            // Listen addresses are parsed at once. A later --tcp or --mbtcp replaces the earlier
            // one.
            const auto a = parseListenAddress(value, &why);
            if (!a)
                return fail(QStringLiteral("%1: %2").arg(name, why));
            (name == QLatin1String("--tcp") ? options.tcp : options.mbtcp) = *a;
        } else if (name == QLatin1String("--faults")) {
            // Only the last --faults is kept, and it is parsed after the loop.
            faultText = value;
        } else if (name == QLatin1String("--module-faults")) {
            moduleFaultTexts << value;
        } else if (name == QLatin1String("--baud")) {
            bool ok = false;
            // Any line speed from 50 to 4000000 is accepted here. Whether modules can run at it is
            // checked later through baudCode.
            options.baud = value.toInt(&ok);
            if (!ok || options.baud < 50 || options.baud > 4000000)
                return fail(QStringLiteral("波特率无效: %1").arg(value));
        } else if (name == QLatin1String("--alarm-cycle")) {
            bool ok = false;
            options.alarmCycleMs = value.toInt(&ok);
            if (!ok || options.alarmCycleMs < 100 || options.alarmCycleMs > 3600000)
                return fail(
                    QStringLiteral("--alarm-cycle 须为 100 到 3600000 毫秒: %1").arg(value));
        } else { // --seed
            bool ok = false;
            // The seed is applied to modules and faults only after the loop.
            options.seed = value.toULongLong(&ok);
            if (!ok)
                return fail(QStringLiteral("种子须为非负整数: %1").arg(value));
        }
    }
    // A link names a newly made pseudo-terminal, and with --device none is made.
    if (!options.device.isEmpty() && !options.link.isEmpty())
        return fail(QStringLiteral("--link 只用于伪终端, 不能与 --device 同用"));
    // Both gateways on the same host text and port are refused, except port 0, where each gets its
    // own free port.
    if (options.tcp.wanted() && options.mbtcp.wanted() && options.tcp.port != 0 &&
        options.tcp.port == options.mbtcp.port && options.tcp.host == options.mbtcp.host)
        return fail(QStringLiteral("--tcp 和 --mbtcp 不能用同一端口: %1").arg(options.tcp.port));
    QSet<QString> seen;
    for (const QString& text : moduleTexts) {
        QString why;
        auto m = parseModuleOption(text, options.baud, &why);
        if (!m)
            return fail(why);
        // Duplicates are keyed by address and protocol number, so one address may appear once as
        // RTU and once as ASCII.
        const QString key = QStringLiteral("%1/%2").arg(m->address).arg(int(m->protocol));
        if (seen.contains(key))
            return fail(QStringLiteral("地址 %1 的 %2 模块重复")
                            .arg(m->address)
                            .arg(QLatin1String(protocolName(m->protocol))));
        seen.insert(key);
        // Every listed module gets the run's seed.
        m->seed = options.seed;
        options.modules << *m;
    }
    if (options.modules.isEmpty()) {
        // The demonstration line runs all its modules at the line speed, so that speed must be a
        // module speed.
        if (baudCode(options.baud) < 0)
            return fail(QStringLiteral("演示总线的模块波特率须为 %1: %2")
                            .arg(speedList())
                            .arg(options.baud));
        // m is a copy, so setting its baud leaves the demonstration list untouched.
        for (ModuleConfig m : demoModules(options.seed)) {
            m.baud = options.baud;
            options.modules << m;
        }
    }
    if (!faultText.isEmpty()) {
        QString why;
        const auto f = parseFaults(faultText, &why);
        if (!f)
            return fail(why);
        options.faults = *f;
    }
    // Set even without --faults, so the default settings also follow --seed.
    options.faults.seed = options.seed;
    for (const QString& text : moduleFaultTexts) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        bool ok = false;
        // An address must come before the colon. With no colon, or a leading one, ok stays false
        // and the text is rejected.
        const int address = colon > 0 ? text.left(colon).toInt(&ok) : 0;
        if (!ok || address < 1 || address > 255)
            return fail(
                QStringLiteral("--module-faults 的取值须为 地址:列表, 地址 1-255: %1").arg(text));
        bool known = false;
        // The address must match a configured module of either protocol, demonstration modules
        // included.
        for (const ModuleConfig& m : options.modules)
            known = known || m.address == address;
        if (!known)
            return fail(QStringLiteral("--module-faults: 没有地址为 %1 的模块").arg(address));
        QString why;
        auto f = parseFaults(text.mid(colon + 1), &why);
        if (!f)
            return fail(QStringLiteral("--module-faults %1: %2").arg(address).arg(why));
        // Each module's faults get their own seed, offset by the address: with --seed 1, address
        // 17 gets 18.
        f->seed = options.seed + quint64(address);
        // Repeating --module-faults for one address adds another entry, and entries keep
        // command-line order.
        options.moduleFaults << qMakePair(address, *f);
    }
    return ModsimParse::Run;
}

} // namespace qrx::sim
