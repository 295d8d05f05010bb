// Nothing lost while the broker is away: a real mosquitto with persistence
// and a persistent subscriber, qrx-poll at the wire's pace on qrx-modsim's
// line, the broker stopped for longer than the old 10 000 readings, the
// poller killed twice meanwhile; and the queue's bound, hit once, with its
// exact count.
#include "tests/tools/processes.h"
#include "tests/tools/subscriber.h"
#include "tools/qrx-poll/mqttpublisher.h"
#include "tools/qrx-poll/records.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

using namespace qrx;
using namespace qrx::poll;
using namespace qrx::test;

namespace {

const QString Poll = QStringLiteral(QRX_POLL_PATH);
// Lines at the wire's pace, and the readings they make while the broker is
// away: past the 10 000 messages the poller once kept in memory.
constexpr int Lines = 10;
constexpr int Outage = 10200;

#define REQUIRE_BROKER()                                                                           \
    do {                                                                                           \
        if (Broker::program().isEmpty())                                                           \
            QFAIL(qPrintable(Broker::missing()));                                                  \
    } while (false)

QJsonObject json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

qint64 seqOf(const QByteArray& payload) {
    return json(payload).value(QStringLiteral("seq")).toInteger(-1);
}

QByteArray withoutSeq(const QByteArray& payload) {
    const qsizetype at = payload.lastIndexOf(",\"seq\":");
    return at < 0 ? payload : payload.left(at) + "}";
}

// The next number a closed queue file would give.
qint64 nextSeqIn(const QString& file) {
    sqlite3* db = nullptr;
    qint64 next = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'next'", -1, &s, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            next = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return next;
}

Reading reading(int n) {
    Reading r;
    r.time = QDateTime(QDate(2026, 12, 12), QTime(9, 0)).addMSecs(n * 100);
    r.line = QStringLiteral("kiln");
    r.address = 1;
    r.model = 2;
    r.channels = {n, 2, 3, 4, 5, 6, 7, 8, 0};
    return r;
}

} // namespace

class PollQueueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<Reading>(); }

    void nothingIsLostWhileTheBrokerIsAwayNorWhenThePollerIsKilled() {
        REQUIRE_BROKER();
        QTemporaryDir dir;
        Broker broker;
        QVERIFY2(broker.start(0, true), qPrintable(broker.log()));
        const int port = broker.port();
        Subscriber sub(port, "qrx/#", "qrx-test-consumer");
        QVERIFY(QTest::qWaitFor([&] { return sub.subscriptions() >= 1; }, 5000));
        // Lines of two modules at 38400 baud, their alarms and inputs
        // changing: readings, states and events, about 40 a second a line.
        std::vector<std::unique_ptr<Modsim>> sims;
        QStringList args{"--interval", "0",       "--format",
                         "json",       "--mqtt",  QStringLiteral("127.0.0.1:%1").arg(port),
                         "--queue",    dir.path()};
        for (int n = 0; n < Lines; ++n) {
            sims.push_back(std::make_unique<Modsim>());
            QVERIFY(sims.back()->start({"1:rtu:2", "2:rtu:2"}, {},
                                       {"--baud", "38400", "--alarm-cycle", "900"}));
            args << "--port" << sims.back()->path() << "--name" << QStringLiteral("line%1").arg(n);
            args << "--baud"
                 << "38400"
                 << "--module"
                 << "1"
                 << "--module"
                 << "2";
        }
        std::vector<std::unique_ptr<Child>> runs;
        auto startRun = [&] {
            runs.push_back(std::make_unique<Child>());
            return runs.back()->start(Poll, args);
        };
        QVERIFY(startRun());
        QVERIFY2(QTest::qWaitFor([&] { return sub.messages().size() > 100; }, 10000),
                 qPrintable(runs.back()->err()));

        // The broker goes (cleanly: its persistence keeps the consumer's
        // session). Readings printed from now on, by every run.
        broker.stop();
        const QDateTime down = QDateTime::currentDateTime();
        auto printedSince = [&](const QDateTime& from) {
            qsizetype n = 0;
            for (const auto& run : runs)
                for (const QString& line : run->outLines()) {
                    const QDateTime t = QDateTime::fromString(
                        json(line.toUtf8())[QStringLiteral("time")].toString(), Qt::ISODateWithMs);
                    n += t > from;
                }
            return n;
        };
        // Killed at about a third and two thirds of the outage, started again.
        for (const int upTo : {Outage / 3, Outage * 2 / 3}) {
            QVERIFY2(QTest::qWaitFor([&] { return printedSince(down) >= upTo; }, 60000),
                     qPrintable(runs.back()->err()));
            runs.back()->kill(SIGKILL);
            QVERIFY(startRun());
        }
        // Well past the 10 000 the memory once held.
        QVERIFY2(QTest::qWaitFor([&] { return printedSince(down) >= Outage; }, 60000),
                 qPrintable(runs.back()->err()));
        const QDateTime up = QDateTime::currentDateTime();
        QVERIFY2(broker.start(port, true), qPrintable(broker.log()));

        // The queue is delivered and the live readings follow it: the one
        // printed last by now arrives (the queue's tail is then in flight).
        Child& last = *runs.back();
        QVERIFY2(last.waitFor([&] { return last.err().contains(QStringLiteral("已连接")); }, 30000),
                 qPrintable(last.err()));
        QTest::qWait(1000);
        const QByteArray live = last.outLines().constLast().toUtf8();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const auto& m : sub.messages())
                             if (withoutSeq(m.payload) == live)
                                 return true;
                         return false;
                     },
                     60000),
                 qPrintable(last.err()));
        QCOMPARE(last.stop(SIGTERM), 0);
        QVERIFY2(last.err().contains(QStringLiteral("，未送出 0")), qPrintable(last.err()));
        const qint64 lastSeq =
            nextSeqIn(dir.filePath(
                QStringLiteral("mqtt-queue-%1.sqlite").arg(QSysInfo::machineHostName()))) -
            1;
        QVERIFY(lastSeq > Outage);
        QVERIFY(QTest::qWaitFor(
            [&] {
                std::set<qint64> seen;
                for (const auto& m : sub.messages())
                    seen.insert(seqOf(m.payload));
                return seen.count(lastSeq) > 0;
            },
            10000));

        // Every number from the first to the last, each topic in order
        // (a repeat of one already seen, as at least once allows, set aside).
        std::set<qint64> seen;
        std::map<QByteArray, qint64> lastOf;
        std::map<QByteArray, QString> timeOf;
        qsizetype repeats = 0;
        qsizetype readings = 0;
        qsizetype duringOutage = 0;
        std::set<QByteArray> delivered; // readings as printed
        for (const auto& m : sub.messages()) {
            const qint64 seq = seqOf(m.payload);
            if (seq < 0)
                continue; // a status
            if (!seen.insert(seq).second) {
                ++repeats;
                continue;
            }
            QVERIFY2(seq > lastOf[m.topic], m.payload.constData());
            lastOf[m.topic] = seq;
            if (!m.topic.endsWith("/reading"))
                continue;
            ++readings;
            const QString time = json(m.payload)[QStringLiteral("time")].toString();
            QVERIFY2(time >= timeOf[m.topic], m.payload.constData()); // one time zone here
            timeOf[m.topic] = time;
            const QDateTime t = QDateTime::fromString(time, Qt::ISODateWithMs);
            duringOutage += t > down && t < up;
            delivered.insert(withoutSeq(m.payload));
        }
        QCOMPARE(qint64(seen.size()), lastSeq);
        QCOMPARE(*seen.begin(), qint64(1));
        QCOMPARE(*seen.rbegin(), lastSeq);
        QVERIFY2(duringOutage >= Outage - 2, qPrintable(QString::number(duringOutage)));
        // Every reading printed was delivered; a killed run may have printed
        // one in the instant it was killed and not queued it yet.
        for (const auto& run : runs) {
            const QStringList printed = run->outLines();
            for (qsizetype i = 0; i < printed.size(); ++i)
                QVERIFY2(delivered.count(printed[i].toUtf8()) ||
                             (i + 1 == printed.size() && run.get() != &last),
                         qPrintable(printed[i]));
        }
        for (const char* kind : {"/state", "/event"})
            QVERIFY2(std::any_of(lastOf.begin(), lastOf.end(),
                                 [&](const auto& t) { return t.first.endsWith(kind); }),
                     kind);
        qInfo("%lld messages, %lld readings (%lld made while the broker was away), %lld repeated",
              lastSeq, qint64(readings), qint64(duringOutage), qint64(repeats));
        for (auto& sim : sims)
            QCOMPARE(sim->stop(), 0);
    }

    // The bound, hit while the broker is away: the oldest readings dropped,
    // said once, with their exact count when the broker is back; events
    // and the latest state kept; the numbers tell the consumer the gap.
    void theBoundDropsTheOldestReadingsWithTheirExactCount() {
        REQUIRE_BROKER();
        QTemporaryDir dir;
        const int port = freePort();
        MqttPublisher mqtt(QStringLiteral("127.0.0.1"), port, QStringLiteral("qrx"),
                           QStringLiteral("pc1"));
        QVERIFY(mqtt.openQueue(dir.filePath(QStringLiteral("q.sqlite"))));
        mqtt.setQueueMaxBytes(40 * 1024);
        QSignalSpy messages(&mqtt, &MqttPublisher::message);
        mqtt.start();
        QVERIFY(QTest::qWaitFor([&] { return messages.size() >= 1; }, 5000));

        // 1000 readings, an event every 100, a state every 250.
        for (int n = 1; n <= 1000; ++n) {
            mqtt.publish(reading(n));
            if (n % 100 == 0)
                mqtt.publishEvent(QStringLiteral("kiln"), 1,
                                  QStringLiteral("{\"n\":%1}").arg(n).toUtf8());
            if (n % 250 == 0)
                mqtt.publishState(QStringLiteral("kiln"), 1,
                                  QStringLiteral("{\"n\":%1}").arg(n).toUtf8());
        }
        const qint64 made = 1000 + 10 + 4;
        const quint64 dropped = mqtt.dropped();
        QVERIFY2(dropped > 500, qPrintable(QString::number(dropped)));
        QCOMPARE(qint64(mqtt.queued()) + qint64(dropped), made);
        QVERIFY(mqtt.queue().bytes() <= 40 * 1024);
        QStringList said;
        for (const auto& m : messages)
            said << m[0].toString();
        QCOMPARE(said.filter(QStringLiteral("队列已满")).size(), 1);

        Broker broker;
        QVERIFY2(broker.start(port), qPrintable(broker.log()));
        Subscriber sub(port, "qrx/#");
        QVERIFY(QTest::qWaitFor([&] { return sub.subscriptions() >= 1; }, 5000));
        // The next try may be up to 16 s away (1, 2, 4, 8 … s after the start).
        QVERIFY2(QTest::qWaitFor([&] { return mqtt.queued() == 0; }, 45000),
                 qPrintable(QString::number(mqtt.queued())));
        QVERIFY(QTest::qWaitFor(
            [&] {
                qsizetype n = 0;
                for (const auto& m : sub.messages())
                    n += seqOf(m.payload) > 0;
                return n >= qsizetype(made - qint64(dropped));
            },
            10000));
        said.clear();
        for (const auto& m : messages)
            said << m[0].toString();
        QCOMPARE(said.filter(QStringLiteral("队列已满")).size(), 1);
        QCOMPARE(said.filter(QStringLiteral("丢弃最早的读数 %1 条").arg(dropped)).size(), 1);

        // What is missing is exactly what was counted: the oldest readings.
        std::set<qint64> seen;
        qint64 firstReading = 0;
        int events = 0;
        QByteArray lastState;
        for (const auto& m : sub.messages()) {
            const qint64 seq = seqOf(m.payload);
            if (seq < 0)
                continue;
            QVERIFY(seen.insert(seq).second);
            if (m.topic.endsWith("/reading") && firstReading == 0)
                firstReading = seq;
            events += m.topic.endsWith("/event");
            if (m.topic.endsWith("/state"))
                lastState = m.payload;
        }
        QCOMPARE(qint64(seen.size()) + qint64(dropped), made);
        QCOMPARE(*seen.rbegin(), made);
        for (qint64 s = 1; s <= made; ++s)
            if (!seen.count(s))
                QVERIFY2(s < firstReading, qPrintable(QString::number(s)));
        QCOMPARE(events, 10);
        QCOMPARE(json(lastState)[QStringLiteral("n")].toInt(), 1000);
        mqtt.finish(2000);
    }
};

QTEST_GUILESS_MAIN(PollQueueTest)
#include "tst_pollqueue.moc"
