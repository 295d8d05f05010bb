// Publishing to a real MQTT broker (Debian's mosquitto, started by the test
// on a loopback port of its own): the reading and status topics, retained
// statuses, the poller's last will, an outage of the broker while polling
// goes on, and the queue of readings that waits for it.
#include "tests/tools/processes.h"
#include "tests/tools/subscriber.h"
#include "tools/qrx-poll/mqttpublisher.h"
#include "tools/qrx-poll/records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using namespace qrx::poll;
using namespace qrx::test;

namespace {

// Tests MqttPublisher directly and the qrx-poll binary at Poll as a child, against brokers that
// each slot starts itself. The direct tests build Reading values with reading(), publish them, and
// compare what a Subscriber gets with jsonRecord plus the seq member that withSeq adds, so the
// payload format is checked against the function that produces it. The process tests check topics,
// retained statuses, the last will, stderr texts and standard output, whose printed payloads must
// match the published ones once seq is removed. Broker outages come from giving a freePort() with
// no broker on it, or from stopping a broker and starting a new one on the same port.
const QString Poll = QStringLiteral(QRX_POLL_PATH);

// Fails the slot, rather than skipping it, when Broker::program() finds no broker, and gives
// Broker::missing()'s text as the reason.
#define REQUIRE_BROKER()                                                                           \
    do {                                                                                           \
        if (Broker::program().isEmpty())                                                           \
            QFAIL(qPrintable(Broker::missing()));                                                  \
    } while (false)

// Channel 0 and aux follow n, and the time moves by n seconds, so readings with different n give
// different records; the ninth channel is 0.
Reading reading(int n, quint8 address = 17) {
    Reading r;
    r.time = QDateTime(QDate(2026, 12, 12), QTime(9, 0).addSecs(n));
    r.line = QStringLiteral("ttyUSB0");
    r.address = address;
    r.model = 3;
    r.channels = {n, 2, 3, 4, 5, 6, 7, 8, 0};
    r.aux = qint16(-n);
    return r;
}

// A record as published: its seq the last member.
QByteArray withSeq(const QByteArray& record, qint64 seq) {
    // Replaces the record's closing brace with a seq member, so the record must end in a brace:
    // {"a":1} with seq 5 gives {"a":1,"seq":5}.
    return record.chopped(1) + ",\"seq\":" + QByteArray::number(seq) + "}";
}

// A payload as printed: without its seq.
QByteArray withoutSeq(const QByteArray& payload) {
    // Cuts at the last seq member and closes the object again; a payload without one is returned
    // as is, so this undoes withSeq only when seq is the last member.
    const qsizetype at = payload.lastIndexOf(",\"seq\":");
    return at < 0 ? payload : payload.left(at) + "}";
}

// The poller status topic of a run without --instance: prefix, poller, host name, status.
QByteArray pollerTopic(const char* prefix) {
    return QByteArray(prefix) + "/poller/" + QSysInfo::machineHostName().toUtf8() + "/status";
}

// count lets a caller wait for several subscriptions; every call here waits for one.
bool waitSubscribed(const Subscriber& s, int count = 1) {
    return QTest::qWaitFor([&] { return s.subscriptions() >= count; }, 5000);
}

// The retained message a new subscriber is given for `topic`, or "(none)".
QByteArray retainedOn(int port, const QByteArray& topic) {
    // A fresh subscription is used so that what arrives is what the broker holds as retained.
    Subscriber s(port, topic);
    if (!waitSubscribed(s))
        return "(not subscribed)";
    // Gives the retained message time to arrive after the subscription is acknowledged.
    QTest::qWait(200);
    Subscriber::Message m;
    if (!s.last(topic, &m))
        return "(none)";
    // A live message that arrived during the wait comes back with a prefix, so comparing it with a
    // bare payload fails.
    return m.retained ? m.payload : "(not retained) " + m.payload;
}

QJsonObject json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

} // namespace

class PollMqttTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Registers Reading with Qt's meta-type system, which a Reading needs to travel in a QVariant
    // or a queued connection, once before the slots.
    void initTestCase() { qRegisterMetaType<Reading>(); }

    void readingsGoToTheirTopicAsJson() {
        REQUIRE_BROKER();
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        Subscriber sub(broker.port(), "qrx/#");
        QVERIFY(waitSubscribed(sub));
        // Host, port, the topic prefix qrx and the poller name cabinet-3, which names the poller's
        // status topic.
        MqttPublisher mqtt(QStringLiteral("127.0.0.1"), broker.port(), QStringLiteral("qrx"),
                           QStringLiteral("cabinet-3"));
        // Records the publisher's reports, which arrive through its message signal.
        QSignalSpy messages(&mqtt, &MqttPublisher::message);
        mqtt.start();
        QVERIFY(QTest::qWaitFor([&] { return mqtt.isConnected(); }, 5000));
        // Exactly one report by the time it connects: the connection report.
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0][0].toString().contains(QStringLiteral("已连接")));
        // seq counts from 1 in publish order: reading(1) gets 1, and the module 1 reading gets 2.
        mqtt.publish(reading(1));
        mqtt.publish(reading(2, 1));
        QVERIFY(QTest::qWaitFor([&] { return mqtt.delivered() == 2; }, 5000));
        QCOMPARE(mqtt.queued(), 0);
        QVERIFY(QTest::qWaitFor([&] { return sub.on("qrx/ttyUSB0/1/reading").size() == 1; }, 5000));
        QCOMPARE(sub.on("qrx/ttyUSB0/17/reading"),
                 QList<QByteArray>{withSeq(jsonRecord(reading(1)), 1)});
        QCOMPARE(sub.on("qrx/ttyUSB0/1/reading"),
                 QList<QByteArray>{withSeq(jsonRecord(reading(2, 1)), 2)});
        // The subscriber saw the poller say online once, on connection.
        QCOMPARE(sub.on("qrx/poller/cabinet-3/status"), QList<QByteArray>{"online"});
        mqtt.finish(2000);
        // After finish, the poller topic's second message must be offline.
        QVERIFY(QTest::qWaitFor([&] { return sub.on("qrx/poller/cabinet-3/status").size() == 2; },
                                5000));
        QCOMPARE(sub.on("qrx/poller/cabinet-3/status").last(), QByteArray("offline"));
    }

    void statusesAreRetained() {
        REQUIRE_BROKER();
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        MqttPublisher mqtt(QStringLiteral("127.0.0.1"), broker.port(), QStringLiteral("plant/a"),
                           QStringLiteral("pc1"));
        mqtt.setModuleStatus(QStringLiteral("kiln"), 1, true); // before connecting: kept
        mqtt.start();
        QVERIFY(QTest::qWaitFor([&] { return mqtt.isConnected(); }, 5000));
        mqtt.setModuleStatus(QStringLiteral("kiln"), 2, false);
        // Gives the offline status time to reach the broker before the retained topics are read.
        QTest::qWait(300);
        QCOMPARE(retainedOn(broker.port(), "plant/a/kiln/1/status"), QByteArray("online"));
        QCOMPARE(retainedOn(broker.port(), "plant/a/kiln/2/status"), QByteArray("offline"));
        QCOMPARE(retainedOn(broker.port(), "plant/a/poller/pc1/status"), QByteArray("online"));
        // Readings are not retained.
        mqtt.publish(reading(1));
        QVERIFY(QTest::qWaitFor([&] { return mqtt.delivered() == 1; }, 5000));
        // A reading leaves nothing retained on its topic.
        QCOMPARE(retainedOn(broker.port(), "plant/a/ttyUSB0/17/reading"), QByteArray("(none)"));
        mqtt.finish(2000);
        // finish leaves the retained poller status at offline.
        QCOMPARE(retainedOn(broker.port(), "plant/a/poller/pc1/status"), QByteArray("offline"));
    }

    void aFullQueueDropsTheOldestReadingsAndCountsThem() {
        REQUIRE_BROKER();
        // No broker on this port yet, so the publisher cannot connect and must queue.
        const int port = freePort();
        MqttPublisher mqtt(QStringLiteral("127.0.0.1"), port, QStringLiteral("qrx"),
                           QStringLiteral("pc1"));
        // The default limit holds until setQueueMaxBytes is called.
        QCOMPARE(mqtt.queue().maxBytes(), MessageQueue::DefaultMaxBytes);
        // Room for five readings (of one size here).
        const qint64 each = QByteArray("qrx/ttyUSB0/17/reading").size() +
                            withSeq(jsonRecord(reading(1)), 1).size() + MessageQueue::RowBytes;
        // Five and a half readings' worth of bytes, each being the topic, the payload with its seq
        // and RowBytes of overhead, so a sixth does not fit: with each at 400 the limit is 2200,
        // room for five.
        mqtt.setQueueMaxBytes(5 * each + each / 2);
        QSignalSpy messages(&mqtt, &MqttPublisher::message);
        mqtt.start(); // nobody listens yet
        QVERIFY(QTest::qWaitFor([&] { return messages.size() >= 1; }, 3000));
        QVERIFY2(messages[0][0].toString().contains(QStringLiteral("不可用")),
                 qPrintable(messages[0][0].toString()));
        // Eight readings into room for five: the three oldest, n 1 to 3, are dropped.
        for (int n = 1; n <= 8; ++n)
            mqtt.publish(reading(n));
        QCOMPARE(mqtt.queued(), 5);
        QCOMPARE(mqtt.dropped(), quint64(3));
        QCOMPARE(messages.size(), 2); // one word on the first drop
        QVERIFY(messages[1][0].toString().contains(QStringLiteral("丢弃最早的读数")));

        Broker broker;
        // The broker starts on the port the publisher has been trying, so the queue can drain.
        QVERIFY2(broker.start(port), qPrintable(broker.log()));
        Subscriber sub(port, "qrx/#");
        QVERIFY(waitSubscribed(sub));
        // Only the five kept readings are delivered once it connects.
        QVERIFY(QTest::qWaitFor([&] { return mqtt.delivered() == 5; }, 10000));
        QCOMPARE(mqtt.queued(), 0);
        QVERIFY(
            QTest::qWaitFor([&] { return sub.on("qrx/ttyUSB0/17/reading").size() == 5; }, 5000));
        QList<QByteArray> expected;
        // seq equals n, because the dropped readings had taken seq 1 to 3, so the survivors carry
        // 4 to 8.
        for (int n = 4; n <= 8; ++n)
            expected << withSeq(jsonRecord(reading(n)), n);
        QCOMPARE(sub.on("qrx/ttyUSB0/17/reading"), expected);
        // The last report gives the total number dropped.
        QVERIFY2(messages.last()[0].toString().contains(QStringLiteral("丢弃最早的读数 3 条")),
                 qPrintable(messages.last()[0].toString()));
        mqtt.finish(2000);
    }

    void aBrokerThatCannotBeReachedIsSaidInChinese_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("reason");
        // One row refuses on loopback, where a free port has nothing listening; the other uses the
        // .invalid domain, which never resolves.
        QTest::newRow("nobody listens")
            << QStringLiteral("127.0.0.1") << QStringLiteral("连接被拒绝");
        QTest::newRow("no such host")
            << QStringLiteral("qrx-no-such-host.invalid") << QStringLiteral("找不到主机");
    }
    void aBrokerThatCannotBeReachedIsSaidInChinese() {
        QFETCH(QString, host);
        QFETCH(QString, reason);
        const int port = freePort();
        MqttPublisher mqtt(host, port, QStringLiteral("qrx"), QStringLiteral("pc1"));
        QSignalSpy messages(&mqtt, &MqttPublisher::message);
        mqtt.start();
        QVERIFY(QTest::qWaitFor([&] { return messages.size() >= 1; }, 10000));
        // The whole report is compared, host, port and reason included.
        QCOMPARE(messages[0][0].toString(),
                 QStringLiteral("MQTT 代理 %1:%2 不可用：无法连接（%3），轮询和记录照常，稍后重连")
                     .arg(host)
                     .arg(port)
                     .arg(reason));
        mqtt.finish(0);
    }

    // The old bound of 10 000 readings is gone: they take a few MB of the
    // 256 (in memory here).
    void theQueueHoldsMoreThanTenThousandReadings() {
        // The publisher is never started, so every reading stays queued, and none is dropped under
        // the default byte limit.
        MqttPublisher mqtt(QStringLiteral("127.0.0.1"), freePort(), QStringLiteral("qrx"),
                           QStringLiteral("pc1"));
        for (int n = 0; n < 20000; ++n)
            mqtt.publish(reading(n));
        QCOMPARE(mqtt.queued(), 20000);
        QCOMPARE(mqtt.dropped(), quint64(0));
    }

    void thePollerPublishesItsLineAndStatuses() {
        REQUIRE_BROKER();
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        Subscriber sub(broker.port(), "test/#");
        QVERIFY(waitSubscribed(sub));
        Child poll;
        // Module 99 is not there; --mqtt-prefix test replaces qrx, and --format json makes
        // standard output comparable with the payloads.
        QVERIFY(poll.start(Poll, {"--port", "sim", "--module", "1", "--module", "17:ascii",
                                  "--module", "99", "--interval", "100", "--mqtt",
                                  QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                                  "--mqtt-prefix", "test", "--format", "json"}));
        // Module 99 is not there: three time-outs take it out (4 ticks a turn).
        QVERIFY2(QTest::qWaitFor([&] { return !sub.on("test/sim/99/status").isEmpty(); }, 10000),
                 qPrintable(poll.err()));
        // Two readings from 17 after 99's offline show polling went on.
        QVERIFY(QTest::qWaitFor([&] { return sub.on("test/sim/17/reading").size() >= 2; }, 5000));
        // Each status topic got exactly one message.
        QCOMPARE(sub.on("test/sim/99/status"), QList<QByteArray>{"offline"});
        QCOMPARE(sub.on("test/sim/1/status"), QList<QByteArray>{"online"});
        QCOMPARE(sub.on("test/sim/17/status"), QList<QByteArray>{"online"});
        QCOMPARE(sub.on(pollerTopic("test")), QList<QByteArray>{"online"});
        QVERIFY(sub.on("test/sim/99/reading").isEmpty());
        const QJsonObject one = json(sub.on("test/sim/1/reading").value(0));
        QCOMPARE(one[QStringLiteral("line")].toString(), QStringLiteral("sim"));
        QCOMPARE(one[QStringLiteral("address")].toInt(), 1);
        // Module 1's payload has a null aux, while 17's has a number.
        QVERIFY(one[QStringLiteral("aux")].isNull());
        QCOMPARE(one[QStringLiteral("channels")].toArray().size(), 8);
        const QJsonObject seventeen = json(sub.on("test/sim/17/reading").value(0));
        QVERIFY(seventeen[QStringLiteral("aux")].isDouble());
        // What goes to the broker is what goes to standard output, with its
        // seq, one more for each message.
        const QStringList printed = poll.outLines();
        // seq must rise strictly from one message to the next.
        qint64 last = 0;
        for (const QByteArray& payload : sub.on("test/sim/17/reading")) {
            // Each payload with seq removed must be one of the lines printed on standard output.
            QVERIFY2(printed.contains(QString::fromUtf8(withoutSeq(payload))), payload.constData());
            const qint64 seq = json(payload)[QStringLiteral("seq")].toInteger();
            QVERIFY2(seq > last, payload.constData());
            last = seq;
        }
        QCOMPARE(retainedOn(broker.port(), "test/sim/99/status"), QByteArray("offline"));
        QCOMPARE(retainedOn(broker.port(), pollerTopic("test")), QByteArray("online"));

        // A clean stop says "offline" itself, and everything was delivered.
        QCOMPARE(poll.stop(SIGTERM), 0);
        // After the clean stop the retained poller status is offline, published by the poller
        // itself.
        QCOMPARE(retainedOn(broker.port(), pollerTopic("test")), QByteArray("offline"));
        // The summary must report zero dropped and zero not sent.
        QVERIFY2(poll.err().contains(QStringLiteral("，丢弃 0，未送出 0")), qPrintable(poll.err()));
    }

    void theLastWillSaysOfflineWhenThePollerIsKilled() {
        REQUIRE_BROKER();
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        // Only the poller topic, so the message count on it counts the poller's own statuses.
        Subscriber sub(broker.port(), pollerTopic("qrx"));
        QVERIFY(waitSubscribed(sub));
        Child poll;
        QVERIFY(poll.start(Poll, {"--port", "sim", "--module", "1", "--mqtt",
                                  QStringLiteral("127.0.0.1:%1").arg(broker.port())}));
        QVERIFY2(QTest::qWaitFor([&] { return sub.on(pollerTopic("qrx")).size() == 1; }, 5000),
                 qPrintable(poll.err()));
        QCOMPARE(sub.on(pollerTopic("qrx")).first(), QByteArray("online"));
        // SIGKILL gives the poller no chance to publish, so the offline that follows comes from
        // the broker's last will.
        poll.kill(SIGKILL);
        QVERIFY(QTest::qWaitFor([&] { return sub.on(pollerTopic("qrx")).size() == 2; }, 5000));
        QCOMPARE(sub.on(pollerTopic("qrx")).last(), QByteArray("offline"));
        QCOMPARE(retainedOn(broker.port(), pollerTopic("qrx")), QByteArray("offline"));
    }

    void aCleanStopSaysEveryModuleOffline_data() {
        QTest::addColumn<int>("signal"); // 0: the run ends by --count
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("--count") << 0;
    }
    void aCleanStopSaysEveryModuleOffline() {
        REQUIRE_BROKER();
        QFETCH(int, signal);
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        Subscriber sub(broker.port(), "qrx/#");
        QVERIFY(waitSubscribed(sub));
        QStringList args{"--port",   "sim",      "--name",
                         "kiln",     "--module", "1",
                         "--module", "17:ascii", "--interval",
                         "100",      "--mqtt",   QStringLiteral("127.0.0.1:%1").arg(broker.port())};
        // In the row with signal 0, --count 3 ends the run by itself.
        if (signal == 0)
            args << "--count"
                 << "3";
        Child poll;
        QVERIFY(poll.start(Poll, args));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !sub.on("qrx/kiln/1/status").isEmpty() &&
                                !sub.on("qrx/kiln/17/status").isEmpty();
                     },
                     10000),
                 qPrintable(poll.err()));
        // The signal rows stop the child with that signal; the --count row waits for it to end.
        if (signal != 0)
            QCOMPARE(poll.stop(signal), 0);
        else
            QVERIFY(poll.waitForEnd(20000));
        QCOMPARE(poll.exitCode(), 0);
        // Each module topic saw exactly online then offline, and offline stays retained.
        for (const QByteArray topic : {"qrx/kiln/1/status", "qrx/kiln/17/status"}) {
            QCOMPARE(sub.on(topic), (QList<QByteArray>{"online", "offline"}));
            QCOMPARE(retainedOn(broker.port(), topic), QByteArray("offline"));
        }
        QCOMPARE(retainedOn(broker.port(), pollerTopic("qrx")), QByteArray("offline"));
    }

    void theLossOfALineSaysEachOfItsModulesOffline_data() {
        QTest::addColumn<bool>("network");
        QTest::newRow("pseudo-terminal") << false;
        QTest::newRow("transparent gateway") << true;
    }
    void theLossOfALineSaysEachOfItsModulesOffline() {
        REQUIRE_BROKER();
        QFETCH(bool, network);
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        Subscriber sub(broker.port(), "qrx/#");
        QVERIFY(waitSubscribed(sub));
        // The simulator with modules 1 and 17, on a pseudo-terminal reached
        // through a link, or behind its gateway on a port of its own; it
        // ends and comes back on the same name.
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyQRX"));
        const int gatewayPort = freePort();
        // Both modes serve modules 1 and 17: the pseudo-terminal is reached through the link path,
        // and the gateway through TCP on gatewayPort.
        const QStringList simArgs =
            network ? QStringList{"--module",   "1:rtu:2", "--module",
                                  "17:ascii:3", "--tcp",   QString::number(gatewayPort)}
                    : QStringList{"--module", "1:rtu:2", "--module", "17:ascii:3", "--link", link};
        // Held by pointer so that a fresh Child can replace the stopped one.
        auto sim = std::make_unique<Child>();
        // Starts the simulator and waits up to 10 s for 运行中 on its standard output, so the port
        // exists before the poller uses it.
        auto startSim = [&] {
            return sim->start(QStringLiteral(QRX_MODSIM_PATH), simArgs) &&
                   sim->waitFor([&] { return sim->out().contains(QStringLiteral("运行中")); },
                                10000);
        };
        QVERIFY(startSim());
        const QString port = network ? QStringLiteral("tcp://127.0.0.1:%1").arg(gatewayPort) : link;
        Child poll;
        QVERIFY(poll.start(Poll, {"--port", port, "--name", "kiln", "--module", "1", "--module",
                                  "17:ascii", "--interval", "100", "--mqtt",
                                  QStringLiteral("127.0.0.1:%1").arg(broker.port())}));
        const QList<QByteArray> topics{"qrx/kiln/1/status", "qrx/kiln/17/status"};
        // True only when every module topic's history equals statuses exactly.
        auto all = [&](const QList<QByteArray>& statuses) {
            for (const QByteArray& t : topics)
                if (sub.on(t) != statuses)
                    return false;
            return true;
        };
        QVERIFY2(QTest::qWaitFor([&] { return all({"online"}); }, 10000), qPrintable(poll.err()));

        // The line goes: both modules say offline at once, before any of
        // them could time out three times.
        QCOMPARE(sim->stop(SIGINT), 0);
        // Both modules go offline within 5 s of the simulator stopping.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return all({"online", "offline"});
                     },
                     5000),
                 qPrintable(poll.err()));
        QVERIFY2(
            poll.waitFor([&] { return poll.err().contains(QStringLiteral("自动重试")); }, 3000),
            qPrintable(poll.err()));
        // No module reached 连续3次超时, so the offline came from the loss of the line and not from
        // time-outs.
        QVERIFY2(!poll.err().contains(QStringLiteral("连续3次超时")), qPrintable(poll.err()));
        for (const QByteArray& t : topics)
            QCOMPARE(retainedOn(broker.port(), t), QByteArray("offline"));
        // The poller itself stays online while its line is down.
        QCOMPARE(retainedOn(broker.port(), pollerTopic("qrx")), QByteArray("online"));

        // It comes back: online again at the first answers.
        sim = std::make_unique<Child>();
        QVERIFY(startSim());
        // The new simulator brings online back on both topics as a third message.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return all({"online", "offline", "online"});
                     },
                     10000),
                 qPrintable(poll.err()));
        // Both children end with exit code 0.
        QCOMPARE(poll.stop(SIGTERM), 0);
        QCOMPARE(sim->stop(SIGINT), 0);
    }

    void anOutageOfTheBrokerLeavesPollingAndLoggingGoing() {
        REQUIRE_BROKER();
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("outage.DAT"));
        // Held by pointers so that the broker and subscriber can be destroyed and remade on the
        // same port.
        auto broker = std::make_unique<Broker>();
        QVERIFY2(broker->start(), qPrintable(broker->log()));
        const int port = broker->port();
        auto sub = std::make_unique<Subscriber>(port, "qrx/#");
        QVERIFY(waitSubscribed(*sub));
        Child poll;
        QVERIFY(poll.start(Poll, {"--port", "sim", "--module", "1", "--interval", "100", "--format",
                                  "json", "--log", log, "--mqtt",
                                  QStringLiteral("127.0.0.1:%1").arg(port)}));
        QVERIFY(QTest::qWaitFor([&] { return sub->on("qrx/sim/1/reading").size() >= 3; }, 10000));

        // The broker goes away, and forgets everything.
        sub.reset();
        // The subscriber goes first; then the broker is stopped and destroyed, and the new one
        // starts with nothing retained.
        broker->stop();
        broker.reset();
        // down and up bracket the outage for the time check on the readings.
        const QDateTime down = QDateTime::currentDateTime();
        const qsizetype printedBefore = poll.outLines().size();
        // 1.5 s at 100 ms is about 15 polls, of which at least 8 printed lines are required.
        QTest::qWait(1500);
        const QDateTime up = QDateTime::currentDateTime();
        // Polling and logging went on.
        QVERIFY(poll.outLines().size() >= printedBefore + 8);
        QVERIFY(poll.running());
        QVERIFY2(poll.err().contains(QStringLiteral("不可用")), qPrintable(poll.err()));

        // Back on the same port, without the retained statuses.
        broker = std::make_unique<Broker>();
        // Same port, so the poller reconnects without being told.
        QVERIFY2(broker->start(port), qPrintable(broker->log()));
        sub = std::make_unique<Subscriber>(port, "qrx/#");
        QVERIFY(waitSubscribed(*sub));
        // The statuses are published again, and the readings of the outage
        // arrive.
        QVERIFY2(QTest::qWaitFor([&] { return !sub->on(pollerTopic("qrx")).isEmpty(); }, 10000),
                 qPrintable(poll.err()));
        // online once: the poller republishes its status after reconnecting.
        QCOMPARE(sub->on(pollerTopic("qrx")), QList<QByteArray>{"online"});
        QVERIFY(QTest::qWaitFor([&] { return !sub->on("qrx/sim/1/status").isEmpty(); }, 5000));
        QCOMPARE(sub->on("qrx/sim/1/status"), QList<QByteArray>{"online"});
        QVERIFY(QTest::qWaitFor([&] { return sub->on("qrx/sim/1/reading").size() >= 10; }, 5000));
        // Counts delivered readings stamped within the outage, from 200 ms after down to up, to
        // show the queued ones arrived.
        int duringOutage = 0;
        for (const QByteArray& payload : sub->on("qrx/sim/1/reading")) {
            const QDateTime t = QDateTime::fromString(
                json(payload)[QStringLiteral("time")].toString(), Qt::ISODateWithMs);
            if (t > down.addMSecs(200) && t < up)
                ++duringOutage;
        }
        QVERIFY2(duringOutage >= 8, qPrintable(QString::number(duringOutage)));
        // Unavailability is reported once, not at each reconnection attempt.
        QCOMPARE(poll.err().count(QStringLiteral("不可用")), 1);

        QCOMPARE(poll.stop(SIGINT), 0);
        // After the stop, the summary reports nothing dropped and nothing left unsent.
        QVERIFY2(poll.err().contains(QStringLiteral("，丢弃 0，未送出 0")), qPrintable(poll.err()));
        // Every reading printed is in the log.
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The log holds two more lines than were printed on standard output.
        QCOMPARE(f.readAll().count('\n'), poll.outLines().size() + 2);
    }
};

QTEST_GUILESS_MAIN(PollMqttTest)
#include "tst_pollmqtt.moc"
