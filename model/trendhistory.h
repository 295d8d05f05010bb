#pragma once

#include <QtGlobal>

#include <array>
#include <deque>
#include <limits>
#include <memory>
#include <optional>

namespace qrx {

// The readings of one module over time, as the trend chart draws them: per
// reading a time (milliseconds since the epoch) and nine values, channels 0
// to 7 and the cold junction; a value the reply did not carry is NoValue.
//
// Readings are kept in blocks of ChunkSize. Each block also keeps the minimum
// and maximum of every series over runs of 16 and 256 readings, so that the
// minimum and maximum over any run of readings take a few dozen steps however
// long the run is: drawing costs the same with a minute or a day of history.
// When more than `capacity` readings are held, the oldest block drops off the
// start; at least `capacity` readings stay.
class TrendHistory {
public:
    static constexpr int SeriesCount = 9; // channels 0..7, the cold junction
    static constexpr int AuxSeries = 8;
    static constexpr qint32 NoValue = std::numeric_limits<qint32>::min();
    static constexpr qsizetype ChunkSize = 4096;
    // A day at the fastest polling (300 readings a minute).
    static constexpr qsizetype LiveCapacity = 24 * 60 * 300;
    static constexpr qsizetype Unbounded = std::numeric_limits<qsizetype>::max();

    using Values = std::array<qint32, SeriesCount>;

    struct Extent {
        qint32 min = std::numeric_limits<qint32>::max();
        qint32 max = std::numeric_limits<qint32>::min();
        bool empty() const { return min > max; }
        void add(qint32 v) {
            min = std::min(min, v);
            max = std::max(max, v);
        }
        void add(const Extent& e) {
            min = std::min(min, e.min);
            max = std::max(max, e.max);
        }
    };

    explicit TrendHistory(qsizetype capacity = LiveCapacity);
    ~TrendHistory();
    TrendHistory(TrendHistory&&) noexcept;
    TrendHistory& operator=(TrendHistory&&) noexcept;

    qsizetype capacity() const { return m_capacity; }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // Readings dropped off the start since the history began.
    qint64 dropped() const { return m_dropped; }
    void clear();

    // Adds a reading after the last one. A time before the last one (the
    // clock was set back) is taken as the last one, so times never go back.
    void append(qint64 time, const Values& values);

    // Reading i, 0 the oldest kept.
    qint64 time(qsizetype i) const { return chunk(i).time[offset(i)]; }
    qint32 value(qsizetype i, int series) const { return chunk(i).value[series][offset(i)]; }
    Values values(qsizetype i) const;
    qint64 firstTime() const { return time(0); }
    qint64 lastTime() const { return time(m_size - 1); }

    // The first reading at or after `t` (size() when none).
    qsizetype lowerBound(qint64 t) const;
    // The reading nearest in time to `t` (-1 when empty); `series` >= 0 asks
    // for the nearest that has a value of that series, looking no further
    // than `reach` readings either way.
    qsizetype nearest(qint64 t, int series = -1, qsizetype reach = 4096) const;

    // The usual time between two readings among [from, to): the median of up
    // to 63 intervals taken evenly across them; 0 with fewer than two.
    qint64 typicalInterval(qsizetype from, qsizetype to) const;

    // Minimum and maximum of `series` over readings [from, to).
    Extent extent(int series, qsizetype from, qsizetype to) const;
    // Whether any kept reading has a value of `series`.
    bool hasValues(int series) const;

private:
    static constexpr qsizetype Run1 = 16;
    static constexpr qsizetype Run2 = 256;
    struct Chunk {
        std::array<qint64, ChunkSize> time;
        std::array<std::array<qint32, ChunkSize>, SeriesCount> value;
        std::array<std::array<Extent, ChunkSize / Run1>, SeriesCount> run1;
        std::array<std::array<Extent, ChunkSize / Run2>, SeriesCount> run2;
        std::array<Extent, SeriesCount> whole;
        qsizetype count = 0;
    };

    const Chunk& chunk(qsizetype i) const { return *m_chunks[size_t(i / ChunkSize)]; }
    static qsizetype offset(qsizetype i) { return i % ChunkSize; }
    Extent chunkExtent(const Chunk& c, int series, qsizetype from, qsizetype to) const;

    qsizetype m_capacity;
    qsizetype m_size = 0;
    qint64 m_dropped = 0;
    std::deque<std::unique_ptr<Chunk>> m_chunks;
};

} // namespace qrx
