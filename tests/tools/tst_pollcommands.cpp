// What qrx-poll makes of a command of the plant before anything goes on the
// line: the module's allow-list, the kind, the channel, the payload, a set
// temperature's limits and its conversion back to the register; the
// module table's keys for it; the records of a command as an event.
#include "tests/tools/optionlines.h"
#include "tools/qrx-poll/plantcommands.h"
#include "tools/qrx-poll/pollconfig.h"
#include "tools/qrx-poll/polloptions.h"
#include "tools/qrx-poll/staterecords.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using namespace qrx::poll;

namespace {

// A module as its table in the configuration file gives it.
ModuleSettings module(const QByteArray& table) {
    // The directory lives only for this call, and the file is parsed before it is removed; the
    // settings come back by value.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qrx-poll.conf"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // Each table is appended under a [[line.module]] header for address 1 on port "sim", so its
    // keys set up that one module; an empty table leaves the module without allow_writes.
    f.write("[[line]]\nport = \"sim\"\n[[line.module]]\naddress = 1\n" + table);
    f.close();
    Options o;
    QString error;
    // A rejected file prints the error and yields default settings, so a bad table shows up as a
    // failed check in the calling test rather than here.
    if (parseArguments({"--config", path}, o, &error) != Parse::Run) {
        qWarning() << error;
        return {};
    }
    // value(0) gives a default-constructed line or module if the parse produced none, instead of
    // indexing out of range.
    return o.lines.value(0).modules.value(0);
}

// Allows all three kinds, with raw limits -10 to 600 and no scale or unit, so a setpoint payload
// is the register value itself.
const QByteArray Everything = "allow_writes = [\"output\", \"enable\", \"setpoint\"]\n"
                              "setpoint_min = -10\nsetpoint_max = 600\n";
const QByteArray Celsius = "allow_writes = [\"setpoint\"]\nscale = 0.1\noffset = [0, 0, 0, 0, "
                           "0, 0, 0, -2.5]\nunit = \"°C\"\nsetpoint_min = 0\nsetpoint_max = 300\n";

} // namespace

class PollCommandsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A missing key and an empty array both allow nothing, and a one-kind array switches on only
    // that kind.
    void theModuleTableSaysWhatMayBeWritten() {
        const ModuleSettings none = module("");
        QVERIFY(!none.allowsWrites());
        const ModuleSettings all = module(Everything);
        QVERIFY(all.writeOutputs && all.writeEnables && all.writeSetpoints);
        // The limits come back as written in the file, with no conversion.
        QCOMPARE(all.setpointMin, -10.0);
        QCOMPARE(all.setpointMax, 600.0);
        const ModuleSettings outputs = module("allow_writes = [\"output\"]\n");
        QVERIFY(outputs.allowsWrites() && outputs.writeOutputs);
        QVERIFY(!outputs.writeEnables && !outputs.writeSetpoints);
        QVERIFY(!module("allow_writes = []\n").allowsWrites());
        // The three write keys are listed among the known configuration keys, under their full
        // dotted path.
        QVERIFY(configKeys().contains(QStringLiteral("line.module.allow_writes")));
        QVERIFY(configKeys().contains(QStringLiteral("line.module.setpoint_min")));
        QVERIFY(configKeys().contains(QStringLiteral("line.module.setpoint_max")));
    }

    // Everything refused before the line, and what is made of the rest.
    void aCommandIsUnderstoodOrRefusedInWords_data() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("outcome"); // "write" when understood
        QTest::addColumn<QString>("said");    // the reason, or the write as "kind index value"

        // Allows outputs only, for rows that try enable or setpoint on such a module.
        const QByteArray outputs = "allow_writes = [\"output\"]\n";
        // The expected write reads "kind index value": kind 0 is output, 1 enable and 2 setpoint,
        // and ON/OFF become 1/0.
        QTest::newRow("output on") << Everything << "output"
                                   << "0" << QByteArray("ON") << "write"
                                   << "0 0 1";
        // Case and surrounding blanks, including a trailing newline, do not matter for ON/OFF;
        // output index 8 is still in range.
        QTest::newRow("output off, lower case, blanks") << Everything << "output"
                                                        << "8" << QByteArray(" off\n") << "write"
                                                        << "0 8 0";
        QTest::newRow("enable 8 on") << Everything << "enable"
                                     << "8" << QByteArray("On") << "write"
                                     << "1 8 1";
        // With no allow_writes at all, the reason names the missing key rather than a kind, and
        // the outcome is not_allowed rather than refused.
        QTest::newRow("no allow_writes") << QByteArray() << "output"
                                         << "0" << QByteArray("ON") << "not_allowed"
                                         << "模块不接受写入（配置中没有 allow_writes）";
        QTest::newRow("a kind not allowed")
            << outputs << "enable"
            << "0" << QByteArray("ON") << "not_allowed"
            << "模块不接受写入 enable（allow_writes 中没有 \"enable\"）";
        QTest::newRow("setpoint not allowed")
            << outputs << "setpoint"
            << "0" << QByteArray("100") << "not_allowed"
            << "模块不接受写入 setpoint（allow_writes 中没有 \"setpoint\"）";
        // An unknown kind is refused even when every write is allowed, and the reason lists the
        // three known kinds.
        QTest::newRow("an unknown kind") << Everything << "relay"
                                         << "0" << QByteArray("ON") << "refused"
                                         << "未知的命令“relay”：应为 output、enable 或 setpoint";
        // Outputs and enables take 0 to 8 and setpoints 0 to 7; the reason quotes the topic's
        // index text as it was given.
        QTest::newRow("output 9") << Everything << "output"
                                  << "9" << QByteArray("ON") << "refused"
                                  << "输出号应为 0～8 的整数，而主题给的是“9”";
        // A leading zero is refused, so "01" does not count as 1; an empty index is refused the
        // same way.
        QTest::newRow("output 01") << Everything << "output"
                                   << "01" << QByteArray("ON") << "refused"
                                   << "输出号应为 0～8 的整数，而主题给的是“01”";
        QTest::newRow("enable -1") << Everything << "enable"
                                   << "-1" << QByteArray("ON") << "refused"
                                   << "通道号应为 0～8 的整数，而主题给的是“-1”";
        QTest::newRow("setpoint 8") << Everything << "setpoint"
                                    << "8" << QByteArray("100") << "refused"
                                    << "通道号应为 0～7 的整数，而主题给的是“8”";
        QTest::newRow("no channel") << Everything << "output"
                                    << "" << QByteArray("ON") << "refused"
                                    << "输出号应为 0～8 的整数，而主题给的是“”";
        // Only ON and OFF are accepted, so 1, true and an empty payload are all refused.
        QTest::newRow("1 for on") << Everything << "output"
                                  << "0" << QByteArray("1") << "refused"
                                  << "“1”应为 ON 或 OFF";
        QTest::newRow("true for on") << Everything << "enable"
                                     << "0" << QByteArray("true") << "refused"
                                     << "“true”应为 ON 或 OFF";
        QTest::newRow("empty payload") << Everything << "output"
                                       << "0" << QByteArray() << "refused"
                                       << "“”应为 ON 或 OFF";
        // Set temperatures in raw units: limits, rounding, the register.
        QTest::newRow("setpoint raw") << Everything << "setpoint"
                                      << "2" << QByteArray("250") << "write"
                                      << "2 2 250";
        // A value equal to a limit passes: -10 with limits -10 to 600 gives register -10.
        QTest::newRow("setpoint at the limits") << Everything << "setpoint"
                                                << "7" << QByteArray("-10") << "write"
                                                << "2 7 -10";
        // Raw 250.5 lies exactly between 250 and 251 and rounds to the even 250.
        QTest::newRow("setpoint rounded, half to even") << Everything << "setpoint"
                                                        << "0" << QByteArray("250.5") << "write"
                                                        << "2 0 250";
        // Exponent notation is read as a number: 2.5e2 is 250.
        QTest::newRow("setpoint with an exponent") << Everything << "setpoint"
                                                   << "0" << QByteArray("2.5e2") << "write"
                                                   << "2 0 250";
        // Text, nan and a number followed by a unit are all refused as not being numbers, so the
        // payload must be a bare number.
        QTest::newRow("setpoint not a number") << Everything << "setpoint"
                                               << "0" << QByteArray("hot") << "refused"
                                               << "“hot”不是数";
        QTest::newRow("setpoint nan") << Everything << "setpoint"
                                      << "0" << QByteArray("nan") << "refused"
                                      << "“nan”不是数";
        QTest::newRow("setpoint with a unit") << Everything << "setpoint"
                                              << "0" << QByteArray("25 °C") << "refused"
                                              << "“25 °C”不是数";
        // Limits are checked on the value as given: 601 and -10.5 each fall outside -10 to 600,
        // and the reason quotes them unrounded.
        QTest::newRow("setpoint above") << Everything << "setpoint"
                                        << "0" << QByteArray("601") << "refused"
                                        << "601 超出允许的范围 -10～600";
        QTest::newRow("setpoint below") << Everything << "setpoint"
                                        << "0" << QByteArray("-10.5") << "refused"
                                        << "-10.5 超出允许的范围 -10～600";
        // Limits wide enough to pass 40000 still leave the register check: 40000 exceeds 32767, so
        // the command is refused.
        QTest::newRow("limits beyond 16 bits")
            << QByteArray("allow_writes = [\"setpoint\"]\nsetpoint_min = -100000\n"
                          "setpoint_max = 100000\n")
            << "setpoint"
            << "0" << QByteArray("40000") << "refused"
            << "40000 换算为寄存器值 40000，超出 16 位寄存器的范围（-32768～32767）";
        // In the module's unit: back to the register with its scale and
        // offset, a half that binary cannot hold taken as the half.
        QTest::newRow("celsius") << Celsius << "setpoint"
                                 << "0" << QByteArray("25.5") << "write"
                                 << "2 0 255";
        // 25.15 / 0.1 is 251.5 in decimal but not exactly in binary; the expected 252 shows it is
        // still taken as the half and rounded to even.
        QTest::newRow("celsius, a half to even") << Celsius << "setpoint"
                                                 << "0" << QByteArray("25.15") << "write"
                                                 << "2 0 252";
        // 25.05 / 0.1 is taken as 250.5 and rounds to the even 250, not 251.
        QTest::newRow("celsius, another half") << Celsius << "setpoint"
                                               << "0" << QByteArray("25.05") << "write"
                                               << "2 0 250";
        // Channel 7's offset of -2.5 is removed before dividing: (97.5 + 2.5) / 0.1 = 1000.
        QTest::newRow("celsius with its offset") << Celsius << "setpoint"
                                                 << "7" << QByteArray("97.5") << "write"
                                                 << "2 7 1000";
        // 300.01 °C is above the 300 °C limit; with a unit set, the reason shows values and limits
        // followed by it.
        QTest::newRow("celsius above") << Celsius << "setpoint"
                                       << "0" << QByteArray("300.01") << "refused"
                                       << "300.01 °C 超出允许的范围 0～300 °C";
        // Limits are checked again after rounding: 100.1 / 0.3 ≈ 333.67 rounds to 334, which reads
        // back as 334 × 0.3 = 100.2 °C, above 100.1, so the command is refused although the typed
        // value was within range.
        QTest::newRow("celsius rounded past the limit")
            << QByteArray("allow_writes = [\"setpoint\"]\nscale = 0.3\nunit = \"°C\"\n"
                          "setpoint_min = 0\nsetpoint_max = 100.1\n")
            << "setpoint"
            << "0" << QByteArray("100.1") << "refused"
            << "100.1 °C 取整为寄存器值 334，即 100.2 °C，超出允许的范围 0～100.1 °C";
        // 400 °C / 0.01 gives register 40000, outside -32768 to 32767; channel 1 has no offset in
        // this table.
        QTest::newRow("celsius beyond 16 bits")
            << QByteArray("allow_writes = [\"setpoint\"]\nscale = 0.01\nunit = \"°C\"\n"
                          "setpoint_min = 0\nsetpoint_max = 1000\n")
            << "setpoint"
            << "1" << QByteArray("400") << "refused"
            << "400 °C 换算为寄存器值 40000，超出 16 位寄存器的范围（-32768～32767）";
    }
    // Builds the module from the row's table and asks understandCommand; a write is compared as
    // "kind index value", and a refusal must carry no write, with its outcome name and reason
    // compared exactly.
    void aCommandIsUnderstoodOrRefusedInWords() {
        QFETCH(QByteArray, table);
        QFETCH(QString, kind);
        QFETCH(QString, index);
        QFETCH(QByteArray, payload);
        QFETCH(QString, outcome);
        QFETCH(QString, said);
        const ModuleSettings s = module(table);
        const Understood u = understandCommand(kind, index, payload, s);
        if (outcome == QLatin1String("write")) {
            // When a write was expected, the reason is printed to show why none came.
            QVERIFY2(u.write, qPrintable(u.reason));
            QCOMPARE(QStringLiteral("%1 %2 %3")
                         .arg(int(u.write->kind))
                         .arg(u.write->index)
                         .arg(u.write->value),
                     said);
            // For a write, the understood kind and channel echo the request; index.toInt() is the
            // channel because every write row has a valid index.
            QCOMPARE(u.kind, kind);
            QCOMPARE(u.channel, index.toInt());
            return;
        }
        QVERIFY(!u.write);
        // outcomeName gives the same words the rows use, not_allowed or refused.
        QCOMPARE(outcomeName(u.outcome), outcome);
        QCOMPARE(u.reason, said);
    }

    // The set temperatures as the state carries them: in the module's unit
    // with its decimals, or raw.
    void setTemperaturesAreSaidInTheModulesUnit() {
        // setpointText turns a register back into the module's unit: 255 × 0.1 = 25.5, 1000 × 0.1
        // - 2.5 = 97.5 on channel 7, and -5 × 0.1 = -0.5. Without a scale, raw -5 is printed as it
        // is.
        const ModuleSettings celsius = module(Celsius);
        QCOMPARE(setpointText(celsius, 0, 255), QByteArray("25.5"));
        QCOMPARE(setpointText(celsius, 7, 1000), QByteArray("97.5"));
        QCOMPARE(setpointText(celsius, 0, -5), QByteArray("-0.5"));
        QCOMPARE(setpointText(module(Everything), 0, -5), QByteArray("-5"));
    }

    // A command as an event: in JSON with every field, in the events file
    // with its value and reason (or without, in a file of six columns).
    void aCommandIsAnEvent() {
        // A refused setpoint whose value holds a comma, so that CSV quoting is exercised.
        CommandEvent e;
        // A fixed time with an eight-hour offset makes the ISO text, with its milliseconds and
        // +08:00, predictable.
        e.time = QDateTime(QDate(2026, 12, 12), QTime(22, 5, 1, 123), Qt::OffsetFromUTC, 8 * 3600);
        e.line = QStringLiteral("kiln");
        e.address = 3;
        e.kind = QStringLiteral("setpoint");
        e.channel = 2;
        e.state = QStringLiteral("refused");
        e.value = QStringLiteral("1,5");
        e.reason = QStringLiteral("“1,5”不是数");
        e.topic = QStringLiteral("qrx/kiln/3/set/setpoint/2");
        const QJsonObject json = QJsonDocument::fromJson(eventJson(e)).object();
        // QJsonObject::keys returns the keys sorted, so this compares the exact set of nine
        // fields.
        QCOMPARE(json.keys(), (QStringList{"address", "channel", "kind", "line", "reason", "state",
                                           "time", "topic", "value"}));
        QCOMPARE(json[QStringLiteral("channel")].toInt(), 2);
        QCOMPARE(json[QStringLiteral("reason")].toString(), e.reason);
        QCOMPARE(eventCsvHeaderWithCommands(),
                 QStringLiteral("time,line,address,kind,channel,state,value,reason"));
        // Fields that contain a comma are wrapped in double quotes.
        QCOMPARE(eventCsv(e), QStringLiteral("2026-12-12T22:05:01.123+08:00,kiln,3,setpoint,2,"
                                             "refused,\"1,5\",\"“1,5”不是数\""));
        // With false, the row stops at state, matching an events file whose header has six
        // columns.
        QCOMPARE(eventCsv(e, false),
                 QStringLiteral("2026-12-12T22:05:01.123+08:00,kiln,3,setpoint,2,refused"));
        // The text form names the module by address and describes the write by channel and kind,
        // followed by the outcome and its reason.
        QCOMPARE(eventText(e), QStringLiteral("2026-12-12T22:05:01.123+08:00  kiln  地址3  写 "
                                              "通道2设定温度 1,5：拒绝（“1,5”不是数）"));
        // A command that has no channel: -1 becomes JSON null, and the text shows the topic in
        // place of a channel.
        e.kind = QStringLiteral("command");
        e.channel = -1;
        QVERIFY(eventJson(e).contains("\"channel\":null"));
        QVERIFY(eventText(e).contains(QStringLiteral("命令 qrx/kiln/3/set/setpoint/2")));
    }
};

QTEST_GUILESS_MAIN(PollCommandsTest)
#include "tst_pollcommands.moc"
