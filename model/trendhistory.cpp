/*
 * Keeps timed readings in blocks of ChunkSize. Each block holds its times and the values of every
 * series, and for each series the minimum and maximum over runs of Run1 readings, over runs of
 * Run2 readings and over the whole block. append keeps times non-decreasing and keeps these
 * extents current as it writes. That lets lowerBound binary-search, and lets extent answer a range
 * from a few stored extents instead of reading every value. Indices count from the oldest reading
 * kept; only whole blocks are dropped from the front, so every block but the last is full.
 */
#include "model/trendhistory.h"

#include <algorithm>

namespace qrx {

// A capacity below 1 is raised to 1.
TrendHistory::TrendHistory(qsizetype capacity) : m_capacity(std::max<qsizetype>(capacity, 1)) {}
TrendHistory::~TrendHistory() = default;
TrendHistory::TrendHistory(TrendHistory&&) noexcept = default;
TrendHistory& TrendHistory::operator=(TrendHistory&&) noexcept = default;

void TrendHistory::clear() {
    m_chunks.clear();
    m_size = 0;
    m_dropped = 0;
}

void TrendHistory::append(qint64 t, const Values& values) {
    // A time earlier than the last one is raised to it, so times never go backwards and the binary
    // searches stay valid.
    if (m_size > 0)
        t = std::max(t, lastTime());
    if (m_chunks.empty() || m_chunks.back()->count == ChunkSize)
        m_chunks.push_back(std::unique_ptr<Chunk>(new Chunk)); // filled as it goes
    Chunk& c = *m_chunks.back();
    const qsizetype k = c.count;
    c.time[k] = t;
    for (int s = 0; s < SeriesCount; ++s) {
        const qint32 v = values[s];
        c.value[s][k] = v;
        // A run's extent starts afresh with its first reading.
        Extent& r1 = c.run1[s][k / Run1];
        Extent& r2 = c.run2[s][k / Run2];
        // Slots are reused without clearing the block, so each run's extent is reset when its
        // first slot is written.
        if (k % Run1 == 0)
            r1 = Extent();
        if (k % Run2 == 0)
            r2 = Extent();
        if (k == 0)
            c.whole[s] = Extent();
        // A missing value is stored but left out of every extent.
        if (v == NoValue)
            continue;
        r1.add(v);
        r2.add(v);
        c.whole[s].add(v);
    }
    ++c.count;
    ++m_size;
    // The oldest block goes once the others hold the capacity on their own.
    const Chunk& first = *m_chunks.front();
    // The front block goes only when it is full and the rest still hold at least the capacity. The
    // history therefore keeps at least capacity readings once it has them, and at most about one
    // block more.
    if (m_chunks.size() > 1 && first.count == ChunkSize && m_size - ChunkSize >= m_capacity) {
        m_chunks.pop_front();
        m_size -= ChunkSize;
        m_dropped += ChunkSize;
    }
}

TrendHistory::Values TrendHistory::values(qsizetype i) const {
    Values v;
    const Chunk& c = chunk(i);
    const qsizetype k = offset(i);
    for (int s = 0; s < SeriesCount; ++s)
        v[s] = c.value[s][k];
    return v;
}

qsizetype TrendHistory::lowerBound(qint64 t) const {
    if (m_size == 0 || t <= firstTime())
        return 0;
    if (t > lastTime())
        return m_size;
    // The block first, then the reading in it.
    const auto block = std::partition_point(m_chunks.begin(), m_chunks.end(),
                                            [t](const auto& c) { return c->time[0] < t; });
    if (block == m_chunks.begin())
        return 0;
    // partition_point found the first block starting at or after t; since t lies past the first
    // time, the answer is in the block before it.
    const Chunk& c = **(block - 1);
    const auto at = std::lower_bound(c.time.begin(), c.time.begin() + c.count, t);
    // If every time in that block is below t, at is its end and the index lands on the next
    // block's first reading, which holds because earlier blocks are full.
    return (block - 1 - m_chunks.begin()) * ChunkSize + (at - c.time.begin());
}

qsizetype TrendHistory::nearest(qint64 t, int series, qsizetype reach) const {
    if (m_size == 0)
        return -1;
    const qsizetype after = lowerBound(t);
    auto usable = [&](qsizetype i) {
        return i >= 0 && i < m_size && (series < 0 || value(i, series) != NoValue);
    };
    // Each side checks up to reach plus one readings for one with a value of the series; when
    // series is negative, any reading will do.
    qsizetype right = after;
    qsizetype left = after - 1;
    for (qsizetype step = 0; step <= reach && !usable(right) && right < m_size; ++step)
        ++right;
    for (qsizetype step = 0; step <= reach && !usable(left) && left >= 0; ++step)
        --left;
    const bool r = usable(right);
    const bool l = usable(left);
    // On a tie the earlier reading wins: for t 150 between readings at 100 and 200, the one at 100
    // is returned.
    if (r && l)
        return t - time(left) <= time(right) - t ? left : right;
    if (r)
        return right;
    if (l)
        return left;
    return -1;
}

TrendHistory::Extent TrendHistory::chunkExtent(const Chunk& c, int s, qsizetype from,
                                               qsizetype to) const {
    // The stored whole-block extent stands in only when the range is an entire full block.
    if (from == 0 && to == c.count && c.count == ChunkSize)
        return c.whole[s];
    Extent e;
    const auto& v = c.value[s];
    auto raw = [&](qsizetype k) {
        if (v[k] != NoValue)
            e.add(v[k]);
    };
    // Up the runs from the start, down them to the end.
    qsizetype k = from;
    // Single readings up to a Run1 boundary, then Run1 runs up to a Run2 boundary, then Run2 runs
    // while they fit, then Run1 runs and single readings for the rest.
    for (; k < to && k % Run1 != 0; ++k)
        raw(k);
    for (; k + Run1 <= to && k % Run2 != 0; k += Run1)
        e.add(c.run1[s][k / Run1]);
    for (; k + Run2 <= to; k += Run2)
        e.add(c.run2[s][k / Run2]);
    for (; k + Run1 <= to; k += Run1)
        e.add(c.run1[s][k / Run1]);
    for (; k < to; ++k)
        raw(k);
    return e;
}

TrendHistory::Extent TrendHistory::extent(int series, qsizetype from, qsizetype to) const {
    Extent e;
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, m_size);
    while (from < to) {
        // Each step stops at the end of the current block; the end passed on is an offset within
        // that block.
        const qsizetype end = std::min(to, (from / ChunkSize + 1) * ChunkSize);
        e.add(chunkExtent(chunk(from), series, offset(from), end - from / ChunkSize * ChunkSize));
        from = end;
    }
    return e;
}

qint64 TrendHistory::typicalInterval(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, m_size);
    to = std::clamp<qsizetype>(to, from, m_size);
    // n readings give n - 1 intervals; fewer than two readings give 0.
    const qsizetype intervals = to - from - 1;
    if (intervals < 1)
        return 0;
    constexpr qsizetype Samples = 63;
    const qsizetype taken = std::min(intervals, Samples);
    std::array<qint64, Samples> dt{};
    for (qsizetype k = 0; k < taken; ++k) {
        // Samples are spread evenly over the intervals, and i + 1 always stays below to.
        const qsizetype i = from + k * intervals / taken;
        dt[size_t(k)] = time(i + 1) - time(i);
    }
    const auto middle = dt.begin() + taken / 2;
    // Taking the median lets a few long pauses be ignored: readings at 0, 100, 200 and 1000 ms
    // give 100, 100 and 800, and the result is 100.
    std::nth_element(dt.begin(), middle, dt.begin() + taken);
    return *middle;
}

bool TrendHistory::hasValues(int series) const {
    // append keeps each block's whole extent current, the last partial block's included, so an
    // empty extent in every block means the series has no value.
    for (const auto& c : m_chunks)
        if (!c->whole[series].empty())
            return true;
    return false;
}

} // namespace qrx
