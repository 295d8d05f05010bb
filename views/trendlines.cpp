/*
 * Draws the trend series as a graphics item inside the chart. refresh maps the controller's plot
 * points from time and value into the chart's plot area and keeps one polygon per series, and
 * paint draws those polygons, split at break points. refresh must run after the plot or the plot
 * area changes; it calls prepareGeometryChange before m_area moves because boundingRect derives
 * from it.
 */
#include "views/trendlines.h"

#include "controllers/trendcontroller.h"

#include <QPainter>

#include <algorithm>

namespace qrx {

namespace {
constexpr int SeriesCount = TrendController::SeriesCount;
} // namespace

QColor TrendLines::seriesColor(int series) {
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
    // at() throws std::out_of_range for an index outside the table.
    return colours.at(size_t(series));
}

TrendLines::TrendLines(TrendController& controller, QChart* chart)
    : QGraphicsObject(chart), m_controller(controller), m_chart(chart) {
    setObjectName(QStringLiteral("TrendLines"));
    setZValue(10); // over the grid
    // Accepts no mouse buttons, so presses are left to the view.
    setAcceptedMouseButtons(Qt::NoButton);
}

QPen TrendLines::pen(int series) const {
    // One pixel wide whatever the scale: the raster engine's quick path.
    QPen p(seriesColor(series), 1);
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
    // A hidden series or an empty time or value range leaves its polygon empty, which paint skips.
    // Example: time 0..1000 ms and an area with left 10 and width 500 put a point at 500 ms on x
    // 260.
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
        // Points for which isBreak holds end a stretch and are not drawn; a one-point stretch is
        // drawn as a point, and an empty one, from two breaks in a row, draws nothing. E.g. p0,
        // p1, break, p3 gives a line p0 to p1 and a point at p3.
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

} // namespace qrx
