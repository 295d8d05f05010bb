// Several qrx-poll on one host and one broker (Debian's mosquitto, started
// by the test): a service-like poller with discovery and lines named in
// Chinese, and one-off runs next to it with and without their own
// --instance; the stats topic; report by exception against the data logs;
// a module taken out of the configuration cleared from the broker.
#include "tests/tools/processes.h"
#include "tests/tools/subscriber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace qrx::test;

namespace {

// Runs the qrx-poll binary at Poll as child processes against a broker that each slot starts
// itself, and checks what the children leave on it. Each slot makes its own Broker, QTemporaryDir
// and children, so slots share nothing. withLocks gives every child of a slot the same
// QRX_POLL_LOCK_DIR. retainedOn and retainedUnder open a fresh, short-lived subscription, so they
// see what the broker holds as retained. A long-lived subscriber on a slot's topics records the
// live history instead. Within a slot the order matters: the service or first run must be
// publishing before the later runs start, so their effect on its topics can be checked.
const QString Poll = QStringLiteral(QRX_POLL_PATH);

// Fails the slot, rather than skipping it, when Broker::program() finds no broker, and gives
// Broker::missing()'s text as the reason; the do/while(false) lets the macro stand as one
// statement before a semicolon.
#define REQUIRE_BROKER()                                                                           \
    do {                                                                                           \
        if (Broker::program().isEmpty())                                                           \
            QFAIL(qPrintable(Broker::missing()));                                                  \
    } while (false)

// Polls for up to 5000 ms until the subscriber reports at least one subscription; false on
// time-out, which callers turn into a failed check or a marker payload.
bool waitSubscribed(const Subscriber& s) {
    return QTest::qWaitFor([&] { return s.subscriptions() >= 1; }, 5000);
}

// The retained message a new subscriber is given for `topic`, or "(none)".
QByteArray retainedOn(int port, const QByteArray& topic) {
    // A fresh subscription is used so that what arrives is what the broker holds as retained, not
    // the history of the slot's long-lived subscriber.
    Subscriber s(port, topic);
    if (!waitSubscribed(s))
        return "(not subscribed)";
    // The 200 ms wait gives the retained message time to arrive after the subscription is
    // acknowledged; a shorter wait could report "(none)" for a topic that has one.
    QTest::qWait(200);
    Subscriber::Message m;
    if (!s.last(topic, &m))
        return "(none)";
    // A live message that happened to arrive during the wait comes back with a prefix, so a
    // comparison with a bare payload fails instead of passing on a message that is not retained.
    return m.retained ? m.payload : "(not retained) " + m.payload;
}

// The retained topics under a filter, with their payloads.
QMap<QByteArray, QByteArray> retainedUnder(int port, const QByteArray& filter) {
    // A fresh subscription on a wildcard filter, so every retained topic under it is delivered to
    // this subscriber alone.
    Subscriber s(port, filter);
    QMap<QByteArray, QByteArray> out;
    // A failed subscription gives an empty map, which callers that count configs see as nothing
    // retained.
    if (!waitSubscribed(s))
        return out;
    // The wait lets every retained topic under the filter arrive before the messages are read.
    QTest::qWait(300);
    // Only retained messages are kept; if a topic came more than once, its last payload wins.
    for (const Subscriber::Message& m : s.messages())
        if (m.retained)
            out[m.topic] = m.payload;
    return out;
}

// A payload that is not a JSON object gives an empty object, so the members read afterwards are
// undefined and the comparisons fail rather than crash.
QJsonObject json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

// Writes text to name inside the temporary directory and returns the full path to hand to
// --config; Truncate replaces any earlier file of the same name.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

// Starts from the test's own environment and points every child at the slot's folder through
// QRX_POLL_LOCK_DIR. It also removes NOTIFY_SOCKET and JOURNAL_STREAM, the variables systemd sets
// for a service, so a child started from a test that runs under systemd inherits neither.
QProcessEnvironment withLocks(const QString& folder) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QRX_POLL_LOCK_DIR"), folder);
    e.remove(QStringLiteral("NOTIFY_SOCKET"));
    e.remove(QStringLiteral("JOURNAL_STREAM"));
    return e;
}

// Used where a child runs without --instance: its poller topic is qrx/poller/<host>/status, and
// its discovery node is qrx_qrx_ followed by the host name.
QByteArray host() {
    return QSysInfo::machineHostName().toUtf8();
}

} // namespace

// Each slot builds and stops its own broker, directory and children, so the slots can run alone or
// in any order; children are stopped explicitly wherever their exit code is checked.
class PollInstancesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The service: two lines named in Chinese, two devices in discovery.
    // A one-off run of the same instance is refused; one with its own
    // --instance polls the same line and ends, and the service's entities
    // stay available, its configurations in place; one whose port the
    // service holds never says the service's modules offline.
    void aOneOffRunNextToTheServiceLeavesItsEntitiesAlone() {
        // Checked before anything is started, so a machine without the broker fails at once
        // instead of hanging in the waits.
        REQUIRE_BROKER();
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        // A second simulator, on a path of its own, serves the second line; its spec starts with
        // module 5, the one that line polls.
        Modsim second;
        QVERIFY(second.start({"5:rtu:2"}));
        QTemporaryDir dir;
        // The host:port text shared by the configuration and every one-off run's --mqtt, so all
        // processes reach the same broker.
        const QString broker1 = QStringLiteral("127.0.0.1:%1").arg(broker.port());
        // The first line polls port "sim" with module 1 and module 17 in ASCII, and the second
        // polls the simulator above with module 5; both poll every 100 ms, and discovery goes
        // under the prefix ha.
        const QString config = write(dir, QStringLiteral("plant.conf"),
                                     QStringLiteral("[mqtt]\nhost = \"%1\"\n"
                                                    "[discovery]\nprefix = \"ha\"\n"
                                                    "[[line]]\nport = \"sim\"\nname = \"一号窑\"\n"
                                                    "interval = 100\nmodules = [1, \"17:ascii\"]\n"
                                                    "[[line]]\nport = \"%2\"\nname = \"二号窑\"\n"
                                                    "interval = 100\nmodules = [5]\n")
                                         .arg(broker1, second.path())
                                         .toUtf8());
        const QProcessEnvironment env = withLocks(dir.path());
        // Subscribed to everything before the service starts, so the first online statuses are
        // recorded as live messages.
        Subscriber sub(broker.port(), "#");
        QVERIFY(waitSubscribed(sub));
        Child service;
        service.setEnvironment(env);
        QVERIFY(service.start(Poll, {"--config", config}));
        const QByteArray node = "qrx_qrx_" + host(); // an ASCII host name keeps its id
        const QByteArray one = "e4b880e58fb7e7aa91"; // 一号窑
        const QByteArray two = "e4ba8ce58fb7e7aa91"; // 二号窑
        // Reads every retained discovery config of this node afresh at each call; it is called
        // again after each one-off run to show the service's configs were left as they were.
        auto configs = [&] { return retainedUnder(broker.port(), "ha/+/" + node + "/+/config"); };
        // Waits until the full count is retained; on failure it prints the count actually found
        // together with the service's stderr.
        QVERIFY2(QTest::qWaitFor([&] { return configs().size() == 47 + 48 + 47; }, 20000),
                 qPrintable(QString::number(configs().size()) + service.err()));
        // A reading from one module on each line shows that both lines are polled before the
        // configs are captured.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !sub.on("qrx/二号窑/5/reading").isEmpty() &&
                       !sub.on("qrx/一号窑/17/reading").isEmpty();
            },
            10000));
        // Two devices, each line's name in its topics as it is.
        const QMap<QByteArray, QByteArray> before = configs();
        // Topics and identifiers carry the line name in the form held in one and two, while the
        // device name, the state topic and the reading's line member keep the Chinese text as
        // written.
        const QJsonObject kiln1 =
            json(before.value("ha/sensor/" + node + "/" + one + "_1_t0/config"));
        const QJsonObject kiln2 =
            json(before.value("ha/sensor/" + node + "/" + two + "_5_t0/config"));
        QCOMPARE(kiln1[QStringLiteral("device")][QStringLiteral("identifiers")][0].toString(),
                 QString::fromUtf8(node + "_" + one + "_1"));
        QCOMPARE(kiln2[QStringLiteral("device")][QStringLiteral("identifiers")][0].toString(),
                 QString::fromUtf8(node + "_" + two + "_5"));
        QCOMPARE(kiln1[QStringLiteral("device")][QStringLiteral("name")].toString(),
                 QStringLiteral("一号窑 地址1"));
        QCOMPARE(kiln1[QStringLiteral("state_topic")].toString(),
                 QStringLiteral("qrx/一号窑/1/reading"));
        QCOMPARE(kiln1[QStringLiteral("default_entity_id")].toString(),
                 QString::fromUtf8("sensor.qrx_" + one + "_1_t0"));
        QCOMPARE(json(sub.on("qrx/二号窑/5/reading").value(0))[QStringLiteral("line")].toString(),
                 QStringLiteral("二号窑"));

        // The same instance again: refused, naming --instance.
        Child same;
        // Same lock folder, same port and line name, and no --instance, so this run is the same
        // instance as the service: it must exit with code 2 and mention --instance.
        same.setEnvironment(env);
        QVERIFY(same.start(Poll, {"--port", "sim", "--name", "一号窑", "--module", "1", "--count",
                                  "2", "--mqtt", broker1}));
        QVERIFY(same.waitForEnd(10000));
        QCOMPARE(same.exitCode(), 2);
        QVERIFY2(same.err().contains(QStringLiteral("--instance")), qPrintable(same.err()));

        // Its own instance, the same line and modules: it polls them and
        // says them offline when it ends; the service says them online again.
        sub.clear();
        Child oneOff;
        oneOff.setEnvironment(env);
        // --count 3 bounds the run; it polls the service's line and modules under the instance
        // name one-off.
        QVERIFY(oneOff.start(Poll, {"--port", "sim", "--name", "一号窑", "--module", "1",
                                    "--module", "17:ascii", "--count", "3", "--mqtt", broker1,
                                    "--instance", "one-off"}));
        QVERIFY(oneOff.waitForEnd(20000));
        QCOMPARE(oneOff.exitCode(), 0);
        // The one-off run's end says module 1 offline, and the live subscriber records that even
        // though the service restores it later.
        QVERIFY(sub.on("qrx/一号窑/1/status").contains("offline"));
        QCOMPARE(retainedOn(broker.port(), "qrx/poller/one-off/status"), QByteArray("offline"));
        // The service, started without --instance, keeps its host-named poller topic online
        // throughout.
        QCOMPARE(retainedOn(broker.port(), "qrx/poller/" + host() + "/status"),
                 QByteArray("online"));
        // The service must notice the foreign offline and republish online for both modules within
        // 10 s.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return retainedOn(broker.port(), "qrx/一号窑/1/status") == "online" &&
                                retainedOn(broker.port(), "qrx/一号窑/17/status") == "online";
                     },
                     10000),
                 qPrintable(service.err()));
        // The service's log must name the topic another program changed, and the instance one-off
        // that also publishes the line.
        QVERIFY2(
            service.err().contains(QStringLiteral("qrx/一号窑/1/status 被别的程序改为“offline”")),
            qPrintable(service.err()));
        QVERIFY2(service.err().contains(QStringLiteral("线路“一号窑”也由实例“one-off”发布")),
                 qPrintable(service.err()));
        // The one-off run has no --discovery, so the service's retained configs must equal the
        // earlier snapshot exactly.
        QCOMPARE(configs(), before);

        // A one-off run whose port the service holds: its line is down all
        // along, and the service's module is never said offline.
        sub.clear();
        Child blocked;
        blocked.setEnvironment(env);
        // Opens the second line's port, which the service holds, for 2 seconds under the instance
        // name blocked; it exits with 1 after logging 自动重试.
        QVERIFY(
            blocked.start(Poll, {"--port", second.path(), "--name", "二号窑", "--module", "5",
                                 "--duration", "2", "--mqtt", broker1, "--instance", "blocked"}));
        QVERIFY(blocked.waitForEnd(20000));
        QCOMPARE(blocked.exitCode(), 1);
        QVERIFY2(blocked.err().contains(QStringLiteral("自动重试")), qPrintable(blocked.err()));
        // Half a second lets any late status or event from the blocked run reach the subscriber
        // before the checks.
        QTest::qWait(500);
        QVERIFY2(!sub.on("qrx/二号窑/5/status").contains("offline"),
                 qPrintable(sub.on("qrx/二号窑/5/status").join(' ')));
        // The service's retained status for module 5 is untouched.
        QCOMPARE(retainedOn(broker.port(), "qrx/二号窑/5/status"), QByteArray("online"));
        QVERIFY(sub.on("qrx/二号窑/5/event").isEmpty()); // no "communication lost" of its own
        QCOMPARE(configs(), before);
        // The service ends on SIGTERM with exit code 0.
        QCOMPARE(service.stop(SIGTERM), 0);
    }

    // The stats: retained, at the start, every 10 s and at the end, each
    // line's counts as the summary has them.
    void theStatsTopicShowsEachLinesCounts() {
        REQUIRE_BROKER();
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        QTemporaryDir dir;
        Subscriber sub(broker.port(), "qrx/poller/#");
        QVERIFY(waitSubscribed(sub));
        Child poll;
        poll.setEnvironment(withLocks(dir.path()));
        // Module 99 is expected not to answer, so the counts include time-outs; the instance name
        // is Chinese and appears as written in the stats topic.
        QVERIFY(poll.start(Poll, {"--port", "sim", "--name", "kiln", "--module", "1", "--module",
                                  "99", "--interval", "100", "--mqtt",
                                  QStringLiteral("127.0.0.1:%1").arg(broker.port()), "--instance",
                                  "窑炉网关"}));
        const QByteArray topic = "qrx/poller/窑炉网关/stats";
        // Two stats messages, the one at the start and the first periodic one, mean the run has
        // been up for about 10 s, hence an uptime of at least 9.
        QVERIFY2(QTest::qWaitFor([&] { return sub.on(topic).size() >= 2; }, 15000),
                 qPrintable(poll.err()));
        const QJsonObject during = json(sub.on(topic).last());
        QVERIFY(during[QStringLiteral("uptime_s")].toInt() >= 9);
        const QJsonObject kilnDuring =
            during[QStringLiteral("lines")][QStringLiteral("kiln")].toObject();
        // At a 100 ms interval over about 10 s there are far more than 20 requests; the time-outs
        // come from module 99, and only module 1 is online.
        QVERIFY(kilnDuring[QStringLiteral("requests")].toInt() > 20);
        QVERIFY(kilnDuring[QStringLiteral("timeouts")].toInt() >= 3);
        QCOMPARE(kilnDuring[QStringLiteral("online")].toInt(), 1);
        // Stopping publishes the final retained stats, which a fresh subscriber reads next.
        QCOMPARE(poll.stop(SIGTERM), 0);

        // The last, retained; the same figures as the summary's line.
        const QJsonObject last = json(retainedOn(broker.port(), topic));
        QCOMPARE(last[QStringLiteral("instance")].toString(), QStringLiteral("窑炉网关"));
        QCOMPARE(last[QStringLiteral("queue")].toInt(), 0);
        QCOMPARE(last[QStringLiteral("dropped")].toInt(), 0);
        const QJsonObject kiln = last[QStringLiteral("lines")][QStringLiteral("kiln")].toObject();
        // The modules are listed in the order given on the command line.
        QCOMPARE(kiln[QStringLiteral("modules")].toArray(), (QJsonArray{1, 99}));
        for (const char* key : {"requests", "replies", "timeouts", "check_errors", "stale",
                                "refusals", "readings", "published", "online"})
            QVERIFY2(kiln.contains(QLatin1String(key)), key);
        // Every reading was published, so the two counters are equal.
        QCOMPARE(kiln[QStringLiteral("published")], kiln[QStringLiteral("readings")]);
        // The summary on stderr has a row starting with the line name followed by eight numbers,
        // nine fields in all; the last such row is kept.
        QString row;
        for (const QString& line : poll.err().split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("kiln ")) &&
                line.split(' ', Qt::SkipEmptyParts).size() == 9)
                row = line;
        QVERIFY2(!row.isEmpty(), qPrintable(poll.err()));
        // Drops the line name, leaving the eight figures in the order listed below.
        const QStringList figures = row.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(1);
        const char* const order[] = {"requests", "replies",  "timeouts", "check_errors",
                                     "stale",    "refusals", "readings", "published"};
        // Each printed figure must equal the stats member of the same name.
        for (int i = 0; i < 8; ++i)
            QCOMPARE(QString::number(kiln[QLatin1String(order[i])].toInt()), figures[i]);
    }

    // Report by exception: the broker gets a reading when a channel moved
    // by the deadband (0.5 °C in tenths) or the heartbeat is due; the data
    // log keeps every reading; a module without a deadband has all.
    void aDeadbandSendsAFractionWhileTheLogsKeepAll() {
        REQUIRE_BROKER();
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        QTemporaryDir dir;
        // A 50 ms interval and a log file name for the whole run, one broker, and line kiln with
        // module 17 in ASCII plus module 1 described in a [[line.module]] table with scale 0.1, a
        // unit, deadband 0.5 and heartbeat 2; module 17 has no deadband.
        const QString config =
            write(dir, QStringLiteral("deadband.conf"),
                  QStringLiteral("interval = 50\nlog = \"kiln.csv\"\n"
                                 "[mqtt]\nhost = \"127.0.0.1:%1\"\n"
                                 "[[line]]\nport = \"sim\"\nname = \"kiln\"\n"
                                 "modules = [\"17:ascii\"]\n"
                                 "[[line.module]]\naddress = 1\nscale = 0.1\n"
                                 "unit = \"°C\"\ndeadband = 0.5\nheartbeat = 2\n")
                      .arg(broker.port())
                      .toUtf8());
        Subscriber sub(broker.port(), "qrx/kiln/+/reading");
        QVERIFY(waitSubscribed(sub));
        Child poll;
        poll.setEnvironment(withLocks(dir.path()));
        // --duration 6 ends the run by itself, with exit code 0 expected.
        QVERIFY(poll.start(Poll, {"--config", config, "--duration", "6"}));
        QVERIFY(poll.waitForEnd(20000));
        QCOMPARE(poll.exitCode(), 0);
        // Lets the last messages arrive before counting.
        QTest::qWait(300);
        // Counts a log file's non-empty rows minus one, taking the first row as a header; a
        // missing or empty file gives -1.
        auto logged = [&](const char* file) {
            QFile f(dir.filePath(QLatin1String(file)));
            f.open(QIODevice::ReadOnly);
            return QString::fromUtf8(f.readAll())
                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       .size() -
                   1;
        };
        const QList<QByteArray> ones = sub.on("qrx/kiln/1/reading");
        // The logs come per module, kiln-1.csv and kiln-17.csv, beside the configured kiln.csv.
        const int readings1 = logged("kiln-1.csv");
        // At 50 ms over 6 s the log holds well over 10 rows, and the broker must get at least
        // three but fewer than were logged, showing the deadband held some back.
        QVERIFY2(readings1 >= 10, qPrintable(QString::number(readings1)));
        QVERIFY2(ones.size() >= 3 && ones.size() < readings1,
                 qPrintable(QStringLiteral("%1 of %2").arg(ones.size()).arg(readings1)));
        // Each published after the first: a channel moved by 0.5 or 2 s went by.
        for (qsizetype i = 1; i < ones.size(); ++i) {
            // Each published reading is compared with the previous published one, not with the
            // previous logged one.
            const QJsonObject a = json(ones[i - 1]);
            const QJsonObject b = json(ones[i]);
            double moved = 0;
            // The largest change over the eight scaled channels decides.
            for (int c = 0; c < 8; ++c)
                moved = std::max(moved, std::abs(b[QStringLiteral("values")][c].toDouble() -
                                                 a[QStringLiteral("values")][c].toDouble()));
            // Milliseconds between the two readings' ISO timestamps with milliseconds.
            const qint64 ms =
                QDateTime::fromString(a[QStringLiteral("time")].toString(), Qt::ISODateWithMs)
                    .msecsTo(QDateTime::fromString(b[QStringLiteral("time")].toString(),
                                                   Qt::ISODateWithMs));
            // The 1e-9 absorbs rounding in tenths, and 1900 ms leaves 100 ms of slack under the 2
            // s heartbeat; for example 23.4 then 23.8 °C only 1.2 s later fails.
            QVERIFY2(moved >= 0.5 - 1e-9 || ms >= 1900,
                     qPrintable(QStringLiteral("moved %1 in %2 ms").arg(moved).arg(ms)));
        }
        const QJsonObject first = json(ones.value(0));
        QCOMPARE(first[QStringLiteral("unit")].toString(), QStringLiteral("°C"));
        // values are the raw channels times the scale of 0.1: a channel of 235 must give 23.5.
        for (int c = 0; c < 8; ++c)
            QCOMPARE(first[QStringLiteral("values")][c].toDouble(),
                     first[QStringLiteral("channels")][c].toInt() / 10.0);
        // Without a deadband, every reading; raw only.
        QCOMPARE(sub.on("qrx/kiln/17/reading").size(), logged("kiln-17.csv"));
        // Module 17 has no scale, so its payload has no values member.
        QVERIFY(!json(sub.on("qrx/kiln/17/reading").value(0)).contains(QStringLiteral("values")));
    }

    // A module taken out of the configuration: its retained status, state
    // and discovery go at the next start, unless another instance that is
    // online polls it.
    void aModuleRemovedFromTheConfigurationIsClearedEverywhere() {
        REQUIRE_BROKER();
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        QTemporaryDir dir;
        const QProcessEnvironment env = withLocks(dir.path());
        const QString broker1 = QStringLiteral("127.0.0.1:%1").arg(broker.port());
        // The discovery prefix ha and the instance gw are appended to every run, so the first and
        // last runs are the same instance.
        const QStringList mqtt{"--mqtt", broker1, "--discovery", "ha", "--instance", "gw"};
        // Builds the arguments for the given modules, starts the child with the slot's
        // environment, and returns whether it started.
        auto run = [&](const QStringList& modules, Child& poll) {
            QStringList args{"--port", "sim", "--name", "kiln", "--interval", "100"};
            for (const QString& m : modules)
                args << "--module" << m;
            poll.setEnvironment(env);
            return poll.start(Poll, args + mqtt);
        };
        {
            // Scoped so that the first run is stopped and destroyed before the next ones start.
            Child before;
            QVERIFY(run({"1", "17:ascii", "200"}, before));
            // Module 200's retained state being a JSON object shows the run has polled it.
            QVERIFY2(
                QTest::qWaitFor(
                    [&] { return retainedOn(broker.port(), "qrx/kiln/200/state").startsWith("{"); },
                    15000),
                qPrintable(before.err()));
            QCOMPARE(before.stop(SIGTERM), 0);
        }
        // After a clean stop module 17 is offline, but its state and gw's discovery configs stay
        // retained, and the next run must clear them.
        QCOMPARE(retainedOn(broker.port(), "qrx/kiln/17/status"), QByteArray("offline"));
        QVERIFY(retainedOn(broker.port(), "qrx/kiln/17/state").startsWith("{"));
        QVERIFY(!retainedUnder(broker.port(), "ha/+/qrx_qrx_gw/+/config").isEmpty());

        // Module 200 moved to another poller, which is online.
        Child other;
        // Instance other polls module 200 and must show it in its stats, and so be online, before
        // the next gw run starts.
        other.setEnvironment(env);
        QVERIFY(other.start(Poll, {"--port", "sim", "--name", "kiln", "--module", "200", "--mqtt",
                                   broker1, "--instance", "other"}));
        QVERIFY(QTest::qWaitFor(
            [&] { return retainedOn(broker.port(), "qrx/poller/other/stats").contains("200"); },
            10000));

        Child after;
        // gw now has only module 1: it must clear 17 and leave 200, which other polls.
        QVERIFY(run({"1"}, after));
        // Waits for gw's log line saying module 17 of kiln is no longer in the configuration.
        QVERIFY2(
            after.waitFor(
                [&] { return after.err().contains(QStringLiteral("kiln 地址17 已不在配置中")); },
                10000),
            qPrintable(after.err()));
        // Lets the clearing messages reach the broker before the retained topics are read.
        QTest::qWait(500);
        // A cleared topic gives "(none)" from retainedOn.
        QCOMPARE(retainedOn(broker.port(), "qrx/kiln/17/status"), QByteArray("(none)"));
        QCOMPARE(retainedOn(broker.port(), "qrx/kiln/17/state"), QByteArray("(none)"));
        QCOMPARE(retainedOn(broker.port(), "qrx/kiln/1/status"), QByteArray("online"));
        QCOMPARE(retainedOn(broker.port(), "qrx/kiln/200/status"), QByteArray("online"));
        // Module 200 is polled by an online instance, so gw must not report it as removed.
        QVERIFY(!after.err().contains(QStringLiteral("地址200 已不在配置中")));
        // Only module 1's configs, 47 of them, may remain for node qrx_qrx_gw; any key without
        // /kiln_1_ fails the check.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto left = retainedUnder(broker.port(), "ha/+/qrx_qrx_gw/+/config");
                         for (auto it = left.begin(); it != left.end(); ++it)
                             if (!it.key().contains("/kiln_1_"))
                                 return false;
                         return left.size() == 47;
                     },
                     10000),
                 qPrintable(QString::number(
                     retainedUnder(broker.port(), "ha/+/qrx_qrx_gw/+/config").size())));
        // Both children end on SIGTERM with exit code 0.
        QCOMPARE(after.stop(SIGTERM), 0);
        QCOMPARE(other.stop(SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(PollInstancesTest)
#include "tst_pollinstances.moc"
