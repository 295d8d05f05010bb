// A line's setup saved by the console, taken by qrx-poll as it is: by its
// configuration loader, and by a real qrx-poll polling qrx-modsim and
// publishing to a real broker.
#include "tests/controllers/consolefixture.h"
#include "tests/tools/optionlines.h"
#include "tests/tools/processes.h"
#include "tests/tools/subscriber.h"
#include "tools/qrx-poll/polloptions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace qrx;
using namespace qrx::poll;
using namespace qrx::test;

namespace {

// A mixed line as the console knows it after a scan and some naming: an
// RTU model-2 module with names, a scale and a unit, an ASCII model-3 one
// with a unit only.
LineSetup mixedLine(const QString& port) {
    LineSetup line;
    line.port = port;
    line.baud = 19200;
    ModuleSettings kiln;
    kiln.address = 1;
    kiln.model = 2;
    kiln.name = QStringLiteral("窑 1");
    kiln.names = {QStringLiteral("炉顶"), QStringLiteral("炉底")};
    kiln.scale.fill(0.1);
    kiln.converted = true;
    kiln.decimals = 1;
    kiln.unit = QStringLiteral("°C");
    ModuleSettings dryer;
    dryer.address = 17;
    dryer.ascii = true;
    dryer.model = 3;
    dryer.unit = QStringLiteral("°C");
    line.modules = {kiln, dryer};
    return line;
}

// The console takes the line and saves it where qrx-poll's file is.
bool saveFromConsole(const LineSetup& line, const QString& path) {
    ConsoleFixture f;
    f.console.takeLineSetup(line);
    const bool saved = f.console.saveLineSetup(path, f.console.lineSetup());
    if (!saved)
        qWarning("%s", qPrintable(f.console.status()));
    return saved;
}

} // namespace

class ConsoleSetupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theLoaderReadsTheSavedLineAsTheConsoleKnowsIt() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qrx-poll.conf"));
        // qrx-poll's own settings and another line were there before.
        QFile before(path);
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("# the plant\n"
                     "interval = 250\n"
                     "\n"
                     "[[line]]\n"
                     "port = \"/dev/ttyUSB1\"\n"
                     "modules = [5]\n");
        before.close();
        QVERIFY(saveFromConsole(mixedLine(QStringLiteral("/dev/ttyUSB0")), path));

        Options o;
        QString error;
        QCOMPARE(parseArguments({"--config", path}, o, &error), Parse::Run);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(describeLines(o), QStringLiteral("/dev/ttyUSB1(ttyUSB1)@9600:5 + "
                                                  "/dev/ttyUSB0(ttyUSB0)@19200:1,17a"));
        QCOMPARE(o.intervalMs, 250);
        const LineOption& line = o.lines[1];
        const ModuleSettings& kiln = line.modules[0];
        QCOMPARE(kiln.name, QStringLiteral("窑 1"));
        QCOMPARE(kiln.channelName(0), QStringLiteral("炉顶"));
        QCOMPARE(kiln.channelName(1), QStringLiteral("炉底"));
        QCOMPARE(kiln.channelName(2), QStringLiteral("通道2"));
        QVERIFY(kiln.converted);
        QCOMPARE(kiln.scale[7], 0.1);
        QCOMPARE(kiln.unit, QStringLiteral("°C"));
        QCOMPARE(kiln.valueText(0, 253), QByteArray("25.3"));
        const ModuleSettings& dryer = line.modules[1];
        QVERIFY(dryer.ascii);
        QVERIFY(!dryer.converted);
        QCOMPARE(dryer.unit, QStringLiteral("°C"));
    }

    // The saved file as qrx-poll's whole configuration: both modules polled
    // in their protocols, the readings published with the console's scale
    // and unit, the channels announced under the console's names.
    void aRealPollerPollsTheSavedLine() {
        if (Broker::program().isEmpty())
            QFAIL(qPrintable(Broker::missing()));
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        Subscriber sub(broker.port(), "plant/#");
        Subscriber discovery(broker.port(), "ha/#");
        QVERIFY(QTest::qWaitFor(
            [&] { return sub.subscriptions() >= 1 && discovery.subscriptions() >= 1; }, 5000));
        Modsim sim;
        QVERIFY(sim.start({QStringLiteral("1:rtu:2"), QStringLiteral("17:ascii:3")}));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qrx-poll.conf"));
        LineSetup line = mixedLine(sim.path());
        line.baud = 9600;
        line.name = QStringLiteral("kiln");
        QVERIFY(saveFromConsole(line, path));

        Child poll;
        QVERIFY(poll.start(QStringLiteral(QRX_POLL_PATH),
                           {"--config", path, "--count", "2", "--format", "json", "--mqtt",
                            QStringLiteral("127.0.0.1:%1").arg(broker.port()), "--mqtt-prefix",
                            "plant", "--discovery", "ha"}));
        QVERIFY2(poll.waitForEnd(20000), qPrintable(poll.err()));
        QVERIFY2(poll.exitCode() == 0, qPrintable(poll.err()));
        int kilnReadings = 0;
        int dryerReadings = 0;
        for (const QString& row : poll.out().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonObject r = QJsonDocument::fromJson(row.toUtf8()).object();
            QCOMPARE(r.value(QStringLiteral("line")).toString(), QStringLiteral("kiln"));
            const int address = r.value(QStringLiteral("address")).toInt();
            if (address == 1) {
                ++kilnReadings;
                QVERIFY(r.value(QStringLiteral("aux")).isNull());
            } else if (address == 17) {
                ++dryerReadings;
                QVERIFY(!r.value(QStringLiteral("aux")).isNull()); // model 3: the cold junction
            } else {
                QFAIL(qPrintable(row));
            }
        }
        QCOMPARE(kilnReadings, 2);
        QCOMPARE(dryerReadings, 2);

        QVERIFY(QTest::qWaitFor([&] { return sub.on("plant/kiln/1/reading").size() >= 2; }, 5000));
        const QJsonObject kiln =
            QJsonDocument::fromJson(sub.on("plant/kiln/1/reading").first()).object();
        const QJsonArray raw = kiln.value(QStringLiteral("channels")).toArray();
        const QJsonArray values = kiln.value(QStringLiteral("values")).toArray();
        QCOMPARE(values.size(), 8);
        QCOMPARE(values[0].toDouble(), std::round(raw[0].toInt() * 0.1 * 10) / 10);
        QCOMPARE(kiln.value(QStringLiteral("unit")).toString(), QStringLiteral("°C"));
        // Home Assistant is told the console's names.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const Subscriber::Message& m : discovery.messages())
                    if (m.payload.contains("炉顶"))
                        return true;
                return false;
            },
            5000));
        QCOMPARE(sim.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(ConsoleSetupTest)
#include "tst_consolesetup.moc"
