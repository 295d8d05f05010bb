#pragma once

#include "controllers/poller.h"
#include "tools/qrx-poll/brokeraccess.h"
#include "tools/qrx-poll/journal.h"
#include "tools/qrx-poll/messagequeue.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

namespace qrx::poll {
struct MosquittoLib;

// Publishes readings, states, events and statuses to an MQTT broker with libmosquitto,
// driven by the Qt event loop (no thread of its own).
//
// Readings go to <prefix>/<line>/<address>/reading at QoS 1. A module's
// retained <prefix>/<line>/<address>/status is "online" or "offline" (set by
// the program: a silent module, a lost line, a clean stop); the
// poller's own retained <prefix>/poller/<instance>/status is "online" while it
// runs and "offline" as its last will. Both kinds of status are published
// again on every connection, since a broker restarted without persistence
// has forgotten them. While the broker is away, polling goes on and the
// connection is tried again with a growing pause (1 s up to 30 s).
//
// Readings, states and events wait in a MessageQueue (a file with
// openQueue(), else memory) until the broker acknowledges them (PUBACK):
// each payload carries its `seq`; they go out oldest first, at most Window
// in flight, and new ones join at the end; within the bound nothing is
// dropped (see MessageQueue).
//
// With setAccess(), it logs in with a user and password and talks TLS,
// the broker's certificate checked against the CA and its host name. Why
// a connection fails is said in words, once each time the reason changes:
// the broker's refusal (用户名或密码错误, 未授权), 证书校验失败 with the
// broker's host, 无法连接 with the network's reason.
class MqttPublisher final : public QObject {
    Q_OBJECT
public:
    // Messages of the queue in flight at most.
    static constexpr int Window = 1000;

    // `instance`: the name the poller goes by (its status topic, its client id).
    MqttPublisher(const QString& host, int port, const QString& prefix, const QString& instance,
                  QObject* parent = nullptr);
    ~MqttPublisher() override;

    // False when the MQTT client library cannot be loaded; loadError() says why.
    bool available() const { return m_lib != nullptr; }
    const QString& loadError() const { return m_loadError; }

    // The user, password and TLS settings; before start().
    void setAccess(const BrokerAccess& access) { m_access = access; }

    void start();
    void publish(const Reading& reading);
    // What a reading's payload is; jsonRecord() unless set.
    void setReadingPayload(std::function<QByteArray(const Reading&)> payload) {
        m_readingPayload = std::move(payload);
    }
    void setModuleStatus(const QString& line, quint8 address, bool online);
    // A module's state (JSON), retained on <prefix>/<line>/<address>/state
    // and published again on every connection, like the statuses.
    void publishState(const QString& line, quint8 address, const QByteArray& payload);
    // States wait in the queue with the readings; the latest one delivered
    // is published again on every connection, unless a newer one waits.
    // An event (JSON) on <prefix>/<line>/<address>/event, QoS 1, not
    // retained; it waits in the queue with the readings.
    void publishEvent(const QString& line, quint8 address, const QByteArray& payload);
    // Any retained message, republished on every connection; an empty
    // payload clears the topic.
    void retain(const QByteArray& topic, const QByteArray& payload);
    // Clears a retained topic once (an empty retained message), now if
    // connected; it is not sent again on later connections.
    void clearRetained(const QByteArray& topic);
    // Subscribes to `filter` (QoS 1) on this and every later connection;
    // what comes is given by received().
    void subscribe(const QByteArray& filter);
    // The same for command topics, where a retained message must be known
    // as one whenever it comes: with MQTT 5's "retain as published", a
    // message retained while the subscription stands comes with its retain
    // flag too (MQTT 3.1.1 clears it). The connection then speaks MQTT 5;
    // before start().
    void subscribeCommands(const QByteArray& filter);
    // A command's result (JSON) on <prefix>/<line>/<address>/result, QoS 1,
    // not retained; it waits in the queue as an event does.
    void publishResult(const QString& line, quint8 address, const QByteArray& payload);
    // Says "offline" for the poller, waits up to `waitMs` for the queue to
    // be delivered, and disconnects.
    void finish(int waitMs);

    // The queue's file, before start(); false when it cannot be used (the
    // queue is then in memory, and message() said why).
    bool openQueue(const QString& file) { return m_queue.open(file); }
    // The queue's bound (MessageQueue::DefaultMaxBytes unless set).
    void setQueueMaxBytes(qint64 bytes) { m_queue.setMaxBytes(bytes); }
    const MessageQueue& queue() const { return m_queue; }

    bool isConnected() const { return m_connected; }
    // Messages not yet acknowledged by the broker.
    qsizetype queued() const { return m_queue.size(); }
    quint64 delivered() const { return m_delivered; }
    // Messages dropped at the queue's bound.
    quint64 dropped() const { return m_queue.dropped(); }
    QString pollerTopic() const;
    const QString& prefix() const { return m_prefix; }
    // Why the broker cannot be reached, while it cannot; empty once connected.
    const QString& problem() const { return m_problem; }

Q_SIGNALS:
    // For the operator: connected (Info), away (Warning), refused (Error),
    // dropped readings (Warning).
    void message(const QString& text, qrx::poll::Priority priority = Priority::Warning);
    // The broker accepted a connection (after the statuses went out again).
    void connected();
    // A message on a subscribed topic.
    void received(const QByteArray& topic, const QByteArray& payload, bool retained);

private:
    // A message of the queue sent on this connection, not acknowledged yet.
    struct Flight {
        qint64 seq = 0;
        qint64 size = 0;
        int mid = 0;
        bool state = false;
        QByteArray topic; // of a state
    };
    struct LatestState {
        QByteArray payload;
        qint64 seq = 0;
        bool delivered = false;
    };

    // False with the reason when the client's settings are refused.
    bool makeClient(QString* why);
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
    // Why a connection failed, in words, from libmosquitto's code and what
    // OpenSSL said.
    QString failureText(int rc) const;
    void scheduleReconnect();
    // False when the client would not take it.
    bool send(const MessageQueue::Item& item);
    MessageQueue::Item enqueue(MessageQueue::Kind kind, const QByteArray& topic,
                               const QByteArray& payload, bool retain);
    // Sends from the queue what the window has room for.
    void sendQueued();
    void sendStatuses();

    // Called by libmosquitto.
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);

    QString m_host;
    int m_port;
    QString m_prefix;
    QString m_hostName;
    QString m_loadError;
    BrokerAccess m_access;
    QString m_problem;  // the reason last told, while not connected
    QString m_tlsError; // OpenSSL's last complaint on this connection
    QString m_refusal;  // the broker's refusal of this connection
    QTimer m_connectDeadline;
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

    MessageQueue m_queue;
    std::deque<Flight> m_inFlight;               // oldest first
    qint64 m_lastSent = 0;                       // on this connection
    bool m_caughtUp = false;                     // everything queued is in flight
    std::map<QByteArray, QByteArray> m_statuses; // retained statuses by topic
    std::map<QByteArray, LatestState> m_states;
    QList<QByteArray> m_subscriptions;
    QList<QByteArray> m_commandSubscriptions;
    bool m_v5 = false;
    std::function<QByteArray(const Reading&)> m_readingPayload;
    std::map<int, QByteArray> m_statusInFlight; // mid -> topic
    quint64 m_delivered = 0;
};

} // namespace qrx::poll
