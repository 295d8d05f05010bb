#pragma once

#include "model/modulestate.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <utility>

namespace qrx {

// One change of a module's condition: an alarm bit, an external input, or
// its communication. `raised` is true when the condition begins (the bit
// became 1, the module stopped answering) and false when it ends.
struct ModuleEvent {
    enum class Kind {
        UpperAlarm,    // upper-limit alarm of channel 0..7 (DIState[0..7])
        LowerAlarm,    // lower-limit alarm of channel 0..7 (DIState[8..15])
        Input,         // external input 0..3 (DIState[16..19])
        Communication, // the module stopped or started answering; channel -1
    };

    QDateTime time; // when the reply (or the missing reply) said so
    QString line;
    quint8 address = 0;
    Kind kind = Kind::Communication;
    int channel = -1;
    bool raised = true;

    friend bool operator==(const ModuleEvent&, const ModuleEvent&) = default;
};

// "upper", "lower", "input", "communication": the names records and
// messages use.
QString eventKindName(ModuleEvent::Kind kind);
// "上限报警", "下限报警", "外部输入", "通信中断": as an operator reads them.
QString eventKindText(ModuleEvent::Kind kind);
// "raised" / "cleared".
QString eventStateName(bool raised);
// "出现" / "消除".
QString eventStateText(bool raised);

// Turns the modules' successive states into events, for any number of
// modules on any number of lines (a module is its line name and address).
//
// Feed it every decoded state of a module with update(), telling it whether
// the state holds the module's discrete inputs (the reply brought
// DIState[0..19]: the channel data of models 2 and 3, or a discrete-input
// read; ModuleState::apply's Inputs aspect), and every loss and return of a
// module with communication(). It emits event() for each change:
//
// - The first state seen of a module is its baseline: an alarm or input
//   already active then is an event (raised), so an operator sees it; the
//   inactive ones are not events.
// - After that, every bit that changes is one event, in the order upper
//   alarms (channels 0..7), lower alarms, inputs.
// - A module that stops answering raises a communication event, one that
//   answers again clears it. A module whose first news is that it does not
//   answer raises one too; a first answer is no event. While a module is
//   silent its bits keep their last known values: when it answers again,
//   only what differs from them is an event.
//
// active() lists the conditions in force, each as the event that raised
// it, for an alarm list. The tracker is QtCore only; the poller and the
// console feed it from their own replies.
class EventTracker final : public QObject {
    Q_OBJECT
public:
    explicit EventTracker(QObject* parent = nullptr) : QObject(parent) {}

    // A decoded state of the module. `inputsKnown`: the state's DIState
    // holds what the module last reported; when false, nothing of it is
    // looked at (a reply without the inputs changes no condition).
    void update(const QDateTime& time, const QString& line, quint8 address,
                const ModuleValues& values, bool inputsKnown);
    // The module answered (true) or stopped answering (false).
    void communication(const QDateTime& time, const QString& line, quint8 address, bool online);
    // Forgets a module: no events, its conditions leave active().
    void forget(const QString& line, quint8 address);

    // The conditions in force, by line, address, kind and channel.
    QList<ModuleEvent> active() const;
    // Events emitted so far.
    quint64 eventCount() const { return m_count; }

Q_SIGNALS:
    void event(const qrx::ModuleEvent& event);

private:
    static constexpr int Bits = 20;
    struct Tracked {
        bool baseline = false; // the inputs have been seen once
        std::array<quint8, Bits> bits{};
        std::array<QDateTime, Bits> since{}; // when each active bit was raised
        std::optional<bool> online;
        QDateTime offlineSince;
    };
    using Key = std::pair<QString, quint8>;

    void emitEvent(const QDateTime& time, const Key& key, ModuleEvent::Kind kind, int channel,
                   bool raised);
    static ModuleEvent::Kind kindOfBit(int bit);
    static int channelOfBit(int bit);

    std::map<Key, Tracked> m_modules;
    quint64 m_count = 0;
};

} // namespace qrx

Q_DECLARE_METATYPE(qrx::ModuleEvent)
