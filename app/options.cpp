/*
 * Parses the console's command line with QCommandLineParser into ConsoleOptions, checking each
 * value against what the console window would accept, and returns Run, Help, Version or Error.
 * Once parsing succeeds and no stray argument is left, help and version win over every other
 * option. Values are then checked in the order port, baud, protocol, address, log, and the first
 * fault ends parsing with one line in error. consoleUsage is the text printed for --help and after
 * an error.
 */
#include "app/options.h"

#include "protocol/line.h"
#include "protocol/numbers.h"
#include "transport/portfactory.h"

#include <QCommandLineParser>

namespace qrx {

namespace {
// Built once from LineSpeed's texts; --baud must match one of them exactly as text, so "9600"
// passes and "9600.0" fails.
const QStringList Rates = LineSpeed::texts();
}

ConsoleParse parseConsoleArguments(const QStringList& args, ConsoleOptions& o, QString* error) {
    QCommandLineParser parser;
    // With long-option mode, "-port COM1" reads as "--port COM1", and "-h" still matches the
    // option named h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PORT"));
    const QCommandLineOption baud(QStringLiteral("baud"), QString(), QStringLiteral("N"));
    const QCommandLineOption protocol(QStringLiteral("protocol"), QString(),
                                      QStringLiteral("rtu|ascii"));
    const QCommandLineOption address(QStringLiteral("address"), QString(), QStringLiteral("N"));
    const QCommandLineOption run(QStringLiteral("run"));
    const QCommandLineOption log(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
    parser.addOptions({help, version, port, baud, protocol, address, run, log});
    // The program name comes first for the parser.
    if (!parser.parse(QStringList{QStringLiteral("qrx-console")} + args)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString name = unknown.first();
            *error = QStringLiteral("未知选项：%1%2")
                         .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
        } else {
            // The only other failure is an option without its value.
            QString option;
            // The last argument starting with '-' is named, for example "--log" in "--port COM1
            // --log".
            for (const QString& a : args)
                if (a.startsWith(QLatin1Char('-')))
                    option = a;
            *error = QStringLiteral("选项 %1 缺少取值").arg(option);
        }
        return ConsoleParse::Error;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().first());
        return ConsoleParse::Error;
    }
    if (parser.isSet(help))
        return ConsoleParse::Help;
    if (parser.isSet(version))
        return ConsoleParse::Version;
    // An option given twice takes its last value, as people retype them.
    if (parser.isSet(port)) {
        // Trimmed, so a value of spaces alone counts as empty.
        o.port = parser.values(port).last().trimmed();
        if (o.port.isEmpty()) {
            *error = QStringLiteral("--port 的取值为空");
            return ConsoleParse::Error;
        }
        if (const QString fault = lineNameFault(o.port); !fault.isEmpty()) {
            *error = QStringLiteral("--port 的取值") + fault;
            return ConsoleParse::Error;
        }
    }
    if (parser.isSet(baud)) {
        o.baud = parser.values(baud).last();
        if (!Rates.contains(o.baud)) {
            *error = QStringLiteral("--baud 的取值“%1”不是 %2 之一")
                         .arg(o.baud, Rates.join(QStringLiteral("、")));
            return ConsoleParse::Error;
        }
    }
    if (parser.isSet(protocol)) {
        // Compared case-insensitively, so "ASCII" and "Rtu" both pass; the messages quote the
        // value as it was typed.
        const QString p = parser.values(protocol).last().toLower();
        if (p != QLatin1String("rtu") && p != QLatin1String("ascii")) {
            *error = QStringLiteral("--protocol 的取值“%1”应为 rtu 或 ascii")
                         .arg(parser.values(protocol).last());
            return ConsoleParse::Error;
        }
        o.protocol = p == QLatin1String("ascii") ? 1 : 0;
        // Port is parsed before protocol, so o.port already holds --port's value here, or is empty
        // when none was given; the fault only counts when ASCII was chosen.
        if (const QString fault = asciiModuleFault(o.port); o.protocol == 1 && !fault.isEmpty()) {
            *error = QStringLiteral("--protocol %1：%2").arg(parser.values(protocol).last(), fault);
            return ConsoleParse::Error;
        }
    }
    if (parser.isSet(address)) {
        o.address = parser.values(address).last();
        // The range is 0 to 255, and the dot test rejects decimal forms such as "17.0" whatever
        // parseWhole accepts.
        if (!parseWhole(o.address, 0, 255) || o.address.trimmed().contains(QLatin1Char('.'))) {
            *error = QStringLiteral("--address 的取值“%1”应为 0～255 的整数").arg(o.address);
            return ConsoleParse::Error;
        }
    }
    // A flag with no value; giving it more than once still sets it only once.
    o.run = parser.isSet(run);
    if (parser.isSet(log)) {
        o.log = parser.values(log).last();
        if (o.log.isEmpty()) {
            *error = QStringLiteral("--log 的取值为空");
            return ConsoleParse::Error;
        }
    }
    return ConsoleParse::Run;
}

QString consoleUsage() {
    return QStringLiteral(
        "用法: qrx-console [选项]\n"
        "\n"
        "QRX5600/MVL1900模块测试设置程序。不带选项时打开窗口，选择 COM1、9600、RTU。\n"
        "\n"
        "选项:\n"
        "  --port 端口        \"串行口\"：COM1～COM4、设备路径（/dev/ttyUSB0）、sim（模拟总线）、\n"
        "                     tcp://主机:端口（透明网关）或 mbtcp://主机[:端口]（Modbus TCP）\n"
        "  --baud 波特率      \"波特率\"：1200、2400、4800、9600、19200 或 38400\n"
        "  --protocol 协议    \"协  议\"：rtu 或 ascii\n"
        "  --address 地址     \"软地址\"：0～255\n"
        "  --run              窗口打开后按\"运 行\"（不给 --address 时运行线路上的第一个模块）\n"
        "  --log 文件         开始记录数据到该文件（同\"Save\"；文件已存在时先询问）\n"
        "  --help, -h         显示本说明\n"
        "  --version          显示版本\n"
        "\n"
        "退出码：0 正常结束，2 用法错误（不打开窗口）。\n");
}

} // namespace qrx
