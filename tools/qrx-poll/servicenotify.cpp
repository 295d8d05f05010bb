/*
 * Sends systemd's notify messages through the loaded library, every one by way of send(), which
 * does nothing unless NOTIFY_SOCKET is set and the library loaded. Once started, the watchdog
 * timer pings at half of the interval systemd asks for.
 */
#include "tools/qrx-poll/servicenotify.h"

#include "tools/qrx-poll/systemdlib.h"

namespace qrx::poll {

ServiceNotify::ServiceNotify(QObject* parent) : QObject(parent) {
    m_active = !qgetenv("NOTIFY_SOCKET").isEmpty();
    if (m_active) {
        m_lib = SystemdLib::load(&m_loadError);
        m_active = m_lib != nullptr;
    }
    uint64_t usec = 0;
    if (m_active && m_lib->watchdogEnabled(0, &usec) > 0)
        m_watchdogUsec = usec;
    connect(&m_watchdog, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); });
}

void ServiceNotify::send(const QByteArray& state) {
    if (m_active)
        m_lib->notify(0, state.constData());
}

void ServiceNotify::ready() {
    send("READY=1");
}

void ServiceNotify::status(const QString& text) {
    QString line = text;
    // Line ends become blanks, so the status stays one assignment of the notify message.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    send("STATUS=" + line.toUtf8());
}

void ServiceNotify::stopping() {
    m_watchdog.stop();
    send("STOPPING=1");
}

void ServiceNotify::startWatchdog() {
    if (m_watchdogUsec == 0)
        return;
    send("WATCHDOG=1");
    // Milliseconds for half the interval are µs / 2000: 20 000 000 µs ticks every 10 000 ms. The
    // bounds 1..2^30 keep the value a positive int for QTimer.
    m_watchdog.start(int(qBound<quint64>(1, m_watchdogUsec / 2000, 1u << 30)));
}

} // namespace qrx::poll
