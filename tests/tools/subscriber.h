#pragma once

// An MQTT subscriber for the tests: libmosquitto with its own network thread,
// every message kept with its topic and retain flag. It reconnects by itself
// (every second) and subscribes again on each connection. With a client id
// it is a persistent subscriber (clean session false): a broker with
// persistence keeps what comes for it while it is away.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <mosquitto.h>

namespace qrx::test {

class Subscriber {
public:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
    };

    Subscriber(int port, const QByteArray& filter, const char* clientId = nullptr)
        : m_filter(filter) {
        mosquitto_lib_init();
        m_client = mosquitto_new(clientId, clientId == nullptr, this);
        mosquitto_connect_callback_set(m_client, &Subscriber::onConnect);
        mosquitto_message_callback_set(m_client, &Subscriber::onMessage);
        mosquitto_subscribe_callback_set(m_client, &Subscriber::onSubscribe);
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
        mosquitto_connect_async(m_client, "127.0.0.1", port, 5);
        mosquitto_loop_start(m_client);
    }
    ~Subscriber() {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
        mosquitto_lib_cleanup();
    }
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    QList<Message> messages() const {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }
    // Payloads received on `topic`, oldest first.
    QList<QByteArray> on(const QByteArray& topic) const {
        QList<QByteArray> out;
        for (const Message& m : messages())
            if (m.topic == topic)
                out << m.payload;
        return out;
    }
    const Message* last(const QByteArray& topic, Message* into) const {
        const QList<Message> all = messages();
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            if (all[i].topic == topic) {
                *into = all[i];
                return into;
            }
        return nullptr;
    }
    int connections() const {
        QMutexLocker lock(&m_mutex);
        return m_connections;
    }
    // Subscriptions the broker has confirmed (one per connection).
    int subscriptions() const {
        QMutexLocker lock(&m_mutex);
        return m_subscriptions;
    }
    void clear() {
        QMutexLocker lock(&m_mutex);
        m_messages.clear();
    }

private:
    static void onConnect(mosquitto* client, void* self, int rc) {
        auto* s = static_cast<Subscriber*>(self);
        if (rc != 0)
            return;
        mosquitto_subscribe(client, nullptr, s->m_filter.constData(), 1);
        QMutexLocker lock(&s->m_mutex);
        ++s->m_connections;
    }
    static void onSubscribe(mosquitto*, void* self, int, int, const int*) {
        auto* s = static_cast<Subscriber*>(self);
        QMutexLocker lock(&s->m_mutex);
        ++s->m_subscriptions;
    }
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m) {
        auto* s = static_cast<Subscriber*>(self);
        QMutexLocker lock(&s->m_mutex);
        s->m_messages.append({QByteArray(m->topic),
                              QByteArray(static_cast<const char*>(m->payload), m->payloadlen),
                              m->retain});
    }

    QByteArray m_filter;
    mosquitto* m_client = nullptr;
    mutable QMutex m_mutex;
    QList<Message> m_messages;
    int m_connections = 0;
    int m_subscriptions = 0;
};

} // namespace qrx::test
