/*
 * Builds the end-of-run summary: a table of each module's counts and the run's verdict, made of
 * last words and an exit code. summaryTable turns each ModuleFigures into a row of number strings.
 * It sizes every column to its heading and widest figure, then pads each cell with padRight and
 * padLeft. verdict totals the requests and names each module that gave no readings, then picks the
 * exit code from how the run ended.
 */
#include "tools/qrx-poll/summary.h"

#include "tools/qrx-poll/records.h"

namespace qrx::poll {

QStringList summaryTable(const QList<ModuleFigures>& modules) {
    const QString lineHead = QStringLiteral("线路");
    // The line column is at least 9 wide and grows to the widest line name as displayWidth
    // measures it.
    int lineColumns = 9;
    for (const ModuleFigures& m : modules)
        lineColumns = qMax(lineColumns, displayWidth(m.line));
    const QStringList heads{QStringLiteral("地址"),   QStringLiteral("请求"),
                            QStringLiteral("应答"),   QStringLiteral("超时"),
                            QStringLiteral("校验错"), QStringLiteral("拒绝"),
                            QStringLiteral("读数")};
    QList<QStringList> rows;
    for (const ModuleFigures& m : modules) {
        const LinePoller::Counts& c = m.counts;
        // The order here must match heads: figure i of each row is printed under heads[i].
        const quint64 figures[] = {m.address,     c.requests, c.replies, c.timeouts,
                                   c.checkErrors, c.refusals, c.readings};
        QStringList row;
        for (quint64 f : figures)
            row << QString::number(f);
        rows << row;
    }
    // Each figure right-aligned under its heading, a column a blank apart
    // from the one before it and at least a blank wider than its heading.
    QList<int> widths;
    for (qsizetype i = 0; i < heads.size(); ++i) {
        // Only the address column, the first, gets no extra blank. Figures are ASCII digits, so
        // their size() is their width: a request count of 1234567 widens its column to 7 if the
        // heading width plus one is less.
        int w = displayWidth(heads[i]) + (i == 0 ? 0 : 1);
        for (const QStringList& row : rows)
            w = qMax(w, int(row[i].size()));
        widths << w;
    }
    QString header = padRight(lineHead, lineColumns);
    for (qsizetype i = 0; i < heads.size(); ++i)
        header += QLatin1Char(' ') + padLeft(heads[i], widths[i]);
    QStringList out{header};
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // rows[r] was built from modules[r], so the line name and the figures come from the same
        // module.
        QString text = padRight(modules[r].line, lineColumns);
        for (qsizetype i = 0; i < heads.size(); ++i)
            text += QLatin1Char(' ') + padLeft(rows[r][i], widths[i]);
        out << text;
    }
    return out;
}

Verdict verdict(End end, const QList<ModuleFigures>& modules) {
    Verdict v;
    quint64 requests = 0;
    bool anyPolled = false;
    for (const ModuleFigures& m : modules) {
        requests += m.counts.requests;
        anyPolled = anyPolled || m.polled;
    }
    // A stop before any request gives this one line and exit code 1, with no per-module lines.
    if (requests == 0 && end == End::Stopped) {
        v.words << QStringLiteral("在发出第一个请求之前已停止");
        v.exitCode = 1;
        return v;
    }
    bool anyUnread = false;
    for (const ModuleFigures& m : modules) {
        const LinePoller::Counts& c = m.counts;
        // Only modules with no readings at all are named; a module with any readings passes.
        if (c.readings > 0)
            continue;
        anyUnread = true;
        QString why;
        // Example: 30 requests with no replies and no refusals gives "发出 30 个请求，没有应答". Replies or
        // refusals without readings give the "no channel data" wording.
        if (c.requests == 0)
            why = QStringLiteral("没有发出请求");
        else if (c.replies == 0 && c.refusals == 0)
            why = QStringLiteral("发出 %1 个请求，没有应答").arg(c.requests);
        else
            why = QStringLiteral("发出 %1 个请求，有应答但没有通道数据").arg(c.requests);
        if (m.lineDown)
            why += QStringLiteral("；线路不通");
        v.words
            << QStringLiteral("%1 地址%2：未读到数据（%3）").arg(m.line).arg(m.address).arg(why);
    }
    // After a stop the unread modules are still named, but the exit code is 0 as long as any
    // module was polled.
    if (end == End::Finished)
        v.exitCode = anyUnread ? 1 : 0;
    else
        v.exitCode = anyPolled ? 0 : 1;
    return v;
}

} // namespace qrx::poll
