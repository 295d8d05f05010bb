#pragma once

#include "model/trenddecimation.h"
#include "model/trendhistory.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <bitset>
#include <functional>
#include <memory>
#include <optional>

namespace qrx {
class Clock;
class ConsoleController;
class FileDialogs;
class ModuleState;
class Prompts;

// The trend chart's engine: it records every channel-data reply of the
// polled module (whether the chart is open or not), opens *.DAT logs, and
// works out what the chart shows: the time range (following the newest
// readings over a span, or paused, zoomed and panned), the value range, the
// decimated lines, the nearest reading under the pointer and the two markers.
// The window draws what it reports and forwards what the user does.
//
// Times are milliseconds since the epoch; values are as the console shows
// them.
class TrendController final : public QObject {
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

    // "1 分钟", "10 分钟", "1 小时", "全部", in the order of Span.
    static QStringList spanNames();
    // The length of a span; 0 for All.
    static qint64 spanLength(Span span);
    // "通道0" .. "通道7", "冷端温度".
    static QString seriesName(int series);
    // The value axis's title: the readings are drawn as the console shows
    // them, in the module's own units, without conversion.
    static QString valueTitle();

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
    void moduleChosen(const QString& module);
    const TrendHistory& live() const { return m_live; }

    // ---- What the chart shows: the live readings or an opened log.
    bool showingFile() const { return m_showingFile; }
    QString fileName() const { return m_fileName; }
    // "趋势图", or "趋势图 - <file name>" for a log.
    QString title() const;
    const TrendHistory& shown() const { return m_showingFile ? m_file : m_live; }
    // Back to the live readings from a log.
    void showLive();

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
    // shown have values of it (the cold junction only for a model-3 module).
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

    // ---- Files.
    // "打开记录文件": asks for a *.DAT log and opens it.
    void openLogFile();
    // Reads the log on a thread of its own; a progress bar is asked for when
    // it takes longer than half a second. The skipped lines are reported in
    // one message at the end.
    void openLog(const QString& path);
    bool isLoading() const { return m_loader != nullptr; }
    // "导出数据": asks for a name and exports the readings in view.
    void exportData();
    // The readings in view, of the drawn series, as CSV. False (and a
    // message) on failure.
    bool exportTo(const QString& path);
    // "保存图片": asks for a name and has `write` draw the chart into it (the
    // window does the drawing). False from `write` brings a message.
    void saveImage(const std::function<bool(const QString& path)>& write);
    // The readings [first, end) in view.
    std::pair<qsizetype, qsizetype> readingsInView() const;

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
    class Loader;

    void record(unsigned aspects);
    TimeRange followedRange() const;
    TimeRange currentRange() const;
    void setManual(TimeRange range);
    void requestRedraw(bool fromData);
    void redrawTimeout();
    void loadStep();
    void loaded();
    void startOver();

    ModuleState& m_module;
    Clock& m_clock;
    Prompts& m_prompts;
    FileDialogs& m_dialogs;

    TrendHistory m_live;
    QString m_moduleName;
    TrendHistory m_file{TrendHistory::Unbounded};
    QString m_fileName;
    bool m_showingFile = false;
    SeriesSet m_livePresent;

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

    std::unique_ptr<Loader> m_loader;
    QTimer m_loadTimer;
    bool m_progressShown = false;
};

} // namespace qrx
