#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>

namespace qrx::poll {

// The figures of one line since the start.
struct LineStats {
    QString name;
    quint64 requests = 0;
    quint64 replies = 0;
    quint64 timeouts = 0;
    quint64 checkErrors = 0;
    quint64 stale = 0; // whole frames that answered another request
    quint64 refusals = 0;
    quint64 readings = 0;
    quint64 published = 0; // readings handed to the broker (all, without a deadband)
    QList<quint8> modules;
    int online = 0; // modules answering now
};

// The poller's figures: its lines, its queue for the broker, its age.
struct PollerStats {
    QList<LineStats> lines;
    qint64 queue = 0;    // readings and events waiting for the broker
    quint64 dropped = 0; // dropped from a full queue
    qint64 uptimeS = 0;
};

// The retained <prefix>/poller/<instance>/stats:
// {"time":…,"instance":…,"uptime_s":…,"queue":…,"dropped":…,
//  "lines":{"<line>":{"requests":…,"replies":…,"timeouts":…,
//  "check_errors":…,"stale":…,"refusals":…,"readings":…,"published":…,
//  "online":…,"modules":[1,2,17]},…}}
QByteArray statsJson(const PollerStats& stats, const QDateTime& time, const QString& instance);

// The lines and their modules in a stats payload; empty when it is none.
std::map<QString, QList<quint8>> statsModules(const QByteArray& payload);

// One line of the same figures, for systemd's STATUS=: "2 条线路，5/6 个
// 模块在线；请求 …，应答 …，超时 …，…；队列 0，丢弃 0".
QString statsLine(const PollerStats& stats);

// The summary's table of lines: a header and a row per line, the
// columns under each other; the readings published when `published`.
QStringList lineTable(const PollerStats& stats, bool published = true);

} // namespace qrx::poll
