#pragma once

#include <QString>

// What the user reads when a line fails: every such text in one table.
namespace qrx::errors {

// The port could not be opened: its name and the reason.
QString cannotOpen(const QString& port, const QString& reason);
// A write to the port failed.
QString writeFailed(const QString& port, const QString& reason);
// The open port failed underneath (adapter pulled out, connection dropped).
QString lost(const QString& port, const QString& reason);

// Reasons the port itself reports.
QString noPortChosen(); // "未选择串口"
QString portNotOpen();  // "串口未打开"
QString deviceGone();   // "设备已不存在"

} // namespace qrx::errors
