#pragma once

#include <QObject>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace qrx {
class PreciseTimer;

// Microseconds on a time source's clock (its own origin, monotonic).
using Micros = qint64;

// The time of the program's lines and controllers: the clock they read and
// the one-shot actions they leave for later. The program runs on the real
// clock (TimeSource::real()); the simulator's scheduler is a time source too,
// and a test or the screenshot tool that holds a simulated line's time in its
// hands moves the bus and every Timer on it together, in time order.
class TimeSource {
public:
    using Id = quint64;

    TimeSource() = default;
    virtual ~TimeSource() = default;
    TimeSource(const TimeSource&) = delete;
    TimeSource& operator=(const TimeSource&) = delete;

    virtual Micros now() const = 0;
    // Runs `action` once at time `at` (as soon as possible when `at` has
    // passed). Actions due at the same time run in the order scheduled.
    virtual Id schedule(Micros at, std::function<void()> action) = 0;
    // Forgets a pending action; unknown or finished ids are ignored.
    virtual void cancel(Id id) = 0;

    // Time passes by itself: a Timer on this source arms a Qt timer of its
    // own thread (a timerfd where it runs to the microsecond), as timers
    // always did. On a source whose time moves only when it is told to
    // (ManualScheduler), a Timer leaves its expiry to the source instead.
    virtual bool realTime() const { return false; }

    // The machine's monotonic clock.
    static TimeSource& real();
};

// A QTimer on a time source: one-shot or repeating, whole milliseconds or
// (Precision::Microsecond) a single wait to the microsecond. On the real
// clock it behaves exactly as the Qt timer it wraps; on a source whose time
// is moved by hand it fires when that time reaches its expiry. Stopped, it
// can be moved to another source.
class Timer final : public QObject {
    Q_OBJECT
public:
    // Coarse and Precise as Qt's timer types; Microsecond: start(wait) to
    // the microsecond (transport/precisetimer on the real clock).
    enum class Precision { Coarse, Precise, Microsecond };

    explicit Timer(QObject* parent = nullptr);
    ~Timer() override;

    void setTimeSource(TimeSource& time);
    TimeSource& timeSource() const { return *m_time; }
    void setPrecision(Precision precision);

    // As QTimer's: a repeating timer that runs starts again with it.
    void setInterval(int ms);
    int interval() const { return m_intervalMs; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

    // Starts (or starts again) with the interval; start(ms) sets it first.
    void start();
    void start(int ms);
    // One wait of `wait` (single shot, whatever isSingleShot() says).
    void start(std::chrono::microseconds wait);
    void stop();
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void timeout();

private:
    void arm(Micros wait, bool once);
    void disarm();
    void fired();

    TimeSource* m_time;
    Precision m_precision = Precision::Coarse;
    int m_intervalMs = 0;
    bool m_singleShot = false;
    bool m_active = false;
    bool m_once = false;    // this wait fires once
    bool m_oneWait = false; // started by start(wait), not by the interval
    // On the real clock.
    std::unique_ptr<QTimer> m_qtimer;
    std::unique_ptr<PreciseTimer> m_precise;
    // On a source moved by hand: the pending expiry and its time.
    TimeSource::Id m_pending = 0;
    Micros m_due = 0;
};

} // namespace qrx
