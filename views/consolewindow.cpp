#include "views/consolewindow.h"

#include "controllers/consolecontroller.h"
#include "controllers/linehandover.h"
#include "controllers/prompts.h"
#include "model/linesetup.h"
#include "model/modulestate.h"
#include "model/systemparameters.h"
#include "protocol/line.h"
#include "transport/networkport.h"
#include "views/accessibility.h"
#include "views/alarmlistwindow.h"
#include "views/indicator.h"
#include "views/valuebox.h"
#include "views/widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

namespace qrx {

namespace {

// The position of a text here is the index that showChoice selects and that writeModuleParameters
// and writeChannelSensors send. The per-channel lists append four more texts after these sixteen,
// so their indexes 16 to 19 exist only there.
const QStringList SensorTypes{"A/D", "V", "I", "PT01", "J", "E",     "N",    "T",
                              "W",   "R", "S", "B",    "K", "PT100", "Cu50", "Cu100"};
// baudList and rateList both hold these texts, so an index means the same speed in either, and
// chooseRate looks a speed up by its text.
const QStringList Rates = LineSpeed::texts();

// A list entry by index; an index outside the list selects nothing and shows
// the raw code instead of a wrong entry.
void showChoice(QComboBox* box, int index, int rawCode) {
    if (index >= 0 && index < box->count()) {
        box->setCurrentIndex(index);
    } else {
        box->setPlaceholderText(QString::number(rawCode));
        box->setCurrentIndex(-1);
    }
}
void showChoice(QComboBox* box, const ListChoice& c) {
    showChoice(box, c.index, c.rawCode);
}

} // namespace

// Widgets must exist before any index is set. The initial choices are made before
// connectController, so they fire no portChosen or setRateIndex; the controller is handed the port
// name and rate index directly instead. Index 3 picks the fourth entry of Rates.
ConsoleWindow::ConsoleWindow(ConsoleController& controller, ModuleState& module,
                             LineHandOver& handOver, const PortSource& ports, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_ports(ports), m_module(module),
      m_handOver(handOver) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(programTitle());
    buildWindow();
    portList->setCurrentIndex(0);
    rateList->setCurrentIndex(3);
    protocolList->setCurrentIndex(0);
    m_controller.setPortName(portNameOf(portList->currentText()));
    m_controller.setRateIndex(rateList->currentIndex());
    connectController();
    clockLabel->setText(m_controller.clockText());
    statusBox->setText(m_controller.status());
    showLog();
}

// Every module-setting list ends with nothing chosen, so nothing is shown or written until the
// module has reported it. The port list is filled from detect when it is set, plus the extra
// entries.
void ConsoleWindow::fillLists() {
    sensorList->addItems(SensorTypes);
    filterList->addItems({"Yes", "No"});
    separateList->addItems({"No", "Yes"});
    compensationList->addItems({"No", "Yes"});
    for (const PortEntry& e :
         portEntries(m_ports.detect ? m_ports.detect() : QList<SerialPortInfo>{}, m_ports.extra))
        portList->addItem(e.label, e.name);
    // Adapters plugged in or pulled out show in the list without a restart.
    if (m_ports.detect && QFileInfo(QStringLiteral("/dev")).isDir()) {
        // Each change under /dev restarts the single-shot timer, so a burst of changes leads to
        // one refreshPorts call, 300 ms after the last change.
        auto* watcher = new QFileSystemWatcher({QStringLiteral("/dev")}, this);
        m_devicesChanged.setSingleShot(true);
        m_devicesChanged.setInterval(300);
        connect(watcher, &QFileSystemWatcher::directoryChanged, &m_devicesChanged,
                qOverload<>(&QTimer::start));
        connect(&m_devicesChanged, &QTimer::timeout, this, &ConsoleWindow::refreshPorts);
    }
    requestOutputList->addItems({"No", "Yes"});
    byteOutputList->addItems({"No", "yes"});
    baudList->addItems(Rates);
    for (QComboBox* box : sensorLists) {
        box->addItems(SensorTypes);
        box->addItems({"R200K", "R470K", "BA1", "R200K"});
    }
    rateList->addItems(Rates);
    protocolList->addItems({"RTU", "ASCII"});
    moduleProtocolList->addItems({"RTU", "ASCII"});
    // A list left at -1 passes -1 on into SysEdits if it is written before the module reports.
    for (QComboBox* box : {sensorList, filterList, separateList, compensationList,
                           requestOutputList, byteOutputList, baudList, moduleProtocolList})
        box->setCurrentIndex(-1);
    for (QComboBox* box : sensorLists)
        box->setCurrentIndex(-1);
}

void ConsoleWindow::connectController() {
    ConsoleController* c = &m_controller;
    // Choosing a port goes through portChosen, which maps a list label to its port name before
    // handing it to the controller.
    connect(portList, &QComboBox::currentTextChanged, this, &ConsoleWindow::portChosen);
    connect(portList->lineEdit(), &QLineEdit::editingFinished, this,
            &ConsoleWindow::keepNetworkLine);
    connect(rateList, &QComboBox::currentIndexChanged, c, &ConsoleController::setRateIndex);
    connect(moduleList->lineEdit(), &QLineEdit::textEdited, this, &ConsoleWindow::moduleListEdited);

    connect(runButton, &QPushButton::clicked, this, &ConsoleWindow::run);
    connect(stopButton, &QPushButton::clicked, c, &ConsoleController::stop);
    connect(scanButton, &QPushButton::clicked, c, &ConsoleController::scan);
    connect(writeModuleButton, &QPushButton::clicked, this, &ConsoleWindow::writeModuleParameters);
    connect(setSensorsButton, &QPushButton::clicked, this, &ConsoleWindow::writeChannelSensors);
    connect(refreshSensorsButton, &QPushButton::clicked, c,
            &ConsoleController::refreshChannelSensors);
    connect(calibrateButton, &QPushButton::clicked, this, &ConsoleWindow::writeCalibration);
    connect(controlParametersButton, &QPushButton::clicked, &m_handOver,
            &LineHandOver::toControlWindow);
    connect(alarmParametersButton, &QPushButton::clicked, &m_handOver,
            &LineHandOver::toAlarmWindow);
    connect(logButton, &QPushButton::clicked, c, &ConsoleController::toggleLog);
    connect(endButton, &QPushButton::clicked, c, &ConsoleController::end);
    connect(trendButton, &QPushButton::clicked, this, &ConsoleWindow::trendRequested);
    connect(monitorButton, &QPushButton::clicked, this, &ConsoleWindow::trafficMonitorRequested);
    connect(overviewButton, &QPushButton::clicked, this, &ConsoleWindow::overviewRequested);
    connect(alarmListButton, &QPushButton::clicked, this, &ConsoleWindow::alarmListRequested);
    connect(openSetupButton, &QPushButton::clicked, this, &ConsoleWindow::lineSetupOpenRequested);
    connect(saveSetupButton, &QPushButton::clicked, this, &ConsoleWindow::lineSetupSaveRequested);
    // Each button passes its own index: ten digital outputs and nine control enables, matching the
    // counts that recolour paints.
    for (int i = 0; i < 10; ++i)
        connect(outputButtons[i], &QPushButton::clicked, c, [c, i] { c->toggleOutput(i); });
    for (int i = 0; i < 9; ++i)
        connect(enableButtons[i], &QPushButton::clicked, c, [c, i] { c->toggleControl(i); });

    // A request's text is drawn only if its reply is slow to come.
    connect(c, &LineController::statusChanged, statusBox, [this, c](const QString& t) {
        if (c->statusPassing())
            statusBox->setPassingText(t);
        else
            statusBox->setText(t);
    });
    connect(c, &LineController::sentFrameChanged, sentBox,
            [this](const QString& t) { sentBox->setText(t); });
    connect(c, &LineController::receivedFrameChanged, receivedBox,
            [this](const QString& t) { receivedBox->setText(t); });
    connect(c, &LineController::replyCountChanged, replyCountBox,
            [this](qint32 n) { replyCountBox->setText(QString::number(n)); });
    connect(c, &ConsoleController::errorTextChanged, errorCountBox,
            [this](const QString& t) { errorCountBox->setText(t); });
    connect(c, &ConsoleController::clockChanged, clockLabel, &QLabel::setText);
    connect(c, &ConsoleController::addressShown, addressBox, &QLineEdit::setText);
    connect(c, &ConsoleController::protocolShown, protocolList, &QComboBox::setCurrentIndex);
    // Only the eight channel boxes are emptied, and the aux box at index 8 keeps its value.
    // showConverted then finds the channel boxes empty and blanks the converted column too.
    connect(c, &ConsoleController::readingsCleared, this, [this] {
        for (int i = 0; i < 8; ++i)
            valueBoxes[i]->clear();
        showConverted();
    });
    connect(c, &ConsoleController::moduleListCleared, moduleList, &QComboBox::clear);
    // Each module found by a scan is appended and selected, so the list shows the latest one.
    connect(c, &ConsoleController::moduleFound, this, [this](const QString& entry) {
        moduleList->addItem(entry);
        moduleList->setCurrentIndex(moduleList->count() - 1);
    });
    connect(c, &ConsoleController::moduleListChanged, this, [this](const QStringList& entries) {
        // The list's own signals are held while its entries are replaced. It ends with nothing
        // selected, so run sends no list slot until one is chosen.
        const QSignalBlocker block(moduleList);
        moduleList->clear();
        moduleList->addItems(entries);
        moduleList->setCurrentIndex(-1);
    });
    connect(c, &ConsoleController::portShown, this, [this](const QString& port) {
        // Shown as chosen, the controller already on it.
        const QSignalBlocker block(portList);
        // Looked up by port name, not label. A port missing from the list is shown as typed text
        // with no entry selected.
        const int index = portList->findData(port);
        if (index >= 0) {
            portList->setCurrentIndex(index);
        } else {
            portList->setCurrentIndex(-1);
            portList->setEditText(port);
        }
        protocolList->setEnabled(!m_controller.lineCarriesModbusTcp());
        rateNote->setVisible(m_controller.lineIsNetwork());
    });
    connect(c, &ConsoleController::rateShown, this, [this](int index) {
        const QSignalBlocker block(rateList);
        rateList->setCurrentIndex(index);
    });
    connect(c, &ConsoleController::moduleSetupChanged, this, &ConsoleWindow::showConverted);
    connect(c, &ConsoleController::scanProgressChanged, this, &ConsoleWindow::showScanProgress);
    connect(c, &ConsoleController::logChanged, this, &ConsoleWindow::showLog);
    // m_ending keeps closeEvent from calling end a second time.
    connect(c, &ConsoleController::endRequested, this, [this] {
        m_ending = true;
        QApplication::beep();
    });
    connect(c, &ConsoleController::lineReleased, this, [this] {
        // The place is saved before hiding so that lineTakenBack can restore both size and
        // position.
        m_placeWhileAway = QRect(pos(), size());
        hide();
    });
    connect(c, &ConsoleController::lineTakenBack, this, [this] {
        show();
        // Back where it was, whatever the window manager made of the hiding.
        if (m_placeWhileAway.isValid() && geometry().size() != m_placeWhileAway.size())
            resize(m_placeWhileAway.size());
        if (m_placeWhileAway.isValid() && pos() != m_placeWhileAway.topLeft())
            move(m_placeWhileAway.topLeft());
        raise();
    });
    connect(&m_module, &ModuleState::changed, this, &ConsoleWindow::refresh);
}

// ---------------------------------------------------------------- user actions

void ConsoleWindow::run() {
    ConsoleController::RunChoice choice;
    // An entry of the module list counts when the list shows its text.
    const int index = moduleList->currentIndex();
    // Example: the list holds "A" and "B" with index 1 current, but "C" is typed; the texts
    // differ, so listSlot keeps its default and only the count, the typed address and the protocol
    // tell the controller what to use.
    if (index >= 0 && moduleList->currentText() == moduleList->itemText(index))
        choice.listSlot = index;
    choice.listCount = moduleList->count();
    choice.typedAddress = addressBox->text();
    choice.protocolIndex = protocolList->currentIndex();
    m_controller.run(choice);
}

// Example: a label that matches an entry exactly, case included, gives that entry's stored port
// name. Text matching no label, such as a typed network address, is returned unchanged.
QString ConsoleWindow::portNameOf(const QString& text) const {
    const int index = portList->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    const QVariant name = index >= 0 ? portList->itemData(index) : QVariant();
    return name.isValid() ? name.toString() : text;
}

void ConsoleWindow::refreshPorts() {
    if (!m_ports.detect)
        return;
    // Lines kept from keepNetworkLine are passed along with the extra entries, so a rebuild does
    // not drop them.
    const QList<PortEntry> entries =
        portEntries(m_ports.detect(), m_ports.extra + m_keptLines, m_controller.portName());
    QList<PortEntry> shown;
    for (int i = 0; i < portList->count(); ++i)
        shown << PortEntry{portList->itemText(i), portList->itemData(i).toString()};
    // Label and name pairs are compared in order, and the list is rebuilt only when they differ,
    // which leaves an unchanged list and its selection untouched.
    if (shown == entries)
        return;
    // The port in use and what is typed stay as they are.
    const QString text = portList->currentText();
    const bool typed = portList->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0;
    const QString inUse = m_controller.portName();
    // Held so that rebuilding the list fires no portChosen and leaves the controller on its port.
    const QSignalBlocker block(portList);
    portList->clear();
    for (const PortEntry& e : entries)
        portList->addItem(e.label, e.name);
    int index = -1;
    // Typed text selects nothing. Otherwise the entry whose name equals the port in use is
    // selected; when none matches, the old text is put back as the edit text.
    for (int i = 0; i < entries.size() && !typed; ++i)
        if (entries[i].name == inUse)
            index = i;
    portList->setCurrentIndex(index);
    if (index < 0)
        portList->setEditText(text);
}

void ConsoleWindow::portChosen(const QString& text) {
    m_controller.setPortName(portNameOf(text));
    // Modbus TCP has no ASCII; the PC side of a network line has no speed.
    protocolList->setEnabled(!m_controller.lineCarriesModbusTcp());
    rateNote->setVisible(m_controller.lineIsNetwork());
}

void ConsoleWindow::keepNetworkLine() {
    // A network line typed in stays in the list for the session.
    const QString name = portList->currentText().trimmed();
    if (!parseNetworkAddress(name))
        return;
    // MatchFixedString ignores case, so the same address typed in another case reuses its entry
    // rather than adding a second one.
    int index = portList->findText(name, Qt::MatchFixedString);
    if (index < 0) {
        // Recorded in m_keptLines as well, so refreshPorts keeps the entry when it rebuilds the
        // list.
        m_keptLines << name;
        portList->addItem(name, name);
        index = portList->count() - 1;
    }
    portList->setCurrentIndex(index);
}

void ConsoleWindow::moduleListEdited() {
    // Typing an entry's text selects that entry; any other text selects
    // nothing, and Run then takes the address typed in "软地址".
    const int index =
        moduleList->findText(moduleList->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Text matching no entry leaves the current selection and the controller as they are.
    if (index < 0)
        return;
    if (index != moduleList->currentIndex())
        moduleList->setCurrentIndex(index);
    // Called on every matching edit, even when the entry was already current.
    m_controller.selectListed(index);
}

void ConsoleWindow::writeModuleParameters() {
    // Each field is the list's current index, -1 where nothing is chosen, while the address and
    // cold-junction texts go on unparsed.
    SysEdits edits;
    edits.sysSensor = sensorList->currentIndex();
    edits.separate = separateList->currentIndex();
    edits.comp = compensationList->currentIndex();
    edits.filter = filterList->currentIndex();
    edits.baud = baudList->currentIndex();
    edits.outByte = byteOutputList->currentIndex();
    edits.request = requestOutputList->currentIndex();
    edits.protocolSel = moduleProtocolList->currentIndex();
    edits.address = addressBox->text();
    edits.adjAD590 = coldAdjustBox->text();
    m_controller.writeSystemParameters(edits);
}

void ConsoleWindow::writeChannelSensors() {
    // Index n of the array is channel n, -1 where its list shows nothing.
    std::array<int, 8> chosen{};
    for (int n = 0; n < 8; ++n)
        chosen[n] = sensorLists[n]->currentIndex();
    m_controller.writeChannelSensors(chosen);
}

void ConsoleWindow::writeCalibration() {
    // Texts go on as typed; any parsing is left to the controller.
    std::array<QString, 8> texts;
    for (int n = 0; n < 8; ++n)
        texts[n] = calibrationBoxes[n]->text();
    m_controller.writeCalibration(texts);
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    // Closing the window ends the controller unless the end came from the controller itself; the
    // close is accepted either way.
    if (!m_ending)
        m_controller.end();
    event->accept();
}

void ConsoleWindow::choosePort(const QString& name) {
    // Looked up by stored port name first, then by label ignoring case. A name found nowhere is
    // typed in and kept only when keepNetworkLine accepts it as a network address.
    int index = portList->findData(name);
    if (index < 0)
        index = portList->findText(name, Qt::MatchFixedString);
    if (index >= 0) {
        // When the index changes, this fires portChosen, which hands the port to the controller.
        portList->setCurrentIndex(index);
    } else {
        portList->setEditText(name);
        keepNetworkLine();
    }
}

bool ConsoleWindow::chooseRate(const QString& baud) {
    // A speed not in the list leaves the rate as it was and returns false.
    const int index = rateList->findText(baud);
    if (index >= 0)
        rateList->setCurrentIndex(index);
    return index >= 0;
}

void ConsoleWindow::chooseProtocol(int index) {
    protocolList->setCurrentIndex(index);
}

void ConsoleWindow::typeAddress(const QString& address) {
    addressBox->setText(address);
}

void ConsoleWindow::chooseListedModule(int index) {
    moduleList->setCurrentIndex(index);
}

int ConsoleWindow::listedModuleCount() const {
    return moduleList->count();
}

void ConsoleWindow::pressRun() {
    // As a click of the mouse does: the button takes the focus (a caret
    // left blinking in a text box would repaint it twice a second while
    // polling), then acts.
    runButton->setFocus(Qt::MouseFocusReason);
    runButton->click();
}

void ConsoleWindow::showAlarmCounts(int active, int unacknowledged) {
    // The counts turn red while any alarm is unacknowledged, and go back to the default colour at
    // zero.
    ui::showLabelText(alarmCountLabel, alarmCountText(active, unacknowledged));
    alarmCountLabel->setStyleSheet(unacknowledged > 0 ? QStringLiteral("color: #c00000;")
                                                      : QString());
}

// ---------------------------------------------------------------- what the module reports

void ConsoleWindow::refresh(unsigned aspects) {
    // aspects is a bit mask of ModuleState::Aspect values. Cleared wins over any other bit in the
    // same call, which are then ignored.
    const ModuleValues& m = m_module.values();
    using A = ModuleState::Aspect;
    if (aspects & A::Cleared) {
        clearModuleShown();
        return;
    }
    // Bounded by both the module's channel count and the number of boxes.
    if (aspects & A::Channels)
        for (int i = 0; i < m.ChannelCount && i < int(valueBoxes.size()); ++i)
            valueBoxes[i]->setText(QString::number(m.ChannelValue[i]));
    // Runs after the channel boxes are filled, because showConverted reads their texts.
    if (aspects & A::Channels)
        showConverted();
    if (aspects & A::Aux)
        valueBoxes[8]->setText(QString::number(m.AuxValue));
    if (aspects & A::HardAddress)
        hardAddressBox->setText(QString::number(m.HardAddress));
    if (aspects & (A::Inputs | A::Outputs | A::Enables))
        recolour();
    if (aspects & A::SystemInfo)
        showSystemInfo();
    if (aspects & A::Sensors)
        showChannelSensors();
    // The box is disabled, so the value is shown but cannot be edited here.
    if (aspects & A::POutTime) {
        pOutTimeBox->setText(m.POutTimeText);
        pOutTimeBox->setEnabled(false);
    }
    if (aspects & A::Calibration)
        for (int i = 0; i < m.CalibCount; ++i)
            calibrationBoxes[i]->setText(QString::number(m.CalibValue[i]));
    if (aspects & A::Identification)
        identificationBox->setText(m.IdentificationText);
}

// The placeholders are emptied too, so a raw code that showChoice put up for the last module does
// not linger.
void ConsoleWindow::clearModuleShown() {
    // Another module: nothing of the last one stays, the address chosen aside.
    for (ValueBox* box : valueBoxes)
        box->clear();
    for (ValueBox* box : {hardAddressBox, identificationBox})
        box->clear();
    for (QLineEdit* box : {seriesBox, madeDateBox, madeTimeBox, coldAdjustBox, pOutTimeBox})
        box->clear();
    for (QLineEdit* box : calibrationBoxes)
        box->clear();
    showConverted();
    auto none = [](QComboBox* box) {
        box->setPlaceholderText(QString());
        box->setCurrentIndex(-1);
    };
    for (QComboBox* box : {sensorList, separateList, filterList, compensationList, baudList,
                           moduleProtocolList, requestOutputList, byteOutputList})
        none(box);
    for (QComboBox* box : sensorLists)
        none(box);
    recolour();
}

void ConsoleWindow::showConverted() {
    const ModuleSettings* settings = m_controller.moduleSettings();
    // The converted column shows only when the controller has settings for the module and
    // showsConverted accepts them.
    const bool shown = settings && showsConverted(*settings);
    convertedTitle->setVisible(shown);
    const ModuleValues& m = m_module.values();
    for (int i = 0; i < int(convertedBoxes.size()); ++i) {
        convertedBoxes[i]->setVisible(shown);
        // A converted value is drawn only for a channel the module reports whose raw box is not
        // empty; otherwise the box is blanked.
        const bool read = shown && i < m.ChannelCount && !valueBoxes[i]->text().isEmpty();
        convertedBoxes[i]->setText(read ? convertedText(*settings, i, m.ChannelValue[i])
                                        : QString());
        // The channel's own name, where the line's setup gives one.
        convertedBoxes[i]->setToolTip(shown ? settings->channelName(i) : QString());
    }
}

void ConsoleWindow::recolour() {
    const ModuleValues& m = m_module.values();
    // Output and input states are read from the module's arrays by position: ten outputs, nine
    // enables and twenty input indicators.
    for (int i = 0; i < 10; ++i)
        ui::setButtonColor(outputButtons[i], m.DOState[i] ? ui::OutputOnColor : ui::OffColor);
    for (int i = 0; i < 9; ++i)
        ui::setButtonColor(enableButtons[i], m.EnConState[i] ? ui::InputOnColor : ui::OffColor);
    for (int i = 0; i < 20; ++i)
        inputIndicators[i]->setPaletteIndex(m.DIState[i] ? ui::InputOnColor : ui::OffColor);
}

void ConsoleWindow::showSystemInfo() {
    // Each list goes through showChoice, so a code outside its list shows as raw digits instead of
    // a wrong entry.
    const SysView v = sysViewFor(m_module.values());
    seriesBox->setText(v.series);
    seriesBox->setEnabled(false);
    showChoice(sensorList, v.sysSensor);
    showChoice(separateList, v.separate);
    showChoice(compensationList, v.comp);
    showChoice(filterList, v.filter);
    showChoice(requestOutputList, v.request);
    showChoice(byteOutputList, v.outByte);
    showChoice(moduleProtocolList, v.protocolSel);
    showChoice(baudList, v.baud);
    madeDateBox->setText(v.madeDate);
    madeTimeBox->setText(v.madeTime);
    madeDateBox->setEnabled(false);
    madeTimeBox->setEnabled(false);
    addressBox->setText(v.address);
    coldAdjustBox->setText(v.adjAD590);
    // Whether the module takes per-channel sensors gates the frame, both sensor buttons and all
    // eight labels and lists together.
    const bool on = v.channelSensorsEnabled;
    sensorFrame->setEnabled(on);
    for (QWidget* w :
         {static_cast<QWidget*>(setSensorsButton), static_cast<QWidget*>(refreshSensorsButton)})
        w->setEnabled(on);
    for (int i = 0; i < 8; ++i) {
        sensorLabels[i]->setEnabled(on);
        sensorLists[i]->setEnabled(on);
    }
}

void ConsoleWindow::showChannelSensors() {
    const ModuleValues& m = m_module.values();
    // The sensor code serves as both list index and raw code: code 25 on the twenty-entry list
    // selects nothing and shows "25".
    for (int i = 0; i < 8; ++i)
        showChoice(sensorLists[i], m.SensorCode[i], m.SensorCode[i]);
}

// A hidden bar keeps its last range and text until it is next shown.
void ConsoleWindow::showScanProgress(bool visible, int done, int total, const QString& text) {
    if (!visible) {
        scanProgress->hide();
        return;
    }
    // With the range 0..total, done counts finished steps, and text replaces the percentage drawn
    // on the bar.
    scanProgress->setRange(0, total);
    scanProgress->setValue(done);
    scanProgress->setFormat(text);
    scanProgress->show();
}

void ConsoleWindow::showLog() {
    // The button names the action that comes next: "Close" while logging, "Save" while not. The
    // file label follows logFileShown, while the caption follows logging itself.
    const bool on = m_controller.isLogging();
    logButton->setText(on ? QStringLiteral("Close") : QStringLiteral("Save"));
    logButton->setAccessibleName(on ? QStringLiteral("停止记录数据") : QStringLiteral("记录数据"));
    ui::showLabelText(logFileLabel, m_controller.logFileText());
    logFileLabel->setEnabled(m_controller.logFileShown());
    logFileCaption->setEnabled(on);
}

} // namespace qrx
