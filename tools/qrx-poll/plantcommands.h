#pragma once

#include "controllers/poller.h"
#include "model/moduletable.h"
#include "tools/qrx-poll/journal.h"
#include "tools/qrx-poll/staterecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace qrx {
class Clock;
}

namespace qrx::poll {
class MqttPublisher;

// What became of a command: "done", "refused", "not_allowed", "failed",
// "timeout".
enum class CommandOutcome { Done, Refused, NotAllowed, Failed, Timeout };
QString outcomeName(CommandOutcome outcome);

// A command understood from the last two levels of its topic
// (…/set/<kind>/<index>) and its payload, for a module with `settings`:
// the write to make, or why it is refused before anything goes on the
// line. `kind` and `channel` name the target for records ("output", 3), as
// far as the topic names one.
struct Understood {
    std::optional<LinePoller::Write> write;
    CommandOutcome outcome = CommandOutcome::Refused; // when there is no write
    QString reason;
    QString kind = QStringLiteral("command");
    int channel = -1;
};
// output/N and enable/N (0..8): ON or OFF (any case, blanks around it
// allowed). setpoint/N (0..7): a decimal number within the module's
// setpoint_min..setpoint_max, in the unit of its values; with a scale or an
// offset it is converted back to the register's units, rounded to the
// nearest (halves to even), and the register's value must fit 16 bits
// (−32768..32767), its value in the unit within the limits again.
Understood understandCommand(const QString& kind, const QString& index, const QByteArray& payload,
                             const ModuleSettings& settings);
// The value a set temperature's register stands for, as JSON writes it:
// in the module's unit when converted (with its decimals), else raw.
QByteArray setpointText(const ModuleSettings& settings, int channel, qint16 raw);

// The plant's commands for the modules of this poller's lines, over MQTT:
//
//   PREFIX/LINE/ADDRESS/set/output/N    ON | OFF
//   PREFIX/LINE/ADDRESS/set/enable/N    ON | OFF
//   PREFIX/LINE/ADDRESS/set/setpoint/N  a number
//
// Subscribed (as MqttPublisher::subscribeCommands) only when some module
// allows writes. A command for an address the line does not poll is left
// to whoever polls it, as is one for a module of a line this poller could
// not reach (setBrokerFilter()). Every other command is answered on
// PREFIX/LINE/ADDRESS/result (JSON: time, line, address, topic, value,
// outcome, reason, and its seq from the queue) and recorded as an event.
// Refused before the line: a retained command (answered and said once per
// topic: it would be carried out again at every connection; an empty one,
// which clears it, is no command), a module or a
// kind of write that is not allowed, a command understandCommand() refuses,
// a line that is down ("线路断开"). The others go to the line's poller in
// the order they came, one module's at a time, each target (a module's
// output N, enable N, setpoint N) written at most once a second: a newer
// command for a target whose write waits takes its place, the older one
// answered as dropped.
class PlantCommands final : public QObject {
    Q_OBJECT
public:
    struct Line {
        QString name; // as in topics
        LinePoller* poller = nullptr;
        QList<ModuleSettings> modules;
    };
    using Record = std::function<void(const CommandEvent&)>;

    // A target's writes at least this far apart.
    static constexpr int SpacingMs = 1000;

    PlantCommands(MqttPublisher& mqtt, Clock& clock, const QList<Line>& lines, Record record,
                  QObject* parent = nullptr);
    ~PlantCommands() override;

    // Which modules this poller speaks for on the broker (InstanceTopics):
    // while its line is down, a module it has never reached (its port held
    // by another poller) has its commands left to the other poller.
    void setBrokerFilter(std::function<bool(const QString& line, quint8 address)> filter) {
        m_brokerFilter = std::move(filter);
    }
    // Some module of the lines allows writes.
    static bool anyAllowed(const QList<Line>& lines);
    // The topic filters subscribed to: one per line, when any module allows writes.
    const QList<QByteArray>& filters() const { return m_filters; }
    quint64 answered() const { return m_answered; }

Q_SIGNALS:
    // For the operator's journal: a retained command refused.
    void message(const QString& text, qrx::poll::Priority priority);

private:
    struct Pending {
        quint64 id = 0;
        QByteArray topic;
        QString value;
        QString kind;
        int channel = -1;
        LinePoller::Write write;
    };
    struct Module {
        QString line;
        quint8 address = 0;
        LinePoller* poller = nullptr;
        ModuleSettings settings;
        std::deque<Pending> waiting;
        std::optional<Pending> onLine;
        std::map<std::pair<int, int>, qint64> lastWrite; // target -> ms
        QTimer spacing;
    };
    using Key = std::pair<QString, quint8>;

    void received(const QByteArray& topic, const QByteArray& payload, bool retained);
    void pump(Module& m);
    void written(Module& m, const LinePoller::WriteResult& result);
    void dropWaiting(Module& m, const QString& reason);
    void answer(const Module& m, const QByteArray& topic, const QString& value, const QString& kind,
                int channel, CommandOutcome outcome, const QString& reason);

    MqttPublisher& m_mqtt;
    Clock& m_clock;
    Record m_record;
    std::function<bool(const QString&, quint8)> m_brokerFilter;
    QList<QByteArray> m_filters;
    std::map<QString, QString> m_lines; // topic prefix of a line ("qrx/kiln/") -> its name
    std::map<Key, std::unique_ptr<Module>> m_modules;
    std::set<QByteArray> m_retainedSaid;
    QElapsedTimer m_since;
    quint64 m_nextId = 0;
    quint64 m_answered = 0;
};

} // namespace qrx::poll
