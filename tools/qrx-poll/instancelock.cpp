#include "tools/qrx-poll/instancelock.h"

#include "transport/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qrx::poll {

InstanceLock::~InstanceLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QString InstanceLock::folder() {
    const QString given = qEnvironmentVariable("QRX_POLL_LOCK_DIR");
    if (!given.isEmpty())
        return given;
    if (QFileInfo(QStringLiteral("/run/lock")).isDir())
        return QStringLiteral("/run/lock");
    return QDir::tempPath();
}

QString InstanceLock::pathFor(const QString& instance) {
    return QDir(folder()).filePath(QStringLiteral("qrx-poll.%1.lock").arg(instance));
}

InstanceLock::Result InstanceLock::take(const QString& instance, QString* why) {
    const QString path = pathFor(instance);
    const QByteArray name = QFile::encodeName(path);
    auto failed = [&](int error) {
        *why = QStringLiteral("无法使用实例锁 %1：%2").arg(path, errors::systemReason(error));
        return Result::Failed;
    };
    int fd = -1;
    bool writable = true;
    // Opened as it is first: a file another user made in a folder all may
    // write cannot be opened to be made (fs.protected_regular), and one
    // only read serves for the lock as well.
    for (int attempt = 0; fd < 0 && attempt < 5; ++attempt) {
        fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && (errno == EACCES || errno == EROFS)) {
            writable = false;
            fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (fd < 0 && errno == ENOENT) {
            writable = true;
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd >= 0)
                ::fchmod(fd, 0644); // whatever the umask: others can look at it
            else if (errno == EEXIST)
                continue; // made meanwhile: opened as it is
        }
        if (fd < 0)
            return failed(errno);
    }
    if (fd < 0)
        return failed(EEXIST);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            ::close(fd);
            return failed(error);
        }
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        bool ok = false;
        const qint64 pid = QByteArray(text, n > 0 ? int(n) : 0).trimmed().toLongLong(&ok);
        *why = ok && pid > 0 ? QStringLiteral("PID %1").arg(pid) : QString();
        return Result::Held;
    }
    if (writable) {
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) < 0) {
            // The PID is for messages only.
        }
    }
    m_fd = fd;
    return Result::Taken;
}

} // namespace qrx::poll
