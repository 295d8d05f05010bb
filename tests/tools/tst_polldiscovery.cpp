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
#include <QTest>

using namespace qrx::test;

namespace {

const QString Poll = QStringLiteral(QRX_POLL_PATH);

QJsonObject json(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

// The non-empty configurations received, by topic (the last of each).
QMap<QByteArray, QJsonObject> configs(const Subscriber& s) {
    QMap<QByteArray, QJsonObject> out;
    for (const Subscriber::Message& m : s.messages()) {
        if (!m.topic.endsWith("/config"))
            continue;
        if (m.payload.isEmpty())
            out.remove(m.topic);
        else
            out[m.topic] = json(m.payload);
    }
    return out;
}

int countFor(const QMap<QByteArray, QJsonObject>& all, const QString& objectPrefix) {
    int n = 0;
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key().contains("/" + objectPrefix.toUtf8()))
            ++n;
    return n;
}

bool publish(int port, const char* topic, const char* payload) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("mosquitto_pub"));
    return QProcess::execute(tool, {"-h", "127.0.0.1", "-p", QString::number(port), "-t",
                                    QLatin1String(topic), "-m", QLatin1String(payload)}) == 0;
}

} // namespace

class PollDiscoveryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void configurationsForEachModule() {
        if (Broker::program().isEmpty())
            QFAIL(qPrintable(Broker::missing()));
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        Subscriber sub(broker.port(), "ha/#");
        QVERIFY(QTest::qWaitFor([&] { return sub.subscriptions() >= 1; }, 5000));
        Child poll;
        QVERIFY(poll.start(Poll, {"--port", "sim", "--name", "kiln", "--module", "1", "--module",
                                  "17:ascii", "--module", "200", "--mqtt",
                                  QStringLiteral("127.0.0.1:%1").arg(broker.port()), "--discovery",
                                  "ha"}));
        // 8 channels, 16 alarm bits, 4 inputs, 9 outputs and the control
        // output; the 9 control enables of models 2 and 3, and the cold
        // junction of model 3 besides.
        QVERIFY2(QTest::qWaitFor([&] { return configs(sub).size() == 47 + 48 + 38; }, 20000),
                 qPrintable(QString::number(configs(sub).size()) + poll.err()));
        const QMap<QByteArray, QJsonObject> all = configs(sub);
        const QString host = QSysInfo::machineHostName();
        const QString poller = QStringLiteral("qrx/poller/%1/status").arg(host);
        QSet<QString> uniqueIds;
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QList<QByteArray> levels = it.key().split('/');
            QCOMPARE(levels.size(), 5);
            QCOMPARE(levels[0], QByteArray("ha"));
            QVERIFY(levels[1] == "sensor" || levels[1] == "binary_sensor");
            const QJsonObject c = it.value();
            // What the format requires of an entity with a device.
            for (const char* field : {"name", "unique_id", "state_topic", "device", "availability",
                                      "availability_mode", "value_template"})
                QVERIFY2(c.contains(QLatin1String(field)), qPrintable(it.key() + " " + field));
            QVERIFY(!uniqueIds.contains(c[QStringLiteral("unique_id")].toString()));
            uniqueIds.insert(c[QStringLiteral("unique_id")].toString());
            const QJsonObject device = c[QStringLiteral("device")].toObject();
            QVERIFY(!device[QStringLiteral("identifiers")].toArray().isEmpty());
            const QString address = levels[3].split('_').value(1);
            QVERIFY2(device[QStringLiteral("identifiers")][0].toString().endsWith(
                         QStringLiteral("kiln_") + address),
                     qPrintable(device[QStringLiteral("identifiers")][0].toString()));
            // Available while both the module and the poller say so.
            QCOMPARE(c[QStringLiteral("availability_mode")].toString(), QStringLiteral("all"));
            const QJsonArray availability = c[QStringLiteral("availability")].toArray();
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
            QVERIFY(c[QStringLiteral("default_entity_id")].toString().startsWith(
                QString::fromUtf8(levels[1]) + QLatin1Char('.')));
            QVERIFY(!c.contains(QStringLiteral("object_id")));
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
        auto device = [&](const char* object) {
            return all
                .value("ha/sensor/" + node + "/" + object + "/config")[QStringLiteral("device")]
                .toObject();
        };
        QCOMPARE(device("kiln_1_t0")[QStringLiteral("model")].toString(),
                 QStringLiteral("CCIQRX5600CONM"));
        QCOMPARE(device("kiln_17_t0")[QStringLiteral("model")].toString(),
                 QStringLiteral("CCEQRX5600MVLM"));
        QCOMPARE(device("kiln_200_t0")[QStringLiteral("model")].toString(),
                 QStringLiteral("CCIQRX2800CONM"));
        QCOMPARE(device("kiln_17_t0")[QStringLiteral("sw_version")].toString(),
                 QStringLiteral("1.2"));
        QVERIFY(all.contains("ha/sensor/" + node + "/kiln_17_cold_junction/config"));
        QVERIFY(!all.contains("ha/sensor/" + node + "/kiln_1_cold_junction/config"));
        QCOMPARE(all.value("ha/binary_sensor/" + node +
                           "/kiln_1_lower7/config")[QStringLiteral("value_template")]
                     .toString(),
                 QStringLiteral("{{ value_json.lower[7] }}"));
        // Retained: a late subscriber has them.
        {
            Subscriber late(broker.port(), "ha/+/" + node + "/+/config");
            QVERIFY(QTest::qWaitFor([&] { return late.messages().size() == 133; }, 5000));
            for (const Subscriber::Message& m : late.messages())
                QVERIFY(m.retained);
        }

        // Home Assistant starts again: everything once more.
        const qsizetype before = sub.messages().size();
        QVERIFY(publish(broker.port(), "ha/status", "online"));
        QVERIFY(QTest::qWaitFor([&] { return sub.messages().size() >= before + 1 + 133; }, 5000));
        QCOMPARE(poll.stop(SIGTERM), 0);

        // The next run polls module 1 only: the others' configurations go.
        sub.clear();
        Child again;
        QVERIFY(again.start(Poll, {"--port", "sim", "--name", "kiln", "--module", "1", "--mqtt",
                                   QStringLiteral("127.0.0.1:%1").arg(broker.port()), "--discovery",
                                   "ha"}));
        QVERIFY(
            again.waitFor([&] { return again.err().contains(QStringLiteral("已连接")); }, 10000));
        Subscriber late(broker.port(), "ha/+/" + node + "/+/config");
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto now = configs(late);
                         return now.size() == 47 && countFor(now, QStringLiteral("kiln_1_")) == 47;
                     },
                     10000),
                 qPrintable(QString::number(configs(late).size())));
        QTest::qWait(500);
        QCOMPARE(configs(late).size(), 47);
        QCOMPARE(again.stop(SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(PollDiscoveryTest)
#include "tst_polldiscovery.moc"
