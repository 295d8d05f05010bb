#pragma once

#include <QString>

namespace qrx {

// The name of a Modbus exception code ("非法数据地址"); codes without a
// standard meaning are "未知异常".
QString exceptionName(quint8 code);

// "模块拒绝：非法数据地址（异常码 02）".
QString refusalText(quint8 code);

} // namespace qrx
