#pragma once

#include "sim/faults.h"
#include "sim/scheduler.h"
#include "sim/simmodule.h"
#include "transport/port.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qrx::sim {

// Something seen on the line, for logs and tests.
struct BusEvent {
    enum class Kind {
        Request, // a good frame for a module on the bus
        Reply,   // a module's reply going out (after any fault)
        Ignored, // bytes that no module answers
    };
    Kind kind = Kind::Ignored;
    Micros at = 0;
    int baud = 0;
    QByteArray bytes;
    QString note;
};

struct BusCounters {
    quint64 requests = 0;   // good frames for a module on the bus
    quint64 broadcasts = 0; // good frames for address 0 (executed, never answered)
    quint64 ignored = 0;    // bursts or frames that no module answered
};

// One RS-485 line with modules on it. A master puts bytes on the line with
// transmit() (in-process ports and gateways: the bytes then take their wire
// time) or received() (a pseudo-terminal or device: the bytes have already
// arrived), naming itself as `from` when several masters share the bus.
// A silence of 3.5 characters ends a frame; every module at that speed looks
// at it, and the one whose protocol and address match answers. The reply
// reaches the masters through delivered(), in pieces, each when its last byte
// would have come off the wire (10 bits a character), after a short
// turnaround, addressed to the master whose bytes ended the request. Frames
// at another speed, in another format than 8N1, with a bad check code or for
// an absent address go unanswered.
//
// Masters that name themselves take turns: while one master's request and
// its reply are on the line, another's bytes wait and go out once the line
// has been quiet for 3.5 characters, as a multi-port gateway queues them.
// Masters that do not name themselves share the line as on plain wire.
class SimBus final : public QObject {
    Q_OBJECT
public:
    explicit SimBus(Scheduler& scheduler, QObject* parent = nullptr);
    ~SimBus() override;

    SimModule& addModule(const ModuleConfig& config);
    qsizetype moduleCount() const { return qsizetype(m_modules.size()); }
    SimModule& module(qsizetype index) { return *m_modules.at(size_t(index)); }
    const SimModule& module(qsizetype index) const { return *m_modules.at(size_t(index)); }
    // The module that listens at this address in this protocol, if any.
    SimModule* findModule(int address, Protocol protocol);

    Scheduler& scheduler() { return m_scheduler; }

    void setFaults(const FaultSettings& settings) { m_faults.configure(settings); }
    FaultInjector& faults() { return m_faults; }
    // Faults of one module's replies only: its own injector, used instead of
    // the bus's (made on first use, with no faults).
    FaultInjector& faults(const SimModule& module);
    const FaultCounters& faultCounters() const { return m_faults.counters(); }
    const BusCounters& counters() const { return m_counters; }

    // Time between the end of a request and the start of its reply beyond
    // the 3.5-character silence (default 1 ms).
    void setTurnaround(Micros t) { m_turnaround = t; }
    // Shortest silence that ends a frame, for lines whose bytes come in late
    // chunks (USB adapters); the 3.5 characters of the line speed otherwise.
    void setMinimumFrameGap(Micros t) { m_minimumGap = t; }
    // Replies reach the masters in pieces of this many bytes (default 8).
    void setPieceSize(int bytes) { m_pieceSize = std::max(1, bytes); }
    // When the line is quiet again: the last reply off the wire and the
    // silence after it.
    Micros lineFreeAt() const { return m_lineFreeAt; }

    void transmit(const LineSettings& line, const QByteArray& bytes, QObject* from = nullptr);
    void received(const LineSettings& line, const QByteArray& bytes, QObject* from = nullptr);

    // Wire time of one character (10 bits) at `baud`.
    static Micros charTime(int baud);
    static Micros wireTime(int baud, qsizetype bytes) { return charTime(baud) * bytes; }

Q_SIGNALS:
    // Reply bytes arriving at the masters' end of the line, for the master
    // `to` that asked (null: a master that did not name itself). Every master
    // on the line hears them; one that named itself takes only its own.
    void delivered(int baud, const QByteArray& bytes, QObject* to);
    // The bytes of transmit() from `from` went onto the line (at once, or
    // after waiting for their turn); their last one is off the wire at `endsAt`.
    void onLine(QObject* from, qrx::sim::Micros endsAt);
    void traffic(const qrx::sim::BusEvent& event);

private:
    void put(const LineSettings& line, const QByteArray& bytes, QObject* from, bool onWire);
    bool lineBusy() const;
    bool waitForLine(const LineSettings& line, const QByteArray& bytes, QObject* from, bool onWire);
    void scheduleRelease();
    void release();
    Micros frameGap(int baud) const;
    void arrive(const LineSettings& line, const QByteArray& bytes, Micros arrivedBy, QObject* from);
    void endOfFrame();
    bool dispatch(Protocol protocol, const QByteArray& message, int baud, QObject* to);
    void send(const QByteArray& bytes, int baud, Micros start, QObject* to,
              qsizetype keepTogetherAt = -1);
    void later(Micros at, std::function<void()> action);
    void log(BusEvent::Kind kind, int baud, const QByteArray& bytes, const QString& note);

    Scheduler& m_scheduler;
    std::vector<std::unique_ptr<SimModule>> m_modules;
    FaultInjector m_faults;
    std::map<const SimModule*, std::unique_ptr<FaultInjector>> m_moduleFaults;
    BusCounters m_counters;
    Micros m_turnaround = millis(1);
    Micros m_minimumGap = 0;
    int m_pieceSize = 8;

    // The frame coming in.
    QByteArray m_burst;
    LineSettings m_burstLine;
    QPointer<QObject> m_burstFrom; // the master whose bytes came last

    // Taking turns on the line.
    struct Waiting {
        LineSettings line;
        QByteArray bytes;
        QPointer<QObject> from;
        bool named = false;
        bool onWire = false; // transmit() rather than received()
    };
    QPointer<QObject> m_owner; // the master whose exchange is on the line
    Micros m_lineFreeAt = 0;   // when the line is quiet again
    std::deque<Waiting> m_waiting;
    Scheduler::Id m_release = 0;
    Micros m_masterFreeAt = 0; // when the master's last byte is off the wire
    Scheduler::Id m_frameEnd = 0;
    AsciiScanner m_ascii;
    int m_asciiBaud = 0;
    Micros m_asciiLast = 0;

    std::set<Scheduler::Id> m_pending;

    // Replies kept back by the late fault, for the next request's window.
    struct LateReply {
        QByteArray bytes;
        int baud = 0;
        Micros gap = 0; // before the reply that follows
    };
    std::vector<LateReply> m_late;
};

} // namespace qrx::sim

Q_DECLARE_METATYPE(qrx::sim::BusEvent)
