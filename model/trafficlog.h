#pragma once

#include "protocol/framing.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <array>
#include <deque>
#include <vector>

namespace qrx {

// One line of the traffic monitor: a frame that went over a line, or what
// became of a request that had no reply.
struct TrafficRow {
    enum class Kind : quint8 {
        Request,    // a request went out
        Reply,      // a complete reply, good or not
        Refusal,    // a whole exception reply to the request in flight
        TimeOut,    // the time-out came; the bytes that had arrived
        Abandoned,  // bytes that made no reply, dropped as the next request went out
        Unexpected, // bytes that no request asked for
        Lost,       // the port failed underneath
    };
    enum class Check : quint8 { None, Good, Bad };

    qint64 time = 0;    // ms since the epoch
    qint64 gap = -1;    // ms since the row before; -1 for the first
    quint64 serial = 0; // the row's number since the log was made, from 1
    Kind kind = Kind::Request;
    Check check = Check::None;
    Framing framing = Framing::Rtu;
    int address = -1; // the module talked to; -1 when none is known
    QString line;
    QByteArray bytes;
    QString meaning;
    bool error = false; // kept by "只看错误"

    bool sent() const { return kind == Kind::Request; }
    bool received() const { return kind != Kind::Request && kind != Kind::Lost; }
};

// The frames of the lines, one row each, oldest first, at most Capacity rows
// (the oldest go first). Rows are taken in as they come and join the table
// in batches, at most one every BatchIntervalMs: a table view repaints every
// row in sight when rows join it, so a busy line costs it one repaint a
// second rather than one per frame.
class TrafficLog final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Time,
        Gap,
        Direction,
        Line,
        Address,
        Protocol,
        Bytes,
        Check,
        Meaning,
        ColumnCount
    };
    static constexpr int Capacity = 100000;
    static constexpr int BatchIntervalMs = 1000;

    explicit TrafficLog(QObject* parent = nullptr);

    // A row as it happened; its gap to the row before is filled in here.
    void append(TrafficRow row);
    // The rows taken in join the table now (the batch timer does this).
    void flush();
    // Empties the table and what waits for it.
    void clear();
    qsizetype pendingCount() const { return qsizetype(m_pending.size()); }
    bool batchPending() const { return m_batch.isActive(); }

    const TrafficRow& row(int index) const { return m_rows[size_t(index)]; }
    // The text of a cell; `withDate` puts the date before the time.
    QString text(int row, int column, bool withDate = false) const;
    static QString header(int column);
    // The addresses the rows name, ascending.
    QList<int> addresses() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // A row named an address for the first time, or the table was cleared.
    void addressesChanged();

private:
    std::deque<TrafficRow> m_rows;
    std::vector<TrafficRow> m_pending;
    QTimer m_batch;
    qint64 m_lastTime = -1;
    quint64 m_serial = 0;
    std::array<bool, 256> m_seen{};
    std::array<QByteArray, 16> m_recentBytes;
    std::array<QString, 16> m_recentMeanings;
    std::array<QString, 16> m_recentLines;
    size_t m_nextBytes = 0;
    size_t m_nextMeaning = 0;
    size_t m_nextLine = 0;
};

// The rows a view shows: by direction, by address and errors only.
class TrafficFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum class Direction { All, Sent, Received };

    explicit TrafficFilter(TrafficLog& log, QObject* parent = nullptr);

    void setDirection(Direction direction);
    void setAddress(int address); // -1: every address
    void setErrorsOnly(bool on);
    Direction direction() const { return m_direction; }
    int address() const { return m_address; }
    bool errorsOnly() const { return m_errorsOnly; }

    TrafficLog& log() const { return m_log; }
    // The log's row under a row of this filter.
    int logRow(int row) const { return mapToSource(index(row, 0)).row(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    TrafficLog& m_log;
    Direction m_direction = Direction::All;
    int m_address = -1;
    bool m_errorsOnly = false;
};

// Rows of the log as saved or copied: tab-separated text, or CSV (RFC 4180);
// `withHeader` puts the column names first. Times carry their date.
enum class TrafficFormat { Text, Csv };
QString trafficRowsText(const TrafficLog& log, const QList<int>& rows, TrafficFormat format,
                        bool withHeader);
// Writes the rows to `path` in UTF-8 (with a byte-order mark, so that
// spreadsheet programs read the Chinese right). Empty on success, else the
// message to show ("文件<path>无法写入: <reason>").
QString saveTrafficRows(const QString& path, const TrafficLog& log, const QList<int>& rows,
                        TrafficFormat format);

} // namespace qrx
