#pragma once

#include "tools/qrx-poll/journal.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include <map>
#include <optional>
#include <set>

namespace qrx::poll {
class MqttPublisher;

// What one poller instance keeps on the broker besides its readings: its
// retained stats (<prefix>/poller/<instance>/stats), and the retained
// status of the modules it speaks for, which several pollers may share
// when their lines go by the same name.
//
// A poller speaks for a module once it has seen it answer or fall silent
// on an open line, or when the instance's stats of an earlier run list
// it: only then does it say "offline" for a line it lost or could not open,
// and at the end of its run (a run whose port is held by another poller
// leaves the other's "online" alone). Should another
// program set "offline" (or clear the topic) while this poller has the
// module online, the poller says so once and sets it again, at most every
// 5 s.
//
// At its first connection it reads its own earlier stats: a module listed
// there and no longer polled has its retained status and state cleared,
// unless another instance that is online lists it. It also reads the
// other instances' stats and statuses and warns once when one that is
// online publishes a line of the same name.
class InstanceTopics final : public QObject {
    Q_OBJECT
public:
    using Modules = QList<QPair<QString, quint8>>; // line, address

    InstanceTopics(MqttPublisher& mqtt, const QString& instance, const Modules& polled,
                   QObject* parent = nullptr);

    QByteArray statsTopic() const;
    // Retained on the stats topic, and again on every connection.
    void publishStats(const QByteArray& payload);
    // `lineDown`: offline because this poller's line failed or could not
    // be opened, which says nothing of the module to others.
    void setModuleStatus(const QString& line, quint8 address, bool online, bool lineDown = false);
    // The end of the run: "offline" for each module it speaks for.
    void allOffline();
    bool speaksFor(const QString& line, quint8 address) const;
    // Modules of an earlier run whose status and state were cleared.
    int cleared() const { return m_cleared; }

Q_SIGNALS:
    void message(const QString& text, qrx::poll::Priority priority);

private:
    using Key = QPair<QString, quint8>;
    struct Module {
        QByteArray statusTopic;
        bool known = false; // a status was set in this run
        bool online = false;
        bool claimed = false; // it speaks for the module
        bool warned = false;  // said that another program set its status
        qint64 setAt = 0;     // ms, when it last published the status
        qint64 guardedAt = -1;
    };
    struct Other {
        bool online = false;
        std::map<QString, QList<quint8>> lines;
        std::set<QString> warned; // lines already said to overlap
    };

    void received(const QByteArray& topic, const QByteArray& payload, bool retained);
    void publishStatus(Module& m, const Key& key);
    void settle();
    void checkOverlap(const QString& instance, Other& other);

    MqttPublisher& m_mqtt;
    QString m_prefix;
    QString m_instance;
    std::map<Key, Module> m_modules;
    std::map<QByteArray, Key> m_byTopic;
    std::set<QString> m_lines;
    std::map<QString, Other> m_others;
    std::optional<std::map<QString, QList<quint8>>> m_earlier;
    bool m_settled = false;
    QTimer m_settle;
    QElapsedTimer m_clock;
    int m_cleared = 0;
};

} // namespace qrx::poll
