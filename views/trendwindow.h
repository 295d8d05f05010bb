#pragma once

#include "views/trendchartview.h"
#include "views/trendlines.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QValueAxis;

namespace qrx {
class TrendController;

// The window "趋势图": the readings of the polled module, or of an opened
// *.DAT log, as one line per channel (and the cold junction of a model-3
// module) over time. It shows what the trend controller reports and forwards
// what the user does.
class TrendWindow final : public QWidget {
    Q_OBJECT
public:
    explicit TrendWindow(TrendController& controller, QWidget* parent = nullptr);

    // The colour of a series: fixed, one per channel.
    static QColor seriesColor(int series) { return TrendLines::seriesColor(series); }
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
