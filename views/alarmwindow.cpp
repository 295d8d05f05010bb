/*
 * Lays out the alarm parameter window on ParameterWindow and keeps its fields and the controller's
 * AlarmForm in step. Edits flow one way through the handlers made in connectController, each
 * writing its text, or a list's matched index, into editForm(). The other way, the controller's
 * shown signals make showChannel, showControl and two lambdas copy form values back into the
 * fields. The constructor fills the fields before connecting. showDifferences puts the module's
 * values found by a comparison onto the fields through markField, and any later edit clears that
 * field's mark.
 */
#include "views/alarmwindow.h"

#include "controllers/alarmwindowcontroller.h"
#include "views/widgets.h"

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

// Each caption is both a button's text and the text passed to nameCell with that button's object
// name and column.
const QString ReadCaption = QStringLiteral("读  取");
const QString WriteCaption = QStringLiteral("写  入");

// For example, readName(1) gives Read1 and readName(2) gives read2; writeName below capitalises
// only block 0 and the control block, so writeName(1) gives write1.
QString readName(int n) {
    // The first two buttons of each row were named apart from the others.
    return n <= 1 || n == ModuleControlBlock ? QStringLiteral("Read%1").arg(n)
                                             : QStringLiteral("read%1").arg(n);
}
QString writeName(int n) {
    return n == 0 || n == ModuleControlBlock ? QStringLiteral("Write%1").arg(n)
                                             : QStringLiteral("write%1").arg(n);
}

// An editable drop-down list that shows its own name until an entry is chosen.
QComboBox* makeList(const QString& name, const QString& first, const QString& second,
                    QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->setEditable(true);
    // No typed text is ever added as an entry. With no entry current, the edit text is the list's
    // own object name, which matches neither entry, so listIndex gives -1 for it.
    list->setInsertPolicy(QComboBox::NoInsert);
    list->addItems({first, second});
    list->setCurrentIndex(-1);
    list->setEditText(name);
    list->setMinimumContentsLength(10);
    return list;
}

// setCurrentIndex(-1) empties the edit text, so the object name is written back to keep the
// placeholder shown.
void selectIndex(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    if (index < 0)
        list->setEditText(list->objectName());
}

} // namespace

// A list's value is the position of the entry whose text equals the edit text exactly: the second
// entry gives 1, while the placeholder or any other typed text gives -1.
int listIndex(const QComboBox* list) {
    return list->findText(list->currentText(), Qt::MatchExactly);
}

AlarmWindow::AlarmWindow(AlarmWindowController& controller, QWidget* parent)
    : ParameterWindow(controller, parent), m_alarm(controller) {
    setObjectName(QStringLiteral("AlarmSet"));
    setWindowTitle(QStringLiteral("报警参数设置"));
    buildWindow();
    // The fields start as the controller's form has them.
    for (int n = 0; n < 8; ++n)
        showChannel(n);
    showControl();
    const AlarmForm& form = m_alarm.form();
    registerAddressBox->setText(form.registerAddress);
    registerValueBox->setText(form.registerValue);
    coilAddressBox->setText(form.coilAddress);
    coilStateBox->setText(form.coilState);
    // Connected only after the fill above, so setting those texts neither writes them back into
    // the form nor clears a comparison mark.
    connectController();
    finishLayout();
}

void AlarmWindow::buildWindow() {
    using namespace alarmtexts;
    auto* top = new QVBoxLayout(this);

    // Channel grid: one column per channel.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // Each grid row pairs a caption with the member array its eight boxes go into; object names
    // join the row's prefix in names to the channel, e.g. the lower limit of channel 3 is SetVal3.
    const std::array<std::pair<QString, std::array<QLineEdit*, 8>*>, 4> rows{{
        {upperLimit(), &upperBoxes},
        {lowerLimit(), &lowerBoxes},
        {relativeAlarm(), &relativeBoxes},
        {preAlarm(), &preAlarmBoxes},
    }};
    const std::array<QString, 4> names{QStringLiteral("InSel"), QStringLiteral("SetVal"),
                                       QStringLiteral("SamTime"), QStringLiteral("PreAlmCon")};
    // Row 0 holds the channel captions in columns 1 to 8, rows 1 to 4 the four fields, and rows 5
    // and 6 the read and write buttons; column 0 holds the row captions.
    for (int n = 0; n < 8; ++n) {
        channelLabels[n] = new QLabel(channel(n), this);
        channelLabels[n]->setObjectName(QStringLiteral("ChnlName%1").arg(n));
        channelLabels[n]->setAlignment(Qt::AlignCenter);
        grid->addWidget(channelLabels[n], 0, n + 1);
    }
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(new QLabel(rows[r].first, this), r + 1, 0);
        for (int n = 0; n < 8; ++n) {
            auto* box = new QLineEdit(this);
            ui::nameCell(box, names[r] + QString::number(n), rows[r].first, channel(n));
            box->setMinimumWidth(72);
            (*rows[r].second)[n] = box;
            grid->addWidget(box, r + 1, n + 1);
        }
    }
    // A button pair is made for every block, but only blocks below 8 go into the grid; the control
    // block's pair is placed beside the control frame further down.
    for (int n = 0; n < AlarmBlockCount; ++n) {
        readButtons[n] = new QPushButton(ReadCaption, this);
        writeButtons[n] = new QPushButton(WriteCaption, this);
        const QString column = n == ModuleControlBlock ? QStringLiteral("控制参数") : channel(n);
        ui::nameCell(readButtons[n], readName(n), ReadCaption, column);
        ui::nameCell(writeButtons[n], writeName(n), WriteCaption, column);
        if (n < 8) {
            grid->addWidget(readButtons[n], 5, n + 1);
            grid->addWidget(writeButtons[n], 6, n + 1);
        }
    }
    top->addLayout(grid);

    // Control frame, its two buttons, and the single-register and coil frames.
    auto* middle = new QHBoxLayout;
    auto* control = new QGroupBox(QStringLiteral("控制参数"), this);
    control->setObjectName(QStringLiteral("ControlFrame"));
    auto* cgrid = new QGridLayout(control);
    requestOutputList = makeList(QStringLiteral("PReqOut"), QStringLiteral("请求无效"),
                                 QStringLiteral("请求有效"), control);
    serialOutputBox = new QLineEdit(control);
    serialOutputBox->setObjectName(QStringLiteral("COMMCtrl"));
    measuredChannelsBox = new QLineEdit(control);
    measuredChannelsBox->setObjectName(QStringLiteral("ChnlSelect"));
    controlStartList = makeList(QStringLiteral("StartCon"), QStringLiteral("启动控温"),
                                QStringLiteral("请求控温"), control);
    registerLayoutList = makeList(QStringLiteral("ModAddr"), QStringLiteral("地址不连续"),
                                  QStringLiteral("地址连续"), control);
    // Each control row has a caption, its widget and an optional note; a note is shown in column 2
    // and also becomes the widget's accessible description, and the last row has none.
    const std::array<std::tuple<QString, QWidget*, QString>, 5> controlRows{{
        {requestOutput(), requestOutputList, QStringLiteral("请求有效,IN3每ON一次并口输出一次")},
        {serialOutput(), serialOutputBox, QStringLiteral("非0,主动输出,1~12为一次输出寄存器数")},
        {measuredChannels(), measuredChannelsBox, QStringLiteral("测量的通道数(1~7)")},
        {controlStart(), controlStartList, QStringLiteral("请求控温,由IN0=ON启动控温")},
        {registerLayout(), registerLayoutList, QString()},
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
    // Column 2 takes the spare width, so the notes get it rather than the fields.
    cgrid->setColumnStretch(2, 1);
    middle->addWidget(control, 1);

    auto* controlButtons = new QVBoxLayout;
    controlButtons->addStretch();
    controlButtons->addWidget(readButtons[ModuleControlBlock]);
    controlButtons->addWidget(writeButtons[ModuleControlBlock]);
    controlButtons->addStretch();
    middle->addLayout(controlButtons);

    auto* single = new QVBoxLayout;
    auto* registerFrame = new QGroupBox(QStringLiteral("单寄存器读写"), this);
    registerFrame->setObjectName(QStringLiteral("RegisterFrame"));
    auto* rgrid = new QGridLayout(registerFrame);
    registerAddressBox = new QLineEdit(registerFrame);
    registerAddressBox->setObjectName(QStringLiteral("text5"));
    registerValueBox = new QLineEdit(registerFrame);
    registerValueBox->setObjectName(QStringLiteral("Text6"));
    readRegisterButton = new QPushButton(QStringLiteral("读寄存器"), registerFrame);
    ui::name(readRegisterButton, QStringLiteral("GetRegister"), QStringLiteral("读寄存器"));
    writeRegisterButton = new QPushButton(QStringLiteral("写寄存器"), registerFrame);
    ui::name(writeRegisterButton, QStringLiteral("PutRegister"), QStringLiteral("写寄存器"));
    rgrid->addWidget(ui::labelFor(registerAddress(), registerAddressBox, registerFrame), 0, 0);
    rgrid->addWidget(registerAddressBox, 0, 1);
    rgrid->addWidget(readRegisterButton, 0, 2);
    rgrid->addWidget(ui::labelFor(registerContent(), registerValueBox, registerFrame), 1, 0);
    rgrid->addWidget(registerValueBox, 1, 1);
    rgrid->addWidget(writeRegisterButton, 1, 2);
    single->addWidget(registerFrame);

    auto* coilFrame = new QGroupBox(QStringLiteral("开入和开出读写"), this);
    coilFrame->setObjectName(QStringLiteral("CoilFrame"));
    auto* kgrid = new QGridLayout(coilFrame);
    coilAddressBox = new QLineEdit(coilFrame);
    coilAddressBox->setObjectName(QStringLiteral("Text7"));
    coilStateBox = new QLineEdit(coilFrame);
    coilStateBox->setObjectName(QStringLiteral("Text8"));
    readCoilButton = new QPushButton(QStringLiteral("读开关量"), coilFrame);
    ui::name(readCoilButton, QStringLiteral("Command2"), QStringLiteral("读开关量"));
    writeCoilButton = new QPushButton(QStringLiteral("写开关量"), coilFrame);
    ui::name(writeCoilButton, QStringLiteral("Command3"), QStringLiteral("写开关量"));
    kgrid->addWidget(ui::labelFor(memoryAddress(), coilAddressBox, coilFrame), 0, 0);
    kgrid->addWidget(coilAddressBox, 0, 1);
    kgrid->addWidget(readCoilButton, 0, 2);
    kgrid->addWidget(ui::labelFor(cellContent(), coilStateBox, coilFrame), 1, 0);
    kgrid->addWidget(coilStateBox, 1, 1);
    kgrid->addWidget(writeCoilButton, 1, 2);
    single->addWidget(coilFrame);
    middle->addLayout(single);
    top->addLayout(middle);

    // Status boxes, file buttons and the way back.
    auto* bottom = new QHBoxLayout;
    auto* status = new QGridLayout;
    replyCountBox->setMaximumWidth(90);
    status->addWidget(ui::labelFor(QStringLiteral("通讯次数"), replyCountBox, this), 0, 0);
    status->addWidget(replyCountBox, 0, 1, Qt::AlignLeft);
    status->addWidget(ui::labelFor(QStringLiteral("状态信息"), statusBox, this), 1, 0);
    status->addWidget(statusBox, 1, 1);
    status->addWidget(ui::labelFor(QStringLiteral("发送命令"), sentBox, this), 2, 0);
    status->addWidget(sentBox, 2, 1);
    status->addWidget(ui::labelFor(QStringLiteral("接收命令"), receivedBox, this), 3, 0);
    status->addWidget(receivedBox, 3, 1);
    status->setColumnStretch(1, 1);
    bottom->addLayout(status, 1);
    auto* files = new QVBoxLayout;
    saveButton = new QPushButton(QStringLiteral("保存参数"), this);
    ui::name(saveButton, QStringLiteral("SaveCmd"), QStringLiteral("保存参数"));
    restoreButton = new QPushButton(QStringLiteral("恢复参数"), this);
    ui::name(restoreButton, QStringLiteral("LoadCmd"), QStringLiteral("恢复参数"));
    returnButton = new QPushButton(QStringLiteral("返  回"), this);
    ui::name(returnButton, QStringLiteral("Command1"), QStringLiteral("返回"));
    files->addStretch();
    files->addWidget(saveButton);
    files->addWidget(restoreButton);
    files->addWidget(returnButton);
    bottom->addLayout(files);
    // The whole set against the module, and a file onto many modules.
    auto* runs = new QVBoxLayout;
    runs->addStretch();
    runs->addWidget(compareButton);
    runs->addWidget(writeAllButton);
    runs->addWidget(batchButton);
    bottom->addLayout(runs);
    top->addLayout(bottom);
    top->addWidget(runPanel);

    // Buttons that act on a register, a coil, the parameter files or the way back go straight to
    // controller slots, with the controller as the connection's context.
    auto* c = &m_alarm;
    connect(readRegisterButton, &QPushButton::clicked, c, &AlarmWindowController::readRegister);
    connect(writeRegisterButton, &QPushButton::clicked, c, &AlarmWindowController::writeRegister);
    connect(readCoilButton, &QPushButton::clicked, c, &AlarmWindowController::readCoil);
    connect(writeCoilButton, &QPushButton::clicked, c, &AlarmWindowController::writeCoil);
    connect(saveButton, &QPushButton::clicked, c, &AlarmWindowController::saveParameters);
    connect(restoreButton, &QPushButton::clicked, c, &AlarmWindowController::restoreParameters);
    connect(returnButton, &QPushButton::clicked, c, &ParameterWindowController::returnToConsole);
}

void AlarmWindow::connectController() {
    // A field that changed no longer shows what a comparison found.
    for (const auto* boxes : {&upperBoxes, &lowerBoxes, &relativeBoxes, &preAlarmBoxes})
        for (QLineEdit* box : *boxes)
            connect(box, &QLineEdit::textChanged, this, [box] { markField(box, QString()); });
    for (QLineEdit* box : {serialOutputBox, measuredChannelsBox})
        connect(box, &QLineEdit::textChanged, this, [box] { markField(box, QString()); });
    for (QComboBox* list : {requestOutputList, controlStartList, registerLayoutList})
        connect(list, &QComboBox::currentTextChanged, this, [list] { markField(list, QString()); });

    // form is the controller's editable form, written through directly by every handler below, so
    // it must stay valid while the window lives. These writers are connected after the
    // mark-clearing handlers above, so on each edit the mark is cleared first. Text boxes store
    // their text; the three lists store listIndex, -1 when no entry matches.
    AlarmForm& form = m_alarm.editForm();
    for (int n = 0; n < 8; ++n) {
        connect(upperBoxes[n], &QLineEdit::textChanged, this,
                [&form, n](const QString& t) { form.channels[n].upper = t; });
        connect(lowerBoxes[n], &QLineEdit::textChanged, this,
                [&form, n](const QString& t) { form.channels[n].lower = t; });
        connect(relativeBoxes[n], &QLineEdit::textChanged, this,
                [&form, n](const QString& t) { form.channels[n].relative = t; });
        connect(preAlarmBoxes[n], &QLineEdit::textChanged, this,
                [&form, n](const QString& t) { form.channels[n].preAlarm = t; });
    }
    connect(serialOutputBox, &QLineEdit::textChanged, this,
            [&form](const QString& t) { form.control.COMMCtrl = t; });
    connect(measuredChannelsBox, &QLineEdit::textChanged, this,
            [&form](const QString& t) { form.control.ChnlSelect = t; });
    connect(requestOutputList, &QComboBox::currentTextChanged, this,
            [this, &form] { form.control.PReqOut = listIndex(requestOutputList); });
    connect(controlStartList, &QComboBox::currentTextChanged, this,
            [this, &form] { form.control.StartCon = listIndex(controlStartList); });
    connect(registerLayoutList, &QComboBox::currentTextChanged, this,
            [this, &form] { form.control.ModAddr = listIndex(registerLayoutList); });
    connect(registerAddressBox, &QLineEdit::textChanged, this,
            [&form](const QString& t) { form.registerAddress = t; });
    connect(registerValueBox, &QLineEdit::textChanged, this,
            [&form](const QString& t) { form.registerValue = t; });
    connect(coilAddressBox, &QLineEdit::textChanged, this,
            [&form](const QString& t) { form.coilAddress = t; });
    connect(coilStateBox, &QLineEdit::textChanged, this,
            [&form](const QString& t) { form.coilState = t; });

    auto* c = &m_alarm;
    // One read and one write handler per block, the control block included, each passing its block
    // number to the controller.
    for (int n = 0; n < AlarmBlockCount; ++n) {
        connect(readButtons[n], &QPushButton::clicked, c, [c, n] { c->readBlock(n); });
        connect(writeButtons[n], &QPushButton::clicked, c, [c, n] { c->writeBlock(n); });
    }
    // The controller names the channel to show; the register value and coil state are read back
    // from the form the same way.
    connect(c, &AlarmWindowController::channelShown, this, &AlarmWindow::showChannel);
    connect(c, &AlarmWindowController::controlShown, this, &AlarmWindow::showControl);
    connect(c, &AlarmWindowController::registerValueShown, this,
            [this] { registerValueBox->setText(m_alarm.form().registerValue); });
    connect(c, &AlarmWindowController::coilStateShown, this,
            [this] { coilStateBox->setText(m_alarm.form().coilState); });
}

void AlarmWindow::showDifferences() {
    // Fields in the order of the blocks: upper limit, lower limit, relative
    // alarm, pre-alarm; the control frame's lists and boxes top to bottom.
    const std::array<QWidget*, 5> control{requestOutputList, serialOutputBox, measuredChannelsBox,
                                          controlStartList, registerLayoutList};
    // Maps a block and field number to its widget, or null when either is out of range; e.g. block
    // 2, field 1 is the lower limit box of channel 2, and the control block's field 3 is
    // controlStartList.
    auto fieldOf = [&](int block, int field) -> QWidget* {
        if (block == ModuleControlBlock)
            return field >= 0 && field < 5 ? control[size_t(field)] : nullptr;
        if (block < 0 || block >= 8)
            return nullptr;
        switch (field) {
        case 0:
            return upperBoxes[block];
        case 1:
            return lowerBoxes[block];
        case 2:
            return relativeBoxes[block];
        case 3:
            return preAlarmBoxes[block];
        default:
            return nullptr;
        }
    };
    // Every field's mark is cleared first, five fields for the control block and four for each
    // other block, so fields that now agree with the module lose an old mark; then each difference
    // marks its widget with the module's text, skipping any that map to none.
    for (int b = 0; b < AlarmBlockCount; ++b)
        for (int f = 0; f < (b == ModuleControlBlock ? 5 : 4); ++f)
            markField(fieldOf(b, f), QString());
    for (const FieldDifference& d : m_alarm.differences())
        if (QWidget* w = fieldOf(d.block, d.field))
            markField(w, d.moduleText);
}

// Sets all four boxes of one channel from the form; n indexes eight-element arrays unchecked and
// must be 0 to 7.
void AlarmWindow::showChannel(int n) {
    const ChannelFields& f = m_alarm.form().channels[n];
    upperBoxes[n]->setText(f.upper);
    relativeBoxes[n]->setText(f.relative);
    preAlarmBoxes[n]->setText(f.preAlarm);
    lowerBoxes[n]->setText(f.lower);
}

void AlarmWindow::showControl() {
    // Taken by value: each field set below runs a handler that writes back into the form, so all
    // values are read from a copy made before any of them fire.
    const ModuleControlFields f = m_alarm.form().control;
    selectIndex(requestOutputList, f.PReqOut);
    serialOutputBox->setText(f.COMMCtrl);
    selectIndex(registerLayoutList, f.ModAddr);
    measuredChannelsBox->setText(f.ChnlSelect);
    selectIndex(controlStartList, f.StartCon);
}

} // namespace qrx
