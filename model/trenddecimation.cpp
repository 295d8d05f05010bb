#include "model/trenddecimation.h"

#include <algorithm>
#include <limits>

namespace qrx {

namespace {

// At most this many readings in a column are drawn as they are.
constexpr qsizetype FewReadings = 4;
// A gap is this many times the usual time between readings.
constexpr qint64 GapFactor = 4;

struct SeriesPlot {
    const TrendHistory& h;
    int s;
    QList<QPointF>& out;
    TrendHistory::Extent& values;
    qint64 gapAfter;
    qsizetype previous = -1; // the last reading drawn

    bool has(qsizetype i) const { return h.value(i, s) != TrendHistory::NoValue; }
    void point(double x, qint32 v, bool counted = true) {
        out.append(QPointF(x, double(v)));
        if (counted)
            values.add(v);
    }
    // Reading i joins the line, after a break when the last one drawn is
    // too long before it.
    void follow(qsizetype i) {
        if (previous >= 0 && h.time(i) - h.time(previous) > gapAfter) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            out.append(QPointF(nan, nan));
        }
        previous = i;
    }
    void reading(qsizetype i, bool counted = true) {
        if (!has(i))
            return;
        follow(i);
        point(double(h.time(i)), h.value(i, s), counted);
    }

    void column(qsizetype first, qsizetype end) {
        if (end - first <= FewReadings) {
            for (qsizetype i = first; i < end; ++i)
                reading(i);
            return;
        }
        const TrendHistory::Extent e = h.extent(s, first, end);
        if (e.empty())
            return;
        while (!has(first))
            ++first;
        qsizetype last = end - 1;
        while (!has(last))
            --last;
        const qint32 a = h.value(first, s);
        const qint32 b = h.value(last, s);
        // The extremes go between the first and the last reading, so the
        // points stay in time order.
        const double middle = (double(h.time(first)) + double(h.time(last))) / 2;
        reading(first);
        // Rising: down to the minimum first; falling: up to the maximum.
        if (a <= b) {
            point(middle, e.min);
            point(middle, e.max);
        } else {
            point(middle, e.max);
            point(middle, e.min);
        }
        // Inside a column the line goes on: the column is no gap wide.
        if (last != first)
            point(double(h.time(last)), h.value(last, s));
        previous = last;
    }
};

} // namespace

TrendPlot decimate(const TrendHistory& history, qint64 from, qint64 to, int columns,
                   std::bitset<TrendHistory::SeriesCount> shown) {
    TrendPlot plot;
    plot.from = from;
    plot.to = std::max(to, from + 1);
    plot.columns = std::max(columns, 1);
    if (history.isEmpty() || shown.none())
        return plot;

    // Where each column starts among the readings; the last column takes
    // `to` itself.
    const double width = double(plot.to - plot.from) / plot.columns;
    QList<qsizetype> starts(plot.columns + 1);
    for (int c = 0; c < plot.columns; ++c)
        starts[c] = history.lowerBound(plot.from + qint64(c * width + 0.5));
    starts[plot.columns] = history.lowerBound(plot.to + 1);
    starts[0] = history.lowerBound(plot.from);
    // The usual pace of the readings in view and next to it.
    plot.gapAfter = std::max(
        ShortestGap, GapFactor * history.typicalInterval(std::max<qsizetype>(starts[0] - 1, 0),
                                                         starts[plot.columns] + 1));

    for (int s = 0; s < TrendHistory::SeriesCount; ++s) {
        if (!shown.test(size_t(s)))
            continue;
        SeriesPlot p{history, s, plot.points[size_t(s)], plot.values, plot.gapAfter};
        // The line comes in from the nearest reading before the plot and goes
        // on to the nearest after it.
        if (starts[0] > 0) {
            const qsizetype before = history.nearest(plot.from - 1, s);
            if (before >= 0 && before < starts[0])
                p.reading(before, false);
        }
        for (int c = 0; c < plot.columns; ++c)
            if (starts[c + 1] > starts[c])
                p.column(starts[c], starts[c + 1]);
        if (starts[plot.columns] < history.size()) {
            const qsizetype after = history.nearest(plot.to + 1, s);
            if (after >= starts[plot.columns])
                p.reading(after, false);
        }
    }
    return plot;
}

} // namespace qrx
