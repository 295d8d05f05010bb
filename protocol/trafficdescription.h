#pragma once

#include "protocol/framing.h"
#include "protocol/request.h"

#include <QString>

// Frames in words, as the traffic monitor lists them: what a request asks
// for, what a reply says, and the bytes as they went over the line.
namespace qrx {

// The name of a function code ("读保持寄存器"); "功能码 2B" for one the
// modules do not use.
QString functionName(quint8 function);

// What a request asks for: the function, then the start register and count
// or the register or coil and its value ("读保持寄存器（03）：起始 18，数量 10",
// "写单个线圈（05）：地址 48，值 FF00（开）").
QString describeRequest(const Request& request);

// What a reply says, read against the request it answers: the values it
// carries ("保持寄存器 18–27：0 1 ..."), the write it confirms, the
// identification, or a refusal by the name of its code. A reply whose check
// failed is not read.
QString describeReply(const Reply& reply);

// The check code of a framing, as the monitor names it: "CRC", "LRC", "MBAP".
QString checkName(Framing framing);

// Bytes as the monitor shows them: RTU and Modbus TCP as hex pairs with a
// blank between them, ASCII as its characters with CR and LF (and any other
// control character) written out ("<CR><LF>", "<1B>").
QString trafficBytesText(Framing framing, const QByteArray& bytes);

} // namespace qrx
