/*
 * Turns pointer input on a QChartView into TrendController calls and signals, and draws the
 * markers and the hovered reading over the chart. Pixels map to times and values through
 * plotInView and the controller's current time and value ranges, in valueAt and pointFor. A press
 * records the button and point; moves with no button report the pointer, and moves past ClickSlack
 * start a drag that shows the rubber band for the left button or pans for the others. The release
 * either emits clicked or zooms to the band.
 */
#include "views/trendchartview.h"

#include "controllers/trendcontroller.h"
#include "views/trendlines.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>

#include <cmath>

namespace qrx {

namespace {

// A press that moves less than this is a click.
constexpr int ClickSlack = 4;

QColor markerColour(TrendController::Marker m) {
    return m == TrendController::Marker::A ? QColor(200, 0, 0) : QColor(0, 0, 200);
}

} // namespace

TrendChartView::TrendChartView(TrendController& controller, QChart* chart, QWidget* parent)
    : QChartView(chart, parent), m_controller(controller),
      m_band(new QRubberBand(QRubberBand::Rectangle, viewport())) {
    setMouseTracking(true);
    setRubberBand(QChartView::NoRubberBand);
    setDragMode(QGraphicsView::NoDrag);
    setRenderHint(QPainter::Antialiasing, true);
}

// Maps the chart's plot area from chart to scene to view coordinates so it matches mouse
// positions.
QRectF TrendChartView::plotInView() const {
    const QRectF area = chart()->plotArea();
    return QRectF(mapFromScene(chart()->mapToScene(area.topLeft())),
                  mapFromScene(chart()->mapToScene(area.bottomRight())));
}

std::optional<std::pair<qint64, double>> TrendChartView::valueAt(QPointF p) const {
    const QRectF plot = plotInView();
    // One pixel of slack around the plot lets the border itself count, so x or y can run slightly
    // beyond 0..1. Example: plot left 50, width 400, time 0..60000 ms; a point at x 250 gives 0.5
    // and time 30000. y is measured up from the bottom because pixel rows grow downward.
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
    // An empty range puts the point at the left or bottom edge instead of dividing by zero.
    const double x = r.to > r.from ? double(t - r.from) / double(r.to - r.from) : 0;
    const double y = v.high > v.low ? (value - v.low) / (v.high - v.low) : 0;
    return {plot.left() + x * plot.width(), plot.bottom() - y * plot.height()};
}

void TrendChartView::setHovered(int series, qint64 t, double value) {
    // Repaints only on a change, since the pointer reports many moves over the same reading.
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
    // With no button held, a move only reports where the pointer is.
    if (m_button == Qt::NoButton) {
        if (const auto v = valueAt(at))
            Q_EMIT pointerAt(v->first, v->second);
        else
            Q_EMIT pointerLeft();
        return;
    }
    // Manhattan distance: a move of 3 right and 1 down reaches 4 and starts a drag; anything less
    // stays a click.
    if (!m_dragging && (at - m_pressed).manhattanLength() >= ClickSlack)
        m_dragging = true;
    if (!m_dragging)
        return;
    if (m_button == Qt::LeftButton) {
        // The band is cut to the plot so it covers only times and values the plot shows.
        m_band->setGeometry(QRect(m_pressed, at).normalized() & plotInView().toRect());
        m_band->show();
    } else {
        // The view moves with the pointer.
        const QRectF plot = plotInView();
        const auto t = m_controller.timeRange();
        const auto v = m_controller.valueRange();
        // Uses the move since the last event, not since the press, so each step pans by its own
        // amount: with a 400 px plot and a 60000 ms span, 40 px to the right pans by -6000 ms,
        // moving the view earlier.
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
    // Cleared before acting so later moves count as hovering again.
    m_button = Qt::NoButton;
    // A left press without a drag is a click, emitted only inside the plot.
    if (button == Qt::LeftButton && !m_dragging) {
        if (const auto v = valueAt(event->position()))
            Q_EMIT clicked(v->first);
    } else if (button == Qt::LeftButton && m_band->isVisible()) {
        const QRect band = m_band->geometry();
        m_band->hide();
        // The band's top-left gives the earlier time and higher value, its bottom-right the later
        // time and lower value, hence the values as (low, high) from b then a. A band narrower
        // than ClickSlack is dropped, and one shorter than ClickSlack zooms time only.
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
    // 120 units of angle delta make one notch; one notch forward gives a factor 0.8 and one back
    // 1/0.8 = 1.25, around the time under the pointer.
    const double notches = event->angleDelta().y() / 120.0;
    if (v && notches != 0)
        m_controller.zoomAround(v->first, std::pow(0.8, notches));
    event->accept();
}

void TrendChartView::leaveEvent(QEvent* event) {
    // Clears the readout when the pointer leaves the widget.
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
    // Each marker that is set becomes a dashed vertical line with its letter near the top; 0 is
    // passed as the value because only x is used, and a marker outside the time range falls
    // outside the clip.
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
    // The dot sits on the reading given to setHovered; a series of -1 hides it.
    if (m_hoverSeries >= 0) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(TrendLines::seriesColor(m_hoverSeries));
        painter->drawEllipse(pointFor(m_hoverTime, m_hoverValue), 4, 4);
    }
    painter->restore();
}

} // namespace qrx
