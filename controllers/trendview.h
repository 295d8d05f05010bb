#pragma once

#include "model/trenddecimation.h"
#include "model/trendhistory.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <bitset>
#include <optional>
#include <utility>

namespace qrx {
class Clock;

// What the trend chart shows of a history of readings: the time range
// (following the newest readings over a span, or paused, zoomed and panned),
// the value range, the decimated lines, drawn at most so often, the series
// drawn, the reading nearest the pointer and the two markers. The history
// and the series it has values of come from the trend controller.
//
// Times are milliseconds since the epoch; values are as the console shows
// them.
class TrendView final : public QObject {
    Q_OBJECT
public:
    static constexpr int SeriesCount = TrendHistory::SeriesCount;
    using SeriesSet = std::bitset<SeriesCount>;
    // The chart redraws at most once in this time.
    static constexpr int RedrawInterval = 200;
    // Following the readings, it redraws at most once in this time, and once
    // the lines have moved by two pixel columns.
    static constexpr int FollowingRedrawInterval = 500;

    enum class Span { OneMinute, TenMinutes, OneHour, All };
    enum class Marker { A, B };

    // The length of a span; 0 for All.
    static qint64 spanLength(Span span);

    // `shown` is the history the chart starts with.
    TrendView(Clock& clock, const TrendHistory& shown, QObject* parent = nullptr);

    // ---- The readings shown.
    // Another history (`present`: the series it has values of), shown anew:
    // following, the values fitted, no markers; over `span` when given.
    void show(const TrendHistory& history, SeriesSet present, std::optional<Span> span = {});
    // The same history again from the start (its readings were dropped).
    void startOver();
    // The series the history shown has values of, now.
    void setPresent(SeriesSet present);
    // Readings were added to the history shown: the lines follow them.
    void readingsAdded();
    const TrendHistory& shown() const { return *m_shown; }

    // ---- The view.
    void setSpan(Span span);
    Span span() const { return m_span; }
    // "暂停": the view stops following (recording goes on); "继续" follows again.
    void togglePause();
    void pause();
    void resume();
    bool isPaused() const { return m_paused; }
    QString pauseText() const;
    // The view follows the newest readings over the span.
    bool isFollowing() const { return !m_manual; }
    // "复位": back to following, values fitted to the lines.
    void reset();

    // Zoom into a time range and, when given, a value range (the rubber band).
    void zoomTo(qint64 from, qint64 to, std::optional<std::pair<double, double>> values = {});
    // The time range scaled by `factor` around `centre` (the wheel).
    void zoomAround(qint64 centre, double factor);
    // The view moved by `dt` and, when the values are zoomed, by `dv` (dragging).
    void panBy(qint64 dt, double dv = 0);

    struct TimeRange {
        qint64 from = 0;
        qint64 to = 0;
    };
    struct ValueRange {
        double low = 0;
        double high = 0;
        int ticks = 6; // grid lines of the value axis, the ends included
    };
    // The ranges of the axes, as last drawn. Fitted to the lines, the value
    // range ends on round numbers.
    TimeRange timeRange() const { return {m_plot.from, m_plot.to}; }
    ValueRange valueRange() const;
    // What the lines are made of, as last drawn.
    const TrendPlot& plot() const { return m_plot; }
    // The readings [first, end) in view.
    std::pair<qsizetype, qsizetype> readingsInView() const;

    // ---- Drawing.
    // The plot's width in pixels: one decimation column each.
    void setColumns(int columns);
    int columns() const { return m_columns; }
    // The chart is on the screen: only then is anything drawn.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Works out the lines now, whatever the time since the last drawing.
    void redrawNow();
    // The time between two redraws that new readings ask for while following.
    int followingInterval() const;

    // The check boxes: a series shown or hidden; present when the readings
    // shown have values of it.
    void setSeriesShown(int series, bool shown);
    bool seriesShown(int series) const { return m_seriesShown.test(size_t(series)); }
    bool seriesPresent(int series) const;
    SeriesSet drawnSeries() const;

    // ---- The pointer.
    struct Point {
        int series = -1;
        qint64 time = 0;
        qint32 value = 0;
    };
    // The reading nearest in time to `t`, of the drawn series whose value is
    // nearest to `value` there.
    std::optional<Point> nearest(qint64 t, double value) const;

    // ---- Markers A and B: placed on the reading nearest to the time clicked.
    void placeMarker(Marker marker, qint64 t);
    void clearMarkers();
    std::optional<qint64> marker(Marker marker) const;
    struct MarkerRow {
        int series = -1;
        std::optional<qint32> atA;
        std::optional<qint32> atB;
    };
    // Per drawn series, its value at each marker placed.
    QList<MarkerRow> markerRows() const;

Q_SIGNALS:
    // plot(), timeRange() and valueRange() are new.
    void redrawn();
    // The pause text or the span.
    void changed();
    void markersChanged();

private:
    TimeRange followedRange() const;
    TimeRange currentRange() const;
    void setManual(TimeRange range);
    void requestRedraw(bool fromData);
    void redrawTimeout();

    Clock& m_clock;
    const TrendHistory* m_shown;
    SeriesSet m_present;

    Span m_span = Span::TenMinutes;
    bool m_paused = false;
    std::optional<TimeRange> m_manual;
    std::optional<ValueRange> m_manualValues;
    SeriesSet m_seriesShown = SeriesSet().set();
    std::optional<qint64> m_markerA;
    std::optional<qint64> m_markerB;

    int m_columns = 800;
    bool m_active = false;
    bool m_dirty = true;
    TrendPlot m_plot;
    QTimer m_redrawTimer;
    QElapsedTimer m_sinceRedraw;
};

} // namespace qrx
