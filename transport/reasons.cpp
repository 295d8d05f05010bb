/*
 * Turns device failures into Chinese reasons for the user. forError maps an error number to a
 * sentence and adds a permission hint naming the device's group. forDevice probes a path itself
 * (stat, group lookup, open, tcgetattr) to find the error number or condition, and falls back on
 * Qt's text. Without Unix calls, only Qt's text is wrapped.
 */
#include "transport/reasons.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace qrx::reasons {

QString notASerialDevice() {
    return QStringLiteral("不是串口设备");
}

QString busy() {
    return QStringLiteral("设备被其他程序占用");
}

QString unsupportedSpeed(int baud) {
    return QStringLiteral("设备不支持波特率%1").arg(baud);
}

QString forError(int error, const QString& group, const QString& systemText) {
    switch (error) {
    // An absent path and an absent driver share one message.
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("设备不存在");
    case EACCES:
    case EPERM: {
        // With no known owning group the hint names dialout. For example, a stat failure with
        // EACCES passes an empty group.
        const QString g = group.isEmpty() ? QStringLiteral("dialout") : group;
        return QStringLiteral("没有权限打开该设备；请把当前用户加入 %1 组（sudo usermod -aG %1 "
                              "用户名），然后重新登录")
            .arg(g);
    }
    case EBUSY:
        return busy();
    case EISDIR:
    case ENOTTY:
    case ENOTDIR:
        return notASerialDevice();
    case EIO:
        return QStringLiteral("设备输入输出错误（设备可能已被拔出）");
    default:
        // Other error numbers keep the system's own wording.
        return QStringLiteral("系统错误：%1").arg(systemText);
    }
}

QString forDevice(const QString& device, const QString& qtText) {
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(device);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return forError(errno, QString(), qtText);
    if (S_ISDIR(st.st_mode))
        return notASerialDevice();
    QString group;
    if (const struct group* g = ::getgrgid(st.st_gid))
        group = QString::fromLocal8Bit(g->gr_name);
    // O_NONBLOCK keeps the probe from waiting on the line, and O_NOCTTY keeps the device from
    // becoming the controlling terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return forError(errno, group, qtText);
    termios t{};
    // A successful tcgetattr marks a terminal; a plain file opens but fails here.
    const bool tty = ::tcgetattr(fd, &t) == 0;
    ::close(fd);
    if (!tty)
        return notASerialDevice();
    // The device opens for us: another program holds it (its lock or its
    // exclusive use) or the reason is Qt's own.
    if (qtText.contains(QLatin1String("lock"), Qt::CaseInsensitive) ||
        qtText.contains(QLatin1String("busy"), Qt::CaseInsensitive))
        return busy();
    // The probe found nothing wrong, so Qt's text stands.
    return QStringLiteral("系统错误：%1").arg(qtText);
#else
    Q_UNUSED(device);
    return QStringLiteral("系统错误：%1").arg(qtText);
#endif
}

} // namespace qrx::reasons
