// A line's setup in qrx-poll's configuration file: written and read back
// as it was; put into a file that holds more (other lines, the broker,
// comments), which stays as it was; what qrx-poll would refuse refused
// before anything is written; a file that is not one left untouched; the
// edited texts of a module's names, scale and unit.
#include "model/linesetup.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;

namespace {

// Reads a whole file for byte comparison; a file that cannot be opened gives a marker text instead
// of empty bytes, so it never matches an empty or expected content by accident.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Writes the given bytes as the whole file and truncates what was there; a failed open fails the
// test through QVERIFY, which returns from this helper only, so the calling test goes on without
// the file.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A line of three modules: one in ASCII, with a model, a name, the names,
// a scale and a unit; one with a scale and an offset per channel; one as a
// scan leaves it.
LineSetup kiln() {
    LineSetup line;
    // The port is the same as hall 1's port in Plant, so saving this line over Plant replaces hall
    // 1 rather than adding a line.
    line.port = QStringLiteral("/dev/ttyUSB0");
    line.name = QStringLiteral("kiln");
    line.baud = 19200;
    ModuleSettings a;
    a.address = 17;
    a.ascii = true;
    a.model = 3;
    a.name = QStringLiteral("炉 \"一\" 号");
    for (int c = 0; c < 8; ++c)
        a.names[size_t(c)] = QStringLiteral("炉温%1").arg(c);
    a.names[5].clear(); // shown as "通道5"
    // One scale, 0.1, is set for all eight channels, and converted is set so the scale is kept.
    a.scale.fill(0.1);
    a.converted = true;
    a.decimals = 1;
    a.unit = QStringLiteral("°C");
    ModuleSettings b;
    b.address = 2;
    b.model = 2;
    // Module b has a different scale and offset on each channel, including 1e-6 with six decimals,
    // so reading back must give all eight values exactly, not one shared value.
    b.scale = {0.5, 1, 2, 0.25, 1, 1, 1, 1e-6};
    b.offset = {0, -40, 0, 0, 0, 0, 0, 12.5};
    b.converted = true;
    b.decimals = 6;
    // Deadband and heartbeat are set only on b; the read back checks the deadband as an optional
    // holding 0.5.
    b.deadband = 0.5;
    b.heartbeatS = 60;
    // Module c has only an address; the read back expects it still unconverted, not ascii, model 0
    // and unnamed.
    ModuleSettings c;
    c.address = 200;
    line.modules = {a, b, c};
    return line;
}

// qrx-poll's file for a plant, with comments, the broker and two lines.
const QByteArray Plant = "# the plant's pollers\n"
                         "interval = 250\n"
                         "\n"
                         "[mqtt]\n"
                         "host = \"mqtts://broker.plant\"   # the broker\n"
                         "\n"
                         "# hall 1\n"
                         "[[line]]\n"
                         "port = \"/dev/ttyUSB0\"\n"
                         "modules = [1, \"17:ascii\"]\n"
                         "\n"
                         "[[line.module]]\n"
                         "address = 5\n"
                         "scale = 0.1 # tenths\n"
                         "\n"
                         "# hall 2, kept as it is\n"
                         "[[line]]\n"
                         "port = \"tcp://gw:4001\"\n"
                         "name = \"hall2\"\n"
                         "modules = [7]\n"
                         "\n"
                         "[discovery]\n"
                         "prefix = \"ha\"\n";

} // namespace

class LineSetupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A save to a fresh path returns an empty text on success; reading it gives one line whose
    // fields and modules equal those written, and a second save of what was read writes the same
    // bytes.
    void aLineIsReadBackAsItWasWritten() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qrx-poll.conf"));
        const LineSetup line = kiln();
        QCOMPARE(saveLineSetup(path, line), QString());
        const LineSetupsRead read = readLineSetups(path);
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.lines.size(), 1);
        const LineSetup& back = read.lines[0];
        QCOMPARE(back.port, line.port);
        QCOMPARE(back.name, line.name);
        QCOMPARE(back.baud, 19200);
        QCOMPARE(back.modules.size(), 3);
        const ModuleSettings& a = back.modules[0];
        QCOMPARE(int(a.address), 17);
        QVERIFY(a.ascii);
        QCOMPARE(a.model, 3);
        QCOMPARE(a.name, line.modules[0].name);
        QCOMPARE(a.names[0], QStringLiteral("炉温0"));
        // Channel 5's name was cleared in kiln(), and it comes back as the default channel name
        // rather than empty.
        QCOMPARE(a.names[5], QStringLiteral("通道5"));
        QCOMPARE(a.scale, line.modules[0].scale);
        QCOMPARE(a.unit, QStringLiteral("°C"));
        QCOMPARE(a.decimals, 1);
        const ModuleSettings& b = back.modules[1];
        QCOMPARE(b.scale, line.modules[1].scale);
        QCOMPARE(b.offset, line.modules[1].offset);
        QCOMPARE(b.deadband, std::optional<double>(0.5));
        QCOMPARE(b.heartbeatS, 60);
        QCOMPARE(b.decimals, 6);
        const ModuleSettings& c = back.modules[2];
        QVERIFY(!c.converted && !c.ascii && c.model == 0 && c.name.isEmpty());
        // Written again, the file is the same.
        const QByteArray first = readAll(path);
        QCOMPARE(saveLineSetup(path, back), QString());
        QCOMPARE(readAll(path), first);
    }

    // Plant's hall 1 has kiln()'s port, so the save replaces that table and its [[line.module]]
    // subtable in place; the text before it, including the "# hall 1" comment, and everything from
    // "# hall 2" on must stay byte for byte.
    void theRestOfAFileStaysAsItWas() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plant.conf"));
        writeAll(path, Plant);
        LineSetup line = kiln();
        QCOMPARE(saveLineSetup(path, line), QString());
        const QByteArray after = readAll(path);
        // Hall 1 replaced where it stood, its comment before it kept; hall 2,
        // the broker, the discovery and every other comment as they were.
        const qsizetype hall1 = after.indexOf("# hall 1\n[[line]]\nport = \"/dev/ttyUSB0\"\n");
        // The offset is greater than 0 because Plant's header, broker table and comment still come
        // first.
        QVERIFY2(hall1 > 0, after.constData());
        QVERIFY(after.startsWith(Plant.left(Plant.indexOf("[[line]]"))));
        QVERIFY(after.endsWith(Plant.mid(Plant.indexOf("# hall 2"))));
        // Hall 1's old module subtable, with its trailing comment, is gone: kiln's modules are
        // written instead of merged into it.
        QVERIFY(!after.contains("scale = 0.1 # tenths"));
        const LineSetupsRead read = readLineSetups(path);
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.lines.size(), 2);
        // Comparing the written texts checks the whole replaced line at once.
        QCOMPARE(lineSetupText(read.lines[0]), lineSetupText(line));
        QCOMPARE(read.lines[1].port, QStringLiteral("tcp://gw:4001"));

        // A line of another port goes after the last line.
        line.port = QStringLiteral("/dev/ttyUSB1");
        QCOMPARE(saveLineSetup(path, line), QString());
        const QByteArray third = readAll(path);
        // The new table lands after hall 2 and before [discovery]: everything up to [discovery] is
        // as it was, [discovery] still ends the file, and reading gives the new line as the third.
        QVERIFY(third.startsWith(after.left(after.indexOf("[discovery]"))));
        QVERIFY(third.endsWith("[discovery]\nprefix = \"ha\"\n"));
        const LineSetupsRead three = readLineSetups(path);
        QCOMPARE(three.lines.size(), 3);
        QCOMPARE(three.lines[2].port, QStringLiteral("/dev/ttyUSB1"));
    }

    // Each row names a change to kiln() that makes a line qrx-poll refuses, and a part of the
    // error text the save must give.
    void whatQrxPollRefusesIsNotWritten_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("no module") << "none"
                                   << "线路上没有模块";
        QTest::newRow("one address twice") << "twice"
                                           << "地址 17 在线路上出现两次";
        QTest::newRow("a name with a blank") << "name"
                                             << "线路名称“hall 1”不能含";
        QTest::newRow("no port") << "port"
                                 << "线路没有端口";
    }
    // The save must return an error holding the row's text and ending in the not-saved suffix, and
    // Plant must be left byte for byte, so the check happens before anything is written.
    void whatQrxPollRefusesIsNotWritten() {
        QFETCH(QString, change);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plant.conf"));
        writeAll(path, Plant);
        LineSetup line = kiln();
        if (change == QLatin1String("none"))
            line.modules.clear();
        if (change == QLatin1String("twice")) {
            // The copy keeps address 17 but has ascii switched off, so a repeated address is
            // refused even with a different protocol.
            line.modules << line.modules[0];
            line.modules.last().ascii = false;
        }
        if (change == QLatin1String("name"))
            line.name = QStringLiteral("hall 1");
        if (change == QLatin1String("port"))
            line.port = QStringLiteral("  ");
        const QString said = saveLineSetup(path, line);
        QVERIFY2(said.contains(error), qPrintable(said));
        QVERIFY(said.endsWith(QStringLiteral("未保存")));
        QCOMPARE(readAll(path), Plant);
    }

    void aFileThatIsNotOneIsLeftUntouched_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("not TOML") << QByteArray("[[line]\nport = 1\n") << "TOML 语法错误";
        QTest::newRow("a line qrx-poll cannot read")
            << QByteArray("[[line]]\nport = \"COM1\"\nbaud = 9601\nmodules = [1]\n")
            << ":3: line[1].baud：应为 1200、2400、4800、9600、19200、38400 之一";
        QTest::newRow("lines written inline")
            << QByteArray("line = [{port = \"COM2\", modules = [1]}]\n")
            << "不是按 [[line]] 表写的";
    }
    // Saving over any of these must fail with the row's error and leave the file's bytes as they
    // were.
    void aFileThatIsNotOneIsLeftUntouched() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.conf"));
        writeAll(path, content);
        const QString said = saveLineSetup(path, kiln());
        QVERIFY2(said.contains(error), qPrintable(said));
        QCOMPARE(readAll(path), content);
    }

    // The errors for a missing file and for a folder hold the path given and the read gives no
    // lines; saving to a folder returns some error.
    void aFolderOrAMissingFileIsSaidByName() {
        QTemporaryDir dir;
        const LineSetupsRead missing = readLineSetups(dir.filePath(QStringLiteral("none.conf")));
        QVERIFY(missing.error.contains(QStringLiteral("none.conf")));
        QVERIFY(missing.lines.isEmpty());
        const LineSetupsRead folder = readLineSetups(dir.path());
        QVERIFY(folder.error.contains(dir.path()));
        QVERIFY(!saveLineSetup(dir.path(), kiln()).isEmpty());
        // A file with the broker only has no line to open.
        const QString brokerOnly = dir.filePath(QStringLiteral("broker.conf"));
        // A valid file with only an [mqtt] table reads as an error, not as an empty list of lines.
        writeAll(brokerOnly, "[mqtt]\nhost = \"b\"\n");
        QVERIFY(readLineSetups(brokerOnly).error.contains(QStringLiteral("没有线路")));
    }

    // Each row is a file text and the part of the error expected: a line number after a colon,
    // then the key path with 1-based indexes, e.g. the second entry of modules = [5, "5:ascii"] is
    // modules[2].
    void readingNamesTheFileTheLineAndTheKey_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        const QByteArray head = "[[line]]\nport = \"COM1\"\n";
        QTest::newRow("unknown line key") << head + "speed = 9600\nmodules = [1]\n"
                                          << ":3: line[1].speed：未知的键";
        QTest::newRow("address 0") << head + "modules = [0]\n"
                                   << ":3: line[1].modules[1]：取值“0”应为 地址[:rtu|ascii]";
        QTest::newRow("a protocol it does not know") << head + "modules = [\"5:tcp\"]\n"
                                                     << ":3: line[1].modules[1]：协议“tcp”应为";
        QTest::newRow("an address twice") << head + "modules = [5, \"5:ascii\"]\n"
                                          << ":3: line[1].modules[2]：地址 5 在同一线路上重复";
        QTest::newRow("a model it does not know")
            << head + "[[line.module]]\naddress = 5\nmodel = \"QRX9\"\n"
            << ":5: line[1].module[1].model：“QRX9”应为 CCIQRX2800CONM、CCIQRX5600CONM、"
               "CCEQRX5600MVLM 之一";
        QTest::newRow("a scale of 0") << head + "[[line.module]]\naddress = 5\nscale = 0\n"
                                      << ":5: line[1].module[1].scale：不能为 0";
        QTest::newRow("no module") << head << ":1: line[1]：没有 modules";
        // The second table repeats COM1, and the error names line[2], the later one.
        QTest::newRow("a port twice") << head + "modules = [1]\n" + head + "modules = [2]\n"
                                      << "line[2].port：端口 COM1 已在前面的线路中";
    }
    void readingNamesTheFileTheLineAndTheKey() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        // parseLineSetups takes the bytes and a name used in messages: every error starts with
        // that name, and a failed parse returns no lines at all, not the ones before the fault.
        const LineSetupsRead read = parseLineSetups(content, QStringLiteral("f.conf"));
        QVERIFY2(read.error.startsWith(QStringLiteral("f.conf")) && read.error.contains(error),
                 qPrintable(read.error));
        QVERIFY(read.lines.isEmpty());
    }

    // Texts that need escaping in a TOML basic string (quotes, backslash, tab, line end, a control
    // character) and non-ASCII characters.
    void textsAreWrittenSoTheyReadBack_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes and a backslash") << QStringLiteral("a \"b\" \\c");
        QTest::newRow("a tab, a line end, a control character")
            << QStringLiteral("a\tb\nc") + QChar(0x01);
        QTest::newRow("Chinese and a degree sign") << QStringLiteral("炉温 °C");
    }
    // The same text goes into the port and a module's unit; written by lineSetupText and parsed
    // again, each must come back as the text with surrounding whitespace trimmed.
    void textsAreWrittenSoTheyReadBack() {
        QFETCH(QString, text);
        LineSetup line;
        line.port = text;
        ModuleSettings m;
        m.address = 1;
        m.unit = text;
        line.modules << m;
        const LineSetupsRead read = parseLineSetups(lineSetupText(line).toUtf8(), QString());
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.lines[0].port, text.trimmed());
        QCOMPARE(read.lines[0].modules[0].unit, text.trimmed());
    }

    void everyKeyOfAModuleTableIsWritten() {
        // A module with every setting the table has: written and read back
        // whole. A key the reader learns must be taught to the writer (and
        // set here), or the console's save would drop it from the file.
        ModuleSettings m;
        m.address = 9;
        m.ascii = true;
        m.model = 1;
        m.name = QStringLiteral("n");
        m.names.fill(QStringLiteral("x"));
        m.scale.fill(2);
        m.offset.fill(1);
        m.converted = true;
        m.unit = QStringLiteral("V");
        m.deadband = 1;
        m.heartbeatS = 5;
        m.writeOutputs = m.writeEnables = m.writeSetpoints = true;
        m.setpointMin = -20.5;
        m.setpointMax = 300;
        // moduleTableText writes one module's table; every name moduleTableKeys() lists must start
        // a line as "key = ", so a key the writer skips fails here with the table shown.
        const QString text = moduleTableText(m);
        for (const QString& key : moduleTableKeys())
            QVERIFY2(text.contains(QLatin1Char('\n') + key + QStringLiteral(" = ")),
                     qPrintable(QStringLiteral("%1 is not written:\n%2").arg(key, text)));
        LineSetup line;
        line.port = QStringLiteral("COM1");
        line.modules << m;
        // Through a whole line and back, the module's table must be written identically.
        const LineSetupsRead read = parseLineSetups(lineSetupText(line).toUtf8(), QString());
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(moduleTableText(read.lines[0].modules[0]), text);
    }

    // Each row gives the three edited texts, the error expected (empty if taken) and channel 3's
    // name, scale and offset as "name scale offset" once taken.
    void aModulesSettingsAreEditedAsTexts_data() {
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("channel3"); // name, scale, offset of channel 3 as taken
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "通道3 1 0";
        // A single name gets the channel number appended, so channel 3 is 炉温3; a single scale
        // applies to all eight channels.
        QTest::newRow("one name numbered, one scale") << "炉温"
                                                      << "0.1"
                                                      << ""
                                                      << ""
                                                      << "炉温3 0.1 0";
        QTest::newRow("eight of each") << "a,b,c,d,e,f,g,h"
                                       << "1,1,1,0.5,1,1,1,1"
                                       << "0，0，0，-40，0，0，0，0"
                                       << ""
                                       << "d 0.5 -40";
        QTest::newRow("three names") << "a,b,c"
                                     << ""
                                     << ""
                                     << "通道名称应为一个名称（按通道编号），或 8 个名称，现有 3 个"
                                     << "";
        // Channels count from 0, so the empty fourth entry is channel 3.
        QTest::newRow("an empty name among eight") << "a,b,c,,e,f,g,h"
                                                   << ""
                                                   << ""
                                                   << "通道名称：通道3的名称为空"
                                                   << "";
        QTest::newRow("a scale of 0") << ""
                                      << "0"
                                      << ""
                                      << "比例不能为 0"
                                      << "";
        // Two numbers are neither one nor eight, so the count error is given, not the zero-scale
        // one.
        QTest::newRow("a scale that is no number")
            << ""
            << "0,1"
            << ""
            << "比例应为一个数，或 8 个数（每个通道一个），现有 2 个"
            << "";
        QTest::newRow("an offset that is no number") << ""
                                                     << ""
                                                     << "x"
                                                     << "偏移“x”不是数"
                                                     << "";
    }
    // Name and unit are given with blanks around them and must be taken trimmed; address and model
    // are not in the texts and must stay 4 and 2.
    void aModulesSettingsAreEditedAsTexts() {
        QFETCH(QString, names);
        QFETCH(QString, scale);
        QFETCH(QString, offset);
        QFETCH(QString, error);
        QFETCH(QString, channel3);
        ModuleSettings m;
        m.address = 4;
        m.model = 2;
        ModuleSettingTexts texts;
        texts.name = QStringLiteral(" 炉 ");
        texts.names = names;
        texts.scale = scale;
        texts.offset = offset;
        texts.unit = QStringLiteral(" °C ");
        QString said;
        // takeSettingTexts returns false and puts the error in said on a refused text, leaving m
        // unchanged, as the name check shows; on success said stays empty.
        const bool ok = takeSettingTexts(texts, m, &said);
        QCOMPARE(said, error);
        QCOMPARE(ok, error.isEmpty());
        if (!ok) {
            QCOMPARE(m.name, QString()); // unchanged
            return;
        }
        QCOMPARE(int(m.address), 4);
        QCOMPARE(m.model, 2);
        QCOMPARE(m.name, QStringLiteral("炉"));
        QCOMPARE(m.unit, QStringLiteral("°C"));
        // QString::arg on a double drops trailing zeros, so the default scale and offset show as
        // "1" and "0".
        QCOMPARE(QStringLiteral("%1 %2 %3").arg(m.channelName(3)).arg(m.scale[3]).arg(m.offset[3]),
                 channel3);
        // converted is set exactly when a scale or an offset text is given.
        QCOMPARE(m.converted, !scale.isEmpty() || !offset.isEmpty());
        // And shown again as the same texts.
        ModuleSettings again = m;
        QVERIFY(takeSettingTexts(settingTexts(m), again, &said));
        QCOMPARE(moduleTableText(again), moduleTableText(m));
    }
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(LineSetupTest)
#include "tst_linesetup.moc"
