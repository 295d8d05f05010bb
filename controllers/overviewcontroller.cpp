/*
 * Runs the overview of one line: it borrows the console's line, polls a list of modules through a
 * LinePoller it owns, and keeps one tile per module with readings, status and age. open() and
 * restart() build the list from the typed module text or from the console's line setup, then call
 * startPolling(); close() and choose() stop polling and return the lease, and choose() also has
 * the console run the chosen module. A one-second timer re-checks which tiles have gone stale,
 * while the poller's state and status signals update the tiles in between.
 */
#include "controllers/overviewcontroller.h"

#include "controllers/alarmfeed.h"
#include "controllers/consolecontroller.h"
#include "model/addresslist.h"
#include "model/clock.h"
#include "model/moduledirectory.h"
#include "protocol/numbers.h"
#include "transport/port.h"
#include "transport/portfactory.h"

#include <QFileInfo>

namespace qrx {

OverviewController::OverviewController(const PortFactory& ports, Clock& clock,
                                       ConsoleController& console, QObject* parent)
    : QObject(parent), m_ports(ports), m_clock(clock), m_console(console) {
    // The age timer fires every 1000 ms on the time source the port factory supplies.
    m_ages.setTimeSource(ports.timeSource());
    m_ages.setInterval(1000);
    connect(&m_ages, &Timer::timeout, this, &OverviewController::tickAges);
}

OverviewController::~OverviewController() {
    // No event loop may be left to delete it later.
    if (m_poller)
        m_poller->stop();
    m_poller.reset();
}

bool OverviewController::setModuleText(const QString& text, QString* error) {
    // Blank text is accepted without parsing and clears the list, so modulesToPoll() falls back to
    // the console's line; invalid text leaves the previous text in place.
    if (!text.trimmed().isEmpty()) {
        const ModuleList list = parseModuleList(text);
        if (!list.ok()) {
            if (error)
                *error = list.error;
            return false;
        }
    }
    m_moduleText = text.trimmed();
    return true;
}

void OverviewController::setPace(Pace pace) {
    m_pace = pace;
}

int OverviewController::interval() const {
    // Fast polls at LinePoller::LinePace; every other pace uses the console tick.
    return m_pace == Pace::Fast ? LinePoller::LinePace : LinePoller::ConsoleTick;
}

QList<OverviewModule> OverviewController::modulesToPoll(QString* error) const {
    // The module list of the line chosen in the console, with what its setup
    // knows of each module.
    const LineSetup line = m_console.lineSetup();
    QList<OverviewModule> list;
    auto add = [&](const ModuleSettings& settings, int slot) {
        OverviewModule m;
        m.address = settings.address;
        m.ascii = settings.ascii;
        m.slot = slot;
        m.model = settings.model;
        m.settings = settings;
        list << m;
    };
    // No typed list: every module of the line setup, each with its slot index.
    if (m_moduleText.isEmpty()) {
        for (int slot = 0; slot < line.modules.size(); ++slot)
            add(line.modules[slot], slot);
        if (list.isEmpty() && error)
            *error = QStringLiteral("没有可轮询的模块：请先扫描，或输入模块地址"
                                    "（如 1,3,5-9 或 1-4:rtu,17:ascii）");
        return list;
    }
    for (const ModuleListItem& item : parseModuleList(m_moduleText).modules) {
        // The list's module at that address, of the protocol named if any.
        int slot = -1;
        // The first slot with the address wins; when the item names no protocol, either protocol
        // matches.
        for (int s = 0; s < line.modules.size() && slot < 0; ++s) {
            const ModuleSettings& m = line.modules[s];
            if (m.address == item.address && (!item.ascii || m.ascii == *item.ascii))
                slot = s;
        }
        if (slot >= 0) {
            add(line.modules[slot], slot);
            continue;
        }
        // An address absent from the list's slots gets slot -1, RTU unless ASCII was named, and
        // the line's known settings for that address when line.module() has them.
        ModuleSettings typed;
        typed.address = quint8(item.address);
        typed.ascii = item.ascii.value_or(false);
        if (const ModuleSettings* known = line.module(typed.address, typed.ascii)) {
            // Its names and scale apply whatever protocol it is asked in.
            typed = *known;
            typed.ascii = item.ascii.value_or(false);
            // With the model at 0, takeState() takes the model from the poller once it reports a
            // nonzero one.
            typed.model = 0;
        }
        add(typed, -1);
    }
    return list;
}

bool OverviewController::open(QString* error) {
    // Already polling: nothing changes and the call succeeds.
    if (m_poller)
        return true;
    QString why;
    const QList<OverviewModule> list = modulesToPoll(&why);
    if (list.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    // The line has one master: the console lends it first.
    m_lease = m_console.lendLine(false);
    if (!startPolling(list, error)) {
        handBack();
        return false;
    }
    Q_EMIT opened();
    return true;
}

bool OverviewController::restart(QString* error) {
    if (!m_poller)
        return open(error);
    QString why;
    const QList<OverviewModule> list = modulesToPoll(&why);
    if (list.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    // The lease is kept across the restart; if the new start fails, the line goes back and
    // closed() is emitted, since nothing polls any more.
    stopPolling();
    if (!startPolling(list, error)) {
        handBack();
        Q_EMIT closed();
        return false;
    }
    return true;
}

bool OverviewController::startPolling(const QList<OverviewModule>& list, QString* error) {
    m_modules.assign(list.begin(), list.end());
    // One stale flag per module, so tickAges() can index both lists alike.
    m_stale.assign(m_modules.size(), false);
    m_pollingSince = m_clock.now();
    QList<LinePoller::PolledModule> polled;
    for (const OverviewModule& m : m_modules)
        polled << m;
    const QString port = m_console.portName();
    m_lineName = alarmLineName(port);
    m_poller = std::make_unique<LinePoller>(m_ports, m_clock, m_lineName, port, m_console.speed(),
                                            polled, interval());
    m_poller->setStateInterval(1000);
    // Each lambda captures its index i, which matches m_modules because the poller was given the
    // modules in the same order.
    for (int i = 0; i < count(); ++i)
        connect(&m_poller->state(i), &ModuleState::changed, this,
                [this, i](unsigned aspects) { takeState(i, aspects); });
    connect(m_poller.get(), &LinePoller::statusChanged, this, &OverviewController::takeStatus);
    connect(m_poller.get(), &LinePoller::message, this, &OverviewController::message);
    Q_EMIT modulesReset();
    Q_EMIT pollerStarted(m_poller.get());
    QString failed;
    // modulesReset() has already gone out with the new list, so a failed start is followed by a
    // second one with an empty list.
    if (!m_poller->start(&failed)) {
        stopPolling();
        m_modules.clear();
        m_stale.clear();
        m_ages.stop();
        Q_EMIT modulesReset();
        if (error)
            *error = failed;
        return false;
    }
    m_ages.start();
    return true;
}

void OverviewController::handBack() {
    m_console.returnLine(m_lease);
}

void OverviewController::stopPolling() {
    // The ages go on: the tiles left on show grow old and say so.
    if (!m_poller)
        return;
    m_poller->stop();
    // The engine may be inside one of its own signals: it goes once that returns.
    m_poller.release()->deleteLater();
}

void OverviewController::close() {
    if (!m_poller)
        return;
    stopPolling();
    handBack();
    Q_EMIT closed();
}

void OverviewController::choose(int index) {
    if (!m_poller || index < 0 || index >= count())
        return;
    const OverviewModule m = module(index);
    stopPolling();
    handBack();
    ConsoleController::RunChoice choice;
    // A typed module carries slot -1; protocol index 1 means ASCII, 0 RTU.
    choice.listSlot = m.slot;
    choice.listCount = m_console.modules().foundCount();
    choice.typedAddress = QString::number(m.address);
    choice.protocolIndex = m.ascii ? 1 : 0;
    m_console.run(choice);
    Q_EMIT moduleChosen(m.slot, m.address, m.ascii);
    Q_EMIT closed();
}

void OverviewController::takeState(int index, unsigned aspects) {
    if (!m_poller || index >= count())
        return;
    OverviewModule& m = m_modules[size_t(index)];
    const ModuleValues& v = m_poller->state(index).values();
    // While the poller reports model 0, the tile keeps the model it had.
    m.model = m_poller->model(index) ? m_poller->model(index) : m.model;
    if (aspects & ModuleState::Identification)
        m.identification = v.IdentificationText;
    if (aspects & ModuleState::Channels) {
        m.channelCount = v.ChannelCount;
        for (int c = 0; c < 8; ++c)
            m.channels[size_t(c)] = v.ChannelValue[size_t(c)];
        // Only channel readings renew lastReply, so the age counts from the last channel data.
        m.lastReply = m_clock.now();
    }
    if (aspects & ModuleState::Aux)
        m.aux = v.AuxValue;
    // DIState holds upper alarms in 0..7, lower alarms in 8..15 and the four inputs in 16..19.
    if (aspects & ModuleState::Inputs) {
        m.stateKnown = true;
        for (int c = 0; c < 8; ++c) {
            m.upper[size_t(c)] = v.DIState[size_t(c)];
            m.lower[size_t(c)] = v.DIState[size_t(8 + c)];
        }
        for (int k = 0; k < 4; ++k)
            m.inputs[size_t(k)] = v.DIState[size_t(16 + k)];
    }
    if (aspects & ModuleState::Outputs)
        m.outputs = v.DOState;
    Q_EMIT moduleChanged(index);
}

void OverviewController::takeStatus(quint8 address, LinePoller::Status status) {
    // Every tile with that address takes the status, so one address listed in both protocols shows
    // the same status on both tiles.
    for (int i = 0; i < count(); ++i) {
        if (m_modules[size_t(i)].address != address)
            continue;
        m_modules[size_t(i)].status = status;
        Q_EMIT moduleChanged(i);
    }
}

qint64 OverviewController::turnMs() const {
    // One round of the list: each module takes the larger of the poll interval and the speed's
    // poll tick. With 3 modules, a 100 ms interval and a 250 ms tick, the round is 750 ms.
    const int interval = m_poller && m_poller->interval() > 0 ? m_poller->interval() : 0;
    const qint64 request = qMax(interval, m_console.speed().pollTickMs());
    return request * qMax(1, count());
}

bool OverviewController::stale(int index) const {
    const OverviewModule& m = module(index);
    if (!m_poller)
        return true;
    if (m.status != LinePoller::Status::Online)
        return false; // said by its status
    // Before its first reading, counted from the start of polling.
    const qint64 age = m.lastReply.isValid()
                           ? ageMs(index)
                           : qMax<qint64>(0, m_pollingSince.msecsTo(m_clock.now()));
    // Stale after three rounds, but never under 3 s: a 750 ms round gives 3000 ms, 10 modules at
    // 250 ms give 7500 ms.
    return age > qMax<qint64>(3 * turnMs(), 3000);
}

void OverviewController::tickAges() {
    for (int i = 0; i < count() && size_t(i) < m_stale.size(); ++i) {
        const bool now = stale(i);
        if (now != m_stale[size_t(i)]) {
            m_stale[size_t(i)] = now;
            Q_EMIT moduleChanged(i);
        }
    }
    Q_EMIT agesChanged();
}

qint64 OverviewController::ageMs(int index) const {
    const QDateTime& t = module(index).lastReply;
    // -1 means no reading yet; ageText() turns it into an empty string.
    return t.isValid() ? qMax<qint64>(0, t.msecsTo(m_clock.now())) : -1;
}

QString OverviewController::ageText(qint64 ms) {
    if (ms < 0)
        return QString();
    // Whole units, rounded down: 59999 ms gives "59秒前", 125000 ms gives "2分钟前".
    const qint64 s = ms / 1000;
    if (s < 60)
        return QStringLiteral("%1秒前").arg(s);
    if (s < 3600)
        return QStringLiteral("%1分钟前").arg(s / 60);
    return QStringLiteral("%1小时前").arg(s / 3600);
}

QString OverviewController::statusText(int index) const {
    const OverviewModule& m = module(index);
    const QString age = ageText(ageMs(index));
    // Checked in order: not polling, then stale, then the poller's status.
    if (!m_poller)
        return age.isEmpty() ? QStringLiteral("未轮询") : QStringLiteral("已停止轮询 %1").arg(age);
    if (stale(index))
        return age.isEmpty() ? QStringLiteral("无新读数") : QStringLiteral("无新读数 %1").arg(age);
    switch (m.status) {
    case LinePoller::Status::Online:
        return age.isEmpty() ? QStringLiteral("在线") : QStringLiteral("在线 %1").arg(age);
    case LinePoller::Status::Offline:
        return age.isEmpty() ? QStringLiteral("离线（三次超时）")
                             : QStringLiteral("离线 %1").arg(age);
    case LinePoller::Status::LineDown:
        return age.isEmpty() ? QStringLiteral("线路故障") : QStringLiteral("线路故障 %1").arg(age);
    case LinePoller::Status::Unknown:
        break;
    }
    // Unknown, and any status not listed, reads as still waiting for an answer.
    return QStringLiteral("等待应答");
}

} // namespace qrx
