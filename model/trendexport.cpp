/*
 * Writes readings of a TrendHistory as CSV, one line per reading, with a local ISO 8601 time
 * followed by the series values. writeTrendCsv builds the text in a buffer and hands it to the
 * device a megabyte at a time. exportTrendCsv wraps that in a QSaveFile, so a failed export leaves
 * no partial file behind. Times go through TimeWriter, which works out the date and UTC offset
 * once per local day and writes the clock part by arithmetic.
 */
#include "model/trendexport.h"

#include "errors/causes.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

namespace qrx {

namespace {

// Writes v as two digits; v must be 0 to 99, as hours, minutes, seconds and the last two digits of
// milliseconds are.
void twoDigits(QByteArray& out, int v) {
    out.append(char('0' + v / 10)).append(char('0' + v % 10));
}

// Local times as text, the day's part worked out once a day: a day whose
// offset from UTC does not change is a matter of arithmetic after that.
class TimeWriter {
public:
    void write(QByteArray& out, qint64 t) {
        // The starting bounds (start 1, end 0) put every t outside the day, so the first call
        // always sets one up.
        if (t < m_dayStart || t >= m_dayEnd)
            newDay(t);
        // On a day whose offset changes or whose length is not 24 hours, each time is formatted in
        // full instead.
        if (!m_even) {
            out.append(trendCsvTime(t).toLatin1());
            return;
        }
        // Example: 09:05:07.250 local is 32707250 ms into the day, so second 32707 gives 09, 05
        // and 07, and milli 250 gives '2' then '50'.
        const qint64 ms = t - m_dayStart;
        const int second = int(ms / 1000);
        out.append(m_date);
        twoDigits(out, second / 3600);
        out.append(':');
        twoDigits(out, second / 60 % 60);
        out.append(':');
        twoDigits(out, second % 60);
        out.append('.');
        const int milli = int(ms % 1000);
        out.append(char('0' + milli / 100));
        twoDigits(out, milli % 100);
        out.append(m_offset);
    }

private:
    void newDay(qint64 t) {
        const QDate day = QDateTime::fromMSecsSinceEpoch(t).date();
        const QDateTime start = day.startOfDay();
        const QDateTime end = day.addDays(1).startOfDay();
        m_dayStart = start.toMSecsSinceEpoch();
        m_dayEnd = end.toMSecsSinceEpoch();
        // A day counts as even only if its offset is the same at its start and end and it lasts
        // exactly 86400000 ms; a daylight-saving day fails this test.
        m_even = start.offsetFromUtc() == day.endOfDay().offsetFromUtc() &&
                 m_dayEnd - m_dayStart == 86400000;
        m_date = day.toString(Qt::ISODate).toLatin1() + 'T';
        // The offset as ISO 8601 writes it, "Z" for UTC itself.
        const QString stamp = trendCsvTime(m_dayStart);
        // The offset is whatever follows the 23 characters of date and time in the formatted start
        // of the day.
        m_offset = stamp.mid(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz").size()).toLatin1();
    }

    qint64 m_dayStart = 1;
    qint64 m_dayEnd = 0;
    bool m_even = false;
    QByteArray m_date;
    QByteArray m_offset;
};

} // namespace

QString trendCsvTime(qint64 t) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(t);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString writeTrendCsv(QIODevice& out, const TrendHistory& history, qsizetype from, qsizetype to,
                      std::bitset<TrendHistory::SeriesCount> shown) {
    // The range is clamped to the history, so a range past its ends writes only the readings that
    // exist, or just the header.
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, history.size());
    TimeWriter times;
    QByteArray text = trendCsvHeader().toLatin1() + "\r\n";
    for (qsizetype i = from; i < to; ++i) {
        times.write(text, history.time(i));
        for (int s = 0; s < TrendHistory::SeriesCount; ++s) {
            text.append(',');
            const qint32 v = history.value(i, s);
            // Hidden or missing values still get their comma, so every line has the same ten
            // cells.
            if (v != TrendHistory::NoValue && shown.test(size_t(s)))
                text.append(QByteArray::number(v));
        }
        text.append("\r\n");
        // The buffer goes out once it reaches 1 MiB and after the last reading, which keeps memory
        // bounded for long histories; a short write is reported as the device's error.
        if (text.size() >= (1 << 20) || i + 1 == to) {
            if (out.write(text) != text.size())
                return errors::forFile(out);
            text.clear();
        }
    }
    // Text is left here only when the range held no readings, so this writes the header alone.
    if (!text.isEmpty() && out.write(text) != text.size())
        return errors::forFile(out);
    return {};
}

QString exportTrendCsv(const QString& path, const TrendHistory& history, qsizetype from,
                       qsizetype to, std::bitset<TrendHistory::SeriesCount> shown) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return errors::forFile(file);
    QString error = writeTrendCsv(file, history, from, to, shown);
    if (!error.isEmpty()) {
        // Cancelling discards the temporary file and leaves any existing file at path as it was.
        file.cancelWriting();
        return error;
    }
    // The target is replaced only now, once every byte has been written.
    if (!file.commit())
        return errors::forFile(file);
    return {};
}

} // namespace qrx
