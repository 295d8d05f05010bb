#pragma once

#include "controllers/poller.h"
#include "model/datalog.h"
#include "tools/qrx-poll/polloptions.h"

#include <QStringList>

#include <map>
#include <memory>
#include <utility>

namespace qrx {
class Clock;
}

namespace qrx::poll {

// The logs of --log: one per module. The file's extension names the format:
// *.csv CSV and *.json (or *.jsonl, *.ndjson) JSON lines, as on standard
// output; any other the console's *.DAT format, byte for byte what the
// console writes for the same replies (the opening line, a record per
// channel-data reply, the closing line). An existing log is appended to: a
// *.DAT gets a new opening line, its records and its closing line after the
// old ones; a CSV file its records under its header (written only to a new or
// empty file); JSON lines follow the old ones.
// Why `path` can never be written: its folder does not exist or is not a
// folder, or the file or the folder may not be written (no right, a
// read-only file system), or it is a folder; empty when it can be, as far
// as can be told before it is opened.
QString unwritableFile(const QString& path);

class PollLogs {
public:
    enum class Kind { Dat, Csv, Json };
    static Kind kindOf(const QString& file);

    explicit PollLogs(const Clock& clock) : m_clock(clock) {}
    ~PollLogs();
    PollLogs(const PollLogs&) = delete;
    PollLogs& operator=(const PollLogs&) = delete;

    // The file of one module: FILE itself when only one module is polled,
    // else FILE with "-<address>" before its extension ("-<line>-<address>"
    // when two lines have a module at that address).
    static QString pathFor(const QString& file, const QList<LineOption>& lines, const QString& line,
                           quint8 address);

    // Looks at the files that exist already: each must be a log of its
    // format (and, for CSV, of the same columns), to be appended to. Returns
    // an empty text, or the message naming the first that is not.
    static QString checkExisting(const QString& file, const QList<LineOption>& lines);
    // Why an existing file is not a log of `kind` (its first and last lines
    // are looked at, so a log of months is judged at once); empty when it is
    // one, is empty or does not exist.
    static QString notALog(const QString& path, Kind kind);

    // Opens every module's log and writes its opening line. Returns an
    // empty text, or the message to show (the logs opened so far stay open).
    QString open(const QString& file, const QList<LineOption>& lines);
    // Appends the reading's record to its module's log, if it has one.
    // Returns an empty text, or the message to show; that log is then closed.
    QString write(const Reading& reading);
    // Writes the closing lines and closes the files; the messages of any
    // that failed.
    QStringList close();

    QStringList paths() const;

private:
    struct Log {
        Kind kind = Kind::Dat;
        std::unique_ptr<DataLog> file;
    };
    const Clock& m_clock;
    std::map<std::pair<QString, int>, Log> m_logs;
};

// The *.DAT record of a reading, as the console writes it.
QString datRecord(const Reading& reading);

} // namespace qrx::poll
