/*
 * A clock that reports whatever time the test stores in time.
 */
#pragma once

#include "model/clock.h"

namespace qrx::test {

class FakeClock final : public Clock {
public:
    QDateTime now() const override { return time; }
    QDateTime time{QDate(2026, 12, 12), QTime(9, 5, 7)};
};

} // namespace qrx::test
