#pragma once

#include "model/trendhistory.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace qrx {

// A *.DAT log read back: its records as a history, how many lines were
// neither a record nor a clock line, and whether the records carry the cold
// junction (a model-3 module).
struct DataLogContents {
    TrendHistory history{TrendHistory::Unbounded};
    qsizetype records = 0;
    qsizetype skipped = 0;
    bool aux = false;
    bool cancelled = false;
    QString error; // the file could not be read; empty otherwise
};

// Reads a data log line by line. A clock line ("yyyy年MM月dd日    HH:mm:ss",
// the opening and closing lines) gives the date of the records after it; a
// record ("HH:mm:ss" and eight values, or nine with the cold junction) whose
// time of day is earlier than the line before it is on the next day. Lines
// that are neither, records before any clock line, and a last record cut
// short (no line end and no blank after its last value, as the log writes
// every value) are counted as skipped; nothing stops the reading. Blank lines
// are passed over. A cut-short record also shows by having fewer values than
// the record before it. The clock lines may be in UTF-8 or in the GB18030 family
// (a log written on a Chinese Windows); records are plain ASCII.
class DataLogReader {
public:
    explicit DataLogReader(DataLogContents& into) : m_out(into) {}

    // One line without its line feed (a carriage return before it is
    // dropped); `complete` is false for a last line without a line end.
    void line(QByteArrayView text, bool complete = true);

    // The local date and time of a clock line; nullopt for any other line.
    static std::optional<QDateTime> clockLine(QByteArrayView text);

private:
    void record(int secondOfDay, const TrendHistory::Values& values);
    void setDate(QDate date);
    qint64 timeOf(int secondOfDay) const;

    DataLogContents& m_out;
    QDate m_date;
    int m_lastSecond = -1;
    int m_lastCount = 0;   // values of the last record
    qint64 m_dayStart = 0; // local midnight of m_date
    bool m_evenDay = true; // m_date has no change of the clock's offset
};

// Reads the file at `path`. `progress` is told the bytes read so far and the
// file's size after every block; returning false stops the reading (the
// result is then marked cancelled).
DataLogContents readDataLog(const QString& path,
                            const std::function<bool(qint64 done, qint64 total)>& progress = {});

} // namespace qrx
