#pragma once

#include <QChart>
#include <QGraphicsObject>
#include <QPolygonF>

#include <array>

namespace qrx {
class TrendController;

// The lines of the chart, drawn in its plot area over the grid, one polyline
// a series through the decimated points. Qt Charts' own line series outlines
// the whole line anew on every change (for picking points with the mouse),
// which costs milliseconds per thousand points at every redraw; the chart
// here needs none of that.
class TrendLines final : public QGraphicsObject {
    Q_OBJECT
public:
    TrendLines(TrendController& controller, QChart* chart);

    // The colour of a series: fixed, one per channel.
    static QColor seriesColor(int series);

    // Takes the controller's last plot and the chart's plot area.
    void refresh();
    // What is drawn of a series, in the chart's coordinates; empty when hidden.
    const QPolygonF& line(int series) const { return m_lines.at(size_t(series)); }
    QPen pen(int series) const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    TrendController& m_controller;
    QChart* m_chart;
    QRectF m_area;
    std::array<QPolygonF, 9> m_lines;
};

} // namespace qrx
