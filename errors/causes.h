#pragma once

#include <QString>

class QIODevice;

// The causes the system gives when a file, a device or a connection fails,
// in words the user reads: the common ones in Chinese, any other as
// "系统错误：" and the system's own text. With errors/files.h and
// transport/errors.h this is the one table of the texts the user reads when
// something fails; this part needs only QtCore, so the model and the lines
// both build on it.
namespace qrx::errors {

// The cause of a system error number: the common ones in Chinese, any other
// as "系统错误：" and `systemText` (the system's text for it when empty).
QString systemReason(int error, const QString& systemText = {});
// A text of the system (strerror's, as QFile and the C library give it) in
// Chinese where it is the text of a common cause; else "系统错误：" and it.
QString translate(const QString& systemText);
// Why an operation on the file failed (its errorString() in Chinese), also
// where Qt words the cause itself (a directory where the file should be, a
// file that may not be replaced), in English or in Qt's translation.
QString forFile(const QIODevice& file);

} // namespace qrx::errors
