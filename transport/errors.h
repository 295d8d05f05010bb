#pragma once

#include "errors/causes.h"

#include <QString>

// What the user reads when a line or a connection fails: every such text in
// one table, in Chinese and, where the user can mend it, with the fix. A
// cause without a translation keeps the system's own text after the Chinese
// ("系统错误：…"). The causes themselves (systemReason, translate, forFile)
// and the texts of files are beneath, in errors/: they need only QtCore.
namespace qrx::errors {

// The port could not be opened: its name and the reason. A network line is
// called "网络线路", a serial port "串口".
QString cannotOpen(const QString& port, const QString& reason);
// A write to the port failed.
QString writeFailed(const QString& port, const QString& reason);
// The open port failed underneath (adapter pulled out, connection dropped).
QString lost(const QString& port, const QString& reason);

// Reasons the port itself reports.
QString noPortChosen(); // "未选择串口"
QString portNotOpen();  // "串口未打开"
QString deviceGone();   // "设备已不存在"

// Reasons of a serial device.
// The reason for a system error number met opening or using a device.
// `group` names the group that owns the device (for a permission error);
// `systemText` is the system's own wording, kept for errors without an
// entry of their own.
QString forError(int error, const QString& group, const QString& systemText);

// The device is not a serial device (a directory, a plain file).
QString notASerialDevice();
// The device is held by another program.
QString busy();
// The line speed is not one the device can do.
QString unsupportedSpeed(int baud);

// What the system says about a device that failed to open: tries it once
// itself to learn the error number, and looks up the group that owns it.
// `qtText` is the text the serial port gave, used when nothing better is known.
QString forDevice(const QString& device, const QString& qtText);

// Reasons of a network line.
QString badNetworkAddress(const QString& detail); // the name is not scheme://HOST:PORT
QString hostNotFound();                           // "找不到主机"
QString connectionRefused();                      // "连接被拒绝"
QString connectTimedOut(int ms);                  // no connection within `ms`
QString closedByPeer();                           // "对方关闭了连接"
QString notConnected();                           // "未连接"

// Why a socket or a server failed: its QAbstractSocket::SocketError and the
// text Qt gave.
QString forSocket(int socketError, const QString& qtText);

// An MQTT broker's causes: a libmosquitto error code (MOSQ_ERR_*) with the
// library's text, and a broker's refusal of the connection (CONNACK code,
// of MQTT 3.1.1 or the reason code of MQTT 5).
QString forMqttError(int code, const QString& libraryText);
QString mqttRefusal(int code, const QString& libraryText);

// Names that can never be a line, for the programs' option errors.
// `name` with the reason it is no line ("tcp://": the host is missing).
QString notALine(const QString& name, const QString& reason);
// A module in ASCII framing on a Modbus TCP line, which has no ASCII.
QString noAsciiOnModbusTcp(const QString& name);

} // namespace qrx::errors
