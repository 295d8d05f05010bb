#include "transport/errors.h"

#include "transport/port.h"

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

namespace qrx::errors {

namespace {
QString lineWord(const QString& port) {
    return isNetworkLine(port) ? QStringLiteral("网络线路") : QStringLiteral("串口");
}
} // namespace

QString cannotOpen(const QString& port, const QString& reason) {
    return QStringLiteral("%1%2无法打开: %3").arg(lineWord(port), port, reason);
}

QString writeFailed(const QString& port, const QString& reason) {
    return QStringLiteral("%1%2写入失败: %3").arg(lineWord(port), port, reason);
}

QString lost(const QString& port, const QString& reason) {
    return QStringLiteral("%1%2已断开: %3").arg(lineWord(port), port, reason);
}

QString noPortChosen() {
    return QStringLiteral("未选择串口");
}

QString portNotOpen() {
    return QStringLiteral("串口未打开");
}

QString deviceGone() {
    return QStringLiteral("设备已不存在");
}

QString badNetworkAddress(const QString& detail) {
    return QStringLiteral("地址应为 tcp://主机:端口 或 mbtcp://主机:端口（%1）").arg(detail);
}

QString notALine(const QString& name, const QString& reason) {
    return QStringLiteral("“%1”不是可用的线路：%2").arg(name, reason);
}

QString noAsciiOnModbusTcp(const QString& name) {
    return QStringLiteral("Modbus TCP 线路%1没有 ASCII 帧，其上的模块只能用 rtu").arg(name);
}

QString hostNotFound() {
    return QStringLiteral("找不到主机");
}

QString connectionRefused() {
    return QStringLiteral("连接被拒绝");
}

QString connectTimedOut(int ms) {
    return QStringLiteral("连接超时（%1毫秒）").arg(ms);
}

QString closedByPeer() {
    return QStringLiteral("对方关闭了连接");
}

QString notConnected() {
    return QStringLiteral("未连接");
}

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
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("设备不存在");
    case EACCES:
    case EPERM: {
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
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return forError(errno, group, qtText);
    termios t{};
    const bool tty = ::tcgetattr(fd, &t) == 0;
    ::close(fd);
    if (!tty)
        return notASerialDevice();
    // The device opens for us: another program holds it (its lock or its
    // exclusive use) or the reason is Qt's own.
    if (qtText.contains(QLatin1String("lock"), Qt::CaseInsensitive) ||
        qtText.contains(QLatin1String("busy"), Qt::CaseInsensitive))
        return busy();
    return QStringLiteral("系统错误：%1").arg(qtText);
#else
    Q_UNUSED(device);
    return QStringLiteral("系统错误：%1").arg(qtText);
#endif
}

} // namespace qrx::errors
