#include "controllers/alarmfeed.h"

#include "controllers/consolecontroller.h"
#include "controllers/eventtracker.h"
#include "controllers/poller.h"
#include "model/clock.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "transport/port.h"

#include <QFileInfo>

namespace qrx {

namespace {
constexpr int TimeoutsForLoss = 3; // as the poller: a module out after three in a row
}

QString alarmLineName(const QString& portName) {
    if (isNetworkLine(portName))
        return portName;
    const QString base = QFileInfo(portName).fileName();
    return base.isEmpty() ? portName : base;
}

AlarmFeed::AlarmFeed(EventTracker& tracker, Clock& clock, QObject* parent)
    : QObject(parent), m_tracker(tracker), m_clock(clock) {}

void AlarmFeed::followConsole(ConsoleController& console, ModuleState& module) {
    ConsoleController* c = &console;
    connect(&module, &ModuleState::changed, this, [this, c, &module](unsigned aspects) {
        // Only the console's own replies: not while another window has the line.
        if (!(aspects & ModuleState::Inputs) || !c->master().isOpen())
            return;
        m_tracker.update(m_clock.now(), alarmLineName(c->portName()), c->modules().address(),
                         module.values(), true);
    });
    connect(&console.master(), &Master::replied, this, [this, c](const Reply& r) {
        m_consoleTimeouts = 0;
        m_tracker.communication(m_clock.now(), alarmLineName(c->portName()), r.request.address,
                                true);
    });
    connect(&console.master(), &Master::refused, this, [this, c](const Request& r, quint8) {
        m_consoleTimeouts = 0;
        m_tracker.communication(m_clock.now(), alarmLineName(c->portName()), r.address, true);
    });
    connect(&console.master(), &Master::timedOut, this, [this, c](const Request& r, qsizetype) {
        // A scan's probes of empty addresses are no module's loss.
        if (c->isScanning())
            return;
        // Counted per module: Run on another starts again from none.
        if (r.address != m_consoleAddress) {
            m_consoleAddress = r.address;
            m_consoleTimeouts = 0;
        }
        if (++m_consoleTimeouts == TimeoutsForLoss)
            m_tracker.communication(m_clock.now(), alarmLineName(c->portName()), r.address, false);
    });
}

void AlarmFeed::followPoller(LinePoller& poller) {
    LinePoller* p = &poller;
    for (int i = 0; i < poller.moduleCount(); ++i) {
        connect(&poller.state(i), &ModuleState::changed, this, [this, p, i](unsigned aspects) {
            if (aspects & ModuleState::Inputs)
                m_tracker.update(m_clock.now(), p->lineName(), p->address(i), p->state(i).values(),
                                 true);
        });
    }
    connect(&poller, &LinePoller::statusChanged, this,
            [this, p](quint8 address, LinePoller::Status status) {
                // A failed line is said by the engine's message, not as every
                // module's loss.
                if (status == LinePoller::Status::Online || status == LinePoller::Status::Offline)
                    m_tracker.communication(m_clock.now(), p->lineName(), address,
                                            status == LinePoller::Status::Online);
            });
}

} // namespace qrx
