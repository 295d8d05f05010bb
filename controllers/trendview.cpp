/*
 * Decides what the trend chart draws of the history it points at. Without a manual range the view
 * follows: followedRange derives the window from the span and the newest reading. Pause, zoom and
 * pan store a manual range instead, which also marks the view paused; reset and resume clear it.
 * Changes to the range, columns or series go through requestRedraw, which throttles decimation
 * with a single-shot timer and the time since the last drawing, and draws only while active. The
 * pointer, markers and marker rows search the same history, limited to series both shown and
 * present.
 */
#include "controllers/trendview.h"

#include "model/clock.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace qrx {

namespace {

constexpr qint64 Minute = 60 * 1000;
// The narrowest and widest time ranges a zoom goes to.
constexpr qint64 NarrowestView = 100;
// 400 days in milliseconds, well inside qint64.
constexpr qint64 WidestView = 400LL * 24 * 60 * Minute;

} // namespace

qint64 TrendView::spanLength(Span span) {
    switch (span) {
    case Span::OneMinute:
        return Minute;
    case Span::TenMinutes:
        return 10 * Minute;
    case Span::OneHour:
        return 60 * Minute;
    case Span::All:
        break;
    }
    // All falls through to 0, which followedRange reads as all the readings.
    return 0;
}

TrendView::TrendView(Clock& clock, const TrendHistory& shown, QObject* parent)
    : QObject(parent), m_clock(clock), m_shown(&shown) {
    m_redrawTimer.setSingleShot(true);
    connect(&m_redrawTimer, &QTimer::timeout, this, &TrendView::redrawTimeout);
    m_sinceRedraw.start();
    // The span ending now, so timeRange() has a range before the first redraw.
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    m_plot.from = now - spanLength(m_span);
    m_plot.to = now;
}

// ---------------------------------------------------------------- the readings shown

void TrendView::show(const TrendHistory& history, SeriesSet present, std::optional<Span> span) {
    // Held by pointer, not copied, so the history must stay alive while it is shown.
    m_shown = &history;
    m_present = present;
    if (span)
        m_span = *span;
    startOver();
}

void TrendView::setPresent(SeriesSet present) {
    m_present = present;
}

// A new source: following again, the values fitted, no markers.
void TrendView::startOver() {
    m_paused = false;
    m_manual.reset();
    m_manualValues.reset();
    clearMarkers();
    requestRedraw(false);
}

void TrendView::readingsAdded() {
    // Paused, a redraw is asked for only when the newest reading lies inside the drawn range: with
    // the plot ending at 1000, a reading at 900 redraws, one at 1100 does not.
    if (isFollowing() || m_shown->lastTime() <= m_plot.to)
        requestRedraw(true);
}

// ---------------------------------------------------------------- view

void TrendView::setSpan(Span span) {
    // Picking the current span while paused still brings following back.
    if (span == m_span && isFollowing())
        return;
    m_span = span;
    // A span is a view that follows.
    m_paused = false;
    m_manual.reset();
    m_manualValues.reset();
    requestRedraw(false);
    Q_EMIT changed();
}

QString TrendView::pauseText() const {
    return m_paused ? QStringLiteral("继续") : QStringLiteral("暂停");
}

void TrendView::togglePause() {
    if (m_paused)
        resume();
    else
        pause();
}

void TrendView::pause() {
    if (m_paused)
        return;
    // The range being followed becomes the manual one, so pausing does not move the picture.
    setManual(currentRange());
}

void TrendView::resume() {
    if (!m_paused)
        return;
    reset();
}

void TrendView::reset() {
    const bool wasPaused = m_paused;
    m_paused = false;
    m_manual.reset();
    m_manualValues.reset();
    requestRedraw(false);
    if (wasPaused)
        Q_EMIT changed();
}

void TrendView::setManual(TimeRange range) {
    // Width clamped and recentred: 1000..1040 has width 40, raised to 100 around middle 1020,
    // giving 970..1070.
    qint64 width = std::clamp(range.to - range.from, NarrowestView, WidestView);
    const qint64 middle = range.from + (range.to - range.from) / 2;
    range.from = middle - width / 2;
    range.to = range.from + width;
    m_manual = range;
    const bool wasPaused = m_paused;
    m_paused = true;
    requestRedraw(false);
    // Only the first step away from following changes the pause text.
    if (!wasPaused)
        Q_EMIT changed();
}

void TrendView::zoomTo(qint64 from, qint64 to, std::optional<std::pair<double, double>> v) {
    if (to < from)
        std::swap(from, to);
    if (v) {
        ValueRange r{std::min(v->first, v->second), std::max(v->first, v->second)};
        // A value band thinner than 1e-9 is ignored, keeping the earlier value range, while the
        // time zoom still applies.
        if (r.high - r.low > 1e-9)
            m_manualValues = r;
    }
    setManual({from, to});
}

void TrendView::zoomAround(qint64 centre, double factor) {
    // Rejects zero, negative and NaN factors.
    if (!(factor > 0))
        return;
    const TimeRange r = currentRange();
    const double width =
        std::clamp(double(r.to - r.from) * factor, double(NarrowestView), double(WidestView));
    // The centre keeps its share of the width: 0..1000 around 250 by 0.5 gives width 500, share
    // 0.25, so 125..625.
    const double share = r.to > r.from ? double(centre - r.from) / double(r.to - r.from) : 0.5;
    const qint64 from = centre - qint64(std::llround(width * share));
    setManual({from, from + qint64(std::llround(width))});
}

void TrendView::panBy(qint64 dt, double dv) {
    const TimeRange r = currentRange();
    // Fitted values are not moved; they are refitted on the next redraw.
    if (m_manualValues) {
        m_manualValues->low += dv;
        m_manualValues->high += dv;
    }
    setManual({r.from + dt, r.to + dt});
}

TrendView::TimeRange TrendView::followedRange() const {
    const TrendHistory& h = shown();
    const qint64 span = spanLength(m_span);
    if (h.isEmpty()) {
        const qint64 now = m_clock.now().toMSecsSinceEpoch();
        // With no readings, All shows the last minute up to now.
        return {now - (span > 0 ? span : Minute), now};
    }
    // Readings that cover less than the span fill the chart from their
    // start; the view grows with them until it reaches the span.
    const qint64 first = h.firstTime();
    const qint64 last = h.lastTime();
    if (span == 0 || last - first < span)
        return {first, std::max(last, first + 1000)};
    return {last - span, last};
}

TrendView::TimeRange TrendView::currentRange() const {
    return m_manual ? *m_manual : followedRange();
}

TrendView::ValueRange TrendView::valueRange() const {
    if (m_manualValues)
        return *m_manualValues;
    double low = m_plot.values.empty() ? 0 : m_plot.values.min;
    double high = m_plot.values.empty() ? 100 : m_plot.values.max;
    // Flat lines are widened: 5..5 becomes 4..6, step 0.5, and with the ends on steps the result
    // is 3.5..6.5 with 7 ticks.
    if (high - low < 2) {
        low -= 1;
        high += 1;
    }
    // About five steps of 1, 2 or 5 times a power of ten, the lines inside.
    const double rough = (high - low) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * power >= rough) {
            step = f * power;
            break;
        }
    ValueRange r;
    r.low = std::floor(low / step) * step;
    r.high = std::ceil(high / step) * step;
    // An end exactly on a step is pushed out one step, so no line lies on the frame.
    if (r.low == low)
        r.low -= step;
    if (r.high == high)
        r.high += step;
    r.ticks = int(std::lround((r.high - r.low) / step)) + 1;
    return r;
}

void TrendView::setColumns(int columns) {
    // At least one column, so decimation always has somewhere to put a reading.
    columns = std::max(columns, 1);
    if (columns == m_columns)
        return;
    m_columns = columns;
    requestRedraw(false);
}

void TrendView::setActive(bool active) {
    m_active = active;
    // m_dirty stays set, so becoming active again draws what was missed.
    if (!active) {
        m_redrawTimer.stop();
        return;
    }
    if (m_dirty)
        redrawNow();
}

void TrendView::setSeriesShown(int series, bool shown) {
    if (series < 0 || series >= SeriesCount || seriesShown(series) == shown)
        return;
    m_seriesShown.set(size_t(series), shown);
    requestRedraw(false);
    // markerRows lists only drawn series, so hiding one changes the marker table too.
    Q_EMIT markersChanged();
}

bool TrendView::seriesPresent(int series) const {
    if (series < 0 || series >= SeriesCount)
        return false;
    return m_present.test(size_t(series));
}

TrendView::SeriesSet TrendView::drawnSeries() const {
    SeriesSet set;
    for (int s = 0; s < SeriesCount; ++s)
        set.set(size_t(s), seriesShown(s) && seriesPresent(s));
    return set;
}

// ---------------------------------------------------------------- drawing

int TrendView::followingInterval() const {
    // The lines move by a column in span / columns: drawing more often than
    // every two columns shows little new, and each drawing costs the same.
    const TimeRange r = followedRange();
    const qint64 column = (r.to - r.from) / std::max(m_columns, 1);
    // A ten-minute range over 800 columns has 750 ms columns, giving 1500 ms; a one-minute range
    // gives 150, raised to 500.
    return int(std::clamp<qint64>(2 * column, FollowingRedrawInterval, 60 * 1000));
}

void TrendView::requestRedraw(bool fromData) {
    m_dirty = true;
    if (!m_active)
        return;
    // New readings while following wait the longer interval; anything the user does waits only
    // RedrawInterval.
    const int interval = fromData && isFollowing() ? followingInterval() : RedrawInterval;
    const qint64 wait = interval - m_sinceRedraw.elapsed();
    // Draws at once only when the interval has passed and no timer is pending. Otherwise the timer
    // is started or brought forward, never pushed back, so a stream of requests cannot keep
    // postponing the drawing: drawn 150 ms ago with 200 ms to wait, it fires in 50.
    if (wait <= 0 && !m_redrawTimer.isActive()) {
        redrawNow();
        return;
    }
    const int due = int(std::max<qint64>(wait, 0));
    if (!m_redrawTimer.isActive() || m_redrawTimer.remainingTime() > due)
        m_redrawTimer.start(due);
}

void TrendView::redrawTimeout() {
    if (m_dirty && m_active)
        redrawNow();
}

void TrendView::redrawNow() {
    m_redrawTimer.stop();
    const TimeRange r = currentRange();
    m_plot = decimate(shown(), r.from, r.to, m_columns, drawnSeries());
    m_dirty = false;
    // The throttle in requestRedraw measures from here.
    m_sinceRedraw.restart();
    Q_EMIT redrawn();
}

// ---------------------------------------------------------------- pointer and markers

std::optional<TrendView::Point> TrendView::nearest(qint64 t, double value) const {
    const TrendHistory& h = shown();
    std::optional<Point> best;
    double bestTime = 0;
    double bestValue = 0;
    for (int s = 0; s < SeriesCount; ++s) {
        if (!drawnSeries().test(size_t(s)))
            continue;
        const qsizetype i = h.nearest(t, s);
        if (i < 0)
            continue;
        // Each series is searched on its own, so the candidates can lie at different times.
        const double dt = std::abs(double(h.time(i) - t));
        const double dv = std::abs(double(h.value(i, s)) - value);
        // Nearest in time first; at the same time, nearest in value.
        if (!best || dt < bestTime || (dt == bestTime && dv < bestValue)) {
            best = Point{s, h.time(i), h.value(i, s)};
            bestTime = dt;
            bestValue = dv;
        }
    }
    return best;
}

void TrendView::placeMarker(Marker marker, qint64 t) {
    const TrendHistory& h = shown();
    const qsizetype i = h.nearest(t);
    // Snaps to the nearest reading of any series; with no readings the clicked time is kept.
    const qint64 at = i >= 0 ? h.time(i) : t;
    (marker == Marker::A ? m_markerA : m_markerB) = at;
    Q_EMIT markersChanged();
}

void TrendView::clearMarkers() {
    if (!m_markerA && !m_markerB)
        return;
    m_markerA.reset();
    m_markerB.reset();
    Q_EMIT markersChanged();
}

std::optional<qint64> TrendView::marker(Marker marker) const {
    return marker == Marker::A ? m_markerA : m_markerB;
}

QList<TrendView::MarkerRow> TrendView::markerRows() const {
    QList<MarkerRow> rows;
    const TrendHistory& h = shown();
    auto valueAt = [&h](const std::optional<qint64>& t, int s) -> std::optional<qint32> {
        if (!t)
            return std::nullopt;
        // The value at that series' reading nearest the marker; no marker or no reading leaves the
        // cell empty.
        const qsizetype i = h.nearest(*t, s);
        if (i < 0)
            return std::nullopt;
        return h.value(i, s);
    };
    for (int s = 0; s < SeriesCount; ++s)
        if (drawnSeries().test(size_t(s)))
            rows.append({s, valueAt(m_markerA, s), valueAt(m_markerB, s)});
    return rows;
}

std::pair<qsizetype, qsizetype> TrendView::readingsInView() const {
    const TimeRange r = currentRange();
    const TrendHistory& h = shown();
    // The bound at to + 1 takes in readings at exactly `to`.
    return {h.lowerBound(r.from), h.lowerBound(r.to + 1)};
}

} // namespace qrx
