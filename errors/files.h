#pragma once

#include <QString>

// What the user reads when a file cannot be opened, read or written: which
// file, and why (a cause from errors/causes.h, in Chinese where it is a
// common one). Every such text of the programs comes from here.
namespace qrx::errors {

// Any file: a parameter file, a saved table, an export.
QString fileMissing(const QString& path);                          // "文件：<path>不存在"
QString cannotOpenFile(const QString& path, const QString& cause); // "文件<path>无法打开: <cause>"
QString cannotReadFile(const QString& path, const QString& cause); // "文件<path>读取失败: <cause>"
QString cannotWriteFile(const QString& path, const QString& cause); // "文件<path>无法写入: <cause>"

// The console's data log (*.DAT).
QString cannotOpenDataLog(const QString& path, const QString& cause);   // to append to
QString cannotCreateDataLog(const QString& path, const QString& cause); // new or emptied
QString dataLogWriteFailed(const QString& path, const QString& cause);
QString dataLogNotOpen(); // "数据文件未打开"
// A data log the trend chart cannot show.
QString cannotOpenLog(const QString& path,
                      const QString& cause); // "无法打开记录文件<path>: <cause>"

// The alarm list's daily files.
QString cannotReadAlarmFile(const QString& path, const QString& cause);
QString cannotWriteAlarmFile(const QString& path, const QString& cause);
// The cause when the folder of a file cannot be made.
QString folderNotMade(); // "无法建立文件夹"

// The trend chart's export and picture.
QString exportFailed(const QString& path, const QString& cause); // "导出数据失败: <path>: <cause>"
QString imageNotSaved(const QString& path);                      // "图片<path>无法保存"

} // namespace qrx::errors
