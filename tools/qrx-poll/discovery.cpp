/*
 * Publishes Home Assistant MQTT discovery configurations for each identified module and clears
 * retained ones under this poller's node that no longer match. The constructor indexes the polled
 * modules by line id and address. It then subscribes to the discovery status topic and to every
 * configuration topic under its node. identified() stores the module, publishes its configurations
 * and clears those the broker handed back for it earlier that it no longer produces. received()
 * republishes everything when the status turns online, and it keeps, defers or clears each
 * retained configuration of this node. configs() is the single place topics and payloads are
 * built, so publishing and the stale checks always agree.
 */
#include "tools/qrx-poll/discovery.h"

#include "tools/qrx-poll/mqttpublisher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace qrx::poll {

// m_node is built from the topic prefix and the instance. Pollers with different instances
// therefore own different configuration topics, and each one subscribes only to its own.
Discovery::Discovery(MqttPublisher& mqtt, const QString& discoveryPrefix,
                     const QString& topicPrefix, const QString& pollerStatusTopic,
                     const QString& instance, const QList<Polled>& polled, bool withState,
                     QObject* parent)
    : QObject(parent), m_mqtt(mqtt), m_prefix(discoveryPrefix), m_topicPrefix(topicPrefix),
      m_pollerStatus(pollerStatusTopic),
      m_node(discoveryId(QStringLiteral("qrx_%1_%2").arg(topicPrefix, instance))),
      m_withState(withState) {
    for (const Polled& p : polled) {
        m_polled[Key(p.lineId, p.settings.address)] = p;
        m_lineIds[p.line] = p.lineId;
    }
    connect(&m_mqtt, &MqttPublisher::received, this, &Discovery::received);
    m_mqtt.subscribe((m_prefix + QStringLiteral("/status")).toUtf8());
    // Subscribing to this node's own configuration topics makes the broker deliver the retained
    // ones, which received() then judges.
    m_mqtt.subscribe(ownConfigs());
}

// For example, line id l1 and address 3 give 'l1_3_'. Each object id adds a suffix such as 't0',
// and the pattern in received() splits it back apart.
QString Discovery::objectPrefix(const QString& lineId, quint8 address) {
    return QStringLiteral("%1_%2_").arg(lineId).arg(address);
}

// '+' matches any one level, so this covers every component and object id under this node:
// <prefix>/+/<node>/+/config.
QByteArray Discovery::ownConfigs() const {
    return QStringLiteral("%1/+/%2/+/config").arg(m_prefix, m_node).toUtf8();
}

// A unit not in the table gives an empty string, and callers then set no device_class.
QString Discovery::deviceClassOf(const QString& unit) {
    static const std::map<QString, QString> classes{
        {QStringLiteral("°C"), QStringLiteral("temperature")},
        {QStringLiteral("°F"), QStringLiteral("temperature")},
        {QStringLiteral("K"), QStringLiteral("temperature")},
        {QStringLiteral("V"), QStringLiteral("voltage")},
        {QStringLiteral("mV"), QStringLiteral("voltage")},
        {QStringLiteral("A"), QStringLiteral("current")},
        {QStringLiteral("mA"), QStringLiteral("current")},
        {QStringLiteral("Pa"), QStringLiteral("pressure")},
        {QStringLiteral("hPa"), QStringLiteral("pressure")},
        {QStringLiteral("kPa"), QStringLiteral("pressure")},
        {QStringLiteral("bar"), QStringLiteral("pressure")},
        {QStringLiteral("mbar"), QStringLiteral("pressure")},
        {QStringLiteral("psi"), QStringLiteral("pressure")},
        {QStringLiteral("W"), QStringLiteral("power")},
        {QStringLiteral("kW"), QStringLiteral("power")},
    };
    const auto it = classes.find(unit);
    return it == classes.end() ? QString() : it->second;
}

// A module whose line has no known id falls back to discoveryId of the line name, and one that is
// not polled gets default settings, so either still yields configurations. The model is the first
// space-separated word of the identification, and sw_version is what follows 'Version'. For
// example, 'X1 Version 2.1' gives model X1 and sw_version 2.1.
QList<Discovery::Config> Discovery::configs(const Module& m) const {
    const auto lineId = m_lineIds.find(m.line);
    const QString id = lineId == m_lineIds.end() ? discoveryId(m.line) : lineId->second;
    const auto polled = m_polled.find(Key(id, m.address));
    const ModuleSettings settings =
        polled == m_polled.end() ? ModuleSettings{} : polled->second.settings;
    const QString base = QStringLiteral("%1/%2/%3").arg(m_topicPrefix, m.line).arg(m.address);
    const QString object = objectPrefix(id, m.address);
    const QString model = m.identification.section(QLatin1Char(' '), 0, 0);
    const qsizetype version = m.identification.indexOf(QLatin1String("Version"));
    // object.chopped(1) drops the trailing underscore, so the device identifier is node_l1_3 for
    // the example above.
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{m_node + QLatin1Char('_') + object.chopped(1)}},
        {QStringLiteral("name"), settings.name.isEmpty()
                                     ? QStringLiteral("%1 地址%2").arg(m.line).arg(m.address)
                                     : settings.name},
        {QStringLiteral("model"), model.isEmpty() ? QStringLiteral("未知型号") : model},
    };
    if (version >= 0)
        device[QStringLiteral("sw_version")] = m.identification.mid(version + 7).trimmed();
    const QJsonArray availability{
        QJsonObject{{QStringLiteral("topic"), base + QStringLiteral("/status")}},
        QJsonObject{{QStringLiteral("topic"), m_pollerStatus}}};
    QList<Config> out;
    // Every entity gets unique_id node_objectId and topic prefix/component/node/objectId/config.
    // The node is third from the end, which is where received() looks for it.
    auto add = [&](const QString& component, const QString& what, QJsonObject config) {
        const QString objectId = object + what;
        config[QStringLiteral("unique_id")] = m_node + QLatin1Char('_') + objectId;
        config[QStringLiteral("default_entity_id")] =
            component + QStringLiteral(".qrx_") + entitySlug(objectId);
        config[QStringLiteral("availability")] = availability;
        // With mode all, an entity is available only while both the module's status topic and the
        // poller's status topic say so.
        config[QStringLiteral("availability_mode")] = QStringLiteral("all");
        config[QStringLiteral("device")] = device;
        out << Config{QStringLiteral("%1/%2/%3/%4/config")
                          .arg(m_prefix, component, m_node, objectId)
                          .toUtf8(),
                      QJsonDocument(config).toJson(QJsonDocument::Compact)};
    };
    // The channels: converted values with their unit, or the raw readings.
    for (int c = 0; c < ModuleSettings::Channels; ++c) {
        // Converted modules read values[c] from the reading JSON and raw ones channels[c]. Display
        // precision is set only for converted values.
        QJsonObject config{{QStringLiteral("name"), settings.channelName(c)},
                           {QStringLiteral("state_topic"), base + QStringLiteral("/reading")},
                           {QStringLiteral("value_template"),
                            settings.converted
                                ? QStringLiteral("{{ value_json['values'][%1] }}").arg(c)
                                : QStringLiteral("{{ value_json.channels[%1] }}").arg(c)},
                           {QStringLiteral("state_class"), QStringLiteral("measurement")}};
        if (!settings.unit.isEmpty()) {
            config[QStringLiteral("unit_of_measurement")] = settings.unit;
            if (const QString cls = deviceClassOf(settings.unit); !cls.isEmpty())
                config[QStringLiteral("device_class")] = cls;
        }
        if (settings.converted)
            config[QStringLiteral("suggested_display_precision")] = settings.decimals;
        add(QStringLiteral("sensor"), QStringLiteral("t%1").arg(c), config);
    }
    // Only model 3 gets the cold-junction sensor, which reads the aux field of the reading.
    if (m.model == 3)
        add(QStringLiteral("sensor"), QStringLiteral("cold_junction"),
            QJsonObject{{QStringLiteral("name"), QStringLiteral("冷端")},
                        {QStringLiteral("state_topic"), base + QStringLiteral("/reading")},
                        {QStringLiteral("value_template"), QStringLiteral("{{ value_json.aux }}")},
                        {QStringLiteral("state_class"), QStringLiteral("measurement")}});
    // Without state reading only the channel sensors are built. identified() then clears any state
    // configurations retained from before.
    if (!m_withState)
        return out;
    auto bit = [&](const QString& what, const QString& name, const QString& value, bool alarm) {
        QJsonObject config{
            {QStringLiteral("name"), name},
            {QStringLiteral("state_topic"), base + QStringLiteral("/state")},
            {QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(value)},
            {QStringLiteral("payload_on"), QStringLiteral("1")},
            {QStringLiteral("payload_off"), QStringLiteral("0")}};
        if (alarm)
            config[QStringLiteral("device_class")] = QStringLiteral("problem");
        add(QStringLiteral("binary_sensor"), what, config);
    };
    for (int c = 0; c < ModuleSettings::Channels; ++c) {
        bit(QStringLiteral("upper%1").arg(c), settings.channelName(c) + QStringLiteral("上限报警"),
            QStringLiteral("upper[%1]").arg(c), true);
        bit(QStringLiteral("lower%1").arg(c), settings.channelName(c) + QStringLiteral("下限报警"),
            QStringLiteral("lower[%1]").arg(c), true);
    }
    for (int i = 0; i < 4; ++i)
        bit(QStringLiteral("input%1").arg(i), QStringLiteral("外部输入%1").arg(i),
            QStringLiteral("inputs[%1]").arg(i), false);
    for (int i = 0; i < 9; ++i)
        bit(QStringLiteral("output%1").arg(i), QStringLiteral("输出%1").arg(i),
            QStringLiteral("outputs[%1]").arg(i), false);
    bit(QStringLiteral("control"), QStringLiteral("控制输出"), QStringLiteral("control"), false);
    // The control enables, on the models whose channel data carry them.
    if (m.model == 2 || m.model == 3)
        for (int i = 0; i < 9; ++i)
            bit(QStringLiteral("enable%1").arg(i),
                (i < ModuleSettings::Channels ? settings.channelName(i)
                                              : QStringLiteral("通道%1").arg(i)) +
                    QStringLiteral("控制使能"),
                QStringLiteral("enables[%1]").arg(i), false);
    // What the plant may write: switches for the outputs and the control
    // enables (where the model reports them), numbers for the set
    // temperatures, each with its command topic and its state from the
    // state topic.
    const QString command = base + QStringLiteral("/set/");
    auto onOff = [&](const QString& what, const QString& name, const QString& value,
                     const QString& topic) {
        add(QStringLiteral("switch"), what,
            QJsonObject{{QStringLiteral("name"), name},
                        {QStringLiteral("state_topic"), base + QStringLiteral("/state")},
                        {QStringLiteral("value_template"),
                         QStringLiteral("{{ 'ON' if value_json.%1 else 'OFF' }}").arg(value)},
                        {QStringLiteral("command_topic"), command + topic},
                        {QStringLiteral("payload_on"), QStringLiteral("ON")},
                        {QStringLiteral("payload_off"), QStringLiteral("OFF")}});
    };
    // Switches exist only where the settings allow writes. Enable switches also need model 2 or 3,
    // matching the enable binary sensors above.
    if (settings.writeOutputs)
        for (int i = 0; i < 9; ++i)
            onOff(QStringLiteral("set_output%1").arg(i), QStringLiteral("输出%1开关").arg(i),
                  QStringLiteral("outputs[%1]").arg(i), QStringLiteral("output/%1").arg(i));
    if (settings.writeEnables && (m.model == 2 || m.model == 3))
        for (int i = 0; i < 9; ++i)
            onOff(QStringLiteral("set_enable%1").arg(i),
                  (i < ModuleSettings::Channels ? settings.channelName(i)
                                                : QStringLiteral("通道%1").arg(i)) +
                      QStringLiteral("控制使能开关"),
                  QStringLiteral("enables[%1]").arg(i), QStringLiteral("enable/%1").arg(i));
    if (settings.writeSetpoints)
        for (int c = 0; c < ModuleSettings::Channels; ++c) {
            // One step of the register; a null set temperature (not read
            // yet) renders as None, Home Assistant's "unknown".
            const double step = settings.converted ? std::abs(settings.scale[size_t(c)]) : 1.0;
            // The step is the channel's absolute scale when converted and one count otherwise,
            // never below 0.001. For example, a scale of -0.1 gives a step of 0.1, and a scale of
            // 0 gives 0.001.
            QJsonObject config{
                {QStringLiteral("name"), settings.channelName(c) + QStringLiteral("设定温度")},
                {QStringLiteral("state_topic"), base + QStringLiteral("/state")},
                {QStringLiteral("value_template"),
                 QStringLiteral("{{ value_json.setpoints[%1] }}").arg(c)},
                {QStringLiteral("command_topic"), command + QStringLiteral("setpoint/%1").arg(c)},
                {QStringLiteral("min"), settings.setpointMin},
                {QStringLiteral("max"), settings.setpointMax},
                {QStringLiteral("step"), qMax(0.001, step)},
                {QStringLiteral("mode"), QStringLiteral("box")}};
            if (!settings.unit.isEmpty()) {
                config[QStringLiteral("unit_of_measurement")] = settings.unit;
                if (const QString cls = deviceClassOf(settings.unit); !cls.isEmpty())
                    config[QStringLiteral("device_class")] = cls;
            }
            add(QStringLiteral("number"), QStringLiteral("setpoint%1").arg(c), config);
        }
    return out;
}

// The module's configurations are published first. Any topic the broker handed back for this key
// before identification that is not among the current ones is then cleared, for example setpoint
// entities retained from a run that wrote setpoints. m_seen for the key is emptied, so each
// deferred topic is judged once.
void Discovery::identified(const Module& module) {
    const auto lineId = m_lineIds.find(module.line);
    const Key key(lineId == m_lineIds.end() ? discoveryId(module.line) : lineId->second,
                  module.address);
    m_identified[key] = module;
    publish(module);
    // Configurations read back that the module no longer has (another
    // model at its address, the state no longer read).
    std::set<QByteArray> current;
    for (const auto& [topic, payload] : configs(module))
        current.insert(topic);
    for (const QByteArray& topic : m_seen[key])
        if (!current.count(topic))
            clear(topic);
    m_seen[key].clear();
}

void Discovery::publish(const Module& module) {
    // Retained by the publisher, and so sent again on every connection.
    for (const auto& [topic, payload] : configs(module))
        m_mqtt.retain(topic, payload);
}

void Discovery::clear(const QByteArray& topic) {
    m_mqtt.clearRetained(topic);
    ++m_cleared;
}

// An 'online' on the status topic republishes every identified module, so a Home Assistant that
// has just come up receives them all again. Any other status payload is ignored.
void Discovery::received(const QByteArray& topic, const QByteArray& payload, bool retained) {
    if (topic == (m_prefix + QStringLiteral("/status")).toUtf8()) {
        if (payload == "online")
            for (const auto& [key, module] : m_identified)
                publish(module);
        return;
    }
    // One of this poller's retained configurations: kept while its module
    // is polled and has it, else cleared.
    const QStringList levels = QString::fromUtf8(topic).split(QLatin1Char('/'));
    // Only retained, non-empty messages whose node level is this poller's are judged.
    // Configurations of other nodes are left alone.
    if (!retained || payload.isEmpty() || levels.size() < 5 || levels[levels.size() - 3] != m_node)
        return;
    // The object id splits into line id, address and a known suffix. The greedy first group takes
    // everything before the last '_<digits>_<suffix>', so a line id with underscores and digits
    // still parses: 'a_1_b_7_t0' gives line a_1_b and address 7.
    static const QRegularExpression object(
        QStringLiteral("^(.+)_(\\d+)_(t\\d|cold_junction|upper\\d|lower\\d|input\\d|output\\d|"
                       "control|enable\\d|set_output\\d|set_enable\\d|setpoint\\d)$"));
    const auto match = object.match(levels[levels.size() - 2]);
    if (match.hasMatch()) {
        const Key key(match.captured(1), quint8(match.captured(2).toUInt()));
        // Addresses above 255 are turned away before the key is used, since the cast would wrap
        // them, for example 300 to 44. Topics that do not match, or whose module is not polled,
        // fall through to clear.
        if (match.captured(2).toUInt() <= 255 && m_polled.count(key)) {
            const auto identified = m_identified.find(key);
            if (identified == m_identified.end()) {
                m_seen[key].insert(topic); // judged once the module is identified
                return;
            }
            // A topic is kept only when the identified module still produces exactly this one.
            for (const auto& [own, ownPayload] : configs(identified->second))
                if (own == topic)
                    return;
        }
    }
    // Anything else under this node is cleared: an unknown object id, a module no longer polled,
    // or a configuration its module no longer has.
    clear(topic);
}

} // namespace qrx::poll
