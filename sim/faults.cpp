/*
 * Names the fault kinds, parses a fault list into per-kind probabilities, and damages replies with
 * them. A FaultInjector is configured from FaultSettings. For each reply the caller first calls
 * choose(), which counts the reply and takes the fault from the forced queue or from the seeded
 * generator. It then calls apply(), which turns the framed reply into the bursts that go onto the
 * line, a held-back late reply or an extra delay. Choosing, corruption, truncation and noise all
 * draw from one generator, so the same seed and the same calls give the same faults.
 */
#include "sim/faults.h"

#include <QStringList>

namespace qrx::sim {

const char* faultName(Fault f) {
    switch (f) {
    case Fault::None:
        return "none";
    case Fault::Corrupt:
        return "corrupt";
    case Fault::Drop:
        return "drop";
    case Fault::Truncate:
        return "truncate";
    case Fault::Delay:
        return "delay";
    case Fault::NoiseBefore:
        return "noise-before";
    case Fault::NoiseAfter:
        return "noise-after";
    case Fault::Exception:
        return "exception";
    case Fault::Duplicate:
        return "duplicate";
    case Fault::Late:
        return "late";
    }
    // Reached only for a value outside the enum, since the switch names every kind.
    return "none";
}

bool FaultSettings::any() const {
    // Index 0 is Fault::None, so its entry is skipped and never counts as a fault.
    for (int i = 1; i < kFaultKinds; ++i)
        if (probability[size_t(i)] > 0)
            return true;
    return false;
}

quint64 FaultCounters::total() const {
    quint64 sum = 0;
    // Index 0 counts replies that got no fault, so it is left out of the total.
    for (int i = 1; i < kFaultKinds; ++i)
        sum += injected[size_t(i)];
    return sum;
}

std::optional<FaultSettings> parseFaults(const QString& text, QString* error) {
    FaultSettings s;
    auto fail = [&](const QString& why) -> std::optional<FaultSettings> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    double sum = 0;
    // Empty items, as from a trailing comma, are skipped. When a key repeats, its last value is
    // kept.
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            return fail(QStringLiteral("故障项“%1”缺少“=值”").arg(item));
        const QString key = item.left(eq).trimmed();
        const QString value = item.mid(eq + 1).trimmed();
        bool ok = false;
        if (key == QLatin1String("delay-ms")) {
            const qint64 ms = value.toLongLong(&ok);
            if (!ok || ms < 0 || ms > 600000)
                return fail(QStringLiteral("delay-ms 须为 0 到 600000 的整数: %1").arg(value));
            s.delay = millis(ms);
            continue;
        }
        if (key == QLatin1String("late-gap-ms")) {
            const qint64 ms = value.toLongLong(&ok);
            if (!ok || ms < 0 || ms > 600000)
                return fail(QStringLiteral("late-gap-ms 须为 0 到 600000 的整数: %1").arg(value));
            s.lateGap = millis(ms);
            continue;
        }
        // The loop starts at 1, so "none=..." falls through as an unknown fault type.
        int index = -1;
        for (int i = 1; i < kFaultKinds; ++i)
            if (key == QLatin1String(faultName(Fault(i))))
                index = i;
        if (index < 0)
            return fail(QStringLiteral("未知的故障类型: %1").arg(key));
        const double p = value.toDouble(&ok);
        if (!ok || p < 0 || p > 1)
            return fail(QStringLiteral("故障概率须在 0 到 1 之间: %1=%2").arg(key, value));
        // sum follows the total of the current values, so a repeated key replaces its earlier
        // value: drop=0.5,drop=0.2 adds 0.5, then 0.2−0.5, leaving 0.2.
        sum += p - s.probability[size_t(index)];
        s.probability[size_t(index)] = p;
    }
    // The small tolerance lets lists such as 0.1+0.2+0.7, which add to exactly 1 in decimal, pass
    // despite binary rounding.
    if (sum > 1.0 + 1e-9)
        return fail(QStringLiteral("故障概率之和不能超过 1"));
    return s;
}

FaultInjector::FaultInjector(const FaultSettings& settings) {
    configure(settings);
}

void FaultInjector::configure(const FaultSettings& settings) {
    m_settings = settings;
    // Reseeding restarts the fault sequence, with the seed mixed with a fixed constant. Faults
    // queued by forceNext before this call are dropped.
    m_random = Random(settings.seed ^ 0xFA017FA017ull);
    m_forced.clear();
}

Fault FaultInjector::choose() {
    // Every call counts one reply, including replies that get no fault.
    ++m_counters.replies;
    Fault f = Fault::None;
    // Forced faults come first, in the order they were queued, and use no random draw.
    if (!m_forced.empty()) {
        f = m_forced.front();
        m_forced.pop_front();
    } else if (m_settings.any()) {
        // One draw walks the probabilities in enum order. With corrupt=0.1 and drop=0.2, u=0.25
        // leaves 0.15 after corrupt and −0.05 after drop, so the fault is Drop. Any u of 0.3 or
        // more leaves None.
        double u = m_random.uniform();
        for (int i = 1; i < kFaultKinds; ++i) {
            u -= m_settings.probability[size_t(i)];
            if (u < 0) {
                f = Fault(i);
                break;
            }
        }
    }
    // Counted at its own index, None included.
    ++m_counters.injected[size_t(f)];
    return f;
}

QByteArray FaultInjector::noise() {
    // Noise comes from the same generator as the fault choice, so it too repeats with the seed.
    QByteArray bytes(1 + m_random.below(6), '\0');
    for (auto& b : bytes)
        b = char(m_random.below(256));
    return bytes;
}

FaultedReply FaultInjector::apply(Fault fault, const QByteArray& frame, Protocol protocol) {
    FaultedReply out;
    out.fault = fault;
    switch (fault) {
    case Fault::None:
    case Fault::Exception: // the frame is already the exception reply
        out.transmissions << frame;
        break;
    case Fault::Corrupt: {
        QByteArray bad = frame;
        // In RTU any byte may be hit, the CRC included. A single flipped bit always makes the
        // CRC-16 check fail.
        if (protocol == Protocol::Rtu) {
            const int at = m_random.below(int(bad.size()));
            bad[at] = char(quint8(bad[at]) ^ (1 << m_random.below(8)));
        } else {
            // ":" and the digits; the low four bits of a digit always change
            // the value it stands for. CR LF carry nothing a master checks.
            const int at = m_random.below(int(bad.size()) - 2);
            bad[at] = char(quint8(bad[at]) ^ (1 << m_random.below(4)));
        }
        out.transmissions << bad;
        break;
    }
    // Nothing is sent now and nothing is held back, so the master sees only silence.
    case Fault::Drop:
        break;
    case Fault::Truncate:
        // The cut falls after a random count of bytes, starting at one byte.
        out.transmissions << frame.left(1 + m_random.below(int(frame.size()) - 1));
        break;
    case Fault::Delay:
        // The frame goes out whole and unchanged, only settings.delay later than usual.
        out.extraDelay = m_settings.delay;
        out.transmissions << frame;
        break;
    case Fault::NoiseBefore:
        out.transmissions << noise() + frame;
        break;
    case Fault::NoiseAfter:
        out.transmissions << frame + noise();
        // Marks the boundary between reply and noise, for example 8 for an 8-byte RTU reply, so
        // the burst is not split at the reply's end.
        out.keepTogetherAt = frame.size();
        break;
    case Fault::Duplicate:
        // Two separate bursts, each a complete copy of the frame.
        out.transmissions << frame << frame;
        break;
    case Fault::Late:
        // Nothing goes out now. The caller sends late in the next request's window.
        out.late = frame;
        break;
    }
    return out;
}

} // namespace qrx::sim
