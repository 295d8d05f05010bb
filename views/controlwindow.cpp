/*
 * Lays out the control parameters as a grid of line edits, one row per field and one column per
 * channel, with a read and a write button under each column and the command buttons below. Each
 * edit pushes its text to the controller through setField as it changes. The controller's
 * channelShown signal refreshes one column through showChannel. The base window calls
 * showDifferences to mark the fields where the module differs. The grid, bottom boxes and run
 * panel are all added before finishLayout runs, and only then does the first field take focus.
 */
#include "views/controlwindow.h"

#include "controllers/controlwindowcontroller.h"
#include "views/widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qrx {

namespace {
QString channelHeader(int channel) {
    return QStringLiteral("通道%1").arg(channel);
}

// Button names as the window has always had them: Read0, Read1, read2 ..
// read7, Read8 and Write0, write1 .. write7, Write8.
QString readButtonName(int channel) {
    // Read buttons are capitalised for channels 0, 1 and 8, so channel 1 gives "Read1" and channel
    // 2 gives "read2".
    const bool capital = channel <= 1 || channel == 8;
    return (capital ? QStringLiteral("Read") : QStringLiteral("read")) + QString::number(channel);
}
QString writeButtonName(int channel) {
    // Write buttons are capitalised only for channels 0 and 8, so channel 1 gives "write1" and
    // channel 8 gives "Write8".
    const bool capital = channel == 0 || channel == 8;
    return (capital ? QStringLiteral("Write") : QStringLiteral("write")) + QString::number(channel);
}
} // namespace

ControlWindow::ControlWindow(ControlWindowController& controller, QWidget* parent)
    : ParameterWindow(controller, parent), m_control(controller) {
    setObjectName(QStringLiteral("ControlSet"));
    setWindowTitle(QStringLiteral("控制参数设置"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);

    // Reply counter at the top left, above the column headers.
    grid->addWidget(ui::labelFor(QStringLiteral("通讯次数"), replyCountBox, this), 0, 0);
    // The reply counter box spans grid columns 1 and 2 of row 0.
    grid->addWidget(replyCountBox, 0, 1, 1, 2);

    // Headers sit in row 1 at column c + 1, because column 0 holds the row labels.
    for (int c = 0; c < ControlChannelCount; ++c) {
        auto* header = new QLabel(channelHeader(c), this);
        header->setObjectName(QStringLiteral("ChnlName%1").arg(c));
        header->setAlignment(Qt::AlignCenter);
        grid->addWidget(header, 1, c + 1);
    }

    const auto& names = controlFieldNames();
    const auto& labels = controlRowLabels();
    // Field rows start at grid row 2, under the counter and the header row.
    for (int r = 0; r < ControlFieldCount; ++r) {
        auto* rowLabel = new QLabel(labels[r], this);
        grid->addWidget(rowLabel, r + 2, 0);
        for (int c = 0; c < ControlChannelCount; ++c) {
            auto* box = new QLineEdit(m_control.field(r, c), this);
            // The object name joins the field name with the channel number, for example names[r] +
            // "3" for channel 3.
            ui::nameCell(box, names[r] + QString::number(c), labels[r], channelHeader(c));
            box->setMinimumWidth(64);
            // Kept so that showChannel, showDifferences and the tab order below can reach each box
            // by field and channel.
            fieldBoxes[r][c] = box;
            grid->addWidget(box, r + 2, c + 1);
            // r and c are captured by value, so each box writes only its own cell. This also fires
            // on programmatic setText, as in showChannel.
            connect(box, &QLineEdit::textChanged, this, [this, r, c, box](const QString& text) {
                m_control.setField(r, c, text);
                // A field that changed no longer shows what a comparison found.
                markField(box, QString());
            });
        }
        // The row label's shortcut moves focus to that row's channel 0 box.
        rowLabel->setBuddy(fieldBoxes[r][0]);
    }

    // The buttons go in the two rows right after the last field row: read at ControlFieldCount + 2
    // and write one row below.
    const int buttonRow = ControlFieldCount + 2;
    for (int c = 0; c < ControlChannelCount; ++c) {
        auto* read = new QPushButton(QStringLiteral("读取"), this);
        ui::nameCell(read, readButtonName(c), QStringLiteral("读取"), channelHeader(c));
        auto* write = new QPushButton(QStringLiteral("写入"), this);
        ui::nameCell(write, writeButtonName(c), QStringLiteral("写入"), channelHeader(c));
        readButtons[c] = read;
        writeButtons[c] = write;
        grid->addWidget(read, buttonRow, c + 1);
        grid->addWidget(write, buttonRow + 1, c + 1);
        connect(read, &QPushButton::clicked, this, [this, c] { m_control.readChannel(c); });
        connect(write, &QPushButton::clicked, this, [this, c] { m_control.writeChannel(c); });
    }

    // Status, sent and received boxes one under the other; the four command
    // buttons at the bottom right.
    auto* boxes = new QGridLayout;
    boxes->addWidget(ui::labelFor(QStringLiteral("状态信息"), statusBox, this), 0, 0);
    boxes->addWidget(statusBox, 0, 1);
    boxes->addWidget(ui::labelFor(QStringLiteral("发送命令"), sentBox, this), 1, 0);
    boxes->addWidget(sentBox, 1, 1);
    boxes->addWidget(ui::labelFor(QStringLiteral("接收命令"), receivedBox, this), 2, 0);
    boxes->addWidget(receivedBox, 2, 1);

    saveButton = new QPushButton(QStringLiteral("保存参数"), this);
    ui::name(saveButton, QStringLiteral("SaveCmd"), QStringLiteral("保存参数"));
    setTemperaturesButton = new QPushButton(QStringLiteral("写设置温度"), this);
    ui::name(setTemperaturesButton, QStringLiteral("Command2"), QStringLiteral("写设置温度"));
    restoreButton = new QPushButton(QStringLiteral("恢复参数"), this);
    ui::name(restoreButton, QStringLiteral("LoadCmd"), QStringLiteral("恢复参数"));
    returnButton = new QPushButton(QStringLiteral("返 回"), this);
    ui::name(returnButton, QStringLiteral("Command1"), QStringLiteral("返回"));
    auto* commands = new QGridLayout;
    commands->addWidget(saveButton, 0, 0);
    commands->addWidget(setTemperaturesButton, 0, 1);
    commands->addWidget(restoreButton, 1, 0);
    commands->addWidget(returnButton, 1, 1);
    // The whole set against the module, and a file onto many modules.
    commands->addWidget(compareButton, 0, 2);
    commands->addWidget(writeAllButton, 1, 2);
    commands->addWidget(batchButton, 2, 2);
    for (QPushButton* b : {saveButton, setTemperaturesButton, restoreButton, returnButton,
                           compareButton, writeAllButton, batchButton})
        b->setMinimumWidth(96);
    // The remaining buttons connect straight to controller slots, with the controller as receiver.
    auto* c = &m_control;
    connect(saveButton, &QPushButton::clicked, c, &ControlWindowController::saveParameters);
    connect(setTemperaturesButton, &QPushButton::clicked, c,
            &ControlWindowController::writeSetTemperatures);
    connect(restoreButton, &QPushButton::clicked, c, &ControlWindowController::restoreParameters);
    connect(returnButton, &QPushButton::clicked, c, &ParameterWindowController::returnToConsole);
    // When the controller reports a channel's values, that column's boxes are refilled.
    connect(c, &ControlWindowController::channelShown, this, &ControlWindow::showChannel);

    auto* bottom = new QHBoxLayout;
    bottom->addLayout(boxes, 1);
    bottom->addSpacing(12);
    bottom->addLayout(commands);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(bottom);
    layout->addWidget(runPanel);

    // Tab order: the grid column by column, then the buttons.
    QWidget* previous = nullptr;
    // Tab moves down one channel column, field by field, then to that column's read and write
    // buttons, then on to the next column.
    for (int col = 0; col < ControlChannelCount; ++col) {
        for (int r = 0; r < ControlFieldCount; ++r) {
            // The very first box has no predecessor to chain from.
            if (previous)
                setTabOrder(previous, fieldBoxes[r][col]);
            previous = fieldBoxes[r][col];
        }
        setTabOrder(previous, readButtons[col]);
        setTabOrder(readButtons[col], writeButtons[col]);
        previous = writeButtons[col];
    }
    // After the last write button, the command buttons and the base window's stop button, result
    // table and save-result button follow in this order.
    for (QWidget* w : std::initializer_list<QWidget*>{
             saveButton, setTemperaturesButton, restoreButton, returnButton, compareButton,
             writeAllButton, batchButton, stopButton, resultTable, saveResultButton}) {
        setTabOrder(previous, w);
        previous = w;
    }
    // Runs after every widget and layout above is in place.
    finishLayout();
    fieldBoxes[0][0]->setFocus();
}

// Clears every mark first, so a field that now matches loses the mark of an earlier comparison.
void ControlWindow::showDifferences() {
    for (const auto& row : fieldBoxes)
        for (QLineEdit* box : row)
            markField(box, QString());
    // Differences whose field or block falls outside the grid are skipped rather than indexed.
    // Each remaining one marks its box with the module's text.
    for (const FieldDifference& d : m_control.differences())
        if (d.field >= 0 && d.field < ControlFieldCount && d.block >= 0 &&
            d.block < ControlChannelCount)
            markField(fieldBoxes[d.field][d.block], d.moduleText);
}

// channel must be within 0..ControlChannelCount-1. Each setText emits textChanged, so the value is
// written back through setField and the box's mark is cleared.
void ControlWindow::showChannel(int channel) {
    for (int r = 0; r < ControlFieldCount; ++r)
        fieldBoxes[r][channel]->setText(m_control.field(r, channel));
}

} // namespace qrx
