#pragma once

#include "model/modulestate.h"
#include "protocol/consolereplies.h"
#include "protocol/request.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace qrx {

// A module's discrete state as an operator reads it: the upper- and
// lower-limit alarm bits of channels 0..7, the external inputs 0..3, the
// outputs 0..8 and the control output, and the channels' control enables.
struct DiscreteState {
    std::array<quint8, 8> upper{};  // DIState[0..7]
    std::array<quint8, 8> lower{};  // DIState[8..15]
    std::array<quint8, 4> inputs{}; // DIState[16..19]
    std::array<quint8, 9> outputs{};
    quint8 controlOutput = 0;                     // DOState[9]
    std::optional<std::array<quint8, 9>> enables; // EnConState[0..8]: models 2 and 3 only

    friend bool operator==(const DiscreteState&, const DiscreteState&) = default;
};

// The discrete state in `values`; the enables only when `withEnables`.
DiscreteState discreteState(const ModuleValues& values, bool withEnables);

// A module's discrete state, read.
struct StateReading {
    QDateTime time; // when the reply arrived
    QString line;
    quint8 address = 0;
    int model = 0;
    DiscreteState state;
    ModuleValues values;     // the module state it came from
    bool inputsRead = false; // the reply brought the alarm bits and inputs
};

// When and with which of the console's requests one module's discrete state
// is read besides its channel data. Models 2 and 3 carry it in every
// channel-data reply (registers 8..10), so they need no request of their
// own; any other model is asked with the console's three reads — inputs
// (GetDI: alarm bits and external inputs), outputs (GetDO) and the control
// output (GetControlEn) — once every interval, each in a turn of the module
// between two of its channel-data reads, so its readings keep at least half
// its turns. Such a module cannot report its enables.
class StateReads {
public:
    // `intervalMs` 0: never (readings only).
    explicit StateReads(int intervalMs = 0) : m_intervalMs(intervalMs) {}

    bool enabled() const { return m_intervalMs > 0; }
    // True when the channel data of `model` carries the state.
    static bool carriedByData(int model);

    // The request to send in the module's turn instead of its channel data,
    // if one is due at line time `nowMs`; the sequence moves on.
    std::optional<Request> next(quint8 address, int model, qint64 nowMs);
    // A decoded reply, applied to the module's state: true when it brought
    // part of the discrete state and the whole of it is now known.
    bool took(const ConsoleValue& value);
    // The whole state is known.
    bool known() const { return m_inputs && m_outputs && m_control; }

private:
    int m_intervalMs = 0;
    int m_step = 0;              // 0: GetDI next, 1: GetDO, 2: GetControlEn
    qint64 m_cycleStart = -1;    // line time of the last cycle's first request
    bool m_lastWasState = false; // the module's last turn read its state
    bool m_inputs = false;
    bool m_outputs = false;
    bool m_control = false;
};

} // namespace qrx

Q_DECLARE_METATYPE(qrx::StateReading)
