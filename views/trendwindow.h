#pragma once

#include <QChartView>
#include <QGraphicsObject>
#include <QPolygonF>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QProgressBar;
class QPushButton;
class QRubberBand;
class QTableWidget;
class QValueAxis;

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

// The window "趋势图": the readings of the polled module, or of an opened
// *.DAT log, as one line per channel (and the cold junction of a model-3
// module) over time. It shows what the trend controller reports and forwards
// what the user does.
class TrendWindow final : public QWidget {
    Q_OBJECT
public:
    explicit TrendWindow(TrendController& controller, QWidget* parent = nullptr);

    // The colour of a series: fixed, one per channel.
    static QColor seriesColor(int series);
    // The chart as a picture, for "保存图片".
    bool saveImage(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class Placing { None, A, B };

    void buildWindow();
    void connectController();
    void redraw();
    void showState();
    void showMarkers();
    void showPointer(qint64 t, double value);
    void clearPointer();
    void clicked(qint64 t);
    void arm(Placing placing);

    TrendController& m_controller;
    Placing m_placing = Placing::None;

    QPushButton* openButton = nullptr;
    QPushButton* liveButton = nullptr;
    QComboBox* spanList = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* resetButton = nullptr;
    QPushButton* markerAButton = nullptr;
    QPushButton* markerBButton = nullptr;
    QPushButton* saveImageButton = nullptr;
    QPushButton* exportButton = nullptr;
    std::array<QCheckBox*, 9> seriesBoxes{};
    QChart* chart = nullptr;
    TrendLines* lines = nullptr;
    QDateTimeAxis* timeAxis = nullptr;
    QValueAxis* valueAxis = nullptr;
    TrendChartView* chartView = nullptr;
    QLabel* pointText = nullptr;
    QLabel* markerText = nullptr;
    QTableWidget* markerTable = nullptr;
    QProgressBar* loadBar = nullptr;
};

} // namespace qrx
