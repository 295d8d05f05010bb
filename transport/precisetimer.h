#pragma once

#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace qrx {

// A single-shot timer to the microsecond, for the waits of an exchange on the
// wire: a reply's time at 38400 baud is some 12 ms, and a timer of whole
// milliseconds rounds every wait up by as much as a twelfth of it. On Linux a
// timerfd under the event loop's socket notifier (one system call a wait,
// one wake-up); elsewhere a precise QTimer, rounded up to the millisecond.
class PreciseTimer final : public QObject {
    Q_OBJECT
public:
    explicit PreciseTimer(QObject* parent = nullptr);
    ~PreciseTimer() override;

    // Fires timeout() once, `wait` from now (at once, from the event loop,
    // when it is not positive). Starting again replaces the wait.
    void start(std::chrono::microseconds wait);
    void stop();
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void timeout();

private:
    void fire();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_fallback;
    bool m_active = false;
    std::chrono::steady_clock::time_point m_due; // of the timerfd's expiry
};

} // namespace qrx
