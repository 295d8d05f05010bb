/*
 * Assembles the trend window: a toolbar, one check box per series, the chart with its TrendLines
 * item and TrendChartView, the pointer and marker readouts, and a progress bar for loading.
 * Buttons and boxes forward to TrendController, whose signals redrawn, changed, markersChanged and
 * loadProgress update the axes and lines, the window's state, the marker readouts and the bar.
 * Placing a marker takes two steps: a marker button arms the window, then a click on the chart
 * places it and disarms. Showing and hiding switch the controller active and report the plot width
 * as its column count.
 */
#include "views/trendwindow.h"

#include "controllers/trendcontroller.h"
#include "views/accessibility.h"
#include "views/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace qrx {

namespace {

constexpr int SeriesCount = TrendController::SeriesCount;

QPushButton* makeButton(const QString& objectName, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    ui::name(b, objectName, caption);
    return b;
}

// A 14×14 pixmap filled with one colour, the icon of the series boxes and of the marker table's
// rows.
QIcon swatch(const QColor& colour) {
    QPixmap p(14, 14);
    p.fill(colour);
    return QIcon(p);
}

} // namespace

// buildWindow must come before connectController, which connects the widgets it creates;
// showState, showMarkers and redraw then fill them from the controller's current state.
TrendWindow::TrendWindow(TrendController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("TrendWindow"));
    setAccessibleName(QStringLiteral("趋势图"));
    buildWindow();
    connectController();
    showState();
    showMarkers();
    redraw();
    ui::pressButtonsWithEnter(this);
    ui::leaveTablesWithTab(this);
    ui::closeWithEscape(this);
    ui::scrollWhenTooSmall(this);
    resize(960, 620);
}

void TrendWindow::buildWindow() {
    auto* layout = new QVBoxLayout(this);

    auto* tools = new QHBoxLayout;
    openButton = makeButton(QStringLiteral("OpenLog"), QStringLiteral("打开记录文件"), this);
    liveButton = makeButton(QStringLiteral("ShowLive"), QStringLiteral("实时数据"), this);
    spanList = new QComboBox(this);
    spanList->setObjectName(QStringLiteral("Span"));
    spanList->addItems(TrendController::spanNames());
    pauseButton = makeButton(QStringLiteral("Pause"), QStringLiteral("暂停"), this);
    resetButton = makeButton(QStringLiteral("ResetView"), QStringLiteral("复位"), this);
    markerAButton = makeButton(QStringLiteral("MarkerA"), QStringLiteral("标记 A"), this);
    markerBButton = makeButton(QStringLiteral("MarkerB"), QStringLiteral("标记 B"), this);
    markerAButton->setCheckable(true);
    markerBButton->setCheckable(true);
    saveImageButton = makeButton(QStringLiteral("SaveImage"), QStringLiteral("保存图片"), this);
    exportButton = makeButton(QStringLiteral("ExportData"), QStringLiteral("导出数据"), this);
    tools->addWidget(openButton);
    tools->addWidget(liveButton);
    tools->addSpacing(12);
    tools->addWidget(ui::labelFor(QStringLiteral("时间跨度"), spanList, this));
    tools->addWidget(spanList);
    tools->addWidget(pauseButton);
    tools->addWidget(resetButton);
    tools->addSpacing(12);
    tools->addWidget(markerAButton);
    tools->addWidget(markerBButton);
    tools->addStretch(1);
    tools->addWidget(saveImageButton);
    tools->addWidget(exportButton);
    layout->addLayout(tools);

    auto* seriesRow = new QHBoxLayout;
    for (int s = 0; s < SeriesCount; ++s) {
        auto* box = new QCheckBox(TrendController::seriesName(s), this);
        ui::name(box, QStringLiteral("Series%1").arg(s), TrendController::seriesName(s));
        box->setIcon(swatch(seriesColor(s)));
        // Boxes start from the controller's shown state; their toggles feed setSeriesShown once
        // connected.
        box->setChecked(m_controller.seriesShown(s));
        seriesBoxes[size_t(s)] = box;
        seriesRow->addWidget(box);
    }
    seriesRow->addStretch(1);
    layout->addLayout(seriesRow);

    chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    timeAxis = new QDateTimeAxis(chart);
    timeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    timeAxis->setTickCount(7);
    valueAxis = new QValueAxis(chart);
    valueAxis->setLabelFormat(QStringLiteral("%.0f"));
    valueAxis->setTitleText(TrendController::valueTitle());
    valueAxis->setTickCount(6);
    chart->addAxis(timeAxis, Qt::AlignBottom);
    chart->addAxis(valueAxis, Qt::AlignLeft);
    // No series is added to the chart: TrendLines draws the curves, and the axes only show the
    // ranges set in redraw.
    lines = new TrendLines(m_controller, chart);
    chartView = new TrendChartView(m_controller, chart, this);
    ui::name(chartView, QStringLiteral("TrendChart"), QStringLiteral("趋势曲线"));
    chartView->setMinimumSize(480, 280);
    layout->addWidget(chartView, 1);

    auto* bottom = new QGridLayout;
    pointText = new QLabel(this);
    ui::name(pointText, QStringLiteral("PointText"), QStringLiteral("指针处的数据"));
    pointText->setMinimumWidth(260);
    auto* hint = new QLabel(QStringLiteral("左键拖动框选放大，滚轮缩放时间，右键拖动平移"), this);
    hint->setObjectName(QStringLiteral("Hint"));
    markerText = new QLabel(this);
    ui::name(markerText, QStringLiteral("MarkerText"), QStringLiteral("标记时间"));
    markerTable = new QTableWidget(0, 4, this);
    ui::name(markerTable, QStringLiteral("MarkerValues"), QStringLiteral("标记处的数值"));
    markerTable->setHorizontalHeaderLabels(
        {QStringLiteral("曲线"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("B-A")});
    markerTable->verticalHeader()->hide();
    markerTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    markerTable->verticalHeader()->setDefaultSectionSize(markerTable->fontMetrics().height() + 4);
    markerTable->setMaximumHeight(150);
    markerTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    loadBar = new QProgressBar(this);
    ui::name(loadBar, QStringLiteral("LoadProgress"), QStringLiteral("读取记录文件"));
    loadBar->setRange(0, 100);
    loadBar->hide();
    bottom->addWidget(pointText, 0, 0);
    bottom->addWidget(hint, 1, 0);
    bottom->addWidget(loadBar, 2, 0);
    bottom->addWidget(markerText, 0, 1);
    bottom->addWidget(markerTable, 1, 1, 2, 1);
    bottom->setColumnStretch(1, 1);
    layout->addLayout(bottom);
}

void TrendWindow::connectController() {
    TrendController* c = &m_controller;
    connect(openButton, &QPushButton::clicked, c, &TrendController::openLogFile);
    connect(liveButton, &QPushButton::clicked, c, &TrendController::showLive);
    // activated fires only on a user's choice, so showState setting the index from the controller
    // does not call setSpan back. The index is cast to Span, so the list order from spanNames
    // stands for the enum's order.
    connect(spanList, &QComboBox::activated, c,
            [c](int index) { c->setSpan(TrendController::Span(index)); });
    connect(pauseButton, &QPushButton::clicked, c, &TrendController::togglePause);
    connect(resetButton, &QPushButton::clicked, c, &TrendController::reset);
    // The buttons are checkable: checking arms that marker, unchecking disarms, and arm unchecks
    // the other button.
    connect(markerAButton, &QPushButton::clicked, this,
            [this](bool on) { arm(on ? Placing::A : Placing::None); });
    connect(markerBButton, &QPushButton::clicked, this,
            [this](bool on) { arm(on ? Placing::B : Placing::None); });
    // The controller is handed a callback that writes an image to a path and returns whether that
    // worked.
    connect(saveImageButton, &QPushButton::clicked, this, [this] {
        m_controller.saveImage([this](const QString& path) { return saveImage(path); });
    });
    connect(exportButton, &QPushButton::clicked, c, &TrendController::exportData);
    for (int s = 0; s < SeriesCount; ++s)
        connect(seriesBoxes[size_t(s)], &QCheckBox::toggled, c,
                [c, s](bool on) { c->setSeriesShown(s, on); });

    // One column per pixel of plot width; the lines are then mapped again for the new area.
    connect(chart, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
        m_controller.setColumns(int(area.width()));
        lines->refresh();
    });
    connect(chartView, &TrendChartView::clicked, this, &TrendWindow::clicked);
    connect(chartView, &TrendChartView::pointerAt, this, &TrendWindow::showPointer);
    connect(chartView, &TrendChartView::pointerLeft, this, &TrendWindow::clearPointer);

    connect(c, &TrendController::redrawn, this, &TrendWindow::redraw);
    connect(c, &TrendController::changed, this, &TrendWindow::showState);
    connect(c, &TrendController::markersChanged, this, &TrendWindow::showMarkers);
    // The bar shows the percent and appears only while the controller says it should.
    connect(c, &TrendController::loadProgress, this, [this](bool visible, int percent) {
        loadBar->setValue(percent);
        loadBar->setVisible(visible);
    });
}

// The plot width is passed before the controller is made active.
void TrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_controller.setColumns(int(chart->plotArea().width()));
    m_controller.setActive(true);
}

void TrendWindow::hideEvent(QHideEvent* event) {
    m_controller.setActive(false);
    QWidget::hideEvent(event);
}

void TrendWindow::redraw() {
    const auto t = m_controller.timeRange();
    // Spans over 24 hours show the date too: 2 days give "MM-dd HH:mm", 10 minutes "HH:mm:ss".
    timeAxis->setFormat(t.to - t.from > 24LL * 3600 * 1000 ? QStringLiteral("MM-dd HH:mm")
                                                           : QStringLiteral("HH:mm:ss"));
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(t.from),
                       QDateTime::fromMSecsSinceEpoch(t.to));
    const auto v = m_controller.valueRange();
    valueAxis->setRange(v.low, v.high);
    // The controller's tick count is held within 2..12.
    valueAxis->setTickCount(std::clamp(v.ticks, 2, 12));
    lines->refresh();
    // The viewport is repainted because drawForeground places the markers and hover dot from the
    // new ranges.
    chartView->viewport()->update();
}

void TrendWindow::showState() {
    setWindowTitle(m_controller.title());
    valueAxis->setTitleText(m_controller.axisTitle());
    pauseButton->setText(m_controller.pauseText());
    pauseButton->setAccessibleName(m_controller.pauseText());
    // Pause applies only to live data and the live button only while a file is shown; opening
    // another file waits until loading ends.
    pauseButton->setEnabled(!m_controller.showingFile());
    liveButton->setEnabled(m_controller.showingFile());
    openButton->setEnabled(!m_controller.isLoading());
    spanList->setCurrentIndex(int(m_controller.span()));
    for (int s = 0; s < SeriesCount; ++s) {
        QCheckBox* box = seriesBoxes[size_t(s)];
        const bool present = m_controller.seriesPresent(s);
        // The cold junction only when the module reports it.
        if (s == 8)
            box->setVisible(present);
        // Absent series stay in the row but can't be toggled; only the last one is also hidden.
        box->setEnabled(present);
    }
    showMarkers();
}

// Only one marker button is checked at a time; the cross cursor shows the window is waiting for a
// click.
void TrendWindow::arm(Placing placing) {
    m_placing = placing;
    markerAButton->setChecked(placing == Placing::A);
    markerBButton->setChecked(placing == Placing::B);
    chartView->setCursor(placing == Placing::None ? Qt::ArrowCursor : Qt::CrossCursor);
}

void TrendWindow::clicked(qint64 t) {
    // Clicks do nothing unless armed; each arming places one marker and then disarms.
    if (m_placing == Placing::None)
        return;
    m_controller.placeMarker(
        m_placing == Placing::A ? TrendController::Marker::A : TrendController::Marker::B, t);
    arm(Placing::None);
}

void TrendWindow::showMarkers() {
    using M = TrendController::Marker;
    const auto a = m_controller.marker(M::A);
    const auto b = m_controller.marker(M::B);
    QStringList parts;
    if (a)
        parts << QStringLiteral("A %1").arg(TrendController::timeText(*a));
    if (b)
        parts << QStringLiteral("B %1").arg(TrendController::timeText(*b));
    if (a && b)
        parts << QStringLiteral("B-A %1").arg(TrendController::durationText(*b - *a));
    // Without markers the label says none is placed.
    markerText->setText(parts.isEmpty() ? QStringLiteral("标记：未放置") : parts.join(u"   "));

    // The table is filled only when a marker is set; otherwise it has zero rows.
    const auto rows = (a || b) ? m_controller.markerRows() : QList<TrendController::MarkerRow>();
    markerTable->setRowCount(int(rows.size()));
    // Items are reused where they exist and created only for new cells.
    auto cell = [this](int row, int column, const QString& text) {
        auto* item = markerTable->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            markerTable->setItem(row, column, item);
        }
        item->setText(text);
    };
    auto number = [](const std::optional<qint32>& v) {
        return v ? QString::number(*v) : QString();
    };
    for (int r = 0; r < int(rows.size()); ++r) {
        const auto& row = rows[r];
        cell(r, 0, TrendController::seriesName(row.series));
        cell(r, 1, number(row.atA));
        cell(r, 2, number(row.atB));
        // Widened to qint64 first so the difference of two qint32 readings cannot overflow; a side
        // with no reading leaves the cell blank.
        cell(r, 3,
             row.atA && row.atB ? QString::number(qint64(*row.atB) - qint64(*row.atA)) : QString());
        markerTable->item(r, 0)->setIcon(swatch(seriesColor(row.series)));
    }
    chartView->viewport()->update();
}

void TrendWindow::showPointer(qint64 t, double value) {
    // Takes the reading nearest the pointer; none clears the readout and the dot.
    const auto p = m_controller.nearest(t, value);
    if (!p) {
        clearPointer();
        return;
    }
    pointText->setText(QStringLiteral("%1  %2  %3")
                           .arg(TrendController::seriesName(p->series),
                                TrendController::timeText(p->time), QString::number(p->value)));
    chartView->setHovered(p->series, p->time, p->value);
}

void TrendWindow::clearPointer() {
    pointText->clear();
    // A series of -1 hides the hover dot.
    chartView->setHovered(-1, 0, 0);
}

bool TrendWindow::saveImage(const QString& path) {
    // Renders the view as shown into a pixmap and writes it as PNG whatever the path's suffix,
    // returning whether writing succeeded.
    return chartView->grab().save(path, "PNG");
}

} // namespace qrx
