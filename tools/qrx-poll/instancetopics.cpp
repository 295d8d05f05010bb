/*
 * Keeps track of which module statuses this poller instance speaks for and what other instances
 * publish. The constructor subscribes to every instance's stats and status topics and to each
 * polled module's status topic, and received() sorts the incoming messages between them. The first
 * connection starts a short timer, and settle() then uses this instance's earlier stats to claim
 * modules and clear the retained topics of dropped ones. setModuleStatus() and allOffline()
 * publish only for claimed modules and time-stamp each publication, so the echo that comes back is
 * not mistaken for another program's change.
 */
#include "tools/qrx-poll/instancetopics.h"

#include "tools/qrx-poll/mqttpublisher.h"
#include "tools/qrx-poll/stats.h"

namespace qrx::poll {

namespace {
constexpr int SettleMs = 1500; // for the retained messages after a connection
constexpr int EchoMs = 2000;   // its own status may still be on its way back
// The least gap between two re-publications for one module, so that two programs setting the same
// topic cannot loop faster than this.
constexpr int GuardEveryMs = 5000;
} // namespace

InstanceTopics::InstanceTopics(MqttPublisher& mqtt, const QString& instance, const Modules& polled,
                               QObject* parent)
    : QObject(parent), m_mqtt(mqtt), m_prefix(mqtt.prefix()), m_instance(instance) {
    // setAt and guardedAt are both measured on this clock, so it runs from construction.
    m_clock.start();
    for (const auto& [line, address] : polled) {
        Module m;
        // For example, prefix "qrx", line "kiln" and address 3 give "qrx/kiln/3/status"; m_byTopic
        // maps the topic back to its module for received().
        m.statusTopic = QStringLiteral("%1/%2/%3/status").arg(m_prefix, line).arg(address).toUtf8();
        m_byTopic[m.statusTopic] = Key(line, address);
        m_modules[Key(line, address)] = m;
        m_lines.insert(line);
    }
    connect(&m_mqtt, &MqttPublisher::received, this, &InstanceTopics::received);
    // "+" also matches this instance's own topics; received() sorts them out by instance name.
    m_mqtt.subscribe((m_prefix + QStringLiteral("/poller/+/stats")).toUtf8());
    m_mqtt.subscribe((m_prefix + QStringLiteral("/poller/+/status")).toUtf8());
    for (const auto& [key, m] : m_modules)
        m_mqtt.subscribe(m.statusTopic);
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &InstanceTopics::settle);
    // The settle timer starts only at the first connection: once m_settled is true, reconnections
    // leave it alone, and a reconnection while the timer runs does not restart it.
    connect(&m_mqtt, &MqttPublisher::connected, this, [this] {
        if (!m_settled && !m_settle.isActive())
            m_settle.start();
    });
}

QByteArray InstanceTopics::statsTopic() const {
    return QStringLiteral("%1/poller/%2/stats").arg(m_prefix, m_instance).toUtf8();
}

void InstanceTopics::publishStats(const QByteArray& payload) {
    m_mqtt.retain(statsTopic(), payload);
}

bool InstanceTopics::speaksFor(const QString& line, quint8 address) const {
    const auto it = m_modules.find(Key(line, address));
    // A module that is not polled counts as not spoken for.
    return it != m_modules.end() && it->second.claimed;
}

void InstanceTopics::publishStatus(Module& m, const Key& key) {
    // The time is noted first, so the echo of this publication, arriving within EchoMs, is ignored
    // by received().
    m.setAt = m_clock.elapsed();
    m_mqtt.setModuleStatus(key.first, key.second, m.online);
}

void InstanceTopics::setModuleStatus(const QString& line, quint8 address, bool online,
                                     bool lineDown) {
    const Key key(line, address);
    const auto it = m_modules.find(key);
    if (it == m_modules.end())
        return;
    Module& m = it->second;
    m.known = true;
    m.online = online;
    // A claim, once made, stays. An offline with lineDown on an unclaimed module neither claims it
    // nor publishes anything.
    m.claimed = m.claimed || online || !lineDown;
    if (m.claimed)
        publishStatus(m, key);
}

void InstanceTopics::allOffline() {
    for (auto& [key, m] : m_modules) {
        // Unclaimed modules are skipped, so another poller's "online" stands.
        if (!m.claimed)
            continue;
        m.known = true;
        m.online = false;
        publishStatus(m, key);
    }
}

void InstanceTopics::received(const QByteArray& topic, const QByteArray& payload, bool retained) {
    // A module's status.
    if (const auto found = m_byTopic.find(topic); found != m_byTopic.end()) {
        // Both maps are filled together in the constructor, so this finds an existing entry.
        Module& m = m_modules[found->second];
        // What was retained before this connection is the past; what this
        // poller itself sent a moment ago may still be coming back.
        if (retained || !m.claimed || !m.known)
            return;
        const qint64 now = m_clock.elapsed();
        // For example, after "online" is set at 10000 ms, an "offline" at 11500 ms is ignored
        // (under 2000 ms). One at 12500 ms is answered and sets guardedAt, and another at 15000 ms
        // is ignored (under 5000 ms since the guard).
        if (payload == (m.online ? "online" : "offline") || now - m.setAt < EchoMs ||
            (m.guardedAt >= 0 && now - m.guardedAt < GuardEveryMs))
            return;
        m.guardedAt = now;
        // The warning is given once per module per run, but the status is re-published every time.
        if (!std::exchange(m.warned, true))
            Q_EMIT message(
                QStringLiteral("%1 被别的程序改为“%2”（同名线路上的另一个 qrx-poll？），"
                               "本实例仍在轮询该模块，重新发布“%3”")
                    .arg(QString::fromUtf8(topic),
                         payload.isEmpty() ? QStringLiteral("（已清除）")
                                           : QString::fromUtf8(payload),
                         m.online ? QStringLiteral("online") : QStringLiteral("offline")),
                Priority::Warning);
        publishStatus(m, found->second);
        return;
    }
    // A poller's stats or status: <prefix>/poller/<instance>/<what>.
    const QString text = QString::fromUtf8(topic);
    const QString head = m_prefix + QStringLiteral("/poller/");
    if (!text.startsWith(head))
        return;
    const QStringList rest = text.mid(head.size()).split(QLatin1Char('/'));
    // Only topics with exactly an instance and one more level below the head are considered.
    if (rest.size() != 2)
        return;
    const QString& instance = rest[0];
    const QString& what = rest[1];
    if (instance == m_instance) {
        // Its own stats of an earlier run, retained before it connected.
        if (what == QLatin1String("stats") && retained && !m_settled && !m_earlier)
            m_earlier = statsModules(payload);
        return;
    }
    // An entry is made for every other instance heard from, even if only its status has arrived.
    Other& other = m_others[instance];
    if (what == QLatin1String("stats"))
        other.lines = statsModules(payload);
    else if (what == QLatin1String("status"))
        other.online = payload == "online";
    // The check runs after each message, so the overlap is found whichever of the stats or the
    // status comes last.
    checkOverlap(instance, other);
}

void InstanceTopics::checkOverlap(const QString& instance, Other& other) {
    if (!other.online)
        return;
    for (const auto& [line, modules] : other.lines) {
        // The second of insert() is false for a line already warned about, which keeps the warning
        // to once per line.
        if (!m_lines.count(line) || !other.warned.insert(line).second)
            continue;
        Q_EMIT message(QStringLiteral("线路“%1”也由实例“%2”发布到 %3/%1/…：两个 qrx-poll 的读数和"
                                      "状态会混在一起，请用 name（--name）区分")
                           .arg(line, instance, m_prefix),
                       Priority::Warning);
    }
}

void InstanceTopics::settle() {
    // The instance counts as settled even when no earlier stats came; then nothing is claimed or
    // cleared.
    m_settled = true;
    if (!m_earlier)
        return;
    for (const auto& [line, addresses] : *m_earlier) {
        for (quint8 address : addresses) {
            const Key key(line, address);
            if (const auto it = m_modules.find(key); it != m_modules.end()) {
                // Polled before by this instance: it speaks for it.
                Module& m = it->second;
                if (!m.claimed) {
                    m.claimed = true;
                    // If no status has been set yet in this run, the first setModuleStatus() will
                    // publish it instead.
                    if (m.known)
                        publishStatus(m, key);
                }
                continue;
            }
            bool elsewhere = false;
            for (const auto& [name, other] : m_others) {
                const auto l = other.lines.find(line);
                // Only instances that are online protect a module; an offline instance that lists
                // it does not.
                elsewhere = elsewhere ||
                            (other.online && l != other.lines.end() && l->second.contains(address));
            }
            if (elsewhere)
                continue;
            const QString base = QStringLiteral("%1/%2/%3/").arg(m_prefix, line).arg(address);
            m_mqtt.clearRetained((base + QStringLiteral("status")).toUtf8());
            m_mqtt.clearRetained((base + QStringLiteral("state")).toUtf8());
            // The count is per module, although two topics are cleared for each.
            ++m_cleared;
            Q_EMIT message(QStringLiteral("%1 地址%2 已不在配置中：清除其保留的 status 和 state")
                               .arg(line)
                               .arg(address),
                           Priority::Info);
        }
    }
}

} // namespace qrx::poll
