#include "tools/qrx-poll/mqttpublisher.h"

#include "tools/qrx-poll/mosquittolib.h"
#include "tools/qrx-poll/records.h"
#include "transport/errors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <unistd.h>

namespace qrx::poll {

namespace {

constexpr int KeepAliveS = 30;
constexpr int MaxBackoffS = 30;

} // namespace

MqttPublisher::MqttPublisher(const QString& host, int port, const QString& prefix,
                             const QString& hostName, QObject* parent)
    : QObject(parent), m_host(host), m_port(port), m_prefix(prefix), m_hostName(hostName),
      m_lib(MosquittoLib::load(&m_loadError)) {
    m_misc.setInterval(1000);
    connect(&m_misc, &QTimer::timeout, this, [this] {
        if (m_client)
            service(m_lib->loopMisc(m_client));
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttPublisher::connectNow);
}

MqttPublisher::~MqttPublisher() {
    dropClient();
}

QString MqttPublisher::pollerTopic() const {
    return QStringLiteral("%1/poller/%2/status").arg(m_prefix, m_hostName);
}

void MqttPublisher::makeClient() {
    const QByteArray id =
        QStringLiteral("qrx-poll-%1-%2").arg(m_hostName).arg(::getpid()).toUtf8().left(64);
    m_client = m_lib->create(id.constData(), true, this);
    ++m_clientNumber;
    if (!m_client)
        return;
    const QByteArray will = pollerTopic().toUtf8();
    m_lib->willSet(m_client, will.constData(), 7, "offline", 1, true);
    m_lib->onConnect(m_client, &MqttPublisher::onConnect);
    m_lib->onDisconnect(m_client, &MqttPublisher::onDisconnect);
    m_lib->onPublish(m_client, &MqttPublisher::onPublish);
}

void MqttPublisher::dropClient() {
    unwatchSocket();
    m_misc.stop();
    if (m_client) {
        m_lib->destroy(m_client);
        m_client = nullptr;
    }
    m_connected = false;
    // What was in flight goes out again on the next connection.
    for (Message& m : m_queue)
        m.mid = -1;
    m_statusInFlight.clear();
}

void MqttPublisher::start() {
    if (!m_lib) {
        Q_EMIT message(m_loadError);
        return;
    }
    connectNow();
}

QString MqttPublisher::errorText(int rc) const {
    return errors::forMqttError(rc, QString::fromLocal8Bit(m_lib->strerror(rc)));
}

void MqttPublisher::connectNow() {
    if (m_finishing || !m_lib)
        return;
    dropClient();
    makeClient();
    if (!m_client) {
        lost(errors::systemReason(errno));
        return;
    }
    const int rc = m_lib->connectAsync(m_client, m_host.toUtf8().constData(), m_port, KeepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(rc == MOSQ_ERR_ERRNO ? errors::systemReason(errno) : errorText(rc));
        return;
    }
    watchSocket();
    m_misc.start();
}

void MqttPublisher::watchSocket() {
    unwatchSocket();
    const int fd = m_lib->socket(m_client);
    if (fd < 0)
        return;
    m_read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_read, &QSocketNotifier::activated, this, [this] {
        if (m_client)
            service(m_lib->loopRead(m_client, 1));
    });
    connect(m_write, &QSocketNotifier::activated, this, [this] {
        if (m_client)
            service(m_lib->loopWrite(m_client, 1));
    });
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
        lost(rc == MOSQ_ERR_ERRNO ? errors::systemReason(errno) : errorText(rc));
        return;
    }
    updateWrite();
}

void MqttPublisher::updateWrite() {
    if (m_client && m_write)
        m_write->setEnabled(m_lib->wantWrite(m_client));
}

void MqttPublisher::lostLater(const QString& why) {
    QMetaObject::invokeMethod(
        this,
        [this, number = m_clientNumber, why] {
            if (m_client && m_clientNumber == number)
                lost(why);
        },
        Qt::QueuedConnection);
}

void MqttPublisher::lost(const QString& why) {
    const bool was = m_connected || !m_everConnected;
    dropClient();
    if (m_finishing)
        return;
    if (was)
        Q_EMIT message(QStringLiteral("MQTT 代理 %1:%2 不可用（%3），轮询和记录照常，稍后重连")
                           .arg(m_host)
                           .arg(m_port)
                           .arg(why));
    m_everConnected = true; // one message per outage
    scheduleReconnect();
}

void MqttPublisher::scheduleReconnect() {
    m_retry.start(m_backoffS * 1000);
    m_backoffS = qMin(MaxBackoffS, m_backoffS * 2);
}

void MqttPublisher::onConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc != 0) {
        // Refused by the broker, which closes the connection.
        p->lostLater(errors::mqttRefusal(rc, QString::fromLocal8Bit(p->m_lib->connackString(rc))));
        return;
    }
    p->m_connected = true;
    p->m_everConnected = true;
    p->m_backoffS = 1;
    QString text = QStringLiteral("已连接 MQTT 代理 %1:%2").arg(p->m_host).arg(p->m_port);
    if (p->m_dropped > p->m_droppedReported) {
        text += QStringLiteral("（断开期间丢弃最早的读数 %1 条）")
                    .arg(p->m_dropped - p->m_droppedReported);
        p->m_droppedReported = p->m_dropped;
    }
    Q_EMIT p->message(text);
    p->sendStatuses();
    p->sendQueued();
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc == 0)
        return; // our own disconnect
    // Usually inside a read or write of ours, which sees the failure too.
    p->lostLater(p->errorText(rc));
}

void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (p->m_statusInFlight.erase(mid))
        return;
    for (auto it = p->m_queue.begin(); it != p->m_queue.end(); ++it) {
        if (it->mid == mid) {
            p->m_queue.erase(it);
            ++p->m_delivered;
            return;
        }
    }
}

void MqttPublisher::send(Message& m) {
    int mid = 0;
    const int rc = m_lib->publish(m_client, &mid, m.topic.constData(), int(m.payload.size()),
                                  m.payload.constData(), 1, m.retain);
    if (rc == MOSQ_ERR_SUCCESS)
        m.mid = mid;
}

void MqttPublisher::sendQueued() {
    if (!m_connected)
        return;
    for (Message& m : m_queue)
        if (m.mid < 0)
            send(m);
    updateWrite();
}

void MqttPublisher::sendStatuses() {
    m_statuses[pollerTopic().toUtf8()] = m_finishing ? "offline" : "online";
    for (const auto& [topic, payload] : m_statuses) {
        int mid = 0;
        if (m_lib->publish(m_client, &mid, topic.constData(), int(payload.size()),
                           payload.constData(), 1, true) == MOSQ_ERR_SUCCESS)
            m_statusInFlight[mid] = topic;
    }
}

void MqttPublisher::publish(const Reading& reading) {
    while (qsizetype(m_queue.size()) >= m_queueLimit) {
        // The oldest reading goes; one that is in flight may still arrive.
        m_queue.pop_front();
        if (m_dropped++ == m_droppedReported)
            Q_EMIT message(
                QStringLiteral("MQTT 队列已满（%1 条），丢弃最早的读数").arg(m_queueLimit));
    }
    Message m;
    m.topic = QStringLiteral("%1/%2/%3/reading")
                  .arg(m_prefix, reading.line)
                  .arg(reading.address)
                  .toUtf8();
    m.payload = jsonRecord(reading);
    m_queue.push_back(std::move(m));
    if (m_connected) {
        send(m_queue.back());
        updateWrite();
    }
}

void MqttPublisher::setModuleStatus(const QString& line, quint8 address, bool online) {
    const QByteArray topic =
        QStringLiteral("%1/%2/%3/status").arg(m_prefix, line).arg(address).toUtf8();
    const QByteArray payload = online ? "online" : "offline";
    m_statuses[topic] = payload;
    if (!m_connected)
        return;
    int mid = 0;
    if (m_lib->publish(m_client, &mid, topic.constData(), int(payload.size()), payload.constData(),
                       1, true) == MOSQ_ERR_SUCCESS)
        m_statusInFlight[mid] = topic;
    updateWrite();
}

void MqttPublisher::finish(int waitMs) {
    m_retry.stop();
    if (!m_connected) {
        m_finishing = true;
        dropClient();
        return;
    }
    const QByteArray topic = pollerTopic().toUtf8();
    m_statuses[topic] = "offline";
    int mid = 0;
    if (m_lib->publish(m_client, &mid, topic.constData(), 7, "offline", 1, true) ==
        MOSQ_ERR_SUCCESS)
        m_statusInFlight[mid] = topic;
    updateWrite();
    const QDeadlineTimer deadline(waitMs);
    while (m_connected && (!m_queue.empty() || !m_statusInFlight.empty()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    m_finishing = true;
    if (m_client && m_connected) {
        m_lib->disconnect(m_client);
        m_lib->loopWrite(m_client, 1);
    }
    dropClient();
}

} // namespace qrx::poll
