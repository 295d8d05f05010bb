#pragma once

#include "model/moduletable.h"
#include "tools/qrx-poll/discoveryids.h"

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
// device (identified by this poller's instance, its line and address, its
// model and version from its identification), a sensor per channel reading
// its value from the module's reading topic (and the cold junction on
// model 3), and a binary sensor per upper- and lower-limit alarm, external
// input, output, the control output and, on the models that report them,
// each control enable, reading the module's state topic; each entity is
// available only while both the module's and the poller's status topics
// say "online" (availability_mode all). A channel has the name, unit and
// conversion of its module's table in the configuration file: converted
// values (value_json['values'][n]) with the unit and its device class when
// the table gives a scale or an offset, the raw readings
// (value_json.channels[n]) otherwise, without a unit unless one is given.
//
// The configurations are retained on
// <discovery prefix>/<sensor|binary_sensor>/<node>/<line id>_<address>_<what>/config,
// <node> naming this poller (its topic prefix and instance) and <line id>
// the line (its `id`, else discoveryId() of its name). They go out when a
// module answers its identification, again on every connection and
// whenever <discovery prefix>/status says "online" (Home Assistant
// started). At every connection the poller reads its own retained
// configurations back: those of a module no longer polled, or that its
// module no longer has, are cleared with an empty retained message. Other
// instances' configurations are never touched.
class Discovery final : public QObject {
    Q_OBJECT
public:
    struct Module {
        QString line;
        quint8 address = 0;
        int model = 0;
        QString identification; // "<id>  Version1.2"
    };
    // A polled module: its line's name and id, and its settings.
    struct Polled {
        QString line;
        QString lineId;
        ModuleSettings settings;
    };
    using Config = QPair<QByteArray, QByteArray>; // topic, payload

    // `withState`: the modules' state topics are published (not
    // --readings-only), so their alarms, inputs and outputs are entities.
    Discovery(MqttPublisher& mqtt, const QString& discoveryPrefix, const QString& topicPrefix,
              const QString& pollerStatusTopic, const QString& instance,
              const QList<Polled>& polled, bool withState = true, QObject* parent = nullptr);

    // The module answered its identification: its configurations go out.
    void identified(const Module& module);

    // The configurations of one module.
    QList<Config> configs(const Module& module) const;
    // The topic filter of this poller's configurations.
    QByteArray ownConfigs() const;
    const QString& node() const { return m_node; }
    // "<line id>_<address>_" as object ids begin for a module.
    static QString objectPrefix(const QString& lineId, quint8 address);
    // The device class Home Assistant has for a unit ("°C": temperature);
    // empty when none fits.
    static QString deviceClassOf(const QString& unit);

    quint64 cleared() const { return m_cleared; }

private:
    using Key = QPair<QString, quint8>; // line id, address
    void received(const QByteArray& topic, const QByteArray& payload, bool retained);
    void publish(const Module& module);
    void clear(const QByteArray& topic);

    MqttPublisher& m_mqtt;
    QString m_prefix;
    QString m_topicPrefix;
    QString m_pollerStatus;
    QString m_node;
    bool m_withState = true;
    std::map<Key, Polled> m_polled;
    std::map<QString, QString> m_lineIds; // line name -> its id
    std::map<Key, Module> m_identified;
    std::map<Key, std::set<QByteArray>> m_seen; // retained configurations read back
    quint64 m_cleared = 0;
};

} // namespace qrx::poll
