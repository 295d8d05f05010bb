/*
 * Runs the control-parameter window: nine fields for each of channels 0..8, per-channel read and
 * write buttons, and commands that save, restore and write set temperatures. A read sends a
 * function-3 request, and decodeReply later fills the record and boxes of the channel
 * CurrentChannel names, so read and write both set it. A write converts its column into the
 * record, refusing the whole column on one bad field, then packs and sends it. Save checks every
 * box before writing a text file; restore hides the window, shows the file chooser and loads the
 * chosen file when the window is activated again.
 */
#include "control/controlset.h"

#include "filechooser/filehandback.h"
#include "link/numbers.h"
#include "link/texts.h"
#include "ui/dialogs.h"
#include "ui/textfiles.h"
#include "ui/widgets.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qrx {

namespace {
QString channelHeader(int channel) {
    return QStringLiteral("通道%1").arg(channel);
}

// Button names as the window has always had them: Read0, Read1, read2 ..
// read7, Read8 and Write0, write1 .. write7, Write8.
QString readButtonName(int channel) {
    const bool capital = channel <= 1 || channel == 8;
    return (capital ? QStringLiteral("Read") : QStringLiteral("read")) + QString::number(channel);
}
QString writeButtonName(int channel) {
    const bool capital = channel == 0 || channel == 8;
    return (capital ? QStringLiteral("Write") : QStringLiteral("write")) + QString::number(channel);
}
} // namespace

ControlSet::ControlSet(LinkState& link, SerialPort& port, ConsoleLine& console, Dialogs& dialogs,
                       ControlRecords& records, FileHandBack& handBack,
                       std::function<void()> showFileChooser, QWidget* parent)
    : ParameterWindow(link, port, console, dialogs, parent), m_records(records),
      m_handBack(handBack), m_showFileChooser(std::move(showFileChooser)) {
    setObjectName(QStringLiteral("ControlSet"));
    setWindowTitle(QStringLiteral("控制参数设置"));

    // Row 0 holds the reply counter, row 1 the channel headers, rows 2..10 the nine fields and
    // rows 11 and 12 the read and write buttons; column 0 holds labels and columns 1..9 hold
    // channels 0..8.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);

    // Reply counter at the top left, above the column headers.
    grid->addWidget(ui::labelFor(QStringLiteral("通讯次数"), Text4, this), 0, 0);
    grid->addWidget(Text4, 0, 1, 1, 2);

    for (int c = 0; c < ControlChannelCount; ++c) {
        auto* header = new QLabel(channelHeader(c), this);
        header->setObjectName(QStringLiteral("ChnlName%1").arg(c));
        header->setAlignment(Qt::AlignCenter);
        grid->addWidget(header, 1, c + 1);
    }

    // Pointers to the nine member arrays in ControlField order, so grid row r is field r; field()
    // builds the same list, and the two must keep one order.
    std::array<std::array<QLineEdit*, ControlChannelCount>*, ControlFieldCount> rows{
        &StartStep, &InSel, &Phase, &SamTime, &SetVal, &SerD0, &SerD1, &SerD2, &CtrlArea};
    const auto& names = controlFieldNames();
    const auto& labels = controlRowLabels();
    const auto& placeholders = controlPlaceholders();
    for (int r = 0; r < ControlFieldCount; ++r) {
        auto* rowLabel = new QLabel(labels[r], this);
        grid->addWidget(rowLabel, r + 2, 0);
        for (int c = 0; c < ControlChannelCount; ++c) {
            auto* box = new QLineEdit(placeholders[r], this);
            // Object names join field name and channel, so channel 3's start-order box is
            // StartStep3.
            ui::nameCell(box, names[r] + QString::number(c), labels[r], channelHeader(c));
            box->setMinimumWidth(64);
            (*rows[r])[c] = box;
            grid->addWidget(box, r + 2, c + 1);
        }
        rowLabel->setBuddy((*rows[r])[0]);
    }

    const int buttonRow = ControlFieldCount + 2;
    for (int c = 0; c < ControlChannelCount; ++c) {
        auto* read = new QPushButton(QStringLiteral("读取"), this);
        ui::nameCell(read, readButtonName(c), QStringLiteral("读取"), channelHeader(c));
        auto* write = new QPushButton(QStringLiteral("写入"), this);
        ui::nameCell(write, writeButtonName(c), QStringLiteral("写入"), channelHeader(c));
        ReadButtons[c] = read;
        WriteButtons[c] = write;
        grid->addWidget(read, buttonRow, c + 1);
        grid->addWidget(write, buttonRow + 1, c + 1);
        // c is captured by value, so each button keeps its own channel once the loop has moved on.
        connect(read, &QPushButton::clicked, this, [this, c] { readChannel(qint16(c)); });
        connect(write, &QPushButton::clicked, this, [this, c] { writeChannel(qint16(c)); });
    }

    // Status, sent and received boxes one under the other; the four command
    // buttons at the bottom right.
    auto* boxes = new QGridLayout;
    boxes->addWidget(ui::labelFor(QStringLiteral("状态信息"), Text2, this), 0, 0);
    boxes->addWidget(Text2, 0, 1);
    boxes->addWidget(ui::labelFor(QStringLiteral("发送命令"), Text1, this), 1, 0);
    boxes->addWidget(Text1, 1, 1);
    boxes->addWidget(ui::labelFor(QStringLiteral("接收命令"), Text3, this), 2, 0);
    boxes->addWidget(Text3, 2, 1);

    SaveCmd = new QPushButton(QStringLiteral("保存参数"), this);
    ui::name(SaveCmd, QStringLiteral("SaveCmd"), QStringLiteral("保存参数"));
    Command2 = new QPushButton(QStringLiteral("写设置温度"), this);
    ui::name(Command2, QStringLiteral("Command2"), QStringLiteral("写设置温度"));
    LoadCmd = new QPushButton(QStringLiteral("恢复参数"), this);
    ui::name(LoadCmd, QStringLiteral("LoadCmd"), QStringLiteral("恢复参数"));
    Command1 = new QPushButton(QStringLiteral("返 回"), this);
    ui::name(Command1, QStringLiteral("Command1"), QStringLiteral("返回"));
    auto* commands = new QGridLayout;
    commands->addWidget(SaveCmd, 0, 0);
    commands->addWidget(Command2, 0, 1);
    commands->addWidget(LoadCmd, 1, 0);
    commands->addWidget(Command1, 1, 1);
    for (QPushButton* b : {SaveCmd, Command2, LoadCmd, Command1})
        b->setMinimumWidth(96);
    connect(SaveCmd, &QPushButton::clicked, this, &ControlSet::saveParameters);
    connect(Command2, &QPushButton::clicked, this, &ControlSet::writeSetTemperatures);
    connect(LoadCmd, &QPushButton::clicked, this, &ControlSet::restoreParameters);
    connect(Command1, &QPushButton::clicked, this, &ControlSet::returnToConsole);

    auto* bottom = new QHBoxLayout;
    bottom->addLayout(boxes, 1);
    bottom->addSpacing(12);
    bottom->addLayout(commands);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(bottom);

    // Tab order: the grid column by column, then the buttons.
    QWidget* previous = nullptr;
    for (int c = 0; c < ControlChannelCount; ++c) {
        for (int r = 0; r < ControlFieldCount; ++r) {
            if (previous)
                setTabOrder(previous, field(r, c));
            previous = field(r, c);
        }
        // After a channel's nine boxes come its read and write buttons, then the next channel's
        // first box.
        setTabOrder(previous, ReadButtons[c]);
        setTabOrder(ReadButtons[c], WriteButtons[c]);
        previous = WriteButtons[c];
    }
    for (QWidget* w : std::initializer_list<QWidget*>{SaveCmd, Command2, LoadCmd, Command1}) {
        setTabOrder(previous, w);
        previous = w;
    }
    StartStep[0]->setFocus();
}

// Callers must pass row and channel in 0..8; neither is checked here.
QLineEdit* ControlSet::field(int row, int channel) const {
    const std::array<const std::array<QLineEdit*, ControlChannelCount>*, ControlFieldCount> rows{
        &StartStep, &InSel, &Phase, &SamTime, &SetVal, &SerD0, &SerD1, &SerD2, &CtrlArea};
    return (*rows[row])[channel];
}

QString ControlSet::fieldText(int row, int channel) const {
    return field(row, channel)->text();
}

// Gives the column in ControlField order, the shape that wordsFromFields and refusedFieldText
// expect.
ControlFields ControlSet::columnTexts(int channel) const {
    ControlFields texts;
    for (int r = 0; r < ControlFieldCount; ++r)
        texts[r] = fieldText(r, channel);
    return texts;
}

// --- requests ------------------------------------------------------------

void ControlSet::GetControlPara(qint16 channel) {
    // The reply arrives through decodeReply, which finds the channel only from CurrentChannel, so
    // each caller sets it.
    loadRequest(m_link, controlReadRequest(m_link.ModuleAddress(), channel));
    send();
}

void ControlSet::PutControlPara(qint16 channel) {
    ControlRecord& record = m_records[channel];
    // Packing fills WireImage from the words first, because the write request takes its data from
    // those bytes.
    PackControlRecord(record);
    loadRequest(m_link, controlWriteRequest(m_link.ModuleAddress(), channel, record));
    send();
}

// The record changes only when every field of the column converts; otherwise the first bad field
// is named in the status box and false stops the write.
bool ControlSet::GetDisPara(qint16 channel) {
    const ControlFields texts = columnTexts(channel);
    const ControlWordsRead read = wordsFromFields(texts);
    if (!read.words) {
        Text2->setText(refusedFieldText(channel, texts, read));
        return false;
    }
    m_records[channel].setWords(*read.words);
    return true;
}

// Overwrites the channel's nine boxes from its record, so unsent edits in that column are lost.
void ControlSet::DisplayPara(qint16 channel) {
    const ControlFields texts = fieldsFromWords(m_records[channel].words());
    for (int r = 0; r < ControlFieldCount; ++r)
        field(r, channel)->setText(texts[r]);
}

// Each call sends the read for ReadAllIndex and advances it; the call after channel 8's request
// stops Timer1 instead.
void ControlSet::readAllStep() {
    if (ReadAllIndex <= 8) {
        GetControlPara(ReadAllIndex);
        ++ReadAllIndex;
    } else {
        Timer1.stop();
    }
    // Taken after the increment, so it names the channel just requested: sending channel 3 leaves
    // ReadAllIndex 4 and CurrentChannel 3; the stopping call leaves 8.
    CurrentChannel = qint16(ReadAllIndex - 1);
}

void ControlSet::readChannel(qint16 channel) {
    CurrentChannel = channel;
    GetControlPara(channel);
}

void ControlSet::writeChannel(qint16 channel) {
    // A refused column sends nothing, and a read still awaiting its reply
    // keeps the column it was meant for.
    if (!GetDisPara(channel))
        return;
    CurrentChannel = channel;
    PutControlPara(channel);
}

void ControlSet::writeSetTemperatures() {
    // Only channels 0..7 are sent; channel 8's set-temperature box plays no part here. The first
    // box that fails stops the command before anything is sent.
    std::array<qint16, SetTemperatureCount> values{};
    for (int j = 0; j < SetTemperatureCount; ++j) {
        const QString text = SetVal[j]->text();
        const auto value = parseWhole(text, -32768, 32767);
        if (!value) {
            // A text that parseDecimal accepts failed only on range; otherwise a blank box is told
            // apart from one that is not a number.
            const QString why =
                !parseDecimal(text)
                    ? (text.trimmed().isEmpty() ? QStringLiteral("没有填写")
                                                : QStringLiteral("“%1”不是数字").arg(text))
                    : QStringLiteral("超出-32768～32767");
            Text2->setText(QStringLiteral("设置温度未写入：通道%1的设置温度%2").arg(j).arg(why));
            return;
        }
        values[j] = qint16(*value);
    }
    loadRequest(m_link, setTemperatureRequest(m_link.ModuleAddress(), values));
    send();
}

// --- replies -------------------------------------------------------------

int ControlSet::replyMessageLength() const {
    // RTU: the frame less its CRC; ASCII: the decoded bytes less the LRC byte.
    return qMax(0, m_link.FrameLength - (m_link.asciiInUse() ? 1 : 2));
}

void ControlSet::decodeReply() {
    const QByteArray& frame = m_link.FrameBuffer;
    // Capped by the buffer size so the reads below stay inside FrameBuffer even when FrameLength
    // claims more.
    const int length = qMin<int>(replyMessageLength(), int(frame.size()));
    // Three bytes are the least that hold address, function and the byte at offset 2, all of which
    // the branches below read.
    if (length < 3) {
        Text2->setText(texts::noSuchFunction());
        return;
    }
    const quint8 function = quint8(frame[1]);
    if (function == 16) {
        // The byte at offset 2 is the high byte of the start register: 1 for any control block
        // (0x0100 + 18c + 2 runs from 0x0102 to 0x0192 for channels 0..8), 2 for the set
        // temperatures at 0x0200.
        switch (quint8(frame[2])) {
        case 1:
            Text2->setText(QStringLiteral("写通道%1控制参数成功").arg(CurrentChannel));
            break;
        case 2:
            Text2->setText(QStringLiteral("写8通道设定温度成功"));
            break;
        default:
            Text2->setText(QStringLiteral("写控制参数失败"));
            break;
        }
    } else if (function == 3) {
        // Fourteen data bytes follow address, function and byte count, so a control block needs at
        // least 17 message bytes.
        constexpr int DataBytes = 2 * ControlWordCount;
        if (length < 3 + DataBytes) {
            // A good frame too short for a control block (an answer to some
            // other request): nothing in the grid may change.
            Text2->setText(QStringLiteral("读通道%1控制参数失败：回复数据不足%2字节")
                               .arg(CurrentChannel)
                               .arg(DataBytes));
            return;
        }
        // Data bytes 3..16 go into WireImage bytes 0..13 of the channel CurrentChannel names, then
        // are unpacked and shown.
        ControlRecord& record = m_records[CurrentChannel];
        for (int i = 0; i < DataBytes; ++i)
            record.WireImage[i] = quint8(frame[3 + i]);
        UnpackControlRecord(record);
        DisplayPara(CurrentChannel);
    } else {
        Text2->setText(texts::noSuchFunction());
    }
}

// --- parameter file ------------------------------------------------------

QString ControlSet::fileText() const {
    // One line per channel, with its nine texts in ControlField order, two spaces apart and ended
    // by CR LF: 9 lines of 9 values, the 81 fields restore asks for.
    QString text;
    for (int c = 0; c < ControlChannelCount; ++c) {
        QStringList line;
        for (int r = 0; r < ControlFieldCount; ++r)
            line << fieldText(r, c);
        text += line.join(QStringLiteral("  ")) + QStringLiteral("\r\n");
    }
    return text;
}

void ControlSet::saveParameters() {
    // A box that is empty or holds a blank or a comma would shift every later
    // value when the file is read back; such a grid is not saved.
    const auto& labels = controlRowLabels();
    for (int c = 0; c < ControlChannelCount; ++c) {
        for (int r = 0; r < ControlFieldCount; ++r) {
            const QString text = fieldText(r, c);
            const QString why = unreadableFieldReason(text);
            if (!why.isEmpty()) {
                const QString shown =
                    text.trimmed().isEmpty() ? QString() : QStringLiteral("“%1”").arg(text);
                m_dialogs.message(
                    this,
                    QStringLiteral("参数未保存：通道%1的%2%3%4").arg(c).arg(labels[r], shown, why),
                    QString(), Dialogs::Buttons::Ok);
                return;
            }
        }
    }
    const auto name = askFileName(
        m_dialogs, this, QStringLiteral("存储文件名：(如果文件名没有扩展名，则自动加扩展名.CON)"),
        QStringLiteral("存储设置参数"), QStringLiteral("DireRo"), QStringLiteral(".CON"));
    // A cancelled name dialog ends the save with nothing written.
    if (!name)
        return;
    // An empty result means the file was written; any other text is shown as the error.
    const QString error = writeTextFile(*name, fileText());
    if (!error.isEmpty())
        m_dialogs.message(this, error, QString(), Dialogs::Buttons::Ok);
}

void ControlSet::restoreParameters() {
    // The chosen path comes back through m_handBack and is picked up by activated() when this
    // window is next activated, so here the window only hides and hands over to the chooser.
    m_handBack.FileRequester = 0;
    hide();
    if (m_showFileChooser)
        m_showFileChooser();
}

void ControlSet::activated() {
    if (!m_handBack.FileChosen)
        return;
    // Cleared first: the message boxes below activate the window again.
    m_handBack.FileChosen = false;
    loadChosenFile(m_handBack.ChosenFilePath);
}

void ControlSet::loadChosenFile(const QString& path) {
    auto refuse = [this](const QString& text) {
        m_dialogs.message(this, text, QString(), Dialogs::Buttons::Ok);
    };
    // A directory is refused before any read is tried.
    if (QFileInfo(path).isDir()) {
        refuse(QStringLiteral("文件%1不是参数文件（是一个目录）").arg(path));
        return;
    }
    // Asks for 81 values, nine fields for each of channels 0..8; any error text ends the load with
    // that text shown.
    const FieldsRead read = readFields(path, ControlChannelCount * ControlFieldCount);
    if (!read.error.isEmpty()) {
        refuse(read.error);
        return;
    }
    // Every value is checked before any box changes: the grid is restored
    // whole or not at all. A box's own placeholder text, as an early save
    // writes it, comes back as that text.
    const auto& labels = controlRowLabels();
    const auto& placeholders = controlPlaceholders();
    QStringList texts;
    for (int i = 0; i < read.fields.size(); ++i) {
        // Value i belongs to channel i / 9 and row i % 9, the order fileText writes: value 20 is
        // channel 2, row 2, the phase offset.
        const int c = i / ControlFieldCount;
        const int r = i % ControlFieldCount;
        const QString& value = read.fields[i];
        const ShownValue shown = shownFieldValue(value, value == placeholders[r]);
        if (!shown.problem.isEmpty()) {
            refuse(QStringLiteral("文件%1未恢复：通道%2的%3“%4”%5")
                       .arg(path)
                       .arg(c)
                       .arg(labels[r], value, shown.problem));
            return;
        }
        texts << shown.text;
    }
    for (int i = 0; i < texts.size(); ++i)
        field(i % ControlFieldCount, i / ControlFieldCount)->setText(texts[i]);
}

} // namespace qrx
