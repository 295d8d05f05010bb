/*
 * Runs the console window: it builds the controls, owns three timers and a link session, and sends
 * one request per polling tick from the command stack through requestFor and the session. Each
 * reply then goes through decodeReply into applyDecoded, which redraws only the controls named by
 * the decoded flags. Button handlers either change timers and link state (Run, Stop, scan, End,
 * hand-over) or push request codes onto the stack, and they refuse a whole batch when the stack
 * lacks room. The scan reuses the same issue and reply path with the identification request.
 * Identification replies that arrive while ScanActive is -1 add modules to the module list.
 * LinkState and ModuleState are held by reference, not owned, so the hand-over stops every timer
 * and closes the port before the other window opens.
 */
#include "console/form1.h"

#include "console/indicator.h"
#include "console/modulescan.h"
#include "console/sysparams.h"
#include "link/clock.h"
#include "link/framecodec.h"
#include "link/modulestate.h"
#include "link/numbers.h"
#include "link/requests.h"
#include "link/texts.h"
#include "ui/dialogs.h"
#include "ui/textfiles.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>

namespace qrx {

namespace {

// Channel boxes list these names first and then four more entries, so a channel's SensorCode is
// used directly as its box index; for example, code 13 selects PT100.
const QStringList SensorTypes{"A/D", "V", "I", "PT01", "J", "E",     "N",    "T",
                              "W",   "R", "S", "B",    "K", "PT100", "Cu50", "Cu100"};
// Used by both the console speed list and the module's Baud list; the constructor picks index 3,
// "9600", as the console default.
const QStringList Rates{"1200", "2400", "4800", "9600", "19200", "38400"};

// Shown whenever a batch of requests would not fit in the command stack; no code of that batch is
// pushed.
QString queueFullText() {
    return QStringLiteral("请求队列已满，本次操作未执行");
}

// A list entry by index; an index outside the list selects nothing and shows
// the raw code instead of a wrong entry.
void showChoice(QComboBox* box, int index, int rawCode) {
    if (index >= 0 && index < box->count()) {
        box->setCurrentIndex(index);
    } else {
        // The placeholder only shows while no entry is current, which is why the index is cleared
        // to -1 after the text is set.
        box->setPlaceholderText(QString::number(rawCode));
        box->setCurrentIndex(-1);
    }
}
// Overload for the system parameter boxes, which are filled from the system view that sysViewFor
// builds.
void showChoice(QComboBox* box, const ListChoice& c) {
    showChoice(box, c.index, c.rawCode);
}

} // namespace

Form1::Form1(const Services& s, const QStringList& extraPorts, QWidget* parent)
    : QWidget(parent), m_link(s.link), m_module(s.module), m_dialogs(s.dialogs), m_clock(s.clock),
      m_comm1(s.link, s.port) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(programTitle());
    // The window is built first, because the start-up steps below set indexes on lists that
    // InitialComboBox fills during the build.
    buildWindow(extraPorts);

    // PreciseTimer keeps polling and scan ticks close to the intervals lineInterval gives; the
    // clock timer keeps the default type.
    Timer1.setTimerType(Qt::PreciseTimer);
    ScanModTimer.setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    connect(&ScanModTimer, &QTimer::timeout, this, &Form1::ScanModTimer_Timer);
    connect(&DisTimer, &QTimer::timeout, this, &Form1::DisTimer_Timer);
    // Replies and timeouts arrive from the session as signals, so the polling tick only sends, and
    // decoding happens later in onReply.
    connect(&m_comm1, &LinkSession::replyNotified, this, &Form1::onReply);
    connect(&m_comm1, &ConsoleLink::replyTimedOut, this, &Form1::onTimeout);
    // A lost port takes the same stop path as a send that fails.
    connect(&m_comm1, &LinkSession::portLost, this, &Form1::stopForPortFailure);

    // Start-up.
    m_comm1.timMscon.stop();
    ScanModTimer.stop();
    Timer1.stop();
    // Index 0 is "COM1", CommRate index 3 is "9600" and Protocol index 0 is "RTU", so
    // configurePort starts with COM1 at "9600,N,8,1".
    ComPort->setCurrentIndex(0);
    CommRate->setCurrentIndex(3);
    Protocol->setCurrentIndex(0);
    configurePort();
    Text2->clear();
    Text3->clear();
    Text4->clear();
    // The intervals are set only after CommRate has its default, since both follow rateIndex.
    setPollingIntervals();
    setLogControls();
    DisTimer.setInterval(1000);
    DisTimer.start();
    // Called once directly so the clock label is filled before the first one-second tick.
    DisTimer_Timer();
}

Form1::~Form1() {
    // Drops any open log when the window goes, as End does.
    m_log.abandon();
}

void Form1::setParameterWindows(std::function<ParameterWindow*()> controlSet,
                                std::function<ParameterWindow*()> alarmSet) {
    // Stored factories; Command2_Click and Command3_Click call them on each press, and nothing
    // happens when a factory is unset or returns null.
    m_controlSet = std::move(controlSet);
    m_alarmSet = std::move(alarmSet);
}

QStringList Form1::systemPorts() {
    QStringList names;
    // systemLocation gives the device path (for example /dev/ttyUSB0 on Linux), which is what the
    // editable port list shows and configure receives.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.systemLocation();
    return names;
}

// ---------------------------------------------------------------- settings

void Form1::InitialComboBox(const QStringList& extraPorts) {
    // Called from buildWindow once every box exists.
    SysSensor->addItems(SensorTypes);
    Filter->addItems({"Yes", "No"});
    Seperate->addItems({"No", "Yes"});
    Comp->addItems({"No", "Yes"});
    // COM names come first. A system port is added only when it is neither a COM name nor the
    // device that deviceForPort gives for one, so one port is not listed twice.
    QStringList ports{"COM1", "COM2", "COM3", "COM4"};
    QStringList numbered;
    for (const QString& p : ports)
        numbered << deviceForPort(p);
    for (const QString& p : systemPorts())
        if (!numbered.contains(p) && !ports.contains(p))
            ports << p;
    // Extra ports go last and are not checked against the others.
    ComPort->addItems(ports + extraPorts);
    Request->addItems({"No", "Yes"});
    OutByte->addItems({"No", "yes"});
    Baud->addItems(Rates);
    for (QComboBox* box : ChnlSensor) {
        box->addItems(SensorTypes);
        box->addItems({"R200K", "R470K", "BA1", "R200K"});
    }
    CommRate->addItems(Rates);
    Protocol->addItems({"RTU", "ASCII"});
    ProtocolSel->addItems({"RTU", "ASCII"});
    // Module-side boxes start with nothing selected, so they show no value until a system-info
    // reply fills them; Command6 then reads -1 from any box that is still empty.
    for (QComboBox* box : {SysSensor, Filter, Seperate, Comp, Request, OutByte, Baud, ProtocolSel})
        box->setCurrentIndex(-1);
    for (QComboBox* box : ChnlSensor)
        box->setCurrentIndex(-1);
}

int Form1::rateIndex() const {
    // A speed list with no selection (-1) counts as index 0, so lineInterval never gets a negative
    // index.
    return qMax(0, CommRate->currentIndex());
}

QString Form1::portName() const {
    return ComPort->currentText().trimmed();
}

QString Form1::portSettings() const {
    // Parity, data bits and stop bits are fixed; only the speed varies, for example "9600,N,8,1".
    return CommRate->currentText() + QStringLiteral(",N,8,1");
}

bool Form1::configurePort() {
    // An empty or blank port is refused before the session is touched; the false return stops
    // Command5_Click from scanning.
    if (portName().isEmpty()) {
        Text2->setText(QStringLiteral("请选择或输入串口"));
        return false;
    }
    return m_comm1.configure(portName(), portSettings());
}

void Form1::setPollingIntervals() {
    // Both intervals come from lineInterval for the current speed. Run and takeLineBack call this
    // again, so polling picks up a changed speed or the end of a scan's intervals.
    m_comm1.timMscon.setInterval(lineInterval(1150, rateIndex()));
    Timer1.setInterval(lineInterval(1200, rateIndex()));
}

// ---------------------------------------------------------------- Run, Stop, End

void Form1::Start_Click() {
    // The module is taken from the list when an entry is selected, else from
    // the typed address, which must be a slave address.
    const int selected =
        ModNO->currentIndex() >= 0 && ModNO->currentText() == ModNO->itemText(ModNO->currentIndex())
            ? ModNO->currentIndex()
            : -1;
    // Filled only when no entry is selected. The address is checked before the port, so a bad
    // address is the error reported first.
    std::optional<qint64> typed;
    if (selected < 0) {
        typed = parseWhole(Address->text(), 0, 255);
        if (!typed) {
            Text2->setText(QStringLiteral("软地址必须是0到255之间的整数，未开始运行"));
            return;
        }
    }
    if (portName().isEmpty()) {
        Text2->setText(QStringLiteral("请选择或输入串口"));
        return;
    }
    // Every timer that sends stops and the scan state is cleared before polling starts again, so a
    // scan and polling never run at once.
    ScanModTimer.stop();
    m_comm1.timMscon.stop();
    setPollingIntervals();
    Timer1.stop();
    m_link.ScanActive = 0;
    ScanProgress->hide();
    if (selected >= 0) {
        // Listed module: its stored address and protocol are shown, and the protocol box follows
        // the table, where any non-zero entry shows as ASCII.
        m_link.CurrentSlot = qint16(selected);
        Address->setText(QString::number(m_link.AddressTable[m_link.slot()]));
        Protocol->setCurrentIndex(m_link.ProtocolTable[m_link.slot()] == 0 ? 0 : 1);
        // The register counts follow the module chosen, not the last one the
        // scan happened to find.
        if (m_link.ModelTable[m_link.slot()] != 0)
            m_module.DeviceModel = m_link.ModelTable[m_link.slot()];
    } else {
        // Typed address: it goes into the slot after the listed modules, capped at SlotCount - 1;
        // for example, with 3 listed modules slot 4 is used.
        m_link.CurrentSlot = qint16(qMin(ModNO->count() + 1, SlotCount - 1));
        m_link.ProtocolTable[m_link.slot()] =
            Protocol->currentIndex() == 0 ? ProtocolRtu : ProtocolAscii;
        m_link.AddressTable[m_link.slot()] = qint16(*typed);
    }
    // Only the eight channel boxes are cleared; Dis[8] keeps its last value.
    for (int i = 0; i < 8; ++i)
        Dis[i]->clear();
    // The stack is reset with its start-up requests, which the polling ticks then send one per
    // tick.
    m_stack.loadStartup();
    // The port is closed and configured again, so a changed port or speed takes effect before the
    // first tick.
    m_comm1.closePort();
    configurePort();
    Timer1.start();
    m_comm1.resetErrorCount();
    Text3->clear();
}

void Form1::Command7_Click() {
    // Stop halts polling and scanning but leaves the port open and timMscon as it is, unlike End
    // and the hand-over.
    ScanModTimer.stop();
    Timer1.stop();
    m_link.ScanActive = 0;
    ScanProgress->hide();
}

void Form1::Command1_Click() {
    // Set first, so that closeEvent does not run End again when the window then closes.
    m_ending = true;
    QApplication::beep();
    Timer1.stop();
    ScanModTimer.stop();
    m_comm1.timMscon.stop();
    m_log.abandon();
    m_comm1.closePort();
    // The form does not close itself; the receiver of this signal ends the program.
    Q_EMIT endRequested();
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing the window runs End at most once; the close is always accepted.
    if (!m_ending)
        Command1_Click();
    event->accept();
}

void Form1::Command10_Click() {
    pushOrRefuse({code::GetChnlSensor});
}

void Form1::pushOrRefuse(std::initializer_list<qint16> codes) {
    // When push fails, the request is not done and only the status line says so.
    if (!m_stack.push(codes))
        Text2->setText(queueFullText());
}

// ---------------------------------------------------------------- polling

void Form1::Timer1_Timer() {
    // The top code is read before the pop, so the code sent is the one removed.
    issue(m_stack.top());
    m_stack.pop();
}

void Form1::issue(qint16 queueCode) {
    // requestFor builds the frame for the code from module state and the current module address;
    // no result means the code is unknown, and nothing is sent.
    const auto request = requestFor(queueCode, m_module, m_link.ModuleAddress());
    if (!request) {
        Text2->setText(texts::noSuchFunction());
        return;
    }
    if (!request->status.isEmpty())
        ui::showText(Text2, request->status);
    // Only requests that carry a command change CurrentCommand, which onReply later passes to the
    // decoder.
    if (request->currentCommand)
        m_link.CurrentCommand = *request->currentCommand;
    m_link.RequestLength = request->requestLength;
    m_link.ExpectedReplyLength = request->expectedReplyLength;
    // SendCommand takes no arguments, so the lengths and frame must all be in LinkState before the
    // call; onReply later decodes from the same buffer.
    m_link.FrameBuffer = request->message;
    send();
}

void Form1::send() {
    const auto out = m_comm1.SendCommand();
    // The sent text is shown even when sending failed.
    ui::showText(Text5, out.shown);
    if (!out.sent)
        stopForPortFailure(out.error);
}

void Form1::stopForPortFailure(const QString& message) {
    // One message, and no more requests until the user presses Run (or scans)
    // again; everything shown so far stays.
    const bool wasRunning = Timer1.isActive() || ScanModTimer.isActive();
    Timer1.stop();
    ScanModTimer.stop();
    m_comm1.timMscon.stop();
    m_link.ScanActive = 0;
    ScanProgress->hide();
    // The suffix is added only when polling or scanning was running; a port lost while idle shows
    // just the message.
    Text2->setText(wasRunning ? message + QStringLiteral("，通讯已停止") : message);
}

void Form1::onTimeout() {
    // A timeout only updates the error count shown; the next polling tick goes on regardless.
    ui::showText(Text3, QString::number(m_comm1.ErrorCount));
}

void Form1::onReply() {
    const auto reply = m_comm1.takeReply();
    // The count and the raw text are shown before the check, so a bad frame stays visible.
    ui::showText(Text4, QString::number(m_comm1.replyCount()));
    ui::showText(Text1, reply.shown);
    if (!reply.good) {
        Text2->setText(texts::crcError());
        return;
    }
    // The decoded length leaves out the trailing check bytes, one in ASCII and two in RTU; for
    // example, a 9-byte RTU frame is decoded as 7.
    const int length = m_link.asciiInUse() ? m_link.FrameLength - 1 : m_link.FrameLength - 2;
    applyDecoded(decodeReply(m_link.FrameBuffer, length, m_link.CurrentCommand, m_module));
}

void Form1::applyDecoded(const Decoded& d) {
    // The decoder has already written values into m_module; the flags only say which controls to
    // redraw from it.
    ui::showText(Text2, d.status);
    // Rows are capped at the nine Dis boxes, whatever channel count the decoder gives.
    if (d.refresh & RefreshChannels)
        for (int i = 0; i < d.channelCount && i < int(Dis.size()); ++i)
            ui::showText(Dis[i], QString::number(m_module.ChannelValue[i]));
    if (d.refresh & RefreshAux)
        ui::showText(Dis[8], QString::number(m_module.AuxValue));
    if (d.refresh & RefreshHardAddr)
        ui::showText(HardAddr, QString::number(m_module.HardAddress));
    // Any of the three digital flags redraws all three rows.
    if (d.refresh & (RefreshDI | RefreshDO | RefreshEnCon))
        recolour();
    if (d.refresh & RefreshSysInfo)
        ShowSysInfo();
    if (d.refresh & RefreshSensors)
        showChannelSensors();
    if (d.refresh & RefreshPOutTime) {
        POutTime->setText(d.pOutTimeText);
        // POutTime is disabled once the module has reported it.
        POutTime->setEnabled(false);
    }
    if (d.refresh & RefreshCalibration)
        for (int i = 0; i < d.calibCount; ++i)
            EngCalb[i]->setText(QString::number(m_module.CalibValue[i]));
    if (d.refresh & RefreshIdentification) {
        Text12->setText(d.identificationText);
        // Only during a scan (ScanActive -1) can an identification reply add a module. The address
        // is read before recordModule, so the message names the probed address, and a new entry
        // becomes the selection.
        if (m_link.ScanActive == -1) {
            const int address = m_link.AddressTable[m_link.slot()];
            if (const auto entry = recordModule(m_link, m_module, d.identification, ScanProtocol)) {
                ModNO->addItem(*entry);
                ModNO->setCurrentIndex(ModNO->count() - 1);
                Text2->setText(QStringLiteral("找到模块地址为:%1").arg(address));
            }
        }
    }
    // Records are written only while logging is on, that is, while LoggingOn is non-zero.
    if ((d.refresh & LogRecord) && LoggingOn)
        writeLogRecord();
}

void Form1::recolour() {
    // The counts match the arrays: ten outputs, nine enables and twenty inputs. Outputs and inputs
    // use different "on" colours.
    for (int i = 0; i < 10; ++i)
        ui::setButtonColor(DOoutP[i], m_module.DOState[i] ? ui::OutputOnColor : ui::OffColor);
    for (int i = 0; i < 9; ++i)
        ui::setButtonColor(EnCon[i], m_module.EnConState[i] ? ui::InputOnColor : ui::OffColor);
    for (int i = 0; i < 20; ++i)
        DI[i]->setPaletteIndex(m_module.DIState[i] ? ui::InputOnColor : ui::OffColor);
}

void Form1::ShowSysInfo() {
    // sysViewFor turns module state into texts and list choices; a choice out of a box's range
    // shows its raw code through showChoice.
    const SysView v = sysViewFor(m_module);
    Text6->setText(v.series);
    Text6->setEnabled(false);
    showChoice(SysSensor, v.sysSensor);
    showChoice(Seperate, v.seperate);
    showChoice(Comp, v.comp);
    showChoice(Filter, v.filter);
    showChoice(Request, v.request);
    showChoice(OutByte, v.outByte);
    showChoice(ProtocolSel, v.protocolSel);
    showChoice(Baud, v.baud);
    MadeDate->setText(v.madeDate);
    MadeTime->setText(v.madeTime);
    MadeDate->setEnabled(false);
    MadeTime->setEnabled(false);
    Address->setText(v.address);
    AdjAD590->setText(v.adjAD590);
    // When the view says channel sensors are not available, the sensor frame and its two buttons
    // are disabled together.
    const bool on = v.channelSensorsEnabled;
    Frame4->setEnabled(on);
    for (QWidget* w : {static_cast<QWidget*>(Command4), static_cast<QWidget*>(Command10)})
        w->setEnabled(on);
    for (int i = 0; i < 8; ++i) {
        chanl[i]->setEnabled(on);
        ChnlSensor[i]->setEnabled(on);
    }
}

void Form1::showChannelSensors() {
    for (int i = 0; i < 8; ++i)
        showChoice(ChnlSensor[i], m_module.SensorCode[i], m_module.SensorCode[i]);
}

void Form1::DisTimer_Timer() {
    NowDis->setText(clockText(m_clock.now()));
}

// ---------------------------------------------------------------- scan

void Form1::Command5_Click() {
    // The list is cleared before the port check, so a refused port still leaves an empty list.
    ModNO->clear();
    m_comm1.closePort();
    if (!configurePort())
        return;
    Timer1.stop();
    // Scan intervals differ from polling ones; Run and takeLineBack restore the polling ones
    // through setPollingIntervals.
    ScanModTimer.setInterval(lineInterval(800, rateIndex()));
    m_comm1.timMscon.setInterval(lineInterval(700, rateIndex()));
    ScanModTimer.start();
    // The first probe waits for the first tick; the bar is shown at once with the starting state.
    startScan(m_link, ScanProtocol);
    ScanProgress->show();
    showScanProgress();
}

void Form1::ScanModTimer_Timer() {
    // scanTick decides whether to end, probe the current slot or skip it; probes use the normal
    // issue path, so applyDecoded's identification branch sees their replies.
    switch (scanTick(m_link, ScanProtocol)) {
    case ScanStep::Ended:
        // Ended returns before showScanProgress, so the hidden bar is not updated.
        endScan();
        return;
    case ScanStep::Probe:
        issue(code::GetDeviceID);
        break;
    case ScanStep::Skip:
        break;
    }
    showScanProgress();
}

void Form1::endScan() {
    ScanModTimer.stop();
    m_link.ScanActive = 0;
    ScanProgress->hide();
}

void Form1::showScanProgress() {
    const int done = scanTicksDone(m_link, ScanProtocol);
    // Seconds left are the remaining ticks times the current interval, in whole seconds; for
    // example, 10 ticks left at 500 ms gives 5.
    const int secondsLeft = (ScanTicks - done) * ScanModTimer.interval() / 1000;
    ScanProgress->setRange(0, ScanTicks);
    ScanProgress->setValue(done);
    const int address = m_link.AddressTable[m_link.slot()];
    const QString protocol =
        ScanProtocol == ProtocolAscii ? QStringLiteral("ASCII") : QStringLiteral("RTU");
    // For the first three ticks only the time is shown; after that the probed address and protocol
    // are shown as well.
    ScanProgress->setFormat(
        done < 3
            ? QStringLiteral("剩余%1秒").arg(secondsLeft)
            : QStringLiteral("地址%1 %2 剩余%3秒").arg(address).arg(protocol).arg(secondsLeft));
}

void Form1::ModNO_Change() {
    // Typing an entry's text selects that entry; any other text selects
    // nothing, and Run then takes the address typed in "软地址".
    const int index =
        ModNO->findText(ModNO->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // With no matching entry, the slot and the address box stay as they were.
    if (index < 0)
        return;
    if (index != ModNO->currentIndex())
        ModNO->setCurrentIndex(index);
    // A matched entry sets the slot at once, not only when Run is pressed.
    m_link.CurrentSlot = qint16(index);
    Address->setText(QString::number(m_link.AddressTable[m_link.slot()]));
}

// ---------------------------------------------------------------- writes

void Form1::Command6_Click() {
    // Every list gives its index, which is -1 for an empty box; ChangeParameter checks the edits
    // against module state and reports a problem as text.
    SysEdits edits;
    edits.sysSensor = SysSensor->currentIndex();
    edits.seperate = Seperate->currentIndex();
    edits.comp = Comp->currentIndex();
    edits.filter = Filter->currentIndex();
    edits.baud = Baud->currentIndex();
    edits.outByte = OutByte->currentIndex();
    edits.request = Request->currentIndex();
    edits.protocolSel = ProtocolSel->currentIndex();
    edits.address = Address->text();
    edits.adjAD590 = AdjAD590->text();
    const SysChange change = ChangeParameter(edits, m_module);
    if (!change.error.isEmpty()) {
        Text2->setText(change.error + QStringLiteral("，系统参数未写入"));
        return;
    }
    // Nothing is queued or applied when the user cancels.
    if (m_dialogs.message(this, QStringLiteral("准备将系统参数写到模块中吗？"),
                          QStringLiteral("确认窗口"),
                          Dialogs::Buttons::OkCancel) != Dialogs::Answer::Ok)
        return;
    // The batch always holds a system read; a write is added only for each part that changed.
    QList<qint16> codes{code::GetSys};
    if (change.adjChanged)
        codes << code::PutSysAdjAD590;
    if (change.addressChanged)
        codes << code::PutSysAddress;
    if (change.baudChanged)
        codes << code::PutSysBaud;
    if (change.sensorChanged)
        codes << code::PutSysSensor;
    // Room is checked for the whole batch before anything changes, so a refused batch leaves both
    // module state and the stack as they were.
    if (codes.size() > m_stack.room()) {
        Text2->setText(queueFullText());
        return;
    }
    // The new values go into module state before the writes are queued, because requestFor builds
    // each write from module state.
    applyChange(change, m_module);
    for (qint16 c : codes)
        m_stack.push(c);
}

void Form1::Command4_Click() {
    if (m_dialogs.message(this, QStringLiteral("准备将系统参数写到模块中吗？"),
                          QStringLiteral("确认窗口"),
                          Dialogs::Buttons::OkCancel) != Dialogs::Answer::Ok)
        return;
    // Only channels with a selected entry are written; empty boxes are left out of both the codes
    // and SensorCode.
    QList<qint16> codes{code::GetChnlSensor};
    for (int n = 0; n < 8; ++n)
        if (ChnlSensor[n]->currentIndex() >= 0)
            codes << qint16(code::PutChnlSensor0 + n);
    if (codes.size() > m_stack.room()) {
        Text2->setText(queueFullText());
        return;
    }
    for (int n = 0; n < 8; ++n)
        if (ChnlSensor[n]->currentIndex() >= 0)
            m_module.SensorCode[n] = qint16(ChnlSensor[n]->currentIndex());
    for (qint16 c : codes)
        m_stack.push(c);
}

void Form1::Command8_Click() {
    std::array<qint16, 8> values{};
    for (int n = 0; n < 8; ++n) {
        // All eight values must parse before anything is queued; the first bad one is named by its
        // channel number.
        const auto v = parseWhole(EngCalb[n]->text(), -32768, 32767);
        if (!v) {
            Text2->setText(
                QStringLiteral("通道%1的工程校准值必须是-32768到32767之间的整数，工程校准未写入")
                    .arg(n));
            return;
        }
        values[n] = qint16(*v);
    }
    QList<qint16> codes{code::GetECalbData};
    for (int n = 0; n < 8; ++n)
        if (values[n] != m_module.CalibRecord[n].Value)
            codes << qint16(code::PutECalb0 + 2 * n);
    if (codes.size() > m_stack.room()) {
        Text2->setText(queueFullText());
        return;
    }
    for (int n = 0; n < 8; ++n) {
        CalibEntry& record = m_module.CalibRecord[n];
        // Changed is set on all eight records: -1 where the value differs and 0 where it does not.
        record.Changed = values[n] != record.Value ? -1 : 0;
        record.Value = values[n];
    }
    for (qint16 c : codes)
        m_stack.push(c);
}

void Form1::DOoutP_Click(int index) {
    // Single-code requests check for room first as well, and a refused press leaves the pending
    // index unchanged.
    if (m_stack.room() < 1) {
        Text2->setText(queueFullText());
        return;
    }
    m_module.PendingDOIndex = index;
    // The pending state is the opposite of the state shown, so each press toggles the output;
    // requestFor can read it from module state when it builds PutDO.
    m_module.PendingDOOn = m_module.DOState[index] == 0;
    m_stack.push(code::PutDO);
}

void Form1::EnCon_Click(int index) {
    if (m_stack.room() < 1) {
        Text2->setText(queueFullText());
        return;
    }
    m_module.PendingEnConIndex = index;
    // Same toggle as the outputs, read from module state when PutEnCon is built.
    m_module.PendingEnConOn = m_module.EnConState[index] == 0;
    m_stack.push(code::PutEnCon);
}

// ---------------------------------------------------------------- hand-over

void Form1::Command2_Click() {
    // The control window leaves the clock running; the alarm window stops it.
    handOver(m_controlSet ? m_controlSet() : nullptr, false);
}

void Form1::Command3_Click() {
    handOver(m_alarmSet ? m_alarmSet() : nullptr, true);
}

void Form1::handOver(ParameterWindow* window, bool stopClock) {
    // A null window, from a missing factory or one that returns null, leaves everything running.
    if (!window)
        return;
    // The scan stops too: nothing of the console may talk while the other
    // window owns the line.
    ScanModTimer.stop();
    m_link.ScanActive = 0;
    ScanProgress->hide();
    m_comm1.timMscon.stop();
    Timer1.stop();
    if (stopClock)
        DisTimer.stop();
    // The console holds no open port while the other window runs; takeLineBack configures it
    // again.
    m_comm1.closePort();
    hide();
    // The other window is given the polling interval for the current speed.
    window->openFromConsole(lineInterval(1200, rateIndex()));
}

void Form1::takeLineBack() {
    // Polling restarts with fresh intervals, and the clock timer restarts too in case the alarm
    // hand-over stopped it.
    show();
    raise();
    m_comm1.timMscon.stop();
    setPollingIntervals();
    Timer1.start();
    DisTimer.start();
    configurePort();
}

// ---------------------------------------------------------------- data log

void Form1::Save_Click() {
    // LoggingOn is 0 when off and -1 when on; the same button opens a log when it is off and
    // closes the log when it is on.
    if (LoggingOn == 0) {
        const auto name = askFileName(
            m_dialogs, this,
            QStringLiteral("存储文件名：(如果文件名没有扩展名，则自动加扩展名.DAT)"),
            QStringLiteral("存储设置参数"), QStringLiteral("AutoTuning"), QStringLiteral(".DAT"));
        if (!name)
            return;
        // A failed open drops the partial log and shows the error in a dialog; logging stays off.
        const QString error = m_log.open(*name, m_clock.now());
        if (!error.isEmpty()) {
            m_log.abandon();
            m_dialogs.message(this, error, QString(), Dialogs::Buttons::Ok);
            return;
        }
        LoggingOn = -1;
        FileDis->setText(*name);
    } else {
        const QString error = m_log.close(m_clock.now());
        // Logging is off after Close even when closing reported an error.
        LoggingOn = 0;
        if (!error.isEmpty())
            Text2->setText(error);
    }
    setLogControls();
}

void Form1::setLogControls() {
    // Button caption, accessible name and the file-name labels all follow LoggingOn.
    Save->setText(LoggingOn ? QStringLiteral("Close") : QStringLiteral("Save"));
    Save->setAccessibleName(LoggingOn ? QStringLiteral("停止记录数据")
                                      : QStringLiteral("记录数据"));
    FileDis->setEnabled(LoggingOn != 0);
    Label39->setEnabled(LoggingOn != 0);
}

void Form1::writeLogRecord() {
    // The last flag is true only for device model 3.
    const QString error = m_log.append(logRecord(m_clock.now(), m_module.ChannelValue,
                                                 m_module.AuxValue, m_module.DeviceModel == 3));
    if (error.isEmpty())
        return;
    // The file stays as written so far; logging stops and polling goes on.
    LoggingOn = 0;
    setLogControls();
    const QString message = error + QStringLiteral("，已停止记录");
    Text2->setText(message);
    // The file name stays shown and enabled with a note, even though logging is now off.
    FileDis->setText(FileDis->text() + QStringLiteral("（写入失败，已停止记录）"));
    FileDis->setEnabled(true);
}

} // namespace qrx
