// What qrx-poll makes of a module's table: the converted values of its
// readings and their decimals, report by exception with a deadband and a
// heartbeat, the ids of discovery for names in any script, and the module
// tables of the configuration file with their errors.
#include "model/moduletable.h"
#include "tests/tools/optionlines.h"
#include "tools/qrx-poll/deadband.h"
#include "tools/qrx-poll/discoveryids.h"
#include "tools/qrx-poll/pollconfig.h"
#include "tools/qrx-poll/polloptions.h"
#include "tools/qrx-poll/records.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using namespace qrx::poll;

namespace {

// Tests the parts of qrx-poll that turn a module's raw channels into published data, calling them
// directly rather than running the program. reading() builds a Reading with nine raw counts at a
// fixed time. scaled() gives ModuleSettings one scale and offset on every channel and takes its
// decimals from parsing the same values through a configuration file, so valueText and jsonRecord
// are tested with the decimals the parser would derive. load() writes a file, runs parseArguments
// on it and strips the path from the error so rows can compare messages. ReportByException is fed
// readings at millisecond times, and discoveryId, entitySlug, describeLines and moduleOf are
// compared with expected strings.
Reading reading(std::array<qint32, 9> channels, const QString& line = QStringLiteral("kiln"),
                quint8 address = 1) {
    Reading r;
    r.time = QDateTime(QDate(2026, 12, 12), QTime(22, 5, 1, 123), Qt::OffsetFromUTC, 8 * 3600);
    r.line = line;
    r.address = address;
    r.model = 2;
    r.channels = channels;
    return r;
}

// The options a configuration file gives, or the error.
struct Loaded {
    // Starts as Error, so a Loaded that parseArguments did not fill reads as a failure.
    Parse result = Parse::Error;
    Options options;
    QString error;
};

// The temporary directory is removed on return, so the returned options must already hold all that
// was read from the file.
Loaded load(const QByteArray& text, const QStringList& more = {}) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qrx-poll.conf"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    Loaded out;
    out.result = parseArguments(QStringList{"--config", path} + more, out.options, &out.error);
    // Every occurrence of the temporary path followed by a colon is removed, so the expected
    // messages do not depend on where the file was written.
    out.error.remove(path + QLatin1Char(':'));
    return out;
}

// Sets the same scale and offset on all channels and marks the module as converted.
ModuleSettings scaled(double scale, double offset = 0, const QString& unit = {}) {
    ModuleSettings s;
    s.scale.fill(scale);
    s.offset.fill(offset);
    s.converted = true;
    s.unit = unit;
    // As the configuration file sets them.
    Loaded l = load(QStringLiteral("[[line]]\nport = \"sim\"\n[[line.module]]\naddress = 1\n"
                                   "scale = %1\noffset = %2\n")
                        .arg(scale, 0, 'g', 15)
                        .arg(offset, 0, 'g', 15)
                        .toUtf8());
    // The values are written with %g at 15 significant digits, so 0.1 reaches the parser as "0.1".
    // If parsing fails, value(0) gives default-constructed settings and therefore the default
    // decimals. For example, a scale of 0.18 gives two decimals, so 100 with an offset of 32 is
    // written "50.00".
    s.decimals = l.options.lines.value(0).modules.value(0).decimals;
    return s;
}

} // namespace

class PollChannelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Values have the decimals of their scale and offset: no 25.100000000000001.
    void valuesAreWrittenWithTheDecimalsOfTheirConversion_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("offset");
        QTest::addColumn<qint32>("raw");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("tenths") << 0.1 << 0.0 << 251 << QByteArray("25.1");
        QTest::newRow("tenths, a whole degree") << 0.1 << 0.0 << 250 << QByteArray("25.0");
        QTest::newRow("tenths, negative") << 0.1 << 0.0 << -15 << QByteArray("-1.5");
        QTest::newRow("no -0") << 0.1 << 0.0 << 0 << QByteArray("0.0");
        // -5 × 0.1 + 0.5 comes to zero, possibly with a negative sign or a tiny remainder, and
        // must still be written "0.0".
        QTest::newRow("no -0 after an offset") << 0.1 << 0.5 << -5 << QByteArray("0.0");
        QTest::newRow("hundredths") << 0.01 << 0.0 << 12345 << QByteArray("123.45");
        QTest::newRow("a quarter") << 0.25 << 0.0 << 3 << QByteArray("0.75");
        QTest::newRow("whole, with an offset") << 1.0 << -273.0 << 300 << QByteArray("27");
        // A whole scale with an offset of 0.15 takes two decimals from the offset, so 10 is
        // written "10.15".
        QTest::newRow("the offset's decimals") << 1.0 << 0.15 << 10 << QByteArray("10.15");
        // -32768 × 2 = -65536, written with no decimals because neither 2 nor 0 has any.
        QTest::newRow("a scale of 2") << 2.0 << 0.0 << -32768 << QByteArray("-65536");
        QTest::newRow("Fahrenheit from tenths") << 0.18 << 32.0 << 100 << QByteArray("50.00");
    }
    void valuesAreWrittenWithTheDecimalsOfTheirConversion() {
        QFETCH(double, scale);
        QFETCH(double, offset);
        QFETCH(qint32, raw);
        QFETCH(QByteArray, value);
        // Only channel 0 is converted here.
        QCOMPARE(scaled(scale, offset).valueText(0, raw), value);
    }

    // The broker's reading keeps the raw channels and adds the values and
    // their unit when the module converts; without a conversion it is the
    // record of standard output.
    void theBrokersReadingAddsValuesAndUnit() {
        // Nine counts are given, but only eight become values. The ninth is not a channel, as the
        // deadband test below also shows.
        const Reading r = reading({251, 248, -15, 0, 1000, 7, 32767, -32768, 0});
        ModuleSettings none;
        // Default settings are not converted, so they give the same record as no settings or a
        // null pointer.
        QCOMPARE(jsonRecord(r, &none), jsonRecord(r));
        QCOMPARE(jsonRecord(r, nullptr), jsonRecord(r));
        ModuleSettings unitOnly;
        unitOnly.unit = QStringLiteral("°C");
        QCOMPARE(jsonRecord(r, &unitOnly), jsonRecord(r)); // a unit alone converts nothing

        const ModuleSettings s = scaled(0.1, 0, QStringLiteral("°C"));
        const QByteArray payload = jsonRecord(r, &s);
        // The exact substring pins the formatting: one decimal each, including "0.0", "100.0" and
        // 32767 × 0.1 = 3276.7.
        QVERIFY2(payload.contains(",\"values\":[25.1,24.8,-1.5,0.0,100.0,0.7,3276.7,-3276.8],"
                                  "\"unit\":\"°C\""),
                 payload.constData());
        const QJsonObject o = QJsonDocument::fromJson(payload).object();
        QCOMPARE(o[QStringLiteral("channels")].toArray()[0].toInt(), 251);
        QCOMPARE(o[QStringLiteral("values")].toArray().size(), 8);
        QCOMPARE(o[QStringLiteral("values")].toArray()[2].toDouble(), -1.5);
        QCOMPARE(o[QStringLiteral("unit")].toString(), QStringLiteral("°C"));
        // Checked with isNull on a const object, so the key must be present and its value null,
        // not absent.
        QVERIFY(o[QStringLiteral("aux")].isNull());

        // Per channel, and without a unit.
        ModuleSettings mixed = scaled(1);
        mixed.scale[1] = 0.5;
        mixed.offset[2] = 100;
        mixed.decimals = 1;
        const QJsonObject m = QJsonDocument::fromJson(jsonRecord(r, &mixed)).object();
        QCOMPARE(m[QStringLiteral("values")].toArray()[0].toDouble(), 251.0);
        QCOMPARE(m[QStringLiteral("values")].toArray()[1].toDouble(), 124.0);
        QCOMPARE(m[QStringLiteral("values")].toArray()[2].toDouble(), 85.0);
        QVERIFY(!m.contains(QStringLiteral("unit")));
    }

    // Report by exception: a row per reading, whether it goes to the broker.
    void aDeadbandLetsThroughWhatMovedAndTheHeartbeat_data() {
        // Each row's string has one character per reading. In "raw, 5 counts", 100 is published,
        // then 101 and 104 are not, 105 is (a change equal to the band counts), 106 is not, and
        // 110 and 95 are. In "tenths", the band is compared in converted units: 25.5 against 25.0
        // passes, 25.1 against 25.5 does not.
        QTest::addColumn<double>("scale"); // 0: raw counts
        QTest::addColumn<double>("deadband");
        QTest::addColumn<int>("heartbeatS");
        QTest::addColumn<QList<int>>("channel0"); // raw readings of channel 0, 1 s apart
        QTest::addColumn<QString>("published");   // "1" published, "0" not
        QTest::newRow("raw, 5 counts")
            << 0.0 << 5.0 << 0 << QList<int>{100, 101, 104, 105, 106, 110, 95} << "1001011";
        QTest::newRow("tenths, half a degree")
            << 0.1 << 0.5 << 0 << QList<int>{250, 252, 254, 255, 251, 250} << "100101";
        QTest::newRow("a band of 0: any change")
            << 0.0 << 0.0 << 0 << QList<int>{7, 7, 8, 8, 7} << "10101";
        QTest::newRow("heartbeat every 3 s")
            << 0.0 << 100.0 << 3 << QList<int>{1, 1, 1, 1, 1, 1, 1} << "1001001";
        // After 20 is published at 2 s, the next heartbeat falls at 5 s, not at 3 s or 6 s.
        QTest::newRow("a move resets the heartbeat")
            << 0.0 << 10.0 << 3 << QList<int>{0, 0, 20, 20, 20, 20, 20} << "1010010";
        // Each change is measured from the last published value, not from the previous reading, so
        // 0, 3 and 6 pass.
        QTest::newRow("a slow drift is measured from the last published")
            << 0.0 << 3.0 << 0 << QList<int>{0, 1, 2, 3, 4, 5, 6} << "1001001";
    }
    void aDeadbandLetsThroughWhatMovedAndTheHeartbeat() {
        QFETCH(double, scale);
        QFETCH(double, deadband);
        QFETCH(int, heartbeatS);
        QFETCH(QList<int>, channel0);
        QFETCH(QString, published);
        // A scale of 0 means no conversion, so the band is counted in raw units.
        ModuleSettings s = scale > 0 ? scaled(scale) : ModuleSettings{};
        s.deadband = deadband;
        s.heartbeatS = heartbeatS;
        ReportByException gate;
        QString out;
        // The reading at index i is stamped i × 1000 ms, matching the one-second spacing the
        // heartbeat rows assume.
        for (qsizetype i = 0; i < channel0.size(); ++i)
            out += gate.due(reading({channel0[i], 0, 0, 0, 0, 0, 0, 0, 0}), s, i * 1000)
                       ? QLatin1Char('1')
                       : QLatin1Char('0');
        QCOMPARE(out, published);
    }

    // Any channel moving counts; modules are apart; a module that was silent
    // starts again; a module without a deadband has every reading.
    void aDeadbandWatchesEveryChannelOfEachModule() {
        // The band is 5 raw counts with no heartbeat. Channel 7 moving by 4 stays silent and
        // moving by 5 publishes. The ninth count of 999 is ignored. Another line or another
        // address publishes its first reading. forget() makes the next unchanged reading of kiln/1
        // publish again. Settings without a deadband publish every reading.
        ModuleSettings s;
        s.deadband = 5;
        ReportByException gate;
        QVERIFY(gate.due(reading({0, 0, 0, 0, 0, 0, 0, 0, 0}), s, 0));
        QVERIFY(!gate.due(reading({0, 0, 0, 0, 0, 0, 0, 4, 0}), s, 1));
        QVERIFY(gate.due(reading({0, 0, 0, 0, 0, 0, 0, 5, 0}), s, 2));
        QVERIFY(!gate.due(reading({0, 0, 0, 0, 0, 0, 0, 5, 999}), s, 3)); // not a channel
        QVERIFY(gate.due(reading({0, 0, 0, 0, 0, 0, 0, 5, 0}, QStringLiteral("dryer")), s, 4));
        QVERIFY(gate.due(reading({0, 0, 0, 0, 0, 0, 0, 5, 0}, QStringLiteral("kiln"), 2), s, 5));
        QVERIFY(!gate.due(reading({0, 0, 0, 0, 0, 0, 0, 5, 0}), s, 6));
        gate.forget(QStringLiteral("kiln"), 1);
        QVERIFY(gate.due(reading({0, 0, 0, 0, 0, 0, 0, 5, 0}), s, 7));
        const ModuleSettings every;
        for (int i = 0; i < 3; ++i)
            QVERIFY(gate.due(reading({1, 1, 1, 1, 1, 1, 1, 1, 0}), every, 8 + i));
    }

    // Discovery ids: the same name always gives the same id, different
    // names different ids; ASCII names keep the ids they had.
    void discoveryIdsForNamesInAnyScript_data() {
        // As the rows show, an id keeps ASCII letters, digits, case and dashes, and turns dots and
        // blanks into underscores. Non-ASCII runs become hex digits, set off from neighbouring
        // ASCII by an underscore unless a dash is already there. The slug also lowercases and
        // turns dashes into underscores.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("slug");
        QTest::newRow("ASCII") << "kiln"
                               << "kiln"
                               << "kiln";
        QTest::newRow("case and dash kept") << "Kiln-2"
                                            << "Kiln-2"
                                            << "kiln_2";
        QTest::newRow("a gateway's label") << "10.0.0.5_4001"
                                           << "10_0_0_5_4001"
                                           << "10_0_0_5_4001";
        QTest::newRow("一号窑") << "一号窑"
                                << "e4b880e58fb7e7aa91"
                                << "e4b880e58fb7e7aa91";
        QTest::newRow("二号窑") << "二号窑"
                                << "e4ba8ce58fb7e7aa91"
                                << "e4ba8ce58fb7e7aa91";
        QTest::newRow("digits before Chinese") << "1号窑"
                                               << "1_e58fb7e7aa91"
                                               << "1_e58fb7e7aa91";
        QTest::newRow("Chinese before letters") << "窑A"
                                                << "e7aa91_A"
                                                << "e7aa91_a";
        QTest::newRow("a dash between") << "窑-A"
                                        << "e7aa91-A"
                                        << "e7aa91_a";
        QTest::newRow("a blank and a dot") << "hall 2.kiln"
                                           << "hall_2_kiln"
                                           << "hall_2_kiln";
        QTest::newRow("a combining accent") << "café"
                                            << "caf_c3a9"
                                            << "caf_c3a9";
        QTest::newRow("an emoji") << "🔥"
                                  << "f09f94a5"
                                  << "f09f94a5";
    }
    void discoveryIdsForNamesInAnyScript() {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, slug);
        QCOMPARE(discoveryId(name), id);
        QVERIFY(isDiscoveryId(discoveryId(name)));
        QCOMPARE(entitySlug(discoveryId(name)), slug);
        // Whatever the id, wrapping it in underscores and adding doubled ones must not leave "__"
        // in the slug.
        QVERIFY(!entitySlug(QStringLiteral("_") + id + QStringLiteral("__x_")).contains("__"));
    }

    // A line's id is its `id`, else its name's; lines whose ids are the
    // same are refused with discovery, named both; without it they may.
    void linesWhoseIdsCollideAreRefusedWithDiscovery_data() {
        // An empty error means the file must be accepted (Run); otherwise the text must match
        // exactly and the result must be BadConfig.
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("error"); // "" accepted
        const QByteArray broker = "[mqtt]\nhost = \"b\"\n[discovery]\n";
        auto line = [](const char* port, const char* more) {
            return QByteArray("[[line]]\nport = \"") + port + "\"\n" + more + "modules = [1]\n";
        };
        QTest::newRow("Chinese names") << broker + line("/dev/ttyUSB0", "name = \"一号窑\"\n") +
                                              line("/dev/ttyUSB1", "name = \"二号窑\"\n")
                                       << QString();
        QTest::newRow("punctuation only")
            << broker + line("/dev/ttyUSB0", "name = \"kiln.2\"\n") +
                   line("/dev/ttyUSB1", "name = \"kiln_2\"\n")
            << QStringLiteral("线路“kiln.2”和“kiln_2”在发现配置中的 id 同为“kiln_2”：请改用不同的"
                              "名称，或在配置文件里给其中一条线路 id");
        QTest::newRow("told apart by an id")
            << broker + line("/dev/ttyUSB0", "name = \"kiln.2\"\n") +
                   line("/dev/ttyUSB1", "name = \"kiln_2\"\nid = \"kiln_2b\"\n")
            << QString();
        // The hex id of "一" equals the ASCII name "e4b880" spelt out, so the two lines collide.
        QTest::newRow("a name spelt as another's hex")
            << broker + line("/dev/ttyUSB0", "name = \"一\"\n") +
                   line("/dev/ttyUSB1", "name = \"e4b880\"\n")
            << QStringLiteral("线路“一”和“e4b880”在发现配置中的 id 同为“e4b880”：请改用不同的名称，"
                              "或在配置文件里给其中一条线路 id");
        // A line without a name is named in the message by the last part of its port, "ttyUSB1".
        // Its explicit id "a" collides with the first line's name.
        QTest::newRow("an id like another's name")
            << broker + line("/dev/ttyUSB0", "name = \"a\"\n") +
                   line("/dev/ttyUSB1", "id = \"a\"\n")
            << QStringLiteral("线路“a”和“ttyUSB1”在发现配置中的 id 同为“a”：请改用不同的名称，"
                              "或在配置文件里给其中一条线路 id");
        // Without a [discovery] table, the same two names are accepted.
        QTest::newRow("without discovery")
            << QByteArray("[mqtt]\nhost = \"b\"\n") + line("/dev/ttyUSB0", "name = \"kiln.2\"\n") +
                   line("/dev/ttyUSB1", "name = \"kiln_2\"\n")
            << QString();
    }
    void linesWhoseIdsCollideAreRefusedWithDiscovery() {
        QFETCH(QByteArray, lines);
        QFETCH(QString, error);
        const Loaded l = load(lines);
        QCOMPARE(l.error, error);
        QCOMPARE(l.result, error.isEmpty() ? Parse::Run : Parse::BadConfig);
    }

    // A module table: its settings as given, and as the short form
    // beside it.
    void moduleTablesBesideTheShortList() {
        // The short list comes first in describeLines and the module tables' addresses follow in
        // order. An "a" marks ASCII, whether it comes from "3:ascii" or from protocol = "ASCII". A
        // line without a name shows its port in parentheses, and both lines get the default 9600.
        const Loaded l =
            load("[[line]]\n"
                 "port = \"/dev/ttyUSB0\"\n"
                 "name = \"一号窑\"\n"
                 "interval = 500\n"
                 "modules = [2, \"3:ascii\"]\n"
                 "[[line.module]]\n"
                 "address = 1\n"
                 "name = \"炉膛\"\n"
                 "names = [\"上\", \"中\", \"下\", \"烟道\", \"4\", \"5\", \"6\", \"7\"]\n"
                 "scale = 0.1\n"
                 "offset = [0, 0, 0, -2.5, 0, 0, 0, 0]\n"
                 "unit = \"°C\"\n"
                 "deadband = 0.5\n"
                 "heartbeat = 60\n"
                 "[[line.module]]\n"
                 "address = 17\n"
                 "protocol = \"ASCII\"\n"
                 "names = \"炉温\"\n"
                 "[[line]]\n"
                 "port = \"sim\"\n"
                 "modules = [1]\n");
        QVERIFY2(l.result == Parse::Run, qPrintable(l.error));
        QCOMPARE(describeLines(l.options),
                 QStringLiteral("/dev/ttyUSB0(一号窑)@9600:2,3a,1,17a + sim(sim)@9600:1"));
        const LineOption& kiln = l.options.lines[0];
        QCOMPARE(kiln.intervalMs, std::optional<int>(500));
        QCOMPARE(l.options.lines[1].intervalMs, std::optional<int>());
        const ModuleSettings* one = moduleOf(kiln, 1);
        QVERIFY(one);
        QCOMPARE(one->name, QStringLiteral("炉膛"));
        QCOMPARE(one->channelName(3), QStringLiteral("烟道"));
        QVERIFY(one->converted);
        QCOMPARE(one->decimals, 1);
        // A single scale applies to all eight channels. With the per-channel offset of -2.5 on
        // channel 3, 300 × 0.1 − 2.5 gives "27.5".
        QCOMPARE(one->scale[7], 0.1);
        QCOMPARE(one->offset[3], -2.5);
        QCOMPARE(one->valueText(3, 300), QByteArray("27.5"));
        QCOMPARE(one->unit, QStringLiteral("°C"));
        QCOMPARE(one->deadband, std::optional<double>(0.5));
        QCOMPARE(one->heartbeatS, 60);
        const ModuleSettings* seventeen = moduleOf(kiln, 17);
        QVERIFY(seventeen && seventeen->ascii);
        // A names string becomes a prefix with the channel index appended. A module with no names
        // gets "通道" and the index, and an address that is not listed gives null.
        QCOMPARE(seventeen->channelName(0), QStringLiteral("炉温0"));
        QCOMPARE(seventeen->channelName(7), QStringLiteral("炉温7"));
        QVERIFY(!seventeen->converted);
        QVERIFY(!seventeen->deadband);
        const ModuleSettings* two = moduleOf(kiln, 2);
        QVERIFY(two && !two->converted && two->name.isEmpty());
        QCOMPARE(two->channelName(5), QStringLiteral("通道5"));
        QVERIFY(!moduleOf(kiln, 99));
    }

    // A line's own interval, and the command line's over every line's.
    void aLineHasItsOwnIntervalUnlessTheCommandLineGivesOne_data() {
        // The file sets a global interval of 250, and its three lines have 500, 0 and nothing.
        // Given on the command line, --interval drops every line's own interval and replaces the
        // global one.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("intervals"); // each line's, "-" its poller's
        QTest::addColumn<int>("global");
        QTest::newRow("the file's") << QStringList{} << "500 0 -" << 250;
        QTest::newRow("the command line's over all")
            << QStringList{"--interval", "100"} << "- - -" << 100;
    }
    void aLineHasItsOwnIntervalUnlessTheCommandLineGivesOne() {
        QFETCH(QStringList, args);
        QFETCH(QString, intervals);
        QFETCH(int, global);
        const Loaded l = load("interval = 250\n"
                              "[[line]]\nport = \"a\"\ninterval = 500\nmodules = [1]\n"
                              "[[line]]\nport = \"b\"\ninterval = 0\nmodules = [1]\n"
                              "[[line]]\nport = \"c\"\nmodules = [1]\n",
                              args);
        QVERIFY2(l.result == Parse::Run, qPrintable(l.error));
        QStringList each;
        // A line interval of 0 is stored as LinePoller::LinePace, so it is mapped back to 0 here.
        // An unset interval prints "-", meaning the line follows its poller.
        for (const LineOption& line : l.options.lines)
            each << (line.intervalMs
                         ? QString::number(
                               *line.intervalMs == LinePoller::LinePace ? 0 : *line.intervalMs)
                         : QStringLiteral("-"));
        QCOMPARE(each.join(QLatin1Char(' ')), intervals);
        QCOMPARE(l.options.intervalMs, global);
    }
};

QTEST_GUILESS_MAIN(PollChannelsTest)
#include "tst_pollchannels.moc"
