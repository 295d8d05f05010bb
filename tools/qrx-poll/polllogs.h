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

// The data logs of --log: one per module, each in the console's *.DAT format,
// byte for byte what the console writes for the same replies (the opening
// line, a record per channel-data reply, the closing line).
class PollLogs {
public:
    explicit PollLogs(const Clock& clock) : m_clock(clock) {}
    ~PollLogs();
    PollLogs(const PollLogs&) = delete;
    PollLogs& operator=(const PollLogs&) = delete;

    // The file of one module: FILE itself when only one module is polled,
    // else FILE with "-<address>" before its extension ("-<line>-<address>"
    // when two lines have a module at that address).
    static QString pathFor(const QString& file, const QList<LineOption>& lines, const QString& line,
                           quint8 address);

    // Creates every module's log and writes its opening line. Returns an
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
    const Clock& m_clock;
    std::map<std::pair<QString, int>, std::unique_ptr<DataLog>> m_logs;
};

// The *.DAT record of a reading, as the console writes it.
QString datRecord(const Reading& reading);

} // namespace qrx::poll
