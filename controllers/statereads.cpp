/*
 * Maps a module's raw state into the operator's view and paces the extra state reads of models
 * whose channel data lacks that state. next steps through the inputs, outputs and control-enable
 * reads, one per module turn, and took records which parts of the state have arrived.
 */
#include "controllers/statereads.h"

#include "protocol/consolerequests.h"

#include <utility>

namespace qrx {

DiscreteState discreteState(const ModuleValues& v, bool withEnables) {
    DiscreteState s;
    for (size_t i = 0; i < 8; ++i) {
        s.upper[i] = v.DIState[i] ? 1 : 0;
        s.lower[i] = v.DIState[8 + i] ? 1 : 0;
    }
    for (size_t i = 0; i < 4; ++i)
        s.inputs[i] = v.DIState[16 + i] ? 1 : 0;
    for (size_t i = 0; i < 9; ++i)
        s.outputs[i] = v.DOState[i] ? 1 : 0;
    s.controlOutput = v.DOState[9] ? 1 : 0;
    if (withEnables) {
        std::array<quint8, 9> e{};
        for (size_t i = 0; i < 9; ++i)
            e[i] = v.EnConState[i] ? 1 : 0;
        s.enables = e;
    }
    return s;
}

bool StateReads::carriedByData(int model) {
    // A model whose channel data spans 11 or more registers reaches registers 8..10, which hold
    // the state.
    return dataRegisterCount(model) >= 11;
}

std::optional<Request> StateReads::next(quint8 address, int model, qint64 nowMs) {
    if (!enabled() || carriedByData(model))
        return std::nullopt;
    // Every other turn of the module reads its channel data.
    if (std::exchange(m_lastWasState, false))
        return std::nullopt;
    if (m_step == 0) {
        // A cycle begins only at step 0, once the interval has passed since the last cycle began;
        // with m_cycleStart at -1, the first cycle begins at once.
        if (m_cycleStart >= 0 && nowMs - m_cycleStart < m_intervalMs)
            return std::nullopt;
        m_cycleStart = nowMs;
    }
    const int step = m_step;
    // The steps go 0, 1, 2 and then wrap to 0.
    m_step = (m_step + 1) % 3;
    m_lastWasState = true;
    switch (step) {
    case 0:
        return getDI(address);
    case 1:
        return getDO(address);
    default:
        break;
    }
    return getControlEn(address);
}

bool StateReads::took(const ConsoleValue& value) {
    if (const auto* d = std::get_if<decoded::Measured>(&value)) {
        // Registers 8..10 together: alarm bits and inputs, outputs, enables.
        if (d->status && d->alarms && d->outputs)
            m_inputs = m_outputs = m_control = true;
    } else if (std::holds_alternative<decoded::Inputs>(value)) {
        m_inputs = true;
    } else if (std::holds_alternative<decoded::Outputs>(value)) {
        m_outputs = true;
    } else if (std::holds_alternative<decoded::ControlEnable>(value)) {
        m_control = true;
    } else {
        // Other replies leave every flag as it is and give false, even when the state is already
        // known.
        return false;
    }
    return known();
}

} // namespace qrx
