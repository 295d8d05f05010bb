// Home Assistant's MQTT discovery from qrx-poll, against a real broker and
// the simulated bus (models 2, 3 and 1): the retained configurations parsed
// and checked for the fields the discovery format requires, their topics,
// devices and availability; published again when Home Assistant says it
// is online; cleared for a module no longer polled.
#include "tests/tools/processes.h"
#include "tests/tools/subscriber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx::test;

namespace {

// The poller executable's path comes from the QRX_POLL_PATH macro, which the build has to define.
const QString Poll = QStringLiteral(QRX_POLL_PATH);

QJsonObject json(const QByteArray& text) {
    // Text that is not a JSON object gives an empty object, so a bad payload fails the field
    // checks below instead of crashing.
    return QJsonDocument::fromJson(text).object();
}

// The non-empty configurations received, by topic (the last of each).
QMap<QByteArray, QJsonObject> configs(const Subscriber& s) {
    // The map is keyed and ordered by topic, so a later message for a topic replaces an earlier
    // one.
    QMap<QByteArray, QJsonObject> out;
    for (const Subscriber::Message& m : s.messages()) {
        // Only discovery configurations matter here; state, reading and status messages on the
        // same subscription are ignored.
        if (!m.topic.endsWith("/config"))
            continue;
        // An empty payload clears a retained configuration, so its topic leaves the map, just as
        // the broker drops it.
        if (m.payload.isEmpty())
            out.remove(m.topic);
        else
            out[m.topic] = json(m.payload);
    }
    return out;
}

// Counts the configurations whose topic contains "/" plus the prefix; with "kiln_1_", "/kiln_1_t0"
// matches but "/kiln_17_t0" does not, because the trailing underscore separates address 1 from 17.
int countFor(const QMap<QByteArray, QJsonObject>& all, const QString& objectPrefix) {
    int n = 0;
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key().contains("/" + objectPrefix.toUtf8()))
            ++n;
    return n;
}

// Sends one message through the mosquitto_pub command-line tool; any nonzero exit status, or a
// failure to run the tool, gives false.
bool publish(int port, const char* topic, const char* payload) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("mosquitto_pub"));
    return QProcess::execute(tool, {"-h", "127.0.0.1", "-p", QString::number(port), "-t",
                                    QLatin1String(topic), "-m", QLatin1String(payload)}) == 0;
}

} // namespace

// Each test starts its own broker and poller against the simulated bus, then reads back what the
// poller published.
class PollDiscoveryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void configurationsForEachModule() {
        // A missing broker program fails the test rather than skipping it, so a machine without it
        // cannot pass quietly.
        if (Broker::program().isEmpty())
            QFAIL(qPrintable(Broker::missing()));
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        // Subscribing to everything under the discovery prefix "ha" catches both the
        // configurations and Home Assistant's status topic.
        Subscriber sub(broker.port(), "ha/#");
        // The subscription has to be acknowledged before the poller starts, so the counts below
        // see every configuration from the first run.
        QVERIFY(QTest::qWaitFor([&] { return sub.subscriptions() >= 1; }, 5000));
        Child poll;
        // Three modules, one of them on the ascii protocol, with discovery under the prefix "ha";
        // no configuration file, so no tables convert readings.
        QVERIFY(poll.start(Poll, {"--port", "sim", "--name", "kiln", "--module", "1", "--module",
                                  "17:ascii", "--module", "200", "--mqtt",
                                  QStringLiteral("127.0.0.1:%1").arg(broker.port()), "--discovery",
                                  "ha"}));
        // 8 channels, 16 alarm bits, 4 inputs, 9 outputs and the control
        // output; the 9 control enables of models 2 and 3, and the cold
        // junction of model 3 besides.
        QVERIFY2(QTest::qWaitFor([&] { return configs(sub).size() == 47 + 48 + 38; }, 20000),
                 qPrintable(QString::number(configs(sub).size()) + poll.err()));
        // One snapshot of the last configuration per topic, used for every check below.
        const QMap<QByteArray, QJsonObject> all = configs(sub);
        const QString host = QSysInfo::machineHostName();
        // Each entity's second availability topic belongs to the poller itself and is keyed by
        // this machine's host name.
        const QString poller = QStringLiteral("qrx/poller/%1/status").arg(host);
        QSet<QString> uniqueIds;
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QList<QByteArray> levels = it.key().split('/');
            // A topic has five levels: prefix, component, node, object id, and "config".
            QCOMPARE(levels.size(), 5);
            QCOMPARE(levels[0], QByteArray("ha"));
            QVERIFY(levels[1] == "sensor" || levels[1] == "binary_sensor");
            const QJsonObject c = it.value();
            // What the format requires of an entity with a device.
            for (const char* field : {"name", "unique_id", "state_topic", "device", "availability",
                                      "availability_mode", "value_template"})
                QVERIFY2(c.contains(QLatin1String(field)), qPrintable(it.key() + " " + field));
            // Each unique_id must be new across all 133 configurations, not only within one
            // module.
            QVERIFY(!uniqueIds.contains(c[QStringLiteral("unique_id")].toString()));
            uniqueIds.insert(c[QStringLiteral("unique_id")].toString());
            const QJsonObject device = c[QStringLiteral("device")].toObject();
            QVERIFY(!device[QStringLiteral("identifiers")].toArray().isEmpty());
            // The address is the second underscore-separated part of the object id: "kiln_17_t0"
            // gives "17".
            const QString address = levels[3].split('_').value(1);
            // The device identifier ends with the line name and address, so each module is its own
            // device.
            QVERIFY2(device[QStringLiteral("identifiers")][0].toString().endsWith(
                         QStringLiteral("kiln_") + address),
                     qPrintable(device[QStringLiteral("identifiers")][0].toString()));
            // Available while both the module and the poller say so.
            QCOMPARE(c[QStringLiteral("availability_mode")].toString(), QStringLiteral("all"));
            const QJsonArray availability = c[QStringLiteral("availability")].toArray();
            // Two availability entries in a fixed order: the module's status first, then the
            // poller's.
            QCOMPARE(availability.size(), 2);
            QCOMPARE(availability[0][QStringLiteral("topic")].toString(),
                     QStringLiteral("qrx/kiln/%1/status").arg(address));
            QCOMPARE(availability[1][QStringLiteral("topic")].toString(), poller);
            const QString state = c[QStringLiteral("state_topic")].toString();
            // The entity id Home Assistant is offered: its component, and an
            // id it accepts.
            QVERIFY2(QRegularExpression(QStringLiteral("^[a-z_]+\\.qrx_[a-z0-9]+(_[a-z0-9]+)*$"))
                         .match(c[QStringLiteral("default_entity_id")].toString())
                         .hasMatch(),
                     qPrintable(c[QStringLiteral("default_entity_id")].toString()));
            // The component in the entity id has to match the topic's component level.
            QVERIFY(c[QStringLiteral("default_entity_id")].toString().startsWith(
                QString::fromUtf8(levels[1]) + QLatin1Char('.')));
            // Only default_entity_id may be offered; a configuration carrying object_id as well
            // fails here.
            QVERIFY(!c.contains(QStringLiteral("object_id")));
            // Sensors read numeric readings, while binary sensors read the module's bit state with
            // payloads "1" and "0".
            if (levels[1] == "sensor") {
                // Without a table in a configuration file: the raw
                // readings, no unit, no device class.
                QCOMPARE(state, QStringLiteral("qrx/kiln/%1/reading").arg(address));
                QVERIFY(!c.contains(QStringLiteral("device_class")));
                QVERIFY(!c.contains(QStringLiteral("unit_of_measurement")));
            } else {
                QCOMPARE(state, QStringLiteral("qrx/kiln/%1/state").arg(address));
                QCOMPARE(c[QStringLiteral("payload_on")].toString(), QStringLiteral("1"));
                QCOMPARE(c[QStringLiteral("payload_off")].toString(), QStringLiteral("0"));
            }
        }
        // The models from the identification.
        const QByteArray node =
            "qrx_qrx_" + QString(host)
                             .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), "_")
                             .toUtf8();
        // Looks up the device block of a sensor's configuration; a missing topic yields an empty
        // object, which fails the comparisons.
        auto device = [&](const char* object) {
            return all
                .value("ha/sensor/" + node + "/" + object + "/config")[QStringLiteral("device")]
                .toObject();
        };
        // Each module's model comes from what it identifies itself as, so the three modules show
        // three different models.
        QCOMPARE(device("kiln_1_t0")[QStringLiteral("model")].toString(),
                 QStringLiteral("CCIQRX5600CONM"));
        QCOMPARE(device("kiln_17_t0")[QStringLiteral("model")].toString(),
                 QStringLiteral("CCEQRX5600MVLM"));
        QCOMPARE(device("kiln_200_t0")[QStringLiteral("model")].toString(),
                 QStringLiteral("CCIQRX2800CONM"));
        // Module 17 also reports its firmware version as sw_version.
        QCOMPARE(device("kiln_17_t0")[QStringLiteral("sw_version")].toString(),
                 QStringLiteral("1.2"));
        // Only module 17 has a cold junction sensor; module 1 must not get one.
        QVERIFY(all.contains("ha/sensor/" + node + "/kiln_17_cold_junction/config"));
        QVERIFY(!all.contains("ha/sensor/" + node + "/kiln_1_cold_junction/config"));
        // Alarm bits index an array in the state payload: "lower7" reads element 7 of "lower".
        QCOMPARE(all.value("ha/binary_sensor/" + node +
                           "/kiln_1_lower7/config")[QStringLiteral("value_template")]
                     .toString(),
                 QStringLiteral("{{ value_json.lower[7] }}"));
        // Retained: a late subscriber has them.
        {
            // A subscriber that joins after publishing can only get the configurations if the
            // broker retained them.
            Subscriber late(broker.port(), "ha/+/" + node + "/+/config");
            // 133 is 47 for module 1, 48 for module 17 and 38 for module 200.
            QVERIFY(QTest::qWaitFor([&] { return late.messages().size() == 133; }, 5000));
            for (const Subscriber::Message& m : late.messages())
                QVERIFY(m.retained);
        }

        // Home Assistant starts again: everything once more.
        const qsizetype before = sub.messages().size();
        QVERIFY(publish(broker.port(), "ha/status", "online"));
        // Grows by at least 134: the "online" message itself, which the "ha/#" subscription also
        // receives, plus the 133 configurations published again.
        QVERIFY(QTest::qWaitFor([&] { return sub.messages().size() >= before + 1 + 133; }, 5000));
        // The poller has to exit with status 0 on SIGTERM.
        QCOMPARE(poll.stop(SIGTERM), 0);

        // The next run polls module 1 only: the others' configurations go.
        sub.clear();
        Child again;
        // Same name and discovery prefix, but only module 1, so modules 17 and 200 are now stale.
        QVERIFY(again.start(Poll, {"--port", "sim", "--name", "kiln", "--module", "1", "--mqtt",
                                   QStringLiteral("127.0.0.1:%1").arg(broker.port()), "--discovery",
                                   "ha"}));
        // Waits for the connection marker on the poller's stderr before subscribing, so clearing
        // has had a chance to begin.
        QVERIFY(
            again.waitFor([&] { return again.err().contains(QStringLiteral("已连接")); }, 10000));
        // A fresh subscriber sees only what the broker still retains after the cleared topics were
        // emptied.
        Subscriber late(broker.port(), "ha/+/" + node + "/+/config");
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto now = configs(late);
                         // Exactly 47 configurations, and every one of them for module 1.
                         return now.size() == 47 && countFor(now, QStringLiteral("kiln_1_")) == 47;
                     },
                     10000),
                 qPrintable(QString::number(configs(late).size())));
        // A further half second with the count unchanged shows that no stale configuration comes
        // back later.
        QTest::qWait(500);
        QCOMPARE(configs(late).size(), 47);
        QCOMPARE(again.stop(SIGTERM), 0);
    }

    // Every template of every configuration, rendered with Jinja2 (as Home
    // Assistant renders them) against the payloads the poller published:
    // the converted values where the module's table converts, with its
    // names and unit; the raw readings elsewhere; 0 or 1 for every bit.
    void everyTemplateRendersWithJinja2() {
        if (Broker::program().isEmpty())
            QFAIL(qPrintable(Broker::missing()));
        QProcess check;
        // Checks that the python3 interpreter at /usr/bin can import jinja2 before anything is
        // started.
        check.start(QStringLiteral("/usr/bin/python3"), {"-c", "import jinja2"});
        if (!check.waitForFinished(20000) || check.exitCode() != 0)
            QFAIL("Jinja2 is missing: install the Debian package python3-jinja2 "
                  "(scripts/deps.sh test does)");
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("plant.conf"));
        {
            QFile f(config);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Module 1 converts with scale 0.1, an offset of -10 on channel 3, names and "°C";
            // module 17 gives only a unit; module 200 is listed with no table.
            f.write(QStringLiteral(
                        "[mqtt]\nhost = \"127.0.0.1:%1\"\n[discovery]\nprefix = \"ha\"\n"
                        "[[line]]\nport = \"sim\"\nname = \"一号窑\"\n"
                        "modules = [200]\n"
                        "[[line.module]]\naddress = 1\nname = \"炉膛\"\n"
                        "names = [\"上\", \"中\", \"下\", \"烟道\", \"4\", \"5\", \"6\", \"7\"]\n"
                        "scale = 0.1\noffset = [0, 0, 0, -10, 0, 0, 0, 0]\nunit = \"°C\"\n"
                        "[[line.module]]\naddress = 17\nprotocol = \"ascii\"\n"
                        "unit = \"mV\"\n")
                        .arg(broker.port())
                        .toUtf8());
        }
        Subscriber sub(broker.port(), "#");
        QVERIFY(QTest::qWaitFor([&] { return sub.subscriptions() >= 1; }, 5000));
        Child poll;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Sets QRX_POLL_LOCK_DIR for the child to the temporary directory.
        env.insert(QStringLiteral("QRX_POLL_LOCK_DIR"), dir.path());
        poll.setEnvironment(env);
        // A 100 ms interval gets readings and states published quickly enough to fit within the
        // wait.
        QVERIFY(poll.start(Poll, {"--config", config, "--interval", "100"}));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // Waits for the configurations and for payloads from modules 200 and 17,
                         // so every state topic has something to render against.
                         return configs(sub).size() == 47 + 48 + 38 &&
                                !sub.on("qrx/一号窑/200/state").isEmpty() &&
                                !sub.on("qrx/一号窑/17/reading").isEmpty();
                     },
                     20000),
                 qPrintable(QString::number(configs(sub).size()) + poll.err()));
        QCOMPARE(poll.stop(SIGTERM), 0);

        // Each configuration with the last payload of its state topic.
        QJsonArray cases;
        const QMap<QByteArray, QJsonObject> all = configs(sub);
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QString state = it.value()[QStringLiteral("state_topic")].toString();
            // The last payload on the configuration's state topic is the one each template is
            // rendered against.
            const QList<QByteArray> payloads = sub.on(state.toUtf8());
            QVERIFY2(!payloads.isEmpty(), qPrintable(state));
            const QString tpl = it.value()[QStringLiteral("value_template")].toString();
            // No template may refer to ".values" in the payload.
            QVERIFY2(!tpl.contains(QStringLiteral(".values")), qPrintable(tpl));
            cases.append(
                QJsonObject{{QStringLiteral("topic"), QString::fromUtf8(it.key())},
                            {QStringLiteral("template"), tpl},
                            {QStringLiteral("payload"), QString::fromUtf8(payloads.last())}});
        }
        QProcess render;
        // StrictUndefined makes a template that names a missing key raise an error, so the script
        // exits nonzero and its stderr becomes the failure message.
        render.start(QStringLiteral("/usr/bin/python3"),
                     {"-c", "import sys, json, jinja2\n"
                            "env = jinja2.Environment(undefined=jinja2.StrictUndefined)\n"
                            "out = {}\n"
                            "for c in json.load(sys.stdin):\n"
                            "    t = env.from_string(c['template'])\n"
                            "    out[c['topic']] = t.render(value_json=json.loads(c['payload']))\n"
                            "json.dump(out, sys.stdout)\n"});
        QVERIFY(render.waitForStarted());
        render.write(QJsonDocument(cases).toJson());
        render.closeWriteChannel();
        QVERIFY(render.waitForFinished(30000));
        QVERIFY2(render.exitCode() == 0, render.readAllStandardError().constData());
        const QJsonObject rendered =
            QJsonDocument::fromJson(render.readAllStandardOutput()).object();
        // Every configuration must come back rendered, keyed by its topic.
        QCOMPARE(rendered.size(), all.size());
        const QByteArray node =
            "qrx_qrx_" + QString(QSysInfo::machineHostName())
                             .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), "_")
                             .toUtf8();
        // Object ids for this line start with this string followed by "_", rather than with the
        // configured line name.
        const QString line = QStringLiteral("e4b880e58fb7e7aa91");
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QString topic = QString::fromUtf8(it.key());
            const QString value = rendered[topic].toString();
            const QJsonObject payload =
                json(sub.on(it.value()[QStringLiteral("state_topic")].toString().toUtf8()).last());
            // Bits only have to render as "0" or "1".
            if (topic.contains(QStringLiteral("/binary_sensor/"))) {
                QVERIFY2(value == QLatin1String("0") || value == QLatin1String("1"),
                         qPrintable(topic + " " + value));
                continue;
            }
            bool number = false;
            const double v = value.toDouble(&number);
            QVERIFY2(number, qPrintable(topic + " " + value));
            // "_1_t3/config" gives address 1 and channel 3; the cold junction does not match and
            // has no raw value to compare.
            const auto channel =
                QRegularExpression(QStringLiteral("_(\\d+)_t(\\d)/config$")).match(topic);
            if (!channel.hasMatch())
                continue; // the cold junction
            const int address = channel.captured(1).toInt();
            const int c = channel.captured(2).toInt();
            const int raw = payload[QStringLiteral("channels")][c].toInt();
            // On module 1, a raw 250 renders 250 × 0.1 − 10 = 15 on channel 3 and 25 on the other
            // channels; the other modules render the raw value unchanged.
            if (address == 1)
                QCOMPARE(v, raw * 0.1 + (c == 3 ? -10 : 0));
            else
                QCOMPARE(v, double(raw));
        }
        // The table's names, unit and device class; raw readings without a
        // unit where none is given; a unit without a conversion.
        auto sensor = [&](const QString& what) {
            // Builds the configuration topic from the line's prefix and an object suffix such as
            // "1_t3".
            return all.value("ha/sensor/" + node + "/" + (line + QLatin1Char('_') + what).toUtf8() +
                             "/config");
        };
        // Channel 3 takes its name from the fourth entry of the module's names list, and the
        // device takes the module's name.
        QCOMPARE(sensor(QStringLiteral("1_t3"))[QStringLiteral("name")].toString(),
                 QStringLiteral("烟道"));
        QCOMPARE(sensor(QStringLiteral("1_t3"))[QStringLiteral("unit_of_measurement")].toString(),
                 QStringLiteral("°C"));
        QCOMPARE(sensor(QStringLiteral("1_t3"))[QStringLiteral("device_class")].toString(),
                 QStringLiteral("temperature"));
        QCOMPARE(sensor(QStringLiteral("1_t3"))[QStringLiteral("device")][QStringLiteral("name")]
                     .toString(),
                 QStringLiteral("炉膛"));
        // Module 1's channels are expected to suggest one decimal place.
        QCOMPARE(
            sensor(QStringLiteral("1_t0"))[QStringLiteral("suggested_display_precision")].toInt(),
            1);
        // A unit without scale or offset still gives a unit and a device class, but the template
        // stays the raw channel value.
        QCOMPARE(sensor(QStringLiteral("17_t0"))[QStringLiteral("unit_of_measurement")].toString(),
                 QStringLiteral("mV"));
        QCOMPARE(sensor(QStringLiteral("17_t0"))[QStringLiteral("device_class")].toString(),
                 QStringLiteral("voltage"));
        QCOMPARE(sensor(QStringLiteral("17_t0"))[QStringLiteral("value_template")].toString(),
                 QStringLiteral("{{ value_json.channels[0] }}"));
        // Module 200 has no table, so its channels get a default name and no unit.
        QCOMPARE(sensor(QStringLiteral("200_t0"))[QStringLiteral("name")].toString(),
                 QStringLiteral("通道0"));
        QVERIFY(!sensor(QStringLiteral("200_t0")).contains(QStringLiteral("unit_of_measurement")));
        // Channel 3's upper alarm takes its name from the channel's configured name.
        QCOMPARE(all.value("ha/binary_sensor/" + node + "/" + line.toUtf8() +
                           "_1_upper3/config")[QStringLiteral("name")]
                     .toString(),
                 QStringLiteral("烟道上限报警"));
        // Outputs and enables as binary sensors; enables only where the model has them.
        QVERIFY(
            all.contains("ha/binary_sensor/" + node + "/" + line.toUtf8() + "_1_output8/config"));
        QVERIFY(
            all.contains("ha/binary_sensor/" + node + "/" + line.toUtf8() + "_1_control/config"));
        QVERIFY(
            all.contains("ha/binary_sensor/" + node + "/" + line.toUtf8() + "_1_enable8/config"));
        // Module 200's model has no control enables, which matches its 38 configurations.
        QVERIFY(!all.contains("ha/binary_sensor/" + node + "/" + line.toUtf8() +
                              "_200_enable0/config"));
    }
};

QTEST_GUILESS_MAIN(PollDiscoveryTest)
#include "tst_polldiscovery.moc"
