#pragma once

#include "controllers/trendloader.h"
#include "controllers/trendrecorder.h"
#include "controllers/trendview.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace qrx {
class Clock;
class ConsoleController;
class FileDialogs;
class ModuleState;
class Prompts;

// The trend chart's engine: which readings the chart shows (the live ones,
// recorded whether the chart is open or not, or an opened *.DAT log) and
// the files (opening a log, exporting the readings in view, saving the
// picture). What the chart makes of the readings shown is its view's
// (TrendView: the ranges, pausing, zooming, the redraws, the pointer and the
// markers), which it offers as its own. The window draws what it reports and
// forwards what the user does.
//
// Times are milliseconds since the epoch; values are as the console shows
// them.
class TrendController final : public QObject {
    Q_OBJECT
public:
    static constexpr int SeriesCount = TrendView::SeriesCount;
    using SeriesSet = TrendView::SeriesSet;
    static constexpr int RedrawInterval = TrendView::RedrawInterval;
    static constexpr int FollowingRedrawInterval = TrendView::FollowingRedrawInterval;
    using Span = TrendView::Span;
    using Marker = TrendView::Marker;
    using TimeRange = TrendView::TimeRange;
    using ValueRange = TrendView::ValueRange;
    using Point = TrendView::Point;
    using MarkerRow = TrendView::MarkerRow;

    // "1 分钟", "10 分钟", "1 小时", "全部", in the order of Span.
    static QStringList spanNames();
    // The length of a span; 0 for All.
    static qint64 spanLength(Span span) { return TrendView::spanLength(span); }
    // "通道0" .. "通道7", "冷端温度".
    static QString seriesName(int series);
    // The value axis's title: the readings are drawn as the console shows
    // them, in the module's own units, without conversion.
    static QString valueTitle();
    // The value axis's title as shown: for the live readings of a module
    // whose line's setup gives a unit, the unit named ("实时测量（℃）", or
    // with a scale, "实时测量（模块读数，未换算；换算值单位 ℃）").
    QString axisTitle() const;
    // The module's unit, and whether its readings are converted to it.
    void setUnit(const QString& unit, bool converted);

    struct Services {
        ModuleState& module;
        Clock& clock;
        Prompts& prompts;
        FileDialogs& dialogs;
    };
    explicit TrendController(const Services& services, QObject* parent = nullptr);
    ~TrendController() override;

    // ---- The live readings.
    // Run on the console: a module other than the last one starts new series.
    void followConsole(ConsoleController& console);
    // `module` names the module polled from now on ("COM1:17"); another name
    // than the last one drops the readings so far.
    void moduleChosen(const QString& module) { m_recorder.moduleChosen(module); }
    const TrendHistory& live() const { return m_recorder.readings(); }

    // ---- What the chart shows: the live readings or an opened log.
    bool showingFile() const { return m_showingFile; }
    QString fileName() const { return m_fileName; }
    // "趋势图", or "趋势图 - <file name>" for a log.
    QString title() const;
    const TrendHistory& shown() const { return m_view.shown(); }
    // Back to the live readings from a log.
    void showLive();

    // ---- The view (see TrendView).
    TrendView& view() { return m_view; }
    void setSpan(Span span) { m_view.setSpan(span); }
    Span span() const { return m_view.span(); }
    void togglePause() { m_view.togglePause(); }
    void pause() { m_view.pause(); }
    void resume() { m_view.resume(); }
    bool isPaused() const { return m_view.isPaused(); }
    QString pauseText() const { return m_view.pauseText(); }
    bool isFollowing() const { return m_view.isFollowing(); }
    void reset() { m_view.reset(); }
    void zoomTo(qint64 from, qint64 to, std::optional<std::pair<double, double>> values = {}) {
        m_view.zoomTo(from, to, values);
    }
    void zoomAround(qint64 centre, double factor) { m_view.zoomAround(centre, factor); }
    void panBy(qint64 dt, double dv = 0) { m_view.panBy(dt, dv); }
    TimeRange timeRange() const { return m_view.timeRange(); }
    ValueRange valueRange() const { return m_view.valueRange(); }
    const TrendPlot& plot() const { return m_view.plot(); }
    void setColumns(int columns) { m_view.setColumns(columns); }
    int columns() const { return m_view.columns(); }
    void setActive(bool active) { m_view.setActive(active); }
    bool isActive() const { return m_view.isActive(); }
    void redrawNow() { m_view.redrawNow(); }
    int followingInterval() const { return m_view.followingInterval(); }
    void setSeriesShown(int series, bool shown) { m_view.setSeriesShown(series, shown); }
    bool seriesShown(int series) const { return m_view.seriesShown(series); }
    bool seriesPresent(int series) const { return m_view.seriesPresent(series); }
    SeriesSet drawnSeries() const { return m_view.drawnSeries(); }
    std::optional<Point> nearest(qint64 t, double value) const { return m_view.nearest(t, value); }
    void placeMarker(Marker marker, qint64 t) { m_view.placeMarker(marker, t); }
    void clearMarkers() { m_view.clearMarkers(); }
    std::optional<qint64> marker(Marker marker) const { return m_view.marker(marker); }
    QList<MarkerRow> markerRows() const { return m_view.markerRows(); }
    std::pair<qsizetype, qsizetype> readingsInView() const { return m_view.readingsInView(); }

    // ---- Files.
    // "打开记录文件": asks for a *.DAT log and opens it.
    void openLogFile();
    // Reads the log on a thread of its own; a progress bar is asked for when
    // it takes longer than half a second. The skipped lines are reported in
    // one message at the end.
    void openLog(const QString& path);
    bool isLoading() const { return m_loader.isLoading(); }
    // "导出数据": asks for a name and exports the readings in view.
    void exportData();
    // The readings in view, of the drawn series, as CSV. False (and a
    // message) on failure.
    bool exportTo(const QString& path);
    // "保存图片": asks for a name and has `write` draw the chart into it (the
    // window does the drawing). False from `write` brings a message.
    void saveImage(const std::function<bool(const QString& path)>& write);

    // The same texts as the window shows.
    static QString timeText(qint64 t, bool withDate = false);
    static QString durationText(qint64 ms);

Q_SIGNALS:
    // plot(), timeRange() and valueRange() are new.
    void redrawn();
    // The title, the pause text, the span, the series present, or the source.
    void changed();
    void markersChanged();
    // The loading bar: shown (with its percentage) or hidden.
    void loadProgress(bool visible, int percent);

private:
    void recorded(bool newSeries);
    void liveRestarted();
    void loaded(const QString& path, DataLogContents contents);

    Prompts& m_prompts;
    FileDialogs& m_dialogs;

    TrendRecorder m_recorder;
    TrendHistory m_file{TrendHistory::Unbounded};
    QString m_fileName;
    bool m_showingFile = false;
    QString m_unit;
    bool m_unitConverted = false;
    TrendView m_view;
    TrendLoader m_loader;
};

} // namespace qrx
