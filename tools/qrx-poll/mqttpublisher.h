#pragma once

#include "controllers/poller.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <map>

struct mosquitto;
class QSocketNotifier;

namespace qrx::poll {
struct MosquittoLib;

// Publishes readings and statuses to an MQTT broker with libmosquitto,
// driven by the Qt event loop (no thread of its own).
//
// Readings go to <prefix>/<line>/<address>/reading at QoS 1. A module's
// retained <prefix>/<line>/<address>/status is "online" or "offline" (set by
// the program: a silent module, a lost line, a clean stop); the
// poller's own retained <prefix>/poller/<host>/status is "online" while it
// runs and "offline" as its last will. Both kinds of status are published
// again on every connection, since a broker restarted without persistence
// has forgotten them. While the broker is away, polling goes on: up to
// 10 000 readings wait (the oldest dropped first, and counted), and the
// connection is tried again with a growing pause (1 s up to 30 s).
class MqttPublisher final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype DefaultQueueLimit = 10000;

    MqttPublisher(const QString& host, int port, const QString& prefix, const QString& hostName,
                  QObject* parent = nullptr);
    ~MqttPublisher() override;

    // False when the MQTT client library cannot be loaded; loadError() says why.
    bool available() const { return m_lib != nullptr; }
    const QString& loadError() const { return m_loadError; }

    void start();
    void publish(const Reading& reading);
    void setModuleStatus(const QString& line, quint8 address, bool online);
    // Says "offline" for the poller, waits up to `waitMs` for the queue to
    // be delivered, and disconnects.
    void finish(int waitMs);

    // Readings kept while the broker is away (10 000 unless set).
    void setQueueLimit(qsizetype limit) { m_queueLimit = qMax<qsizetype>(1, limit); }
    qsizetype queueLimit() const { return m_queueLimit; }

    bool isConnected() const { return m_connected; }
    qsizetype queued() const { return qsizetype(m_queue.size()); }
    quint64 delivered() const { return m_delivered; }
    quint64 dropped() const { return m_dropped; }
    QString pollerTopic() const;

Q_SIGNALS:
    // For the operator: connected, lost, dropped readings.
    void message(const QString& text);

private:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        bool retain = false;
        int mid = -1; // in flight on the current connection
    };

    void makeClient();
    void dropClient();
    void connectNow();
    void watchSocket();
    void unwatchSocket();
    void service(int rc);
    void lost(const QString& why);
    // lost(), later, unless the client has been dropped meanwhile.
    void lostLater(const QString& why);
    void updateWrite();
    QString errorText(int rc) const;
    void scheduleReconnect();
    void send(Message& m);
    void sendQueued();
    void sendStatuses();

    // Called by libmosquitto.
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);

    QString m_host;
    int m_port;
    QString m_prefix;
    QString m_hostName;
    QString m_loadError;
    const MosquittoLib* m_lib = nullptr;
    mosquitto* m_client = nullptr;
    quint64 m_clientNumber = 0; // counts the clients made
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    QTimer m_misc;
    QTimer m_retry;
    int m_backoffS = 1;
    bool m_connected = false;
    bool m_finishing = false;
    bool m_everConnected = false;
    qsizetype m_queueLimit = DefaultQueueLimit;
    quint64 m_droppedReported = 0; // dropped readings already told

    std::deque<Message> m_queue;                 // readings not yet acknowledged
    std::map<QByteArray, QByteArray> m_statuses; // retained statuses by topic
    std::map<int, QByteArray> m_statusInFlight;  // mid -> topic
    quint64 m_delivered = 0;
    quint64 m_dropped = 0;
};

} // namespace qrx::poll
