// Writes from the plant through qrx-poll and a real broker: against
// independent modules of pymodbus (the coil and the register looked at on
// the module after each command), a table of commands and what became of
// them, with nothing written for those refused; a retained command; a line
// that is down. Against qrx-modsim: the order of commands and one write a
// second per target; the command topics subscribed to only when some module
// allows writes; Home Assistant's switches and numbers, their templates
// rendered with Jinja2 and used as Home Assistant uses them.
#include "tests/tools/processes.h"
#include "tests/tools/subscriber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <mosquitto.h>

using namespace qrx::test;

namespace {

// Path of the poller under test, fixed when the test is built through the QRX_POLL_PATH macro.
const QString Poll = QStringLiteral(QRX_POLL_PATH);

// Text that is not a JSON object gives an empty object, so later lookups yield undefined values
// and the comparisons fail instead of throwing.
QJsonObject json(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

// Publishes as the plant does, each message at QoS 1, in order.
class Publisher {
public:
    // Initialises the library, creates a client with a clean session, and connects with a 10 s
    // keepalive. It then starts the library's network thread. ok() is true only if both the
    // connect and the thread start succeeded.
    explicit Publisher(int port) {
        mosquitto_lib_init();
        m_client = mosquitto_new(nullptr, true, nullptr);
        // The && short-circuits, so the network thread is not started when the connection fails.
        m_ok = mosquitto_connect(m_client, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS &&
               mosquitto_loop_start(m_client) == MOSQ_ERR_SUCCESS;
    }
    // Disconnects first, then stops the network thread (forcing it if needed) before the client is
    // destroyed, so the thread no longer uses the client when it is freed.
    ~Publisher() {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
        mosquitto_lib_cleanup();
    }
    // Copying is deleted because each Publisher owns its client; two copies would both destroy it.
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;
    bool ok() const { return m_ok; }
    // Publishes at QoS 1 with the retain flag as given. The result tells only whether the library
    // accepted the message; the send does not wait for delivery.
    bool send(const QByteArray& topic, const QByteArray& payload, bool retain = false) {
        return mosquitto_publish(m_client, nullptr, topic.constData(), int(payload.size()),
                                 payload.constData(), 1, retain) == MOSQ_ERR_SUCCESS;
    }

private:
    mosquitto* m_client = nullptr;
    bool m_ok = false;
};

// The results received, oldest first.
QList<QJsonObject> results(const Subscriber& s) {
    QList<QJsonObject> out;
    for (const Subscriber::Message& m : s.messages())
        if (m.topic.endsWith("/result"))
            out << json(m.payload);
    return out;
}

// Returns an empty list when the file cannot be opened, so csv.value(0) is an empty string and the
// header comparison fails.
QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Writes the text as plant.conf in the temporary directory, replacing any earlier one. It returns
// the path, or an empty string when the file cannot be opened.
QString writeConfig(const QTemporaryDir& dir, const QString& text) {
    const QString path = dir.filePath(QStringLiteral("plant.conf"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(text.toUtf8());
    return path;
}

// The modules of the independent peer, behind a gateway on a TCP port.
class Peer {
public:
    // Stops the peer so no python3 process outlives a test that failed partway through.
    ~Peer() { stop(); }
    // Empty when it runs; else why not.
    QString start() {
        // Runs the peer script named by QRX_PLANT_PEER. Its first line on standard output
        // announces the TCP port of its gateway.
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QRX_PLANT_PEER)});
        if (!m_process.waitForStarted(10000))
            return QStringLiteral("python3 did not start");
        QByteArray first;
        // Polls until a first line arrives or the process has exited. A timeout, an early exit, or
        // a first line not starting with "port " all produce the message naming the first line and
        // the error output.
        if (!QTest::qWaitFor(
                [&] {
                    if (m_process.canReadLine())
                        first = m_process.readLine();
                    return !first.isEmpty() || m_process.state() == QProcess::NotRunning;
                },
                20000) ||
            !first.startsWith("port "))
            return QStringLiteral("pymodbus is missing or failed (%1%2): install the Debian "
                                  "package python3-pymodbus (scripts/deps.sh test)")
                .arg(QString::fromUtf8(first.trimmed()),
                     QString::fromUtf8(m_process.readAllStandardError()));
        // mid(5) drops the "port " prefix: "port 5020" gives 5020.
        m_port = first.mid(5).trimmed().toInt();
        return {};
    }
    int port() const { return m_port; }
    // What unit `unit` holds and was written, now.
    QJsonObject dump(int unit) {
        // One request per call. The answer is a single JSON line keyed by unit number as a string,
        // and "1" selects unit 1.
        m_process.write("dump\n");
        QByteArray line;
        // An empty object when it does not answer.
        (void)QTest::qWaitFor(
            [&] {
                if (m_process.canReadLine())
                    line = m_process.readLine();
                return !line.isEmpty();
            },
            10000);
        // If no line came within 10 s, the empty line fails to parse and the lookup gives an empty
        // object, so the counts compared afterwards fail.
        return json(line)[QString::number(unit)].toObject();
    }
    // Its modules leave the line: the gateway closes.
    void stop() {
        // Calling stop twice is harmless: the second call returns at once once the process has
        // ended.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Closing its standard input asks the peer to finish. If it has not ended within 10 s, it
        // is killed and given 5 s more.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    // The peer process, whose standard input and output carry the "dump" exchange.
    QProcess m_process;
    // Gateway port read from the peer's first line; 0 until start succeeds.
    int m_port = 0;
};

// qrx-modsim on a pseudo-terminal, every frame in its output.
struct Simulator {
    // The modsim process, whose output is searched both for its pseudo-terminal and for the frames
    // it received.
    Child child;
    // Pseudo-terminal device the poller's line is given as its port; empty until start finds it.
    QString path;
    bool start(const QStringList& modules) {
        // --verbose makes modsim print every frame, which writes() relies on.
        QStringList args{"--baud", "38400", "--verbose"};
        for (const QString& m : modules)
            args << QStringLiteral("--module") << m;
        // The simulator counts as started only once its running banner has appeared within 10 s.
        if (!child.start(QStringLiteral(QRX_MODSIM_PATH), args) ||
            !child.waitFor([&] { return child.out().contains(QStringLiteral("运行中")); }, 10000))
            return false;
        // The pseudo-terminal path is the rest of the labelled line, found with the multiline
        // option because it can be any line of the output.
        path = QRegularExpression(QStringLiteral("^伪终端: (\\S+)$"),
                                  QRegularExpression::MultilineOption)
                   .match(child.out())
                   .captured(1);
        return !path.isEmpty();
    }
    // The writes (functions 5 and 6) that reached the modules: "HH:mm:ss.zzz <frame>".
    QStringList writes() {
        QStringList out;
        // Matches received frames whose second byte is function 05 or 06. It captures the
        // timestamp and the frame from its address byte on, so the CRC is included.
        static const QRegularExpression write(
            QStringLiteral("^(\\S+) 收 .*: ([0-9A-F]{2} 0[56] .*)$"));
        for (const QString& line : child.outLines()) {
            const auto m = write.match(line);
            if (m.hasMatch())
                out << m.captured(1) + QLatin1Char(' ') + m.captured(2);
        }
        return out;
    }
};

} // namespace

class PollWritesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every test here needs a broker, so failing here stops the whole run with the reason.
    void initTestCase() {
        if (Broker::program().isEmpty())
            QFAIL(qPrintable(Broker::missing()));
    }

    // One command after another, each answered before the next: what the
    // module holds afterwards, what was written to it, and the result.
    void commandsOnIndependentModules() {
        // The peer is started first, because the poller's config needs its port.
        Peer peer;
        const QString failed = peer.start();
        if (!failed.isEmpty())
            QFAIL(qPrintable(failed));
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        Subscriber sub(broker.port(), "qrx/#");
        // The subscription is confirmed before anything is published, so the first result is not
        // missed.
        QVERIFY(QTest::qWaitFor([&] { return sub.subscriptions() >= 1; }, 5000));
        Publisher plant(broker.port());
        QVERIFY(plant.ok());
        // A command retained before the poller starts is never carried out.
        QVERIFY(plant.send("qrx/plant/1/set/output/4", "ON", true));
        QTemporaryDir dir;
        const QString events = dir.filePath(QStringLiteral("events.csv"));
        // Module 2 is polled but has no allow_writes. Module 1 allows outputs, enables and
        // setpoints in -50..600. Events go to a file that is checked at the end.
        const QString config = writeConfig(
            dir, QStringLiteral("instance = \"writes-peer\"\nevents = \"%1\"\n"
                                "[mqtt]\nhost = \"127.0.0.1:%2\"\n"
                                "[[line]]\nport = \"tcp://127.0.0.1:%3\"\nname = \"plant\"\n"
                                "baud = 38400\nmodules = [2]\n"
                                "[[line.module]]\naddress = 1\n"
                                "allow_writes = [\"output\", \"enable\", \"setpoint\"]\n"
                                "setpoint_min = -50\nsetpoint_max = 600\n")
                     .arg(events)
                     .arg(broker.port())
                     .arg(peer.port()));
        Child poll;
        // A 200 ms interval keeps the state fresh between commands.
        QVERIFY(poll.start(Poll, {"--config", config, "--interval", "200"}));
        // Polled, its set temperatures read (the state carries them).
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // Waits until the state reports setpoint 1 as 325, which shows the set
                         // temperatures have been read before any command is sent.
                         Subscriber::Message m;
                         return sub.last("qrx/plant/1/state", &m) &&
                                json(m.payload)[QStringLiteral("setpoints")][1].toInt() == 325;
                     },
                     20000),
                 qPrintable(poll.err()));
        // By then the retained output/4 command has been answered, and it is the only result.
        QVERIFY(QTest::qWaitFor([&] { return results(sub).size() == 1; }, 5000));
        QCOMPARE(results(sub)[0][QStringLiteral("outcome")].toString(), QStringLiteral("refused"));
        QVERIFY(results(sub)[0][QStringLiteral("reason")].toString().startsWith(
            QStringLiteral("保留的命令不执行")));

        // One command, the result expected for it, and what the module's write log must gain.
        struct Row {
            const char* topic;
            QByteArray payload;
            bool retain;
            const char* outcome;
            QString reason;   // the start of it
            QJsonArray write; // [function, address, [values]] on unit 1; empty: nothing
        };
        // Worked targets: output n is coil n; enable n is coil 36 + n (enable/2 is coil 38);
        // setpoint n is register 0x200 + n (setpoint/1 is 513). -5 is written as 65531, i.e. 65536
        // - 5 in 16 bits. Lowercase "off" is accepted.
        const QList<Row> rows{
            {"1/set/output/3",
             "ON",
             false,
             "done",
             QStringLiteral("已写入并回读核对"),
             {5, 3, QJsonArray{1}}},
            {"1/set/enable/2",
             "ON",
             false,
             "done",
             QStringLiteral("已写入并回读核对"),
             {5, 38, QJsonArray{1}}},
            {"1/set/setpoint/1",
             "250",
             false,
             "done",
             QStringLiteral("已写入并回读核对"),
             {6, 513, QJsonArray{250}}},
            {"1/set/setpoint/7",
             "-5",
             false,
             "done",
             QStringLiteral("已写入并回读核对"),
             {6, 519, QJsonArray{65531}}},
            {"1/set/output/3",
             "off",
             false,
             "done",
             QStringLiteral("已写入并回读核对"),
             {5, 3, QJsonArray{0}}},
            {"1/set/output/8",
             "ON",
             false,
             "refused",
             QStringLiteral("模块拒绝：非法数据地址（异常码 02）"),
             {}},
            {"1/set/setpoint/1", "601", false, "refused", QStringLiteral("601 超出允许的范围"), {}},
            {"1/set/setpoint/1", "warm", false, "refused", QStringLiteral("“warm”不是数"), {}},
            {"1/set/output/9", "ON", false, "refused", QStringLiteral("输出号应为 0～8"), {}},
            {"1/set/output/0", "1", false, "refused", QStringLiteral("“1”应为 ON 或 OFF"), {}},
            {"1/set/valve/0", "ON", false, "refused", QStringLiteral("未知的命令“valve”"), {}},
            {"2/set/output/0",
             "ON",
             false,
             "not_allowed",
             QStringLiteral("模块不接受写入（配置中没有 allow_writes）"),
             {}},
            {"1/set/enable/0", "ON", true, "refused", QStringLiteral("保留的命令不执行"), {}},
        };
        // Each command is sent only after the previous one has its result, so the growth of the
        // write log can be attributed to one command.
        for (const Row& row : rows) {
            const QByteArray topic = QByteArray("qrx/plant/") + row.topic;
            // The write log before the command, to measure what this one added.
            const QJsonArray before = peer.dump(1)[QStringLiteral("writes")].toArray();
            // The count of results so far; the wait below is for one more.
            const qsizetype answered = results(sub).size();
            QVERIFY(plant.send(topic, row.payload, row.retain));
            QVERIFY2(QTest::qWaitFor([&] { return results(sub).size() > answered; }, 10000),
                     row.topic);
            const QJsonObject r = results(sub).last();
            // The result echoes the full topic and payload as sent, its outcome, and a reason
            // starting with the row's text.
            QCOMPARE(r[QStringLiteral("topic")].toString(), QString::fromUtf8(topic));
            QCOMPARE(r[QStringLiteral("value")].toString(), QString::fromUtf8(row.payload));
            QCOMPARE(r[QStringLiteral("outcome")].toString(), QLatin1String(row.outcome));
            QVERIFY2(r[QStringLiteral("reason")].toString().startsWith(row.reason),
                     qPrintable(r[QStringLiteral("reason")].toString()));
            QVERIFY(r[QStringLiteral("seq")].toInteger() > 0);
            // What reached the module: the write, or nothing.
            const QJsonObject now = peer.dump(1);
            const QJsonArray writes = now[QStringLiteral("writes")].toArray();
            // The log grows by exactly one write for a row that expects one and by none otherwise.
            // This includes output 8, which the module refused with exception 02.
            QCOMPARE(writes.size(), before.size() + (row.write.isEmpty() ? 0 : 1));
            if (row.write.isEmpty())
                continue;
            // The last write must be exactly [function, address, [value]].
            QCOMPARE(writes.last().toArray(), row.write);
            // And the module holds it.
            const int address = row.write[1].toInt();
            const int value = row.write[2][0].toInt();
            // Function 5 is checked in the coils at the address; function 6 in the setpoints at
            // address - 0x200, so 519 gives index 7.
            if (row.write[0].toInt() == 5)
                QCOMPARE(now[QStringLiteral("coils")][address].toInt(), value);
            else
                QCOMPARE(now[QStringLiteral("setpoints")][address - 0x200].toInt(), value);
        }
        // Module 2 was never written, since its command was not allowed.
        QCOMPARE(peer.dump(2)[QStringLiteral("writes")].toArray().size(), 0);
        // Coil 4 (the retained output/4) and coil 36 (the retained enable/0) are still 0.
        QCOMPARE(peer.dump(1)[QStringLiteral("coils")][4].toInt(), 0);
        QCOMPARE(peer.dump(1)[QStringLiteral("coils")][36].toInt(), 0);
        // The same retained topic again: said once only; a retained command
        // cleared (an empty retained message) is not one.
        const qsizetype answered = results(sub).size();
        // A second retained message on the topic already refused; it must not produce another
        // result.
        QVERIFY(plant.send("qrx/plant/1/set/enable/0", "OFF", true));
        // An empty retained payload only clears the retained message on the broker, so it is not
        // treated as a command.
        QVERIFY(plant.send("qrx/plant/1/set/output/7", "", true));
        // 1.5 s is the window in which any new result would have appeared.
        QTest::qWait(1500);
        QCOMPARE(results(sub).size(), answered);
        // The refusal of the retained enable/0 is logged once over the whole run, despite two
        // retained messages on it.
        QCOMPARE(poll.err().count(QStringLiteral("保留的命令不执行：qrx/plant/1/set/enable/0")), 1);
        // The state says what was written.
        Subscriber::Message state;
        // The latest state must reflect the writes from the table.
        QVERIFY(sub.last("qrx/plant/1/state", &state));
        const QJsonObject s = json(state.payload);
        // Enable 2 and setpoints 1 and 7 hold the values written in the table, the last as a
        // negative number.
        QCOMPARE(s[QStringLiteral("enables")][2].toInt(), 1);
        QCOMPARE(s[QStringLiteral("setpoints")][1].toInt(), 250);
        QCOMPARE(s[QStringLiteral("setpoints")][7].toInt(), -5);

        // The line down: refused at once, in words.
        peer.stop();
        // The poller must notice that the gateway has closed: it logs that it will retry
        // automatically.
        QVERIFY(
            poll.waitFor([&] { return poll.err().contains(QStringLiteral("自动重试")); }, 10000));
        // A command while the line is down.
        QVERIFY(plant.send("qrx/plant/1/set/output/0", "ON"));
        // answered + 1, because the two retained messages above added no result.
        QVERIFY(QTest::qWaitFor([&] { return results(sub).size() == answered + 1; }, 10000));
        QCOMPARE(results(sub).last()[QStringLiteral("outcome")].toString(),
                 QStringLiteral("refused"));
        QCOMPARE(results(sub).last()[QStringLiteral("reason")].toString(),
                 QStringLiteral("线路断开"));
        // SIGTERM must end the poller with exit code 0.
        QCOMPARE(poll.stop(SIGTERM), 0);

        // Every command answered is an event: in the events file with its
        // value and reason, and on the broker; results are not retained.
        const QList<QJsonObject> all = results(sub);
        // keys() is sorted, so the expected list is alphabetical.
        for (const QJsonObject& r : all)
            QCOMPARE(r.keys(), (QStringList{"address", "line", "outcome", "reason", "seq", "time",
                                            "topic", "value"}));
        const QStringList csv = fileLines(events);
        QCOMPARE(csv.value(0), QStringLiteral("time,line,address,kind,channel,state,value,reason"));
        QStringList written;
        // Communication events, such as the line going down, are not command results and are left
        // out.
        for (const QString& line : csv.mid(1))
            if (!line.contains(QStringLiteral(",communication,")))
                written << line;
        // Exactly one events-file line per result received.
        QCOMPARE(written.size(), all.size());
        // written[0] is the refused retained output/4, so written[1] is the first row of the
        // table, output 3 set ON.
        QVERIFY2(written[1].contains(QStringLiteral(",1,output,3,done,ON,已写入并回读核对")),
                 qPrintable(written[1]));
        int brokerEvents = 0;
        for (const Subscriber::Message& m : sub.messages()) {
            // No result is ever published as retained.
            QVERIFY(!(m.topic.endsWith("/result") && m.retained));
            // Counts the event messages that carry a topic key, i.e. the command events.
            if (m.topic.endsWith("/event") && json(m.payload).contains(QStringLiteral("topic")))
                ++brokerEvents;
        }
        // Every result also appeared on the broker as an event.
        QCOMPARE(brokerEvents, all.size());
    }

    // Commands for one module are carried out in the order they came; a
    // target is written at most once a second, a command that waits for
    // it replaced by a newer one, which says so.
    void inOrderAndOncePerSecond() {
        // Runs against modsim so each frame on the line, with its time, can be read back.
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        Simulator sim;
        QVERIFY(sim.start({"1:rtu:2"}));
        // Only the results are subscribed to, which keeps results(sub) to this line's module 1.
        Subscriber sub(broker.port(), "qrx/line/1/result");
        QVERIFY(QTest::qWaitFor([&] { return sub.subscriptions() >= 1; }, 5000));
        QTemporaryDir dir;
        // Module 1 allows outputs and setpoints 0..600 on a line named "line" on the simulator's
        // pseudo-terminal.
        const QString config = writeConfig(
            dir, QStringLiteral("instance = \"writes-order\"\n[mqtt]\nhost = \"127.0.0.1:%1\"\n"
                                "[[line]]\nport = \"%2\"\nname = \"line\"\nbaud = 38400\n"
                                "[[line.module]]\naddress = 1\n"
                                "allow_writes = [\"output\", \"setpoint\"]\n"
                                "setpoint_min = 0\nsetpoint_max = 600\n")
                     .arg(broker.port())
                     .arg(sim.path));
        Child poll;
        QVERIFY(poll.start(Poll, {"--config", config, "--interval", "500"}));
        // Waits until the poller reports it is connected.
        QVERIFY(poll.waitFor([&] { return poll.err().contains(QStringLiteral("已连接")); }, 10000));
        // One more second lets its start-up reads finish before the commands arrive.
        QTest::qWait(1000); // its start-up
        Publisher plant(broker.port());
        QVERIFY(plant.ok());
        // Five commands sent back to back without waiting, so several are pending at once.
        for (const auto& [topic, payload] :
             QList<QPair<QByteArray, QByteArray>>{{"output/5", "ON"},
                                                  {"output/5", "OFF"},
                                                  {"output/5", "ON"},
                                                  {"setpoint/0", "320"},
                                                  {"output/6", "ON"}})
            QVERIFY(plant.send("qrx/line/1/set/" + topic, payload));
        // Every command is answered, including the one replaced.
        QVERIFY(QTest::qWaitFor([&] { return results(sub).size() == 5; }, 10000));
        QStringList said;
        for (const QJsonObject& r : results(sub))
            said << QStringLiteral("%1 %2 %3")
                        .arg(r[QStringLiteral("topic")].toString().section('/', 4),
                             r[QStringLiteral("value")].toString(),
                             r[QStringLiteral("outcome")].toString());
        // Trace: the first ON is written. The OFF waits for output 5's one-second slot, and the
        // third ON replaces it, so the OFF is refused first. Both ONs are done; then, in arrival
        // order, setpoint 0 and output 6.
        QCOMPARE(said, (QStringList{"output/5 OFF refused", "output/5 ON done", "output/5 ON done",
                                    "setpoint/0 320 done", "output/6 ON done"}));
        // The replaced command's reason says that only the last one is carried out.
        QVERIFY(results(sub)[0][QStringLiteral("reason")].toString().contains(
            QStringLiteral("只执行最后一条")));
        // On the line: in that order, output 5 a second after its first write.
        const QStringList writes = sim.writes();
        // Four writes reached the line: ON, ON, setpoint 0, output 6; the replaced OFF never did.
        QCOMPARE(writes.size(), 4);
        QVERIFY(writes[0].endsWith(QStringLiteral("01 05 00 05 FF 00 9C 3B")));
        QVERIFY(writes[1].endsWith(QStringLiteral("01 05 00 05 FF 00 9C 3B")));
        // Register 0x0200 is setpoint 0, and 0x0140 is 320.
        QVERIFY(writes[2].contains(QStringLiteral("01 06 02 00 01 40")));
        QVERIFY(writes[3].contains(QStringLiteral("01 05 00 06 FF 00")));
        // Reads the timestamp at the start of write i.
        const auto at = [&](int i) {
            return QTime::fromString(writes[i].section(' ', 0, 0), QStringLiteral("HH:mm:ss.zzz"));
        };
        // The two writes to output 5 are at least 990 ms apart, a second less a small margin; all
        // writes are shown on failure.
        QVERIFY2(at(0).msecsTo(at(1)) >= 990, qPrintable(writes.join('\n')));
        QCOMPARE(poll.stop(SIGTERM), 0);
    }

    // The command topics are subscribed to only when some module of the
    // lines allows writes; a poller that allows none does not hear them.
    void commandTopicsOnlyWhenSomeModuleAllows_data() {
        // Each row gives the module sections appended to the config and whether the command filter
        // must be subscribed.
        QTest::addColumn<QString>("modules");
        QTest::addColumn<bool>("subscribed");
        const QString one = QStringLiteral("[[line.module]]\naddress = 1\n");
        // Module 1 without allow_writes: nothing allows writes, so nothing is subscribed.
        QTest::newRow("no allow-list") << one << false;
        // An empty allow_writes list counts as allowing nothing.
        QTest::newRow("an empty allow-list")
            << one + QStringLiteral("allow_writes = []\n") << false;
        // Module 2 allows outputs. That is enough to subscribe the whole line's filter, though
        // module 1 still may not be written.
        QTest::newRow("another module allows")
            << one + QStringLiteral("[[line.module]]\naddress = 2\nallow_writes = [\"output\"]\n")
            << true;
    }
    void commandTopicsOnlyWhenSomeModuleAllows() {
        QFETCH(QString, modules);
        QFETCH(bool, subscribed);
        Broker broker;
        // Logging everything makes the broker's log show the filters its clients subscribe to.
        QVERIFY2(broker.start(0, false, "log_type all\n"), qPrintable(broker.log()));
        Simulator sim;
        // Two modules, so the third row's module 2 exists on the line.
        QVERIFY(sim.start({"1:rtu:2", "2:rtu:2"}));
        Subscriber sub(broker.port(), "qrx/line/#");
        QVERIFY(QTest::qWaitFor([&] { return sub.subscriptions() >= 1; }, 5000));
        QTemporaryDir dir;
        const QString config = writeConfig(
            dir, QStringLiteral("instance = \"writes-none\"\n[mqtt]\nhost = \"127.0.0.1:%1\"\n"
                                "[[line]]\nport = \"%2\"\nname = \"line\"\nbaud = 38400\n%3")
                     .arg(broker.port())
                     .arg(sim.path, modules));
        Child poll;
        QVERIFY(poll.start(Poll, {"--config", config, "--interval", "200"}));
        Subscriber::Message state;
        // A state message shows the poller is connected and running, so any subscription it makes
        // has been made by now.
        QVERIFY2(QTest::qWaitFor([&] { return sub.last("qrx/line/1/state", &state); }, 10000),
                 qPrintable(poll.err()));
        static const QString filter = QStringLiteral("qrx/line/+/set/#");
        // The command filter appears in the broker's log only when some module allows writes.
        QCOMPARE(broker.log().contains(filter), subscribed);
        Publisher plant(broker.port());
        QVERIFY(plant.ok());
        QVERIFY(plant.send("qrx/line/1/set/output/0", "ON"));
        // When subscribed, module 1 still has no allow_writes, so its command is answered with
        // not_allowed.
        if (subscribed) {
            QVERIFY(QTest::qWaitFor([&] { return results(sub).size() == 1; }, 10000));
            QCOMPARE(results(sub)[0][QStringLiteral("outcome")].toString(),
                     QStringLiteral("not_allowed"));
        } else {
            // Unsubscribed, the poller never hears the command: no result within 1.5 s.
            QTest::qWait(1500);
            QVERIFY(results(sub).isEmpty());
        }
        // In every row, nothing is written to the modules.
        QVERIFY(sim.writes().isEmpty());
        QCOMPARE(poll.stop(SIGTERM), 0);
    }

    // Home Assistant: a switch for each allowed output and enable, a number
    // for each set temperature, available as the sensors are; their
    // templates rendered with Jinja2 against the state, and a switch and a
    // number used as Home Assistant uses them.
    void homeAssistantSwitchesAndNumbers() {
        // The template check needs Jinja2; without it the test fails and names the package.
        QProcess check;
        check.start(QStringLiteral("/usr/bin/python3"), {"-c", "import jinja2"});
        if (!check.waitForFinished(20000) || check.exitCode() != 0)
            QFAIL("Jinja2 is missing: install the Debian package python3-jinja2 "
                  "(scripts/deps.sh test does)");
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        Simulator sim;
        QVERIFY(sim.start({"1:rtu:2", "2:rtu:1"}));
        // Everything is subscribed to, including the discovery configs under the "ha" prefix.
        Subscriber sub(broker.port(), "#");
        QVERIFY(QTest::qWaitFor([&] { return sub.subscriptions() >= 1; }, 5000));
        QTemporaryDir dir;
        // Module 1 has scale 0.1, a unit, channel names and all three kinds of writes in 0..300.
        // Module 2 allows only enables.
        const QString config = writeConfig(
            dir, QStringLiteral("instance = \"writes-ha\"\n[mqtt]\nhost = \"127.0.0.1:%1\"\n"
                                "[discovery]\nprefix = \"ha\"\n"
                                "[[line]]\nport = \"%2\"\nname = \"kiln\"\nbaud = 38400\n"
                                "[[line.module]]\naddress = 1\nscale = 0.1\nunit = \"°C\"\n"
                                "names = [\"上\", \"中\", \"下\", \"烟道\", \"4\", \"5\", \"6\", "
                                "\"7\"]\n"
                                "allow_writes = [\"output\", \"enable\", \"setpoint\"]\n"
                                "setpoint_min = 0\nsetpoint_max = 300\n"
                                "[[line.module]]\naddress = 2\nallow_writes = [\"enable\"]\n")
                     .arg(broker.port())
                     .arg(sim.path));
        Child poll;
        QVERIFY(poll.start(Poll, {"--config", config, "--interval", "300"}));
        // Collects the switch and number configs, the latest message per topic.
        auto configs = [&] {
            QMap<QByteArray, QJsonObject> out;
            for (const Subscriber::Message& m : sub.messages())
                if (m.topic.endsWith("/config") &&
                    (m.topic.startsWith("ha/switch/") || m.topic.startsWith("ha/number/")))
                    out[m.topic] = json(m.payload);
            return out;
        };
        // True when a state of module 1 has arrived and passes the given test.
        auto stateHas = [&](const std::function<bool(const QJsonObject&)>& test) {
            Subscriber::Message m;
            return sub.last("qrx/kiln/1/state", &m) && test(json(m.payload));
        };
        // 9 outputs, 9 enables, 8 set temperatures of module 1; nothing of
        // module 2, whose model reports no enables.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // 26 = 9 outputs + 9 enables + 8 set temperatures of module 1. A numeric
                         // setpoints[0] shows the set temperatures have been read.
                         return configs().size() == 26 && stateHas([](const QJsonObject& s) {
                                    return s[QStringLiteral("setpoints")][0].isDouble();
                                });
                     },
                     20000),
                 qPrintable(QString::number(configs().size()) + poll.err()));
        const QMap<QByteArray, QJsonObject> all = configs();
        QJsonObject sensor;
        // The sensor config of module 1 channel 0 serves as the reference for availability and
        // device.
        for (const Subscriber::Message& m : sub.messages())
            if (m.topic.startsWith("ha/sensor/") && m.topic.contains("_1_t0/"))
                sensor = json(m.payload);
        QByteArray outputSwitch;
        QByteArray setpointNumber;
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QJsonObject& c = it.value();
            // Every switch and number belongs to module 1 of line kiln.
            QVERIFY2(it.key().contains("/kiln_1_"), it.key().constData());
            // Availability and device are the same as the sensor's, so Home Assistant shows them
            // on one device.
            QCOMPARE(c[QStringLiteral("availability")], sensor[QStringLiteral("availability")]);
            QCOMPARE(c[QStringLiteral("availability_mode")].toString(), QStringLiteral("all"));
            QCOMPARE(c[QStringLiteral("device")], sensor[QStringLiteral("device")]);
            QCOMPARE(c[QStringLiteral("state_topic")].toString(),
                     QStringLiteral("qrx/kiln/1/state"));
            const QString command = c[QStringLiteral("command_topic")].toString();
            // The command topic must name an allowed kind and an index 0..8.
            QVERIFY2(QRegularExpression(
                         QStringLiteral("^qrx/kiln/1/set/(output|enable|setpoint)/[0-8]$"))
                         .match(command)
                         .hasMatch(),
                     qPrintable(command));
            if (it.key().startsWith("ha/switch/")) {
                QCOMPARE(c[QStringLiteral("payload_on")].toString(), QStringLiteral("ON"));
                QCOMPARE(c[QStringLiteral("payload_off")].toString(), QStringLiteral("OFF"));
                if (command.endsWith(QLatin1String("output/3")))
                    outputSwitch = it.key();
            } else {
                // min and max come from setpoint_min and setpoint_max; step and unit come from
                // scale and unit.
                QCOMPARE(c[QStringLiteral("min")].toDouble(), 0.0);
                QCOMPARE(c[QStringLiteral("max")].toDouble(), 300.0);
                QCOMPARE(c[QStringLiteral("step")].toDouble(), 0.1);
                QCOMPARE(c[QStringLiteral("unit_of_measurement")].toString(), QStringLiteral("°C"));
                QCOMPARE(c[QStringLiteral("device_class")].toString(),
                         QStringLiteral("temperature"));
                if (command.endsWith(QLatin1String("setpoint/3"))) {
                    setpointNumber = it.key();
                    // The name is built from the fourth channel name in names followed by a fixed
                    // suffix.
                    QCOMPARE(c[QStringLiteral("name")].toString(), QStringLiteral("烟道设定温度"));
                }
            }
        }
        // Both entities used below were found.
        QVERIFY(!outputSwitch.isEmpty() && !setpointNumber.isEmpty());

        // Home Assistant turns the switch on and sets the number.
        Publisher ha(broker.port());
        // Sends exactly what Home Assistant would: the command topic with payload_on.
        QVERIFY(ha.send(all[outputSwitch][QStringLiteral("command_topic")].toString().toUtf8(),
                        all[outputSwitch][QStringLiteral("payload_on")].toString().toUtf8()));
        // "55.5" with scale 0.1 must be written as 555.
        QVERIFY(ha.send(all[setpointNumber][QStringLiteral("command_topic")].toString().toUtf8(),
                        "55.5"));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return stateHas([](const QJsonObject& s) {
                             // The state then shows output 3 on and setpoint 3 as 55.5, already
                             // scaled back.
                             return s[QStringLiteral("outputs")][3].toInt() == 1 &&
                                    s[QStringLiteral("setpoints")][3].toDouble() == 55.5;
                         });
                     },
                     10000),
                 qPrintable(poll.err()));
        // Only these two commands were sent, and both are done.
        QCOMPARE(results(sub).size(), 2);
        for (const QJsonObject& r : results(sub))
            QCOMPARE(r[QStringLiteral("outcome")].toString(), QStringLiteral("done"));
        // Two writes on the line. 0x0203 is setpoint 3, and 0x022B is 555.
        QCOMPARE(sim.writes().size(), 2);
        QVERIFY(sim.writes()[1].contains(QStringLiteral("01 06 02 03 02 2B"))); // 555

        // Every template, rendered as Home Assistant renders it, against the
        // state now: ON or OFF for the switches, the value for the numbers.
        Subscriber::Message last;
        // The latest state is the one every template is rendered against.
        QVERIFY(sub.last("qrx/kiln/1/state", &last));
        QJsonArray cases;
        // One case per config: its topic and its value_template.
        for (auto it = all.begin(); it != all.end(); ++it)
            cases.append(QJsonObject{
                {QStringLiteral("topic"), QString::fromUtf8(it.key())},
                {QStringLiteral("template"), it.value()[QStringLiteral("value_template")]}});
        QProcess render;
        // StrictUndefined makes any missing key raise an error. The script then exits non-zero and
        // its error output is shown.
        render.start(QStringLiteral("/usr/bin/python3"),
                     {"-c", "import sys, json, jinja2\n"
                            "env = jinja2.Environment(undefined=jinja2.StrictUndefined)\n"
                            "data = json.load(sys.stdin)\n"
                            "state = json.loads(data['state'])\n"
                            "out = {}\n"
                            "for c in data['cases']:\n"
                            "    t = env.from_string(c['template'])\n"
                            "    out[c['topic']] = t.render(value_json=state)\n"
                            "json.dump(out, sys.stdout)\n"});
        QVERIFY(render.waitForStarted());
        // The state is passed as the raw payload string, which the script parses into value_json.
        render.write(
            QJsonDocument(QJsonObject{{QStringLiteral("state"), QString::fromUtf8(last.payload)},
                                      {QStringLiteral("cases"), cases}})
                .toJson());
        // Closing the write channel lets json.load reach the end of its input.
        render.closeWriteChannel();
        QVERIFY(render.waitForFinished(30000));
        QVERIFY2(render.exitCode() == 0, render.readAllStandardError().constData());
        const QJsonObject rendered =
            QJsonDocument::fromJson(render.readAllStandardOutput()).object();
        // Every config's template was rendered.
        QCOMPARE(rendered.size(), all.size());
        const QJsonObject s = json(last.payload);
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QString value = rendered[QString::fromUtf8(it.key())].toString();
            // Splitting "qrx/kiln/1/set/output/3" and dropping the first four parts leaves
            // ["output", "3"].
            const QStringList target =
                it.value()[QStringLiteral("command_topic")].toString().split('/').mid(4);
            const int n = target.value(1).toInt();
            if (target.value(0) == QLatin1String("setpoint")) {
                QCOMPARE(value.toDouble(), s[QStringLiteral("setpoints")][n].toDouble());
                continue;
            }
            const QString bits = target.value(0) == QLatin1String("output")
                                     ? QStringLiteral("outputs")
                                     : QStringLiteral("enables");
            // A switch renders ON when its bit in outputs or enables is 1, and OFF otherwise.
            QCOMPARE(value, s[bits][n].toInt() ? QStringLiteral("ON") : QStringLiteral("OFF"));
        }
        // The two entities used above render what was just set.
        QCOMPARE(rendered[QString::fromUtf8(outputSwitch)].toString(), QStringLiteral("ON"));
        QCOMPARE(rendered[QString::fromUtf8(setpointNumber)].toString(), QStringLiteral("55.5"));
        QCOMPARE(poll.stop(SIGTERM), 0);
    }
};

// Builds a main function that runs the slots in order without a GUI application, each _data
// function providing rows for its test.
QTEST_GUILESS_MAIN(PollWritesTest)
#include "tst_pollwrites.moc"
