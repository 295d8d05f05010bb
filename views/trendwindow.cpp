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
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRubberBand>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace qrx {

namespace {

constexpr int SeriesCount = TrendController::SeriesCount;
// A press that moves less than this is a click.
constexpr int ClickSlack = 4;

QPushButton* makeButton(const QString& objectName, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    ui::name(b, objectName, caption);
    return b;
}

QIcon swatch(const QColor& colour) {
    QPixmap p(14, 14);
    p.fill(colour);
    return QIcon(p);
}

QColor markerColour(TrendController::Marker m) {
    return m == TrendController::Marker::A ? QColor(200, 0, 0) : QColor(0, 0, 200);
}

} // namespace

// ---------------------------------------------------------------- lines

TrendLines::TrendLines(TrendController& controller, QChart* chart)
    : QGraphicsObject(chart), m_controller(controller), m_chart(chart) {
    setObjectName(QStringLiteral("TrendLines"));
    setZValue(10); // over the grid
    setAcceptedMouseButtons(Qt::NoButton);
}

QPen TrendLines::pen(int series) const {
    // One pixel wide whatever the scale: the raster engine's quick path.
    QPen p(TrendWindow::seriesColor(series), 1);
    p.setCosmetic(true);
    return p;
}

void TrendLines::refresh() {
    const QRectF area = m_chart->plotArea();
    if (area != m_area) {
        prepareGeometryChange();
        m_area = area;
    }
    const TrendPlot& plot = m_controller.plot();
    const auto value = m_controller.valueRange();
    const double dt = double(plot.to - plot.from);
    const double dv = value.high - value.low;
    const auto drawn = m_controller.drawnSeries();
    for (int s = 0; s < SeriesCount; ++s) {
        QPolygonF& line = m_lines[size_t(s)];
        line.clear();
        if (!drawn.test(size_t(s)) || dt <= 0 || dv <= 0)
            continue;
        const QList<QPointF>& points = plot.points[size_t(s)];
        line.reserve(points.size());
        for (const QPointF& p : points)
            line.append(QPointF(area.left() + (p.x() - double(plot.from)) / dt * area.width(),
                                area.bottom() - (p.y() - value.low) / dv * area.height()));
    }
    update();
}

QRectF TrendLines::boundingRect() const {
    return m_area.adjusted(-2, -2, 2, 2);
}

void TrendLines::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->save();
    painter->setClipRect(m_area);
    painter->setRenderHint(QPainter::Antialiasing, true);
    for (int s = 0; s < SeriesCount; ++s) {
        const QPolygonF& line = m_lines[size_t(s)];
        if (line.isEmpty())
            continue;
        painter->setPen(pen(s));
        // One polyline a stretch of readings; a gap between stretches stays empty.
        const QPointF* begin = line.constData();
        const QPointF* const end = begin + line.size();
        while (begin != end) {
            const QPointF* stop = std::find_if(begin, end, isBreak);
            if (stop - begin == 1)
                painter->drawPoint(*begin);
            else if (stop - begin > 1)
                painter->drawPolyline(begin, int(stop - begin));
            begin = stop == end ? end : stop + 1;
        }
    }
    painter->restore();
}

// ---------------------------------------------------------------- chart view

TrendChartView::TrendChartView(TrendController& controller, QChart* chart, QWidget* parent)
    : QChartView(chart, parent), m_controller(controller),
      m_band(new QRubberBand(QRubberBand::Rectangle, viewport())) {
    setMouseTracking(true);
    setRubberBand(QChartView::NoRubberBand);
    setDragMode(QGraphicsView::NoDrag);
    setRenderHint(QPainter::Antialiasing, true);
}

QRectF TrendChartView::plotInView() const {
    const QRectF area = chart()->plotArea();
    return QRectF(mapFromScene(chart()->mapToScene(area.topLeft())),
                  mapFromScene(chart()->mapToScene(area.bottomRight())));
}

std::optional<std::pair<qint64, double>> TrendChartView::valueAt(QPointF p) const {
    const QRectF plot = plotInView();
    if (plot.width() <= 0 || plot.height() <= 0 || !plot.adjusted(-1, -1, 1, 1).contains(p))
        return std::nullopt;
    const auto t = m_controller.timeRange();
    const auto v = m_controller.valueRange();
    const double x = (p.x() - plot.left()) / plot.width();
    const double y = (plot.bottom() - p.y()) / plot.height();
    return std::pair{t.from + qint64(std::llround(x * double(t.to - t.from))),
                     v.low + y * (v.high - v.low)};
}

QPointF TrendChartView::pointFor(qint64 t, double value) const {
    const QRectF plot = plotInView();
    const auto r = m_controller.timeRange();
    const auto v = m_controller.valueRange();
    const double x = r.to > r.from ? double(t - r.from) / double(r.to - r.from) : 0;
    const double y = v.high > v.low ? (value - v.low) / (v.high - v.low) : 0;
    return {plot.left() + x * plot.width(), plot.bottom() - y * plot.height()};
}

void TrendChartView::setHovered(int series, qint64 t, double value) {
    if (series == m_hoverSeries && t == m_hoverTime && value == m_hoverValue)
        return;
    m_hoverSeries = series;
    m_hoverTime = t;
    m_hoverValue = value;
    viewport()->update();
}

void TrendChartView::mousePressEvent(QMouseEvent* event) {
    m_button = event->button();
    m_pressed = m_last = event->position().toPoint();
    m_dragging = false;
    event->accept();
}

void TrendChartView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (m_button == Qt::NoButton) {
        if (const auto v = valueAt(at))
            Q_EMIT pointerAt(v->first, v->second);
        else
            Q_EMIT pointerLeft();
        return;
    }
    if (!m_dragging && (at - m_pressed).manhattanLength() >= ClickSlack)
        m_dragging = true;
    if (!m_dragging)
        return;
    if (m_button == Qt::LeftButton) {
        m_band->setGeometry(QRect(m_pressed, at).normalized() & plotInView().toRect());
        m_band->show();
    } else {
        // The view moves with the pointer.
        const QRectF plot = plotInView();
        const auto t = m_controller.timeRange();
        const auto v = m_controller.valueRange();
        const QPoint d = at - m_last;
        if (plot.width() > 0 && plot.height() > 0)
            m_controller.panBy(-qint64(std::llround(d.x() / plot.width() * double(t.to - t.from))),
                               d.y() / plot.height() * (v.high - v.low));
        m_last = at;
    }
    event->accept();
}

void TrendChartView::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = m_button;
    m_button = Qt::NoButton;
    if (button == Qt::LeftButton && !m_dragging) {
        if (const auto v = valueAt(event->position()))
            Q_EMIT clicked(v->first);
    } else if (button == Qt::LeftButton && m_band->isVisible()) {
        const QRect band = m_band->geometry();
        m_band->hide();
        const auto a = valueAt(band.topLeft());
        const auto b = valueAt(band.bottomRight());
        if (a && b && band.width() >= ClickSlack) {
            std::optional<std::pair<double, double>> values;
            if (band.height() >= ClickSlack)
                values = std::pair{b->second, a->second};
            m_controller.zoomTo(a->first, b->first, values);
        }
    }
    m_dragging = false;
    event->accept();
}

void TrendChartView::wheelEvent(QWheelEvent* event) {
    const auto v = valueAt(event->position());
    const double notches = event->angleDelta().y() / 120.0;
    if (v && notches != 0)
        m_controller.zoomAround(v->first, std::pow(0.8, notches));
    event->accept();
}

void TrendChartView::leaveEvent(QEvent* event) {
    Q_EMIT pointerLeft();
    QChartView::leaveEvent(event);
}

void TrendChartView::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    painter->save();
    // The scene is drawn in scene coordinates; the marks are placed in the
    // view's, so draw in those.
    painter->resetTransform();
    const QRectF plot = plotInView();
    painter->setClipRect(plot.adjusted(-1, -20, 1, 1));
    for (auto m : {TrendController::Marker::A, TrendController::Marker::B}) {
        const auto t = m_controller.marker(m);
        if (!t)
            continue;
        const double x = pointFor(*t, 0).x();
        QPen pen(markerColour(m), 1, Qt::DashLine);
        painter->setPen(pen);
        painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter->drawText(QPointF(x + 3, plot.top() + 12), m == TrendController::Marker::A
                                                               ? QStringLiteral("A")
                                                               : QStringLiteral("B"));
    }
    if (m_hoverSeries >= 0) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(TrendWindow::seriesColor(m_hoverSeries));
        painter->drawEllipse(pointFor(m_hoverTime, m_hoverValue), 4, 4);
    }
    painter->restore();
}

// ---------------------------------------------------------------- window

QColor TrendWindow::seriesColor(int series) {
    static const std::array<QColor, SeriesCount> colours{
        QColor(31, 119, 180),  // 通道0 blue
        QColor(214, 39, 40),   // 通道1 red
        QColor(44, 160, 44),   // 通道2 green
        QColor(255, 127, 14),  // 通道3 orange
        QColor(148, 103, 189), // 通道4 purple
        QColor(140, 86, 75),   // 通道5 brown
        QColor(227, 119, 194), // 通道6 pink
        QColor(23, 190, 207),  // 通道7 cyan
        QColor(0, 0, 0),       // 冷端温度 black
    };
    return colours.at(size_t(series));
}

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
    connect(spanList, &QComboBox::activated, c,
            [c](int index) { c->setSpan(TrendController::Span(index)); });
    connect(pauseButton, &QPushButton::clicked, c, &TrendController::togglePause);
    connect(resetButton, &QPushButton::clicked, c, &TrendController::reset);
    connect(markerAButton, &QPushButton::clicked, this,
            [this](bool on) { arm(on ? Placing::A : Placing::None); });
    connect(markerBButton, &QPushButton::clicked, this,
            [this](bool on) { arm(on ? Placing::B : Placing::None); });
    connect(saveImageButton, &QPushButton::clicked, this, [this] {
        m_controller.saveImage([this](const QString& path) { return saveImage(path); });
    });
    connect(exportButton, &QPushButton::clicked, c, &TrendController::exportData);
    for (int s = 0; s < SeriesCount; ++s)
        connect(seriesBoxes[size_t(s)], &QCheckBox::toggled, c,
                [c, s](bool on) { c->setSeriesShown(s, on); });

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
    connect(c, &TrendController::loadProgress, this, [this](bool visible, int percent) {
        loadBar->setValue(percent);
        loadBar->setVisible(visible);
    });
}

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
    timeAxis->setFormat(t.to - t.from > 24LL * 3600 * 1000 ? QStringLiteral("MM-dd HH:mm")
                                                           : QStringLiteral("HH:mm:ss"));
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(t.from),
                       QDateTime::fromMSecsSinceEpoch(t.to));
    const auto v = m_controller.valueRange();
    valueAxis->setRange(v.low, v.high);
    valueAxis->setTickCount(std::clamp(v.ticks, 2, 12));
    lines->refresh();
    chartView->viewport()->update();
}

void TrendWindow::showState() {
    setWindowTitle(m_controller.title());
    pauseButton->setText(m_controller.pauseText());
    pauseButton->setAccessibleName(m_controller.pauseText());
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
        box->setEnabled(present);
    }
    showMarkers();
}

void TrendWindow::arm(Placing placing) {
    m_placing = placing;
    markerAButton->setChecked(placing == Placing::A);
    markerBButton->setChecked(placing == Placing::B);
    chartView->setCursor(placing == Placing::None ? Qt::ArrowCursor : Qt::CrossCursor);
}

void TrendWindow::clicked(qint64 t) {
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
    markerText->setText(parts.isEmpty() ? QStringLiteral("标记：未放置") : parts.join(u"   "));

    const auto rows = (a || b) ? m_controller.markerRows() : QList<TrendController::MarkerRow>();
    markerTable->setRowCount(int(rows.size()));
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
        cell(r, 3,
             row.atA && row.atB ? QString::number(qint64(*row.atB) - qint64(*row.atA)) : QString());
        markerTable->item(r, 0)->setIcon(swatch(seriesColor(row.series)));
    }
    chartView->viewport()->update();
}

void TrendWindow::showPointer(qint64 t, double value) {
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
    chartView->setHovered(-1, 0, 0);
}

bool TrendWindow::saveImage(const QString& path) {
    return chartView->grab().save(path, "PNG");
}

} // namespace qrx
