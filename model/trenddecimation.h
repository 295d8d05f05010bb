#pragma once

#include "model/trendhistory.h"

#include <QList>
#include <QPointF>

#include <array>
#include <bitset>

namespace qrx {

// What the chart draws of a history between two times on a plot `columns`
// pixels wide: per series, the readings themselves where a pixel column
// holds four or fewer, else the column's first reading, its minimum and
// maximum (between the first and the last in time, in the order that makes
// the line rise or fall towards the last) and its last reading. A line
// through these points covers the same pixels as a line through every
// reading, so peaks are never lost, and the work is bounded by the width of
// the plot, not by the history. The nearest reading either side of the plot
// is added so the line reaches its edges.
//
// Points are (milliseconds since the epoch, value). Hidden series get no
// points. Readings without a value of a series are left out of its line.
// A stretch without readings of a series (polling stopped, the module
// silent, readings that lacked that series) is a gap in its line, not a
// straight line across: where two consecutive readings drawn are more than
// `gapAfter` apart, a point of NaN (x and y) breaks the line. `gapAfter` is
// four times the usual time between the readings in view, and no less than
// ShortestGap.
struct TrendPlot {
    qint64 from = 0;
    qint64 to = 0;
    int columns = 0;
    qint64 gapAfter = 0;
    std::array<QList<QPointF>, TrendHistory::SeriesCount> points;
    // The smallest and largest value drawn (empty when nothing is drawn).
    TrendHistory::Extent values;
};

inline constexpr qint64 ShortestGap = 2000;

// Whether a point of a line is a break between two of its stretches.
inline bool isBreak(const QPointF& point) {
    return point.y() != point.y();
}

TrendPlot decimate(
    const TrendHistory& history, qint64 from, qint64 to, int columns,
    std::bitset<TrendHistory::SeriesCount> shown = std::bitset<TrendHistory::SeriesCount>().set());

} // namespace qrx
