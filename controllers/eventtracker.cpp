/*
 * Turns each module's successive input bits and its answer or silence reports into ModuleEvent
 * signals, keeping one record per module in a map keyed by line name and address. update()
 * compares the 20 DIState bits with the ones stored before, communication() compares the answering
 * state, and both go through emitEvent(), which builds, counts and emits each event. active()
 * rebuilds the conditions in force from the stored bits and timestamps. The free functions map
 * kinds and states to record names and to operator wording.
 */
#include "controllers/eventtracker.h"

namespace qrx {

// Communication, and any value outside the listed kinds, falls through to "communication".
QString eventKindName(ModuleEvent::Kind kind) {
    switch (kind) {
    case ModuleEvent::Kind::UpperAlarm:
        return QStringLiteral("upper");
    case ModuleEvent::Kind::LowerAlarm:
        return QStringLiteral("lower");
    case ModuleEvent::Kind::Input:
        return QStringLiteral("input");
    case ModuleEvent::Kind::Communication:
        break;
    }
    return QStringLiteral("communication");
}

QString eventKindText(ModuleEvent::Kind kind) {
    switch (kind) {
    case ModuleEvent::Kind::UpperAlarm:
        return QStringLiteral("上限报警");
    case ModuleEvent::Kind::LowerAlarm:
        return QStringLiteral("下限报警");
    case ModuleEvent::Kind::Input:
        return QStringLiteral("外部输入");
    case ModuleEvent::Kind::Communication:
        break;
    }
    return QStringLiteral("通信中断");
}

QString eventStateName(bool raised) {
    return raised ? QStringLiteral("raised") : QStringLiteral("cleared");
}

QString eventStateText(bool raised) {
    return raised ? QStringLiteral("出现") : QStringLiteral("消除");
}

// Bits 0..7 are upper alarms, 8..15 lower alarms, 16 and above inputs; bit 11, for example, is a
// lower alarm.
ModuleEvent::Kind EventTracker::kindOfBit(int bit) {
    if (bit < 8)
        return ModuleEvent::Kind::UpperAlarm;
    if (bit < 16)
        return ModuleEvent::Kind::LowerAlarm;
    return ModuleEvent::Kind::Input;
}

int EventTracker::channelOfBit(int bit) {
    // Alarm bits wrap every eight, inputs count from 16: bit 11 gives channel 3, bit 18 gives
    // input 2.
    return bit < 16 ? bit % 8 : bit - 16;
}

void EventTracker::emitEvent(const QDateTime& time, const Key& key, ModuleEvent::Kind kind,
                             int channel, bool raised) {
    ModuleEvent e;
    e.time = time;
    e.line = key.first;
    e.address = key.second;
    e.kind = kind;
    e.channel = channel;
    e.raised = raised;
    ++m_count;
    Q_EMIT event(e);
}

void EventTracker::update(const QDateTime& time, const QString& line, quint8 address,
                          const ModuleValues& values, bool inputsKnown) {
    if (!inputsKnown)
        return;
    const Key key{line, address};
    Tracked& t = m_modules[key];
    // A module never seen with inputs is compared against all-zero bits, so on its baseline only
    // its active bits become raised events.
    const bool first = !t.baseline;
    t.baseline = true;
    for (int bit = 0; bit < Bits; ++bit) {
        const quint8 now = values.DIState[size_t(bit)] ? 1 : 0;
        const quint8 before = first ? 0 : t.bits[size_t(bit)];
        t.bits[size_t(bit)] = now;
        if (now == before)
            continue;
        // The time is kept only when a bit rises; a cleared bit keeps its old time, which active()
        // skips because the bit is 0.
        if (now)
            t.since[size_t(bit)] = time;
        emitEvent(time, key, kindOfBit(bit), channelOfBit(bit), now != 0);
    }
}

void EventTracker::communication(const QDateTime& time, const QString& line, quint8 address,
                                 bool online) {
    const Key key{line, address};
    Tracked& t = m_modules[key];
    // An unknown state counts as online, so a first report of online emits nothing while a first
    // report of offline raises an event.
    const bool wasOnline = t.online.value_or(true);
    t.online = online;
    if (online == wasOnline)
        return;
    if (!online)
        t.offlineSince = time;
    emitEvent(time, key, ModuleEvent::Kind::Communication, -1, !online);
}

void EventTracker::forget(const QString& line, quint8 address) {
    // Erasing drops both the bits and the answering state; a later update() treats the module as
    // new and takes a fresh baseline.
    m_modules.erase(Key{line, address});
}

QList<ModuleEvent> EventTracker::active() const {
    QList<ModuleEvent> out;
    // Events come in the map's key order (line, then address), each module's bits in ascending
    // order, its communication event last.
    for (const auto& [key, t] : m_modules) {
        auto add = [&](const QDateTime& since, ModuleEvent::Kind kind, int channel) {
            ModuleEvent e;
            e.time = since;
            e.line = key.first;
            e.address = key.second;
            e.kind = kind;
            e.channel = channel;
            e.raised = true;
            out << e;
        };
        for (int bit = 0; bit < Bits; ++bit)
            if (t.bits[size_t(bit)])
                add(t.since[size_t(bit)], kindOfBit(bit), channelOfBit(bit));
        // True only when the state is known and offline; a module never reported stays out.
        if (t.online == false)
            add(t.offlineSince, ModuleEvent::Kind::Communication, -1);
    }
    return out;
}

} // namespace qrx
