#pragma once

#include <QDateTime>

namespace qrx {

// The local clock, as the clock display and the data log read it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// "yyyy年mm月dd日    hh:mm:ss" (four blanks), as the clock and the log show it.
inline QString clockText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy年MM月dd日    HH:mm:ss"));
}
// "hh:mm:ss".
inline QString timeText(const QDateTime& t) {
    return t.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace qrx
