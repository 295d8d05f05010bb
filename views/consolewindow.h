#pragma once

#include <QWidget>

#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qrx {
class ConsoleController;
class Indicator;
class LineHandOver;
class ModuleState;

// The main console window, "QRX5600/MVL1900模块测试设置程序": the line's
// settings and the module list, the module's system parameters, live
// readings, inputs, outputs and control enables, the calibration and
// channel-sensor rows and the status boxes. It shows what the controller and
// the module state report and forwards what the user does.
class ConsoleWindow final : public QWidget {
    Q_OBJECT
public:
    // `ports` is the port list "串行口" as offered at start.
    ConsoleWindow(ConsoleController& controller, ModuleState& module, LineHandOver& handOver,
                  const QStringList& ports, QWidget* parent = nullptr);

    // The machine's serial ports, for the port list.
    static QStringList systemPorts();
    // The port list as the window offers it: COM1..COM4, the machine's other
    // serial ports, then `extra` (the simulated bus).
    static QStringList portEntries(const QStringList& systemPorts, const QStringList& extra);

    // What the line lists say: for a command line that sets them as if typed.
    void choosePort(const QString& name);
    bool chooseRate(const QString& baud);
    void chooseProtocol(int index);
    void typeAddress(const QString& address);
    void chooseListedModule(int index);
    void pressRun();

Q_SIGNALS:
    // "通讯监视" was pressed.
    void trafficMonitorRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow(const QStringList& ports);
    QWidget* buildModuleFrame();
    QWidget* buildSensorFrame();
    QWidget* buildIndicatorFrames();
    QWidget* buildChannelRows();
    QWidget* buildStatusArea();
    void fillLists(const QStringList& ports);
    void connectController();

    void run();
    void writeModuleParameters();
    void writeChannelSensors();
    void writeCalibration();
    void moduleListEdited();
    void refresh(unsigned aspects);
    void showSystemInfo();
    void showChannelSensors();
    void recolour();
    void showScanProgress(bool visible, int done, int total, const QString& text);
    void showLog();

    ConsoleController& m_controller;
    ModuleState& m_module;
    LineHandOver& m_handOver;
    bool m_ending = false;

    // Module information.
    QGroupBox* moduleFrame = nullptr;
    QLineEdit* addressBox = nullptr;
    QLineEdit* hardAddressBox = nullptr;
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
    QLineEdit* identificationBox = nullptr;
    QPushButton* writeModuleButton = nullptr;
    QPushButton* scanButton = nullptr;
    QProgressBar* scanProgress = nullptr;

    // The console's line.
    QGroupBox* lineFrame = nullptr;
    QComboBox* portList = nullptr;
    QComboBox* rateList = nullptr;
    QComboBox* protocolList = nullptr;
    QComboBox* moduleList = nullptr;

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
    std::array<QLineEdit*, 9> valueBoxes{};
    std::array<QLineEdit*, 8> calibrationBoxes{};
    QPushButton* calibrateButton = nullptr;
    std::array<QPushButton*, 9> enableButtons{};
    std::array<QPushButton*, 10> outputButtons{};

    // Status boxes and the bottom row.
    QLineEdit* sentBox = nullptr;
    QLineEdit* receivedBox = nullptr;
    QLineEdit* statusBox = nullptr;
    QLineEdit* replyCountBox = nullptr;
    QLineEdit* errorCountBox = nullptr;
    QPushButton* runButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* controlParametersButton = nullptr;
    QPushButton* alarmParametersButton = nullptr;
    QPushButton* logButton = nullptr;
    QPushButton* endButton = nullptr;
    QPushButton* monitorButton = nullptr;
};

} // namespace qrx
