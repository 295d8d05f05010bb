// The trend window's wiring: its controls, their names, what a click, the
// wheel or a drag asks of the controller, and how the controller's changes
// show in the chart; the console's "趋势图" button and the program opening
// the window.
#include "app/application.h"
#include "controllers/trendcontroller.h"
#include "model/datalog.h"
#include "model/trenddecimation.h"
#include "sim/simserialport.h"
#include "tests/controllers/consolefixture.h"
#include "tests/support/scripteddialogs.h"
#include "views/consolewindow.h"
#include "views/trendwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

using namespace qrx;
using namespace qrx::test;

namespace {

using Marker = TrendController::Marker;

// The window on a trend controller that follows the module state; the clock
// and the dialogs are scripted.
struct WindowFixture {
    ModuleState module;
    FakeClock clock;
    ScriptedPrompts prompts;
    ScriptedDialogs dialogs;
    // Members are built in declaration order, so the controller is built after the module, clock,
    // prompts and dialogs it takes by reference, and the window after the controller; moving a
    // line above one it uses would hand over an unbuilt object.
    TrendController trend{{module, clock, prompts, dialogs}};
    TrendWindow window{trend};
    // Holds the files the save, export and log tests write or read; QTemporaryDir removes it when
    // the fixture is destroyed.
    QTemporaryDir dir;

    // A fixed size keeps the plot area's width, and so the controller's column count and the pixel
    // checks, the same on every run; waiting for exposure makes the plot geometry real before any
    // test maps points through it.
    WindowFixture() {
        window.resize(1000, 640);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Looks the control up by object name; qFatal stops the whole run instead of returning null,
    // so callers use the pointer without checking it.
    template <typename T = QWidget> T* child(const QString& name) {
        T* w = window.findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    QPushButton* button(const QString& name) { return child<QPushButton>(name); }
    TrendChartView* chart() { return child<TrendChartView>(QStringLiteral("TrendChart")); }
    QWidget* viewport() { return chart()->viewport(); }
    // Walks the chart's child graphics items and returns the first one that casts to TrendLines,
    // the item that draws every series.
    TrendLines* lines() {
        for (QGraphicsItem* item : chart()->chart()->childItems())
            if (auto* l = dynamic_cast<TrendLines*>(item))
                return l;
        qFatal("no lines");
    }
    // The drawn polygon for one series, in chart coordinates; it is empty when the series is
    // hidden or has no readings.
    const QPolygonF& line(int series) { return lines()->line(series); }

    // Readings a second apart: channel n reads base + i + n; the cold
    // junction when `aux`.
    void readings(int count, int base = 100, bool aux = false) {
        // The fake clock moves one second before each reading, so the time stamps are one second
        // apart; for example, count 3 with base 100 gives channel 2 the values 102, 103 and 104.
        for (int i = 0; i < count; ++i) {
            clock.time = clock.time.addSecs(1);
            decoded::Measured m;
            m.channelCount = 8;
            for (int n = 0; n < 8; ++n)
                m.channels[size_t(n)] = qint16(base + i + n);
            if (aux)
                m.aux = qint16(250);
            module.apply(m);
        }
        // Draws at once, so the lines already show these readings when the caller looks at them.
        trend.redrawNow();
    }
    // The middle of the plot, in the viewport's coordinates.
    QPoint plotPoint(double x, double y) {
        // x and y are fractions of the plot area, so (0.5, 0.5) is its centre and (0.25, 0.2) is a
        // quarter across and a fifth down; the point goes from chart item to scene to view
        // coordinates, which are the viewport's.
        const QRectF plot = chart()->chart()->plotArea();
        return chart()->mapFromScene(chart()->chart()->mapToScene(
            QPointF(plot.left() + x * plot.width(), plot.top() + y * plot.height())));
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The global position is derived from the viewport, and the event is sent straight to the
        // viewport, where the view receives its mouse input.
        QMouseEvent e(type, at, viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
    }
    void drag(QPoint from, QPoint to, Qt::MouseButton button) {
        // A press, four moves at quarter steps with the button held, then a release; from x 100 to
        // 200 the moves land at 125, 150, 175 and 200.
        mouse(QEvent::MouseButtonPress, from, button, button);
        for (int i = 1; i <= 4; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton, button);
        mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }
    // A click is a drag of zero length with the left button, so press, moves and release all
    // happen at one spot.
    void click(QPoint at) { drag(at, at, Qt::LeftButton); }
};

} // namespace

class TrendWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Eight buttons and nine series check boxes; each row expects the accessible name to equal the
    // visible text, and series 8 carries the cold-junction text instead of a channel name.
    void controlsHaveTheirNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("accessible");
        const std::pair<const char*, const char*> buttons[] = {
            {"OpenLog", "打开记录文件"}, {"ShowLive", "实时数据"},   {"Pause", "暂停"},
            {"ResetView", "复位"},       {"MarkerA", "标记 A"},      {"MarkerB", "标记 B"},
            {"SaveImage", "保存图片"},   {"ExportData", "导出数据"},
        };
        // The Latin-1 object name doubles as the row tag, so a failure report names the control.
        for (const auto& [name, text] : buttons)
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(text)
                                << QString::fromUtf8(text);
        for (int s = 0; s < 9; ++s) {
            const QString text =
                s < 8 ? QStringLiteral("通道%1").arg(s) : QStringLiteral("冷端温度");
            QTest::addRow("Series%d", s) << QStringLiteral("Series%1").arg(s) << text << text;
        }
    }

    void controlsHaveTheirNames() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, accessible);
        WindowFixture f;
        // QAbstractButton covers both the push buttons and the check boxes, so one lookup serves
        // every row.
        QAbstractButton* b = f.child<QAbstractButton>(name);
        QCOMPARE(b->text(), text);
        QCOMPARE(b->accessibleName(), accessible);
    }

    void theWindowAndItsParts() {
        WindowFixture f;
        QCOMPARE(f.window.objectName(), QStringLiteral("TrendWindow"));
        QCOMPARE(f.window.windowTitle(), QStringLiteral("趋势图"));
        auto* span = f.child<QComboBox>(QStringLiteral("Span"));
        QCOMPARE(span->accessibleName(), QStringLiteral("时间跨度"));
        QStringList entries;
        for (int i = 0; i < span->count(); ++i)
            entries << span->itemText(i);
        QCOMPARE(entries, (QStringList{"1 分钟", "10 分钟", "1 小时", "全部"}));
        // The combo's index is compared with the span enum's integer value, so the enum order and
        // the entry order must agree.
        QCOMPARE(span->currentIndex(), int(f.trend.span()));
        QCOMPARE(f.chart()->accessibleName(), QStringLiteral("趋势曲线"));
        QVERIFY(f.child<QLabel>(QStringLiteral("PointText")));
        QVERIFY(f.child<QTableWidget>(QStringLiteral("MarkerValues")));
        // The load bar stays hidden until a log starts loading.
        QVERIFY(!f.child<QProgressBar>(QStringLiteral("LoadProgress"))->isVisible());
        // The live-data button is disabled while the window already shows live data.
        QVERIFY(!f.button(QStringLiteral("ShowLive"))->isEnabled());
        // No legend: the check boxes are the legend.
        QVERIFY(!f.chart()->chart()->legend()->isVisible());
    }

    void eachSeriesHasItsOwnColour() {
        WindowFixture f;
        // Collecting the RGB values in a set proves no two of the nine series share a colour: any
        // duplicate would shrink the set below 9.
        QSet<QRgb> colours;
        for (int s = 0; s < 9; ++s) {
            colours.insert(TrendWindow::seriesColor(s).rgb());
            QCOMPARE(f.lines()->pen(s).color(), TrendWindow::seriesColor(s));
            QCOMPARE(f.child<QCheckBox>(QStringLiteral("Series%1").arg(s))->text(),
                     TrendController::seriesName(s));
        }
        QCOMPARE(colours.size(), 9);
        // The same every time.
        QCOMPARE(TrendWindow::seriesColor(3), QColor(255, 127, 14));
    }

    // Each drawn point is recomputed from the controller's point and ranges: with a time range of
    // 0 to 10000 ms, a point at 2500 ms lands at left plus a quarter of the width, and values rise
    // upward from the plot's bottom.
    void theLinesAreTheControllersPoints() {
        WindowFixture f;
        f.readings(30);
        const QRectF plot = f.chart()->chart()->plotArea();
        const auto t = f.trend.timeRange();
        const auto v = f.trend.valueRange();
        for (int s = 0; s < 8; ++s) {
            const QList<QPointF>& points = f.trend.plot().points[size_t(s)];
            QVERIFY(!points.isEmpty());
            QCOMPARE(f.line(s).size(), points.size());
            // Each point where the axes put its time and value.
            for (qsizetype i = 0; i < points.size(); ++i) {
                const double x = plot.left() + (points[i].x() - double(t.from)) /
                                                   double(t.to - t.from) * plot.width();
                const double y =
                    plot.bottom() - (points[i].y() - v.low) / (v.high - v.low) * plot.height();
                QVERIFY(qAbs(f.line(s)[i].x() - x) < 0.01);
                QVERIFY(qAbs(f.line(s)[i].y() - y) < 0.01);
            }
        }
        // The readings carried no cold-junction value, so series 8 has nothing to draw.
        QVERIFY(f.line(8).isEmpty());
        // The newest reading at the right edge of the plot.
        QVERIFY(qAbs(f.line(0).last().x() - plot.right()) < 0.01);
    }

    // The cold-junction check box stays hidden until readings with an aux value (250 here) arrive.
    void theColdJunctionBoxComesWithItsReadings() {
        WindowFixture f;
        auto* box = f.child<QCheckBox>(QStringLiteral("Series8"));
        f.readings(3);
        QVERIFY(!box->isVisible());
        f.readings(3, 100, true);
        QVERIFY(box->isVisible());
        QVERIFY(!f.line(8).isEmpty());
    }

    void aCheckBoxHidesItsSeries() {
        WindowFixture f;
        f.readings(10);
        auto* box = f.child<QCheckBox>(QStringLiteral("Series2"));
        QVERIFY(box->isChecked());
        // Clicking the box changes the controller's flag at once, but the line only empties at the
        // next draw, hence redrawNow before checking.
        box->click();
        QVERIFY(!f.trend.seriesShown(2));
        f.trend.redrawNow();
        QVERIFY(f.line(2).isEmpty());
        box->click();
        f.trend.redrawNow();
        QVERIFY(!f.line(2).isEmpty());
    }

    void pauseAndResetReachTheController() {
        WindowFixture f;
        f.readings(10);
        QPushButton* pause = f.button(QStringLiteral("Pause"));
        pause->click();
        QVERIFY(f.trend.isPaused());
        QCOMPARE(pause->text(), QStringLiteral("继续"));
        QCOMPARE(pause->accessibleName(), QStringLiteral("继续"));
        pause->click();
        QVERIFY(!f.trend.isPaused());
        QCOMPARE(pause->text(), QStringLiteral("暂停"));
        // Zooming by 0.5 around the newest reading ends following, so the pause button shows its
        // resume text without being clicked.
        f.trend.zoomAround(f.clock.time.toMSecsSinceEpoch(), 0.5);
        QCOMPARE(pause->text(), QStringLiteral("继续"));
        // Resetting the view goes back to following, and the button returns to its pause text.
        f.button(QStringLiteral("ResetView"))->click();
        QVERIFY(f.trend.isFollowing());
        QCOMPARE(pause->text(), QStringLiteral("暂停"));
    }

    void theSpanListChoosesTheSpan() {
        WindowFixture f;
        auto* span = f.child<QComboBox>(QStringLiteral("Span"));
        // The activated signal is emitted directly, as a user's choice would emit it; the last
        // step checks the other direction, a span set on the controller moving the combo.
        Q_EMIT span->activated(0);
        QCOMPARE(f.trend.span(), TrendController::Span::OneMinute);
        Q_EMIT span->activated(3);
        QCOMPARE(f.trend.span(), TrendController::Span::All);
        f.trend.setSpan(TrendController::Span::OneHour);
        QCOMPARE(span->currentIndex(), 2);
    }

    void theAxesShowTheControllersRanges() {
        WindowFixture f;
        f.readings(100);
        const auto axes = f.chart()->chart()->axes();
        // Exactly one time axis and one value axis; the static casts below rely on the horizontal
        // axis being a QDateTimeAxis and the vertical one a QValueAxis.
        QCOMPARE(axes.size(), 2);
        const auto t = f.trend.timeRange();
        const auto* time = static_cast<QDateTimeAxis*>(f.chart()->chart()->axes(Qt::Horizontal)[0]);
        QCOMPARE(time->min().toMSecsSinceEpoch(), t.from);
        QCOMPARE(time->max().toMSecsSinceEpoch(), t.to);
        const auto* value = static_cast<QValueAxis*>(f.chart()->chart()->axes(Qt::Vertical)[0]);
        QCOMPARE(value->min(), f.trend.valueRange().low);
        QCOMPARE(value->max(), f.trend.valueRange().high);
        // The values are in the units the console shows them in, and said so.
        QCOMPARE(value->titleText(), TrendController::valueTitle());
        QVERIFY(value->isTitleVisible());
        // The decimation has a column per pixel of the plot.
        QCOMPARE(f.trend.columns(), int(f.chart()->chart()->plotArea().width()));
    }

    void aStretchWithoutReadingsStaysEmpty() {
        WindowFixture f;
        // Sixty readings, a sixty-second jump of the clock, then sixty more from base 160; sample
        // 60 of the live data is the first reading after the gap.
        f.readings(60);
        const qint64 lastBefore = f.trend.live().lastTime();
        f.clock.time = f.clock.time.addSecs(60); // polling stopped for a minute
        f.readings(60, 160);
        const qint64 firstAfter = f.trend.live().time(60);
        // The gap must become exactly one break in channel 0's line.
        QCOMPARE(std::count_if(f.line(0).begin(), f.line(0).end(), isBreak), 1);
        // Nothing of channel 0's colour between the two stretches; the same
        // width of plot inside a stretch has its line.
        const QImage image = f.viewport()->grab().toImage();
        // The grabbed image is in device pixels, so each logical coordinate is scaled by this
        // ratio.
        const double dpr = image.devicePixelRatio();
        const auto v = f.trend.valueRange();
        // The plot rectangle is rebuilt from its corners: the earliest time at the highest value
        // gives the top-left, and the latest time at the lowest value gives the bottom-right.
        const QRectF plot(f.chart()->pointFor(f.trend.timeRange().from, v.high),
                          f.chart()->pointFor(f.trend.timeRange().to, v.low));
        const QPointF before = f.chart()->pointFor(lastBefore, 0);
        const QPointF after = f.chart()->pointFor(firstAfter, 0);
        // The gap must be wider than 20 pixels so that something is left to scan once the 3-pixel
        // insets are removed.
        QVERIFY(after.x() - before.x() > 20);
        const QColor colour = TrendWindow::seriesColor(0);
        // Counts pixels close to channel 0's colour between two x positions across the plot's
        // height, leaving out 3 pixels at each end so the line ends and their antialiasing are not
        // counted; a pixel counts when its red, green and blue differences add up to less than 60,
        // so differences of 20, 20 and 10 count.
        auto inked = [&](double left, double right) {
            int n = 0;
            for (int x = int(std::ceil((left + 3) * dpr)); x < int((right - 3) * dpr); ++x)
                for (int y = int(plot.top() * dpr); y < int(plot.bottom() * dpr); ++y) {
                    const QColor c = image.pixelColor(x, y);
                    if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                            std::abs(c.blue() - colour.blue()) <
                        60)
                        ++n;
                }
            return n;
        };
        QCOMPARE(inked(before.x(), after.x()), 0);
        // The comparison stretch is as wide as the gap, but no wider than the room left of the
        // last reading before it, so the scan stays inside the plot.
        const double stretch = std::min(after.x() - before.x(), before.x() - plot.left());
        QVERIFY(inked(before.x() - stretch, before.x()) > 0);
    }

    void theWheelZoomsAroundThePointer() {
        WindowFixture f;
        f.readings(600);
        const auto before = f.trend.timeRange();
        const QPoint at = f.plotPoint(0.5, 0.5);
        // An angle delta of 120 is one wheel notch, sent at the plot's centre.
        QWheelEvent wheel(at, f.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.viewport(), &wheel);
        f.trend.redrawNow();
        const auto after = f.trend.timeRange();
        QVERIFY(!f.trend.isFollowing());
        // The time range must narrow and still contain the old middle, which is where the pointer
        // stood.
        QVERIFY(after.to - after.from < before.to - before.from);
        const qint64 middle = before.from + (before.to - before.from) / 2;
        QVERIFY(after.from < middle && middle < after.to);
    }

    void aRubberBandZoomsIntoItsRectangle() {
        WindowFixture f;
        f.readings(600);
        const auto before = f.trend.timeRange();
        // A left drag from a quarter to three quarters across the plot should leave the middle
        // half: a range of 0 to 40000 ms should become about 10000 to 30000, within 1% of the old
        // width.
        f.drag(f.plotPoint(0.25, 0.2), f.plotPoint(0.75, 0.8), Qt::LeftButton);
        f.trend.redrawNow();
        const auto after = f.trend.timeRange();
        const qint64 width = before.to - before.from;
        QVERIFY(!f.trend.isFollowing());
        QVERIFY(qAbs(after.from - (before.from + width / 4)) < width / 100);
        QVERIFY(qAbs(after.to - (before.from + 3 * width / 4)) < width / 100);
        QVERIFY(f.trend.valueRange().high - f.trend.valueRange().low > 0);
    }

    void draggingWithTheRightButtonPans() {
        WindowFixture f;
        f.readings(600);
        const auto before = f.trend.timeRange();
        // A right drag leftward by a fifth of the plot keeps the width and moves the view later in
        // time by that fifth, so the content follows the pointer.
        f.drag(f.plotPoint(0.6, 0.5), f.plotPoint(0.4, 0.5), Qt::RightButton);
        f.trend.redrawNow();
        const auto after = f.trend.timeRange();
        const qint64 width = before.to - before.from;
        QCOMPARE(after.to - after.from, width);
        // The view moved a fifth of its width later in time.
        QVERIFY(qAbs((after.from - before.from) - width / 5) < width / 100);
    }

    void markersArePlacedByClicking() {
        WindowFixture f;
        // The span is set before the readings, presumably so that all sixty are on screen where
        // the clicks land.
        f.trend.setSpan(TrendController::Span::All);
        f.readings(60);
        QPushButton* a = f.button(QStringLiteral("MarkerA"));
        QPushButton* b = f.button(QStringLiteral("MarkerB"));
        // A click without a marker asked for places nothing.
        f.click(f.plotPoint(0.5, 0.5));
        QVERIFY(!f.trend.marker(Marker::A));
        // The marker button stays checked until a click on the plot places the marker, then
        // unchecks; a click with no marker button checked places nothing.
        a->click();
        QVERIFY(a->isChecked());
        f.click(f.plotPoint(0.3, 0.5));
        QVERIFY(f.trend.marker(Marker::A));
        QVERIFY(!a->isChecked());
        b->click();
        f.click(f.plotPoint(0.8, 0.5));
        QVERIFY(f.trend.marker(Marker::B));
        // B was placed right of A, so it is later and the difference is positive.
        const qint64 between = *f.trend.marker(Marker::B) - *f.trend.marker(Marker::A);
        QVERIFY(between > 0);
        const QString text = f.child<QLabel>(QStringLiteral("MarkerText"))->text();
        // QVERIFY2 prints the label's text when the check fails.
        QVERIFY2(text.contains(TrendController::durationText(between)), qPrintable(text));
        QVERIFY(text.contains(TrendController::timeText(*f.trend.marker(Marker::A))));
        auto* table = f.child<QTableWidget>(QStringLiteral("MarkerValues"));
        const auto rows = f.trend.markerRows();
        // One table row per controller row; row 0 is channel 0, with columns for the name, the
        // value at A, the value at B and B minus A; the row's values are optional and are
        // dereferenced here because both markers are set.
        QCOMPARE(table->rowCount(), rows.size());
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("通道0"));
        QCOMPARE(table->item(0, 1)->text(), QString::number(*rows[0].atA));
        QCOMPARE(table->item(0, 2)->text(), QString::number(*rows[0].atB));
        QCOMPARE(table->item(0, 3)->text(), QString::number(*rows[0].atB - *rows[0].atA));
    }

    void hoveringShowsTheNearestReading() {
        WindowFixture f;
        f.readings(20);
        const QPoint at = f.plotPoint(0.5, 0.5);
        // A move with no button held is a hover, not a drag.
        f.mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        // valueAt turns a viewport point into a time and value pair, and nearest finds the closest
        // reading to that pair; the label shows series, time and value separated by two spaces.
        const auto value = f.chart()->valueAt(at);
        QVERIFY(value);
        const auto p = f.trend.nearest(value->first, value->second);
        QVERIFY(p);
        const QString text = f.child<QLabel>(QStringLiteral("PointText"))->text();
        QCOMPARE(text, QStringLiteral("%1  %2  %3")
                           .arg(TrendController::seriesName(p->series),
                                TrendController::timeText(p->time), QString::number(p->value)));
        // Leaving the chart clears the hover text.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(f.chart(), &leave);
        QVERIFY(f.child<QLabel>(QStringLiteral("PointText"))->text().isEmpty());
    }

    void aLogOpensFromItsButton() {
        WindowFixture f;
        const QString path = f.dir.filePath(QStringLiteral("TUNE.DAT"));
        {
            DataLog log;
            const QDateTime t(QDate(2026, 12, 12), QTime(10, 0, 0));
            // open returns an empty string on success; ten records one second apart follow, with
            // channel 0 reading its index.
            QVERIFY(log.open(path, t).isEmpty());
            for (int i = 0; i < 10; ++i)
                log.append(logRecord(t.addSecs(i), {i, 2, 3, 4, 5, 6, 7, 8, 0}, 0, false));
            log.close(t.addSecs(10));
        }
        // The answer is queued before the click, so the scripted file dialog returns this path.
        f.dialogs.answers.push_back(path);
        f.button(QStringLiteral("OpenLog"))->click();
        // Loading finishes asynchronously, so QTRY_VERIFY polls until the controller reports it is
        // done.
        QTRY_VERIFY(!f.trend.isLoading());
        // A loaded log puts its file name in the title, enables the live-data button, disables
        // pause and selects the whole span; going back to live data restores the plain title.
        QCOMPARE(f.window.windowTitle(), QStringLiteral("趋势图 - TUNE.DAT"));
        QVERIFY(f.button(QStringLiteral("ShowLive"))->isEnabled());
        QVERIFY(!f.button(QStringLiteral("Pause"))->isEnabled());
        QCOMPARE(f.child<QComboBox>(QStringLiteral("Span"))->currentText(), QStringLiteral("全部"));
        QTRY_COMPARE(f.line(0).size(), 10);
        f.button(QStringLiteral("ShowLive"))->click();
        QCOMPARE(f.window.windowTitle(), QStringLiteral("趋势图"));
    }

    void theLoadingBarFollowsTheController() {
        WindowFixture f;
        auto* bar = f.child<QProgressBar>(QStringLiteral("LoadProgress"));
        // The signal is emitted directly: the first argument shows or hides the bar and the second
        // sets its value, so no file is needed.
        Q_EMIT f.trend.loadProgress(true, 40);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->value(), 40);
        Q_EMIT f.trend.loadProgress(false, 100);
        QVERIFY(!bar->isVisible());
    }

    void thePictureAndTheDataAreSaved() {
        WindowFixture f;
        f.readings(20);
        const QString png = f.dir.filePath(QStringLiteral("chart.png"));
        // Each save asks the scripted dialog for a path, so one answer is queued before each
        // click.
        f.dialogs.answers.push_back(png);
        f.button(QStringLiteral("SaveImage"))->click();
        const QImage image(png);
        QVERIFY(!image.isNull());
        // The saved picture is the chart widget at device resolution, its logical size times the
        // pixel ratio.
        QCOMPARE(image.size(), f.chart()->size() * f.chart()->devicePixelRatio());
        const QString csv = f.dir.filePath(QStringLiteral("data.csv"));
        f.dialogs.answers.push_back(csv);
        f.button(QStringLiteral("ExportData"))->click();
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The export begins with a header line of the time, the eight channels and aux, ended by
        // CR LF.
        QCOMPARE(file.readLine(), QByteArray("time,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,aux\r\n"));
    }

    // Showing and hiding the window switch the controller's activity on and off.
    void showingTheWindowStartsTheDrawing() {
        WindowFixture f;
        QVERIFY(f.trend.isActive());
        f.window.hide();
        QVERIFY(!f.trend.isActive());
        f.window.show();
        QVERIFY(f.trend.isActive());
    }

    // ---- the console's button and the program

    void theConsoleHasATrendButton() {
        ConsoleFixture c;
        test::ScriptedDialogs parameterDialogs;
        // A console window needs these controllers and the hand-over, so they are built here
        // around the fixture's console.
        ControlWindowController controlWindow{c.ports.factory, c.modules, c.prompts,
                                              parameterDialogs};
        AlarmWindowController alarmWindow{c.ports.factory, c.modules, c.prompts, parameterDialogs,
                                          c.module};
        LineHandOver handOver{c.console, controlWindow, alarmWindow};
        ConsoleWindow console{c.console, c.module, handOver, PortSource{}};
        console.show();
        auto* trend = console.findChild<QPushButton*>(QStringLiteral("Trend"));
        QVERIFY(trend);
        QCOMPARE(trend->text(), QStringLiteral("趋势图"));
        QCOMPARE(trend->accessibleName(), QStringLiteral("趋势图"));
        // Beside the bottom row, after the buttons that were there.
        QWidget* previous = nullptr;
        // Each older bottom-row button must share the trend button's vertical centre within 3
        // pixels and sit right of the one before it; the trend button must come after the last of
        // them.
        for (const char* name : {"Start", "Command7", "Command2", "Command3", "Save", "Command1"}) {
            auto* b = console.findChild<QPushButton*>(QString::fromLatin1(name));
            QVERIFY(b);
            QVERIFY(qAbs(b->geometry().center().y() - trend->geometry().center().y()) <= 3);
            if (previous)
                QVERIFY(previous->x() < b->x());
            previous = b;
        }
        QVERIFY(previous->x() < trend->x());
        // The spy counts trendRequested emissions, so exactly one is expected per click.
        QSignalSpy asked(&console, &ConsoleWindow::trendRequested);
        trend->click();
        QCOMPARE(asked.count(), 1);
    }

    void theProgramOpensTheTrendWindow() {
        FakePorts ports;
        ScriptedPrompts prompts;
        FakeClock clock;
        Application program(prompts, clock, ports.factory, PortSource{});
        program.consoleView().show();
        auto* button = program.consoleView().findChild<QPushButton*>(QStringLiteral("Trend"));
        // The first click creates and shows the trend window; after a hide, a second click shows
        // the same instance, which the address comparison proves.
        button->click();
        TrendWindow& w = program.trendView();
        QVERIFY(w.isVisible());
        QVERIFY(program.trend().isActive());
        w.hide();
        button->click();
        QCOMPARE(&program.trendView(), &w);
        QVERIFY(w.isVisible());
        // Readings reach the program's trend.
        decoded::Measured m;
        m.channelCount = 8;
        // One measurement applied to the program's module must add exactly one sample to the
        // program trend's live data.
        program.module().apply(m);
        QCOMPARE(program.trend().live().size(), qsizetype(1));
    }
};

// QTEST_MAIN creates the QApplication that the widgets need, and the moc include is required
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TrendWindowTest)
#include "tst_trendwindow.moc"
