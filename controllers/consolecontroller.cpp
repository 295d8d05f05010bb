#include "controllers/consolecontroller.h"

#include "controllers/prompts.h"
#include "model/clock.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "model/textfiles.h"
#include "protocol/consolerequests.h"
#include "protocol/numbers.h"
#include "protocol/texts.h"
#include "transport/portfactory.h"

#include <limits>

namespace qrx {

namespace {

QString choosePortText() {
    return QStringLiteral("请选择或输入串口");
}

} // namespace

ConsoleController::ConsoleController(const Services& s, QObject* parent)
    : LineController(s.ports, s.modules, parent), m_module(s.module), m_prompts(s.prompts),
      m_clockSource(s.clock) {
    for (Timer* t : {&m_poll, &m_scanTimer, &m_clock})
        t->setTimeSource(master().timeSource());
    m_poll.setPrecision(Timer::Precision::Precise);
    m_scanTimer.setPrecision(Timer::Precision::Precise);
    connect(&m_poll, &Timer::timeout, this, &ConsoleController::pollTick);
    connect(&m_scanTimer, &Timer::timeout, this, &ConsoleController::scanTick);
    connect(&m_clock, &Timer::timeout, this, &ConsoleController::clockTick);
    // The console's polling takes a reply as its receive threshold always
    // has: everything waiting once the reply's length has come.
    master().setReception(Master::Reception::Threshold);
    // A time-out only counts: the status keeps what it says. A refusal ends
    // its exchange with no reply, and counts as the time-out that the
    // console has always counted for it.
    connect(&master(), &Master::timedOut, this, &ConsoleController::countError);
    connect(&master(), &Master::refused, this, &ConsoleController::countError);

    // Start-up: COM1 at 9600, configured but not opened, polling stopped, the
    // clock running.
    configurePort();
    setPollingIntervals();
    m_clock.setInterval(1000);
    m_clock.start();
    clockTick();
}

ConsoleController::~ConsoleController() {
    m_log.abandon();
}

bool ConsoleController::lineIsNetwork() const {
    return isNetworkLine(m_portName);
}

bool ConsoleController::lineCarriesModbusTcp() const {
    return isModbusTcpLine(m_portName);
}

bool ConsoleController::masterCarriesModbusTcp() const {
    return master().port() && master().port()->carriesModbusTcp();
}

bool ConsoleController::configurePort() {
    if (m_portName.isEmpty()) {
        setStatus(choosePortText());
        return false;
    }
    return master().configure(m_portName, portSettings());
}

void ConsoleController::setPollingIntervals() {
    master().setTimeout(m_speed.replyTimeoutMs());
    m_poll.setInterval(m_speed.pollTickMs());
}

void ConsoleController::enter(LineState state) {
    m_poll.stop();
    m_scanTimer.stop();
    if (state != LineState::Scanning) {
        m_scan.stop();
        hideScanProgress();
    }
    if (m_state == LineState::Broadcasting && state != LineState::Broadcasting) {
        // What was not sent yet is dropped, and the status says what went.
        m_broadcastCodes.clear();
        master().stopTimeout();
        setStatus(QStringLiteral("已广播（地址0）：%1，%2条写命令已发出；"
                                 "模块对广播不应答，结果未经确认")
                      .arg(m_broadcastWhat)
                      .arg(m_broadcastSent));
    }
    // Address 0 stays chosen only while nothing else uses the line.
    if (state != LineState::Idle && state != LineState::Broadcasting)
        m_broadcastChosen = false;
    switch (state) {
    case LineState::Idle:
        break;
    case LineState::Polling:
        setPollingIntervals();
        m_poll.start();
        break;
    case LineState::Broadcasting:
        setPollingIntervals();
        m_poll.start();
        break;
    case LineState::Scanning:
        m_scanTimer.setInterval(m_speed.scanTickMs());
        master().setTimeout(m_speed.scanTimeoutMs());
        m_scanTimer.start();
        break;
    case LineState::Lent:
        master().stopTimeout();
        master().close();
        break;
    }
    m_state = state;
}

void ConsoleController::countError() {
    if (m_errorCount < std::numeric_limits<qint32>::max())
        ++m_errorCount;
    setErrorText(QString::number(m_errorCount));
}

void ConsoleController::setErrorText(const QString& text) {
    if (text == m_errorText)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged(m_errorText);
}

// ---------------------------------------------------------------- Run, Stop, End

void ConsoleController::run(const RunChoice& choice) {
    // The module is taken from the list when an entry is selected, else from
    // the typed address, which must be a slave address.
    std::optional<qint64> typed;
    if (choice.listSlot < 0) {
        typed = parseWhole(choice.typedAddress, 0, 255);
        if (!typed) {
            setStatus(QStringLiteral("软地址必须是0到255之间的整数，未开始运行"));
            return;
        }
    }
    if (m_portName.isEmpty()) {
        setStatus(choosePortText());
        return;
    }
    master().stopTimeout();
    ModuleDirectory& dir = modules();
    // The register counts follow the module chosen, not the last one the
    // scan happened to find; a module typed in keeps those of the last.
    int model = m_module.values().DeviceModel;
    if (choice.listSlot >= 0) {
        dir.setCurrentSlot(choice.listSlot);
        Q_EMIT addressShown(QString::number(dir.address()));
        Q_EMIT protocolShown(dir.ascii() ? 1 : 0);
        if (dir.current().model != 0)
            model = dir.current().model;
    } else {
        dir.setCurrentSlot(choice.listCount + 1);
        dir.current().protocol = choice.protocolIndex == 0 ? ModuleDirectory::Protocol::Rtu
                                                           : ModuleDirectory::Protocol::Ascii;
        dir.current().address = quint8(*typed);
    }
    m_runLine = m_portName;
    // A module typed in that the line's list knows runs with its model.
    if (choice.listSlot < 0)
        for (int slot = 0; slot < dir.foundCount() && dir.line() == m_portName; ++slot)
            if (dir.entry(slot).address == dir.address() &&
                dir.entry(slot).protocol == dir.current().protocol && dir.entry(slot).model != 0)
                model = dir.entry(slot).model;
    // Nothing of the module before stays on show: its readings, lamps,
    // system information, sensors and calibration.
    m_module.clear(model);
    m_calibration = {};
    Q_EMIT readingsCleared();
    m_stack.loadStartup();
    master().close();
    configurePort();
    // Modbus TCP has no ASCII: a module typed in is addressed by its unit id.
    if (choice.listSlot < 0 && masterCarriesModbusTcp())
        dir.current().protocol = ModuleDirectory::Protocol::Rtu;
    m_errorCount = 0;
    setErrorText(QString());
    Q_EMIT moduleSetupChanged();
    if (dir.address() == 0) {
        // No module answers the broadcast address: polling it would only
        // count time-outs, and its writes reach every module.
        enter(LineState::Idle);
        m_broadcastChosen = true;
        m_broadcastOutputs = {};
        m_broadcastControls = {};
        setStatus(QStringLiteral("地址0是广播地址，没有模块应答，不轮询；"
                                 "此时的写入将广播到线路上所有模块"));
        return;
    }
    enter(LineState::Polling);
}

void ConsoleController::refuseRunWithoutModule() {
    setStatus(QStringLiteral("未给出模块地址，未开始运行：请用 --address 指定，"
                             "或在“软地址”中输入后按“运 行”"));
}

void ConsoleController::stop() {
    if (m_state != LineState::Lent)
        enter(LineState::Idle);
    // Stopped is stopped, after address 0 too: writes wait for a Run.
    m_broadcastChosen = false;
}

void ConsoleController::end() {
    if (m_state != LineState::Lent)
        enter(LineState::Idle);
    m_poll.stop();
    m_scanTimer.stop();
    master().stopTimeout();
    m_log.abandon();
    master().close();
    Q_EMIT endRequested();
}

void ConsoleController::selectListed(int slot) {
    modules().setCurrentSlot(slot);
    Q_EMIT addressShown(QString::number(modules().address()));
}

// ---------------------------------------------------------------- polling

void ConsoleController::pollTick() {
    if (m_state == LineState::Broadcasting) {
        broadcastTick();
        return;
    }
    issue(m_stack.top());
    m_stack.pop();
}

ConsoleRequestValues ConsoleController::requestValues() const {
    const ModuleValues& m = m_module.values();
    ConsoleRequestValues v;
    v.deviceModel = m.DeviceModel;
    v.altLayout = m.ModAddrFlag != 0;
    v.sysAddress = m.SysAddress;
    v.baudByte = m.SysBaudByte;
    v.sensorByte = m.SysSensorByte;
    v.adjAD590 = m.SysAdjAD590;
    v.sensorCodes = m.SensorCode;
    v.calibration = m_calibration;
    v.output = m_pendingOutput;
    v.outputOn = m_pendingOutputOn;
    v.control = m_pendingControl;
    v.controlOn = m_pendingControlOn;
    return v;
}

void ConsoleController::issue(qint16 requestCode) {
    auto request = requestFor(requestCode, modules().address(), requestValues());
    if (!request) {
        setStatus(texts::noSuchFunction());
        return;
    }
    if (setsRoute(*request))
        m_route = request->routeRegister;
    request->routeRegister = m_route;
    send(*request);
}

bool ConsoleController::stopAfterFailure() {
    const bool wasRunning = m_poll.isActive() || m_scanTimer.isActive();
    master().stopTimeout();
    if (m_state != LineState::Lent)
        enter(LineState::Idle);
    return wasRunning;
}

QString ConsoleController::stoppedText() const {
    return QStringLiteral("，通讯已停止");
}

void ConsoleController::handleReply(const Reply& reply) {
    // Nobody answers a broadcast: what comes is no module's confirmation.
    if (m_broadcastChosen)
        return;
    const ConsoleReply d = decodeConsoleReply(reply.message, reply.request.routeRegister,
                                              m_module.values().DeviceModel);
    setStatus(d.status);
    m_module.apply(d.value);
    if (const auto* c = std::get_if<decoded::Calibration>(&d.value))
        for (int i = 0; i < c->count; ++i)
            m_calibration[i] = c->values[i];
    if (const auto* id = std::get_if<decoded::Identification>(&d.value); id && m_scan.active()) {
        // Every identification during a scan sets the device model.
        const int model = deviceModelFor(id->id);
        m_module.edit().DeviceModel = model;
        const int address = modules().address();
        if (const auto entry = m_scan.record(modules(), model)) {
            Q_EMIT moduleFound(*entry);
            setStatus(QStringLiteral("找到模块地址为:%1").arg(address));
        }
    }
    if (m_logging && std::holds_alternative<decoded::Measured>(d.value))
        writeLogRecord();
}

void ConsoleController::handleStale(const Reply& frame, const QString&) {
    // A reply notification all the same, counted and shown; but another
    // module's values are never taken for the module polled.
    notified(frame);
    setStatus(QStringLiteral("收到地址%1的应答，不是所询模块（地址%2）的，未采用")
                  .arg(frame.byte(0))
                  .arg(frame.request.address));
}

void ConsoleController::clockTick() {
    const QString text = qrx::clockText(m_clockSource.now());
    if (text == m_clockText)
        return;
    m_clockText = text;
    Q_EMIT clockChanged(m_clockText);
}

// ---------------------------------------------------------------- scan

void ConsoleController::scan() {
    Q_EMIT moduleListCleared();
    master().close();
    if (!configurePort())
        return;
    // What it finds belongs to the line scanned.
    modules().setLine(m_portName);
    enter(LineState::Scanning);
    m_scan.start(modules(), masterCarriesModbusTcp());
    showScanProgress();
}

void ConsoleController::scanTick() {
    switch (m_scan.tick(modules())) {
    case ModuleScan::Step::Ended:
        endScan();
        return;
    case ModuleScan::Step::Probe:
        issue(code::GetDeviceID);
        break;
    case ModuleScan::Step::Skip:
        break;
    }
    // A probe that could not be sent stopped the scan: its bar stays hidden.
    if (m_scan.active())
        showScanProgress();
}

void ConsoleController::endScan() {
    enter(LineState::Idle);
}

void ConsoleController::showScanProgress() {
    const int done = m_scan.ticksDone();
    const int secondsLeft = (m_scan.ticks() - done) * m_scanTimer.interval() / 1000;
    const QString protocol = m_scan.unitIdsOnly() ? QStringLiteral("TCP")
                             : m_scan.protocol() == ModuleDirectory::Protocol::Ascii
                                 ? QStringLiteral("ASCII")
                                 : QStringLiteral("RTU");
    // The serial scan's first two ticks concern address 0 and probe nothing.
    const bool probing = m_scan.unitIdsOnly() || done >= 3;
    const QString text = !probing ? QStringLiteral("剩余%1秒").arg(secondsLeft)
                                  : QStringLiteral("地址%1 %2 剩余%3秒")
                                        .arg(modules().address())
                                        .arg(protocol)
                                        .arg(secondsLeft);
    Q_EMIT scanProgressChanged(true, done, m_scan.steps(), text);
}

void ConsoleController::hideScanProgress() {
    Q_EMIT scanProgressChanged(false, 0, m_scan.steps(), QString());
}

// ---------------------------------------------------------------- hand-over

ConsoleController::LineLease ConsoleController::lendLine(bool stopClock) {
    // A lease still out is over: the line goes to the one who asks now.
    Lent lent;
    lent.id = ++m_leases;
    lent.before = m_lent ? m_lent->before : m_state;
    lent.clockRan = m_lent ? m_lent->clockRan : m_clock.isActive();
    m_lent = lent;
    // Nothing of the console may talk while another owns the line.
    enter(LineState::Lent);
    if (stopClock)
        m_clock.stop();
    Q_EMIT lineReleased();
    LineLease lease;
    lease.m_id = lent.id;
    return lease;
}

void ConsoleController::returnLine(LineLease& lease) {
    const quint64 id = std::exchange(lease.m_id, 0);
    if (id == 0 || !m_lent || m_lent->id != id)
        return;
    const Lent lent = *std::exchange(m_lent, std::nullopt);
    Q_EMIT lineTakenBack();
    master().stopTimeout();
    setPollingIntervals();
    enter(lent.before == LineState::Polling ? LineState::Polling : LineState::Idle);
    if (lent.clockRan)
        m_clock.start();
    configurePort();
}

void ConsoleController::takeLineBack() {
    if (!m_lent)
        return;
    LineLease lease;
    lease.m_id = m_lent->id;
    returnLine(lease);
    m_released = {};
}

// ---------------------------------------------------------------- data log

void ConsoleController::toggleLog() {
    if (m_logging) {
        stopLog();
        return;
    }
    const QString typed =
        m_prompts.input(QStringLiteral("存储文件名：(如果文件名没有扩展名，则自动加扩展名.DAT)"),
                        QStringLiteral("存储设置参数"), QStringLiteral("AutoTuning"));
    if (!typed.isEmpty())
        startLog(nameWithExtension(typed, QStringLiteral(".DAT")));
}

bool ConsoleController::startLog(const QString& path) {
    if (m_logging || !confirmNewFile(m_prompts, path))
        return false;
    const QString error = m_log.open(path, m_clockSource.now());
    if (!error.isEmpty()) {
        m_log.abandon();
        m_prompts.message(error, QString(), Prompts::Buttons::Ok);
        return false;
    }
    setLog(true, path, true);
    return true;
}

void ConsoleController::stopLog() {
    if (!m_logging)
        return;
    const QString error = m_log.close(m_clockSource.now());
    setLog(false, m_logFileText, false);
    if (!error.isEmpty())
        setStatus(error);
}

void ConsoleController::setLog(bool on, const QString& fileText, bool shown) {
    m_logging = on;
    m_logFileText = fileText;
    m_logFileShown = shown;
    Q_EMIT logChanged();
}

void ConsoleController::writeLogRecord() {
    const ModuleValues& m = m_module.values();
    const QString error = m_log.append(
        logRecord(m_clockSource.now(), m.ChannelValue, m.AuxValue, m.DeviceModel == 3));
    if (error.isEmpty())
        return;
    // The file stays as written so far; logging stops and polling goes on.
    setStatus(error + QStringLiteral("，已停止记录"));
    setLog(false, m_logFileText + QStringLiteral("（写入失败，已停止记录）"), true);
}

} // namespace qrx
