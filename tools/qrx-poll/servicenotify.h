#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace qrx::poll {
struct SystemdLib;

// What the poller tells systemd when it runs as a Type=notify service
// (libsystemd's sd_notify, from the module qrx-poll-systemd.so loaded only
// then; nothing when NOTIFY_SOCKET is not set): READY=1
// once its lines are opened (or being tried again) and the broker tried,
// STATUS= a line of figures now and then, WATCHDOG=1 while its event loop
// turns, STOPPING=1 when it ends.
class ServiceNotify final : public QObject {
    Q_OBJECT
public:
    explicit ServiceNotify(QObject* parent = nullptr);

    // NOTIFY_SOCKET is set: systemd (or whoever set it) listens.
    bool active() const { return m_active; }
    // Why systemd cannot be told anything though it listens (the module
    // could not be loaded); empty otherwise.
    const QString& loadError() const { return m_loadError; }
    // The watchdog's interval in µs (WATCHDOG_USEC, when WATCHDOG_PID is
    // unset or this process); 0 when there is no watchdog.
    quint64 watchdogUsec() const { return m_watchdogUsec; }

    void ready();
    void status(const QString& text);
    void stopping();
    // Pings the watchdog now and then every half of its interval, from the
    // event loop of the calling thread: a loop that hangs stops pinging
    // and systemd ends the poller (and starts it again).
    void startWatchdog();

private:
    void send(const QByteArray& state);

    const SystemdLib* m_lib = nullptr;
    QString m_loadError;
    bool m_active = false;
    quint64 m_watchdogUsec = 0;
    QTimer m_watchdog;
};

} // namespace qrx::poll
