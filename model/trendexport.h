#pragma once

#include "model/trendhistory.h"

#include <QString>

#include <bitset>

class QIODevice;

namespace qrx {

// The first line of an export.
inline QString trendCsvHeader() {
    return QStringLiteral("time,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,aux");
}

// Readings [from, to) of `history` as CSV in UTF-8: the header, then one row
// per reading, its local time in ISO 8601 with milliseconds and the offset
// from UTC ("2026-12-12T09:05:07.250+08:00"), then the nine values; a cell is
// empty where the reading has no value of that series or the series is not
// in `shown`. Lines end in CR LF. Returns an empty text, or why the writing
// failed.
QString writeTrendCsv(
    QIODevice& out, const TrendHistory& history, qsizetype from, qsizetype to,
    std::bitset<TrendHistory::SeriesCount> shown = std::bitset<TrendHistory::SeriesCount>().set());

// The same into a new file (replaced when it exists).
QString exportTrendCsv(
    const QString& path, const TrendHistory& history, qsizetype from, qsizetype to,
    std::bitset<TrendHistory::SeriesCount> shown = std::bitset<TrendHistory::SeriesCount>().set());

// A time as an export writes it.
QString trendCsvTime(qint64 msecsSinceEpoch);

} // namespace qrx
