#include "tools/qrx-poll/polllogs.h"

#include "model/clock.h"

#include <QFileInfo>

namespace qrx::poll {

namespace {

// FILE with "-<tag>" before its extension.
QString tagged(const QString& file, const QString& tag) {
    const QFileInfo info(file);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? file : file.left(file.size() - suffix.size() - 1);
    return base + QLatin1Char('-') + tag +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

} // namespace

QString datRecord(const Reading& r) {
    return logRecord(r.time, r.channels, r.aux.value_or(0), r.model == 3);
}

PollLogs::~PollLogs() {
    for (auto& [key, log] : m_logs)
        log->abandon();
}

QString PollLogs::pathFor(const QString& file, const QList<LineOption>& lines, const QString& line,
                          quint8 address) {
    int modules = 0;
    int sameAddress = 0;
    for (const LineOption& l : lines)
        for (const auto& m : l.modules) {
            ++modules;
            if (m.address == address)
                ++sameAddress;
        }
    if (modules <= 1)
        return file;
    return tagged(file, sameAddress > 1 ? QStringLiteral("%1-%2").arg(line).arg(address)
                                        : QString::number(address));
}

QString PollLogs::open(const QString& file, const QList<LineOption>& lines) {
    for (const LineOption& line : lines) {
        const QString label = lineLabel(line);
        for (const auto& m : line.modules) {
            auto log = std::make_unique<DataLog>();
            const QString failed = log->open(pathFor(file, lines, label, m.address), m_clock.now());
            if (!failed.isEmpty()) {
                log->abandon();
                return failed;
            }
            m_logs[{label, m.address}] = std::move(log);
        }
    }
    return {};
}

QString PollLogs::write(const Reading& reading) {
    const auto it = m_logs.find({reading.line, reading.address});
    if (it == m_logs.end() || !it->second->isOpen())
        return {};
    return it->second->append(datRecord(reading));
}

QStringList PollLogs::close() {
    QStringList failures;
    for (auto& [key, log] : m_logs) {
        if (!log->isOpen())
            continue;
        const QString failed = log->close(m_clock.now());
        if (!failed.isEmpty())
            failures << failed;
    }
    return failures;
}

QStringList PollLogs::paths() const {
    QStringList out;
    for (const auto& [key, log] : m_logs)
        out << log->fileName();
    return out;
}

} // namespace qrx::poll
