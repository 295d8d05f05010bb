#pragma once

#include "sim/modbusframe.h"
#include "sim/random.h"
#include "sim/scheduler.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <deque>
#include <optional>

namespace qrx::sim {

// What can go wrong with one reply on the line.
enum class Fault {
    None,
    Corrupt,     // one bit of one byte flipped
    Drop,        // no reply at all
    Truncate,    // only the first part of the reply
    Delay,       // the reply comes, but only after FaultSettings::delay
    NoiseBefore, // stray bytes just before the reply
    NoiseAfter,  // stray bytes right after the reply
    Exception,   // the module says it is busy (exception 6) and does nothing
    Duplicate,   // the same reply twice
    // The reply is kept back and comes in the next request's window, before
    // that request's own reply (FaultSettings::lateGap after it): a slow
    // module, or a gateway that buffers, answering after the master gave up
    // on it and asked the next module.
    Late,
};
constexpr int kFaultKinds = 10;
const char* faultName(Fault f); // "corrupt", "drop", ... ("none")

// Probability of each fault per reply (at most one fault per reply, so the
// probabilities must add up to 1 or less), the extra delay of a delayed reply,
// the silence between a late reply and the reply it comes before, and the
// seed that makes every run the same.
struct FaultSettings {
    std::array<double, kFaultKinds> probability{}; // indexed by Fault
    Micros delay = millis(1200);                   // past the console's reply time-out at any speed
    Micros lateGap = millis(10);                   // after a late reply, before the next one
    quint64 seed = 1;

    double& operator[](Fault f) { return probability[size_t(f)]; }
    double operator[](Fault f) const { return probability[size_t(f)]; }
    bool any() const;
};

// Parses "corrupt=0.02,drop=0.02,delay-ms=1500" (keys: the fault names,
// delay-ms and late-gap-ms). On failure returns nullopt and sets `error` to a one-line reason.
std::optional<FaultSettings> parseFaults(const QString& text, QString* error);

// How many replies went out and what was done to them.
struct FaultCounters {
    quint64 replies = 0; // replies that the modules produced
    std::array<quint64, kFaultKinds> injected{};
    quint64 operator[](Fault f) const { return injected[size_t(f)]; }
    quint64 total() const; // all faults injected
};

// One damaged (or clean) reply as it goes onto the line.
struct FaultedReply {
    Fault fault = Fault::None;
    QList<QByteArray> transmissions; // each goes out as one burst; empty = nothing sent now
    QByteArray late;                 // Late: the reply, for the next request's window
    Micros extraDelay = 0;           // before the first transmission
    // No piece of the first transmission may end right here: the bytes on
    // either side reach the master together (noise glued to the reply).
    qsizetype keepTogetherAt = -1;
};

// Decides, from its own seeded generator, which fault (if any) hits each
// reply, and applies it to the framed reply.
class FaultInjector {
public:
    explicit FaultInjector(const FaultSettings& settings = {});

    void configure(const FaultSettings& settings); // also restarts the generator
    const FaultSettings& settings() const { return m_settings; }
    // The next replies get these faults, whatever the probabilities say.
    void forceNext(Fault fault) { m_forced.push_back(fault); }

    // Chooses the fault for the next reply and counts it. Exception is chosen
    // before the module acts: the module then does not execute the request.
    Fault choose();
    // Applies `fault` to a framed reply (`protocol` matters for corruption:
    // in ASCII only the hex digits and ":" are hit, never CR LF).
    FaultedReply apply(Fault fault, const QByteArray& frame, Protocol protocol);

    const FaultCounters& counters() const { return m_counters; }
    void resetCounters() { m_counters = {}; }

private:
    QByteArray noise();

    FaultSettings m_settings;
    Random m_random;
    std::deque<Fault> m_forced;
    FaultCounters m_counters;
};

} // namespace qrx::sim
