#pragma once

#include <QString>

namespace qrx::poll {

// One poller per instance name on a host: an flock()ed file
// qrx-poll.<instance>.lock in the folder of locks every user may write
// (/run/lock, or QRX_POLL_LOCK_DIR), so that a user's run sees a
// service's. The lock goes with the process, however it ends; the file
// stays (it holds the PID of the last poller that took it).
class InstanceLock {
public:
    enum class Result {
        Taken,  // this poller is the instance now
        Held,   // another poller is; `why` names its PID when known
        Failed, // the lock could not be looked at; `why` says why
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Result take(const QString& instance, QString* why);
    // The folder of the locks.
    static QString folder();
    // The file of an instance's lock.
    static QString pathFor(const QString& instance);

private:
    int m_fd = -1;
};

} // namespace qrx::poll
