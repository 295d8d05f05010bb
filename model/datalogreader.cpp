#include "model/datalogreader.h"

#include "errors/causes.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cstring>
#include <limits>

namespace qrx {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}
int twoDigits(const char* p) {
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// "HH:mm:ss" and eight or nine whole numbers, each after blanks. Returns the
// number of values, 0 when the line is no record.
int parseRecord(QByteArrayView t, int& second, TrendHistory::Values& values) {
    const char* p = t.data();
    const char* end = p + t.size();
    while (p < end && blank(*p))
        ++p;
    if (end - p < 9 || !digit(p[0]) || !digit(p[1]) || p[2] != ':' || !digit(p[3]) ||
        !digit(p[4]) || p[5] != ':' || !digit(p[6]) || !digit(p[7]) || !blank(p[8]))
        return 0;
    const int h = twoDigits(p), m = twoDigits(p + 3), s = twoDigits(p + 6);
    if (h > 23 || m > 59 || s > 59)
        return 0;
    second = h * 3600 + m * 60 + s;
    p += 8;
    int count = 0;
    for (;;) {
        while (p < end && blank(*p))
            ++p;
        if (p == end)
            break;
        if (count == TrendHistory::SeriesCount)
            return 0;
        const bool negative = *p == '-';
        if (negative)
            ++p;
        if (p == end || !digit(*p))
            return 0;
        qint64 v = 0;
        for (; p < end && digit(*p); ++p) {
            v = v * 10 + (*p - '0');
            if (v > qint64(1) << 31)
                return 0;
        }
        if (p < end && !blank(*p))
            return 0;
        v = negative ? -v : v;
        if (v > std::numeric_limits<qint32>::max() || v == TrendHistory::NoValue)
            return 0;
        values[size_t(count++)] = qint32(v);
    }
    return count >= 8 ? count : 0;
}

bool allBlank(QByteArrayView t) {
    for (char c : t)
        if (!blank(c))
            return false;
    return true;
}

// The line as text: UTF-8 when it is valid UTF-8, else GB18030 (which reads
// the GBK of a Chinese Windows too).
QString decode(QByteArrayView t) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(t);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb("GB18030");
    if (gb.isValid()) {
        const QString other = gb(t);
        if (!gb.hasError())
            return other;
    }
    return text;
}

} // namespace

std::optional<QDateTime> DataLogReader::clockLine(QByteArrayView t) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{4})年(\\d{2})月(\\d{2})日\\s+(\\d{2}):(\\d{2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = form.match(decode(t));
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

void DataLogReader::line(QByteArrayView text, bool complete) {
    if (text.endsWith('\r'))
        text.chop(1);
    int second = 0;
    TrendHistory::Values values;
    const int count = parseRecord(text, second, values);
    if (count > 0) {
        // A record without a line end is whole only when its last value has
        // the blank the log writes after every value, and it has as many
        // values as the record before it (a model-3 record cut before its
        // cold junction would pass for one of a model 1).
        const bool cut =
            !complete && (!blank(text.back()) || (m_lastCount && count != m_lastCount));
        if (cut || !m_date.isValid()) {
            ++m_out.skipped;
            return;
        }
        m_lastCount = count;
        if (count == 8)
            values[TrendHistory::AuxSeries] = TrendHistory::NoValue;
        else
            m_out.aux = true;
        record(second, values);
        return;
    }
    if (allBlank(text))
        return;
    if (const auto clock = clockLine(text)) {
        setDate(clock->date());
        m_lastSecond = clock->time().msecsSinceStartOfDay() / 1000;
        return;
    }
    ++m_out.skipped;
}

void DataLogReader::setDate(QDate date) {
    if (date == m_date)
        return;
    m_date = date;
    const QDateTime midnight = date.startOfDay();
    m_dayStart = midnight.toMSecsSinceEpoch();
    m_evenDay = midnight.offsetFromUtc() == date.endOfDay().offsetFromUtc();
}

qint64 DataLogReader::timeOf(int secondOfDay) const {
    if (m_evenDay)
        return m_dayStart + qint64(secondOfDay) * 1000;
    // The clock's offset changes on this day.
    return QDateTime(m_date, QTime::fromMSecsSinceStartOfDay(secondOfDay * 1000))
        .toMSecsSinceEpoch();
}

void DataLogReader::record(int secondOfDay, const TrendHistory::Values& values) {
    // The time of day going back means the next day began.
    if (secondOfDay < m_lastSecond)
        setDate(m_date.addDays(1));
    m_lastSecond = secondOfDay;
    m_out.history.append(timeOf(secondOfDay), values);
    ++m_out.records;
}

DataLogContents readDataLog(const QString& path,
                            const std::function<bool(qint64, qint64)>& progress) {
    DataLogContents out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = errors::forFile(file);
        return out;
    }
    DataLogReader reader(out);
    const qint64 total = file.size();
    constexpr qint64 Block = 4 << 20;
    QByteArray buffer;
    qint64 done = 0;
    for (;;) {
        const qsizetype kept = buffer.size();
        buffer.resize(kept + Block);
        const qint64 n = file.read(buffer.data() + kept, Block);
        if (n < 0) {
            out.error = errors::forFile(file);
            return out;
        }
        buffer.resize(kept + n);
        done += n;
        // Whole lines now; what follows the last line feed waits for more.
        const char* start = buffer.constData();
        const char* end = start + buffer.size();
        while (const void* found = std::memchr(start, '\n', size_t(end - start))) {
            const char* lf = static_cast<const char*>(found);
            reader.line(QByteArrayView(start, lf - start));
            start = lf + 1;
        }
        if (n == 0) {
            if (start < end)
                reader.line(QByteArrayView(start, end - start), false);
            break;
        }
        buffer.remove(0, start - buffer.constData());
        if (progress && !progress(done, total)) {
            out.cancelled = true;
            return out;
        }
    }
    if (progress)
        progress(done, total);
    return out;
}

} // namespace qrx
