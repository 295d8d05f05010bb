#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <map>
#include <set>

namespace qrx::poll {
class MqttPublisher;

// Home Assistant's MQTT discovery for the polled modules: for each module a
// device (identified by line and address, its model and version from its
// identification), a temperature sensor per channel reading its value from
// the module's reading topic (and the cold junction on model 3), and a
// binary sensor per upper- and lower-limit alarm and per external input
// reading the module's state topic; each entity is available only while
// both the module's and the poller's status topics say "online"
// (availability_mode all). Values are tenths of a degree, as the modules
// report them.
//
// The configurations are retained on
// <discovery prefix>/<sensor|binary_sensor>/<node>/<line>_<address>_<what>/config,
// <node> naming this poller (its topic prefix and host). They go out when a
// module answers its identification, again on every connection and
// whenever <discovery prefix>/status says "online" (Home Assistant
// started). At every connection the poller reads its own retained
// configurations back: those of a module that is no longer polled are
// cleared with an empty retained message.
class Discovery final : public QObject {
    Q_OBJECT
public:
    struct Module {
        QString line;
        quint8 address = 0;
        int model = 0;
        QString identification; // "<id>  Version1.2"
    };
    using Config = QPair<QByteArray, QByteArray>; // topic, payload

    Discovery(MqttPublisher& mqtt, const QString& discoveryPrefix, const QString& topicPrefix,
              const QString& pollerStatusTopic, const QString& hostName,
              const QList<QPair<QString, quint8>>& polled, QObject* parent = nullptr);

    // The module answered its identification: its configurations go out.
    void identified(const Module& module);

    // The configurations of one module.
    QList<Config> configs(const Module& module) const;
    // The topic filter of this poller's configurations.
    QByteArray ownConfigs() const;
    // "<line>_<address>_" as object ids begin for a module.
    static QString objectPrefix(const QString& line, quint8 address);

    quint64 cleared() const { return m_cleared; }

private:
    void received(const QByteArray& topic, const QByteArray& payload, bool retained);
    void publish(const Module& module);

    MqttPublisher& m_mqtt;
    QString m_prefix;
    QString m_topicPrefix;
    QString m_pollerStatus;
    QString m_node;
    std::set<QString> m_polled; // objectPrefix of each polled module
    std::map<QString, Module> m_identified;
    quint64 m_cleared = 0;
};

} // namespace qrx::poll
