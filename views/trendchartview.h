#pragma once

#include <QChartView>

#include <optional>
#include <utility>

class QRubberBand;

namespace qrx {
class TrendController;

// The chart itself, with the pointer's work on it: a rubber band (left
// button) zooms into the rectangle drawn, the wheel zooms the time around
// the pointer, dragging with the right or middle button pans, and a click
// places a marker when one is asked for. The markers and the reading under
// the pointer are drawn over the chart.
class TrendChartView final : public QChartView {
    Q_OBJECT
public:
    TrendChartView(TrendController& controller, QChart* chart, QWidget* parent = nullptr);

    // The time and value at a point of the view; nullopt outside the plot.
    std::optional<std::pair<qint64, double>> valueAt(QPointF viewPoint) const;
    // The point of the view showing a time and value.
    QPointF pointFor(qint64 t, double value) const;

    // The reading the pointer is on, drawn as a dot; -1 for none.
    void setHovered(int series, qint64 t, double value);

Q_SIGNALS:
    // A click without dragging, at a time in the plot.
    void clicked(qint64 t);
    // The pointer moved to a point of the plot, or left it.
    void pointerAt(qint64 t, double value);
    void pointerLeft();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    QRectF plotInView() const;

    TrendController& m_controller;
    QRubberBand* m_band = nullptr;
    QPoint m_pressed;
    QPoint m_last;
    Qt::MouseButton m_button = Qt::NoButton;
    bool m_dragging = false;
    int m_hoverSeries = -1;
    qint64 m_hoverTime = 0;
    double m_hoverValue = 0;
};

} // namespace qrx
