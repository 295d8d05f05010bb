/*
 * Turns PollerStats into the published JSON, a one-line Chinese summary and a per-line text table,
 * and reads module lists back from that JSON. statsJson and statsModules share one layout: a
 * "lines" object keyed by line name, each holding a "modules" array of addresses.
 */
#include "tools/qrx-poll/stats.h"

#include "tools/qrx-poll/records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qrx::poll {

namespace {

QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray statsJson(const PollerStats& s, const QDateTime& time, const QString& instance) {
    // By hand, in the documented order, as the readings are.
    QByteArray out = "{\"time\":" + jsonString(isoTime(time)) +
                     ",\"instance\":" + jsonString(instance) +
                     ",\"uptime_s\":" + QByteArray::number(s.uptimeS) +
                     ",\"queue\":" + QByteArray::number(s.queue) +
                     ",\"dropped\":" + QByteArray::number(s.dropped) + ",\"lines\":{";
    // Lines are keyed by name in the order of s.lines; each value holds its counters in a fixed
    // order, then online and the module addresses.
    for (qsizetype i = 0; i < s.lines.size(); ++i) {
        const LineStats& l = s.lines[i];
        QByteArray modules;
        // A comma goes before every address but the first: 1, 2, 17 give 1,2,17; an empty list
        // gives [].
        for (quint8 m : l.modules)
            modules += (modules.isEmpty() ? "" : ",") + QByteArray::number(m);
        out += (i ? "," : "") + jsonString(l.name) +
               ":{\"requests\":" + QByteArray::number(l.requests) +
               ",\"replies\":" + QByteArray::number(l.replies) +
               ",\"timeouts\":" + QByteArray::number(l.timeouts) +
               ",\"check_errors\":" + QByteArray::number(l.checkErrors) +
               ",\"stale\":" + QByteArray::number(l.stale) +
               ",\"refusals\":" + QByteArray::number(l.refusals) +
               ",\"readings\":" + QByteArray::number(l.readings) +
               ",\"published\":" + QByteArray::number(l.published) +
               ",\"online\":" + QByteArray::number(l.online) + ",\"modules\":[" + modules + "]}";
    }
    return out + "}}";
}

// A payload that does not parse, or has no lines object, gives an empty map; a line without
// modules maps to an empty list.
std::map<QString, QList<quint8>> statsModules(const QByteArray& payload) {
    std::map<QString, QList<quint8>> out;
    const QJsonObject lines =
        QJsonDocument::fromJson(payload).object()[QStringLiteral("lines")].toObject();
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        QList<quint8> modules;
        for (const QJsonValue& m : it.value().toObject()[QStringLiteral("modules")].toArray()) {
            // A value that is not an integer becomes -1 and, like 0 or anything above 255, is
            // dropped, so every kept address fits quint8.
            const int address = m.toInt(-1);
            if (address >= 1 && address <= 255)
                modules << quint8(address);
        }
        out[it.key()] = modules;
    }
    return out;
}

QString statsLine(const PollerStats& s) {
    // Sums each line's counters into one LineStats; published is left out, as the summary does not
    // show it.
    LineStats all;
    int modules = 0;
    for (const LineStats& l : s.lines) {
        all.requests += l.requests;
        all.replies += l.replies;
        all.timeouts += l.timeouts;
        all.checkErrors += l.checkErrors;
        all.stale += l.stale;
        all.refusals += l.refusals;
        all.readings += l.readings;
        all.online += l.online;
        modules += int(l.modules.size());
    }
    // Each chained arg() fills the lowest number still left, so %10..%12 are filled after %1..%9.
    return QStringLiteral("%1 条线路，%2/%3 个模块在线；请求 %4，应答 %5，超时 %6，校验错 %7，"
                          "过时 %8，拒绝 %9，读数 %10；队列 %11，丢弃 %12")
        .arg(s.lines.size())
        .arg(all.online)
        .arg(modules)
        .arg(all.requests)
        .arg(all.replies)
        .arg(all.timeouts)
        .arg(all.checkErrors)
        .arg(all.stale)
        .arg(all.refusals)
        .arg(all.readings)
        .arg(s.queue)
        .arg(s.dropped);
}

QStringList lineTable(const PollerStats& s, bool published) {
    QStringList heads{QStringLiteral("请求"),   QStringLiteral("应答"), QStringLiteral("超时"),
                      QStringLiteral("校验错"), QStringLiteral("过时"), QStringLiteral("拒绝"),
                      QStringLiteral("读数")};
    if (published)
        heads << QStringLiteral("发布");
    int nameColumns = displayWidth(QStringLiteral("线路"));
    for (const LineStats& l : s.lines)
        nameColumns = qMax(nameColumns, displayWidth(l.name));
    QList<QStringList> rows;
    for (const LineStats& l : s.lines) {
        // All eight figures are formatted; mid(0, heads.size()) drops published when its column is
        // not shown.
        const quint64 figures[] = {l.requests, l.replies,  l.timeouts, l.checkErrors,
                                   l.stale,    l.refusals, l.readings, l.published};
        QStringList row;
        for (quint64 f : figures)
            row << QString::number(f);
        rows << row.mid(0, heads.size());
    }
    QList<int> widths;
    for (qsizetype i = 0; i < heads.size(); ++i) {
        // A column is its head's width plus one, or its longest figure: 请求 takes 4 columns, so 5
        // unless a count has more digits.
        int w = displayWidth(heads[i]) + 1;
        for (const QStringList& row : rows)
            w = qMax(w, int(row[i].size()));
        widths << w;
    }
    // Names are padded on the right to the widest name or 线路, figures on the left so their digits
    // line up.
    QString header = padRight(QStringLiteral("线路"), nameColumns);
    for (qsizetype i = 0; i < heads.size(); ++i)
        header += QLatin1Char(' ') + padLeft(heads[i], widths[i]);
    QStringList out{header};
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QString text = padRight(s.lines[r].name, nameColumns);
        for (qsizetype i = 0; i < heads.size(); ++i)
            text += QLatin1Char(' ') + padLeft(rows[r][i], widths[i]);
        out << text;
    }
    return out;
}

} // namespace qrx::poll
