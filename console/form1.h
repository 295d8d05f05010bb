#pragma once

#include "console/commandstack.h"
#include "console/datalog.h"
#include "link/decoders.h"
#include "link/linksession.h"
#include "ui/parameterwindow.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qrx {
class Clock;
class Dialogs;
class Indicator;
struct ModuleState;

// The main console: settings and module list, the module's system parameters,
// live readings, inputs, outputs and control enables, the polling cycle on the
// request stack, the bus scan, the data log, and the hand-over of the line to
// the two parameter windows.
class Form1 final : public QWidget, public ConsoleLine {
    Q_OBJECT
public:
    struct Services {
        LinkState& link;
        ModuleState& module;
        SerialPort& port;
        Dialogs& dialogs;
        Clock& clock;
    };
    // `extraPorts` are offered in the port list after the machine's serial
    // ports (the simulated bus).
    Form1(const Services& services, const QStringList& extraPorts, QWidget* parent = nullptr);
    ~Form1() override;

    // The parameter windows, created the first time they are asked for.
    void setParameterWindows(std::function<ParameterWindow*()> controlSet,
                             std::function<ParameterWindow*()> alarmSet);
    // The machine's serial ports, for the port list (tests replace it).
    static QStringList systemPorts();

    // ConsoleLine
    QString portName() const override;
    QString portSettings() const override;
    void takeLineBack() override;

    // The index of the speed list; the intervals follow it.
    int rateIndex() const;

    // Button handlers, named as the buttons.
    void Start_Click();     // 运 行
    void Command7_Click();  // 停 止
    void Command5_Click();  // 扫描模块
    void Command6_Click();  // 写模块参数
    void Command4_Click();  // 设 置
    void Command10_Click(); // 刷 新
    void Command8_Click();  // 工程 校准
    void DOoutP_Click(int index);
    void EnCon_Click(int index);
    void Command2_Click(); // 控制参数
    void Command3_Click(); // 报警参数
    void Save_Click();
    void Command1_Click(); // 结 束

    // Timer ticks.
    void Timer1_Timer();
    void ScanModTimer_Timer();
    void DisTimer_Timer();

    ConsoleLink& consoleLink() { return m_comm1; }
    CommandStack& commandStack() { return m_stack; }
    const DataLog& dataLog() const { return m_log; }
    qint16 LoggingOn = 0;
    qint16 ScanProtocol = 0;

    QTimer Timer1;       // polling, one request per tick
    QTimer ScanModTimer; // one scan probe per tick
    QTimer DisTimer;     // clock

Q_SIGNALS:
    // End was pressed (or the window closed): the program ends.
    void endRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow(const QStringList& extraPorts);
    QWidget* buildModuleFrame();
    QWidget* buildSensorFrame();
    QWidget* buildIndicatorFrames();
    QWidget* buildChannelRows();
    QWidget* buildStatusArea();
    void InitialComboBox(const QStringList& extraPorts);

    bool configurePort();
    void setPollingIntervals();
    void issue(qint16 queueCode);
    void send();
    void stopForPortFailure(const QString& message);
    void onReply();
    void onTimeout();
    void applyDecoded(const Decoded& d);
    void ShowSysInfo();
    void showChannelSensors();
    void recolour();
    void ModNO_Change();
    void pushOrRefuse(std::initializer_list<qint16> codes);
    void showScanProgress();
    void endScan();
    void handOver(ParameterWindow* window, bool stopClock);
    void setLogControls();
    void writeLogRecord();

    LinkState& m_link;
    ModuleState& m_module;
    Dialogs& m_dialogs;
    Clock& m_clock;
    ConsoleLink m_comm1;
    CommandStack m_stack;
    DataLog m_log;
    std::function<ParameterWindow*()> m_controlSet;
    std::function<ParameterWindow*()> m_alarmSet;
    bool m_ending = false;

public:
    // Controls, named as the program names them.
    QGroupBox* Frame1;
    QLineEdit* Address;
    QLineEdit* HardAddr;
    QLineEdit* Text6;
    QComboBox* SysSensor;
    QComboBox* Seperate;
    QComboBox* Baud;
    QComboBox* Filter;
    QComboBox* Comp;
    QComboBox* ProtocolSel;
    QLineEdit* AdjAD590;
    QLineEdit* Text12;
    QLineEdit* MadeDate;
    QLineEdit* MadeTime;
    QComboBox* Request;
    QComboBox* OutByte;
    QLineEdit* POutTime;
    QPushButton* Command6;
    QPushButton* Command5;
    QProgressBar* ScanProgress;

    QGroupBox* Frame5;
    QComboBox* ComPort;
    QComboBox* CommRate;
    QComboBox* Protocol;
    QComboBox* ModNO;

    QGroupBox* Frame4;
    std::array<QLabel*, 8> chanl{};
    std::array<QComboBox*, 8> ChnlSensor{};
    QPushButton* Command4;
    QPushButton* Command10;

    QGroupBox* Frame2;
    QGroupBox* Frame3;
    QGroupBox* Frame6;
    std::array<Indicator*, 20> DI{};

    std::array<QLabel*, 9> Title{};
    std::array<QLineEdit*, 9> Dis{};
    std::array<QLineEdit*, 8> EngCalb{};
    QPushButton* Command8;
    std::array<QPushButton*, 9> EnCon{};
    std::array<QPushButton*, 10> DOoutP{};

    QPushButton* Start;
    QPushButton* Command7;
    QPushButton* Command2;
    QPushButton* Command3;
    QPushButton* Save;
    QPushButton* Command1;

    QLineEdit* Text5;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QLineEdit* Text4;
    QLineEdit* Text3;
    QLabel* NowDis;
    QLabel* Label39;
    QLabel* FileDis;
};

} // namespace qrx
