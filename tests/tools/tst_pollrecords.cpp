// qrx-poll's records: times in ISO 8601 with the UTC offset, the text, CSV
// and JSON formats, the names of the data logs, and the data logs themselves,
// byte for byte what the console writes for the same replies.
#include "controllers/poller.h"
#include "tests/controllers/consolefixture.h"
#include "tools/qrx-poll/polllogs.h"
#include "tools/qrx-poll/records.h"
#include "tools/qrx-poll/summary.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace qrx;
using namespace qrx::poll;
using namespace qrx::test;

namespace {

// A fixed instant with an explicit offset of 8 × 3600 = 28800 s, so isoTime writes "+08:00"
// whatever zone the machine is in; every CSV, JSON and text expectation below spells that offset.
const QDateTime At{QDate(2026, 12, 12), QTime(22, 5, 1, 123), Qt::OffsetFromUTC, 8 * 3600};

// Nine channel values, of which the records below show the first eight. The values take in both
// ends of the signed 16-bit range (32767 and -32768), zero and small negatives. Only the model-3
// reading carries an aux value, which lets each format show both the present and the absent case.
Reading reading(bool withAux, const QString& line = QStringLiteral("ttyUSB0")) {
    Reading r;
    r.time = At;
    r.line = line;
    r.address = 17;
    r.model = withAux ? 3 : 2;
    r.channels = {251, -15, 0, 32767, -32768, 7, 1000, -1, 0};
    if (withAux)
        r.aux = qint16(-200);
    return r;
}

// Setting TZ alone does not change an already initialised C library; tzset makes local-time
// conversions in this process use the new zone at once.
void setTimeZone(const char* tz) {
    qputenv("TZ", tz);
    ::tzset();
}

// A missing file gives a marker instead of empty bytes, so an expected empty log and a log that
// was never made cannot compare equal.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Indexed by model number 1 to 3, with index 0 left empty so the number needs no shift; the entry
// is sent as the module's identification in the byte-for-byte log test.
const char* const ModelIds[] = {"", "CCIQRX2800CONM", "CCIQRX5600CONM", "CCEQRX5600MVLM"};

} // namespace

// Slots run in declaration order, and the local-time test changes TZ for the whole process; the
// other tests build their times with an explicit offset or take them from a FakeClock.
class PollRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Undoes the last TZ that localTimeCarriesTheLocalOffset set, so nothing after this test class
    // inherits a fixed zone.
    void cleanupTestCase() {
        qunsetenv("TZ");
        ::tzset();
    }

    // Offsets are always written as ±hh:mm: UTC becomes "+00:00", -(3 × 3600 + 1800) = -12600 s
    // becomes "-03:30", and 20700 s = 5 h 45 min becomes "+05:45". Milliseconds always take three
    // digits, so 9 ms is written ".009".
    void timesAreIsoWithMillisecondsAndTheOffset_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        const QDate d(2026, 12, 12);
        QTest::newRow("east") << QDateTime(d, QTime(22, 5, 1, 123), Qt::OffsetFromUTC, 8 * 3600)
                              << "2026-12-12T22:05:01.123+08:00";
        QTest::newRow("UTC is written as an offset, not Z")
            << QDateTime(d, QTime(0, 0), Qt::UTC) << "2026-12-12T00:00:00.000+00:00";
        QTest::newRow("west, with minutes")
            << QDateTime(d, QTime(9, 30, 59, 9), Qt::OffsetFromUTC, -(3 * 3600 + 1800))
            << "2026-12-12T09:30:59.009-03:30";
        QTest::newRow("Nepal") << QDateTime(d, QTime(23, 59, 59, 999), Qt::OffsetFromUTC, 20700)
                               << "2026-12-12T23:59:59.999+05:45";
    }
    void timesAreIsoWithMillisecondsAndTheOffset() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        // isoTime takes the offset that the QDateTime carries, so the wall-clock digits stay as
        // given and are not converted to UTC.
        QCOMPARE(isoTime(time), text);
    }

    // The two Berlin rows show that the offset is the one in force on the given day (+01:00 in
    // winter, +02:00 in summer). "CST-8" is a POSIX TZ rule, in which the sign is inverted, so it
    // means UTC+8 and needs no zoneinfo file.
    void localTimeCarriesTheLocalOffset_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai") << QDate(2026, 12, 12)
                                  << "2026-12-12T22:05:01.123+08:00";
        QTest::newRow("Berlin in winter") << QByteArray("Europe/Berlin") << QDate(2026, 12, 12)
                                          << "2026-12-12T22:05:01.123+01:00";
        QTest::newRow("Berlin in summer")
            << QByteArray("Europe/Berlin") << QDate(2026, 7, 1) << "2026-07-01T22:05:01.123+02:00";
        QTest::newRow("New York") << QByteArray("America/New_York") << QDate(2026, 12, 12)
                                  << "2026-12-12T22:05:01.123-05:00";
        QTest::newRow("a zone without files: UTC+8")
            << QByteArray("CST-8") << QDate(2026, 12, 12) << "2026-12-12T22:05:01.123+08:00";
    }
    void localTimeCarriesTheLocalOffset() {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, date);
        QFETCH(QString, text);
        // A name with a '-' is treated as a POSIX rule. Any other name needs its zoneinfo file,
        // and without it the row is skipped instead of failing on a machine with no zone data.
        if (!zone.contains('-') &&
            !QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
            QSKIP("no time zone data (Debian package tzdata)");
        // Set before the QDateTime is built, because the QDateTime below uses local time and takes
        // its offset from this zone.
        setTimeZone(zone.constData());
        // As the system clock gives it: local time.
        QCOMPARE(isoTime(QDateTime(date, QTime(22, 5, 1, 123))), text);
    }

    // Twelve header fields: time, line, address, eight channels and aux. A reading without aux
    // still ends in a comma, so every row keeps twelve fields.
    void csvHasItsHeaderAndOneRowPerReading() {
        QCOMPARE(csvHeader(),
                 QStringLiteral("time,line,address,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,aux"));
        QCOMPARE(
            record(Format::Csv, reading(true)),
            QStringLiteral(
                "2026-12-12T22:05:01.123+08:00,ttyUSB0,17,251,-15,0,32767,-32768,7,1000,-1,-200"));
        // Without a cold junction the last field is empty.
        QCOMPARE(record(Format::Csv, reading(false)),
                 QStringLiteral(
                     "2026-12-12T22:05:01.123+08:00,ttyUSB0,17,251,-15,0,32767,-32768,7,1000,-1,"));
        // The number of commas in a row equals the header's, which is the field-count rule above
        // checked directly.
        QCOMPARE(record(Format::Csv, reading(false)).count(QLatin1Char(',')),
                 csvHeader().count(QLatin1Char(',')));
        // A line name that needs quoting gets it.
        QCOMPARE(record(Format::Csv, reading(false, QStringLiteral("hall \"2\",east")))
                     .section(QLatin1Char(','), 1, 2),
                 QStringLiteral("\"hall \"\"2\"\",east\""));
    }

    void jsonIsOneObjectALineInTheDocumentedOrder() {
        // Keys come in a fixed order (time, line, address, channels, aux), and only eight channels
        // are written.
        QCOMPARE(record(Format::Json, reading(true)),
                 QStringLiteral("{\"time\":\"2026-12-12T22:05:01.123+08:00\",\"line\":\"ttyUSB0\","
                                "\"address\":17,\"channels\":[251,-15,0,32767,-32768,7,1000,-1],"
                                "\"aux\":-200}"));
        // A missing aux is written as JSON null, so the key is always present.
        QCOMPARE(record(Format::Json, reading(false)),
                 QStringLiteral("{\"time\":\"2026-12-12T22:05:01.123+08:00\",\"line\":\"ttyUSB0\","
                                "\"address\":17,\"channels\":[251,-15,0,32767,-32768,7,1000,-1],"
                                "\"aux\":null}"));
        // jsonRecord gives the UTF-8 bytes of the same text that record() returns for
        // Format::Json.
        QCOMPARE(QString::fromUtf8(jsonRecord(reading(true))), record(Format::Json, reading(true)));
    }

    void jsonReadsBackWithAnyParser_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "ttyUSB0";
        QTest::newRow("quotes and backslashes") << "a\"b\\c";
        QTest::newRow("Chinese") << "一号窑";
    }
    void jsonReadsBackWithAnyParser() {
        QFETCH(QString, line);
        for (bool withAux : {false, true}) {
            QJsonParseError error;
            const QJsonDocument doc =
                QJsonDocument::fromJson(jsonRecord(reading(withAux, line)), &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
            const QJsonObject o = doc.object();
            // QJsonObject keeps its keys sorted, so this list is alphabetical and says nothing
            // about the written order; the written order is checked above.
            QCOMPARE(o.keys(), (QStringList{"address", "aux", "channels", "line", "time"}));
            QCOMPARE(o[QStringLiteral("time")].toString(),
                     QStringLiteral("2026-12-12T22:05:01.123+08:00"));
            QCOMPARE(o[QStringLiteral("line")].toString(), line);
            QCOMPARE(o[QStringLiteral("address")].toInt(), 17);
            const QJsonArray channels = o[QStringLiteral("channels")].toArray();
            QCOMPARE(channels.size(), 8);
            // Index 4 holds -32768, which must come back as exactly that integer.
            QCOMPARE(channels[4].toInt(), -32768);
            QCOMPARE(o[QStringLiteral("aux")].isNull(), !withAux);
            if (withAux)
                QCOMPARE(o[QStringLiteral("aux")].toInt(), -200);
            // The time reads back as the same instant.
            QCOMPARE(QDateTime::fromString(o[QStringLiteral("time")].toString(), Qt::ISODateWithMs),
                     At);
        }
    }

    void textIsForPeople() {
        // The text format lays out the time, two spaces, the line name, two spaces, then the
        // address label and the right-aligned channel values.
        const QString text = record(Format::Text, reading(true));
        QVERIFY2(text.startsWith(QStringLiteral("2026-12-12T22:05:01.123+08:00  ttyUSB0  地址17 ")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("    251    -15      0  32767 -32768")),
                 qPrintable(text));
        // The aux value is appended only when the reading has one; the reading without aux must
        // not contain that label at all.
        QVERIFY2(text.endsWith(QStringLiteral("  冷端 -200")), qPrintable(text));
        QVERIFY(!record(Format::Text, reading(false)).contains(QStringLiteral("冷端")));
        QVERIFY(!text.contains(QLatin1Char('\n')));
    }

    // Wide East Asian and full-width characters count as two columns and a combining accent as
    // none. The character beyond the basic plane is one wide character held in a surrogate pair,
    // so it counts 2, and with "x" the total is 3.
    void displayWidthCountsWideCharactersTwice_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ascii") << QStringLiteral("ttyUSB0") << 7;
        QTest::newRow("chinese") << QStringLiteral("窑炉") << 4;
        QTest::newRow("mixed") << QStringLiteral("地址17") << 6;
        QTest::newRow("full-width letters") << QStringLiteral("ＡＢ") << 4;
        QTest::newRow("combining accent") << QStringLiteral("e\u0301") << 1;
        QTest::newRow("beyond the basic plane") << QStringLiteral("\U00020000x") << 3;
    }
    // Padding brings the text up to 9 columns and never cuts it: text already wider than 9 keeps
    // its own width (qMax). padLeft puts the spaces in front, so the text stays at the end.
    void displayWidthCountsWideCharactersTwice() {
        QFETCH(QString, text);
        QFETCH(int, columns);
        QCOMPARE(displayWidth(text), columns);
        QCOMPARE(displayWidth(padRight(text, 9)), qMax(9, columns));
        QCOMPARE(displayWidth(padLeft(text, 9)), qMax(9, columns));
        QVERIFY(padLeft(text, 9).endsWith(text));
    }

    void textRecordsStandUnderEachOtherForAnyLineName() {
        // Lines named in Chinese and in letters, modules at one, two and
        // three digits: the values start in the same column on every record.
        const QStringList names{QStringLiteral("窑炉"), QStringLiteral("kiln"),
                                QStringLiteral("干燥室二号"), QStringLiteral("10.0.0.5_4001")};
        int columns = 0;
        for (const QString& n : names)
            columns = qMax(columns, displayWidth(n));
        QList<int> widths;
        for (const QString& n : names)
            for (quint8 address : {quint8(1), quint8(17), quint8(200)}) {
                Reading r = reading(false, n);
                r.address = address;
                const QString text = record(Format::Text, r, columns);
                widths << displayWidth(text);
                // The first channel value is right-aligned, so the search includes its padding and
                // the prefix measured is everything before that padding.
                const qsizetype value = text.indexOf(QStringLiteral("    251"));
                QVERIFY2(value > 0, qPrintable(text));
                // The expected prefix is the time and two spaces, the name column, two spaces, the
                // address label (4 columns, two wide characters), the address padded to 3 digits
                // and one space. For "kiln" at address 1 that gives 31 + 13 + 2 + 4 + 3 + 1
                // columns.
                QCOMPARE(displayWidth(text.left(value)),
                         displayWidth(QStringLiteral("2026-12-12T22:05:01.123+08:00  ")) + columns +
                             2 + 4 + 3 + 1);
            }
        for (int w : widths)
            QCOMPARE(w, widths.first());
    }

    // Figures up to seven digits and names of different display widths test that column widths
    // follow the widest entry.
    void theSummarysColumnsStandUnderEachOther() {
        QList<ModuleFigures> modules;
        modules << ModuleFigures{QStringLiteral("窑炉"), 1, {10, 9, 1, 0, 0, 7}, true, false};
        modules << ModuleFigures{QStringLiteral("kiln"), 17, {5, 5, 0, 0, 0, 3}, true, false};
        modules << ModuleFigures{
            QStringLiteral("干燥室二号线"), 200, {1234567, 1234560, 7, 0, 0, 1234558}, true, false};
        // One heading row plus one row per module.
        const QStringList table = summaryTable(modules);
        QCOMPARE(table.size(), 4);
        QVERIFY2(table[0].startsWith(QStringLiteral("线路")), qPrintable(table[0]));
        // Every row ends in the same column, and each heading's last
        // column is its figures' last column.
        for (const QString& row : table)
            QVERIFY2(displayWidth(row) == displayWidth(table[0]), qPrintable(table.join('\n')));
        const QStringList heads{"地址", "请求", "应答", "超时", "校验错", "拒绝", "读数"};
        for (const QString& h : heads) {
            // The display column at which this heading ends; every figure under it must end in
            // that same column.
            const int end = displayWidth(table[0].left(table[0].indexOf(h) + h.size()));
            for (int r = 1; r < 4; ++r) {
                const QString& row = table[r];
                QVERIFY2(row.size() >= 1 && displayWidth(row) >= end, qPrintable(row));
                // The character at the heading's last column ends a figure.
                qsizetype i = 0;
                // Wide characters move the width by two, so the walk stops at the first prefix
                // that is at least `end` wide. If that lands just after a wide character, the
                // digit check below fails.
                while (displayWidth(row.left(i)) < end)
                    ++i;
                QVERIFY2(row[i - 1].isDigit() && (i == row.size() || row[i] == QLatin1Char(' ')),
                         qPrintable(QStringLiteral("%1 | %2").arg(h, row)));
            }
        }
    }

    // The exit code is 1 when a finished run left any module without data. A stopped run gets 1
    // only when no module gave data. A stop before the first request gives a single sentence
    // instead of one line per module. Per-module lines are listed in module order and tell whether
    // requests went out, whether anything answered and whether the line was down.
    void theLastWordsSayWhatTheRunCameTo_data() {
        QTest::addColumn<int>("end");
        QTest::addColumn<QList<ModuleFigures>>("modules");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("code");
        const auto read = [](quint8 a) {
            return ModuleFigures{QStringLiteral("kiln"), a, {5, 5, 0, 0, 0, 3}, true, false};
        };
        const auto silent = [](quint8 a, quint64 requests, bool lineDown = false) {
            return ModuleFigures{
                QStringLiteral("kiln"), a, {requests, 0, requests, 0, 0, 0}, false, lineDown};
        };
        // The End values are kept as int in the data table and cast back in the test, so the table
        // needs no registered enum type.
        const int finished = int(End::Finished);
        const int stopped = int(End::Stopped);
        QTest::newRow("count: every module read")
            << finished << QList<ModuleFigures>{read(1), read(17)} << QStringList{} << 0;
        QTest::newRow("count: one module silent")
            << finished << QList<ModuleFigures>{read(1), silent(200, 3)}
            << QStringList{"kiln 地址200：未读到数据（发出 3 个请求，没有应答）"} << 1;
        QTest::newRow("count: identified, but no channel data")
            << finished
            << QList<ModuleFigures>{ModuleFigures{
                   QStringLiteral("kiln"), 5, {4, 4, 0, 0, 2, 0}, true, false}}
            << QStringList{"kiln 地址5：未读到数据（发出 4 个请求，有应答但没有通道数据）"} << 1;
        QTest::newRow("duration: the line never opened")
            << finished << QList<ModuleFigures>{silent(1, 0, true), silent(2, 0, true)}
            << QStringList{"kiln 地址1：未读到数据（没有发出请求；线路不通）",
                           "kiln 地址2：未读到数据（没有发出请求；线路不通）"}
            << 1;
        QTest::newRow("stop before any request")
            << stopped << QList<ModuleFigures>{silent(1, 0, true)}
            << QStringList{"在发出第一个请求之前已停止"} << 1;
        QTest::newRow("stop: nobody answered")
            << stopped << QList<ModuleFigures>{silent(1, 12)}
            << QStringList{"kiln 地址1：未读到数据（发出 12 个请求，没有应答）"} << 1;
        QTest::newRow("stop: one module answered")
            << stopped << QList<ModuleFigures>{read(1), silent(2, 6)}
            << QStringList{"kiln 地址2：未读到数据（发出 6 个请求，没有应答）"} << 0;
        QTest::newRow("stop: every module read")
            << stopped << QList<ModuleFigures>{read(1)} << QStringList{} << 0;
    }
    void theLastWordsSayWhatTheRunCameTo() {
        QFETCH(int, end);
        QFETCH(QList<ModuleFigures>, modules);
        QFETCH(QStringList, words);
        QFETCH(int, code);
        const Verdict v = verdict(End(end), modules);
        QCOMPARE(v.words, words);
        QCOMPARE(v.exitCode, code);
    }

    // One module keeps the path as given. With several modules, "-address" goes before the last
    // extension, or at the end when there is none. Only addresses that appear on more than one
    // line also get the line's label: the port's base name, or its --name.
    void eachModuleHasItsOwnLogWhenThereAreSeveral_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("one module: the file as given")
            << QStringList{"--port", "sim", "--module", "1"} << "run.DAT" << QStringList{"run.DAT"};
        QTest::newRow("two modules")
            << QStringList{"--port", "sim", "--module", "1", "--module", "17:ascii"} << "run.DAT"
            << QStringList{"run-1.DAT", "run-17.DAT"};
        QTest::newRow("no extension")
            << QStringList{"--port", "sim", "--module", "1", "--module", "200"} << "logs.d/run"
            << QStringList{"logs.d/run-1", "logs.d/run-200"};
        QTest::newRow("before the last extension")
            << QStringList{"--port", "sim", "--module", "1", "--module", "2"} << "day.12.DAT"
            << QStringList{"day.12-1.DAT", "day.12-2.DAT"};
        QTest::newRow("one module on each of two lines")
            << QStringList{"--port", "/dev/ttyS0", "--module", "1",
                           "--port", "/dev/ttyS1", "--module", "2"}
            << "run.DAT" << QStringList{"run-1.DAT", "run-2.DAT"};
        QTest::newRow("the same address on two lines")
            << QStringList{"--port", "/dev/ttyS0", "--module", "1",    "--module", "3",
                           "--port", "/dev/ttyS1", "--name",   "east", "--module", "1"}
            << "run.DAT" << QStringList{"run-ttyS0-1.DAT", "run-3.DAT", "run-east-1.DAT"};
    }
    // pathFor is given every line, so it can tell whether an address is repeated across lines and
    // needs the label.
    void eachModuleHasItsOwnLogWhenThereAreSeveral() {
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        QFETCH(QStringList, paths);
        Options o;
        QString error;
        QCOMPARE(parseArguments(args, o, &error), Parse::Run);
        QStringList got;
        for (const LineOption& line : o.lines)
            for (const auto& m : line.modules)
                got << PollLogs::pathFor(file, o.lines, lineLabel(line), m.address);
        QCOMPARE(got, paths);
    }

    // Each module's log gets an opening time line when opened and a closing time line when closed.
    // Module 17 receives no reading, so its file has only those two lines.
    void logsAreMadeWithTheirOpeningLinesAndClosed() {
        QTemporaryDir dir;
        Options o;
        QString error;
        QCOMPARE(
            parseArguments({"--port", "sim", "--module", "1", "--module", "17:ascii"}, o, &error),
            Parse::Run);
        FakeClock clock;
        {
            // Inner scope: the PollLogs object is destroyed before the files are read back.
            PollLogs logs(clock);
            QCOMPARE(logs.open(dir.filePath(QStringLiteral("a.DAT")), o.lines), QString());
            QCOMPARE(logs.paths().size(), 2);
            Reading r = reading(false, QStringLiteral("sim"));
            r.address = 1;
            // DAT records print the time of day, so the reading takes the fake clock's time, which
            // is also the opening line's.
            r.time = clock.time;
            QCOMPARE(logs.write(r), QString());
            // An address with no log is skipped without an error, and nothing is written for it.
            r.address = 99; // not logged
            QCOMPARE(logs.write(r), QString());
            // Advancing 61 s makes the closing line's time differ from the opening line's, which
            // shows that close stamps the clock at that moment.
            clock.time = clock.time.addSecs(61);
            QCOMPARE(logs.close(), QStringList());
        }
        QCOMPARE(
            fileBytes(dir.filePath(QStringLiteral("a-1.DAT"))),
            QStringLiteral("2026年12月12日    09:05:07\r\n"
                           "09:05:07   251   -15    0    32767   -32768    7    1000   -1   \r\n"
                           "2026年12月12日    09:06:08\r\n")
                .toUtf8());
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("a-17.DAT"))),
                 QStringLiteral("2026年12月12日    09:05:07\r\n2026年12月12日    09:06:08\r\n")
                     .toUtf8());
    }

    // open returns an empty string on success and a message naming the path and the system's
    // reason on failure.
    void aLogThatCannotBeMadeSaysSoInChinese() {
        Options o;
        QString error;
        QCOMPARE(parseArguments({"--port", "sim", "--module", "1"}, o, &error), Parse::Run);
        FakeClock clock;
        PollLogs logs(clock);
        const QString failed = logs.open(QStringLiteral("/nonexistent-dir/x.DAT"), o.lines);
        QCOMPARE(failed,
                 QStringLiteral("数据文件/nonexistent-dir/x.DAT无法打开: 文件或目录不存在"));
    }

    // Each run adds to the logs of the runs before it, in each format.
    void anExistingLogIsAppendedTo_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        // These expectations use At's time because only DAT readings take the clock's time in the
        // test below.
        const QString r1 = QStringLiteral("2026-12-12T22:05:01.123+08:00,sim,1,251,-15,0,32767,"
                                          "-32768,7,1000,-1,");
        const QString j1 = QStringLiteral(
            "{\"time\":\"2026-12-12T22:05:01.123+08:00\",\"line\":\"sim\",\"address\":1,"
            "\"channels\":[251,-15,0,32767,-32768,7,1000,-1],\"aux\":null}");
        // The second run opens at the first run's closing time (the clock has moved 61 s once),
        // writes at that time, then closes 61 s later again.
        QTest::newRow("*.DAT: a new opening line, records, closing line")
            << "run.DAT"
            << QStringLiteral("2026年12月12日    09:05:07\r\n"
                              "09:05:07   251   -15    0    32767   -32768    7    1000   -1   \r\n"
                              "2026年12月12日    09:06:08\r\n"
                              "2026年12月12日    09:06:08\r\n"
                              "09:06:08   251   -15    0    32767   -32768    7    1000   -1   \r\n"
                              "2026年12月12日    09:07:09\r\n");
        // The header is written only when the file is new; the second run adds only its row.
        QTest::newRow("CSV: the header once")
            << "run.csv"
            << csvHeader() + QLatin1Char('\n') + r1 + QLatin1Char('\n') + r1 + QLatin1Char('\n');
        QTest::newRow("JSON lines")
            << "run.json" << j1 + QLatin1Char('\n') + j1 + QLatin1Char('\n');
        QTest::newRow("JSON lines, *.jsonl")
            << "run.jsonl" << j1 + QLatin1Char('\n') + j1 + QLatin1Char('\n');
    }
    void anExistingLogIsAppendedTo() {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        Options o;
        QString error;
        QCOMPARE(parseArguments({"--port", "sim", "--module", "1"}, o, &error), Parse::Run);
        FakeClock clock;
        const QString path = dir.filePath(file);
        // checkExisting runs before each open; in the second run it must accept the file the first
        // run wrote.
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(PollLogs::checkExisting(path, o.lines), QString());
            PollLogs logs(clock);
            QCOMPARE(logs.open(path, o.lines), QString());
            Reading r = reading(false, QStringLiteral("sim"));
            r.address = 1;
            if (PollLogs::kindOf(path) == PollLogs::Kind::Dat)
                r.time = clock.time;
            QCOMPARE(logs.write(r), QString());
            clock.time = clock.time.addSecs(61);
            QCOMPARE(logs.close(), QStringList());
        }
        QCOMPARE(QString::fromUtf8(fileBytes(path)), expected);
    }

    // The file ends mid-record with no CRLF. Opening must first end that line, so the cut record
    // stays as it is and the new opening time line starts on a line of its own. Closing at once
    // writes the closing line with the same clock time.
    void aDatLogCutOffInALineGoesOnOnANewLine() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cut.DAT"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("2026年12月12日    09:00:00\r\n09:00:00   251   -1").toUtf8());
        f.close();
        Options o;
        QString error;
        QCOMPARE(parseArguments({"--port", "sim", "--module", "1"}, o, &error), Parse::Run);
        // A cut-off last line does not make the file a foreign one, because its first line is
        // complete.
        QCOMPARE(PollLogs::checkExisting(path, o.lines), QString());
        FakeClock clock;
        PollLogs logs(clock);
        QCOMPARE(logs.open(path, o.lines), QString());
        QCOMPARE(logs.close(), QStringList());
        QVERIFY2(QString::fromUtf8(fileBytes(path))
                     .endsWith(QStringLiteral("251   -1\r\n2026年12月12日    09:05:07\r\n"
                                              "2026年12月12日    09:05:07\r\n")),
                 fileBytes(path).constData());
    }

    // A file that is not a log of the format is left alone.
    void aFileThatIsNotALogOfTheFormatIsRefused_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        // Each row gives the reason notALog must return, or empty when the file is accepted as a
        // log of the format.
        QTest::addColumn<QString>("why"); // empty: taken
        const QByteArray dat = QStringLiteral("2026年12月12日    09:00:00\r\n"
                                              "09:00:00   251   -15    0    32767   -32768    7    "
                                              "1000   -1   \r\n2026年12月12日    09:00:01\r\n")
                                   .toUtf8();
        QTest::newRow("DAT log") << "a.DAT" << dat << QString();
        // An empty file is accepted and can be appended to.
        QTest::newRow("empty DAT") << "a.DAT" << QByteArray() << QString();
        // A record with nine values (one with aux) is accepted as well as one with eight.
        QTest::newRow("DAT with nine values")
            << "a.DAT"
            << QStringLiteral(
                   "2026年12月12日    09:00:00\r\n09:00:00   1    2    3    4    5    6   "
                   " 7    8   -200   \r\n")
                   .toUtf8()
            << QString();
        QTest::newRow("text file as DAT")
            << "a.DAT" << QByteArray("notes of the kiln\n") << "第一行不是开始记录的时间行";
        QTest::newRow("DAT with a foreign line") << "a.DAT" << dat + "kiln opened\r\n"
                                                 << "有一行既不是记录也不是时间行";
        // A file with no complete line is refused even though its extension says DAT.
        QTest::newRow("DAT without a line end") << "a.DAT" << QByteArray("x") << "没有完整的一行";
        QTest::newRow("CSV log") << "a.csv"
                                 << (csvHeader() + "\n2026-12-12T09:00:00.000+08:00,sim,1,"
                                                   "1,2,3,4,5,6,7,8,\n")
                                        .toUtf8()
                                 << QString();
        QTest::newRow("CSV of other columns")
            << "a.csv" << QByteArray("time,value\n2026-12-12,3\n")
            << QStringLiteral("第一行不是表头“%1”").arg(csvHeader());
        QTest::newRow("CSV log with a foreign row")
            << "a.csv" << (csvHeader() + "\nsum,3\n").toUtf8() << "有一行不是读数记录";
        // Accepted even with a placeholder time and empty channels, so the check looks at the
        // object's keys and shape, not at its values.
        QTest::newRow("JSON lines")
            << "a.json"
            << QByteArray("{\"time\":\"t\",\"line\":\"sim\",\"address\":1,\"channels\":[],"
                          "\"aux\":null}\n")
            << QString();
        // A JSON object that is not a reading is refused, even though the file parses as JSON.
        QTest::newRow("a JSON document") << "a.json" << QByteArray("{\"settings\": {\"a\": 1}}\n")
                                         << "有一行不是读数的 JSON 对象";
    }
    void aFileThatIsNotALogOfTheFormatIsRefused() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QCOMPARE(PollLogs::notALog(path, PollLogs::kindOf(path)), why);
        Options o;
        QString error;
        QCOMPARE(parseArguments({"--port", "sim", "--module", "1"}, o, &error), Parse::Run);
        const QString refused = PollLogs::checkExisting(path, o.lines);
        // checkExisting refuses exactly when notALog gives a reason, and its message carries both
        // the path and that reason.
        QCOMPARE(refused.isEmpty(), why.isEmpty());
        if (!why.isEmpty())
            QVERIFY2(refused.contains(path) && refused.contains(why), qPrintable(refused));
        // Checking, whether it accepts or refuses, must leave the file's bytes unchanged.
        QCOMPARE(fileBytes(path), content); // never touched
    }

    void aLongLogIsJudgedByItsFirstAndLastLines() {
        // A log of months: its beginning and its end are looked at.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.DAT"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("2026年12月12日    09:00:00\r\n").toUtf8());
        // 20000 records make the file large; a file that is long but well formed throughout is
        // still accepted.
        const QByteArray record = "09:00:00   1    2    3    4    5    6    7    8   \r\n";
        for (int i = 0; i < 20000; ++i)
            f.write(record);
        f.close();
        QCOMPARE(PollLogs::notALog(path, PollLogs::Kind::Dat), QString());
        // Append mode keeps the 20000 records, so only the last line changes.
        QVERIFY(f.open(QIODevice::Append));
        // The foreign line ends with a bare LF, and it is still read as the file's last line.
        f.write("the end of something else\n");
        f.close();
        QCOMPARE(PollLogs::notALog(path, PollLogs::Kind::Dat),
                 QStringLiteral("有一行既不是记录也不是时间行"));
    }

    // The console's controller and the poller, fed the same replies at the
    // same times, write the same bytes.
    void theDataLogIsTheConsolesByteForByte_data() {
        QTest::addColumn<int>("model");
        QTest::newRow("model 1") << 1;
        QTest::newRow("model 2") << 2;
        QTest::newRow("model 3, with the cold junction") << 3;
    }
    void theDataLogIsTheConsolesByteForByte() {
        QFETCH(int, model);
        // Registers per read request for the model: 8, 11 or 12. The count is checked against byte
        // 5 of each request, the low byte of the Modbus quantity field.
        const int count = model == 1 ? 8 : model == 2 ? 11 : 12;
        // Replies with every kind of value, each at its own second.
        QList<QList<quint16>> replies;
        for (int k = 0; k < 6; ++k) {
            QList<quint16> v;
            for (int i = 0; i < count; ++i)
                v << quint16(k * 7919 + i * 4001 - (i % 2 ? 30000 : 0));
            replies << v;
        }
        // The two ends of the signed range, -32768 and 32767, go through both writers.
        replies[1][0] = 0x8000;
        replies[1][7] = 0x7FFF;
        // Only the 12-register model has register 11; it gets a small negative value.
        if (count == 12)
            replies[2][11] = quint16(-5);
        // Three seconds before midnight, so the replies at +1 s, +2 s, +3 s and on cross midnight
        // and the date changes within the log.
        const QDateTime start(QDate(2026, 12, 31), QTime(23, 59, 57));
        QTemporaryDir dir;
        const QString consoleLog = dir.filePath(QStringLiteral("console.DAT"));
        const QString pollerLog = dir.filePath(QStringLiteral("poller.DAT"));

        // The console: a module of this model chosen from its list, and Run.
        {
            // The console path: module directory entry 0 is set to this model, the log is started,
            // and Run is chosen for that one entry.
            ConsoleFixture c;
            c.clock.time = start;
            c.modules.entry(0) = {1, ModuleDirectory::Protocol::Rtu, model};
            QVERIFY(c.console.startLog(consoleLog));
            ConsoleController::RunChoice choice;
            choice.listSlot = 0;
            choice.listCount = 1;
            c.console.run(choice);
            // The console's start-up reads go unanswered, and each one costs a tick before the
            // timed reads begin.
            for (int i = 0; i < 8; ++i)
                c.tick(); // the start-up reads, unanswered
            for (int k = 0; k < replies.size(); ++k) {
                c.clock.time = start.addSecs(k + 1);
                const QByteArray request = c.tick();
                // Each timed request starts at register 0 and asks for the model's register count.
                QCOMPARE(ConsoleFixture::startOf(request), 0);
                QCOMPARE(int(quint8(request[5])), count);
                c.answer(registerReply(replies[k]));
            }
            // The log stops at +60 s, which is the time on its closing line; the poller closes at
            // the same moment so both closing lines match.
            c.clock.time = start.addSecs(60);
            c.console.stopLog();
        }

        // The poller, with its logs as qrx-poll makes them.
        {
            FakePorts ports;
            FakeClock clock;
            clock.time = start;
            LinePoller poller(ports.factory, clock, QStringLiteral("ttyUSB0"),
                              QStringLiteral("/dev/ttyUSB0"), 3, {{1, false}});
            Options o;
            QString error;
            QCOMPARE(parseArguments({"--port", "/dev/ttyUSB0", "--module", "1"}, o, &error),
                     Parse::Run);
            PollLogs logs(clock);
            QCOMPARE(logs.open(pollerLog, o.lines), QString());
            // Every reading the poller emits goes straight into its log, as qrx-poll does.
            connect(&poller, &LinePoller::reading,
                    [&](const Reading& r) { QCOMPARE(logs.write(r), QString()); });
            QVERIFY(poller.start(&error)); // the first request goes out at once
            // The poller's next request: the line's time up to it, at most a
            // tick of 300 ms.
            qsizetype taken = 0;
            // Takes the next frame the poller wrote; if nothing new has been written, it first
            // advances the fake port by 300 ms. It returns an empty array when still nothing has
            // gone out.
            auto tick = [&] {
                if (ports.port().written.size() <= taken)
                    ports.nextWrite(ports.port(), 300);
                return ports.port().written.size() > taken ? ports.port().written[taken++]
                                                           : QByteArray();
            };
            // The first request is a Modbus report-server-id (function 0x11). The reply carries
            // this model's id from ModelIds, so the poller reads the model from it.
            QCOMPARE(tick(), withCrc(hex("0111")));
            ports.port().receive(
                withCrc(hex("011110") + QByteArray(ModelIds[model]) + hex("0102")));
            tick();
            // The second request is answered with all-zero registers, 6 for model 1 and 10
            // otherwise, before the timed replies begin.
            ports.port().receive(withCrc(registerReply(QList<quint16>(model == 1 ? 6 : 10, 0))));
            for (int k = 0; k < replies.size(); ++k) {
                // Each reply arrives at the same second as the console's, so both logs stamp the
                // same times.
                clock.time = start.addSecs(k + 1);
                const QByteArray request = tick();
                QCOMPARE(int(quint8(request[5])), count);
                ports.port().receive(withCrc(registerReply(replies[k])));
            }
            clock.time = start.addSecs(60);
            QCOMPARE(logs.close(), QStringList());
        }

        const QByteArray expected = fileBytes(consoleLog);
        // An opening line, a closing line and one record per reply: 8 lines. The '-' check shows
        // that negative values reached the file, so the comparison below is not between two
        // trivial files.
        QCOMPARE(expected.count('\n'), 2 + replies.size());
        QCOMPARE(expected.count('-') > 0, true);
        // The poller's log must equal the console's byte for byte, line ends and padding included.
        QCOMPARE(fileBytes(pollerLog), expected);
    }
};

QTEST_GUILESS_MAIN(PollRecordsTest)
#include "tst_pollrecords.moc"
