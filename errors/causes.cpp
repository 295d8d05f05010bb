#include "errors/causes.h"

#include <QCoreApplication>
#include <QFileDevice>

#include <cerrno>
#include <cstring>

namespace qrx::errors {

namespace {

// The common causes, by error number.
struct Cause {
    int error;
    const char16_t* text;
};
const Cause Causes[] = {
    {ENOENT, u"文件或目录不存在"},  {EACCES, u"没有权限"},
    {EPERM, u"不允许的操作"},       {ENOSPC, u"磁盘空间不足"},
    {EDQUOT, u"超出磁盘配额"},      {EROFS, u"文件系统只读"},
    {EISDIR, u"是一个目录"},        {ENOTDIR, u"路径中有一部分不是目录"},
    {EEXIST, u"文件已存在"},        {ENAMETOOLONG, u"文件名太长"},
    {EMFILE, u"打开的文件太多"},    {EIO, u"输入输出错误"},
    {EBUSY, u"设备或资源忙"},       {ECONNREFUSED, u"连接被拒绝"},
    {ETIMEDOUT, u"连接超时"},       {EHOSTUNREACH, u"主机不可达"},
    {ENETUNREACH, u"网络不可达"},   {ECONNRESET, u"连接被对方重置"},
    {EPIPE, u"连接已断开"},         {EADDRINUSE, u"地址已被占用"},
    {EADDRNOTAVAIL, u"地址不可用"}, {ENOMEM, u"内存不足"},
};

// What Qt's file classes say in their own words rather than the system's:
// the text, its translation context (Qt's translations may be loaded) and
// the error number it stands for; 0 for Qt's "Unknown error".
struct QtWords {
    const char* context;
    const char* text;
    int error;
};
const QtWords QtCauses[] = {
    {"QSaveFile", "Filename refers to a directory", EISDIR},
    {nullptr, "file to open is a directory", EISDIR},
    {"QIODevice", "Unknown error", 0},
};

bool saidBy(const QString& said, const QtWords& words) {
    if (said == QLatin1String(words.text))
        return true;
    return words.context && said == QCoreApplication::translate(words.context, words.text);
}

} // namespace

QString systemReason(int error, const QString& systemText) {
    for (const Cause& c : Causes)
        if (c.error == error)
            return QString::fromUtf16(c.text);
    const QString text =
        systemText.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : systemText;
    return QStringLiteral("系统错误：%1").arg(text);
}

QString translate(const QString& systemText) {
    for (const Cause& c : Causes)
        if (systemText == QString::fromLocal8Bit(std::strerror(c.error)))
            return QString::fromUtf16(c.text);
    return QStringLiteral("系统错误：%1").arg(systemText);
}

QString forFile(const QIODevice& file) {
    const QString said = file.errorString();
    for (const QtWords& words : QtCauses)
        if (saidBy(said, words))
            return words.error ? systemReason(words.error) : QStringLiteral("未知错误");
    // "Existing file <name> is not writable": a file that may not be replaced.
    if (const auto* f = qobject_cast<const QFileDevice*>(&file)) {
        const char* text = "Existing file %1 is not writable";
        if (said == QString::fromLatin1(text).arg(f->fileName()) ||
            said == QCoreApplication::translate("QSaveFile", text).arg(f->fileName()))
            return systemReason(EACCES);
    }
    return translate(said);
}

} // namespace qrx::errors
