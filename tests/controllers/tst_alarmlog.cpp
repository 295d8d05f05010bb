// The alarm list: each alarm's state through acknowledgement and return, the
// alarm points (a flapping one), the counts, the sound of a new alarm,
// chatter, the day's file (lines, reading back, days, a new day, a
// folder that cannot be written, a program killed after showing events),
// the export, and events from the console's own polling and from the
// overview on the simulated line.
#include "controllers/alarmfeed.h"
#include "controllers/alarmlog.h"
#include "tests/controllers/overviewline.h"
#include "tests/support/moduleevents.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace qrx;
using namespace qrx::test;
using Kind = ModuleEvent::Kind;
using State = AlarmState;

namespace {

const QDateTime T0 = EventsT0;

// Reads the whole file as UTF-8 and splits it on CRLF, dropping empty pieces so the final line
// ending adds no line. A file that cannot be opened gives an empty list, so a size comparison on
// it fails instead of the test stopping.
QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The writer the kill test runs as a child: events of `count` changes to the
// day's file in `folder`, each said on standard output once shown, then the
// first two acknowledged; then it waits to be killed.
int runWriter(int argc, char** argv) {
    // The child needs its own application object because main returns into this function before it
    // builds one.
    QCoreApplication app(argc, argv);
    // The arguments are "--writer", then the folder, then the count; with fewer the child exits
    // with 2 and never prints "acknowledged", so the parent's wait times out.
    if (argc < 4)
        return 2;
    FakeClock clock;
    // An hour after T0 keeps the clock on T0's day, which is the day's file the parent loads after
    // the kill.
    clock.time = T0.addSecs(3600);
    AlarmLog log(clock, QString::fromLocal8Bit(argv[2]));
    const int count = atoi(argv[3]);
    for (int k = 0; k < count; ++k) {
        // Event k is channel k / 2, raised when k is even. For a count of 7 that gives channels 0
        // to 2 raised then cleared, and channel 3 raised only.
        log.add(change(k, Kind::UpperAlarm, k / 2, k % 2 == 0));
        // Printed only after add() has returned, so each "shown" line on standard output stands
        // for an event the log has already taken.
        std::printf("shown %d\n", k);
        std::fflush(stdout);
    }
    log.acknowledge({0, 2});
    std::printf("acknowledged\n");
    std::fflush(stdout);
    // Sleeps for good: the only way out is the parent's SIGKILL, so no destructor runs and nothing
    // is written after this point.
    for (;;)
        QThread::sleep(1);
}

} // namespace

class AlarmLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QSignalSpy can only record arguments of registered types; these two travel in the log's and
    // feed's signals.
    void initTestCase() {
        qRegisterMetaType<ModuleEvent>();
        qRegisterMetaType<Reading>();
    }

    void statesThroughAcknowledgementAndReturn_data() {
        QTest::addColumn<QString>("steps"); // r raise, c clear, a acknowledge
        QTest::addColumn<QList<State>>("states");
        QTest::addColumn<QList<int>>("active");
        QTest::addColumn<QList<int>>("unacknowledged");
        // Raise, acknowledge, clear: active until the clear, waiting only until the
        // acknowledgement.
        QTest::newRow("acknowledged, then returned")
            << QStringLiteral("rac")
            << QList<State>{State::ActiveUnacknowledged, State::ActiveAcknowledged, State::Normal}
            << QList<int>{1, 1, 0} << QList<int>{1, 0, 0};
        // Raise, clear, acknowledge: the return still waits, so unacknowledged stays 1 until the
        // acknowledgement ends it.
        QTest::newRow("returned, then acknowledged")
            << QStringLiteral("rca")
            << QList<State>{State::ActiveUnacknowledged, State::ReturnedUnacknowledged,
                            State::Normal}
            << QList<int>{1, 0, 0} << QList<int>{1, 1, 0};
        // Counted by point: one condition waiting, however often it came.
        QTest::newRow("raised again after its return")
            << QStringLiteral("rcr")
            << QList<State>{State::ActiveUnacknowledged, State::ReturnedUnacknowledged,
                            State::ActiveUnacknowledged}
            << QList<int>{1, 0, 1} << QList<int>{1, 1, 1};
    }
    void statesThroughAcknowledgementAndReturn() {
        QFETCH(QString, steps);
        QFETCH(QList<State>, states);
        QFETCH(QList<int>, active);
        QFETCH(QList<int>, unacknowledged);
        FakeClock clock;
        AlarmLog log(clock, QString());
        QSignalSpy counts(&log, &AlarmLog::countsChanged);
        // Each step is one second later than the one before, so every event gets its own time.
        int second = 0;
        for (int k = 0; k < steps.size(); ++k) {
            const QChar s = steps[k];
            ++second;
            // Acknowledges the newest line; the call returns how many alarms it acknowledged.
            if (s == QLatin1Char('a'))
                QCOMPARE(log.acknowledge({log.count() - 1}), 1);
            else
                log.add(change(second, Kind::LowerAlarm, 3, s == QLatin1Char('r')));
            // The newest line shows its alarm's state; an acknowledged alarm
            // is not acknowledged twice.
            QCOMPARE(log.state(log.count() - 1), states[k]);
            QCOMPARE(log.activeCount(), active[k]);
            QCOMPARE(log.unacknowledgedCount(), unacknowledged[k]);
            QCOMPARE(counts.last().at(0).toInt(), active[k]);
            QCOMPARE(counts.last().at(1).toInt(), unacknowledged[k]);
        }
        // The raise and the return of one alarm show the same state.
        if (steps == QLatin1String("rac"))
            QCOMPARE(log.state(0), log.state(1));
        // Only "rcr" leaves a raise waiting on the newest line; in the two other cases that line's
        // alarm is already acknowledged, so the call returns 0.
        QCOMPARE(log.acknowledge({log.count() - 1}), steps.endsWith(QLatin1Char('r')) ? 1 : 0);
    }

    void acknowledgeAllAndStateTexts() {
        FakeClock clock;
        AlarmLog log(clock, QString());
        // Four lines but three points: channel 0 of the default module, module 17's communication
        // (channel -1), and module 17's input 2 raised and then cleared.
        log.add(change(1, Kind::UpperAlarm, 0, true));
        log.add(change(2, Kind::Communication, -1, true, 17));
        log.add(change(3, Kind::Input, 2, true, 17));
        log.add(change(4, Kind::Input, 2, false, 17));
        QSignalSpy changed(&log, &AlarmLog::statesChanged);
        // The count is of points acknowledged, not of lines, and one statesChanged lists every
        // line whose state moved.
        QCOMPARE(log.acknowledgeAll(), 3);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].value<QList<int>>(), (QList<int>{0, 1, 2, 3}));
        QCOMPARE(log.unacknowledgedCount(), 0);
        // Still active: the upper alarm and the communication loss; the input has returned.
        QCOMPARE(log.activeCount(), 2);
        QCOMPARE(log.acknowledgeAll(), 0);
        QCOMPARE(alarmStateText(log.state(0)), QStringLiteral("报警已确认"));
        QCOMPARE(alarmStateText(log.state(3)), QStringLiteral("已恢复"));
        QCOMPARE(alarmStateText(State::ActiveUnacknowledged), QStringLiteral("报警未确认"));
        QCOMPARE(alarmStateText(State::ReturnedUnacknowledged), QStringLiteral("已恢复未确认"));
        // A return whose raise the list never saw has nothing to acknowledge.
        log.add(change(5, Kind::LowerAlarm, 7, false));
        QCOMPARE(log.state(4), State::Normal);
        QCOMPARE(log.unacknowledgedCount(), 0);
    }

    // A point that comes and goes: one point with its count, each change a
    // journal line; acknowledged once, for all its alarms; counted once.
    void aFlappingPointIsOnePointAndEveryChangeALine() {
        QTemporaryDir dir;
        FakeClock clock;
        clock.time = T0.addSecs(3600);
        // With a folder the log writes the day's file, which is read back below.
        AlarmLog log(clock, dir.path());
        QSignalSpy added(&log, &AlarmLog::pointAdded);
        QSignalSpy changed(&log, &AlarmLog::pointChanged);
        // Twenty changes of channel 2 on module 1, ten seconds apart, raised on even k; the last,
        // k = 19 at second 190, is a clear.
        for (int k = 0; k < 20; ++k)
            log.add(change(10 * k, Kind::UpperAlarm, 2, k % 2 == 0));
        log.add(change(300, Kind::Communication, -1, true, 17));
        log.add(change(301, Kind::UpperAlarm, 2, true, 3)); // the same channel of another module
        // 22 lines (20 + 2), 3 points: one pointAdded per point, and the 19 later changes of the
        // first point each give a pointChanged.
        QCOMPARE(log.count(), 22);
        QCOMPARE(log.pointCount(), 3);
        QCOMPARE(added.size(), 3);
        QCOMPARE(changed.size(), 19);
        const AlarmPoint& p = log.point(0);
        QCOMPARE(p.condition.address, quint8(1));
        QCOMPARE(p.condition.channel, 2);
        QCOMPARE(p.changes, 20);
        QCOMPARE(p.first, T0);
        QCOMPARE(p.last, T0.addSecs(190));
        QVERIFY(p.chatter);
        QCOMPARE(p.state(), State::ReturnedUnacknowledged);
        // Ten raises, none acknowledged, all counted on the one point.
        QCOMPARE(p.unacknowledged, 10);
        QCOMPARE(log.point(1).state(), State::ActiveUnacknowledged);
        QVERIFY(!log.point(1).chatter);
        // Points, not transitions: 3 waiting, 2 active.
        QCOMPARE(log.unacknowledgedCount(), 3);
        QCOMPARE(log.activeCount(), 2);

        // A journal line of the point acknowledges the point: all ten alarms.
        changed.clear();
        QCOMPARE(log.acknowledge({5}), 1);
        QCOMPARE(p.state(), State::Normal);
        QCOMPARE(p.acknowledgedAt, clock.time);
        for (int k = 0; k < 20; ++k)
            QCOMPARE(log.state(k), State::Normal);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toInt(), 0);
        QCOMPARE(log.unacknowledgedCount(), 2);
        // Point 0 is already Normal, the repeated 0 adds nothing, and -1 and 99 are out of range,
        // so only point 2 is newly acknowledged.
        QCOMPARE(log.acknowledgePoints({0, 0, 2, -1, 99}), 1);
        QCOMPARE(log.point(2).state(), State::ActiveAcknowledged);
        QCOMPARE(log.unacknowledgedCount(), 1);
        // Raised again: waiting again, the count of changes going on.
        log.add(change(400, Kind::UpperAlarm, 2, true));
        QCOMPARE(p.state(), State::ActiveUnacknowledged);
        // The raise at second 400 carries the change count on to 21 on the same point instead of
        // starting a new one.
        QCOMPARE(p.changes, 21);
        QCOMPARE(log.unacknowledgedCount(), 2);

        // The day's file has every alarm's acknowledgement, as before, and
        // reads back into the same points.
        const QString path = AlarmLog::dayFile(dir.path(), T0.date());
        // Header, 23 event lines (the 22 above plus the raise at second 400), one acknowledgement
        // line for each of point 0's ten alarms, and one for point 2.
        QCOMPARE(fileLines(path).size(), 1 + 23 + 10 + 1);
        AlarmLog day(clock, QString());
        QString error;
        QVERIFY2(day.load(path, &error), qPrintable(error));
        QCOMPARE(day.pointCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(day.point(i).state(), log.point(i).state());
            QCOMPARE(day.point(i).changes, log.point(i).changes);
            QCOMPARE(day.point(i).first, log.point(i).first);
            QCOMPARE(day.point(i).last, log.point(i).last);
        }
        // Read back, point 0 (raised again) and point 1 (communication) are the two still waiting.
        QCOMPARE(day.unacknowledgedCount(), 2);

        // The export of the points as shown.
        const QString csv = dir.filePath(QStringLiteral("points.csv"));
        // An empty string means the export succeeded; the rows come in the given order, point 2
        // first.
        QCOMPARE(log.exportPointsCsv(csv, {2, 0}), QString());
        const QStringList lines = fileLines(csv);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("line,address,channel,kind,alarm_state,first,last,"
                                          "changes,chatter,acknowledged"));
        QVERIFY2(lines[1].startsWith(QStringLiteral("ttyUSB0,3,2,upper,报警已确认,")),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(QStringLiteral("ttyUSB0,1,2,upper,报警未确认,")),
                 qPrintable(lines[2]));
        // 21 changes and chatter set, for the point raised again at second 400.
        QVERIFY(lines[2].contains(QStringLiteral(",21,1,")));
    }

    // A new alarm is heard once: not again for its point until acknowledged,
    // one sound for alarms coming together, none while muted, none for a return.
    void aNewAlarmIsHeardOnce_data() {
        // r and c raise or clear the given channel at the given second; a acknowledges every point
        // on that channel; m mutes and u unmutes.
        QTest::addColumn<QString>("steps"); // r<point>@<second>, c<point>@<second>, a<point>, m, u
        QTest::addColumn<int>("sounds");
        QTest::newRow("one alarm") << "r1@0" << 1;
        QTest::newRow("a flapping point") << "r1@0 c1@5 r1@10 c1@15 r1@20" << 1;
        QTest::newRow("acknowledged, then raised again") << "r1@0 a1 c1@5 r1@10" << 2;
        QTest::newRow("returned and acknowledged, then raised") << "r1@0 c1@5 a1 r1@10" << 2;
        QTest::newRow("two points apart") << "r1@0 r2@5" << 2;
        // Raises in the same second share one sound.
        QTest::newRow("two points together") << "r1@0 r2@0 r3@0" << 1;
        // Channel 2 comes in the same second as channel 1; its raise at second 4 gets no sound
        // because its point is still unacknowledged.
        QTest::newRow("a second point within the second, not again later")
            << "r1@0 r2@0 c2@3 r2@4" << 1;
        QTest::newRow("a return alone") << "c1@0" << 0;
        QTest::newRow("muted") << "m r1@0 r2@5" << 0;
        // Channel 1 was heard while muted and is still unacknowledged, so its raise at second 9 is
        // silent; only channel 2's new point sounds.
        QTest::newRow("unmuted: a new point is heard") << "m r1@0 u r2@5 r1@9" << 1;
        QTest::newRow("unmuted: a point heard while muted waits for acknowledgement")
            << "m r1@0 u c1@5 r1@10 a1 c1@15 r1@20" << 1;
    }
    void aNewAlarmIsHeardOnce() {
        QFETCH(QString, steps);
        QFETCH(int, sounds);
        FakeClock clock;
        AlarmLog log(clock, QString());
        QSignalSpy heard(&log, &AlarmLog::soundWanted);
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            const QChar what = step[0];
            if (what == QLatin1Char('m') || what == QLatin1Char('u')) {
                log.setMuted(what == QLatin1Char('m'));
                continue;
            }
            // The channel is the single digit after the letter; the second comes after '@'.
            const int channel = step.mid(1, 1).toInt();
            if (what == QLatin1Char('a')) {
                for (int i = 0; i < log.pointCount(); ++i)
                    if (log.point(i).condition.channel == channel)
                        QCOMPARE(log.acknowledgePoints({i}), 1);
                continue;
            }
            log.add(change(step.section(QLatin1Char('@'), 1).toInt(), Kind::LowerAlarm, channel,
                           what == QLatin1Char('r')));
        }
        QCOMPARE(heard.size(), sounds);
    }

    void anEarlierDayIsNotHeard() {
        QTemporaryDir dir;
        FakeClock clock;
        {
            AlarmLog today(clock, dir.path());
            today.add(change(0, Kind::UpperAlarm, 1, true));
        }
        AlarmLog day(clock, QString());
        QSignalSpy heard(&day, &AlarmLog::soundWanted);
        QString error;
        // Loading an earlier day's file rebuilds the point but asks for no sound.
        QVERIFY(day.load(AlarmLog::dayFile(dir.path(), T0.date()), &error));
        QCOMPARE(day.pointCount(), 1);
        QCOMPARE(heard.size(), 0);
    }

    void chatter_data() {
        QTest::addColumn<QList<int>>("seconds"); // changes of channel 4, alternating
        QTest::addColumn<QList<bool>>("marked");
        // Three changes in a minute are not chatter.
        QTest::newRow("3 in a minute: none") << QList<int>{0, 10, 20} << QList<bool>{0, 0, 0};
        // The fourth change within 59 seconds of the first marks it.
        QTest::newRow("4 in a minute: the 4th")
            << QList<int>{0, 10, 20, 59} << QList<bool>{0, 0, 0, 1};
        // A fourth change a full 60 seconds after the first does not.
        QTest::newRow("4 over more than a minute")
            << QList<int>{0, 10, 20, 60} << QList<bool>{0, 0, 0, 0};
        // From the fourth change on, each lies within a minute of the third change before it;
        // second 90 is more than a minute after second 3, so it is unmarked.
        QTest::newRow("a burst") << QList<int>{0, 1, 2, 3, 4, 5, 90}
                                 << QList<bool>{0, 0, 0, 1, 1, 1, 0};
    }
    void chatter() {
        QFETCH(QList<int>, seconds);
        QFETCH(QList<bool>, marked);
        FakeClock clock;
        AlarmLog log(clock, QString());
        for (int k = 0; k < seconds.size(); ++k) {
            // Each step adds three lines: channel 4, channel 5 of the same module, and channel 4
            // of module 2, all changing at the same second.
            log.add(change(seconds[k], Kind::UpperAlarm, 4, k % 2 == 0));
            // Other channels and modules changing in between do not count.
            log.add(change(seconds[k], Kind::UpperAlarm, 5, k % 2 == 0));
            log.add(change(seconds[k], Kind::UpperAlarm, 4, k % 2 == 0, 2));
        }
        for (int k = 0; k < seconds.size(); ++k) {
            QCOMPARE(log.entry(3 * k).chatter, marked[k]);
            QCOMPARE(log.entry(3 * k + 1).chatter, marked[k]);
        }
    }

    void theDaysFileHoldsEveryEventAndAcknowledgement() {
        QTemporaryDir dir;
        FakeClock clock;
        // Thirty seconds in, this is the time written for the acknowledgement below.
        clock.time = T0.addSecs(30);
        AlarmLog log(clock, dir.path());
        // A line name with a comma in it is quoted in the file.
        log.add(change(1, Kind::UpperAlarm, 2, true, 17, QStringLiteral("tcp://gw:4001,a")));
        log.add(change(2, Kind::Communication, -1, true, 200));
        log.acknowledge({0});
        log.add(change(3, Kind::UpperAlarm, 2, false, 17, QStringLiteral("tcp://gw:4001,a")));
        const QString path = AlarmLog::dayFile(dir.path(), T0.date());
        QCOMPARE(log.currentFile(), path);
        // The file's name carries the date of the events' day.
        QVERIFY(path.endsWith(QStringLiteral("events-2026-12-13.csv")));
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("time,line,address,channel,kind,state,acknowledged"));
        // Times are written as ISO text with milliseconds, at T0's offset from UTC.
        const QString t1 =
            T0.addSecs(1).toOffsetFromUtc(T0.offsetFromUtc()).toString(Qt::ISODateWithMs);
        QCOMPARE(lines[1], t1 + QStringLiteral(",\"tcp://gw:4001,a\",17,2,upper,raised,"));
        QVERIFY(lines[2].endsWith(QStringLiteral(",200,,communication,raised,")));
        // The acknowledgement line repeats its alarm's raise and ends with the acknowledgement
        // time.
        QVERIFY(
            lines[3].startsWith(t1 + QStringLiteral(",\"tcp://gw:4001,a\",17,2,upper,raised,")));
        QVERIFY(lines[3].endsWith(
            clock.time.toOffsetFromUtc(T0.offsetFromUtc()).toString(Qt::ISODateWithMs)));
        QVERIFY(lines[4].endsWith(QStringLiteral(",upper,cleared,")));

        // Read back: the same lines in the same states, read-only.
        AlarmLog day(clock, dir.path());
        QString error;
        int skipped = -1;
        QVERIFY2(day.load(path, &error, &skipped), qPrintable(error));
        QCOMPARE(skipped, 0);
        QVERIFY(day.readOnly());
        // Three lines: the acknowledgement line becomes the alarm's acknowledgedAt, not a line of
        // the list.
        QCOMPARE(day.count(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(day.entry(i).event, log.entry(i).event);
            QCOMPARE(day.state(i), log.state(i));
        }
        QCOMPARE(day.alarm(day.entry(0).alarm).acknowledgedAt, clock.time);
        QCOMPARE(day.acknowledgeAll(), 0);
        day.add(change(9, Kind::Input, 0, true));
        QCOMPARE(day.count(), 3);
        QCOMPARE(fileLines(path).size(), 5);
    }

    void aNewDayStartsANewFileAndEarlierDaysAreListed() {
        QTemporaryDir dir;
        FakeClock clock;
        AlarmLog log(clock, dir.path());
        log.add(change(0, Kind::Input, 1, true));
        // A change 24 hours after T0 belongs to the next day's file.
        const ModuleEvent late = change(24 * 3600, Kind::Input, 1, false);
        log.add(late);
        // Days are listed newest first.
        QCOMPARE(AlarmLog::days(dir.path()), (QList<QDate>{T0.date().addDays(1), T0.date()}));
        QCOMPARE(fileLines(AlarmLog::dayFile(dir.path(), T0.date())).size(), 2);
        QCOMPARE(fileLines(AlarmLog::dayFile(dir.path(), T0.date().addDays(1))).size(), 2);
        // The acknowledgement goes with its alarm's day.
        log.acknowledge({0});
        QCOMPARE(fileLines(AlarmLog::dayFile(dir.path(), T0.date())).size(), 3);
        // Files that are not a day's are not listed.
        QFile other(dir.filePath(QStringLiteral("events-2026-13-40.csv")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        QCOMPARE(AlarmLog::days(dir.path()).size(), 2);
    }

    void aBrokenFileIsReadAsFarAsItGoes() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("events-2026-12-13.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(alarmFileHeader());
        // Header and one good line, then four bad ones: the wrong number of fields, an address too
        // large, an unknown kind, and a line cut short.
        f.write(alarmFileLine(change(1, Kind::UpperAlarm, 0, true), QDateTime()));
        f.write("not,an,event\r\n");
        f.write("2026-12-13T08:00:02.000,ttyUSB0,999,0,upper,raised,\r\n");
        f.write("2026-12-13T08:00:03.000,ttyUSB0,1,0,sideways,raised,\r\n");
        // A line cut short by a crash while it was written.
        f.write(alarmFileLine(change(4, Kind::UpperAlarm, 0, false), QDateTime()).left(20));
        f.close();
        FakeClock clock;
        AlarmLog log(clock, QString());
        QString error;
        int skipped = 0;
        QVERIFY(log.load(path, &error, &skipped));
        QCOMPARE(log.count(), 1);
        // The good line is kept and each bad line counts as skipped, so load() still succeeds.
        QCOMPARE(skipped, 4);
        // A missing file fails, and the error names the path and the system's cause.
        QVERIFY(!log.load(dir.filePath(QStringLiteral("none.csv")), &error));
        QCOMPARE(error, QStringLiteral("报警记录文件%1无法读取: 文件或目录不存在")
                            .arg(dir.filePath(QStringLiteral("none.csv"))));
    }

    void aFolderThatCannotBeWrittenIsSaidOnceAndTheListGoesOn() {
        QTemporaryDir dir;
        // A plain file called "file" stops the folder "file/events" from being made.
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        FakeClock clock;
        AlarmLog log(clock, dir.filePath(QStringLiteral("file/events")));
        QSignalSpy failed(&log, &AlarmLog::fileFailed);
        log.add(change(1, Kind::UpperAlarm, 0, true));
        log.add(change(2, Kind::UpperAlarm, 0, false));
        // Two adds, one fileFailed: the failure is reported once, and both lines stay in the list.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(
            failed[0][0].toString(),
            QStringLiteral("报警记录文件%1无法写入: 无法建立文件夹")
                .arg(AlarmLog::dayFile(dir.filePath(QStringLiteral("file/events")), T0.date())));
        QCOMPARE(log.count(), 2);
    }

    void theDaysFileSaysWhyInChinese() {
        // The day's file is a folder: the system's cause, in Chinese.
        QTemporaryDir dir;
        const QString file = AlarmLog::dayFile(dir.path(), T0.date());
        // A directory where the day's file should be, so opening that file for writing fails.
        QVERIFY(QDir().mkpath(file));
        FakeClock clock;
        AlarmLog log(clock, dir.path());
        QSignalSpy failed(&log, &AlarmLog::fileFailed);
        log.add(change(1, Kind::UpperAlarm, 0, true));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(),
                 QStringLiteral("报警记录文件%1无法写入: 是一个目录").arg(file));
        QCOMPARE(log.count(), 1);
    }

    void aKilledProgramLosesNothingItShowed() {
        QTemporaryDir dir;
        QProcess child;
        // main sees "--writer" and runs runWriter in the child, writing seven events into the
        // temporary folder.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--writer"), dir.path(), QStringLiteral("7")});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        // Standard output is read in pieces until "acknowledged" has come, for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("acknowledged"),
                                 20000);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        // SIGKILL makes the child end with a crash exit; nothing more could have been written
        // after it.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        FakeClock clock;
        AlarmLog log(clock, QString());
        QString error;
        int skipped = 0;
        QVERIFY2(log.load(AlarmLog::dayFile(dir.path(), T0.date()), &error, &skipped),
                 qPrintable(error));
        // Every line the child printed as shown is in the file whole, none skipped, and both
        // acknowledgements are applied.
        QCOMPARE(skipped, 0);
        QCOMPARE(log.count(), 7);
        for (int k = 0; k < 7; ++k)
            QCOMPARE(log.entry(k).event, change(k, Kind::UpperAlarm, k / 2, k % 2 == 0));
        QCOMPARE(log.state(0), State::Normal); // acknowledged and returned
        QCOMPARE(log.state(2), State::Normal); // acknowledged and returned
        // Channel 2 was raised and cleared but never acknowledged; channel 3 is still raised.
        QCOMPARE(log.state(4), State::ReturnedUnacknowledged);
        QCOMPARE(log.state(6), State::ActiveUnacknowledged);
    }

    void theExportIsTheListAsShown() {
        QTemporaryDir dir;
        FakeClock clock;
        AlarmLog log(clock, QString());
        log.add(change(1, Kind::UpperAlarm, 0, true));
        log.add(change(2, Kind::LowerAlarm, 1, true));
        log.acknowledge({1});
        const QString path = dir.filePath(QStringLiteral("list.csv"));
        QCOMPARE(log.exportCsv(path, {1, 0}), QString());
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0],
                 QStringLiteral(
                     "time,line,address,channel,kind,state,alarm_state,chatter,acknowledged"));
        QVERIFY(lines[1].contains(QStringLiteral(",lower,raised,报警已确认,0,")));
        QVERIFY(lines[2].endsWith(QStringLiteral(",upper,raised,报警未确认,0,")));
        const QString nowhere = dir.filePath(QStringLiteral("no/such/dir/x.csv"));
        // A path in a folder that does not exist gives the error text instead of an empty string.
        QCOMPARE(log.exportCsv(nowhere, {0}),
                 QStringLiteral("文件%1无法写入: 文件或目录不存在").arg(nowhere));
    }

    void eventsFromTheOverviewAndTheConsole() {
        OverviewLine line;
        QTemporaryDir dir;
        EventTracker tracker;
        AlarmLog log(line.clock, dir.path());
        AlarmFeed feed(tracker, line.clock);
        // Events from the tracker go straight into the log, which writes them to the day's file in
        // the temporary folder.
        connect(&tracker, &EventTracker::event, &log, &AlarmLog::add);
        feed.followConsole(line.console, line.module);
        // Each poller the overview starts is followed as soon as it starts.
        connect(&line.overview, &OverviewController::pollerStarted, &feed,
                [&feed](LinePoller* p) { feed.followPoller(*p); });
        // Channels sit near 250, so an upper limit of 100 is already exceeded when polling begins.
        line.setLimits(line.m17, 6, 100, 0); // active from the start: raised at the baseline
        QString error;
        QVERIFY(line.overview.open(&error));
        line.poll(20);
        // A lower limit of 800 is above the reading, so a lower alarm comes on the next polls.
        line.setLimits(line.m1, 1, 900, 800); // a lower-limit alarm comes
        line.m200.setExternalInput(2, true);  // model 1: seen by its own inputs read
        line.silence(line.m17, true);         // falls silent: 三次超时
        line.poll(30);
        auto has = [&](quint8 address, Kind kind, int channel, bool raised) {
            for (int i = 0; i < log.count(); ++i) {
                const ModuleEvent& e = log.entry(i).event;
                if (e.address == address && e.kind == kind && e.channel == channel &&
                    e.raised == raised && e.line == alarmLineName(sim::simulatedBusPortName()))
                    return true;
            }
            return false;
        };
        QVERIFY(has(17, Kind::UpperAlarm, 6, true));
        QVERIFY(has(1, Kind::LowerAlarm, 1, true));
        QVERIFY(has(200, Kind::Input, 2, true));
        QVERIFY(has(17, Kind::Communication, -1, true));
        // Four conditions active: module 17's upper alarm and communication loss, module 1's lower
        // alarm and module 200's input.
        QCOMPARE(log.activeCount(), 4);
        line.silence(line.m17, false);
        // Lowering the lower limit to 0 clears module 1's alarm; module 17 answers again.
        line.setLimits(line.m1, 1, 900, 0);
        line.poll(40);
        QVERIFY(has(17, Kind::Communication, -1, false));
        QVERIFY(has(1, Kind::LowerAlarm, 1, false));
        QCOMPARE(log.activeCount(), 2);

        // The console, back on module 1, feeds the same list.
        line.overview.choose(line.indexOf(1));
        const int before = log.count();
        line.setLimits(line.m1, 0, 100, 0);
        for (int n = 0; n < 12; ++n)
            line.wait(300); // a polling tick
        QVERIFY(log.count() > before);
        QVERIFY(has(1, Kind::UpperAlarm, 0, true));
        // Three time-outs in a row: the module is lost.
        line.silence(line.m1, true);
        for (int n = 0; n < 3; ++n)
            line.wait(300); // a polling tick, and its reply's time-out
        QVERIFY(has(1, Kind::Communication, -1, true));
        // The day's file, header included, has at least as many lines as the list has entries.
        QVERIFY(fileLines(AlarmLog::dayFile(dir.path(), line.clock.time.date())).size() >
                log.count() - 1);
    }
};

int main(int argc, char** argv) {
    // The child mode is checked before the test application is built, so qExec never sees
    // "--writer".
    if (argc > 1 && qstrcmp(argv[1], "--writer") == 0)
        return runWriter(argc, argv);
    QCoreApplication app(argc, argv);
    AlarmLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_alarmlog.moc"
