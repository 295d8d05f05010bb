// The modules' whole state through qrx-poll, against qrx-modsim modules
// whose alarm test turns an upper-limit alarm and an external input on and
// off: model 1 read with the console's input, output and control-output
// requests, models 2 and 3 from their channel data; the events in the
// events file, on standard output and on the broker, the retained state,
// the records with the state, and --readings-only as before.
#include "tests/tools/processes.h"
#include "tests/tools/subscriber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx::test;

namespace {

// Path of the poller under test, fixed when the test is built through the QRX_POLL_PATH macro.
const QString Poll = QStringLiteral(QRX_POLL_PATH);
// The three simulated modules at addresses 1 to 3 that the first test polls; the later checks
// expect address 1 to report no enables and address 2 to report nine.
const QStringList Modules{"1:rtu:1", "2:rtu:2", "3:rtu:3"};

// Reads a file as its non-empty lines. When the file cannot be opened, it returns one marker line
// naming the path, so the header comparison fails and shows which file was missing instead of
// comparing against an empty list.
QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("(missing %1)").arg(path)};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QJsonObject json(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

// The events of one module in the events file, as "kind channel state".
QStringList eventsOf(const QStringList& csv, int address) {
    QStringList out;
    for (const QString& line : csv) {
        const QStringList f = line.split(QLatin1Char(','));
        if (f.size() == 6 && f[2] == QString::number(address))
            out << QStringLiteral("%1 %2 %3").arg(f[3], f[4], f[5]);
    }
    return out;
}

} // namespace

class PollStateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs one poller over all three modules with JSON records, an events file and a broker. It
    // then checks that the three views of the same events agree: the events file, the summary and
    // the broker.
    void alarmsAndInputsBecomeEvents() {
        // The test needs a broker program; without one it fails with the reason from
        // Broker::missing() and is not skipped.
        if (Broker::program().isEmpty())
            QFAIL(qPrintable(Broker::missing()));
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        Subscriber sub(broker.port(), "qrx/#");
        // Waits until the broker has acknowledged the subscription, so events published early by
        // the poller are not lost.
        QVERIFY(QTest::qWaitFor([&] { return sub.subscriptions() >= 1; }, 5000));
        Modsim modsim;
        // An alarm cycle of 1500 makes the simulated alarm and input toggle several times within
        // the poller's 7.5 s run.
        QVERIFY(modsim.start(Modules, {}, {"--baud", "38400", "--alarm-cycle", "1500"}));
        QTemporaryDir dir;
        const QString events = dir.filePath(QStringLiteral("events.csv"));
        Child poll;
        // --interval 0 polls back to back and --state-interval 300 reads the state often.
        // --duration 7.5 makes the poller end by itself, which is why exit code 0 is expected.
        QStringList args{"--port", modsim.path(), "--name", "kiln", "--baud", "38400"};
        for (const char* m : {"1", "2", "3"})
            args << QStringLiteral("--module") << QLatin1String(m);
        args << QStringLiteral("--format") << QStringLiteral("json") << QStringLiteral("--events")
             << events << QStringLiteral("--mqtt")
             << QStringLiteral("127.0.0.1:%1").arg(broker.port()) << QStringLiteral("--duration")
             << QStringLiteral("7.5") << QStringLiteral("--interval") << QStringLiteral("0")
             << QStringLiteral("--state-interval") << QStringLiteral("300");
        QVERIFY(poll.start(Poll, args));
        QVERIFY(poll.waitForEnd(30000));
        QCOMPARE(poll.exitCode(), 0);

        // Each module's alarm and input: raised and cleared by turns, the
        // first state's active ones raised too.
        const QStringList csv = fileLines(events);
        // The header fixes the six columns that eventsOf relies on when it counts fields.
        QCOMPARE(csv.value(0), QStringLiteral("time,line,address,kind,channel,state"));
        for (int address : {1, 2, 3}) {
            const QStringList seen = eventsOf(csv, address);
            QStringList upper;
            QStringList input;
            // Every event must be on channel 0 and be either an upper alarm or an input. Each one
            // is sorted into its list with only the state word kept, taken by section(' ', 2).
            for (const QString& e : seen) {
                QVERIFY2(e.startsWith(QLatin1String("upper 0 ")) ||
                             e.startsWith(QLatin1String("input 0 ")),
                         qPrintable(e));
                (e.startsWith(QLatin1String("upper")) ? upper : input) << e.section(' ', 2);
            }
            // Three or more upper events means at least a raise, a clear and a raise again. On
            // failure the module's events are shown joined by '|'.
            QVERIFY2(upper.size() >= 3, qPrintable(seen.join(QLatin1Char('|'))));
            // The alarm test turns the alarm and the input on and off together, so their counts
            // must match.
            QCOMPARE(upper.size(), input.size());
            // Consecutive states must differ: a raise is never followed by another raise, nor a
            // clear by a clear.
            for (qsizetype i = 1; i < upper.size(); ++i)
                QVERIFY(upper[i] != upper[i - 1]);
            QCOMPARE(upper.first(), QStringLiteral("raised"));
        }
        // Counted in the summary.
        QVERIFY2(poll.err().contains(QStringLiteral("事件: %1").arg(csv.size() - 1)),
                 qPrintable(poll.err()));

        // The records carry the state; model 1 has no enables to report.
        QMap<int, QJsonObject> lastState;
        // Later records overwrite earlier ones, so each map entry ends as the last state seen for
        // that address. QMap keeps its keys sorted, which allows comparing keys() with {1, 2, 3}.
        for (const QString& line : poll.outLines()) {
            const QJsonObject r = json(line.toUtf8());
            if (r.contains(QStringLiteral("state")))
                lastState[r[QStringLiteral("address")].toInt()] =
                    r[QStringLiteral("state")].toObject();
        }
        QCOMPARE(lastState.keys(), (QList<int>{1, 2, 3}));
        for (const QJsonObject& s : lastState) {
            // Every model's state has 8 upper and 8 lower alarm bits, 4 inputs and 9 outputs, plus
            // a control entry.
            QCOMPARE(s[QStringLiteral("upper")].toArray().size(), 8);
            QCOMPARE(s[QStringLiteral("lower")].toArray().size(), 8);
            QCOMPARE(s[QStringLiteral("inputs")].toArray().size(), 4);
            QCOMPARE(s[QStringLiteral("outputs")].toArray().size(), 9);
            QVERIFY(s.contains(QStringLiteral("control")));
        }
        // A missing key would give an undefined value, and isNull() would be false for it. So this
        // passes only if model 1 reports enables as an explicit JSON null.
        QVERIFY(lastState[1][QStringLiteral("enables")].isNull());
        QCOMPARE(lastState[2][QStringLiteral("enables")].toArray().size(), 9);

        // The broker: the events (not retained) and the retained state.
        QVERIFY(QTest::qWaitFor([&] { return !sub.on("qrx/kiln/1/event").isEmpty(); }, 5000));
        int brokerEvents = 0;
        for (const Subscriber::Message& m : sub.messages()) {
            // State and other topics are skipped; only event messages are counted and checked.
            if (!m.topic.endsWith("/event"))
                continue;
            ++brokerEvents;
            QVERIFY(!m.retained);
            const QJsonObject e = json(m.payload);
            // With its number in the poller's count of messages.
            QCOMPARE(e.keys(),
                     (QStringList{"address", "channel", "kind", "line", "seq", "state", "time"}));
            QVERIFY(e[QStringLiteral("seq")].toInteger() > 0);
            QCOMPARE(e[QStringLiteral("line")].toString(), QStringLiteral("kiln"));
            // The topic must carry the address found in the payload, as in qrx/kiln/2/event for
            // address 2.
            QVERIFY(m.topic == "qrx/kiln/" +
                                   QByteArray::number(e[QStringLiteral("address")].toInt()) +
                                   "/event");
        }
        // Every line of the events file also reached the broker, one message each.
        QCOMPARE(brokerEvents, csv.size() - 1);
        // This subscriber connects after the poller has ended. Anything it receives therefore
        // comes from the broker's retained copies, at least one for each of the three modules.
        Subscriber late(broker.port(), "qrx/kiln/+/state");
        QVERIFY(QTest::qWaitFor([&] { return late.messages().size() >= 3; }, 5000));
        for (const Subscriber::Message& m : late.messages()) {
            QVERIFY(m.retained);
            const QJsonObject s = json(m.payload);
            QVERIFY(s.contains(QStringLiteral("time")));
            QVERIFY(s[QStringLiteral("seq")].toInteger() > 0);
            QCOMPARE(s[QStringLiteral("upper")].toArray().size(), 8);
        }
    }

    // In the default text format, an alarm cycle of 1000 within 3.5 s lets the upper alarm on
    // channel 0 both appear and clear, and lets external input 0 appear. The checks look for those
    // text lines for address 1.
    void textRecordsSayWhatChanged() {
        Modsim modsim;
        QVERIFY(modsim.start({"1:rtu:2"}, {}, {"--baud", "38400", "--alarm-cycle", "1000"}));
        Child poll;
        QVERIFY(poll.start(Poll, {"--port", modsim.path(), "--baud", "38400", "--module", "1",
                                  "--duration", "3.5"}));
        QVERIFY(poll.waitForEnd(20000));
        QCOMPARE(poll.exitCode(), 0);
        const QString out = poll.out();
        QVERIFY2(out.contains(QStringLiteral("地址1  上限报警 通道0 出现")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("地址1  上限报警 通道0 消除")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("地址1  外部输入0 出现")), qPrintable(out));
    }

    // With --readings-only, the poller must produce only the channel readings: no state columns,
    // no events and no state requests to the modules.
    void readingsOnlyIsAsBefore() {
        Modsim modsim;
        QVERIFY(
            modsim.start({"1:rtu:1", "2:rtu:2"}, {}, {"--baud", "38400", "--alarm-cycle", "500"}));
        Child poll;
        QVERIFY(poll.start(Poll,
                           {"--port", modsim.path(), "--baud", "38400", "--module", "1", "--module",
                            "2", "--format", "csv", "--count", "5", "--readings-only"}));
        QVERIFY(poll.waitForEnd(20000));
        QCOMPARE(poll.exitCode(), 0);
        const QStringList lines = poll.outLines();
        QCOMPARE(lines.value(0), QStringLiteral("time,line,address,ch0,ch1,ch2,ch3,ch4,ch5,ch6,"
                                                "ch7,aux"));
        // 11 lines = 1 header + 5 rounds × 2 modules.
        QCOMPARE(lines.size(), 11);
        // Eleven commas means twelve fields on every line, header included: the three leading
        // columns, eight channels and aux.
        for (const QString& l : lines)
            QCOMPARE(l.count(QLatin1Char(',')), 11);
        // No event count appears in the summary. Below, the pattern looks for the summary row of
        // address 1 with 7 in two columns: 2 start-up requests plus 5 channel reads.
        QVERIFY(!poll.err().contains(QStringLiteral("事件")));
        // Model 1 was asked only its identification, system information
        // and channel data: 2 + 5 requests.
        QVERIFY2(QRegularExpression(QStringLiteral("(?m)^\\S+\\s+1\\s+7\\s+7\\s"))
                     .match(poll.err())
                     .hasMatch(),
                 qPrintable(poll.err()));
    }

    // With CSV output and the state enabled, five state columns are appended. --state-interval
    // 60000 makes the state be read once within the four rounds.
    void csvRecordsHaveTheStateColumns() {
        Modsim modsim;
        QVERIFY(modsim.start({"1:rtu:1"}, {}, {"--baud", "38400"}));
        Child poll;
        QVERIFY(poll.start(Poll, {"--port", modsim.path(), "--baud", "38400", "--module", "1",
                                  "--format", "csv", "--count", "4", "--state-interval", "60000"}));
        QVERIFY(poll.waitForEnd(20000));
        QCOMPARE(poll.exitCode(), 0);
        const QStringList lines = poll.outLines();
        QCOMPARE(lines.value(0), QStringLiteral("time,line,address,ch0,ch1,ch2,ch3,ch4,ch5,ch6,"
                                                "ch7,aux,upper,lower,inputs,outputs,enables"));
        // The state once its three reads have come: bits, and no enables.
        const QStringList last = lines.last().split(QLatin1Char(','));
        // 17 fields = the 12 reading columns + upper, lower, inputs, outputs and enables.
        QCOMPARE(last.size(), 17);
        // Each state column is a string of bits, one character per bit; only the widths are
        // checked.
        QCOMPARE(last[12].size(), 8);
        QCOMPARE(last[13].size(), 8);
        QCOMPARE(last[14].size(), 4);
        QCOMPARE(last[15].size(), 10);
        // Model 1 has no enables, so its column is empty. In the summary, address 1 then shows 9 =
        // 2 start-up requests + 4 channel reads + 3 state reads.
        QCOMPARE(last[16], QString());
        // Model 1 was asked its inputs, outputs and control output besides.
        QVERIFY2(QRegularExpression(QStringLiteral("(?m)^\\S+\\s+1\\s+9\\s+9\\s"))
                     .match(poll.err())
                     .hasMatch(),
                 qPrintable(poll.err()));
    }
};

// Builds a main function that runs the slots in the order they are declared, without a GUI
// application.
QTEST_GUILESS_MAIN(PollStateTest)
#include "tst_pollstate.moc"
