// The console window's controls and their layout.
#include "console/form1.h"

#include "console/indicator.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qrx {

namespace {

// Editable lists never insert typed text as an entry, so the port and module lists hold only the
// entries the code adds; ModNO_Change relies on this, since typed text that matches no entry
// selects nothing.
QComboBox* makeList(const QString& objectName, QWidget* parent, bool editable = false) {
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setEditable(editable);
    if (editable)
        box->setInsertPolicy(QComboBox::NoInsert);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // At least five characters stay visible; buildModuleFrame raises this to seven for the
    // module-side lists, and ComPort to twelve.
    box->setMinimumContentsLength(5);
    return box;
}

QLineEdit* makeBox(const QString& objectName, const QString& text, QWidget* parent) {
    auto* box = new QLineEdit(text, parent);
    // The object name is what other code and accessible naming use to find the box.
    box->setObjectName(objectName);
    return box;
}

QPushButton* makeButton(const QString& objectName, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(objectName);
    // The accessible name drops all spaces from the caption, for example "运 行" becomes "运行";
    // callers that need another name set it afterwards.
    b->setAccessibleName(caption.simplified().remove(QLatin1Char(' ')));
    return b;
}

// Adds "label control" at (row, pair) of a grid of label/control pairs.
void addPair(QGridLayout* grid, int row, int pair, const QString& label, QWidget* control,
             QWidget* parent, QWidget* unit = nullptr) {
    // Each pair takes three grid columns: the label at 3*pair, the control at 3*pair + 1, and the
    // third as a gap; for example, pair 2 uses columns 6 and 7.
    grid->addWidget(ui::labelFor(label, control, parent), row, 3 * pair, Qt::AlignRight);
    // With a unit, the control and the unit share one cell, and only the control stretches.
    if (unit) {
        auto* h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(control, 1);
        h->addWidget(unit);
        grid->addLayout(h, row, 3 * pair + 1);
    } else {
        grid->addWidget(control, row, 3 * pair + 1);
    }
}

} // namespace

// Builds every control, then fills the lists, then connects the handlers; both later steps use
// pointers that the build functions set.
void Form1::buildWindow(const QStringList& extraPorts) {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(8, 8, 8, 8);
    top->setSpacing(6);

    auto* upper = new QHBoxLayout;
    upper->addWidget(buildModuleFrame(), 1);
    upper->addWidget(buildSensorFrame());
    top->addLayout(upper);
    top->addWidget(buildIndicatorFrames());
    top->addWidget(buildChannelRows());
    // The stretch keeps the status area at the bottom when the window grows.
    top->addStretch(1);
    top->addWidget(buildStatusArea());
    InitialComboBox(extraPorts);

    // Only typing in the module list runs ModNO_Change; textEdited is not emitted when the code
    // sets the text.
    connect(ModNO->lineEdit(), &QLineEdit::textEdited, this, [this] { ModNO_Change(); });
    connect(Start, &QPushButton::clicked, this, &Form1::Start_Click);
    connect(Command7, &QPushButton::clicked, this, &Form1::Command7_Click);
    connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(Command10, &QPushButton::clicked, this, &Form1::Command10_Click);
    connect(Command8, &QPushButton::clicked, this, &Form1::Command8_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Save, &QPushButton::clicked, this, &Form1::Save_Click);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    // Each output and enable button passes its own index to its handler through the captured i.
    for (int i = 0; i < 10; ++i)
        connect(DOoutP[i], &QPushButton::clicked, this, [this, i] { DOoutP_Click(i); });
    for (int i = 0; i < 9; ++i)
        connect(EnCon[i], &QPushButton::clicked, this, [this, i] { EnCon_Click(i); });
}

QWidget* Form1::buildModuleFrame() {
    Frame1 = new QGroupBox(QStringLiteral("模块信息"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* outer = new QHBoxLayout(Frame1);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    // Columns 2 and 5 are the gap columns of pairs 0 and 1, kept at least 10 pixels wide so the
    // pairs stay apart.
    grid->setColumnMinimumWidth(2, 10);
    grid->setColumnMinimumWidth(5, 10);
    outer->addLayout(grid, 1);

    Address = makeBox(QStringLiteral("Address"), QStringLiteral("0"), Frame1);
    HardAddr = makeBox(QStringLiteral("HardAddr"), QStringLiteral("0"), Frame1);
    // The hardware address is only shown from replies, never typed.
    HardAddr->setReadOnly(true);
    Text6 = makeBox(QStringLiteral("Text6"), QString(), Frame1);
    Text12 = makeBox(QStringLiteral("Text12"), QString(), Frame1);
    // The device information box is filled from identification replies and is read-only.
    Text12->setReadOnly(true);
    Text12->setMinimumWidth(190);
    MadeDate = makeBox(QStringLiteral("MadeDate"), QString(), Frame1);
    MadeTime = makeBox(QStringLiteral("MadeTime"), QString(), Frame1);
    SysSensor = makeList(QStringLiteral("SysSensor"), Frame1);
    Seperate = makeList(QStringLiteral("Seperate"), Frame1);
    Filter = makeList(QStringLiteral("Filter"), Frame1);
    Comp = makeList(QStringLiteral("Comp"), Frame1);
    AdjAD590 = makeBox(QStringLiteral("AdjAD590"), QString(), Frame1);
    Baud = makeList(QStringLiteral("Baud"), Frame1);
    ProtocolSel = makeList(QStringLiteral("ProtocolSel"), Frame1);
    Request = makeList(QStringLiteral("Request"), Frame1);
    OutByte = makeList(QStringLiteral("OutByte"), Frame1);
    POutTime = makeBox(QStringLiteral("POutTime"), QString(), Frame1);
    auto* unit = new QLabel(QStringLiteral("uS"), Frame1);
    // Text boxes and lists get minimum widths so the three column pairs line up.
    for (QLineEdit* box : {Address, HardAddr, Text6, MadeDate, MadeTime, AdjAD590, POutTime})
        box->setMinimumWidth(110);
    for (QComboBox* box : {SysSensor, Seperate, Filter, Comp, Baud, ProtocolSel, Request, OutByte})
        box->setMinimumContentsLength(7);

    addPair(grid, 0, 0, QStringLiteral("软地址"), Address, Frame1);
    addPair(grid, 1, 0, QStringLiteral("硬地址"), HardAddr, Frame1);
    addPair(grid, 2, 0, QStringLiteral("系列号"), Text6, Frame1);
    addPair(grid, 3, 0, QStringLiteral("制造日期"), MadeDate, Frame1);
    addPair(grid, 4, 0, QStringLiteral("制造时间"), MadeTime, Frame1);
    addPair(grid, 0, 1, QStringLiteral("传感器"), SysSensor, Frame1);
    addPair(grid, 1, 1, QStringLiteral("单独设"), Seperate, Frame1);
    addPair(grid, 2, 1, QStringLiteral("滤  波"), Filter, Frame1);
    addPair(grid, 3, 1, QStringLiteral("补  偿"), Comp, Frame1);
    addPair(grid, 4, 1, QStringLiteral("冷校准"), AdjAD590, Frame1);
    addPair(grid, 0, 2, QStringLiteral("波特率"), Baud, Frame1);
    addPair(grid, 1, 2, QStringLiteral("协  议"), ProtocolSel, Frame1);
    addPair(grid, 2, 2, QStringLiteral("请求输出"), Request, Frame1);
    addPair(grid, 3, 2, QStringLiteral("字节输出"), OutByte, Frame1);
    // Only the parallel-output time row carries a unit label beside its box.
    addPair(grid, 4, 2, QStringLiteral("并口时间"), POutTime, Frame1, unit);
    grid->addWidget(ui::labelFor(QStringLiteral("设备信息"), Text12, Frame1), 5, 0, Qt::AlignRight);
    // The device information box spans four columns, from column 1 of row 5.
    grid->addWidget(Text12, 5, 1, 1, 4);

    Command6 = makeButton(QStringLiteral("Command6"), QStringLiteral("写模块参数"), Frame1);
    Command5 = makeButton(QStringLiteral("Command5"), QStringLiteral("扫描模块"), Frame1);
    ScanProgress = new QProgressBar(Frame1);
    ScanProgress->setObjectName(QStringLiteral("ScanProgress"));
    ScanProgress->setAccessibleName(QStringLiteral("扫描进度"));
    ScanProgress->setTextVisible(true);
    // The bar keeps its place while hidden, so the window does not jump when
    // a scan starts or ends.
    QSizePolicy keep = ScanProgress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ScanProgress->setSizePolicy(keep);
    // Hidden until Command5_Click shows it; every way a scan ends or is stopped hides it again.
    ScanProgress->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command6);
    buttons->addWidget(Command5);
    // The two buttons sit in columns 6 and 7 of row 5, under the third pair, and the bar spans all
    // eight columns of the row below.
    grid->addLayout(buttons, 5, 6, 1, 2);
    grid->addWidget(ScanProgress, 6, 0, 1, 8);

    // The console's own link settings.
    Frame5 = new QGroupBox(QStringLiteral("通信参数"), Frame1);
    Frame5->setObjectName(QStringLiteral("Frame5"));
    auto* link = new QGridLayout(Frame5);
    // The port list is editable so a device path can be typed; ModNO is editable so an address can
    // be typed without selecting an entry.
    ComPort = makeList(QStringLiteral("ComPort"), Frame5, true);
    ComPort->setMinimumContentsLength(12);
    ComPort->setToolTip(QStringLiteral("选择串口，或输入设备路径（如 /dev/ttyUSB0）"));
    CommRate = makeList(QStringLiteral("CommRate"), Frame5);
    Protocol = makeList(QStringLiteral("Protocol"), Frame5);
    ModNO = makeList(QStringLiteral("ModNO"), Frame5, true);
    link->addWidget(ui::labelFor(QStringLiteral("串行口"), ComPort, Frame5), 0, 0, Qt::AlignRight);
    link->addWidget(ComPort, 0, 1);
    link->addWidget(ui::labelFor(QStringLiteral("波特率"), CommRate, Frame5), 1, 0, Qt::AlignRight);
    link->addWidget(CommRate, 1, 1);
    link->addWidget(ui::labelFor(QStringLiteral("协  议"), Protocol, Frame5), 2, 0, Qt::AlignRight);
    link->addWidget(Protocol, 2, 1);
    link->addWidget(ui::labelFor(QStringLiteral("模块号"), ModNO, Frame5), 3, 0, Qt::AlignRight);
    link->addWidget(ModNO, 3, 1);
    // The module's speed box and the console's share a label text; tell them apart.
    CommRate->setAccessibleName(QStringLiteral("通信参数 波特率"));
    Protocol->setAccessibleName(QStringLiteral("通信参数 协议"));
    // The link settings frame sits to the right of the parameter grid inside Frame1.
    outer->addWidget(Frame5);
    return Frame1;
}

QWidget* Form1::buildSensorFrame() {
    Frame4 = new QGroupBox(QStringLiteral("通道传感器设置"), this);
    Frame4->setObjectName(QStringLiteral("Frame4"));
    auto* grid = new QGridLayout(Frame4);
    grid->setHorizontalSpacing(4);
    for (int i = 0; i < 8; ++i) {
        ChnlSensor[i] = makeList(QStringLiteral("ChnlSensor%1").arg(i), Frame4);
        chanl[i] = ui::labelFor(QStringLiteral("通道%1").arg(i), ChnlSensor[i], Frame4);
        chanl[i]->setObjectName(QStringLiteral("chanl%1").arg(i));
        ChnlSensor[i]->setAccessibleName(QStringLiteral("通道传感器 通道%1").arg(i));
        // Channels fill four rows in two column pairs: channel i goes to row i % 4 and columns (i
        // / 4) * 2 and the next; for example, channel 5 goes to row 1, columns 2 and 3.
        const int row = i % 4;
        const int col = (i / 4) * 2;
        grid->addWidget(chanl[i], row, col, Qt::AlignRight);
        grid->addWidget(ChnlSensor[i], row, col + 1);
    }
    Command4 = makeButton(QStringLiteral("Command4"), QStringLiteral("设 置"), Frame4);
    Command10 = makeButton(QStringLiteral("Command10"), QStringLiteral("刷 新"), Frame4);
    // The accessible names replace the spaced captions and say which frame the buttons act on.
    Command4->setAccessibleName(QStringLiteral("设置通道传感器"));
    Command10->setAccessibleName(QStringLiteral("刷新通道传感器"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command4);
    buttons->addWidget(Command10);
    // The buttons span the four columns of row 4, pushed right by the stretch.
    grid->addLayout(buttons, 4, 0, 1, 4);
    return Frame4;
}

QWidget* Form1::buildIndicatorFrames() {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // frame builds one group of indicators and stores them in DI from offset first, so the three
    // calls below fill DI 0 to 7, 8 to 15 and 16 to 19, all twenty entries.
    auto frame = [&](QGroupBox*& box, const QString& objectName, const QString& caption, int first,
                     int count) {
        box = new QGroupBox(caption, row);
        box->setObjectName(objectName);
        auto* grid = new QGridLayout(box);
        grid->setSpacing(2);
        for (int k = 0; k < count; ++k) {
            // The number above each indicator counts within its own group, while the object name
            // uses the DI index; for example, the fourth low-limit indicator is labelled 3 and
            // named DI11.
            auto* mark = new QLabel(QString::number(k), box);
            mark->setAlignment(Qt::AlignCenter);
            Indicator* d = new Indicator(box);
            DI[first + k] = d;
            ui::name(d, QStringLiteral("DI%1").arg(first + k),
                     caption + QLatin1Char(' ') + QString::number(k));
            grid->addWidget(mark, 0, k);
            grid->addWidget(d, 1, k, Qt::AlignCenter);
        }
        h->addWidget(box);
    };
    frame(Frame2, QStringLiteral("Frame2"), QStringLiteral("上限报警"), 0, 8);
    frame(Frame3, QStringLiteral("Frame3"), QStringLiteral("下限报警"), 8, 8);
    frame(Frame6, QStringLiteral("Frame6"), QStringLiteral("外部DI"), 16, 4);
    // The stretch pushes the clock and the file name to the right end of the row.
    h->addStretch(1);

    auto* clock = new QVBoxLayout;
    NowDis = new QLabel(row);
    NowDis->setObjectName(QStringLiteral("NowDis"));
    NowDis->setAccessibleName(QStringLiteral("日期时间"));
    QFont f = NowDis->font();
    // The clock uses 1.2 times the default point size.
    f.setPointSizeF(f.pointSizeF() * 1.2);
    NowDis->setFont(f);
    Label39 = new QLabel(QStringLiteral("FileName:"), row);
    Label39->setObjectName(QStringLiteral("Label39"));
    FileDis = new QLabel(row);
    FileDis->setObjectName(QStringLiteral("FileDis"));
    FileDis->setAccessibleName(QStringLiteral("数据文件名"));
    FileDis->setMinimumWidth(160);
    // The buddy ties the "FileName:" label to the file name for accessibility.
    Label39->setBuddy(FileDis);
    auto* file = new QHBoxLayout;
    file->addWidget(Label39);
    file->addWidget(FileDis, 1);
    clock->addWidget(NowDis);
    clock->addLayout(file);
    h->addLayout(clock);
    return row;
}

QWidget* Form1::buildChannelRows() {
    auto* area = new QWidget(this);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    // Titles fill columns 1 to 9 of row 0; the ninth heads the cold-junction column, and column 0
    // is left for the row labels.
    for (int i = 0; i < 9; ++i) {
        Title[i] =
            new QLabel(i < 8 ? QStringLiteral("通道%1").arg(i) : QStringLiteral("冷端温度"), area);
        Title[i]->setObjectName(QStringLiteral("Title%1").arg(i));
        Title[i]->setAlignment(Qt::AlignCenter);
        grid->addWidget(Title[i], 0, 1 + i);
    }
    auto rowLabel = [&](int row, const QString& text, QWidget* first) {
        auto* label = new QLabel(text, area);
        label->setBuddy(first);
        grid->addWidget(label, row, 0, Qt::AlignRight);
    };
    // The measurement row has nine cells; the ninth holds the auxiliary value that applyDecoded
    // writes to Dis[8].
    for (int i = 0; i < 9; ++i) {
        Dis[i] = makeBox(QStringLiteral("Dis%1").arg(i), QString(), area);
        Dis[i]->setReadOnly(true);
        Dis[i]->setAlignment(Qt::AlignRight);
        // Each cell's accessible name combines its row title and its column title.
        ui::nameCell(Dis[i], Dis[i]->objectName(), QStringLiteral("实时测量"), Title[i]->text());
        grid->addWidget(Dis[i], 1, 1 + i);
    }
    rowLabel(1, QStringLiteral("实时测量"), Dis[0]);
    // Calibration has only eight cells, so column 9 of that row holds the Command8 button.
    for (int i = 0; i < 8; ++i) {
        EngCalb[i] = makeBox(QStringLiteral("EngCalb%1").arg(i), QString(), area);
        EngCalb[i]->setAlignment(Qt::AlignRight);
        ui::nameCell(EngCalb[i], EngCalb[i]->objectName(), QStringLiteral("工程校准"),
                     Title[i]->text());
        grid->addWidget(EngCalb[i], 2, 1 + i);
    }
    rowLabel(2, QStringLiteral("工程校准"), EngCalb[0]);
    Command8 = makeButton(QStringLiteral("Command8"), QStringLiteral("工程 校准"), area);
    grid->addWidget(Command8, 2, 9);
    // The enable row has nine buttons in columns 1 to 9; they start in the off colour until
    // recolour runs.
    for (int i = 0; i < 9; ++i) {
        EnCon[i] =
            makeButton(QStringLiteral("EnCon%1").arg(i), QStringLiteral("EC%1").arg(i), area);
        ui::nameCell(EnCon[i], EnCon[i]->objectName(), QStringLiteral("控温允许"),
                     EnCon[i]->text());
        ui::setButtonColor(EnCon[i], ui::OffColor);
        grid->addWidget(EnCon[i], 3, 1 + i);
    }
    rowLabel(3, QStringLiteral("控温允许"), EnCon[0]);
    // The output row has ten buttons, the tenth in column 10 with its own caption; this is the
    // only cell in column 10, which is why columns 1 to 10 all stretch.
    for (int i = 0; i < 10; ++i) {
        DOoutP[i] =
            makeButton(QStringLiteral("DOoutP%1").arg(i),
                       i < 9 ? QStringLiteral("DOut%1").arg(i) : QStringLiteral("控温"), area);
        ui::nameCell(DOoutP[i], DOoutP[i]->objectName(), QStringLiteral("开关输出"),
                     DOoutP[i]->text());
        ui::setButtonColor(DOoutP[i], ui::OffColor);
        grid->addWidget(DOoutP[i], 4, 1 + i);
    }
    rowLabel(4, QStringLiteral("开关输出"), DOoutP[0]);
    for (int c = 1; c <= 10; ++c)
        grid->setColumnStretch(c, 1);
    return area;
}

QWidget* Form1::buildStatusArea() {
    auto* area = new QWidget(this);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    Text5 = makeBox(QStringLiteral("Text5"), QString(), area);
    Text1 = makeBox(QStringLiteral("Text1"), QString(), area);
    Text2 = makeBox(QStringLiteral("Text2"), QString(), area);
    Text4 = makeBox(QStringLiteral("Text4"), QString(), area);
    Text3 = makeBox(QStringLiteral("Text3"), QString(), area);
    // The status boxes are only written by the code, never typed into.
    for (QLineEdit* box : {Text5, Text1, Text2, Text4, Text3})
        box->setReadOnly(true);
    // The two count boxes are kept narrow so the status line gets the spare width.
    Text4->setMaximumWidth(110);
    Text3->setMaximumWidth(110);
    grid->addWidget(ui::labelFor(QStringLiteral("发送命令"), Text5, area), 0, 0, Qt::AlignRight);
    grid->addWidget(Text5, 0, 1);
    grid->addWidget(ui::labelFor(QStringLiteral("接收命令"), Text1, area), 1, 0, Qt::AlignRight);
    grid->addWidget(Text1, 1, 1);
    grid->addWidget(ui::labelFor(QStringLiteral("状态信息"), Text2, area), 2, 0, Qt::AlignRight);
    grid->addWidget(Text2, 2, 1);
    grid->addWidget(ui::labelFor(QStringLiteral("通讯次数"), Text4, area), 0, 2, Qt::AlignRight);
    grid->addWidget(Text4, 0, 3);
    grid->addWidget(ui::labelFor(QStringLiteral("出错次数"), Text3, area), 1, 2, Qt::AlignRight);
    grid->addWidget(Text3, 1, 3);
    grid->setColumnStretch(1, 1);

    Start = makeButton(QStringLiteral("Start"), QStringLiteral("运 行"), area);
    Command7 = makeButton(QStringLiteral("Command7"), QStringLiteral("停 止"), area);
    Command2 = makeButton(QStringLiteral("Command2"), QStringLiteral("控制参数"), area);
    Command3 = makeButton(QStringLiteral("Command3"), QStringLiteral("报警参数"), area);
    Save = makeButton(QStringLiteral("Save"), QStringLiteral("Save"), area);
    Command1 = makeButton(QStringLiteral("Command1"), QStringLiteral("结 束"), area);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {Start, Command7, Command2, Command3, Save, Command1})
        buttons->addWidget(b);
    // The buttons sit in row 2 beside the status line and span the count columns 2 and 3.
    grid->addLayout(buttons, 2, 2, 1, 2);
    return area;
}

} // namespace qrx
