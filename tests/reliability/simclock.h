#pragma once

#include "model/clock.h"
#include "sim/scheduler.h"

namespace qrx::test {

// The local clock as the simulated line's time sees it: a fixed start plus
// the scheduler's time, so log records carry the time of their reply.
class SimClock final : public Clock {
public:
    explicit SimClock(const sim::Scheduler& scheduler) : m_scheduler(scheduler) {}
    QDateTime now() const override { return start.addMSecs(m_scheduler.now() / 1000); }
    QDateTime start{QDate(2026, 12, 12), QTime(8, 0, 0)};

private:
    const sim::Scheduler& m_scheduler;
};

// Resident set size of this process in KiB, from /proc/self/statm.
long residentKiB();

} // namespace qrx::test
