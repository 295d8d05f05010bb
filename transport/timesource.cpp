/*
 * Supplies the real clock as a TimeSource, and Timer, a QTimer-like object that runs on any
 * TimeSource. On a real-time source, Timer arms a QTimer or PreciseTimer of its own, made on first
 * use and dropped when the source or precision changes. On a hand-moved source it schedules its
 * expiry there and reschedules repeats from fired(). Every arm() disarms first, so at most one
 * expiry is pending.
 */
#include "transport/timesource.h"

#include "transport/precisetimer.h"

#include <QTimer>

#include <map>

namespace qrx {

namespace {

// The machine's monotonic clock. Its own one-shot actions (rarely used: a
// Timer on it arms Qt timers itself) each get a timer of the calling thread.
class RealClock final : public TimeSource {
public:
    // Microseconds since steady_clock's epoch; only differences between readings mean anything.
    Micros now() const override {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
    // Each action owns a PreciseTimer kept in m_pending under a fresh id.
    Id schedule(Micros at, std::function<void()> action) override {
        const Id id = m_nextId++;
        auto timer = std::make_unique<PreciseTimer>();
        QObject::connect(timer.get(), &PreciseTimer::timeout, timer.get(),
                         [this, id, action = std::move(action)] {
                             const auto it = m_pending.find(id);
                             if (it == m_pending.end())
                                 return;
                             // Deleted once this call is over: the action may cancel others.
                             it->second.release()->deleteLater();
                             m_pending.erase(it);
                             action();
                         });
        // A time already past gives a wait of 0, which fires from the event loop. For example,
        // at=100 with now=150 waits 0.
        timer->start(std::chrono::microseconds(qMax<Micros>(0, at - now())));
        m_pending.emplace(id, std::move(timer));
        return id;
    }
    // Erasing destroys the PreciseTimer and with it its timeout; an unknown id erases nothing.
    void cancel(Id id) override { m_pending.erase(id); }
    bool realTime() const override { return true; }

private:
    std::map<Id, std::unique_ptr<PreciseTimer>> m_pending;
    Id m_nextId = 1;
};

} // namespace

TimeSource& TimeSource::real() {
    // One function-local clock, made on first use and shared by every caller.
    static RealClock clock;
    return clock;
}

Timer::Timer(QObject* parent) : QObject(parent), m_time(&TimeSource::real()) {}

Timer::~Timer() {
    disarm();
}

void Timer::setTimeSource(TimeSource& time) {
    if (&time == m_time)
        return;
    // Stops the timer and drops the Qt timers, so nothing armed on the old source can fire later;
    // the caller must start again.
    stop();
    m_qtimer.reset();
    m_precise.reset();
    m_time = &time;
}

void Timer::setPrecision(Precision precision) {
    if (precision == m_precision)
        return;
    stop();
    m_qtimer.reset();
    m_precise.reset();
    m_precision = precision;
}

void Timer::setInterval(int ms) {
    m_intervalMs = ms;
    // Only a running timer started from its interval restarts at once; a start(wait) keeps its
    // wait.
    if (m_active && !m_oneWait)
        start();
}

void Timer::start() {
    // Milliseconds to microseconds: 150 ms gives 150000.
    arm(Micros(m_intervalMs) * 1000, m_singleShot);
    m_oneWait = false;
}

void Timer::start(int ms) {
    m_intervalMs = ms;
    start();
}

void Timer::start(std::chrono::microseconds wait) {
    arm(wait.count(), true);
    m_oneWait = true;
}

void Timer::stop() {
    disarm();
    m_active = false;
}

void Timer::arm(Micros wait, bool once) {
    disarm();
    m_active = true;
    m_once = once;
    // A negative wait becomes 0, due at once.
    wait = qMax<Micros>(0, wait);
    if (!m_time->realTime()) {
        // m_due is kept so the next repeat counts from this expiry, not from when fired() ran.
        m_due = m_time->now() + wait;
        m_pending = m_time->schedule(m_due, [this] { fired(); });
        return;
    }
    // PreciseTimer is single-shot, so fired() restarts it for repeats.
    if (m_precision == Precision::Microsecond) {
        if (!m_precise) {
            m_precise = std::make_unique<PreciseTimer>();
            connect(m_precise.get(), &PreciseTimer::timeout, this, &Timer::fired);
        }
        m_precise->start(std::chrono::microseconds(wait));
        return;
    }
    if (!m_qtimer) {
        m_qtimer = std::make_unique<QTimer>();
        m_qtimer->setTimerType(m_precision == Precision::Coarse ? Qt::CoarseTimer
                                                                : Qt::PreciseTimer);
        connect(m_qtimer.get(), &QTimer::timeout, this, &Timer::fired);
    }
    m_qtimer->setSingleShot(once);
    // Rounded up to whole milliseconds: 1500 µs waits 2 ms.
    m_qtimer->start(std::chrono::ceil<std::chrono::milliseconds>(std::chrono::microseconds(wait)));
}

void Timer::disarm() {
    // Zero marks no pending expiry on a hand-moved source.
    if (m_pending)
        m_time->cancel(std::exchange(m_pending, 0));
    if (m_qtimer)
        m_qtimer->stop();
    if (m_precise)
        m_precise->stop();
}

void Timer::fired() {
    // The expiry that just ran is no longer pending, so a later disarm() does not cancel it.
    m_pending = 0;
    if (m_once) {
        m_active = false;
    } else if (!m_time->realTime()) {
        // The next expiry an interval after this one, as a repeating timer
        // keeps its beat; an interval of 0 still lets time move on.
        m_due += qMax<Micros>(1, Micros(m_intervalMs) * 1000);
        m_pending = m_time->schedule(m_due, [this] { fired(); });
    } else if (m_precise) {
        m_precise->start(std::chrono::milliseconds(m_intervalMs));
    }
    // Emitted after the next expiry is set, so a slot that stops or restarts the timer has the
    // last word.
    Q_EMIT timeout();
}

} // namespace qrx
