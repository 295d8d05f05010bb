/*
 * Runs the trend window, switching between live readings recorded from the console and a data-log
 * file loaded in the background. Recorder signals reach the view only while no file is shown.
 * Loading hands the file's history to the view, and showLive goes back to the recorder's readings.
 * The controller also builds the titles and time texts, follows the console's unit, and exports
 * the readings in view as CSV or as an image.
 */
#include "controllers/trendcontroller.h"

#include "controllers/consolecontroller.h"
#include "controllers/filedialogs.h"
#include "controllers/prompts.h"
#include "errors/files.h"
#include "model/trendexport.h"

#include <QDateTime>
#include <QFileInfo>

#include <cmath>

namespace qrx {

namespace {

QString trendTitle() {
    return QStringLiteral("趋势图");
}

// The series a history has values of.
TrendView::SeriesSet seriesOf(const TrendHistory& history) {
    // Each series bit is set when the history holds any value for that series.
    TrendView::SeriesSet present;
    for (int s = 0; s < TrendView::SeriesCount; ++s)
        present.set(size_t(s), history.hasValues(s));
    return present;
}

} // namespace

QStringList TrendController::spanNames() {
    return {QStringLiteral("1 分钟"), QStringLiteral("10 分钟"), QStringLiteral("1 小时"),
            QStringLiteral("全部")};
}

QString TrendController::seriesName(int series) {
    return series == TrendHistory::AuxSeries ? QStringLiteral("冷端温度")
                                             : QStringLiteral("通道%1").arg(series);
}

QString TrendController::valueTitle() {
    return QStringLiteral("实时测量（模块读数，未换算）");
}

QString TrendController::axisTitle() const {
    // A file or an empty unit gives the plain title; a converted unit is named only as the unit of
    // the converted values.
    if (m_showingFile || m_unit.isEmpty())
        return valueTitle();
    return m_unitConverted
               ? QStringLiteral("实时测量（模块读数，未换算；换算值单位 %1）").arg(m_unit)
               : QStringLiteral("实时测量（%1）").arg(m_unit);
}

void TrendController::setUnit(const QString& unit, bool converted) {
    const QString trimmed = unit.trimmed();
    // An unchanged unit and flag emit nothing, so repeated setup signals do not redraw.
    if (trimmed == m_unit && converted == m_unitConverted)
        return;
    m_unit = trimmed;
    m_unitConverted = converted;
    Q_EMIT changed();
}

void TrendController::followConsole(ConsoleController& console) {
    m_recorder.followConsole(console);
    // Without module settings, the unit is cleared and the converted flag is false.
    connect(&console, &ConsoleController::moduleSetupChanged, this, [this, &console] {
        const ModuleSettings* settings = console.moduleSettings();
        setUnit(settings ? settings->unit : QString(), settings && settings->converted);
    });
}

QString TrendController::timeText(qint64 t, bool withDate) {
    const QDateTime d = QDateTime::fromMSecsSinceEpoch(t);
    return d.toString(withDate ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                               : QStringLiteral("HH:mm:ss.zzz"));
}

QString TrendController::durationText(qint64 ms) {
    const QString sign = ms < 0 ? QStringLiteral("-") : QString();
    // The sign is split off so the remainder is padded correctly. For example, -1500 gives "-1.500
    // 秒" and 5 gives "0.005 秒", since the milliseconds are padded to three digits.
    ms = std::abs(ms);
    return sign + QStringLiteral("%1.%2 秒").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

TrendController::TrendController(const Services& s, QObject* parent)
    : QObject(parent), m_prompts(s.prompts), m_dialogs(s.dialogs), m_recorder(s.module, s.clock),
      m_view(s.clock, m_recorder.readings()),
      m_loader([this](const QString& path, DataLogContents contents) {
          // Each finished load arrives here and is handled in loaded.
          loaded(path, std::move(contents));
      }) {
    connect(&m_recorder, &TrendRecorder::recorded, this, &TrendController::recorded);
    connect(&m_recorder, &TrendRecorder::restarted, this, &TrendController::liveRestarted);
    connect(&m_view, &TrendView::redrawn, this, &TrendController::redrawn);
    connect(&m_view, &TrendView::changed, this, &TrendController::changed);
    connect(&m_view, &TrendView::markersChanged, this, &TrendController::markersChanged);
    connect(&m_loader, &TrendLoader::progress, this, &TrendController::loadProgress);
}

TrendController::~TrendController() = default;

// ---------------------------------------------------------------- live readings

void TrendController::recorded(bool newSeries) {
    // While a file is shown, live readings keep being recorded but are not drawn.
    if (m_showingFile)
        return;
    if (newSeries) {
        m_view.setPresent(m_recorder.present());
        Q_EMIT changed();
    }
    m_view.readingsAdded();
}

void TrendController::liveRestarted() {
    if (!m_showingFile) {
        m_view.setPresent(m_recorder.present());
        m_view.startOver();
    }
    // changed is emitted even while a file is shown, so the window can update its live-related
    // state.
    Q_EMIT changed();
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
    m_view.show(m_recorder.readings(), m_recorder.present());
    // Drops the file's history by replacing it with an empty unbounded one.
    m_file = TrendHistory(TrendHistory::Unbounded);
    m_fileName.clear();
    Q_EMIT changed();
}

// ---------------------------------------------------------------- files

void TrendController::openLogFile() {
    // A second open is ignored while a load is still running.
    if (isLoading())
        return;
    const QString path = m_dialogs.openFileName(QStringLiteral("打开记录文件"),
                                                QStringLiteral("数据记录文件 (*.DAT *.dat);;"
                                                               "所有文件 (*)"));
    if (!path.isEmpty())
        openLog(path);
}

void TrendController::openLog(const QString& path) {
    // The result comes back through the loader's callback in loaded, not from this call.
    m_loader.open(path);
}

void TrendController::loaded(const QString& path, DataLogContents contents) {
    // On an error, the current view and file stay as they were, and only a message is shown.
    if (!contents.error.isEmpty()) {
        m_prompts.message(errors::cannotOpenLog(path, contents.error), trendTitle(),
                          Prompts::Buttons::Ok);
        return;
    }
    m_file = std::move(contents.history);
    m_fileName = path;
    m_showingFile = true;
    // A file always opens with its whole span in view.
    m_view.show(m_file, seriesOf(m_file), Span::All);
    Q_EMIT changed();
    // Skipped lines are reported after the file is already on screen.
    if (contents.skipped > 0)
        m_prompts.message(QStringLiteral("跳过 %1 行无法识别的内容").arg(contents.skipped),
                          trendTitle(), Prompts::Buttons::Ok);
}

void TrendController::exportData() {
    const QString proposed = m_showingFile
                                 ? QFileInfo(m_fileName).completeBaseName() + QStringLiteral(".csv")
                                 : QStringLiteral("趋势数据.csv");
    QString path = m_dialogs.saveFileName(QStringLiteral("导出数据"), proposed,
                                          QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    // The extension is added only when the chosen name has no suffix at all.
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
    // The caller supplies the writer; a false result only produces a message.
    if (!write(path))
        m_prompts.message(errors::imageNotSaved(path), trendTitle(), Prompts::Buttons::Ok);
}

bool TrendController::exportTo(const QString& path) {
    // The export covers only the readings in view and the series that are drawn.
    const auto [first, end] = m_view.readingsInView();
    const QString error = exportTrendCsv(path, shown(), first, end, m_view.drawnSeries());
    if (error.isEmpty())
        return true;
    m_prompts.message(errors::exportFailed(path, error), trendTitle(), Prompts::Buttons::Ok);
    return false;
}

} // namespace qrx
