#include "transport/errors.h"

#include "transport/port.h"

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

} // namespace qrx::errors
