#pragma once

#include "views/placement.h"
#include "views/portentries.h"

#include <QTimer>
#include <QWidget>

#include <array>

class QBoxLayout;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qrx {
class ConsoleController;
class Indicator;
class ValueBox;
class LineHandOver;
class ModuleState;

// The main console window, "QRX5600/MVL1900模块测试设置程序": the line's
// settings and the module list, the module's system parameters, live
// readings, inputs, outputs and control enables, the calibration and
// channel-sensor rows and the status boxes. It shows what the controller and
// the module state report and forwards what the user does.
class ConsoleWindow final : public QWidget, public ui::Arranging {
    Q_OBJECT
public:
    // `ports` is where the port list "串行口" comes from; it follows the
    // adapters plugged in and pulled out while the console runs.
    ConsoleWindow(ConsoleController& controller, ModuleState& module, LineHandOver& handOver,
                  const PortSource& ports, QWidget* parent = nullptr);

    // The port list made again from what the system has now (when the list
    // is opened, and when the system's devices change).
    void refreshPorts();

    // What the line lists say: for a command line that sets them as if typed.
    void choosePort(const QString& name);
    bool chooseRate(const QString& baud);
    void chooseProtocol(int index);
    void typeAddress(const QString& address);
    void chooseListedModule(int index);
    int listedModuleCount() const;
    void pressRun();

    // The alarm list's counts beside "状态信息".
    void showAlarmCounts(int active, int unacknowledged);

    // The groups side by side, or on a screen narrower than that takes, one
    // under another.
    void arrangeFor(QSize room) override;

Q_SIGNALS:
    // "趋势图" was pressed.
    void trendRequested();
    // "通讯监视" was pressed.
    void trafficMonitorRequested();
    // "总览" was pressed.
    void overviewRequested();
    // "报警记录" was pressed.
    void alarmListRequested();
    // "打开线路设置" / "保存线路设置" was pressed: the file is asked for there.
    void lineSetupOpenRequested();
    void lineSetupSaveRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void giveFunctionKeys();
    QWidget* buildModuleFrame();
    QWidget* buildSensorFrame();
    QWidget* buildIndicatorFrames();
    QWidget* buildChannelRows();
    QWidget* buildStatusArea();
    void fillLists();
    void connectController();

    void run();
    void portChosen(const QString& text);
    // The port name an entry's text stands for (a typed text stands for itself).
    QString portNameOf(const QString& text) const;
    void keepNetworkLine();
    void writeModuleParameters();
    void writeChannelSensors();
    void writeCalibration();
    void moduleListEdited();
    void refresh(unsigned aspects);
    void clearModuleShown();
    void showSystemInfo();
    void showChannelSensors();
    void showConverted();
    void recolour();
    void showScanProgress(bool visible, int done, int total, const QString& text);
    void showLog();

    ConsoleController& m_controller;
    PortSource m_ports;
    QStringList m_keptLines; // network lines typed in this session
    QTimer m_devicesChanged; // settles a burst of device changes
    ModuleState& m_module;
    LineHandOver& m_handOver;
    bool m_ending = false;
    QRect m_placeWhileAway;
    QWidget* m_page = nullptr; // where the controls sit, scrolled on a small screen
    int m_wideWidth = 0;       // the page's width with the groups side by side
    bool m_narrow = false;     // the groups one under another
    QBoxLayout* upperRow = nullptr;
    QBoxLayout* moduleRow = nullptr;
    QGridLayout* statusGrid = nullptr;
    QBoxLayout* bottomButtons =
        nullptr; // where the window was when a parameter window took the line

    // Module information.
    QGroupBox* moduleFrame = nullptr;
    QLineEdit* addressBox = nullptr;
    ValueBox* hardAddressBox = nullptr;
    QLineEdit* seriesBox = nullptr;
    QLineEdit* madeDateBox = nullptr;
    QLineEdit* madeTimeBox = nullptr;
    QComboBox* sensorList = nullptr;
    QComboBox* separateList = nullptr;
    QComboBox* filterList = nullptr;
    QComboBox* compensationList = nullptr;
    QLineEdit* coldAdjustBox = nullptr;
    QComboBox* baudList = nullptr;
    QComboBox* moduleProtocolList = nullptr;
    QComboBox* requestOutputList = nullptr;
    QComboBox* byteOutputList = nullptr;
    QLineEdit* pOutTimeBox = nullptr;
    ValueBox* identificationBox = nullptr;
    QPushButton* writeModuleButton = nullptr;
    QPushButton* scanButton = nullptr;
    QProgressBar* scanProgress = nullptr;

    // The console's line.
    QGroupBox* lineFrame = nullptr;
    QComboBox* portList = nullptr;
    QComboBox* rateList = nullptr;
    QLabel* rateNote = nullptr; // shown for a network line
    QComboBox* protocolList = nullptr;
    QComboBox* moduleList = nullptr;
    QPushButton* openSetupButton = nullptr; // 打开线路设置
    QPushButton* saveSetupButton = nullptr; // 保存线路设置

    // Channel sensors.
    QGroupBox* sensorFrame = nullptr;
    std::array<QLabel*, 8> sensorLabels{};
    std::array<QComboBox*, 8> sensorLists{};
    QPushButton* setSensorsButton = nullptr;
    QPushButton* refreshSensorsButton = nullptr;

    // Inputs, clock and log file.
    std::array<Indicator*, 20> inputIndicators{};
    QLabel* clockLabel = nullptr;
    QLabel* logFileCaption = nullptr;
    QLabel* logFileLabel = nullptr;

    // Channel rows.
    std::array<QLabel*, 9> channelTitles{};
    std::array<ValueBox*, 9> valueBoxes{};
    // The readings converted with the module's scale and unit, beside the
    // raw ones; shown while the line's setup gives the module a scale or a unit.
    QLabel* convertedTitle = nullptr;
    std::array<ValueBox*, 8> convertedBoxes{};
    std::array<QLineEdit*, 8> calibrationBoxes{};
    QPushButton* calibrateButton = nullptr;
    std::array<QPushButton*, 9> enableButtons{};
    std::array<QPushButton*, 10> outputButtons{};

    // Status boxes and the bottom row.
    ValueBox* sentBox = nullptr;
    ValueBox* receivedBox = nullptr;
    ValueBox* statusBox = nullptr;
    ValueBox* replyCountBox = nullptr;
    ValueBox* errorCountBox = nullptr;
    QPushButton* runButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* controlParametersButton = nullptr;
    QPushButton* alarmParametersButton = nullptr;
    QPushButton* logButton = nullptr;
    QPushButton* endButton = nullptr;
    QPushButton* trendButton = nullptr;
    QPushButton* monitorButton = nullptr;
    QPushButton* overviewButton = nullptr;
    QPushButton* alarmListButton = nullptr;
    QLabel* alarmCountLabel = nullptr;
};

} // namespace qrx
