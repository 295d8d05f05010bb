#pragma once

#include "control/controlrecord.h"
#include "ui/parameterwindow.h"

#include <array>
#include <functional>

class QLineEdit;
class QPushButton;

namespace qrx {
struct FileHandBack;

// "控制参数设置": the control parameters of channels 0..8 as a grid of nine
// rows by nine channel columns. On opening it reads the nine control blocks
// one per Timer1 tick; the user reads or writes one channel, writes the set
// temperatures of channels 0..7, saves the grid to a *.CON file or restores
// it through the file chooser, and returns the line to the console.
class ControlSet final : public ParameterWindow {
    Q_OBJECT
public:
    ControlSet(LinkState& link, SerialPort& port, ConsoleLine& console, Dialogs& dialogs,
               ControlRecords& records, FileHandBack& handBack,
               std::function<void()> showFileChooser, QWidget* parent = nullptr);

    // Read and write one channel's control block (0..8).
    void GetControlPara(qint16 channel);
    void PutControlPara(qint16 channel);
    // The column's fields to the record's words. False (and Text2 names the
    // channel and the field) when a field is not a number or a word does not
    // fit; the record is then unchanged.
    bool GetDisPara(qint16 channel);
    // The record's words to the column's fields.
    void DisplayPara(qint16 channel);

    // The buttons: "读取"/"写入" of a column, "写设置温度", "保存参数", "恢复参数".
    void readChannel(qint16 channel);
    void writeChannel(qint16 channel);
    void writeSetTemperatures();
    void saveParameters();
    void restoreParameters();

    // One tick of the read-all sequence (Timer1).
    void readAllStep() override;

    qint16 currentChannel() const { return CurrentChannel; }
    qint16 readAllIndex() const { return ReadAllIndex; }

    // The text of field `field` (ControlField) of a channel, and all 81 of them
    // as the parameter file holds them.
    QString fieldText(int field, int channel) const;
    QString fileText() const;

protected:
    void decodeReply() override;
    void activated() override;
    void resetReadAll() override { ReadAllIndex = 0; }

private:
    QLineEdit* field(int row, int channel) const;
    ControlFields columnTexts(int channel) const;
    void loadChosenFile(const QString& path);
    // Bytes of the reply message (without its check code) now in FrameBuffer.
    int replyMessageLength() const;

    ControlRecords& m_records;
    FileHandBack& m_handBack;
    std::function<void()> m_showFileChooser;

    qint16 CurrentChannel = 0;
    qint16 ReadAllIndex = 0;

    std::array<QLineEdit*, ControlChannelCount> StartStep{}, InSel{}, Phase{}, SamTime{}, SetVal{},
        SerD0{}, SerD1{}, SerD2{}, CtrlArea{};
    std::array<QPushButton*, ControlChannelCount> ReadButtons{}, WriteButtons{};
    QPushButton* Command1 = nullptr; // "返 回"
    QPushButton* Command2 = nullptr; // "写设置温度"
    QPushButton* SaveCmd = nullptr;
    QPushButton* LoadCmd = nullptr;
};

} // namespace qrx
