// The timer of an exchange's waits: to the microsecond, never early, once
// per start, and nothing after a stop, even when the expiry had already
// come and waited for the event loop.
#include "transport/precisetimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace qrx;
using namespace std::chrono_literals;

namespace {
// Keeps the thread busy without running the event loop.
void spin(std::chrono::microseconds t) {
    QElapsedTimer clock;
    clock.start();
    while (clock.nsecsElapsed() < t.count() * 1000) {
    }
}
} // namespace

class PreciseTimerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firesOnceAndNotBeforeItsTime_data() {
        QTest::addColumn<int>("us");
        QTest::newRow("at once") << 0;
        QTest::newRow("under a millisecond") << 300;
        QTest::newRow("a millisecond and a half") << 1500;
        QTest::newRow("an exchange at 38400") << 12050;
    }
    void firesOnceAndNotBeforeItsTime() {
        QFETCH(int, us);
        PreciseTimer timer;
        QSignalSpy fired(&timer, &PreciseTimer::timeout);
        QElapsedTimer clock;
        clock.start();
        timer.start(std::chrono::microseconds(us));
        QVERIFY(timer.isActive());
        QVERIFY(fired.wait(2000));
        QVERIFY2(clock.nsecsElapsed() >= qint64(us) * 1000,
                 qPrintable(QString::number(clock.nsecsElapsed())));
        QVERIFY(!timer.isActive());
        QTest::qWait(20);
        QCOMPARE(fired.count(), 1);
    }

    void aStoppedTimerStaysSilent() {
        PreciseTimer timer;
        QSignalSpy fired(&timer, &PreciseTimer::timeout);
        timer.start(1ms);
        timer.stop();
        QVERIFY(!timer.isActive());
        QTest::qWait(30);
        QCOMPARE(fired.count(), 0);
    }

    void anExpiryThatCameBeforeTheStopIsDropped() {
        // The time is up while the thread is busy elsewhere; stopped before
        // the event loop runs, the timer says nothing, and started again it
        // keeps its new time only.
        PreciseTimer timer;
        QSignalSpy fired(&timer, &PreciseTimer::timeout);
        timer.start(200us);
        spin(3ms);
        timer.stop();
        QTest::qWait(30);
        QCOMPARE(fired.count(), 0);
        QElapsedTimer clock;
        clock.start();
        timer.start(5ms);
        QVERIFY(fired.wait(2000));
        QVERIFY(clock.nsecsElapsed() >= 5'000'000);
        QTest::qWait(20);
        QCOMPARE(fired.count(), 1);
    }

    void startingAgainReplacesTheWait() {
        PreciseTimer timer;
        QSignalSpy fired(&timer, &PreciseTimer::timeout);
        timer.start(1ms);
        spin(3ms); // the first time is up, unseen
        QElapsedTimer clock;
        clock.start();
        timer.start(20ms);
        QVERIFY(fired.wait(2000));
        QVERIFY(clock.nsecsElapsed() >= 20'000'000);
        QTest::qWait(30);
        QCOMPARE(fired.count(), 1);
    }
};

QTEST_GUILESS_MAIN(PreciseTimerTest)
#include "tst_precisetimer.moc"
