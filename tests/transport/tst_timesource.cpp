// Timers on a time source: on a clock moved by hand they fire at their
// moments, in time order with everything else due on it; on the real clock
// they fire as the Qt timers they wrap.
#include "sim/scheduler.h"
#include "transport/timesource.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace qrx;

namespace {
// What happened when, in ms of the manual clock: "tick@300".
struct Log {
    sim::ManualScheduler& time;
    QStringList said;
    void note(const QString& what) {
        // now() counts microseconds, and the division truncates, so an event at 1500 µs is logged
        // as "@1".
        said << QStringLiteral("%1@%2").arg(what).arg(time.now() / 1000);
    }
};
} // namespace

class TimeSourceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timersFireAtTheirMomentsInTimeOrderWithTheSource() {
        sim::ManualScheduler time;
        Log log{time, {}};
        Timer tick;
        tick.setTimeSource(time);
        tick.setInterval(300);
        Timer once;
        once.setTimeSource(time);
        once.setSingleShot(true);
        Timer wait;
        wait.setTimeSource(time);
        wait.setPrecision(Timer::Precision::Microsecond);
        connect(&tick, &Timer::timeout, [&] { log.note(QStringLiteral("tick")); });
        connect(&once, &Timer::timeout, [&] { log.note(QStringLiteral("once")); });
        connect(&wait, &Timer::timeout, [&] { log.note(QStringLiteral("wait")); });
        tick.start();
        once.start(450);
        wait.start(std::chrono::microseconds(1500));
        // Due at the same moment as a tick, scheduled before it: first.
        time.schedule(sim::millis(600), [&] { log.note(QStringLiteral("bus")); });
        time.advanceMs(299);
        // Only the wait has fired by 299 ms: it was due at 1.5 ms, while the first tick is due at
        // 300.
        QCOMPARE(log.said, QStringList{QStringLiteral("wait@1")});
        time.advanceMs(700);
        // With the clock at 999 ms the log reads in time order. The bus action and the second tick
        // share 600 ms, and the bus goes first because it was queued before that tick was
        // rescheduled at 300.
        QCOMPARE(log.said, (QStringList{QStringLiteral("wait@1"), QStringLiteral("tick@300"),
                                        QStringLiteral("once@450"), QStringLiteral("bus@600"),
                                        QStringLiteral("tick@600"), QStringLiteral("tick@900")}));
        QVERIFY(tick.isActive());
        QVERIFY(!once.isActive());
        QVERIFY(!wait.isActive());
    }

    void aRepeatingTimerKeepsItsBeatStopsAndRestarts() {
        sim::ManualScheduler time;
        Log log{time, {}};
        Timer t;
        t.setTimeSource(time);
        connect(&t, &Timer::timeout, [&] { log.note(QStringLiteral("t")); });
        t.start(100);
        time.advanceMs(250);
        // A new interval while it runs starts it again, as QTimer's does.
        t.setInterval(40);
        time.advanceMs(90);
        t.stop();
        time.advanceMs(500);
        QCOMPARE(log.said, (QStringList{QStringLiteral("t@100"), QStringLiteral("t@200"),
                                        QStringLiteral("t@290"), QStringLiteral("t@330")}));
        // The stop at 340 ms leaves nothing queued, so the 500 ms that follow add no entries.
        QCOMPARE(time.pendingCount(), 0);
        // Started again, it counts from now; restarting replaces the wait.
        t.start(100);
        time.advanceMs(50);
        // The restart at 890 ms replaces the wait that was due at 940, so the next firing is at
        // 990. One millisecond earlier, the log still has its four entries.
        t.start();
        time.advanceMs(99);
        QCOMPARE(log.said.size(), 4);
        time.advanceMs(1);
        QCOMPARE(log.said.last(), QStringLiteral("t@990"));
    }

    void aTimerStoppedOrDeletedInsideAnotherSlotNeverFires() {
        sim::ManualScheduler time;
        auto victim = std::make_unique<Timer>();
        victim->setTimeSource(time);
        victim->setSingleShot(true);
        Timer other;
        other.setTimeSource(time);
        other.setSingleShot(true);
        QSignalSpy fired(victim.get(), &Timer::timeout);
        // Both timers are due at 10 ms and other was started first, so its slot deletes victim
        // before victim's turn. The pending count of zero shows that the deletion also removed
        // victim's queued entry.
        connect(&other, &Timer::timeout, [&] { victim.reset(); });
        other.start(10);
        victim->start(10);
        time.advanceMs(20);
        QVERIFY(!victim);
        QCOMPARE(fired.size(), 0);
        QCOMPARE(time.pendingCount(), 0);
    }

    void aTimerMovesToAnotherSourceStopped() {
        sim::ManualScheduler a;
        sim::ManualScheduler b;
        Timer t;
        t.setTimeSource(a);
        QSignalSpy fired(&t, &Timer::timeout);
        t.start(10);
        // Changing the source stops the timer and takes its entry off the old source, so advancing
        // a does nothing and only b's clock drives it.
        t.setTimeSource(b);
        QVERIFY(!t.isActive());
        QCOMPARE(a.pendingCount(), 0);
        t.start(10);
        a.advanceMs(20);
        QCOMPARE(fired.size(), 0);
        b.advanceMs(10);
        QCOMPARE(fired.size(), 1);
    }

    void onTheRealClockTimersRunOnTheEventLoop_data() {
        QTest::addColumn<int>("precision");
        QTest::newRow("coarse") << int(Timer::Precision::Coarse);
        QTest::newRow("precise") << int(Timer::Precision::Precise);
        QTest::newRow("to the microsecond") << int(Timer::Precision::Microsecond);
    }
    void onTheRealClockTimersRunOnTheEventLoop() {
        QFETCH(int, precision);
        QVERIFY(TimeSource::real().realTime());
        Timer t;
        t.setPrecision(Timer::Precision(precision));
        t.setInterval(5);
        QSignalSpy fired(&t, &Timer::timeout);
        QElapsedTimer clock;
        clock.start();
        const Micros before = TimeSource::real().now();
        t.start();
        // Three firings at a 5 ms interval take at least 15 ms, which the next two checks confirm
        // on both clocks, the second in microseconds.
        QTRY_VERIFY(fired.size() >= 3); // repeating
        QVERIFY(clock.elapsed() >= 15);
        QVERIFY(TimeSource::real().now() - before >= 15000);
        t.stop();
        QVERIFY(!t.isActive());
        const qsizetype n = fired.size();
        // No firing may arrive after stop, even one that was already due.
        QTest::qWait(20);
        QCOMPARE(fired.size(), n);
    }

    void theRealClockRunsItsOwnActions() {
        TimeSource& real = TimeSource::real();
        int ran = 0;
        // The times are in microseconds: the cancelled action was due after 1 ms and the kept one
        // after 2 ms. If cancel failed, ran would show the extra 10.
        const TimeSource::Id cancelled = real.schedule(real.now() + 1000, [&] { ran += 10; });
        real.schedule(real.now() + 2000, [&] { ++ran; });
        real.cancel(cancelled);
        QTRY_COMPARE(ran, 1);
        // This wait gives any late firing of the cancelled action a chance to show up.
        QTest::qWait(5);
        QCOMPARE(ran, 1);
    }
};

QTEST_GUILESS_MAIN(TimeSourceTest)
#include "tst_timesource.moc"
