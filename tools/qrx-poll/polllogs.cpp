/*
 * Writes each module's readings to a log file of its own: a *.DAT data log, CSV or JSON lines,
 * chosen by the extension of the --log name. pathFor derives one file name per module from that
 * single name. checkExisting reads the start and end of any file already there and refuses one
 * that does not look like a log of the same kind, so it is not appended to. open() then opens one
 * DataLog per module, keyed by line label and address; write() appends a reading to its module's
 * file, and close() finishes them all.
 */
#include "tools/qrx-poll/polllogs.h"

#include "model/clock.h"
#include "model/datalogreader.h"
#include "tools/qrx-poll/records.h"
#include "transport/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qrx::poll {

namespace {

// FILE with "-<tag>" before its extension.
QString tagged(const QString& file, const QString& tag) {
    // For example, "r.csv" with tag "3" gives "r-3.csv", and "r" with no extension gives "r-3".
    // Only the last extension counts, so "r.tar.gz" gives "r.tar-3.gz".
    const QFileInfo info(file);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? file : file.left(file.size() - suffix.size() - 1);
    return base + QLatin1Char('-') + tag +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

} // namespace

// Returns why path can't be written, or an empty text when it can: an existing path must be a
// writable file, and a missing one needs an existing folder that may be written and searched.
QString unwritableFile(const QString& path) {
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    struct stat s {};
    if (::stat(QFile::encodeName(path).constData(), &s) == 0) {
        if (S_ISDIR(s.st_mode))
            return QStringLiteral("%1 是文件夹").arg(path);
        if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
            return QStringLiteral("无法写入 %1：%2").arg(path, errors::systemReason(errno));
        return {};
    }
    // Any stat failure other than a missing file, or a missing folder along the path, is reported
    // with its system reason (permission denied, for example).
    if (errno != ENOENT && errno != ENOTDIR)
        return QStringLiteral("无法写入 %1：%2").arg(path, errors::systemReason(errno));
    const QByteArray dir = QFile::encodeName(folder);
    if (::stat(dir.constData(), &s) != 0)
        return errno == ENOENT ? QStringLiteral("无法建立 %1：文件夹 %2 不存在").arg(path, folder)
                               : QStringLiteral("无法建立 %1：文件夹 %2：%3")
                                     .arg(path, folder, errors::systemReason(errno));
    if (!S_ISDIR(s.st_mode))
        return QStringLiteral("无法建立 %1：%2 不是文件夹").arg(path, folder);
    // Adding an entry to a folder needs both write and search permission on it.
    if (::access(dir.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("无法在文件夹 %1 中建立 %2：%3")
            .arg(folder, file.fileName(), errors::systemReason(errno));
    return {};
}

QString datRecord(const Reading& r) {
    // A reading without aux is logged with 0 in its place.
    return logRecord(r.time, r.channels, r.aux.value_or(0), r.model == 3);
}

PollLogs::Kind PollLogs::kindOf(const QString& file) {
    // Extensions are compared without regard to case; any other extension, or none, means a *.DAT
    // log.
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return Kind::Csv;
    if (suffix == QLatin1String("json") || suffix == QLatin1String("jsonl") ||
        suffix == QLatin1String("ndjson"))
        return Kind::Json;
    return Kind::Dat;
}

PollLogs::~PollLogs() {
    // The destructor abandons every log's file whether or not close() has run; close() is the call
    // that finishes them.
    for (auto& [key, log] : m_logs)
        log.file->abandon();
}

QString PollLogs::pathFor(const QString& file, const QList<LineOption>& lines, const QString& line,
                          quint8 address) {
    // Counts the modules of all lines, and how many of them, across all lines, share this address.
    int modules = 0;
    int sameAddress = 0;
    for (const LineOption& l : lines)
        for (const auto& m : l.modules) {
            ++modules;
            if (m.address == address)
                ++sameAddress;
        }
    // With --log r.csv: a single module keeps r.csv; modules 1 and 2 give r-1.csv and r-2.csv;
    // address 1 on both lines kiln and dryer gives r-kiln-1.csv and r-dryer-1.csv.
    if (modules <= 1)
        return file;
    return tagged(file, sameAddress > 1 ? QStringLiteral("%1-%2").arg(line).arg(address)
                                        : QString::number(address));
}

namespace {

constexpr qint64 LookedAt = 16 * 1024; // bytes at each end of a file

// Why a line is not one of a log of `kind`; empty when it is. `first`: the
// file's first line.
QString badLine(const QByteArray& line, PollLogs::Kind kind, bool first) {
    switch (kind) {
    case PollLogs::Kind::Dat: {
        // A clock line is accepted anywhere, and it is the only thing accepted as the first line.
        if (DataLogReader::clockLine(line))
            return {};
        // "hh:mm:ss", two blanks, then 8 or 9 values, each a sign place, its
        // digits and three blanks.
        static const QRegularExpression record(
            QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  (?:[ -]\\d+   ){8,9}$"));
        if (!first && record.match(QString::fromLatin1(line)).hasMatch())
            return {};
        return first ? QStringLiteral("第一行不是开始记录的时间行")
                     : QStringLiteral("有一行既不是记录也不是时间行");
    }
    case PollLogs::Kind::Csv:
        // After the header, a line only needs to begin with a date of four digits, two and two,
        // followed by "T".
        if (first)
            return QString::fromUtf8(line) == csvHeader()
                       ? QString()
                       : QStringLiteral("第一行不是表头“%1”").arg(csvHeader());
        return QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT"))
                       .match(QString::fromUtf8(line))
                       .hasMatch()
                   ? QString()
                   : QStringLiteral("有一行不是读数记录");
    case PollLogs::Kind::Json: {
        // A line that isn't a JSON object gives an empty object and fails. keys() comes back
        // sorted, so both lists are kept in that order, and an extra or missing key fails.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // A reading, with the module's state or without it (--readings-only).
        static const QStringList keys{"address", "aux", "channels", "line", "time"};
        static const QStringList withState{"address", "aux", "channels", "line", "state", "time"};
        return o.keys() == keys || o.keys() == withState
                   ? QString()
                   : QStringLiteral("有一行不是读数的 JSON 对象");
    }
    }
    return {};
}

// The whole lines in `bytes`, without their line ends; `cutFront`: the first
// may be the end of a line cut off.
QList<QByteArray> wholeLines(const QByteArray& bytes, bool cutFront) {
    // For example, "a\nb\nc" gives a and b, and "a\nb\n" gives a and b too, because the piece
    // after the last line end is empty.
    QList<QByteArray> lines = bytes.split('\n');
    if (cutFront && !lines.isEmpty())
        lines.removeFirst();
    // The last piece has no line end: the rest of a line cut off by the
    // block, or by a power failure while it was written. Not judged.
    if (!lines.isEmpty())
        lines.removeLast();
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

} // namespace

QString PollLogs::notALog(const QString& path, Kind kind) {
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly) || f.size() == 0)
        return {}; // new, empty, or a failure that opening it for writing reports
    // The first LookedAt bytes are read first; a file with no line end within them is refused.
    QList<QByteArray> lines = wholeLines(f.read(LookedAt), false);
    if (lines.isEmpty())
        return QStringLiteral("没有完整的一行");
    // The end is read only for files over 32 KiB, so a file of 20 KiB is judged on its first 16
    // KiB alone. The block's first piece, cut in mid-line by the seek, is dropped.
    if (f.size() > 2 * LookedAt && f.seek(f.size() - LookedAt))
        lines += wholeLines(f.read(LookedAt), true);
    // Blank lines are skipped and don't use up `first`, which applies to the first line that isn't
    // blank.
    bool first = true;
    for (const QByteArray& line : std::as_const(lines)) {
        if (line.trimmed().isEmpty())
            continue;
        const QString why = badLine(line, kind, first);
        if (!why.isEmpty())
            return why;
        first = false;
    }
    return {};
}

QString PollLogs::checkExisting(const QString& file, const QList<LineOption>& lines) {
    const Kind kind = kindOf(file);
    // Indexed by Kind, so the order must follow Dat, Csv, Json.
    static const char16_t* const Names[] = {u"*.DAT 数据记录", u"CSV 读数记录", u"JSON 行读数记录"};
    // Checks the file of every module of every line; the first file that isn't a log ends the
    // check.
    for (const LineOption& line : lines)
        for (const auto& m : line.modules) {
            const QString path = pathFor(file, lines, lineLabel(line), m.address);
            const QString why = notALog(path, kind);
            if (!why.isEmpty())
                return QStringLiteral("--log：文件%1已存在，但不是%2（%3）；它不会被覆盖，"
                                      "请换一个文件名")
                    .arg(path, QString::fromUtf16(Names[int(kind)]), why);
        }
    return {};
}

QString PollLogs::open(const QString& file, const QList<LineOption>& lines) {
    const Kind kind = kindOf(file);
    for (const LineOption& line : lines) {
        const QString label = lineLabel(line);
        for (const auto& m : line.modules) {
            Log log{kind, std::make_unique<DataLog>()};
            const QString path = pathFor(file, lines, label, m.address);
            QString failed;
            // A *.DAT log is opened in Append mode with the clock's present time; the other kinds
            // are simply opened to append.
            if (kind == Kind::Dat) {
                failed = log.file->open(path, m_clock.now(), DataLog::Mode::Append);
            } else {
                failed = log.file->openToAppend(path);
                // The CSV header goes only into a file that is empty once opened, so appending to
                // an existing log doesn't repeat it.
                if (failed.isEmpty() && kind == Kind::Csv && QFileInfo(path).size() == 0)
                    failed = log.file->append(csvHeader() + QLatin1Char('\n'));
            }
            // Only this file is abandoned; logs opened before it stay in m_logs for close().
            if (!failed.isEmpty()) {
                log.file->abandon();
                return failed;
            }
            m_logs[{label, m.address}] = std::move(log);
        }
    }
    return {};
}

QString PollLogs::write(const Reading& reading) {
    // A reading is found by its line and address, the same key open() built from lineLabel; a
    // reading with no open log is skipped without an error.
    const auto it = m_logs.find({reading.line, reading.address});
    if (it == m_logs.end() || !it->second.file->isOpen())
        return {};
    switch (it->second.kind) {
    case Kind::Dat:
        return it->second.file->append(datRecord(reading));
    case Kind::Csv:
        return it->second.file->append(record(Format::Csv, reading) + QLatin1Char('\n'));
    case Kind::Json:
        return it->second.file->append(record(Format::Json, reading) + QLatin1Char('\n'));
    }
    return {};
}

QStringList PollLogs::close() {
    QStringList failures;
    // Every open file is finished even after one of them fails, and all failures are returned
    // together.
    for (auto& [key, log] : m_logs) {
        if (!log.file->isOpen())
            continue;
        const QString failed =
            log.kind == Kind::Dat ? log.file->close(m_clock.now()) : log.file->finish();
        if (!failed.isEmpty())
            failures << failed;
    }
    return failures;
}

QStringList PollLogs::paths() const {
    QStringList out;
    for (const auto& [key, log] : m_logs)
        out << log.file->fileName();
    return out;
}

} // namespace qrx::poll
