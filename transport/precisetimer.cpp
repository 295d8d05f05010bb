#include "transport/precisetimer.h"

#include <QSocketNotifier>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace qrx {

PreciseTimer::PreciseTimer(QObject* parent) : QObject(parent) {
#ifdef Q_OS_LINUX
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        m_notifier->setEnabled(false);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &PreciseTimer::fire);
        return;
    }
#endif
    // No timerfd (or none left): whole milliseconds, as any QTimer.
    m_fallback = std::make_unique<QTimer>();
    m_fallback->setSingleShot(true);
    m_fallback->setTimerType(Qt::PreciseTimer);
    connect(m_fallback.get(), &QTimer::timeout, this, &PreciseTimer::fire);
}

PreciseTimer::~PreciseTimer() {
    m_notifier.reset();
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

void PreciseTimer::start(std::chrono::microseconds wait) {
    m_active = true;
    if (m_fallback) {
        m_fallback->start(std::chrono::ceil<std::chrono::milliseconds>(qMax(wait, {})));
        return;
    }
#ifdef Q_OS_LINUX
    // A wait of zero would disarm the timer: the shortest one instead.
    const qint64 us = qMax<qint64>(1, wait.count());
    m_due = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    itimerspec when{};
    when.it_value.tv_sec = time_t(us / 1000000);
    when.it_value.tv_nsec = long(us % 1000000) * 1000;
    ::timerfd_settime(m_fd, 0, &when, nullptr);
    m_notifier->setEnabled(true);
#endif
}

void PreciseTimer::stop() {
    if (!std::exchange(m_active, false))
        return;
    if (m_fallback) {
        m_fallback->stop();
        return;
    }
#ifdef Q_OS_LINUX
    // Disarmed, and any expiry not yet read is dropped with the notifier off:
    // the next start() sets the timer anew, which clears it.
    m_notifier->setEnabled(false);
#endif
}

void PreciseTimer::fire() {
#ifdef Q_OS_LINUX
    if (m_notifier) {
        // Set anew after the event loop saw the old expiry: the new one is
        // still to come. The expiry is never read: the notifier goes off,
        // and the next start() sets the timer anew, which clears it.
        if (m_active && std::chrono::steady_clock::now() < m_due)
            return;
        m_notifier->setEnabled(false);
    }
#endif
    if (!std::exchange(m_active, false))
        return;
    Q_EMIT timeout();
}

} // namespace qrx
