#include "tools/qrx-poll/discovery.h"

#include "tools/qrx-poll/mqttpublisher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qrx::poll {

namespace {

// Letters, digits, "_" and "-" only, as ids and topics' levels want them.
QString idText(const QString& text) {
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]"));
    QString out = text;
    out.replace(other, QStringLiteral("_"));
    return out;
}

} // namespace

Discovery::Discovery(MqttPublisher& mqtt, const QString& discoveryPrefix,
                     const QString& topicPrefix, const QString& pollerStatusTopic,
                     const QString& hostName, const QList<QPair<QString, quint8>>& polled,
                     QObject* parent)
    : QObject(parent), m_mqtt(mqtt), m_prefix(discoveryPrefix), m_topicPrefix(topicPrefix),
      m_pollerStatus(pollerStatusTopic),
      m_node(idText(QStringLiteral("qrx_%1_%2").arg(topicPrefix, hostName))) {
    for (const auto& [line, address] : polled)
        m_polled.insert(objectPrefix(line, address));
    connect(&m_mqtt, &MqttPublisher::received, this, &Discovery::received);
    m_mqtt.subscribe((m_prefix + QStringLiteral("/status")).toUtf8());
    m_mqtt.subscribe(ownConfigs());
}

QString Discovery::objectPrefix(const QString& line, quint8 address) {
    return QStringLiteral("%1_%2_").arg(idText(line)).arg(address);
}

QByteArray Discovery::ownConfigs() const {
    return QStringLiteral("%1/+/%2/+/config").arg(m_prefix, m_node).toUtf8();
}

QList<Discovery::Config> Discovery::configs(const Module& m) const {
    const QString base = QStringLiteral("%1/%2/%3").arg(m_topicPrefix, m.line).arg(m.address);
    const QString object = objectPrefix(m.line, m.address);
    const QString id = m.identification.section(QLatin1Char(' '), 0, 0);
    const qsizetype version = m.identification.indexOf(QLatin1String("Version"));
    QJsonObject device{
        {QStringLiteral("identifiers"),
         QJsonArray{QStringLiteral("qrx_%1").arg(idText(m_topicPrefix)) + QLatin1Char('_') +
                    object.chopped(1)}},
        {QStringLiteral("name"), QStringLiteral("%1 地址%2").arg(m.line).arg(m.address)},
        {QStringLiteral("model"), id.isEmpty() ? QStringLiteral("未知型号") : id},
    };
    if (version >= 0)
        device[QStringLiteral("sw_version")] = m.identification.mid(version + 7).trimmed();
    const QJsonArray availability{
        QJsonObject{{QStringLiteral("topic"), base + QStringLiteral("/status")}},
        QJsonObject{{QStringLiteral("topic"), m_pollerStatus}}};
    QList<Config> out;
    auto add = [&](const QString& component, const QString& what, QJsonObject config) {
        const QString objectId = object + what;
        config[QStringLiteral("unique_id")] = m_node + QLatin1Char('_') + objectId;
        config[QStringLiteral("object_id")] = QStringLiteral("qrx_") + objectId;
        config[QStringLiteral("availability")] = availability;
        config[QStringLiteral("availability_mode")] = QStringLiteral("all");
        config[QStringLiteral("device")] = device;
        out << Config{QStringLiteral("%1/%2/%3/%4/config")
                          .arg(m_prefix, component, m_node, objectId)
                          .toUtf8(),
                      QJsonDocument(config).toJson(QJsonDocument::Compact)};
    };
    auto temperature = [&](const QString& what, const QString& name, const QString& value) {
        add(QStringLiteral("sensor"), what,
            QJsonObject{{QStringLiteral("name"), name},
                        {QStringLiteral("state_topic"), base + QStringLiteral("/reading")},
                        {QStringLiteral("value_template"),
                         QStringLiteral("{{ (%1 | float) / 10 }}").arg(value)},
                        {QStringLiteral("device_class"), QStringLiteral("temperature")},
                        {QStringLiteral("unit_of_measurement"), QStringLiteral("°C")},
                        {QStringLiteral("state_class"), QStringLiteral("measurement")}});
    };
    for (int c = 0; c < 8; ++c)
        temperature(QStringLiteral("t%1").arg(c), QStringLiteral("通道%1").arg(c),
                    QStringLiteral("value_json.channels[%1]").arg(c));
    if (m.model == 3)
        temperature(QStringLiteral("cold_junction"), QStringLiteral("冷端"),
                    QStringLiteral("value_json.aux"));
    auto bit = [&](const QString& what, const QString& name, const QString& field, int index,
                   bool alarm) {
        QJsonObject config{{QStringLiteral("name"), name},
                           {QStringLiteral("state_topic"), base + QStringLiteral("/state")},
                           {QStringLiteral("value_template"),
                            QStringLiteral("{{ value_json.%1[%2] }}").arg(field).arg(index)},
                           {QStringLiteral("payload_on"), QStringLiteral("1")},
                           {QStringLiteral("payload_off"), QStringLiteral("0")}};
        if (alarm)
            config[QStringLiteral("device_class")] = QStringLiteral("problem");
        add(QStringLiteral("binary_sensor"), what, config);
    };
    for (int c = 0; c < 8; ++c) {
        bit(QStringLiteral("upper%1").arg(c), QStringLiteral("通道%1上限报警").arg(c),
            QStringLiteral("upper"), c, true);
        bit(QStringLiteral("lower%1").arg(c), QStringLiteral("通道%1下限报警").arg(c),
            QStringLiteral("lower"), c, true);
    }
    for (int i = 0; i < 4; ++i)
        bit(QStringLiteral("input%1").arg(i), QStringLiteral("外部输入%1").arg(i),
            QStringLiteral("inputs"), i, false);
    return out;
}

void Discovery::identified(const Module& module) {
    m_identified[objectPrefix(module.line, module.address)] = module;
    publish(module);
}

void Discovery::publish(const Module& module) {
    // Retained by the publisher, and so sent again on every connection.
    for (const auto& [topic, payload] : configs(module))
        m_mqtt.retain(topic, payload);
}

void Discovery::received(const QByteArray& topic, const QByteArray& payload, bool retained) {
    if (topic == (m_prefix + QStringLiteral("/status")).toUtf8()) {
        if (payload == "online")
            for (const auto& [key, module] : m_identified)
                publish(module);
        return;
    }
    // One of this poller's retained configurations: kept while its module
    // is polled, else cleared.
    const QStringList levels = QString::fromUtf8(topic).split(QLatin1Char('/'));
    if (!retained || payload.isEmpty() || levels.size() < 5 || levels[levels.size() - 3] != m_node)
        return;
    const QString objectId = levels[levels.size() - 2];
    for (const QString& prefix : m_polled)
        if (objectId.startsWith(prefix))
            return;
    m_mqtt.retain(topic, QByteArray());
    ++m_cleared;
}

} // namespace qrx::poll
