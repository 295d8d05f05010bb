// The console window's controls and their layout.
#include "views/consolewindow.h"

#include "model/clock.h"

#include "views/accessibility.h"
#include "views/indicator.h"
#include "views/valuebox.h"
#include "views/widgets.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace qrx {

namespace {

// The port list: made again from the system's ports each time it opens.
class PortList final : public QComboBox {
public:
    // The callback is kept and run on every opening of the list; in buildModuleFrame it is the
    // window's refreshPorts, so the list is rebuilt from the system's ports each time it drops
    // down.
    PortList(std::function<void()> beforeOpening, QWidget* parent)
        : QComboBox(parent), m_beforeOpening(std::move(beforeOpening)) {}
    void showPopup() override {
        // The callback runs before the base class opens the popup, so the popup lists the ports
        // that refreshPorts has just put in, not the ones from the last opening.
        m_beforeOpening();
        QComboBox::showPopup();
    }

private:
    // Called on every showPopup; an empty std::function here would throw std::bad_function_call
    // when the list is opened.
    std::function<void()> m_beforeOpening;
};

// A host name of 40 characters, as they are usually written: the port list
// shows a network line to it whole.
constexpr const char* TypicalLongHostName = "plc-gateway-017.north-hall.example.local";

// How many average characters (the width of "x", as a combo box counts them)
// `text` takes in `box`'s font.
int charactersFor(const QWidget* box, const QString& text) {
    // Rounds the text's width up to whole "x" widths: with the text 230 pixels wide and "x" 7
    // pixels, (230 + 7 - 1) / 7 = 33, where plain division would give 32, which is only 224 pixels
    // and too narrow. The std::max keeps the divisor at least 1 if the font gives "x" no width.
    const QFontMetrics fm = box->fontMetrics();
    return (fm.horizontalAdvance(text) + fm.horizontalAdvance(QLatin1Char('x')) - 1) /
           std::max(fm.horizontalAdvance(QLatin1Char('x')), 1);
}

// Every list sizes itself by its minimum contents length (5 characters here) rather than by its
// longest item, so filling the lists later in fillLists leaves the layout unchanged. An editable
// list does not add what is typed as a new item when Enter is pressed.
QComboBox* makeList(const QString& objectName, QWidget* parent, bool editable = false) {
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setEditable(editable);
    if (editable)
        box->setInsertPolicy(QComboBox::NoInsert);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(5);
    return box;
}

// A plain editable box with the given start text; only the object name is set.
QLineEdit* makeBox(const QString& objectName, const QString& text, QWidget* parent) {
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(objectName);
    return box;
}

// A read-only box that shows a value.
ValueBox* makeValueBox(const QString& objectName, const QString& text, QWidget* parent) {
    auto* box = new ValueBox(text, parent);
    box->setObjectName(objectName);
    return box;
}

QPushButton* makeButton(const QString& objectName, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(objectName);
    // simplified() trims the caption and collapses runs of whitespace, and the remaining spaces
    // are then removed, so "运 行" is read as "运行" and "工程 校准" as "工程校准". Callers that need a longer
    // name overwrite this afterwards, as buildSensorFrame does.
    b->setAccessibleName(caption.simplified().remove(QLatin1Char(' ')));
    return b;
}

// Adds "label control" at (row, pair) of a grid of label/control pairs.
void addPair(QGridLayout* grid, int row, int pair, const QString& label, QWidget* control,
             QWidget* parent, QWidget* unit = nullptr) {
    // Each pair takes three grid columns: the label at 3 * pair, the control at 3 * pair + 1, and
    // 3 * pair + 2 left empty as a gap. For pair 2 the label goes in column 6 and the control in
    // column 7.
    grid->addWidget(ui::labelFor(label, control, parent), row, 3 * pair, Qt::AlignRight);
    if (unit) {
        // With a unit, the control and the unit share the control's cell. The control takes the
        // stretch, so the unit stays at its natural width at the right.
        auto* h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(control, 1);
        h->addWidget(unit);
        grid->addLayout(h, row, 3 * pair + 1);
    } else {
        grid->addWidget(control, row, 3 * pair + 1);
    }
}

// The clock: a label whose size fits any date and time in its font, so that
// the new text of every second repaints the label and lays out nothing (a
// label that may change size asks the whole window for a new layout).
class ClockLabel final : public QLabel {
public:
    // The size is fixed as soon as the label exists. The larger font that buildIndicatorFrames
    // sets afterwards arrives as a FontChange event and fixes the size again.
    explicit ClockLabel(QWidget* parent) : QLabel(parent) { fit(); }

protected:
    void changeEvent(QEvent* event) override {
        // The base class handles the change first, so the font that fit() measures with is already
        // the new one.
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            fit();
    }

private:
    void fit() {
        // Every digit as wide as the widest one.
        const QFontMetrics metrics(font());
        // Starts from '0' and keeps a later digit only when it is strictly wider, so of equally
        // wide digits the first one is kept.
        QChar widest = u'0';
        for (char16_t d = u'1'; d <= u'9'; ++d)
            if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest))
                widest = QChar(d);
        // A sample in the clock's own format; each digit in it is then replaced by the widest
        // digit, so no date and time shown in that format can be wider than the sample.
        QString sample = clockText(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        for (QChar& c : sample)
            if (c.isDigit())
                c = widest;
        // The shown text is saved and put back after measuring, so a refit does not blank the
        // clock. The limits set by an earlier fit are lifted before the size is taken again.
        const QString shown = text();
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // The size hint is taken with the widest sample as the text, then fixed. Each later
        // setText only repaints the label, because its size can no longer change.
        setText(sample);
        const QSize size = sizeHint();
        setText(shown);
        setFixedSize(size);
    }
};
} // namespace

// The order matters. The build steps assign upperRow, moduleRow, statusGrid and bottomButtons,
// which arrangeFor turns later. fillLists and giveFunctionKeys need the controls to exist.
// scrollWhenTooSmall comes last and returns the page whose layout arrangeFor activates.
void ConsoleWindow::buildWindow() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(8, 8, 8, 8);
    top->setSpacing(6);

    upperRow = new QHBoxLayout;
    // The module group takes the extra width; the sensor group keeps its natural width.
    upperRow->addWidget(buildModuleFrame(), 1);
    upperRow->addWidget(buildSensorFrame());
    top->addLayout(upperRow);
    top->addWidget(buildIndicatorFrames());
    top->addWidget(buildChannelRows());
    // On a window taller than needed, the stretch puts the spare height above the status area,
    // which stays at the bottom.
    top->addStretch(1);
    top->addWidget(buildStatusArea());
    fillLists();
    giveFunctionKeys();
    ui::pressButtonsWithEnter(this);
    m_page = ui::scrollWhenTooSmall(this);
}

// The wide width is taken once, on the first call while the groups are still side by side.
// Measured after a switch, the page's minimum width would be the narrower stacked one.
void ConsoleWindow::arrangeFor(QSize room) {
    // The groups side by side as long as the screen has the room; on a
    // narrower one the channel sensors go under the module's group, the
    // line's settings under the module's, and the bottom row's buttons
    // under the status boxes, so the window scrolls only up and down.
    if (m_wideWidth == 0 && !m_narrow)
        m_wideWidth = m_page->minimumSizeHint().width();
    // For example, with a wide width of 1180: a room 1024 wide gives narrow and a room 1280 wide
    // gives side by side. While the state stays the same, the early return leaves the layouts
    // untouched, so resizing within one state re-arranges nothing.
    const bool narrow = room.width() < m_wideWidth;
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    // Both boxes turn together: the sensor group goes under the module group, and the line's group
    // goes under the module's grid.
    const auto direction = narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    upperRow->setDirection(direction);
    moduleRow->setDirection(direction);
    // One under another, the groups keep their own width.
    const Qt::Alignment left = narrow ? Qt::AlignLeft : Qt::Alignment();
    upperRow->setAlignment(sensorFrame, left);
    moduleRow->setAlignment(lineFrame, left);
    // removeItem detaches the button row without deleting it; it is then put back in the place
    // that fits. When wide, row 2 at columns 2–3 is the same cell buildStatusArea gives it, so
    // both branches must stay in step with that builder.
    statusGrid->removeItem(bottomButtons);
    if (narrow)
        statusGrid->addLayout(bottomButtons, 3, 0, 1, 4);
    else
        statusGrid->addLayout(bottomButtons, 2, 2, 1, 2);
    // The inner layouts are activated before the page's layout, so the page takes the new minimum
    // size right away instead of at the next layout pass.
    for (QLayout* changed :
         {static_cast<QLayout*>(moduleRow), static_cast<QLayout*>(statusGrid), m_page->layout()})
        changed->activate();
}

// This must run after buildModuleFrame and buildStatusArea have made the buttons it names.
void ConsoleWindow::giveFunctionKeys() {
    const std::pair<QPushButton*, int> keys[]{
        {controlParametersButton, Qt::Key_F2},
        {alarmParametersButton, Qt::Key_F3},
        {runButton, Qt::Key_F5},
        {stopButton, Qt::Key_F6},
        {scanButton, Qt::Key_F7},
        {trendButton, Qt::Key_F8},
        {monitorButton, Qt::Key_F9},
    };
    for (const auto& [button, key] : keys)
        ui::giveFunctionKey(button, key);
}

// moduleRow is this group's outer row: the module grid on the left and the line's group on the
// right. arrangeFor turns it so the line's group goes underneath.
QWidget* ConsoleWindow::buildModuleFrame() {
    moduleFrame = new QGroupBox(QStringLiteral("模块信息"), this);
    moduleFrame->setObjectName(QStringLiteral("Frame1"));
    auto* outer = moduleRow = new QHBoxLayout(moduleFrame);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    // Columns 2 and 5 are the empty gap columns that addPair leaves after pairs 0 and 1; they get
    // 10 pixels.
    grid->setColumnMinimumWidth(2, 10);
    grid->setColumnMinimumWidth(5, 10);
    // The grid takes the row's extra width, and the line's group keeps its own width.
    outer->addLayout(grid, 1);

    addressBox = makeBox(QStringLiteral("Address"), QStringLiteral("0"), moduleFrame);
    hardAddressBox = makeValueBox(QStringLiteral("HardAddr"), QStringLiteral("0"), moduleFrame);
    seriesBox = makeBox(QStringLiteral("Text6"), QString(), moduleFrame);
    identificationBox = makeValueBox(QStringLiteral("Text12"), QString(), moduleFrame);
    identificationBox->setMinimumWidth(190);
    madeDateBox = makeBox(QStringLiteral("MadeDate"), QString(), moduleFrame);
    madeTimeBox = makeBox(QStringLiteral("MadeTime"), QString(), moduleFrame);
    sensorList = makeList(QStringLiteral("SysSensor"), moduleFrame);
    separateList = makeList(QStringLiteral("Seperate"), moduleFrame);
    filterList = makeList(QStringLiteral("Filter"), moduleFrame);
    compensationList = makeList(QStringLiteral("Comp"), moduleFrame);
    coldAdjustBox = makeBox(QStringLiteral("AdjAD590"), QString(), moduleFrame);
    baudList = makeList(QStringLiteral("Baud"), moduleFrame);
    moduleProtocolList = makeList(QStringLiteral("ProtocolSel"), moduleFrame);
    requestOutputList = makeList(QStringLiteral("Request"), moduleFrame);
    byteOutputList = makeList(QStringLiteral("OutByte"), moduleFrame);
    pOutTimeBox = makeBox(QStringLiteral("POutTime"), QString(), moduleFrame);
    auto* unit = new QLabel(QStringLiteral("微秒"), moduleFrame);
    for (QWidget* box :
         std::initializer_list<QWidget*>{addressBox, hardAddressBox, seriesBox, madeDateBox,
                                         madeTimeBox, coldAdjustBox, pOutTimeBox})
        box->setMinimumWidth(110);
    // The module's lists need 7 characters, more than the 5 that makeList sets by default.
    for (QComboBox* box : {sensorList, separateList, filterList, compensationList, baudList,
                           moduleProtocolList, requestOutputList, byteOutputList})
        box->setMinimumContentsLength(7);

    addPair(grid, 0, 0, QStringLiteral("软地址"), addressBox, moduleFrame);
    addPair(grid, 1, 0, QStringLiteral("硬地址"), hardAddressBox, moduleFrame);
    addPair(grid, 2, 0, QStringLiteral("系列号"), seriesBox, moduleFrame);
    addPair(grid, 3, 0, QStringLiteral("制造日期"), madeDateBox, moduleFrame);
    addPair(grid, 4, 0, QStringLiteral("制造时间"), madeTimeBox, moduleFrame);
    addPair(grid, 0, 1, QStringLiteral("传感器"), sensorList, moduleFrame);
    addPair(grid, 1, 1, QStringLiteral("单独设"), separateList, moduleFrame);
    addPair(grid, 2, 1, QStringLiteral("滤  波"), filterList, moduleFrame);
    addPair(grid, 3, 1, QStringLiteral("补  偿"), compensationList, moduleFrame);
    addPair(grid, 4, 1, QStringLiteral("冷校准"), coldAdjustBox, moduleFrame);
    addPair(grid, 0, 2, QStringLiteral("波特率"), baudList, moduleFrame);
    addPair(grid, 1, 2, QStringLiteral("协  议"), moduleProtocolList, moduleFrame);
    addPair(grid, 2, 2, QStringLiteral("请求输出"), requestOutputList, moduleFrame);
    addPair(grid, 3, 2, QStringLiteral("字节输出"), byteOutputList, moduleFrame);
    addPair(grid, 4, 2, QStringLiteral("并口时间"), pOutTimeBox, moduleFrame, unit);
    // The device information row spans columns 1–4: pair 0's control, the gap, and pair 1's label
    // and control.
    grid->addWidget(ui::labelFor(QStringLiteral("设备信息"), identificationBox, moduleFrame), 5, 0,
                    Qt::AlignRight);
    grid->addWidget(identificationBox, 5, 1, 1, 4);

    writeModuleButton =
        makeButton(QStringLiteral("Command6"), QStringLiteral("写模块参数"), moduleFrame);
    scanButton = makeButton(QStringLiteral("Command5"), QStringLiteral("扫描模块"), moduleFrame);
    scanProgress = new QProgressBar(moduleFrame);
    scanProgress->setObjectName(QStringLiteral("ScanProgress"));
    scanProgress->setAccessibleName(QStringLiteral("扫描进度"));
    scanProgress->setTextVisible(true);
    // The bar keeps its place while hidden, so the window does not jump when
    // a scan starts or ends.
    QSizePolicy keep = scanProgress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    scanProgress->setSizePolicy(keep);
    scanProgress->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(writeModuleButton);
    buttons->addWidget(scanButton);
    // The two buttons sit under pair 2's label and control columns (6 and 7). The progress bar
    // below them spans all eight columns.
    grid->addLayout(buttons, 5, 6, 1, 2);
    grid->addWidget(scanProgress, 6, 0, 1, 8);

    // The console's own link settings.
    lineFrame = new QGroupBox(QStringLiteral("通信参数"), moduleFrame);
    lineFrame->setObjectName(QStringLiteral("Frame5"));
    auto* link = new QGridLayout(lineFrame);
    portList = new PortList([this] { refreshPorts(); }, lineFrame);
    portList->setObjectName(QStringLiteral("ComPort"));
    // Editable, so a device path or a network line can be typed. With NoInsert, typed text is not
    // added as an item, so the next refresh starts from the system's ports only.
    portList->setEditable(true);
    portList->setInsertPolicy(QComboBox::NoInsert);
    portList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Room for a network line to a host name of 40 characters.
    portList->setMinimumContentsLength(charactersFor(
        portList, QStringLiteral("tcp://%1:4001").arg(QLatin1String(TypicalLongHostName))));
    portList->setToolTip(
        QStringLiteral("选择串口，或输入设备路径（如 /dev/ttyUSB0）或网络线路"
                       "（tcp://主机:端口 透明网关，mbtcp://主机:端口 Modbus TCP）"));
    rateList = makeList(QStringLiteral("CommRate"), lineFrame);
    // A network line: the speed list is the gateway's line to the modules.
    rateNote = new QLabel(QStringLiteral("网络线路PC端无波特率"), lineFrame);
    rateNote->setObjectName(QStringLiteral("RateNote"));
    rateNote->setToolTip(QStringLiteral("网络线路的PC端没有自己的波特率：这里选的是网关与模块之间的"
                                        "速率，超时和轮询间隔仍按它计算"));
    // The note keeps its place while hidden: typing a network line into
    // "串行口" moves nothing.
    QSizePolicy keepNote = rateNote->sizePolicy();
    keepNote.setRetainSizeWhenHidden(true);
    rateNote->setSizePolicy(keepNote);
    rateNote->hide();
    protocolList = makeList(QStringLiteral("Protocol"), lineFrame);
    // The only list in the line's group that is editable, so a module number can be typed as well
    // as chosen.
    moduleList = makeList(QStringLiteral("ModNO"), lineFrame, true);
    link->addWidget(ui::labelFor(QStringLiteral("串行口"), portList, lineFrame), 0, 0,
                    Qt::AlignRight);
    // The port list spans columns 1–2, and the note sits in column 2 under it, so showing the note
    // widens nothing.
    link->addWidget(portList, 0, 1, 1, 2);
    link->addWidget(ui::labelFor(QStringLiteral("波特率"), rateList, lineFrame), 1, 0,
                    Qt::AlignRight);
    link->addWidget(rateList, 1, 1);
    link->addWidget(rateNote, 1, 2);
    link->addWidget(ui::labelFor(QStringLiteral("协  议"), protocolList, lineFrame), 2, 0,
                    Qt::AlignRight);
    link->addWidget(protocolList, 2, 1);
    link->addWidget(ui::labelFor(QStringLiteral("模块号"), moduleList, lineFrame), 3, 0,
                    Qt::AlignRight);
    link->addWidget(moduleList, 3, 1);
    // The line's setup, in the file qrx-poll reads.
    openSetupButton =
        makeButton(QStringLiteral("OpenLineSetup"), QStringLiteral("打开线路设置"), lineFrame);
    saveSetupButton =
        makeButton(QStringLiteral("SaveLineSetup"), QStringLiteral("保存线路设置"), lineFrame);
    openSetupButton->setToolTip(
        QStringLiteral("从 qrx-poll 的配置文件打开本线路的端口、波特率和模块"));
    saveSetupButton->setToolTip(QStringLiteral(
        "把本线路的端口、波特率、模块及其通道名称、换算和单位保存到 qrx-poll 的配置文件"));
    auto* setupButtons = new QHBoxLayout;
    setupButtons->addWidget(openSetupButton);
    setupButtons->addWidget(saveSetupButton);
    link->addLayout(setupButtons, 4, 0, 1, 3);
    // The module's speed box and the console's share a label text; tell them apart.
    rateList->setAccessibleName(QStringLiteral("通信参数 波特率"));
    // A group inside another is read by its own title only when it is named.
    lineFrame->setAccessibleName(QStringLiteral("通信参数"));
    protocolList->setAccessibleName(QStringLiteral("通信参数 协议"));
    outer->addWidget(lineFrame);
    return moduleFrame;
}

// The eight channels go into four rows of two label/list column pairs: row i % 4, columns (i / 4)
// * 2 and the next one. Channel 5, for example, lands in row 1, with its label in column 2 and its
// list in column 3.
QWidget* ConsoleWindow::buildSensorFrame() {
    sensorFrame = new QGroupBox(QStringLiteral("通道传感器设置"), this);
    sensorFrame->setObjectName(QStringLiteral("Frame4"));
    auto* grid = new QGridLayout(sensorFrame);
    grid->setHorizontalSpacing(4);
    for (int i = 0; i < 8; ++i) {
        sensorLists[i] = makeList(QStringLiteral("ChnlSensor%1").arg(i), sensorFrame);
        sensorLabels[i] =
            ui::labelFor(QStringLiteral("通道%1").arg(i), sensorLists[i], sensorFrame);
        sensorLabels[i]->setObjectName(QStringLiteral("chanl%1").arg(i));
        sensorLists[i]->setAccessibleName(QStringLiteral("通道传感器 通道%1").arg(i));
        const int row = i % 4;
        const int col = (i / 4) * 2;
        grid->addWidget(sensorLabels[i], row, col, Qt::AlignRight);
        grid->addWidget(sensorLists[i], row, col + 1);
    }
    setSensorsButton = makeButton(QStringLiteral("Command4"), QStringLiteral("设 置"), sensorFrame);
    refreshSensorsButton =
        makeButton(QStringLiteral("Command10"), QStringLiteral("刷 新"), sensorFrame);
    // These replace the short names that makeButton gave ("设置", "刷新"), so the names also say which
    // group the buttons act on.
    setSensorsButton->setAccessibleName(QStringLiteral("设置通道传感器"));
    refreshSensorsButton->setAccessibleName(QStringLiteral("刷新通道传感器"));
    auto* buttons = new QHBoxLayout;
    // The stretch pushes both buttons to the right end of the row, which spans all four columns.
    buttons->addStretch();
    buttons->addWidget(setSensorsButton);
    buttons->addWidget(refreshSensorsButton);
    grid->addLayout(buttons, 4, 0, 1, 4);
    return sensorFrame;
}

// Each call of the lambda makes one group and fills inputIndicators from `first` up to `first +
// count - 1`. The three calls cover 0–7, 8–15 and 16–19, all twenty slots.
QWidget* ConsoleWindow::buildIndicatorFrames() {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // The group pointer is passed by reference only to be set; the three locals are not read after
    // the calls.
    auto frame = [&](QGroupBox*& box, const QString& objectName, const QString& caption, int first,
                     int count) {
        box = new QGroupBox(caption, row);
        box->setObjectName(objectName);
        auto* grid = new QGridLayout(box);
        grid->setSpacing(2);
        for (int k = 0; k < count; ++k) {
            auto* mark = new QLabel(QString::number(k), box);
            mark->setAlignment(Qt::AlignCenter);
            Indicator* d = new Indicator(box);
            inputIndicators[first + k] = d;
            // The object name uses the overall index and the readable name uses the number within
            // the group: lower-alarm input k = 3 is "DI11" and "下限报警 3", matching the small number
            // shown above it.
            ui::name(d, QStringLiteral("DI%1").arg(first + k),
                     caption + QLatin1Char(' ') + QString::number(k));
            grid->addWidget(mark, 0, k);
            grid->addWidget(d, 1, k, Qt::AlignCenter);
        }
        h->addWidget(box);
    };
    QGroupBox* upperAlarms = nullptr;
    QGroupBox* lowerAlarms = nullptr;
    QGroupBox* externalInputs = nullptr;
    frame(upperAlarms, QStringLiteral("Frame2"), QStringLiteral("上限报警"), 0, 8);
    frame(lowerAlarms, QStringLiteral("Frame3"), QStringLiteral("下限报警"), 8, 8);
    frame(externalInputs, QStringLiteral("Frame6"), QStringLiteral("外部DI"), 16, 4);
    // The stretch pushes the clock and the file name to the right end of the row.
    h->addStretch(1);

    auto* clock = new QVBoxLayout;
    clockLabel = new ClockLabel(row);
    clockLabel->setObjectName(QStringLiteral("NowDis"));
    clockLabel->setAccessibleName(QStringLiteral("日期时间"));
    ui::offerText(clockLabel);
    QFont f = clockLabel->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    // This larger font reaches ClockLabel as a FontChange, so its fixed size is measured again at
    // this size.
    clockLabel->setFont(f);
    logFileCaption = new QLabel(QStringLiteral("FileName:"), row);
    logFileCaption->setObjectName(QStringLiteral("Label39"));
    logFileLabel = new QLabel(row);
    logFileLabel->setObjectName(QStringLiteral("FileDis"));
    logFileLabel->setAccessibleName(QStringLiteral("数据文件名"));
    ui::offerText(logFileLabel);
    logFileLabel->setMinimumWidth(160);
    logFileCaption->setBuddy(logFileLabel);
    auto* file = new QHBoxLayout;
    file->addWidget(logFileCaption);
    file->addWidget(logFileLabel, 1);
    clock->addWidget(clockLabel);
    clock->addLayout(file);
    h->addLayout(clock);
    return row;
}

// Row 0 holds the titles, row 1 the readings, row 2 the converted values, row 3 the calibration,
// row 4 the enables and row 5 the outputs. Column 0 holds the row labels, and columns 1–9 hold
// channels 0–7 and the cold junction. Column 10 holds only the last output button.
QWidget* ConsoleWindow::buildChannelRows() {
    auto* area = new QWidget(this);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    for (int i = 0; i < 9; ++i) {
        channelTitles[i] =
            new QLabel(i < 8 ? QStringLiteral("通道%1").arg(i) : QStringLiteral("冷端温度"), area);
        channelTitles[i]->setObjectName(QStringLiteral("Title%1").arg(i));
        channelTitles[i]->setAlignment(Qt::AlignCenter);
        grid->addWidget(channelTitles[i], 0, 1 + i);
    }
    // The label's buddy is the row's first cell, channel 0's control.
    auto rowLabel = [&](int row, const QString& text, QWidget* first) {
        auto* label = new QLabel(text, area);
        label->setBuddy(first);
        grid->addWidget(label, row, 0, Qt::AlignRight);
    };
    for (int i = 0; i < 9; ++i) {
        valueBoxes[i] = makeValueBox(QStringLiteral("Dis%1").arg(i), QString(), area);
        valueBoxes[i]->setAlignment(Qt::AlignRight);
        // The readable name joins the row title and the column title, such as "实时测量" with "通道3".
        ui::nameCell(valueBoxes[i], valueBoxes[i]->objectName(), QStringLiteral("实时测量"),
                     channelTitles[i]->text());
        grid->addWidget(valueBoxes[i], 1, 1 + i);
    }
    rowLabel(1, QStringLiteral("实时测量"), valueBoxes[0]);
    // The converted readings, beside the raw ones: shown while the module
    // has a scale or a unit. The row keeps its place while hidden, so the
    // window neither jumps nor scrolls when a line's setup is opened.
    convertedTitle = new QLabel(QStringLiteral("换算值"), area);
    convertedTitle->setObjectName(QStringLiteral("ConvertedTitle"));
    // This title is added directly rather than through rowLabel, so it has no buddy and can be
    // hidden with its row.
    grid->addWidget(convertedTitle, 2, 0, Qt::AlignRight);
    for (int i = 0; i < 8; ++i) {
        convertedBoxes[i] = makeValueBox(QStringLiteral("Conv%1").arg(i), QString(), area);
        convertedBoxes[i]->setAlignment(Qt::AlignRight);
        ui::nameCell(convertedBoxes[i], convertedBoxes[i]->objectName(), QStringLiteral("换算值"),
                     channelTitles[i]->text());
        grid->addWidget(convertedBoxes[i], 2, 1 + i);
    }
    // The hidden row keeps its height, which is why showing it later moves nothing below it.
    for (QWidget* w :
         std::initializer_list<QWidget*>{convertedTitle, convertedBoxes[0], convertedBoxes[1],
                                         convertedBoxes[2], convertedBoxes[3], convertedBoxes[4],
                                         convertedBoxes[5], convertedBoxes[6], convertedBoxes[7]}) {
        QSizePolicy keep = w->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        w->setSizePolicy(keep);
        w->hide();
    }
    // There are eight calibration boxes and no cold-junction box, so column 9 of this row takes
    // the calibrate button.
    for (int i = 0; i < 8; ++i) {
        calibrationBoxes[i] = makeBox(QStringLiteral("EngCalb%1").arg(i), QString(), area);
        calibrationBoxes[i]->setAlignment(Qt::AlignRight);
        ui::nameCell(calibrationBoxes[i], calibrationBoxes[i]->objectName(),
                     QStringLiteral("工程校准"), channelTitles[i]->text());
        grid->addWidget(calibrationBoxes[i], 3, 1 + i);
    }
    rowLabel(3, QStringLiteral("工程校准"), calibrationBoxes[0]);
    calibrateButton = makeButton(QStringLiteral("Command8"), QStringLiteral("工程 校准"), area);
    grid->addWidget(calibrateButton, 3, 9);
    for (int i = 0; i < 9; ++i) {
        enableButtons[i] =
            makeButton(QStringLiteral("EnCon%1").arg(i), QStringLiteral("EC%1").arg(i), area);
        // The enable and output cells use the button's own caption as their column name, since row
        // 0's titles stop at column 9 and the output row reaches column 10.
        ui::nameCell(enableButtons[i], enableButtons[i]->objectName(), QStringLiteral("控温允许"),
                     enableButtons[i]->text());
        ui::setButtonColor(enableButtons[i], ui::OffColor);
        grid->addWidget(enableButtons[i], 4, 1 + i);
    }
    rowLabel(4, QStringLiteral("控温允许"), enableButtons[0]);
    for (int i = 0; i < 10; ++i) {
        outputButtons[i] =
            makeButton(QStringLiteral("DOoutP%1").arg(i),
                       i < 9 ? QStringLiteral("DOut%1").arg(i) : QStringLiteral("控温"), area);
        ui::nameCell(outputButtons[i], outputButtons[i]->objectName(), QStringLiteral("开关输出"),
                     outputButtons[i]->text());
        ui::setButtonColor(outputButtons[i], ui::OffColor);
        grid->addWidget(outputButtons[i], 5, 1 + i);
    }
    rowLabel(5, QStringLiteral("开关输出"), outputButtons[0]);
    // Columns 1–10 share the width equally; column 0 keeps its labels' natural width.
    for (int c = 1; c <= 10; ++c)
        grid->setColumnStretch(c, 1);
    return area;
}

// The left pair of columns holds the sent, received and status boxes, and the right pair holds the
// two counters. statusGrid and bottomButtons are kept so arrangeFor can move the button row.
QWidget* ConsoleWindow::buildStatusArea() {
    auto* area = new QWidget(this);
    auto* grid = statusGrid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    sentBox = makeValueBox(QStringLiteral("Text5"), QString(), area);
    receivedBox = makeValueBox(QStringLiteral("Text1"), QString(), area);
    statusBox = makeValueBox(QStringLiteral("Text2"), QString(), area);
    replyCountBox = makeValueBox(QStringLiteral("Text4"), QString(), area);
    errorCountBox = makeValueBox(QStringLiteral("Text3"), QString(), area);
    // A maximum width keeps the counters small, so the stretch on column 1 goes to the frame
    // boxes.
    replyCountBox->setMaximumWidth(110);
    errorCountBox->setMaximumWidth(110);
    // The longest reply the console reads (model 3's channel data, 29 bytes)
    // fits whole, in hex or as an ASCII frame.
    const int frameWidth = sentBox->fontMetrics().horizontalAdvance(QString(62, QLatin1Char('0')));
    for (ValueBox* box : {sentBox, receivedBox})
        box->setMinimumWidth(frameWidth + 12);
    grid->addWidget(ui::labelFor(QStringLiteral("发送命令"), sentBox, area), 0, 0, Qt::AlignRight);
    grid->addWidget(sentBox, 0, 1);
    grid->addWidget(ui::labelFor(QStringLiteral("接收命令"), receivedBox, area), 1, 0,
                    Qt::AlignRight);
    grid->addWidget(receivedBox, 1, 1);
    grid->addWidget(ui::labelFor(QStringLiteral("状态信息"), statusBox, area), 2, 0,
                    Qt::AlignRight);
    // The alarm list's counts stay in sight beside the status.
    alarmCountLabel = new QLabel(area);
    ui::name(alarmCountLabel, QStringLiteral("AlarmCount"), QStringLiteral("报警计数"));
    ui::offerText(alarmCountLabel);
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->addWidget(statusBox, 1);
    statusRow->addWidget(alarmCountLabel);
    grid->addLayout(statusRow, 2, 1);
    grid->addWidget(ui::labelFor(QStringLiteral("通讯次数"), replyCountBox, area), 0, 2,
                    Qt::AlignRight);
    grid->addWidget(replyCountBox, 0, 3);
    grid->addWidget(ui::labelFor(QStringLiteral("出错次数"), errorCountBox, area), 1, 2,
                    Qt::AlignRight);
    grid->addWidget(errorCountBox, 1, 3);
    grid->setColumnStretch(1, 1);

    runButton = makeButton(QStringLiteral("Start"), QStringLiteral("运 行"), area);
    stopButton = makeButton(QStringLiteral("Command7"), QStringLiteral("停 止"), area);
    controlParametersButton =
        makeButton(QStringLiteral("Command2"), QStringLiteral("控制参数"), area);
    alarmParametersButton =
        makeButton(QStringLiteral("Command3"), QStringLiteral("报警参数"), area);
    logButton = makeButton(QStringLiteral("Save"), QStringLiteral("Save"), area);
    endButton = makeButton(QStringLiteral("Command1"), QStringLiteral("结 束"), area);
    // The button row is not parented to the grid here; it is added below and moved by arrangeFor.
    auto* buttons = bottomButtons = new QHBoxLayout;
    for (QPushButton* b : {runButton, stopButton, controlParametersButton, alarmParametersButton,
                           logButton, endButton})
        buttons->addWidget(b);
    trendButton = makeButton(QStringLiteral("Trend"), QStringLiteral("趋势图"), area);
    buttons->addWidget(trendButton);
    monitorButton = makeButton(QStringLiteral("Monitor"), QStringLiteral("通讯监视"), area);
    buttons->addWidget(monitorButton);
    overviewButton = makeButton(QStringLiteral("OverviewButton"), QStringLiteral("总览"), area);
    buttons->addWidget(overviewButton);
    alarmListButton =
        makeButton(QStringLiteral("AlarmListButton"), QStringLiteral("报警记录"), area);
    buttons->addWidget(alarmListButton);
    // This is the side-by-side place, the same cell as arrangeFor's wide branch; a change to one
    // must be made in the other.
    grid->addLayout(buttons, 2, 2, 1, 2);
    return area;
}

} // namespace qrx
