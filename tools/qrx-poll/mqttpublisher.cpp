/*
 * Publishes to an MQTT broker through the on-demand libmosquitto, driven by the Qt event loop.
 * Socket notifiers call loopRead and loopWrite, a one-second timer calls loopMisc, and service
 * turns any error into lost. Messages enter a MessageQueue first. sendQueued keeps at most Window
 * unacknowledged QoS 1 messages in flight, and onPublish removes acknowledged ones and refills.
 * Once caught up, enqueue sends new items directly. Retained statuses and the latest delivered
 * states are kept in maps and sent again on every connection. lost drops the client, reports each
 * new kind of reason once, and retries with a doubling delay.
 */
#include "tools/qrx-poll/mqttpublisher.h"

#include "model/moduletable.h"
#include "tools/qrx-poll/discoveryids.h"
#include "tools/qrx-poll/mosquittolib.h"
#include "tools/qrx-poll/records.h"
#include "transport/errors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>

#include <mqtt_protocol.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qrx::poll {

namespace {

// Keep-alive interval, in seconds, handed to connectAsync.
constexpr int KeepAliveS = 30;
// Cap on the retry delay. After a successful connection resets m_backoffS to 1, retries come after
// 1, 2, 4, 8, 16, 30, 30 seconds.
constexpr int MaxBackoffS = 30;
// The deadline's message divides this value by 1000, so it reports 15 seconds.
constexpr int ConnectWaitMs = 15000;

} // namespace

MqttPublisher::MqttPublisher(const QString& host, int port, const QString& prefix,
                             const QString& hostName, QObject* parent)
    : QObject(parent), m_host(host), m_port(port), m_prefix(prefix), m_hostName(hostName),
      m_lib(MosquittoLib::load(&m_loadError)) {
    connect(&m_queue, &MessageQueue::message, this, &MqttPublisher::message);
    m_misc.setInterval(1000);
    connect(&m_misc, &QTimer::timeout, this, [this] {
        // The timer is stopped in dropClient; the check also covers a tick already queued.
        if (m_client)
            service(m_lib->loopMisc(m_client));
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttPublisher::connectNow);
    // A broker that neither answers nor refuses (a lost route, a firewall
    // that drops) is given up after a while and tried again.
    m_connectDeadline.setSingleShot(true);
    // Started by connectNow and stopped by dropClient. Only an attempt still unanswered after 15 s
    // reaches lost.
    m_connectDeadline.setInterval(ConnectWaitMs);
    connect(&m_connectDeadline, &QTimer::timeout, this, [this] {
        if (m_client && !m_connected)
            lost(QStringLiteral("无法连接（%1 秒内没有应答）").arg(ConnectWaitMs / 1000));
    });
}

MqttPublisher::~MqttPublisher() {
    dropClient();
}

QString MqttPublisher::pollerTopic() const {
    return QStringLiteral("%1/poller/%2/status").arg(m_prefix, m_hostName);
}

bool MqttPublisher::makeClient(QString* why) {
    // The process id keeps two pollers on one host from sharing a client id. left(64) cuts the
    // UTF-8 bytes to at most 64.
    const QByteArray id = QStringLiteral("qrx-poll-%1-%2")
                              .arg(discoveryId(m_hostName))
                              .arg(::getpid())
                              .toUtf8()
                              .left(64);
    // `this` is passed as user data so the static callbacks can find the publisher. Each new
    // client gets a new number, which deferred calls compare against.
    m_client = m_lib->create(id.constData(), true, this);
    ++m_clientNumber;
    // Diagnostics from an earlier attempt must not colour failureText for this one.
    m_tlsError.clear();
    m_refusal.clear();
    if (!m_client) {
        *why = errors::systemReason(errno);
        return false;
    }
    // MQTT 5 is requested only after subscribeCommands has been called, so that call takes effect
    // on the next client.
    if (m_v5)
        m_lib->intOption(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    const QByteArray will = pollerTopic().toUtf8();
    // If the connection is lost without a disconnect, the broker publishes a retained "offline" (7
    // bytes, QoS 1) on the poller's status topic.
    m_lib->willSet(m_client, will.constData(), 7, "offline", 1, true);
    m_lib->onConnect(m_client, &MqttPublisher::onConnect);
    m_lib->onDisconnect(m_client, &MqttPublisher::onDisconnect);
    m_lib->onPublish(m_client, &MqttPublisher::onPublish);
    m_lib->onLog(m_client, &MqttPublisher::onLog);
    m_lib->onMessage(m_client, &MqttPublisher::onMessage);
    // Any setup failure returns false with the reason in `why`. connectNow then hands it to lost,
    // which destroys the half-configured client.
    auto refused = [&](int rc, const QString& what) {
        *why = QStringLiteral("%1：%2").arg(what, errorText(rc));
        return false;
    };
    if (!m_access.user.isEmpty()) {
        const QByteArray user = m_access.user.toUtf8();
        const int rc = m_lib->usernamePwSet(
            m_client, user.constData(),
            m_access.password.isNull() ? nullptr : m_access.password.constData());
        if (rc != MOSQ_ERR_SUCCESS)
            return refused(rc, QStringLiteral("用户名或密码不可用"));
    }
    if (m_access.tls) {
        const QByteArray caFile = QFile::encodeName(m_access.caFile);
        QByteArray caPath = QFile::encodeName(m_access.caPath);
        const QByteArray cert = QFile::encodeName(m_access.certFile);
        const QByteArray key = QFile::encodeName(m_access.keyFile);
        // Without a CA file or folder, the operating system's certificates and /etc/ssl/certs are
        // used.
        if (caFile.isEmpty() && caPath.isEmpty()) {
            // The system's certificates.
            m_lib->intOption(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            caPath = "/etc/ssl/certs";
        }
        auto orNull = [](const QByteArray& b) { return b.isEmpty() ? nullptr : b.constData(); };
        // No callback for a key's pass phrase: OpenSSL would ask on the
        // terminal; a key with one is refused instead.
        int rc = m_lib->tlsSet(m_client, orNull(caFile), orNull(caPath), orNull(cert), orNull(key),
                               [](char*, int, int, void*) { return 0; });
        if (rc != MOSQ_ERR_SUCCESS)
            return refused(rc, QStringLiteral("TLS 设置不可用"));
        // Requires the broker's certificate to verify.
        rc = m_lib->tlsOptsSet(m_client, 1 /* SSL_VERIFY_PEER */, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = m_lib->tlsInsecureSet(m_client, false); // the host name is checked
        if (rc != MOSQ_ERR_SUCCESS)
            return refused(rc, QStringLiteral("TLS 设置不可用"));
    }
    return true;
}

void MqttPublisher::dropClient() {
    // The notifiers are deleted before the client is destroyed, so its socket is no longer
    // watched.
    unwatchSocket();
    m_misc.stop();
    m_connectDeadline.stop();
    if (m_client) {
        m_lib->destroy(m_client);
        m_client = nullptr;
    }
    m_connected = false;
    // What was in flight goes out again on the next connection.
    m_inFlight.clear();
    m_lastSent = 0;
    m_caughtUp = false;
    m_queue.setInFlightUpTo(0);
    m_queue.setWriteBehind(false);
    // Acknowledgements from the old client are forgotten; sendStatuses sends every status again on
    // the next connection.
    m_statusInFlight.clear();
}

void MqttPublisher::start() {
    // Without the library the load error is reported once, and no connection is ever attempted.
    if (!m_lib) {
        Q_EMIT message(m_loadError, Priority::Error);
        return;
    }
    connectNow();
}

QString MqttPublisher::errorText(int rc) const {
    return errors::forMqttError(rc, QString::fromLocal8Bit(m_lib->strerror(rc)));
}

void MqttPublisher::connectNow() {
    // Once finish has set m_finishing, a pending retry does nothing.
    if (m_finishing || !m_lib)
        return;
    // Every attempt starts from a fresh client, and therefore a new client number.
    dropClient();
    QString why;
    if (!makeClient(&why)) {
        lost(why);
        return;
    }
    // Only starts the connection; the broker's answer arrives in onConnect while the socket is
    // serviced.
    const int rc = m_lib->connectAsync(m_client, m_host.toUtf8().constData(), m_port, KeepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(failureText(rc));
        return;
    }
    watchSocket();
    m_misc.start();
    m_connectDeadline.start();
}

void MqttPublisher::watchSocket() {
    unwatchSocket();
    const int fd = m_lib->socket(m_client);
    // Without a socket, no notifiers are made; the misc timer and the connect deadline are still
    // started.
    if (fd < 0)
        return;
    m_read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // A connection the network refused: libmosquitto does not see it while
    // it waits for its TLS handshake, and would be woken for ever.
    auto refused = [this, fd] {
        if (m_connected)
            return false;
        int failure = 0;
        socklen_t size = sizeof failure;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure != 0) {
            lost(QStringLiteral("无法连接（%1）").arg(errors::systemReason(failure)));
            return true;
        }
        // The handshake's first write may have taken the error already:
        // the socket is then hung up, with nothing to read (a broker's
        // refusal, read first, says more).
        pollfd p{fd, POLLIN, 0};
        int waiting = 0;
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) &&
            ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0) {
            lost(QStringLiteral("无法连接（连接被拒绝或中断）"));
            return true;
        }
        return false;
    };
    // The refusal checks run only until the connection is established; after that, refused returns
    // false at once.
    connect(m_read, &QSocketNotifier::activated, this, [this, refused] {
        if (m_client && !refused())
            service(m_lib->loopRead(m_client, 1));
    });
    connect(m_write, &QSocketNotifier::activated, this, [this, refused] {
        if (m_client && !refused())
            service(m_lib->loopWrite(m_client, 1));
    });
    // Writing is watched only while libmosquitto has data to send; a writable socket would
    // otherwise wake the loop continually.
    m_write->setEnabled(m_lib->wantWrite(m_client));
}

void MqttPublisher::unwatchSocket() {
    delete m_read;
    delete m_write;
    m_read = nullptr;
    m_write = nullptr;
}

void MqttPublisher::service(int rc) {
    if (!m_client)
        return;

    if (rc != MOSQ_ERR_SUCCESS) {
        lost(failureText(rc));
        return;
    }
    // A read may have queued packets to send, such as acknowledgements, so write interest is
    // checked again.
    updateWrite();
}

void MqttPublisher::updateWrite() {
    if (m_client && m_write)
        m_write->setEnabled(m_lib->wantWrite(m_client));
}

// Runs lost after the current libmosquitto callback has returned. The number check drops the call
// if the client was replaced or dropped meanwhile.
void MqttPublisher::lostLater(const QString& why) {
    QMetaObject::invokeMethod(
        this,
        [this, number = m_clientNumber, why] {
            if (m_client && m_clientNumber == number)
                lost(why);
        },
        Qt::QueuedConnection);
}

QString MqttPublisher::failureText(int rc) const {
    // errno is read before any other call can change it.
    const QString reason = rc == MOSQ_ERR_ERRNO ? errors::systemReason(errno) : errorText(rc);
    // A CONNACK refusal recorded by onConnect overrides every other reason.
    if (!m_refusal.isEmpty())
        return m_refusal; // the broker said why in its CONNACK
    if (m_connected)
        return QStringLiteral("连接中断（%1）").arg(reason);
    // m_tlsError comes from onLog, which keeps the certificate failure once one has been seen.
    if (m_access.tls && m_tlsError.contains(QLatin1String("certificate verify failed")))
        return QStringLiteral("证书校验失败：代理 %1 的证书不受所给 CA 信任或与主机名 %1 不符")
            .arg(m_host);
    if (m_access.tls && (rc == MOSQ_ERR_TLS || !m_tlsError.isEmpty()))
        return QStringLiteral("无法连接：与 %1 的 TLS 握手失败（%2）")
            .arg(m_host, m_tlsError.isEmpty() ? reason : m_tlsError);
    return QStringLiteral("无法连接（%1）").arg(reason);
}

void MqttPublisher::lost(const QString& why) {
    dropClient();
    // After finish, a loss only drops the client: no message and no reconnect.
    if (m_finishing)
        return;
    // Said once for each new kind of reason: a broker that keeps refusing
    // is not told again at every try, one whose answer changes is. The
    // network's details of a connection that fails may differ from try to
    // try; and a broker that has just gone away cannot be reached: that is
    // no news either.
    auto kind = [](const QString& text) {
        for (const QString& k : {QStringLiteral("无法连接"), QStringLiteral("连接中断")})
            if (text.startsWith(k))
                return QStringLiteral("无法连接");
        return text;
    };
    // The network's failures pass; a refusal (the password, the
    // certificate, the TLS settings) stays until the settings are mended.
    const bool passing =
        why.startsWith(QStringLiteral("无法连接（")) || why.startsWith(QStringLiteral("连接中断"));
    if (m_problem.isEmpty() || kind(why) != kind(m_problem))
        Q_EMIT message(QStringLiteral("MQTT 代理 %1:%2 不可用：%3，轮询和记录照常，稍后重连")
                           .arg(m_host)
                           .arg(m_port)
                           .arg(why),
                       passing ? Priority::Warning : Priority::Error);
    // m_problem is cleared only by a successful connection, so the first failure after one is
    // always reported.
    m_problem = why;
    scheduleReconnect();
}

void MqttPublisher::scheduleReconnect() {
    // The current delay is used and then doubled for the next failure.
    m_retry.start(m_backoffS * 1000);
    m_backoffS = qMin(MaxBackoffS, m_backoffS * 2);
}

void MqttPublisher::onConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    // A non-zero code is the broker's CONNACK refusal. It is stored in m_refusal so failureText
    // returns it for the disconnect that follows.
    if (rc != 0) {
        // Refused by the broker, which closes the connection.
        QString text = errors::mqttRefusal(rc, QString::fromLocal8Bit(p->m_lib->connackString(rc)));
        if (!p->m_access.user.isEmpty())
            text += QStringLiteral("（用户 %1）").arg(p->m_access.user);
        // 1 is MQTT 3.1.1's unacceptable protocol version; 132 is MQTT 5's unsupported protocol
        // version.
        if (p->m_v5 && (rc == 1 || rc == 132))
            text += QStringLiteral("：接受写入命令需要支持 MQTT 5 的代理");
        p->m_refusal = text;
        p->lostLater(text);
        return;
    }
    p->m_connected = true;
    p->m_problem.clear();
    // The next failure starts again at a one-second delay.
    p->m_backoffS = 1;
    QString text = QStringLiteral("已连接 MQTT 代理 %1:%2").arg(p->m_host).arg(p->m_port);
    // Readings dropped while disconnected are counted in the queue and reported once here.
    if (const quint64 untold = p->m_queue.takeUntold())
        text += QStringLiteral("（断开期间丢弃最早的读数 %1 条）").arg(untold);
    if (p->m_queue.size() > 0)
        text += QStringLiteral("，送出队列中的 %1 条消息").arg(p->m_queue.size());
    Q_EMIT p->message(text, Priority::Info);
    p->m_queue.setWriteBehind(true);
    // The subscriptions first: what was retained before this connection
    // (a poller's own stats or configurations of an earlier run) comes
    // before what it publishes now.
    for (const QByteArray& filter : std::as_const(p->m_subscriptions))
        p->m_lib->subscribe(p->m_client, nullptr, filter.constData(), 1);
    for (const QByteArray& filter : std::as_const(p->m_commandSubscriptions))
        p->m_lib->subscribeV5(p->m_client, nullptr, filter.constData(), 1,
                              MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
    // Statuses go before queued messages. Both go after the subscriptions, so earlier retained
    // messages arrive before new ones.
    p->sendStatuses();
    p->sendQueued();
    // Outside libmosquitto's callback: whoever listens may publish.
    QMetaObject::invokeMethod(
        p,
        [p, number = p->m_clientNumber] {
            if (p->m_connected && p->m_clientNumber == number)
                Q_EMIT p->connected();
        },
        Qt::QueuedConnection);
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc == 0)
        return; // our own disconnect
    // Usually inside a read or write of ours, which sees the failure too.
    p->lostLater(p->failureText(rc));
}

void MqttPublisher::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* p = static_cast<MqttPublisher*>(self);
    // Topic and payload are copied, because the signal is emitted after this callback has
    // returned.
    QByteArray topic(m->topic);
    QByteArray payload(static_cast<const char*>(m->payload), m->payloadlen);
    const bool retained = m->retain;
    QMetaObject::invokeMethod(
        p, [p, topic, payload, retained] { Q_EMIT p->received(topic, payload, retained); },
        Qt::QueuedConnection);
}

void MqttPublisher::subscribe(const QByteArray& filter) {
    // Kept so that onConnect subscribes again after every reconnection.
    m_subscriptions << filter;
    if (m_connected) {
        m_lib->subscribe(m_client, nullptr, filter.constData(), 1);
        updateWrite();
    }
}

void MqttPublisher::subscribeCommands(const QByteArray& filter) {
    // No immediate subscription is made. The filter is used from the next connection, which also
    // switches the client to MQTT 5.
    m_commandSubscriptions << filter;
    m_v5 = true;
}

void MqttPublisher::onLog(mosquitto*, void* self, int level, const char* text) {
    auto* p = static_cast<MqttPublisher*>(self);
    const QString line = QString::fromUtf8(text);

    // A certificate-verify error, once recorded, is not overwritten by later OpenSSL errors.
    if ((level & MOSQ_LOG_ERR) && line.contains(QLatin1String("OpenSSL Error")) &&
        !p->m_tlsError.contains(QLatin1String("certificate verify failed")))
        p->m_tlsError = line;
}

void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    // Acknowledgements of statuses are tracked apart from the queue. erase returns 1 when the id
    // was a status.
    if (p->m_statusInFlight.erase(mid))
        return;
    // Acknowledgements come in the order of sending, as a rule.
    for (auto it = p->m_inFlight.begin(); it != p->m_inFlight.end(); ++it) {
        if (it->mid != mid)
            continue;
        // The queue entry goes only on acknowledgement. The state is marked delivered only if this
        // send was still the latest for its topic, so an older state's ack cannot mark a newer
        // one.
        p->m_queue.remove(it->seq, it->size);
        ++p->m_delivered;
        if (it->state) {
            const auto latest = p->m_states.find(it->topic);
            if (latest != p->m_states.end() && latest->second.seq == it->seq)
                latest->second.delivered = true;
        }
        p->m_inFlight.erase(it);
        break;
    }
    // The queue is refilled once the window has half drained, rather than after every
    // acknowledgement.
    if (!p->m_caughtUp && p->m_inFlight.size() <= size_t(Window / 2))
        p->sendQueued();
}

bool MqttPublisher::send(const MessageQueue::Item& item) {
    int mid = 0;
    const int rc = m_lib->publish(m_client, &mid, item.topic.constData(), int(item.payload.size()),
                                  item.payload.constData(), 1, item.retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return false;
    Flight f;
    f.seq = item.seq;
    f.size = item.size();
    f.mid = mid;
    if (item.kind == MessageQueue::Kind::State) {
        f.state = true;
        f.topic = item.topic;
    }
    m_inFlight.push_back(std::move(f));
    // Recording the last sequence sent lets the next after() call continue behind it.
    m_lastSent = item.seq;
    m_queue.setInFlightUpTo(item.seq);
    return true;
}

void MqttPublisher::sendQueued() {
    if (!m_connected || m_caughtUp)
        return;
    const int room = Window - int(m_inFlight.size());
    if (room <= 0)
        return;
    const QList<MessageQueue::Item> items = m_queue.after(m_lastSent, room);
    for (const MessageQueue::Item& item : items) {
        if (!send(item)) {
            updateWrite();
            return;
        }
    }
    // Fewer items than room means the queue is exhausted, so later messages go straight out from
    // enqueue.
    if (items.size() < room) {
        m_caughtUp = true;
        // The bound was reached while connected (a broker slower than the
        // lines): the count, now that the queue has caught up.
        if (const quint64 untold = m_queue.takeUntold())
            Q_EMIT message(QStringLiteral("MQTT 队列：已丢弃最早的读数 %1 条").arg(untold));
    }
    updateWrite();
}

void MqttPublisher::sendStatuses() {
    // The poller's own status is online, or offline while finishing.
    m_statuses[pollerTopic().toUtf8()] = m_finishing ? "offline" : "online";
    auto again = [this](const QByteArray& topic, const QByteArray& payload) {
        int mid = 0;
        if (m_lib->publish(m_client, &mid, topic.constData(), int(payload.size()),
                           payload.constData(), 1, true) == MOSQ_ERR_SUCCESS)
            m_statusInFlight[mid] = topic;
    };
    // Every retained status is sent again on each connection. Of the states, only acknowledged
    // ones are resent; unacknowledged states are still in the queue.
    for (const auto& [topic, payload] : m_statuses)
        again(topic, payload);
    // A state still queued comes in its turn.
    for (const auto& [topic, state] : m_states)
        if (state.delivered)
            again(topic, state.payload);
}

void MqttPublisher::publish(const Reading& reading) {
    enqueue(MessageQueue::Kind::Reading,
            QStringLiteral("%1/%2/%3/reading")
                .arg(m_prefix, reading.line)
                .arg(reading.address)
                .toUtf8(),
            m_readingPayload ? m_readingPayload(reading) : jsonRecord(reading), false);
}

void MqttPublisher::publishEvent(const QString& line, quint8 address, const QByteArray& payload) {
    enqueue(MessageQueue::Kind::Event,
            QStringLiteral("%1/%2/%3/event").arg(m_prefix, line).arg(address).toUtf8(), payload,
            false);
}

void MqttPublisher::publishResult(const QString& line, quint8 address, const QByteArray& payload) {
    enqueue(MessageQueue::Kind::Event,
            QStringLiteral("%1/%2/%3/result").arg(m_prefix, line).arg(address).toUtf8(), payload,
            false);
}

MessageQueue::Item MqttPublisher::enqueue(MessageQueue::Kind kind, const QByteArray& topic,
                                          const QByteArray& payload, bool retain) {
    MessageQueue::Item item = m_queue.append(kind, topic, payload, retain);
    if (m_connected && m_caughtUp) {
        // Nothing older waits: straight out, unless the window is full.
        if (m_inFlight.size() >= size_t(Window) || !send(item))
            m_caughtUp = false;
        updateWrite();
    }
    return item;
}

void MqttPublisher::setModuleStatus(const QString& line, quint8 address, bool online) {
    retain(QStringLiteral("%1/%2/%3/status").arg(m_prefix, line).arg(address).toUtf8(),
           online ? "online" : "offline");
}

void MqttPublisher::publishState(const QString& line, quint8 address, const QByteArray& payload) {
    const QByteArray topic =
        QStringLiteral("%1/%2/%3/state").arg(m_prefix, line).arg(address).toUtf8();
    const MessageQueue::Item item = enqueue(MessageQueue::Kind::State, topic, payload, true);
    // The newest state per topic starts undelivered; onPublish marks it delivered when the
    // matching sequence is acknowledged.
    m_states[topic] = LatestState{item.payload, item.seq, false};
}

void MqttPublisher::retain(const QByteArray& topic, const QByteArray& payload) {
    // Stored first, so that a status set while disconnected goes out on the next connection.
    m_statuses[topic] = payload;
    if (!m_connected)
        return;
    int mid = 0;
    if (m_lib->publish(m_client, &mid, topic.constData(), int(payload.size()), payload.constData(),
                       1, true) == MOSQ_ERR_SUCCESS)
        m_statusInFlight[mid] = topic;
    updateWrite();
}

void MqttPublisher::clearRetained(const QByteArray& topic) {
    // Removed from the map so it is not sent again. Publishing an empty retained payload clears
    // the broker's retained message.
    m_statuses.erase(topic);
    if (!m_connected)
        return;
    int mid = 0;
    if (m_lib->publish(m_client, &mid, topic.constData(), 0, nullptr, 1, true) == MOSQ_ERR_SUCCESS)
        m_statusInFlight[mid] = topic;
    updateWrite();
}

void MqttPublisher::finish(int waitMs) {
    m_retry.stop();
    // Without a connection there is nothing to wait for: the client and queue are closed at once.
    if (!m_connected) {
        m_finishing = true;
        dropClient();
        m_queue.close();
        return;
    }
    const QByteArray topic = pollerTopic().toUtf8();
    m_statuses[topic] = "offline";
    int mid = 0;
    if (m_lib->publish(m_client, &mid, topic.constData(), 7, "offline", 1, true) ==
        MOSQ_ERR_SUCCESS)
        m_statusInFlight[mid] = topic;
    updateWrite();
    // Events are processed in 50 ms slices so the socket notifiers and acknowledgements still run.
    // The wait ends when the queue and status acks are empty, the connection drops, or waitMs
    // passes.
    const QDeadlineTimer deadline(waitMs);
    while (m_connected && (m_queue.size() > 0 || !m_statusInFlight.empty()) &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Set before disconnecting, so a lost() triggered from here neither reports nor reconnects.
    m_finishing = true;
    if (m_client && m_connected) {
        m_lib->disconnect(m_client);
        // No notifier runs after this point, so one loopWrite pushes the DISCONNECT out. The
        // disconnect arrives as onDisconnect with rc 0.
        m_lib->loopWrite(m_client, 1);
    }
    dropClient();
    // What is left waits in the file for the next run.
    m_queue.close();
}

} // namespace qrx::poll
