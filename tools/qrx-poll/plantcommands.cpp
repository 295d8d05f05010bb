/*
 * Turns command messages from MQTT into writes on a line's poller and answers each one with a
 * result. When any module allows writes, PlantCommands subscribes to <prefix>/<line>/+/set/# for
 * each line. received() checks the topic, and understandCommand() checks the payload and converts
 * it. A queue per module (waiting, then one in onLine) feeds the poller one write at a time,
 * spacing writes to the same target by SpacingMs. written() maps the poller's outcome,
 * dropWaiting() refuses what waits when the line goes down, and answer() publishes a JSON result
 * and hands a CommandEvent to the record callback.
 */
#include "tools/qrx-poll/plantcommands.h"

#include "model/clock.h"
#include "protocol/numbers.h"
#include "protocol/parameterblocks.h"
#include "tools/qrx-poll/mqttpublisher.h"
#include "tools/qrx-poll/records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace qrx::poll {

namespace {

// Serializes a one-element array and cuts off the brackets, leaving the text as a quoted, escaped
// JSON string: the text ab becomes "ab" with its quotes.
QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// What a payload said, for records: the text as it came, without blanks
// around it, and not without end.
QString payloadText(const QByteArray& payload) {
    const QString text = QString::fromUtf8(payload).trimmed();
    // Anything past 64 characters becomes the first 64 plus an ellipsis. understandCommand also
    // judges the command by this text, not by the raw payload.
    return text.size() > 64 ? text.left(64) + QStringLiteral("…") : text;
}

// A value with the module's unit, if it has one.
QString withUnit(double value, const ModuleSettings& s) {
    return s.unit.isEmpty() ? formatNumber(value)
                            : QStringLiteral("%1 %2").arg(formatNumber(value), s.unit);
}

// Rounded to the nearest whole number, halves to even. A value that is a
// half but came out a hair off it in binary (25.15 / 0.1 = 251.4999…)
// counts as the half it was meant to be.
double nearestRegisterValue(double x) {
    // Worked case: 25.15 / 0.1 gives 251.49999999999997, so twice is about 502.99999999999994 and
    // half is 503. The difference is far below 1e-9 × 503, so x becomes 251.5, and roundHalfEven
    // gives 252.
    const double twice = x * 2;
    const double half = std::round(twice);
    if (std::abs(twice - half) <= 1e-9 * std::max(1.0, std::abs(twice)))
        x = half / 2;
    return roundHalfEven(x);
}

bool within(double v, double min, double max) {
    // The slack is relative to each limit and at least 1e-9: a limit of 0 allows 1e-9, a limit of
    // 300 allows 3e-7.
    auto slack = [](double limit) { return 1e-9 * std::max(1.0, std::abs(limit)); };
    return v >= min - slack(min) && v <= max + slack(max);
}

} // namespace

QString outcomeName(CommandOutcome outcome) {
    switch (outcome) {
    case CommandOutcome::Done:
        return QStringLiteral("done");
    case CommandOutcome::Refused:
        return QStringLiteral("refused");
    case CommandOutcome::NotAllowed:
        return QStringLiteral("not_allowed");
    case CommandOutcome::Failed:
        return QStringLiteral("failed");
    case CommandOutcome::Timeout:
        // Timeout breaks to the final return, so any value not matched above also yields
        // "timeout".
        break;
    }
    return QStringLiteral("timeout");
}

// Checks run in a fixed order: writes allowed at all, known kind, that kind allowed, channel
// range, then payload. Only a full pass sets u.write; every refusal returns u with outcome and
// reason set, keeping whatever kind and channel were already filled in for the records.
Understood understandCommand(const QString& kind, const QString& index, const QByteArray& payload,
                             const ModuleSettings& s) {
    using Kind = LinePoller::Write::Kind;
    Understood u;
    std::optional<Kind> k;
    if (kind == QLatin1String("output"))
        k = Kind::Output;
    else if (kind == QLatin1String("enable"))
        k = Kind::Enable;
    else if (kind == QLatin1String("setpoint"))
        k = Kind::Setpoint;
    if (k)
        u.kind = kind;
    // The channel as the topic gives it, for the records, when it is a number.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    // If index fails this pattern, u.channel keeps its default, and the range check below still
    // refuses it: either the value is out of range or its decimal text differs from index.
    if (digits.match(index).hasMatch())
        u.channel = index.toInt();
    auto refuse = [&](CommandOutcome outcome, const QString& reason) {
        u.outcome = outcome;
        u.reason = reason;
        return u;
    };
    // This check comes before the kind check, so a module without writes answers NotAllowed even
    // for an unknown or empty kind; received() relies on this for malformed topics.
    if (!s.allowsWrites())
        return refuse(CommandOutcome::NotAllowed,
                      QStringLiteral("模块不接受写入（配置中没有 allow_writes）"));
    if (!k)
        return refuse(CommandOutcome::Refused,
                      QStringLiteral("未知的命令“%1”：应为 output、enable 或 setpoint").arg(kind));
    const bool allowed = *k == Kind::Output   ? s.writeOutputs
                         : *k == Kind::Enable ? s.writeEnables
                                              : s.writeSetpoints;
    if (!allowed)
        return refuse(CommandOutcome::NotAllowed,
                      QStringLiteral("模块不接受写入 %1（allow_writes 中没有 \"%1\"）").arg(kind));
    // Setpoints take channels 0 to SetTemperatureCount-1, outputs and enables 0 to 8. Comparing
    // QString::number(channel) with index also refuses leading zeros, so "01" is refused.
    const int last = *k == Kind::Setpoint ? SetTemperatureCount - 1 : 8;
    if (u.channel < 0 || u.channel > last || QString::number(u.channel) != index)
        return refuse(
            CommandOutcome::Refused,
            QStringLiteral("%1应为 0～%2 的整数，而主题给的是“%3”")
                .arg(*k == Kind::Output ? QStringLiteral("输出号") : QStringLiteral("通道号"))
                .arg(last)
                .arg(index));
    LinePoller::Write w;
    w.kind = *k;
    w.index = u.channel;
    const QString text = payloadText(payload);
    // ON and OFF are accepted in any case, becoming 1 and 0.
    if (*k != Kind::Setpoint) {
        const QString word = text.toUpper();
        if (word != QLatin1String("ON") && word != QLatin1String("OFF"))
            return refuse(CommandOutcome::Refused, QStringLiteral("“%1”应为 ON 或 OFF").arg(text));
        w.value = word == QLatin1String("ON") ? 1 : 0;
        u.write = w;
        return u;
    }
    const std::optional<double> v = parseDecimal(text);
    if (!v)
        return refuse(CommandOutcome::Refused, QStringLiteral("“%1”不是数").arg(text));
    // Only the upper bound carries the unit, e.g. "0～300 °C" when the unit is °C.
    const QString range =
        QStringLiteral("%1～%2").arg(formatNumber(s.setpointMin), withUnit(s.setpointMax, s));
    if (!within(*v, s.setpointMin, s.setpointMax))
        return refuse(CommandOutcome::Refused,
                      QStringLiteral("%1 超出允许的范围 %2").arg(withUnit(*v, s), range));
    const size_t c = size_t(u.channel);
    // With conversion, the register value is (v − offset) / scale for this channel, rounded as
    // above: 25.15 with offset 0 and scale 0.1 gives 252.
    const double raw = nearestRegisterValue(s.converted ? (*v - s.offset[c]) / s.scale[c] : *v);
    // Checked before the qint16 cast below, which would otherwise wrap.
    if (raw < -32768 || raw > 32767)
        return refuse(
            CommandOutcome::Refused,
            QStringLiteral("%1 换算为寄存器值 %2，超出 16 位寄存器的范围（-32768～32767）")
                .arg(withUnit(*v, s), formatNumber(raw)));
    // Rounding can push the value past a limit, so the rounded register value is converted back
    // through s.value and checked again. If the maximum were 25.15, register 252 could come back
    // above it.
    if (s.converted && !within(s.value(u.channel, qint32(raw)), s.setpointMin, s.setpointMax))
        return refuse(CommandOutcome::Refused,
                      QStringLiteral("%1 取整为寄存器值 %2，即 %3，超出允许的范围 %4")
                          .arg(withUnit(*v, s), formatNumber(raw),
                               withUnit(s.value(u.channel, qint32(raw)), s), range));
    w.value = qint16(raw);
    u.write = w;
    return u;
}

// Converted modules show the value through valueText; the rest show the raw register number.
QByteArray setpointText(const ModuleSettings& settings, int channel, qint16 raw) {
    return settings.converted ? settings.valueText(channel, raw) : QByteArray::number(raw);
}

// m_since starts first because pump() measures write spacing against it. When no module allows
// writes, the constructor returns before subscribing or connecting received, so no command is ever
// handled.
PlantCommands::PlantCommands(MqttPublisher& mqtt, Clock& clock, const QList<Line>& lines,
                             Record record, QObject* parent)
    : QObject(parent), m_mqtt(mqtt), m_clock(clock), m_record(std::move(record)) {
    m_since.start();
    if (!anyAllowed(lines))
        return;
    for (const Line& line : lines) {
        const QString prefix = m_mqtt.prefix() + QLatin1Char('/') + line.name + QLatin1Char('/');
        m_lines[prefix] = line.name;
        m_filters << (prefix + QStringLiteral("+/set/#")).toUtf8();
        for (const ModuleSettings& s : line.modules) {
            auto m = std::make_unique<Module>();
            m->line = line.name;
            m->address = s.address;
            m->poller = line.poller;
            m->settings = s;
            m->spacing.setSingleShot(true);
            m->spacing.setTimerType(Qt::PreciseTimer); // never before the second is up
            Module* module = m.get();
            // The raw pointer stays valid because the Module is owned through a unique_ptr that
            // stays in m_modules for as long as its entry does.
            connect(&m->spacing, &QTimer::timeout, this, [this, module] { pump(*module); });
            m_modules[Key(line.name, s.address)] = std::move(m);
        }
        const QString name = line.name;
        connect(line.poller, &LinePoller::written, this,
                [this, name](quint8 address, const LinePoller::WriteResult& result) {
                    const auto it = m_modules.find(Key(name, address));
                    if (it != m_modules.end())
                        written(*it->second, result);
                });
        // The line lost: what waits is not carried out.
        connect(line.poller, &LinePoller::statusChanged, this,
                [this, name](quint8 address, LinePoller::Status status) {
                    const auto it = m_modules.find(Key(name, address));
                    if (it != m_modules.end() && status == LinePoller::Status::LineDown)
                        dropWaiting(*it->second, QStringLiteral("线路断开"));
                });
    }
    for (const QByteArray& filter : std::as_const(m_filters))
        m_mqtt.subscribeCommands(filter);
    connect(&m_mqtt, &MqttPublisher::received, this, &PlantCommands::received);
}

PlantCommands::~PlantCommands() = default;

bool PlantCommands::anyAllowed(const QList<Line>& lines) {
    for (const Line& line : lines)
        for (const ModuleSettings& s : line.modules)
            if (s.allowsWrites())
                return true;
    return false;
}

// Every branch taken after a prefix matches ends in a return, so only the first matching line
// prefix ever handles a topic.
void PlantCommands::received(const QByteArray& topic, const QByteArray& payload, bool retained) {
    const QString t = QString::fromUtf8(topic);
    for (const auto& [prefix, name] : m_lines) {
        if (!t.startsWith(prefix))
            continue;
        // After the prefix, a full command reads <address>/set/<kind>/<index>, which is four
        // levels.
        const QStringList levels = t.mid(prefix.size()).split(QLatin1Char('/'));
        if (levels.size() < 2 || levels[1] != QLatin1String("set"))
            return;
        // A module of another poller's line of the same name is its own.
        bool number = false;
        const uint address = levels[0].toUInt(&number);
        // The address must be decimal, 1 to 255, and without leading zeros or a sign, so "007" and
        // "0" are ignored without an answer.
        if (!number || address < 1 || address > 255 || levels[0] != QString::number(address))
            return;
        const auto found = m_modules.find(Key(name, quint8(address)));
        if (found == m_modules.end())
            return;
        Module& m = *found->second;
        // While the line is down and a broker filter is set, a module the filter rejects gets no
        // answer at all.
        if (m.poller->lineDown() && m_brokerFilter && !m_brokerFilter(name, quint8(address)))
            return;
        const QString value = payloadText(payload);
        Understood u;
        // A topic with the wrong number of levels gets NotAllowed from understandCommand when the
        // module takes no writes, and otherwise a reason that spells out the expected topic shape.
        if (levels.size() == 4)
            u = understandCommand(levels[2], levels[3], payload, m.settings);
        else if (!m.settings.allowsWrites())
            u = understandCommand(QString(), QString(), payload, m.settings);
        else
            u.reason = QStringLiteral("命令的主题应为 %1%2/set/output|enable|setpoint/<号>")
                           .arg(prefix)
                           .arg(address);
        // Retained: it would be carried out again at every connection. An
        // empty one clears a retained command: nothing to answer.
        if (retained && payload.isEmpty())
            return;
        // Only the first retained arrival of a given topic is answered and reported; later
        // retained copies of that topic are dropped silently.
        if (retained) {
            if (m_retainedSaid.insert(topic).second) {
                answer(m, topic, value, u.kind, u.channel, CommandOutcome::Refused,
                       QStringLiteral("保留的命令不执行（每次连接代理都会重发）；"
                                      "请清除它：mosquitto_pub -r -n -t '%1'")
                           .arg(t));
                Q_EMIT message(QStringLiteral("保留的命令不执行：%1 “%2”；请清除这条保留消息"
                                              "（mosquitto_pub -r -n -t '%1'）")
                                   .arg(t, value),
                               Priority::Warning);
            }
            return;
        }
        if (!u.write) {
            answer(m, topic, value, u.kind, u.channel, u.outcome, u.reason);
            return;
        }
        // With the line down, the command is refused at once and never enters the queue.
        if (m.poller->lineDown()) {
            answer(m, topic, value, u.kind, u.channel, CommandOutcome::Refused,
                   QStringLiteral("线路断开"));
            return;
        }
        // Ids count up from 1. write.id carries the id so written() can match the poller's result
        // to onLine.
        Pending p{++m_nextId, topic, value, u.kind, u.channel, *u.write};
        p.write.id = p.id;
        // A newer command for the same target replaces one that still waits.
        for (auto w = m.waiting.begin(); w != m.waiting.end(); ++w) {
            if (w->write.kind == p.write.kind && w->write.index == p.write.index) {
                const Pending dropped = *w;
                m.waiting.erase(w);
                answer(m, dropped.topic, dropped.value, dropped.kind, dropped.channel,
                       CommandOutcome::Refused,
                       QStringLiteral("未执行：同一目标每秒至多写一次，其间又来了新命令，"
                                      "只执行最后一条（%1）")
                           .arg(p.value));
                break;
            }
        }
        m.waiting.push_back(p);
        pump(m);
        return;
    }
}

// One write per module is on the line at a time. Only the front command is considered: if its
// target was written less than SpacingMs ago, the timer is armed for the rest (written 300 ms ago
// means a wait of SpacingMs − 300), and commands behind it wait too.
void PlantCommands::pump(Module& m) {
    if (m.onLine || m.waiting.empty())
        return;
    const Pending& next = m.waiting.front();
    const auto target = std::make_pair(int(next.write.kind), next.write.index);
    const qint64 now = m_since.elapsed();
    const auto last = m.lastWrite.find(target);
    if (last != m.lastWrite.end() && now - last->second < SpacingMs) {
        m.spacing.start(int(SpacingMs - (now - last->second)));
        return;
    }
    // lastWrite and onLine are set before queueWrite because written() may run inside that call.
    // The local copy of the write is taken because that call may reset onLine.
    m.lastWrite[target] = now;
    m.onLine = next;
    m.waiting.pop_front();
    // Its outcome may come at once (the line lost on sending).
    const LinePoller::Write write = m.onLine->write;
    // A rejected write fails at once, and pump() moves on to the next command. The target's
    // lastWrite stays set, so another write to it still waits out the spacing.
    if (!m.poller->queueWrite(m.address, write)) {
        const Pending p = *std::exchange(m.onLine, std::nullopt);
        answer(m, p.topic, p.value, p.kind, p.channel, CommandOutcome::Failed,
               QStringLiteral("该地址不在线路的轮询中"));
        pump(m);
    }
}

void PlantCommands::written(Module& m, const LinePoller::WriteResult& result) {
    // Results whose id is not the command currently on the line are ignored.
    if (!m.onLine || m.onLine->id != result.write.id)
        return;
    const Pending p = *std::exchange(m.onLine, std::nullopt);
    CommandOutcome outcome = CommandOutcome::Failed;
    switch (result.outcome) {
    case LinePoller::WriteOutcome::Done:
        outcome = CommandOutcome::Done;
        break;
    // A write the poller never sent counts as refused, not failed.
    case LinePoller::WriteOutcome::Refused:
    case LinePoller::WriteOutcome::NotSent:
        outcome = CommandOutcome::Refused;
        break;
    case LinePoller::WriteOutcome::Failed:
        outcome = CommandOutcome::Failed;
        break;
    case LinePoller::WriteOutcome::TimedOut:
        outcome = CommandOutcome::Timeout;
        break;
    }
    QString reason = result.reason;
    // A set temperature in the module's unit: the register's value said too.
    if (p.write.kind == LinePoller::Write::Kind::Setpoint && m.settings.converted)
        reason = QStringLiteral("寄存器值 %1：%2").arg(p.write.value).arg(reason);
    answer(m, p.topic, p.value, p.kind, p.channel, outcome, reason);
    pump(m);
}

// Only waiting commands are refused here; the one on the line keeps its answer from written().
void PlantCommands::dropWaiting(Module& m, const QString& reason) {
    m.spacing.stop();
    while (!m.waiting.empty()) {
        const Pending p = m.waiting.front();
        m.waiting.pop_front();
        answer(m, p.topic, p.value, p.kind, p.channel, CommandOutcome::Refused, reason);
    }
}

void PlantCommands::answer(const Module& m, const QByteArray& topic, const QString& value,
                           const QString& kind, int channel, CommandOutcome outcome,
                           const QString& reason) {
    // Each answer is counted, whatever the outcome.
    ++m_answered;
    const QDateTime now = m_clock.now();
    const QString name = outcomeName(outcome);
    // The outcome name is inserted unquoted by jsonString because it is always one of the fixed
    // ASCII words from outcomeName. Every other string is escaped, and the result waits in the
    // publisher's queue like an event.
    m_mqtt.publishResult(m.line, m.address,
                         "{\"time\":" + jsonString(isoTime(now)) + ",\"line\":" +
                             jsonString(m.line) + ",\"address\":" + QByteArray::number(m.address) +
                             ",\"topic\":" + jsonString(QString::fromUtf8(topic)) +
                             ",\"value\":" + jsonString(value) + ",\"outcome\":\"" +
                             name.toLatin1() + "\",\"reason\":" + jsonString(reason) + "}");
    // The record callback is optional; without it, answers go only to MQTT.
    if (m_record)
        m_record(CommandEvent{now, m.line, m.address, kind, channel, name, value, reason,
                              QString::fromUtf8(topic)});
}

} // namespace qrx::poll
