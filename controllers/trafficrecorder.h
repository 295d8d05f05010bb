#pragma once

#include <QObject>
#include <QString>

namespace qrx {
class Clock;
class Master;
class TrafficLog;

// Puts what the masters of the lines report into the traffic log, one row
// per frame or event, stamped by the clock: the requests that go out, the
// replies, refusals, stale frames (another request's answer, with why),
// time-outs, bytes that make no reply or that nothing asked for, and a port
// that fails. Each master is named by its port and
// the one who talks on it ("控制台", "控制参数", "报警参数").
class TrafficRecorder final : public QObject {
    Q_OBJECT
public:
    TrafficRecorder(TrafficLog& log, const Clock& clock, QObject* parent = nullptr);

    void watch(Master& master, const QString& owner);

private:
    TrafficLog& m_log;
    const Clock& m_clock;
};

} // namespace qrx
