#pragma once

#include <QString>

// The fixed status texts of replies, in one place.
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

} // namespace qrx::texts
