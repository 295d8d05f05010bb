#pragma once

#include <QString>

// The fixed status texts of the link, in one place.
namespace qrx::texts {

inline QString crcError() {
    return QStringLiteral("CRC 校验错误");
}
inline QString noSuchFunction() {
    return QStringLiteral("无此功能号");
}
inline QString noSuchStartAddress() {
    return QStringLiteral("无此起始地址号");
}
inline QString noSuchRegister() {
    return QStringLiteral("无此寄存器号");
}
inline QString outputWritten() {
    return QStringLiteral("置数字输出成功");
}
inline QString systemParameterWritten() {
    return QStringLiteral("写系统参数成功");
}

// Port failures: the port's name and the system's reason.
inline QString portCannotOpen(const QString& port, const QString& reason) {
    return QStringLiteral("串口%1无法打开: %2").arg(port, reason);
}
inline QString portWriteFailed(const QString& port, const QString& reason) {
    return QStringLiteral("串口%1写入失败: %2").arg(port, reason);
}
inline QString portLost(const QString& port, const QString& reason) {
    return QStringLiteral("串口%1已断开: %2").arg(port, reason);
}

} // namespace qrx::texts
