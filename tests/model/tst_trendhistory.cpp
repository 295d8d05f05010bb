// The trend's history and its decimation, without a window: the bound on
// what is kept, the order of times, the minimum and maximum over runs of
// readings against a plain scan, decimated lines that keep every column's
// extremes at a cost bounded by the plot's width, and the gaps where no
// readings came.
#include "model/trenddecimation.h"
#include "model/trendhistory.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace qrx;

namespace {

using Values = TrendHistory::Values;
// The no-value marker. scan skips it and the decimation leaves it out of the lines.
constexpr qint32 None = TrendHistory::NoValue;

// Every series gets the same value, so a test can read the reading's index from any series.
Values all(qint32 v) {
    Values values;
    values.fill(v);
    return values;
}

// A history of `count` readings 200 ms apart with values from `seed`; the
// cold junction is missing in every seventh reading, channel 5 in runs.
TrendHistory randomHistory(qsizetype count, quint32 seed,
                           qsizetype capacity = TrendHistory::Unbounded) {
    // Fixed seeds make each history repeatable. bounded(−2000, 2000) excludes the upper end, so
    // values run −2000..1999. Channel 5 is missing in readings 100–199, 400–499 and so on, and
    // times start at 1,000,000 ms.
    QRandomGenerator random(seed);
    TrendHistory h(capacity);
    for (qsizetype i = 0; i < count; ++i) {
        Values v;
        for (int s = 0; s < TrendHistory::SeriesCount; ++s)
            v[size_t(s)] = random.bounded(-2000, 2000);
        if (i % 7 == 3)
            v[8] = None;
        if ((i / 100) % 3 == 1)
            v[5] = None;
        h.append(1'000'000 + i * 200, v);
    }
    return h;
}

// The reference extent walks every reading in [from, to) and skips the marker. It stays empty when
// the range has no values.
TrendHistory::Extent scan(const TrendHistory& h, int s, qsizetype from, qsizetype to) {
    TrendHistory::Extent e;
    for (qsizetype i = from; i < to; ++i)
        if (h.value(i, s) != None)
            e.add(h.value(i, s));
    return e;
}

} // namespace

class TrendHistoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aDayAtTheFastestPollingIsKept() {
        // 24 × 60 × 300 = 432,000 readings is a day at one reading every 200 ms.
        QVERIFY(TrendHistory::LiveCapacity >= 24 * 60 * 300);
        TrendHistory h;
        QCOMPARE(h.capacity(), TrendHistory::LiveCapacity);
        const qint64 start = 1'700'000'000'000;
        // The count runs three chunks and 17 readings past capacity, so several whole chunks have
        // to drop.
        const qsizetype count = TrendHistory::LiveCapacity + 3 * TrendHistory::ChunkSize + 17;
        for (qsizetype i = 0; i < count; ++i)
            h.append(start + i * 200, all(qint32(i)));
        QVERIFY(h.size() >= TrendHistory::LiveCapacity);
        // Readings are dropped a chunk at a time. The size stays at or above the capacity and
        // below capacity plus one chunk.
        QVERIFY(h.size() < TrendHistory::LiveCapacity + TrendHistory::ChunkSize);
        // 432,000 readings 200 ms apart span 86,399,800 ms, one interval short of a day.
        QVERIFY(h.lastTime() - h.firstTime() >= 24LL * 3600 * 1000 - 200);
        // The oldest dropped off the start; the newest are all there.
        QCOMPARE(h.dropped() + h.size(), count);
        // Each value was its reading's index, so the first kept reading holds the number dropped.
        QCOMPARE(h.value(0, 0), qint32(h.dropped()));
        QCOMPARE(h.value(h.size() - 1, 8), qint32(count - 1));
        QCOMPARE(h.lastTime(), start + (count - 1) * 200);
    }

    void boundsAndOrder_data() {
        QTest::addColumn<qsizetype>("capacity");
        QTest::addColumn<qsizetype>("count");
        QTest::newRow("under the capacity") << qsizetype(10000) << qsizetype(9999);
        QTest::newRow("at the capacity") << qsizetype(10000) << qsizetype(10000);
        QTest::newRow("over by less than a block") << qsizetype(10000) << qsizetype(14000);
        QTest::newRow("many times over") << qsizetype(10000) << qsizetype(100000);
        // With a capacity of one, at least one reading stays and at most 1 + ChunkSize.
        QTest::newRow("capacity of one") << qsizetype(1) << qsizetype(20000);
    }

    void boundsAndOrder() {
        QFETCH(qsizetype, capacity);
        QFETCH(qsizetype, count);
        TrendHistory h(capacity);
        for (qsizetype i = 0; i < count; ++i)
            h.append(i * 10, all(qint32(i)));
        QVERIFY(h.size() >= std::min(capacity, count));
        QVERIFY(h.size() <= capacity + TrendHistory::ChunkSize);
        QCOMPARE(h.size() + h.dropped(), count);
        for (qsizetype i = 0; i < h.size(); ++i) {
            // Index i must hold reading dropped + i, both in value and in time. No kept reading is
            // skipped or reordered.
            QCOMPARE(h.value(i, 3), qint32(h.dropped() + i));
            QCOMPARE(h.time(i), (h.dropped() + i) * 10);
        }
    }

    void timesNeverGoBack() {
        TrendHistory h;
        h.append(5000, all(1));
        // A time earlier than the latest is raised to it: 4000 and 4500 are stored as 5000. The
        // values are kept as given, and 6000 is kept.
        h.append(4000, all(2)); // the clock was set back
        h.append(4500, all(3));
        h.append(6000, all(4));
        QCOMPARE(h.size(), qsizetype(4));
        QCOMPARE(h.time(1), qint64(5000));
        QCOMPARE(h.time(2), qint64(5000));
        QCOMPARE(h.time(3), qint64(6000));
        QCOMPARE(h.value(1, 0), 2);
    }

    void clearStartsAgain() {
        TrendHistory h(10);
        for (int i = 0; i < 10000; ++i)
            h.append(i, all(i));
        h.clear();
        QVERIFY(h.isEmpty());
        // clear() also resets the dropped count, so indices start from the new first reading.
        QCOMPARE(h.dropped(), qint64(0));
        QVERIFY(!h.hasValues(0));
        h.append(3, all(7));
        QCOMPARE(h.firstTime(), qint64(3));
        QCOMPARE(h.value(0, 8), 7);
    }

    void extentMatchesAScan() {
        const TrendHistory h = randomHistory(3 * TrendHistory::ChunkSize + 1234, 7);
        QRandomGenerator random(11);
        // These ranges straddle the multiples of 16, 256 and 4096 and the chunk boundaries; {5, 5}
        // is empty.
        QList<std::pair<qsizetype, qsizetype>> ranges{
            {0, h.size()},
            {0, 1},
            {15, 17},
            {16, 32},
            {255, 257},
            {4095, 4097},
            {0, TrendHistory::ChunkSize},
            {TrendHistory::ChunkSize, 2 * TrendHistory::ChunkSize},
            {h.size() - 1, h.size()},
            {5, 5}};
        for (int i = 0; i < 300; ++i) {
            const qsizetype a = random.bounded(int(h.size()));
            const qsizetype b = random.bounded(int(h.size()));
            // The +1 makes every random range at least one reading long.
            ranges.append({std::min(a, b), std::max(a, b) + 1});
        }
        for (const auto& [from, to] : ranges)
            for (int s = 0; s < TrendHistory::SeriesCount; ++s) {
                const auto e = h.extent(s, from, to);
                const auto expected = scan(h, s, from, to);
                // The extent is empty only where every value in the range is missing, as in
                // channel 5's runs.
                QCOMPARE(e.empty(), expected.empty());
                if (!expected.empty()) {
                    QCOMPARE(e.min, expected.min);
                    QCOMPARE(e.max, expected.max);
                }
            }
    }

    void extentAfterBlocksDropped() {
        // 50,000 readings with capacity 9000 force chunks to drop. Ranges are given in indices of
        // what is kept.
        const TrendHistory h = randomHistory(50000, 3, 9000);
        QVERIFY(h.dropped() > 0);
        for (const auto& [from, to] : {std::pair<qsizetype, qsizetype>{0, h.size()},
                                       {1, 300},
                                       {h.size() - 5000, h.size() - 3}})
            for (int s = 0; s < TrendHistory::SeriesCount; ++s) {
                QCOMPARE(h.extent(s, from, to).min, scan(h, s, from, to).min);
                QCOMPARE(h.extent(s, from, to).max, scan(h, s, from, to).max);
            }
    }

    void lowerBoundAndNearest() {
        TrendHistory h;
        // Times 0, 100, 100, 100, 400, 500, ...: equal times come in runs.
        const QList<qint64> times{0, 100, 100, 100, 400, 500, 900};
        for (qint64 t : times) {
            Values v = all(qint32(t));
            if (t == 400)
                v[2] = None;
            h.append(t, v);
        }
        // lowerBound(t) is the first index whose time is at least t, and the size when there is
        // none. 101 passes the run of three 100s to index 4, and 901 gives 7.
        QCOMPARE(h.lowerBound(-5), qsizetype(0));
        QCOMPARE(h.lowerBound(0), qsizetype(0));
        QCOMPARE(h.lowerBound(1), qsizetype(1));
        QCOMPARE(h.lowerBound(100), qsizetype(1));
        QCOMPARE(h.lowerBound(101), qsizetype(4));
        QCOMPARE(h.lowerBound(900), qsizetype(6));
        QCOMPARE(h.lowerBound(901), qsizetype(7));
        // 260 is 140 from 400 but 160 from 100, so nearest() picks 400. 240 picks 100 by the same
        // measure.
        QCOMPARE(h.time(h.nearest(260)), qint64(400));
        QCOMPARE(h.time(h.nearest(240)), qint64(100));
        QCOMPARE(h.time(h.nearest(10000)), qint64(900));
        QCOMPARE(h.time(h.nearest(-10000)), qint64(0));
        // Channel 2 has no value at 400: the nearest with one.
        QCOMPARE(h.time(h.nearest(410, 2)), qint64(500));
        QCOMPARE(h.time(h.nearest(390, 2)), qint64(500));
        QCOMPARE(h.time(h.nearest(250, 2)), qint64(100));
        // An empty history has no nearest reading, so nearest() returns −1.
        QCOMPARE(TrendHistory().nearest(5), qsizetype(-1));
    }

    void lowerBoundAcrossBlocks() {
        const TrendHistory h = randomHistory(3 * TrendHistory::ChunkSize + 7, 5, 2 * 4096);
        QRandomGenerator random(2);
        for (int i = 0; i < 500; ++i) {
            // The times run from 300 ms before the first reading to 300 ms after the last, so both
            // ends of lowerBound are checked against a linear search.
            const qint64 t =
                h.firstTime() - 300 + random.bounded(int(h.lastTime() - h.firstTime() + 600));
            qsizetype expected = 0;
            while (expected < h.size() && h.time(expected) < t)
                ++expected;
            QCOMPARE(h.lowerBound(t), expected);
        }
    }

    void hasValues() {
        TrendHistory h;
        QVERIFY(!h.hasValues(0));
        Values v = all(None);
        v[3] = 5;
        h.append(0, v);
        // hasValues(s) is true once any reading has a value in series s.
        QVERIFY(h.hasValues(3));
        QVERIFY(!h.hasValues(8));
    }

    // ---- decimation

    void fewReadingsAreDrawnAsTheyAre() {
        TrendHistory h;
        h.append(1000, all(10));
        h.append(2000, all(20));
        h.append(3000, all(-5));
        const TrendPlot p = decimate(h, 0, 10000, 800);
        // With fewer readings than columns each reading is drawn as (time, value). The requested
        // range comes back unchanged, and the value extent covers every series.
        QCOMPARE(p.points[0], (QList<QPointF>{{1000, 10}, {2000, 20}, {3000, -5}}));
        QCOMPARE(p.values.min, -5);
        QCOMPARE(p.values.max, 20);
        QCOMPARE(p.from, qint64(0));
        QCOMPARE(p.to, qint64(10000));
    }

    void extremesOfEveryColumnAreKept_data() {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<int>("columns");
        // 300 readings over 800 columns leaves most columns empty.
        QTest::newRow("a minute, 800 columns") << qsizetype(300) << 800;
        QTest::newRow("a hour, 800 columns") << qsizetype(18000) << 800;
        QTest::newRow("a day, 1000 columns") << qsizetype(432000) << 1000;
        QTest::newRow("a day, 37 columns") << qsizetype(432000) << 37;
    }

    void extremesOfEveryColumnAreKept() {
        QFETCH(qsizetype, count);
        QFETCH(int, columns);
        const TrendHistory h = randomHistory(count, 17);
        // Both edges are off the reading times, so the first and last columns only partly hold
        // readings.
        const qint64 from = h.firstTime() + 1234;
        const qint64 to = h.lastTime() - 777;
        const TrendPlot p = decimate(h, from, to, columns);
        // Column c spans [from + round(c × width), from + round((c + 1) × width)), and the last
        // column includes `to`. For 300 readings, width is 57,789 / 800 ≈ 72.24 ms, so column 0 is
        // [from, from + 72).
        const double width = double(to - from) / columns;
        for (int s = 0; s < TrendHistory::SeriesCount; ++s) {
            // The breaks between stretches apart, bounded by the plot, not
            // by the history: four a column, and one either side.
            QList<QPointF> points;
            for (const QPointF& q : p.points[size_t(s)])
                if (!isBreak(q))
                    points << q;
            // Each column may add up to four points, plus one reading past each edge. Break points
            // come to at most one per column.
            QVERIFY(points.size() <= 4 * columns + 2);
            QVERIFY(p.points[size_t(s)].size() - points.size() <= columns);
            for (qsizetype i = 1; i < points.size(); ++i)
                QVERIFY(points[i - 1].x() <= points[i].x());
            // Every column's extremes are among its points.
            qsizetype k = 0;
            for (int c = 0; c < columns; ++c) {
                const qint64 start = from + qint64(c * width + 0.5);
                const qint64 end = c + 1 == columns ? to + 1 : from + qint64((c + 1) * width + 0.5);
                const auto e = scan(h, s, h.lowerBound(start), h.lowerBound(end));
                if (e.empty())
                    continue;
                double low = 1e9, high = -1e9;
                // k only moves forward through the sorted points. Points before the column, such
                // as the edge reading, are skipped.
                for (; k < points.size() && points[k].x() < double(end); ++k) {
                    if (points[k].x() < double(start))
                        continue;
                    low = std::min(low, points[k].y());
                    high = std::max(high, points[k].y());
                }
                QCOMPARE(low, double(e.min));
                QCOMPARE(high, double(e.max));
            }
        }
        // The values drawn inside the plot, for the value axis.
        TrendHistory::Extent inside;
        for (int s = 0; s < TrendHistory::SeriesCount; ++s)
            inside.add(scan(h, s, h.lowerBound(from), h.lowerBound(to + 1)));
        QCOMPARE(p.values.min, inside.min);
        QCOMPARE(p.values.max, inside.max);
    }

    void theLineGoesOnPastTheEdges() {
        TrendHistory h;
        for (int i = 0; i < 10; ++i)
            h.append(i * 1000, all(i));
        const TrendPlot p = decimate(h, 3500, 6500, 100);
        // 3 and 7 are outside, drawn so the line reaches the edges.
        QCOMPARE(p.points[0].first(), QPointF(3000, 3));
        QCOMPARE(p.points[0].last(), QPointF(7000, 7));
        QCOMPARE(p.points[0].size(), 5);
        // The values range is what is inside.
        QCOMPARE(p.values.min, 4);
        QCOMPARE(p.values.max, 6);
    }

    void theUsualIntervalIsTheMedian() {
        TrendHistory h;
        QCOMPARE(h.typicalInterval(0, 10), qint64(0));
        h.append(1000, all(1));
        QCOMPARE(h.typicalInterval(0, 1), qint64(0));
        qint64 t = 1000;
        for (int i = 0; i < 200; ++i) {
            // Every tenth a long pause, every seventh a missed reading.
            t += i % 10 == 9 ? 60000 : i % 7 == 6 ? 600 : 300;
            h.append(t, all(i));
        }
        QCOMPARE(h.typicalInterval(0, h.size()), qint64(300));
        // The index range is clamped to the history. One reading or an empty range gives 0.
        QCOMPARE(h.typicalInterval(-5, h.size() + 99), qint64(300));
        // Readings 9 and 10 are separated by step i = 9, which is a long pause.
        QCOMPARE(h.typicalInterval(9, 11), qint64(60000)); // the one interval there
        QCOMPARE(h.typicalInterval(50, 50), qint64(0));
    }

    // A stretch without readings of a series is a gap in its line: a break
    // point between the readings either side, and nothing drawn across.
    void aStretchWithoutReadingsIsAGap_data() {
        QTest::addColumn<int>("pace");    // ms between readings
        QTest::addColumn<int>("pause");   // ms without readings in the middle
        QTest::addColumn<int>("columns"); // of the plot
        QTest::addColumn<bool>("gap");
        QTest::newRow("a missed reading") << 300 << 600 << 800 << false;
        QTest::newRow("under two seconds") << 300 << 1900 << 800 << false;
        QTest::newRow("polling stopped for 30 s") << 300 << 30000 << 800 << true;
        QTest::newRow("many readings a column") << 300 << 30000 << 20 << true;
        // gapAfter is max(ShortestGap, 4 × pace). At a 2500 ms pace that is 10,000: a 7500 ms
        // pause is no gap, but 60,000 is. At a 60,000 ms pace it is 240,000: 180,000 is no gap,
        // but 3,600,000 is.
        QTest::newRow("slow line, two readings missed") << 2500 << 7500 << 800 << false;
        QTest::newRow("slow line, a silent minute") << 2500 << 60000 << 800 << true;
        QTest::newRow("a log line a minute") << 60000 << 180000 << 800 << false;
        QTest::newRow("a log stopped for an hour") << 60000 << 3600000 << 800 << true;
    }
    void aStretchWithoutReadingsIsAGap() {
        QFETCH(int, pace);
        QFETCH(int, pause);
        QFETCH(int, columns);
        QFETCH(bool, gap);
        TrendHistory h;
        qint64 t = 1'000'000;
        for (int i = 0; i < 100; ++i)
            h.append(t += pace, all(i));
        const qint64 before = t;
        t += pause;
        const qint64 after = t;
        for (int i = 0; i < 100; ++i) {
            h.append(t, all(100 + i));
            t += pace;
        }
        const TrendPlot p = decimate(h, h.firstTime(), h.lastTime(), columns);
        QCOMPARE(p.gapAfter, std::max<qint64>(ShortestGap, 4 * qint64(pace)));
        for (int s = 0; s < TrendHistory::SeriesCount; ++s) {
            const QList<QPointF>& line = p.points[size_t(s)];
            const qsizetype breaks = std::count_if(line.begin(), line.end(), isBreak);
            QCOMPARE(breaks, qsizetype(gap ? 1 : 0));
            if (!gap)
                continue;
            // The break must have a real point on each side: the last reading before the pause and
            // the first after it.
            const qsizetype at = std::find_if(line.begin(), line.end(), isBreak) - line.begin();
            QVERIFY(at > 0 && at + 1 < line.size());
            // The line stops at the last reading before and starts again at
            // the first after.
            QCOMPARE(line[at - 1].x(), double(before));
            QCOMPARE(line[at + 1].x(), double(after));
        }
    }

    // Channel 5 misses 100 readings at 300 ms, 30 s, so it has a gap. The aux series misses every
    // other reading, only 600 ms between values, so it has none.
    void aSeriesMissingFromSomeReadingsHasItsOwnGap() {
        TrendHistory h;
        for (int i = 0; i < 300; ++i) {
            Values v = all(i);
            if (i >= 100 && i < 200) // 30 s without channel 5
                v[5] = None;
            if (i % 2) // every other reading without the cold junction
                v[8] = None;
            h.append(i * 300, v);
        }
        const TrendPlot p = decimate(h, 0, 300 * 299, 800);
        QCOMPARE(std::count_if(p.points[5].begin(), p.points[5].end(), isBreak), 1);
        QCOMPARE(std::count_if(p.points[4].begin(), p.points[4].end(), isBreak), 0);
        QCOMPARE(std::count_if(p.points[8].begin(), p.points[8].end(), isBreak), 0);
        // Outside the plot too: the line comes in from a reading before it
        // only when it is not a gap away.
        const TrendPlot inside = decimate(h, 140 * 300, 300 * 299, 800);
        QCOMPARE(std::count_if(inside.points[5].begin(), inside.points[5].end(), isBreak), 1);
        QCOMPARE(inside.points[5][0].x(), 99.0 * 300);
        QVERIFY(isBreak(inside.points[5][1]));
        QCOMPARE(inside.points[5][2].x(), 200.0 * 300);
        QVERIFY(!isBreak(inside.points[4][1]));
    }

    void hiddenAndMissingSeriesDrawNothing() {
        TrendHistory h;
        for (int i = 0; i < 1000; ++i) {
            Values v = all(i);
            v[8] = None;
            if (i % 2)
                v[1] = None;
            h.append(i * 100, v);
        }
        std::bitset<TrendHistory::SeriesCount> shown;
        shown.set(0).set(1).set(8);
        const TrendPlot p = decimate(h, 0, 100000, 50, shown);
        QVERIFY(!p.points[0].isEmpty());
        QVERIFY(!p.points[1].isEmpty());
        for (const QPointF& q : p.points[1])
            QVERIFY(int(q.y()) % 2 == 0 || q.y() == 999 || q.y() == 0);
        // Series 2 is not in `shown`. Series 8 is shown but has no values, so both draw nothing.
        QVERIFY(p.points[2].isEmpty()); // hidden
        QVERIFY(p.points[8].isEmpty()); // no values
        // With no series shown, the value extent is empty.
        QVERIFY(decimate(h, 0, 100000, 50, {}).values.empty());
        QVERIFY(decimate(TrendHistory(), 0, 100, 50).points[0].isEmpty());
    }

    void aMillionReadingsDecimateToThePlot() {
        const TrendHistory h = randomHistory(1'000'000, 23);
        // A million readings at 200 ms is about 55 hours. Each series still comes to at most 3202
        // non-break points and at most 800 breaks.
        const TrendPlot p = decimate(h, h.firstTime(), h.lastTime(), 800);
        // The breaks where a series has no values apart, four a column.
        for (const auto& points : p.points) {
            const auto breaks = std::count_if(points.begin(), points.end(), isBreak);
            QVERIFY(points.size() - breaks <= 4 * 800 + 2);
            QVERIFY(breaks <= 800);
        }
        // Over a million draws, the extremes of bounded(−2000, 2000) both occur and must appear in
        // the value extent.
        QCOMPARE(p.values.min, -2000);
        QCOMPARE(p.values.max, 1999);
    }
};

QTEST_GUILESS_MAIN(TrendHistoryTest)
#include "tst_trendhistory.moc"
