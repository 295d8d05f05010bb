/*
 * Builds the Chinese texts the user reads when a file fails: each is a fixed text with the path
 * and, where one is taken, the cause filled in by QString::arg; none of them reads a file or keeps
 * state.
 */
#include "errors/files.h"

namespace qrx::errors {

QString fileMissing(const QString& path) {
    return QStringLiteral("文件：%1不存在").arg(path);
}

// The two-argument arg fills %1 and %2 in one pass, so a path that itself contains %2 is not
// filled again with the cause.
QString cannotOpenFile(const QString& path, const QString& cause) {
    return QStringLiteral("文件%1无法打开: %2").arg(path, cause);
}

QString cannotReadFile(const QString& path, const QString& cause) {
    return QStringLiteral("文件%1读取失败: %2").arg(path, cause);
}

QString cannotWriteFile(const QString& path, const QString& cause) {
    return QStringLiteral("文件%1无法写入: %2").arg(path, cause);
}

QString cannotOpenDataLog(const QString& path, const QString& cause) {
    return QStringLiteral("数据文件%1无法打开: %2").arg(path, cause);
}

QString cannotCreateDataLog(const QString& path, const QString& cause) {
    return QStringLiteral("数据文件%1无法创建: %2").arg(path, cause);
}

QString dataLogWriteFailed(const QString& path, const QString& cause) {
    return QStringLiteral("数据文件%1写入失败: %2").arg(path, cause);
}

// This and folderNotMade are the only texts with no path; the header gives folderNotMade as a
// cause to pass to another text here.
QString dataLogNotOpen() {
    return QStringLiteral("数据文件未打开");
}

QString cannotOpenLog(const QString& path, const QString& cause) {
    return QStringLiteral("无法打开记录文件%1: %2").arg(path, cause);
}

QString cannotReadAlarmFile(const QString& path, const QString& cause) {
    return QStringLiteral("报警记录文件%1无法读取: %2").arg(path, cause);
}

QString cannotWriteAlarmFile(const QString& path, const QString& cause) {
    return QStringLiteral("报警记录文件%1无法写入: %2").arg(path, cause);
}

QString folderNotMade() {
    return QStringLiteral("无法建立文件夹");
}

QString exportFailed(const QString& path, const QString& cause) {
    return QStringLiteral("导出数据失败: %1: %2").arg(path, cause);
}

QString imageNotSaved(const QString& path) {
    return QStringLiteral("图片%1无法保存").arg(path);
}

} // namespace qrx::errors
