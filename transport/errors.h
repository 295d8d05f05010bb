#pragma once

#include <QString>

// What the user reads when a line fails: every such text in one table.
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

// Reasons of a network line.
QString badNetworkAddress(const QString& detail); // the name is not scheme://HOST:PORT
QString hostNotFound();                           // "找不到主机"
QString connectionRefused();                      // "连接被拒绝"
QString connectTimedOut(int ms);                  // no connection within `ms`
QString closedByPeer();                           // "对方关闭了连接"
QString notConnected();                           // "未连接"

} // namespace qrx::errors
