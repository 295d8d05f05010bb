/*
 * Builds the alarm parameter window and drives its requests and replies over the shared link. A
 * block button first converts its column or the control frame into the shared record through the
 * alarmrecord functions. It then sets CurrentChannel, builds the frame in the link state and sends
 * it. decodeReply later uses CurrentChannel to pick the record and fields that a block reply
 * fills. The single-register and coil frames build and send in one step, and readAllStep sends one
 * block read per timer tick. Saving writes the field texts to a file. Loading hides the window and
 * hands off to a separate file chooser; the texts are restored when activated() finds the
 * hand-back.
 */
#include "alarm/alarmset.h"

#include "link/texts.h"
#include "ui/dialogs.h"
#include "ui/textfiles.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qrx {

namespace {

const QString ReadCaption = QStringLiteral("读  取");
const QString WriteCaption = QStringLiteral("写  入");

QString readName(int n) {
    // The first two buttons of each row were named apart from the others.
    return n <= 1 || n == ControlBlock ? QStringLiteral("Read%1").arg(n)
                                       : QStringLiteral("read%1").arg(n);
}
QString writeName(int n) {
    // Blocks 0 and 8 get Write0 and Write8; blocks 1..7 get write1..write7.
    return n == 0 || n == ControlBlock ? QStringLiteral("Write%1").arg(n)
                                       : QStringLiteral("write%1").arg(n);
}

// An editable drop-down list that shows its own name until an entry is chosen.
QComboBox* makeList(const QString& name, const QString& first, const QString& second,
                    QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->setEditable(true);
    // Typed text never becomes an entry, so the list keeps exactly its two choices for listIndex
    // to match.
    list->setInsertPolicy(QComboBox::NoInsert);
    list->addItems({first, second});
    // Index -1 leaves no entry chosen. The edit text is then the list's own name, which matches
    // neither entry and so reads back as -1.
    list->setCurrentIndex(-1);
    list->setEditText(name);
    list->setMinimumContentsLength(10);
    return list;
}

void selectIndex(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    // Restores the name text that makeList shows, so a -1 from a file or module state looks the
    // same as a fresh list.
    if (index < 0)
        list->setEditText(list->objectName());
}

// Bytes of the reply that carry data: the RTU CRC or the ASCII LRC excluded.
qsizetype dataLength(const LinkState& link) {
    const qsizetype check = link.asciiInUse() ? 1 : 2;
    // FrameLength is capped at the buffer size before the check bytes are dropped, and the result
    // is clamped at 0. For example, an 11-byte frame with a 2-byte check gives 9.
    return qMax<qsizetype>(0, qMin<qsizetype>(link.FrameLength, link.FrameBuffer.size()) - check);
}

} // namespace

int listIndex(const QComboBox* list) {
    // The exact match makes a typed entry count as selected; anything else, including the list's
    // name, returns -1.
    return list->findText(list->currentText(), Qt::MatchExactly);
}

AlarmSet::AlarmSet(LinkState& link, SerialPort& port, ConsoleLine& console, Dialogs& dialogs,
                   ModuleState& module, AlarmRecords& records, FileHandBack& files,
                   std::function<void()> showFileChooser, QWidget* parent)
    : ParameterWindow(link, port, console, dialogs, parent), m_module(module), m_records(records),
      m_files(files), m_showFileChooser(std::move(showFileChooser)) {
    setObjectName(QStringLiteral("AlarmSet"));
    setWindowTitle(QStringLiteral("报警参数设置"));
    buildWindow();
}

void AlarmSet::buildWindow() {
    using namespace alarmtexts;
    auto* top = new QVBoxLayout(this);

    // Channel grid: one column per channel.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // Each row pairs its caption with the member array that holds its eight boxes, so the loop
    // fills InSel, SetVal, SamTime and PreAlmCon by row.
    const std::array<std::pair<QString, std::array<QLineEdit*, 8>*>, 4> rows{{
        {upperLimit(), &InSel},
        {lowerLimit(), &SetVal},
        {relativeAlarm(), &SamTime},
        {preAlarm(), &PreAlmCon},
    }};
    const std::array<QString, 4> names{QStringLiteral("InSel"), QStringLiteral("SetVal"),
                                       QStringLiteral("SamTime"), QStringLiteral("PreAlmCon")};
    const std::array<QString, 4> placeholders{QStringLiteral("InSel"), QStringLiteral("SetValue"),
                                              QStringLiteral("SamTime"),
                                              QStringLiteral("PreAlmCon")};
    for (int n = 0; n < 8; ++n) {
        ChnlName[n] = new QLabel(channel(n), this);
        ChnlName[n]->setObjectName(QStringLiteral("ChnlName%1").arg(n));
        ChnlName[n]->setAlignment(Qt::AlignCenter);
        grid->addWidget(ChnlName[n], 0, n + 1);
    }
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(new QLabel(rows[r].first, this), r + 1, 0);
        for (int n = 0; n < 8; ++n) {
            // Each box starts with the row's word from placeholders as its text, SetValue in the
            // second row, until a read or a loaded file replaces it.
            auto* box = new QLineEdit(placeholders[r], this);
            ui::nameCell(box, names[r] + QString::number(n), rows[r].first, channel(n));
            box->setMinimumWidth(72);
            (*rows[r].second)[n] = box;
            grid->addWidget(box, r + 1, n + 1);
        }
    }
    for (int n = 0; n < AlarmBlockCount; ++n) {
        ReadButton[n] = new QPushButton(ReadCaption, this);
        WriteButton[n] = new QPushButton(WriteCaption, this);
        const QString column = n == ControlBlock ? QStringLiteral("控制参数") : channel(n);
        ui::nameCell(ReadButton[n], readName(n), ReadCaption, column);
        ui::nameCell(WriteButton[n], writeName(n), WriteCaption, column);
        // n is captured by value, so each button reads or writes its own block.
        connect(ReadButton[n], &QPushButton::clicked, this, [this, n] { readBlock(n); });
        connect(WriteButton[n], &QPushButton::clicked, this, [this, n] { writeBlock(n); });
        // Only the eight channel pairs go into the grid. The control-block pair is placed beside
        // the control frame further down.
        if (n < 8) {
            grid->addWidget(ReadButton[n], 5, n + 1);
            grid->addWidget(WriteButton[n], 6, n + 1);
        }
    }
    top->addLayout(grid);

    // Control frame, its two buttons, and the single-register and coil frames.
    auto* middle = new QHBoxLayout;
    auto* control = new QGroupBox(QStringLiteral("控制参数"), this);
    control->setObjectName(QStringLiteral("ControlFrame"));
    auto* cgrid = new QGridLayout(control);
    PReqOut = makeList(QStringLiteral("PReqOut"), QStringLiteral("请求无效"),
                       QStringLiteral("请求有效"), control);
    COMMCtrl = new QLineEdit(QStringLiteral("COMMCtrl"), control);
    COMMCtrl->setObjectName(QStringLiteral("COMMCtrl"));
    ChnlSelect = new QLineEdit(QStringLiteral("ChnlSelect"), control);
    ChnlSelect->setObjectName(QStringLiteral("ChnlSelect"));
    StartCon = makeList(QStringLiteral("StartCon"), QStringLiteral("启动控温"),
                        QStringLiteral("请求控温"), control);
    ModAddr = makeList(QStringLiteral("ModAddr"), QStringLiteral("地址不连续"),
                       QStringLiteral("地址连续"), control);
    // Each control row holds a caption, its widget and an optional note. The note is shown in a
    // third column and is also the widget's accessible description.
    const std::array<std::tuple<QString, QWidget*, QString>, 5> controlRows{{
        {requestOutput(), PReqOut, QStringLiteral("请求有效,IN3每ON一次并口输出一次")},
        {serialOutput(), COMMCtrl, QStringLiteral("非0,主动输出,1~12为一次输出寄存器数")},
        {measuredChannels(), ChnlSelect, QStringLiteral("测量的通道数(1~7)")},
        {controlStart(), StartCon, QStringLiteral("请求控温,由IN0=ON启动控温")},
        {registerLayout(), ModAddr, QString()},
    }};
    for (int r = 0; r < int(controlRows.size()); ++r) {
        const auto& [caption, widget, note] = controlRows[r];
        cgrid->addWidget(ui::labelFor(caption, widget, control), r, 0);
        cgrid->addWidget(widget, r, 1);
        if (!note.isEmpty()) {
            auto* noteLabel = new QLabel(note, control);
            widget->setAccessibleDescription(note);
            cgrid->addWidget(noteLabel, r, 2);
        }
    }
    cgrid->setColumnStretch(2, 1);
    middle->addWidget(control, 1);

    auto* controlButtons = new QVBoxLayout;
    controlButtons->addStretch();
    controlButtons->addWidget(ReadButton[ControlBlock]);
    controlButtons->addWidget(WriteButton[ControlBlock]);
    controlButtons->addStretch();
    middle->addLayout(controlButtons);

    auto* single = new QVBoxLayout;
    auto* registerFrame = new QGroupBox(QStringLiteral("单寄存器读写"), this);
    registerFrame->setObjectName(QStringLiteral("RegisterFrame"));
    auto* rgrid = new QGridLayout(registerFrame);
    // The register address starts at 28 and the content at 0; the two register buttons read these
    // texts.
    text5 = new QLineEdit(QStringLiteral("28"), registerFrame);
    text5->setObjectName(QStringLiteral("text5"));
    Text6 = new QLineEdit(QStringLiteral("0"), registerFrame);
    Text6->setObjectName(QStringLiteral("Text6"));
    GetRegister = new QPushButton(QStringLiteral("读寄存器"), registerFrame);
    ui::name(GetRegister, QStringLiteral("GetRegister"), QStringLiteral("读寄存器"));
    PutRegister = new QPushButton(QStringLiteral("写寄存器"), registerFrame);
    ui::name(PutRegister, QStringLiteral("PutRegister"), QStringLiteral("写寄存器"));
    rgrid->addWidget(ui::labelFor(registerAddress(), text5, registerFrame), 0, 0);
    rgrid->addWidget(text5, 0, 1);
    rgrid->addWidget(GetRegister, 0, 2);
    rgrid->addWidget(ui::labelFor(registerContent(), Text6, registerFrame), 1, 0);
    rgrid->addWidget(Text6, 1, 1);
    rgrid->addWidget(PutRegister, 1, 2);
    single->addWidget(registerFrame);

    auto* coilFrame = new QGroupBox(QStringLiteral("开入和开出读写"), this);
    coilFrame->setObjectName(QStringLiteral("CoilFrame"));
    auto* kgrid = new QGridLayout(coilFrame);
    // The coil address and the coil state both start at 0.
    Text7 = new QLineEdit(QStringLiteral("0"), coilFrame);
    Text7->setObjectName(QStringLiteral("Text7"));
    Text8 = new QLineEdit(QStringLiteral("0"), coilFrame);
    Text8->setObjectName(QStringLiteral("Text8"));
    Command2 = new QPushButton(QStringLiteral("读开关量"), coilFrame);
    ui::name(Command2, QStringLiteral("Command2"), QStringLiteral("读开关量"));
    Command3 = new QPushButton(QStringLiteral("写开关量"), coilFrame);
    ui::name(Command3, QStringLiteral("Command3"), QStringLiteral("写开关量"));
    kgrid->addWidget(ui::labelFor(memoryAddress(), Text7, coilFrame), 0, 0);
    kgrid->addWidget(Text7, 0, 1);
    kgrid->addWidget(Command2, 0, 2);
    kgrid->addWidget(ui::labelFor(cellContent(), Text8, coilFrame), 1, 0);
    kgrid->addWidget(Text8, 1, 1);
    kgrid->addWidget(Command3, 1, 2);
    single->addWidget(coilFrame);
    middle->addLayout(single);
    top->addLayout(middle);

    // Status boxes, file buttons and the way back.
    auto* bottom = new QHBoxLayout;
    auto* status = new QGridLayout;
    Text4->setMaximumWidth(90);
    status->addWidget(ui::labelFor(QStringLiteral("通讯次数"), Text4, this), 0, 0);
    status->addWidget(Text4, 0, 1, Qt::AlignLeft);
    // Text2 is the status box that receives every refusal and reply message below.
    status->addWidget(ui::labelFor(QStringLiteral("状态信息"), Text2, this), 1, 0);
    status->addWidget(Text2, 1, 1);
    status->addWidget(ui::labelFor(QStringLiteral("发送命令"), Text1, this), 2, 0);
    status->addWidget(Text1, 2, 1);
    status->addWidget(ui::labelFor(QStringLiteral("接收命令"), Text3, this), 3, 0);
    status->addWidget(Text3, 3, 1);
    status->setColumnStretch(1, 1);
    bottom->addLayout(status, 1);
    auto* files = new QVBoxLayout;
    SaveCmd = new QPushButton(QStringLiteral("保存参数"), this);
    ui::name(SaveCmd, QStringLiteral("SaveCmd"), QStringLiteral("保存参数"));
    LoadCmd = new QPushButton(QStringLiteral("恢复参数"), this);
    ui::name(LoadCmd, QStringLiteral("LoadCmd"), QStringLiteral("恢复参数"));
    Command1 = new QPushButton(QStringLiteral("返  回"), this);
    ui::name(Command1, QStringLiteral("Command1"), QStringLiteral("返回"));
    files->addStretch();
    files->addWidget(SaveCmd);
    files->addWidget(LoadCmd);
    files->addWidget(Command1);
    bottom->addLayout(files);
    top->addLayout(bottom);

    // The block buttons were connected in the loop above; these are the seven remaining buttons.
    connect(GetRegister, &QPushButton::clicked, this, &AlarmSet::readRegister);
    connect(PutRegister, &QPushButton::clicked, this, &AlarmSet::writeRegister);
    connect(Command2, &QPushButton::clicked, this, &AlarmSet::readCoil);
    connect(Command3, &QPushButton::clicked, this, &AlarmSet::writeCoil);
    connect(SaveCmd, &QPushButton::clicked, this, &AlarmSet::saveParameters);
    connect(LoadCmd, &QPushButton::clicked, this, &AlarmSet::loadParameters);
    connect(Command1, &QPushButton::clicked, this, &AlarmSet::returnToConsole);
}

// ---- Window <-> record ---------------------------------------------------

ChannelFields AlarmSet::channelFields(int n) const {
    // The brace order follows ChannelFields' members: upper, lower, relative, pre-alarm.
    return {InSel[n]->text(), SetVal[n]->text(), SamTime[n]->text(), PreAlmCon[n]->text()};
}

ModuleControlFields AlarmSet::controlFields() const {
    // The lists give their index (-1 when unselected) and the boxes their text, in
    // ModuleControlFields' member order.
    return {listIndex(PReqOut), COMMCtrl->text(), ChnlSelect->text(), listIndex(StartCon),
            listIndex(ModAddr)};
}

void AlarmSet::showControlFields(const ModuleControlFields& f) {
    selectIndex(PReqOut, f.PReqOut);
    COMMCtrl->setText(f.COMMCtrl);
    selectIndex(ModAddr, f.ModAddr);
    ChnlSelect->setText(f.ChnlSelect);
    selectIndex(StartCon, f.StartCon);
}

bool AlarmSet::GetDisPara(int n) {
    // Converts column n into the shared record n. On a refusal the record is untouched and the
    // message goes to the status box.
    const QString refusal = channelFieldsToRecord(channelFields(n), n, m_records[n]);
    if (!refusal.isEmpty())
        Text2->setText(refusal);
    return refusal.isEmpty();
}

bool AlarmSet::GetDisPara8() {
    const QString refusal = controlFieldsToRecord(controlFields(), m_records[ControlBlock]);
    if (!refusal.isEmpty())
        Text2->setText(refusal);
    return refusal.isEmpty();
}

void AlarmSet::DisplayPara(int n) {
    const ChannelFields f = recordToChannelFields(m_records[n]);
    InSel[n]->setText(f.InSel);
    SamTime[n]->setText(f.SamTime);
    PreAlmCon[n]->setText(f.PreAlmCon);
    SetVal[n]->setText(f.SetVal);
}

void AlarmSet::DisplayPara8() {
    // Shows the module state rather than record 8, so the frame reflects what splitControlBlock
    // last took from a read or a confirmed write.
    showControlFields(controlFieldsFrom(m_module));
}

// ---- Requests --------------------------------------------------------------

void AlarmSet::GetAlarmPara(int n) {
    // Does not set CurrentChannel; callers set it so the reply is filed under block n.
    buildAlarmRead(m_link, n);
    send();
}

void AlarmSet::PutAlarmPara(int n) {
    // The record has been checked on its way in from the fields, so it packs.
    if (!PackAlarmRecord(m_records[n])) {
        Text2->setText(alarmtexts::outOfRange(alarmtexts::channel(n), PackMin, PackMax));
        return;
    }
    buildAlarmWrite(m_link, m_records[n], n);
    send();
}

void AlarmSet::readBlock(int n) {
    // Set before sending, because decodeReply files a block reply under CurrentChannel.
    CurrentChannel = qint16(n);
    GetAlarmPara(n);
}

void AlarmSet::writeBlock(int n) {
    // A field that does not convert stops the write before anything changes,
    // so a pending reply still lands in the block it belongs to.
    if (!(n == ControlBlock ? GetDisPara8() : GetDisPara(n)))
        return;
    CurrentChannel = qint16(n);
    PutAlarmPara(n);
}

// An empty refusal means the builder left a complete frame in the link state. Otherwise nothing
// was built and only the message is shown.
void AlarmSet::sendBuilt(const QString& refusal) {
    if (!refusal.isEmpty()) {
        Text2->setText(refusal);
        return;
    }
    send();
}

void AlarmSet::readRegister() {
    sendBuilt(buildRegisterRead(m_link, text5->text()));
}

void AlarmSet::writeRegister() {
    sendBuilt(buildRegisterWrite(m_link, text5->text(), Text6->text()));
}

void AlarmSet::readCoil() {
    sendBuilt(buildCoilRead(m_link, Text7->text()));
}

void AlarmSet::writeCoil() {
    sendBuilt(buildCoilWrite(m_link, Text7->text(), Text8->text()));
}

void AlarmSet::readAllStep() {
    // Each tick sends the read of block ReadAllIndex and advances the index. The tick after block
    // 8 stops the timer.
    if (ReadAllIndex >= AlarmBlockCount) {
        Timer1.stop();
    } else {
        GetAlarmPara(ReadAllIndex);
        ++ReadAllIndex;
    }
    // After block k is sent the index is k + 1, so CurrentChannel is k. On the stopping tick it
    // stays 8, the last block sent.
    CurrentChannel = qint16(ReadAllIndex - 1);
}

// ---- Replies ---------------------------------------------------------------

void AlarmSet::decodeReply() {
    const QByteArray& b = m_link.FrameBuffer;
    const qsizetype length = dataLength(m_link);
    auto at = [&](int i) { return int(quint8(b[i])); };
    // The function code is byte 1, so with fewer than 2 data bytes there is nothing to dispatch
    // on.
    if (length < 2) {
        Text2->setText(texts::noSuchFunction());
        return;
    }
    switch (at(1)) {
    case 16: {
        // The channel digit is '0' plus CurrentChannel, so block 8 shows as 8.
        Text2->setText(QStringLiteral("写通道") + QChar(char16_t(u'0' + CurrentChannel)) +
                       QStringLiteral("报警参数成功"));
        // The module took the control block: the console's system-parameter
        // writes follow the register layout just written.
        if (CurrentChannel == ControlBlock && length >= 4 &&
            at(2) * 256 + at(3) == alarmBlockStart(ControlBlock))
            splitControlBlock(m_records[ControlBlock], m_module);
        break;
    }
    case 3: {
        // Byte 2 is the number of data bytes, and the reply is ignored unless all of them arrived.
        if (length < 3)
            break;
        const int count = at(2);
        if (length < 3 + count)
            break;
        // Two data bytes answer the single-register read and are shown signed, so 255, 254 shows
        // -2.
        if (count == 2) {
            const int v = at(3) * 256 + at(4) - (at(3) >= 128 ? 65536 : 0);
            Text6->setText(QString::number(v));
        } else if (count == 6) {
            AlarmRecord& record = m_records[CurrentChannel];
            for (int i = 0; i < 6; ++i)
                record.WireImage[i] = quint8(at(3 + i));
            UnpackAlarmRecord(record);
            // The control block is split into the module state and shown from there; a channel
            // block fills its own column.
            if (CurrentChannel == ControlBlock) {
                splitControlBlock(record, m_module);
                DisplayPara8();
            } else {
                DisplayPara(CurrentChannel);
            }
        }
        // Any other byte count ends here without a message.
        break;
    }
    case 1:
        // Byte 3 is the coil read's status byte, shown as a number in the state box.
        if (length >= 4)
            Text8->setText(QString::number(at(3)));
        break;
    case 5: {
        // The echoed coil address, in decimal.
        const QString address = length >= 4 ? QString::number(at(2) * 256 + at(3)) : QString();
        Text2->setText(QStringLiteral("写内存") + address + QStringLiteral("开关量参数成功"));
        break;
    }
    default:
        Text2->setText(texts::noSuchFunction());
        break;
    }
}

// ---- Parameter file --------------------------------------------------------

AlarmFileContent AlarmSet::fileContent() const {
    AlarmFileContent c;
    // The file content is the field texts as shown, not the records.
    for (int n = 0; n < 8; ++n)
        c.channels[n] = channelFields(n);
    c.control = controlFields();
    return c;
}

void AlarmSet::showFileContent(const AlarmFileContent& content) {
    for (int n = 0; n < 8; ++n) {
        InSel[n]->setText(content.channels[n].InSel);
        SamTime[n]->setText(content.channels[n].SamTime);
        SetVal[n]->setText(content.channels[n].SetVal);
        PreAlmCon[n]->setText(content.channels[n].PreAlmCon);
    }
    // Restoring changes only the window; the records change when a block is written.
    showControlFields(content.control);
}

void AlarmSet::saveParameters() {
    const AlarmFileContent content = fileContent();
    // A non-empty result names a field that cannot be saved and stops before a file name is asked
    // for.
    const QString unsaveable = unsaveableField(content);
    if (!unsaveable.isEmpty()) {
        m_dialogs.message(this, unsaveable, QString(), Dialogs::Buttons::Ok);
        return;
    }
    const auto name = askFileName(
        m_dialogs, this, QStringLiteral("存储文件名：(如果文件名没有扩展名，则自动添加扩展名.ALM)"),
        QStringLiteral("存储设置参数"), QStringLiteral("DireRo"), QStringLiteral(".ALM"));
    // When no name comes back, nothing is written.
    if (!name)
        return;
    const QString error = writeTextFile(*name, formatAlarmFile(content));
    // A write failure is reported in a dialog; success shows nothing.
    if (!error.isEmpty())
        m_dialogs.message(this, error, QString(), Dialogs::Buttons::Ok);
}

void AlarmSet::loadParameters() {
    // Without a chooser callback the window stays open and only the status box reports it.
    if (!m_showFileChooser) {
        Text2->setText(QStringLiteral("文件选择窗口不可用，参数未恢复"));
        return;
    }
    // FileRequester 1 marks this window as the one activated() should restore for.
    m_files.FileRequester = 1;
    hide();
    // The window is hidden before the chooser is shown; activated() then completes the hand-back.
    m_showFileChooser();
}

void AlarmSet::activated() {
    // The hand-back belongs to the window that asked for the file.
    if (m_files.FileRequester != 1)
        return;
    const bool chosen = m_files.FileChosen;
    // The flag is cleared before restoring, so a later activation without a new choice restores
    // nothing.
    m_files.FileChosen = false;
    if (chosen)
        restoreFrom(m_files.ChosenFilePath);
}

void AlarmSet::restoreFrom(const QString& path) {
    // Two stages: first AlarmFileValueCount values are read from the file, then they are turned
    // into channel and control texts. An error in either stage stops before the window changes.
    const FieldsRead fields = readFields(path, AlarmFileValueCount);
    if (!fields.error.isEmpty()) {
        // A missing-file message is shown unchanged; any other read error gets the not-restored
        // suffix.
        const bool missing = fields.error == fileMissingText(path);
        m_dialogs.message(this,
                          missing ? fields.error : fields.error + QStringLiteral("，参数未恢复"),
                          QString(), Dialogs::Buttons::Ok);
        return;
    }
    const AlarmFileRead read = alarmFileFromFields(fields.fields, path);
    if (!read.error.isEmpty()) {
        m_dialogs.message(this, read.error, QString(), Dialogs::Buttons::Ok);
        return;
    }
    showFileContent(read.content);
}

} // namespace qrx
