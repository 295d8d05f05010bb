#include "console/datalog.h"

#include "link/clock.h"

#include <QStringEncoder>

#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qrx {

namespace {
QString field(qint64 value) {
    const QString digits = QString::number(value < 0 ? -value : value);
    return (value < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + digits + QStringLiteral(" ");
}
} // namespace

QString logRecord(const QDateTime& time, const std::array<qint32, 9>& channels, qint16 aux,
                  bool withAux) {
    QString line = timeText(time) + QStringLiteral("  ");
    for (int n = 0; n < 8; ++n)
        line += field(channels[n]) + QStringLiteral("  ");
    if (withAux)
        line += field(aux) + QStringLiteral("  ");
    return line + QStringLiteral("\r\n");
}

DataLog::~DataLog() {
    abandon();
}

QString DataLog::open(const QString& path, const QDateTime& now) {
    abandon();
    m_file.setFileName(path);
    // Unbuffered: each line goes to the system as one write, and nothing is
    // left behind in the program to be written after a failure.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString reason = m_file.errorString();
        return QStringLiteral("数据文件%1无法创建: %2").arg(path, reason);
    }
    return writeLine(clockText(now) + QStringLiteral("\r\n"));
}

QString DataLog::append(const QString& line) {
    return writeLine(line);
}

QString DataLog::close(const QDateTime& now) {
    if (!m_file.isOpen())
        return {};
    const QString error = writeLine(clockText(now) + QStringLiteral("\r\n"));
    abandon();
    return error;
}

void DataLog::abandon() {
    if (m_file.isOpen())
        m_file.close();
}

QString DataLog::writeLine(const QString& text) {
    if (!m_file.isOpen())
        return QStringLiteral("数据文件未打开");
    QStringEncoder encode(QStringConverter::System);
    const QByteArray bytes = encode(text);
    const qint64 start = m_file.pos();
    QString reason;
    // A short write (the disk filled up) is followed by one that says why.
    for (qint64 done = 0; done < bytes.size() && reason.isEmpty();) {
        const qint64 n = m_file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            reason = m_file.errorString();
        else
            done += n;
    }
    if (reason.isEmpty() && !m_file.flush())
        reason = m_file.errorString();
#ifdef Q_OS_WIN
    if (reason.isEmpty() && _commit(m_file.handle()) != 0)
        reason = qt_error_string(errno);
#else
    if (reason.isEmpty() && ::fsync(m_file.handle()) != 0 && errno != EINVAL)
        reason = qt_error_string(errno);
#endif
    if (!reason.isEmpty()) {
        const QString message =
            QStringLiteral("数据文件%1写入失败: %2").arg(m_file.fileName(), reason);
        // A full disk may have taken part of the line: cut it off, so the
        // file holds whole lines only.
        if (m_file.pos() > start)
            m_file.resize(start);
        m_file.close();
        return message;
    }
    return {};
}

} // namespace qrx
