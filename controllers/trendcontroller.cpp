#include "controllers/trendcontroller.h"

#include "controllers/consolecontroller.h"
#include "controllers/filedialogs.h"
#include "controllers/prompts.h"
#include "errors/files.h"
#include "model/clock.h"
#include "model/datalogreader.h"
#include "model/modulestate.h"
#include "model/trendexport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qrx {

namespace {

constexpr qint64 Minute = 60 * 1000;
// The narrowest and widest time ranges a zoom goes to.
constexpr qint64 NarrowestView = 100;
constexpr qint64 WidestView = 400LL * 24 * 60 * Minute;
// A load shows its progress once it has taken this long.
constexpr int ProgressAfter = 500;

QString trendTitle() {
    return QStringLiteral("趋势图");
}

} // namespace

// A log read on a thread of its own; the thread only fills `result` and the
// counters, and the controller takes the result once the thread has ended.
class TrendController::Loader {
public:
    explicit Loader(const QString& path) : path(path) {
        thread.reset(QThread::create([this] {
            result = readDataLog(this->path, [this](qint64 d, qint64 t) {
                done.store(d);
                total.store(t);
                return !stop.load();
            });
        }));
        started.start();
    }
    ~Loader() {
        stop.store(true);
        thread->wait();
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    int percent() const {
        const qint64 t = total.load();
        return t > 0 ? int(done.load() * 100 / t) : 0;
    }

    const QString path;
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> stop{false};
    DataLogContents result;
    std::unique_ptr<QThread> thread;
    QElapsedTimer started;
};

QStringList TrendController::spanNames() {
    return {QStringLiteral("1 分钟"), QStringLiteral("10 分钟"), QStringLiteral("1 小时"),
            QStringLiteral("全部")};
}

qint64 TrendController::spanLength(Span span) {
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
    return 0;
}

QString TrendController::seriesName(int series) {
    return series == TrendHistory::AuxSeries ? QStringLiteral("冷端温度")
                                             : QStringLiteral("通道%1").arg(series);
}

QString TrendController::valueTitle() {
    return QStringLiteral("实时测量（模块读数，未换算）");
}

QString TrendController::timeText(qint64 t, bool withDate) {
    const QDateTime d = QDateTime::fromMSecsSinceEpoch(t);
    return d.toString(withDate ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                               : QStringLiteral("HH:mm:ss.zzz"));
}

QString TrendController::durationText(qint64 ms) {
    const QString sign = ms < 0 ? QStringLiteral("-") : QString();
    ms = std::abs(ms);
    return sign + QStringLiteral("%1.%2 秒").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

TrendController::TrendController(const Services& s, QObject* parent)
    : QObject(parent), m_module(s.module), m_clock(s.clock), m_prompts(s.prompts),
      m_dialogs(s.dialogs) {
    m_redrawTimer.setSingleShot(true);
    connect(&m_redrawTimer, &QTimer::timeout, this, &TrendController::redrawTimeout);
    m_loadTimer.setInterval(100);
    connect(&m_loadTimer, &QTimer::timeout, this, &TrendController::loadStep);
    connect(&m_module, &ModuleState::changed, this, &TrendController::record);
    m_sinceRedraw.start();
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    m_plot.from = now - spanLength(m_span);
    m_plot.to = now;
}

TrendController::~TrendController() = default;

// ---------------------------------------------------------------- live readings

void TrendController::followConsole(ConsoleController& console) {
    // Run empties the readings on the console and has chosen the module.
    connect(&console, &ConsoleController::readingsCleared, this, [this, &console] {
        moduleChosen(console.portName() + QLatin1Char(':') +
                     QString::number(console.modules().address()));
    });
}

void TrendController::moduleChosen(const QString& module) {
    if (module == m_moduleName)
        return;
    m_moduleName = module;
    m_live.clear();
    m_livePresent.reset();
    if (!m_showingFile)
        startOver();
    Q_EMIT changed();
}

void TrendController::record(unsigned aspects) {
    if (!(aspects & ModuleState::Channels))
        return;
    const ModuleValues& m = m_module.values();
    TrendHistory::Values v;
    v.fill(TrendHistory::NoValue);
    // As the console shows them: the channels the reply carried, and in the
    // cold junction's place the cold junction or a ninth register.
    const int carried = std::min(m.ChannelCount, SeriesCount);
    for (int i = 0; i < carried; ++i)
        v[size_t(i)] = m.ChannelValue[size_t(i)];
    if (aspects & ModuleState::Aux)
        v[TrendHistory::AuxSeries] = m.AuxValue;
    const qint64 t = m_clock.now().toMSecsSinceEpoch();
    m_live.append(t, v);
    bool newSeries = false;
    for (int s = 0; s < SeriesCount; ++s)
        if (v[size_t(s)] != TrendHistory::NoValue && !m_livePresent.test(size_t(s))) {
            m_livePresent.set(size_t(s));
            newSeries = true;
        }
    if (m_showingFile)
        return;
    if (newSeries)
        Q_EMIT changed();
    if (isFollowing() || m_live.lastTime() <= m_plot.to)
        requestRedraw(true);
}

// ---------------------------------------------------------------- source

QString TrendController::title() const {
    if (!m_showingFile)
        return trendTitle();
    return trendTitle() + QStringLiteral(" - ") + QFileInfo(m_fileName).fileName();
}

void TrendController::showLive() {
    if (!m_showingFile)
        return;
    m_showingFile = false;
    m_file = TrendHistory(TrendHistory::Unbounded);
    m_fileName.clear();
    startOver();
    Q_EMIT changed();
}

// A new source: following again, the values fitted, no markers.
void TrendController::startOver() {
    m_paused = false;
    m_manual.reset();
    m_manualValues.reset();
    clearMarkers();
    requestRedraw(false);
}

// ---------------------------------------------------------------- view

void TrendController::setSpan(Span span) {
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

QString TrendController::pauseText() const {
    return m_paused ? QStringLiteral("继续") : QStringLiteral("暂停");
}

void TrendController::togglePause() {
    if (m_paused)
        resume();
    else
        pause();
}

void TrendController::pause() {
    if (m_paused)
        return;
    setManual(currentRange());
}

void TrendController::resume() {
    if (!m_paused)
        return;
    reset();
}

void TrendController::reset() {
    const bool wasPaused = m_paused;
    m_paused = false;
    m_manual.reset();
    m_manualValues.reset();
    requestRedraw(false);
    if (wasPaused)
        Q_EMIT changed();
}

void TrendController::setManual(TimeRange range) {
    qint64 width = std::clamp(range.to - range.from, NarrowestView, WidestView);
    const qint64 middle = range.from + (range.to - range.from) / 2;
    range.from = middle - width / 2;
    range.to = range.from + width;
    m_manual = range;
    const bool wasPaused = m_paused;
    m_paused = true;
    requestRedraw(false);
    if (!wasPaused)
        Q_EMIT changed();
}

void TrendController::zoomTo(qint64 from, qint64 to, std::optional<std::pair<double, double>> v) {
    if (to < from)
        std::swap(from, to);
    if (v) {
        ValueRange r{std::min(v->first, v->second), std::max(v->first, v->second)};
        if (r.high - r.low > 1e-9)
            m_manualValues = r;
    }
    setManual({from, to});
}

void TrendController::zoomAround(qint64 centre, double factor) {
    if (!(factor > 0))
        return;
    const TimeRange r = currentRange();
    const double width =
        std::clamp(double(r.to - r.from) * factor, double(NarrowestView), double(WidestView));
    const double share = r.to > r.from ? double(centre - r.from) / double(r.to - r.from) : 0.5;
    const qint64 from = centre - qint64(std::llround(width * share));
    setManual({from, from + qint64(std::llround(width))});
}

void TrendController::panBy(qint64 dt, double dv) {
    const TimeRange r = currentRange();
    if (m_manualValues) {
        m_manualValues->low += dv;
        m_manualValues->high += dv;
    }
    setManual({r.from + dt, r.to + dt});
}

TrendController::TimeRange TrendController::followedRange() const {
    const TrendHistory& h = shown();
    const qint64 span = spanLength(m_span);
    if (h.isEmpty()) {
        const qint64 now = m_clock.now().toMSecsSinceEpoch();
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

TrendController::TimeRange TrendController::currentRange() const {
    return m_manual ? *m_manual : followedRange();
}

TrendController::ValueRange TrendController::valueRange() const {
    if (m_manualValues)
        return *m_manualValues;
    double low = m_plot.values.empty() ? 0 : m_plot.values.min;
    double high = m_plot.values.empty() ? 100 : m_plot.values.max;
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
    if (r.low == low)
        r.low -= step;
    if (r.high == high)
        r.high += step;
    r.ticks = int(std::lround((r.high - r.low) / step)) + 1;
    return r;
}

void TrendController::setColumns(int columns) {
    columns = std::max(columns, 1);
    if (columns == m_columns)
        return;
    m_columns = columns;
    requestRedraw(false);
}

void TrendController::setActive(bool active) {
    m_active = active;
    if (!active) {
        m_redrawTimer.stop();
        return;
    }
    if (m_dirty)
        redrawNow();
}

void TrendController::setSeriesShown(int series, bool shown) {
    if (series < 0 || series >= SeriesCount || seriesShown(series) == shown)
        return;
    m_seriesShown.set(size_t(series), shown);
    requestRedraw(false);
    Q_EMIT markersChanged();
}

bool TrendController::seriesPresent(int series) const {
    if (series < 0 || series >= SeriesCount)
        return false;
    return m_showingFile ? m_file.hasValues(series) : m_livePresent.test(size_t(series));
}

TrendController::SeriesSet TrendController::drawnSeries() const {
    SeriesSet set;
    for (int s = 0; s < SeriesCount; ++s)
        set.set(size_t(s), seriesShown(s) && seriesPresent(s));
    return set;
}

// ---------------------------------------------------------------- drawing

int TrendController::followingInterval() const {
    // The lines move by a column in span / columns: drawing more often than
    // every two columns shows little new, and each drawing costs the same.
    const TimeRange r = followedRange();
    const qint64 column = (r.to - r.from) / std::max(m_columns, 1);
    return int(std::clamp<qint64>(2 * column, FollowingRedrawInterval, 60 * 1000));
}

void TrendController::requestRedraw(bool fromData) {
    m_dirty = true;
    if (!m_active)
        return;
    const int interval = fromData && isFollowing() ? followingInterval() : RedrawInterval;
    const qint64 wait = interval - m_sinceRedraw.elapsed();
    if (wait <= 0 && !m_redrawTimer.isActive()) {
        redrawNow();
        return;
    }
    const int due = int(std::max<qint64>(wait, 0));
    if (!m_redrawTimer.isActive() || m_redrawTimer.remainingTime() > due)
        m_redrawTimer.start(due);
}

void TrendController::redrawTimeout() {
    if (m_dirty && m_active)
        redrawNow();
}

void TrendController::redrawNow() {
    m_redrawTimer.stop();
    const TimeRange r = currentRange();
    m_plot = decimate(shown(), r.from, r.to, m_columns, drawnSeries());
    m_dirty = false;
    m_sinceRedraw.restart();
    Q_EMIT redrawn();
}

// ---------------------------------------------------------------- pointer and markers

std::optional<TrendController::Point> TrendController::nearest(qint64 t, double value) const {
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

void TrendController::placeMarker(Marker marker, qint64 t) {
    const TrendHistory& h = shown();
    const qsizetype i = h.nearest(t);
    const qint64 at = i >= 0 ? h.time(i) : t;
    (marker == Marker::A ? m_markerA : m_markerB) = at;
    Q_EMIT markersChanged();
}

void TrendController::clearMarkers() {
    if (!m_markerA && !m_markerB)
        return;
    m_markerA.reset();
    m_markerB.reset();
    Q_EMIT markersChanged();
}

std::optional<qint64> TrendController::marker(Marker marker) const {
    return marker == Marker::A ? m_markerA : m_markerB;
}

QList<TrendController::MarkerRow> TrendController::markerRows() const {
    QList<MarkerRow> rows;
    const TrendHistory& h = shown();
    auto valueAt = [&h](const std::optional<qint64>& t, int s) -> std::optional<qint32> {
        if (!t)
            return std::nullopt;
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

// ---------------------------------------------------------------- files

void TrendController::openLogFile() {
    if (isLoading())
        return;
    const QString path = m_dialogs.openFileName(QStringLiteral("打开记录文件"),
                                                QStringLiteral("数据记录文件 (*.DAT *.dat);;"
                                                               "所有文件 (*)"));
    if (!path.isEmpty())
        openLog(path);
}

void TrendController::openLog(const QString& path) {
    if (isLoading())
        return;
    m_loader = std::make_unique<Loader>(path);
    connect(m_loader->thread.get(), &QThread::finished, this, &TrendController::loaded,
            Qt::QueuedConnection);
    m_progressShown = false;
    m_loadTimer.start();
    m_loader->thread->start();
}

void TrendController::loadStep() {
    if (!m_loader || m_loader->started.elapsed() < ProgressAfter)
        return;
    m_progressShown = true;
    Q_EMIT loadProgress(true, m_loader->percent());
}

void TrendController::loaded() {
    if (!m_loader)
        return;
    m_loadTimer.stop();
    m_loader->thread->wait();
    const std::unique_ptr<Loader> loader = std::move(m_loader);
    if (m_progressShown)
        Q_EMIT loadProgress(false, 100);
    m_progressShown = false;
    DataLogContents& r = loader->result;
    if (!r.error.isEmpty()) {
        m_prompts.message(errors::cannotOpenLog(loader->path, r.error), trendTitle(),
                          Prompts::Buttons::Ok);
        return;
    }
    m_file = std::move(r.history);
    m_fileName = loader->path;
    m_showingFile = true;
    m_span = Span::All;
    startOver();
    Q_EMIT changed();
    if (r.skipped > 0)
        m_prompts.message(QStringLiteral("跳过 %1 行无法识别的内容").arg(r.skipped), trendTitle(),
                          Prompts::Buttons::Ok);
}

std::pair<qsizetype, qsizetype> TrendController::readingsInView() const {
    const TimeRange r = currentRange();
    const TrendHistory& h = shown();
    return {h.lowerBound(r.from), h.lowerBound(r.to + 1)};
}

void TrendController::exportData() {
    const QString proposed = m_showingFile
                                 ? QFileInfo(m_fileName).completeBaseName() + QStringLiteral(".csv")
                                 : QStringLiteral("趋势数据.csv");
    QString path = m_dialogs.saveFileName(QStringLiteral("导出数据"), proposed,
                                          QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    exportTo(path);
}

void TrendController::saveImage(const std::function<bool(const QString&)>& write) {
    QString path = m_dialogs.saveFileName(QStringLiteral("保存图片"), QStringLiteral("趋势图.png"),
                                          QStringLiteral("PNG 图片 (*.png)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    if (!write(path))
        m_prompts.message(errors::imageNotSaved(path), trendTitle(), Prompts::Buttons::Ok);
}

bool TrendController::exportTo(const QString& path) {
    const auto [first, end] = readingsInView();
    const QString error = exportTrendCsv(path, shown(), first, end, drawnSeries());
    if (error.isEmpty())
        return true;
    m_prompts.message(errors::exportFailed(path, error), trendTitle(), Prompts::Buttons::Ok);
    return false;
}

} // namespace qrx
