#pragma once

#include "protocol/framing.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <array>
#include <deque>
#include <map>
#include <vector>

namespace qrx {

// One line of the traffic monitor as it happened: a frame that went over a
// line, or what became of a request that had no reply. Its texts (the bytes
// in hex, their meaning) are made from it when the row is shown or saved.
struct TrafficRow {
    enum class Kind : quint8 {
        Request,    // a request went out
        Reply,      // a complete reply, good or not
        Refusal,    // a whole exception reply to the request in flight
        Stale,      // a whole good frame that answers another request (why in the note)
        TimeOut,    // the time-out came; the bytes that had arrived
        Abandoned,  // bytes that made no reply, dropped as the next request went out
        Unexpected, // bytes that no request asked for
        Lost,       // the port failed underneath
    };
    enum class Check : quint8 { None, Good, Bad };

    qint64 time = 0; // ms since the epoch
    Kind kind = Kind::Request;
    Check check = Check::None;
    Framing framing = Framing::Rtu;
    int address = -1; // the module talked to; -1 when none is known
    QString line;
    QByteArray bytes;
    QByteArray asked;   // a reply's: the request's function code and data (its first 5 bytes count)
    QString note;       // what the bytes do not say: why they came unasked, why the port failed
    bool error = false; // kept by "只看错误"

    bool sent() const { return kind == Kind::Request; }
    bool received() const { return kind != Kind::Request && kind != Kind::Lost; }
};

// The frames of the lines, one row each, oldest first, at most Capacity rows
// (the oldest go first). Rows are taken in as they come and join the table
// in batches, at most one every BatchIntervalMs: a table view repaints every
// row in sight when rows join it, so a busy line costs it one repaint a
// second rather than one per frame.
//
// The rows are kept for hours, so each keeps only its time, its place among
// the bytes of every frame (kept one after the other in one store), a few
// flags and the head of the request a reply answers: 32 bytes and the
// frame's own. Its gap and number follow from its place; its texts are made
// when asked for.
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

    // A row as the log keeps it.
    struct Row {
        qint64 time = 0;
        quint32 bytesAt = 0; // in the store, counted from its making, modulo 2^32
        quint32 byteCount = 0;
        qint16 address = -1;
        quint16 line = 0; // index into the line names
        TrafficRow::Kind kind = TrafficRow::Kind::Request;
        TrafficRow::Check check = TrafficRow::Check::None;
        quint8 framing = 0;
        bool error = false;
        quint8 askedCount = 0; // bytes of `asked` kept, up to 5
        std::array<quint8, 5> asked{};
        bool sent() const { return kind == TrafficRow::Kind::Request; }
        bool received() const {
            return kind != TrafficRow::Kind::Request && kind != TrafficRow::Kind::Lost;
        }
    };

    explicit TrafficLog(QObject* parent = nullptr);

    // A row as it happened.
    void append(const TrafficRow& row);
    // The rows taken in join the table now (the batch timer does this).
    void flush();
    // Empties the table and what waits for it.
    void clear();
    qsizetype pendingCount() const { return qsizetype(m_pending.size()); }
    bool batchPending() const { return m_batch.isActive(); }

    const Row& row(int index) const { return m_rows[size_t(index)]; }
    // The row's number since the log was made, from 1.
    quint64 serial(int index) const;
    // The frame's bytes as they went over the line.
    QByteArray bytes(int index) const;
    // Bytes of frames the log holds, those waiting to join the table included.
    qsizetype storedBytes() const { return qsizetype(m_store.size()); }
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
    // Drops the oldest `count` rows of the table and then of those waiting.
    void dropOldest(qsizetype count);
    QString meaning(int index) const;

    std::deque<Row> m_rows;
    std::vector<Row> m_pending;
    std::deque<char> m_store;           // the bytes of the rows and of those waiting, in order
    quint32 m_storeStart = 0;           // the store's first byte, counted from its making
    QStringList m_lines;                // the names of the lines
    std::map<quint64, QString> m_notes; // by serial
    QTimer m_batch;
    qint64 m_lastTime = -1;
    qint64 m_firstGap = -1; // of the oldest row kept: to the row before it, gone
    quint64 m_serial = 0;
    std::array<bool, 256> m_seen{};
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
    // Some rows may be left out: a direction, an address or errors only.
    bool filtering() const {
        return m_direction != Direction::All || m_address >= 0 || m_errorsOnly;
    }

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
