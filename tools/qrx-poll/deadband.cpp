#include "tools/qrx-poll/deadband.h"

#include <cmath>

namespace qrx::poll {

bool ReportByException::due(const Reading& r, const ModuleSettings& s, qint64 nowMs) {
    if (!s.deadband)
        return true;
    std::array<double, ModuleSettings::Channels> values{};
    for (int c = 0; c < ModuleSettings::Channels; ++c)
        values[size_t(c)] = s.converted ? s.value(c, r.channels[size_t(c)]) : r.channels[size_t(c)];
    const auto key = qMakePair(r.line, r.address);
    const auto it = m_last.find(key);
    bool publish = it == m_last.end();
    if (!publish && s.heartbeatS > 0 && nowMs - it->second.atMs >= qint64(s.heartbeatS) * 1000)
        publish = true;
    // A deadband of 0: any change at all. The values' own rounding is
    // allowed for, so that 0.1 steps of a scale of 0.1 count as 0.1.
    const double band = *s.deadband;
    const double slack = 1e-9 * std::max(1.0, band);
    for (int c = 0; !publish && c < ModuleSettings::Channels; ++c) {
        const double moved = std::abs(values[size_t(c)] - it->second.values[size_t(c)]);
        publish = band > 0 ? moved + slack >= band : moved > slack;
    }
    if (publish)
        m_last[key] = Last{values, nowMs};
    return publish;
}

void ReportByException::forget(const QString& line, quint8 address) {
    m_last.erase(qMakePair(line, address));
}

} // namespace qrx::poll
