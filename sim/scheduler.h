#pragma once

#include "transport/precisetimer.h"
#include "transport/timesource.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <map>
#include <utility>

namespace qrx::sim {

// Simulated time in microseconds since the scheduler started.
using Micros = qint64;

constexpr Micros millis(qint64 ms) {
    return ms * 1000;
}

// The simulator's time source and the queue of things due later (bytes
// arriving, the end of a frame, a reply delivered). The bus runs on real time
// through RealTimeScheduler; tests drive it with ManualScheduler, whose time
// moves only when the test advances it, so an hour of traffic can run in
// seconds and every run is the same. The ports on the bus hand the scheduler
// to the masters and controllers that use them (PortFactory::timeSource()),
// so their timers fire on the same clock, in time order with the bus.
class Scheduler : public TimeSource {
public:
    // Runs `action` once at time `at` (as soon as possible when `at` has
    // passed). Actions due at the same time run in the order scheduled.
    Id schedule(Micros at, std::function<void()> action) override;
    Id scheduleIn(Micros delay, std::function<void()> action) {
        return schedule(now() + delay, std::move(action));
    }
    // Forgets a pending action; unknown or finished ids are ignored.
    void cancel(Id id) override;
    bool isPending(Id id) const;
    qsizetype pendingCount() const { return qsizetype(m_queue.size()); }
    // Time of the earliest pending action, or -1 when nothing is pending.
    Micros nextDue() const;

protected:
    // Runs every action due at or before `upTo`, earliest first, including
    // actions that those actions schedule within the same span. `setNow` is
    // called with each action's time before it runs (ManualScheduler moves its
    // clock; the real-time one ignores it).
    void runDue(Micros upTo, const std::function<void(Micros)>& setNow);
    // The queue changed: the earliest due time may be different.
    virtual void queueChanged() {}

private:
    using Key = std::pair<Micros, Id>;
    std::map<Key, std::function<void()>> m_queue;
    std::map<Id, Micros> m_due;
    Id m_nextId = 1;
};

// Real time: a monotonic clock and one precise single-shot timer armed for the
// earliest pending action. Needs a running Qt event loop.
class RealTimeScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit RealTimeScheduler(QObject* parent = nullptr);
    Micros now() const override;
    bool realTime() const override { return true; }

protected:
    void queueChanged() override;

private:
    void onTimer();

    QElapsedTimer m_clock;
    PreciseTimer m_timer;
    bool m_running = false;
};

// Virtual time for tests: starts at 0 and moves only by advance().
class ManualScheduler final : public Scheduler {
public:
    Micros now() const override { return m_now; }
    // Moves the clock forward by `delta`, running every action that falls due
    // on the way at its own time.
    void advance(Micros delta) { advanceTo(m_now + delta); }
    void advanceMs(qint64 ms) { advance(millis(ms)); }
    void advanceTo(Micros t);
    // Runs actions until none is pending or `limit` is reached.
    void runUntilIdle(Micros limit);

private:
    Micros m_now = 0;
};

} // namespace qrx::sim
