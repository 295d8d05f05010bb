#pragma once

#include <QtGlobal>

namespace qrx::sim {

// A small deterministic generator (SplitMix64): the same seed gives the same
// numbers on every platform and compiler, which the standard distributions do
// not promise.
class Random {
public:
    explicit Random(quint64 seed = 0) : m_state(seed) {}

    quint64 next() {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [0, n); 0 when n <= 0.
    int below(int n) { return n <= 0 ? 0 : int(next() % quint64(n)); }

private:
    quint64 m_state;
};

} // namespace qrx::sim
