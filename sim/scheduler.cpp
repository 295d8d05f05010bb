/*
 * Keeps pending actions in a map ordered by due time and then id, plus a map from id to due time
 * so that cancel can rebuild the key; schedule, cancel and runDue keep the two maps in step. Each
 * change calls queueChanged, through which the real-time scheduler re-arms its one timer, while
 * the manual scheduler moves its clock through runDue's callback.
 */
#include "sim/scheduler.h"

#include <algorithm>

namespace qrx::sim {

Scheduler::Id Scheduler::schedule(Micros at, std::function<void()> action) {
    // Ids only grow, so within the key they break ties between equal times in the order the
    // actions were scheduled.
    const Id id = m_nextId++;
    m_queue.emplace(Key{at, id}, std::move(action));
    m_due.emplace(id, at);
    queueChanged();
    return id;
}

void Scheduler::cancel(Id id) {
    const auto it = m_due.find(id);
    if (it == m_due.end())
        return;
    m_queue.erase(Key{it->second, id});
    m_due.erase(it);
    queueChanged();
}

bool Scheduler::isPending(Id id) const {
    return m_due.contains(id);
}

Micros Scheduler::nextDue() const {
    return m_queue.empty() ? -1 : m_queue.begin()->first.first;
}

void Scheduler::runDue(Micros upTo, const std::function<void(Micros)>& setNow) {
    while (!m_queue.empty() && m_queue.begin()->first.first <= upTo) {
        // The node leaves both maps before its action runs, so the action may schedule or cancel
        // freely, and anything it adds that is due by upTo runs in this same loop.
        auto node = m_queue.extract(m_queue.begin());
        m_due.erase(node.key().second);
        setNow(node.key().first);
        node.mapped()();
    }
}

RealTimeScheduler::RealTimeScheduler(QObject* parent) : QObject(parent) {
    m_clock.start();
    connect(&m_timer, &PreciseTimer::timeout, this, &RealTimeScheduler::onTimer);
}

Micros RealTimeScheduler::now() const {
    return m_clock.nsecsElapsed() / 1000;
}

void RealTimeScheduler::queueChanged() {
    if (m_running)
        return; // onTimer re-arms when it is done
    const Micros due = nextDue();
    if (due < 0) {
        m_timer.stop();
        return;
    }
    // To the microsecond: a piece of a reply leaves when its last character
    // would be off the wire, not at the next whole millisecond.
    const Micros wait = std::max<Micros>(0, due - now());
    m_timer.start(std::chrono::microseconds(wait));
}

void RealTimeScheduler::onTimer() {
    m_running = true;
    runDue(now(), [](Micros) {});
    m_running = false;
    queueChanged();
}

void ManualScheduler::advanceTo(Micros t) {
    runDue(t, [this](Micros at) { m_now = std::max(m_now, at); });
    m_now = std::max(m_now, t);
}

void ManualScheduler::runUntilIdle(Micros limit) {
    while (pendingCount() > 0 && nextDue() <= limit)
        advanceTo(nextDue());
}

} // namespace qrx::sim
