#pragma once

#include "alarm/alarmfile.h"
#include "alarm/alarmrecord.h"
#include "filechooser/filehandback.h"
#include "link/modulestate.h"
#include "ui/parameterwindow.h"

#include <array>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QLabel;

namespace qrx {

// "报警参数设置": the alarm parameters of the eight channels, the module-control
// block, any single holding register or coil of the module in use, and the
// *.ALM parameter file. Created once and then only shown and hidden; the
// console hands the line over with openFromConsole() and gets it back through
// ConsoleLine::takeLineBack().
class AlarmSet final : public ParameterWindow {
    Q_OBJECT
public:
    // showFileChooser shows the file chooser; this window has already set
    // FileRequester to 1 and hidden itself. The chooser shows this window
    // again, and its activation restores the chosen file.
    AlarmSet(LinkState& link, SerialPort& port, ConsoleLine& console, Dialogs& dialogs,
             ModuleState& module, AlarmRecords& records, FileHandBack& files,
             std::function<void()> showFileChooser, QWidget* parent = nullptr);

    // Block of the last read or write, 0..8; names the block a read reply
    // fills and the block a write message reports.
    qint16 currentChannel() const { return CurrentChannel; }
    // Next block the read-all sequence reads, 0..9.
    qint16 readAllIndex() const { return ReadAllIndex; }

    // Requests, as the buttons issue them (n = block 0..8).
    void GetAlarmPara(int n);
    void PutAlarmPara(int n);
    // Window <-> record.
    bool GetDisPara(int n);
    bool GetDisPara8();
    void DisplayPara(int n);
    void DisplayPara8();

    // The window's fields as the parameter file holds them.
    AlarmFileContent fileContent() const;
    void showFileContent(const AlarmFileContent& content);

    // Button actions.
    void readBlock(int n);
    void writeBlock(int n);
    void readRegister();
    void writeRegister();
    void readCoil();
    void writeCoil();
    void saveParameters();
    void loadParameters();

    // One step of the read-all sequence (a Timer1 tick).
    void readAllStep() override;

protected:
    void decodeReply() override;
    void activated() override;
    void resetReadAll() override { ReadAllIndex = 0; }

private:
    void buildWindow();
    void sendBuilt(const QString& refusal);
    void restoreFrom(const QString& path);
    ChannelFields channelFields(int n) const;
    ModuleControlFields controlFields() const;
    void showControlFields(const ModuleControlFields& fields);

    ModuleState& m_module;
    AlarmRecords& m_records;
    FileHandBack& m_files;
    std::function<void()> m_showFileChooser;

    qint16 CurrentChannel = 0;
    qint16 ReadAllIndex = 0;

public:
    // Controls, by their names; arrays are indexed by channel.
    std::array<QLabel*, 8> ChnlName{};
    std::array<QLineEdit*, 8> InSel{};
    std::array<QLineEdit*, 8> SetVal{};
    std::array<QLineEdit*, 8> SamTime{};
    std::array<QLineEdit*, 8> PreAlmCon{};
    std::array<QPushButton*, 9> ReadButton{};  // Read0, Read1, read2..read7, Read8
    std::array<QPushButton*, 9> WriteButton{}; // Write0, write1..write7, Write8
    QComboBox* PReqOut = nullptr;
    QLineEdit* COMMCtrl = nullptr;
    QLineEdit* ChnlSelect = nullptr;
    QComboBox* StartCon = nullptr;
    QComboBox* ModAddr = nullptr;
    QLineEdit* text5 = nullptr; // register address
    QLineEdit* Text6 = nullptr; // register content
    QLineEdit* Text7 = nullptr; // coil address
    QLineEdit* Text8 = nullptr; // coil state
    QPushButton* GetRegister = nullptr;
    QPushButton* PutRegister = nullptr;
    QPushButton* Command2 = nullptr; // read a coil
    QPushButton* Command3 = nullptr; // write a coil
    QPushButton* SaveCmd = nullptr;
    QPushButton* LoadCmd = nullptr;
    QPushButton* Command1 = nullptr; // "返  回"
};

// The list index a drop-down list with a text part holds: the entry whose
// text the box shows, -1 when it shows none of them.
int listIndex(const QComboBox* list);

} // namespace qrx
