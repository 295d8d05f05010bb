/*
 * Builds the Chinese texts shown when a line, socket, device or MQTT broker fails. cannotOpen,
 * writeFailed and lost put the line's kind and name before the reason. The fixed reasons are one
 * string each. forError, forSocket, forMqttError and mqttRefusal map codes to texts and fall back
 * to the text they were given. forDevice probes the device itself with stat, getgrgid, open and
 * tcgetattr to learn an error number or a group before choosing a text.
 */
#include "transport/errors.h"

#include "transport/port.h"

#include <QAbstractSocket>
#include <QFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace qrx::errors {

namespace {
// The kind comes from isNetworkLine: a network line reads "网络线路", anything else "串口".
QString lineWord(const QString& port) {
    return isNetworkLine(port) ? QStringLiteral("网络线路") : QStringLiteral("串口");
}
} // namespace

QString cannotOpen(const QString& port, const QString& reason) {
    // Example: if isNetworkLine is false for /dev/ttyUSB0, cannotOpen("/dev/ttyUSB0", busy())
    // gives "串口/dev/ttyUSB0无法打开: 设备被其他程序占用".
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
    // Each error meaning the device node or device is absent shares one text.
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("设备不存在");
    case EACCES:
    case EPERM: {
        // An unknown owning group falls back to dialout. Both %1 in the text are filled with the
        // same group.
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
        // Error numbers without an entry go to systemReason with the system's own wording.
        return systemReason(error, systemText);
    }
}

QString forSocket(int socketError, const QString& qtText) {
    // The int is cast back to Qt's enum; any value not listed, including ones outside the enum,
    // takes the default with Qt's text.
    switch (QAbstractSocket::SocketError(socketError)) {
    case QAbstractSocket::ConnectionRefusedError:
        return connectionRefused();
    case QAbstractSocket::RemoteHostClosedError:
        return closedByPeer();
    case QAbstractSocket::HostNotFoundError:
        return hostNotFound();
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("没有权限（1024 以下的端口需要管理员权限）");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("超时");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("网络错误");
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("地址已被占用");
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("地址不属于本机");
    default:
        return QStringLiteral("系统错误：%1").arg(qtText);
    }
}

// libmosquitto's codes (mosquitto.h), written out so that this table needs
// not the library's header.
QString forMqttError(int code, const QString& libraryText) {
    switch (code) {
    case 1: // MOSQ_ERR_NOMEM
        return QStringLiteral("内存不足");
    case 2: // MOSQ_ERR_PROTOCOL
        return QStringLiteral("MQTT 协议错误");
    case 3: // MOSQ_ERR_INVAL
        return QStringLiteral("参数无效");
    case 4: // MOSQ_ERR_NO_CONN
        return QStringLiteral("未连接");
    case 5: // MOSQ_ERR_CONN_REFUSED
        return QStringLiteral("代理拒绝连接");
    case 6: // MOSQ_ERR_NOT_FOUND
        return QStringLiteral("找不到");
    case 7: // MOSQ_ERR_CONN_LOST
        return QStringLiteral("与代理的连接已断开");
    case 8: // MOSQ_ERR_TLS
        return QStringLiteral("TLS 错误");
    case 11: // MOSQ_ERR_AUTH
        return QStringLiteral("认证失败");
    case 12: // MOSQ_ERR_ACL_DENIED
        return QStringLiteral("代理不允许此操作");
    case 15: // MOSQ_ERR_EAI
        return hostNotFound();
    case 16: // MOSQ_ERR_PROXY
        return QStringLiteral("代理服务器错误");
    case 19: // MOSQ_ERR_KEEPALIVE
        return QStringLiteral("心跳超时");
    // Codes not listed above keep the library's own text after "系统错误：".
    default:
        return QStringLiteral("系统错误：%1").arg(libraryText);
    }
}

QString mqttRefusal(int code, const QString& libraryText) {
    // Codes 1 to 5 are MQTT 3.1.1 CONNACK codes. The two numberings differ, so the same refusal
    // reads alike in both: 3 and 136 both mean service unavailable.
    switch (code) {
    case 1:
        return QStringLiteral("代理拒绝连接：不支持的协议版本");
    case 2:
        return QStringLiteral("代理拒绝连接：客户端标识不被接受");
    case 3:
        return QStringLiteral("代理拒绝连接：服务不可用");
    case 4:
        return QStringLiteral("代理拒绝连接：用户名或密码错误");
    case 5:
        return QStringLiteral("代理拒绝连接：未授权");
    // The reason codes of MQTT 5.
    case 132:
        return QStringLiteral("代理拒绝连接：不支持的协议版本");
    case 133:
        return QStringLiteral("代理拒绝连接：客户端标识不被接受");
    case 134:
        return QStringLiteral("代理拒绝连接：用户名或密码错误");
    case 135:
        return QStringLiteral("代理拒绝连接：未授权");
    case 136:
        return QStringLiteral("代理拒绝连接：服务不可用");
    case 137:
        return QStringLiteral("代理拒绝连接：代理忙");
    case 138:
        return QStringLiteral("代理拒绝连接：客户端被禁止");
    default:
        return QStringLiteral("代理拒绝连接：%1").arg(libraryText);
    }
}

QString forDevice(const QString& device, const QString& qtText) {
#ifdef Q_OS_UNIX
    // encodeName gives the local 8-bit form the system calls expect.
    const QByteArray path = QFile::encodeName(device);
    struct stat st {};
    // A failed stat gives its errno directly. No group is known yet, so a permission error names
    // dialout.
    if (::stat(path.constData(), &st) != 0)
        return forError(errno, QString(), qtText);
    // A directory is refused before any open is tried.
    if (S_ISDIR(st.st_mode))
        return notASerialDevice();
    QString group;
    // The owning group is looked up only to name it in a permission error; an unknown gid leaves
    // group empty.
    if (const struct group* g = ::getgrgid(st.st_gid))
        group = QString::fromLocal8Bit(g->gr_name);
    // O_NOCTTY keeps the device from becoming this process's controlling terminal, and O_NONBLOCK
    // keeps open from waiting on the line.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return forError(errno, group, qtText);
    termios t{};
    // tcgetattr succeeds only on a terminal device. The descriptor is closed before any text is
    // chosen, so it is not left open on any path.
    const bool tty = ::tcgetattr(fd, &t) == 0;
    ::close(fd);
    if (!tty)
        return notASerialDevice();
    // The device opens for us: another program holds it (its lock or its
    // exclusive use) or the reason is Qt's own.
    if (qtText.contains(QLatin1String("lock"), Qt::CaseInsensitive) ||
        qtText.contains(QLatin1String("busy"), Qt::CaseInsensitive))
        return busy();
    // The device opened and is a terminal, but Qt's text shows no lock or busy device: Qt's text
    // is passed on as it is.
    return QStringLiteral("系统错误：%1").arg(qtText);
#else
    // Without Unix calls the device is not probed, and only Qt's text is given.
    Q_UNUSED(device);
    return QStringLiteral("系统错误：%1").arg(qtText);
#endif
}

} // namespace qrx::errors
