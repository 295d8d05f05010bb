#include "transport/errors.h"

namespace qrx::errors {

QString cannotOpen(const QString& port, const QString& reason) {
    return QStringLiteral("串口%1无法打开: %2").arg(port, reason);
}

QString writeFailed(const QString& port, const QString& reason) {
    return QStringLiteral("串口%1写入失败: %2").arg(port, reason);
}

QString lost(const QString& port, const QString& reason) {
    return QStringLiteral("串口%1已断开: %2").arg(port, reason);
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

} // namespace qrx::errors
