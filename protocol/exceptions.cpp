/*
 * Maps a Modbus exception code to its display name, and builds the refusal text from that name and
 * the code written as two uppercase hex digits by hexByte.
 */
#include "protocol/exceptions.h"

#include "protocol/framing.h"

namespace qrx {

QString exceptionName(quint8 code) {
    switch (code) {
    case 0x01:
        return QStringLiteral("非法功能");
    case 0x02:
        return QStringLiteral("非法数据地址");
    case 0x03:
        return QStringLiteral("非法数据值");
    case 0x04:
        return QStringLiteral("从站设备故障");
    case 0x05:
        return QStringLiteral("确认");
    case 0x06:
        return QStringLiteral("从站设备忙");
    case 0x08:
        return QStringLiteral("存储奇偶性差错");
    case 0x0A:
        return QStringLiteral("网关路径不可用");
    case 0x0B:
        return QStringLiteral("网关目标设备无响应");
    // Codes 0x07 and 0x09 land here, as does every code above 0x0B.
    default:
        return QStringLiteral("未知异常");
    }
}

QString refusalText(quint8 code) {
    return QStringLiteral("模块拒绝：%1（异常码 %2）").arg(exceptionName(code), hexByte(code));
}

} // namespace qrx
