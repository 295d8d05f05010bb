/*
 * Keeps the serial-line traffic monitor. append() builds a small fixed row and holds it in
 * m_pending; a single-shot timer then calls flush(), which moves the waiting rows into the view in
 * one insertion and drops the oldest rows to stay within Capacity. A row's frame bytes live in one
 * shared store reached through a running offset, its line name is an index into m_lines, and its
 * optional note sits in a map keyed by the row's serial. TrafficFilter narrows the view by
 * direction, address and errors, and trafficRowsText and saveTrafficRows write chosen rows as CSV
 * or tab-separated text.
 */
#include "model/trafficlog.h"

#include "errors/causes.h"
#include "errors/files.h"
#include "protocol/exceptions.h"
#include "protocol/trafficdescription.h"

#include <QDateTime>
#include <QSaveFile>

#include <cstring>

namespace qrx {

namespace {

QString protocolName(Framing framing) {
    switch (framing) {
    case Framing::Rtu:
        return QStringLiteral("RTU");
    case Framing::Ascii:
        return QStringLiteral("ASCII");
    case Framing::Tcp:
        return QStringLiteral("TCP");
    }
    return {};
}

QString directionText(const TrafficLog::Row& row) {
    if (row.sent())
        return QStringLiteral("发");
    if (row.received())
        return QStringLiteral("收");
    return {};
}

QString checkText(const TrafficLog::Row& row) {
    switch (row.check) {
    case TrafficRow::Check::None:
        return {};
    case TrafficRow::Check::Good:
        return checkName(Framing(row.framing)) + QStringLiteral(" 正确");
    case TrafficRow::Check::Bad:
        return checkName(Framing(row.framing)) + QStringLiteral(" 错误");
    }
    return {};
}

// Quoted only when it holds a comma, a quote or a line end, with each quote doubled: a"b becomes
// "a""b".
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// A field of tab-separated text: a tab or line end inside it becomes a blank.
QString textField(QString text) {
    // Tab-separated text has no quoting, so these characters would otherwise split the field or
    // the record.
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

} // namespace

// ---------------------------------------------------------------- TrafficLog

static_assert(sizeof(TrafficLog::Row) <= 32, "a row of the monitor stays small");

TrafficLog::TrafficLog(QObject* parent) : QAbstractTableModel(parent) {
    // The first append after a flush starts the timer and later appends join the waiting batch, so
    // the view gets at most one insertion per interval, however busy the line is.
    m_batch.setSingleShot(true);
    m_batch.setInterval(BatchIntervalMs);
    connect(&m_batch, &QTimer::timeout, this, &TrafficLog::flush);
}

void TrafficLog::append(const TrafficRow& in) {
    Row r;
    r.time = in.time;
    // The offset counts every byte ever stored, while m_storeStart is the offset of the first byte
    // still held, so a row's bytes sit at bytesAt - m_storeStart within the store.
    r.bytesAt = m_storeStart + quint32(m_store.size());
    r.byteCount = quint32(in.bytes.size());
    // Clamped to -1..255 so the address fits the row and, when not -1, can index m_seen.
    r.address = qint16(qBound(-1, in.address, 255));
    r.kind = in.kind;
    r.check = in.check;
    r.framing = quint8(in.framing);
    r.error = in.error;
    // Only as much of the request as the row's fixed array holds is kept.
    r.askedCount = quint8(qMin<qsizetype>(in.asked.size(), qsizetype(r.asked.size())));
    std::memcpy(r.asked.data(), in.asked.constData(), r.askedCount);
    // Each line name is stored once in m_lines and the row keeps only its index.
    qsizetype line = m_lines.indexOf(in.line);
    if (line < 0) {
        line = m_lines.size();
        m_lines << in.line;
    }
    r.line = quint16(line);
    m_store.insert(m_store.end(), in.bytes.cbegin(), in.bytes.cend());
    ++m_serial;
    // m_serial is now this row's own serial, the key that meaning() later looks the note up by
    // through serial(index).
    if (!in.note.isEmpty())
        m_notes.emplace(m_serial, in.note);
    // The first row after an empty log takes its gap from the last row appended before it, if
    // there was one; -1 shows no gap.
    if (m_rows.empty() && m_pending.empty())
        m_firstGap = m_lastTime >= 0 ? r.time - m_lastTime : -1;
    m_lastTime = r.time;
    m_pending.push_back(r);
    if (!m_batch.isActive())
        m_batch.start();
}

void TrafficLog::dropOldest(qsizetype count) {
    quint32 bytes = 0;
    qint64 lastTime = 0;
    // Rows and their bytes are kept in append order, the table's rows first and then the pending
    // ones, so the dropped rows own the first `bytes` bytes of the store.
    for (qsizetype k = 0; k < count; ++k) {
        const Row& r = k < qsizetype(m_rows.size())
                           ? m_rows[size_t(k)]
                           : m_pending[size_t(k - qsizetype(m_rows.size()))];
        bytes += r.byteCount;
        lastTime = r.time;
    }
    // Taken before erasing, because serial() counts from the rows still held.
    const quint64 firstKept = serial(0) + quint64(count);
    const qsizetype fromRows = qMin(count, qsizetype(m_rows.size()));
    m_rows.erase(m_rows.begin(), m_rows.begin() + fromRows);
    m_pending.erase(m_pending.begin(), m_pending.begin() + (count - fromRows));
    m_store.erase(m_store.begin(), m_store.begin() + qsizetype(bytes));
    m_storeStart += bytes;
    m_notes.erase(m_notes.begin(), m_notes.lower_bound(firstKept));
    const Row* next = !m_rows.empty()      ? &m_rows.front()
                      : !m_pending.empty() ? &m_pending.front()
                                           : nullptr;
    // The new first row's gap is measured to the last dropped row, so its Gap cell keeps its value
    // after the rows above it go.
    if (next)
        m_firstGap = next->time - lastTime;
}

void TrafficLog::flush() {
    m_batch.stop();
    if (m_pending.empty())
        return;
    // More rows than the table holds: the oldest of them never show.
    if (m_pending.size() > size_t(Capacity)) {
        const qsizetype tableRows = qsizetype(m_rows.size());
        // The view is told about the table rows that go, but not about the surplus pending rows,
        // which it never saw. With Capacity C and C+5 rows pending, every table row goes and then
        // the 5 oldest pending rows.
        if (tableRows > 0) {
            beginRemoveRows({}, 0, int(tableRows - 1));
            dropOldest(tableRows);
            endRemoveRows();
        }
        dropOldest(qsizetype(m_pending.size()) - Capacity);
    }
    const qsizetype incoming = qsizetype(m_pending.size());
    // With C-2 rows in the table and 5 incoming, overflow is 3, so the three top rows go.
    const qsizetype overflow = qsizetype(m_rows.size()) + incoming - Capacity;
    if (overflow > 0) {
        beginRemoveRows({}, 0, int(overflow - 1));
        dropOldest(overflow);
        endRemoveRows();
    }
    bool newAddress = false;
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at + int(incoming) - 1);
    for (const Row& r : m_pending) {
        // m_seen marks the addresses met since the last clear(); addressesChanged is emitted once
        // per batch, and only when an address is new.
        if (r.address >= 0 && !m_seen[size_t(r.address)]) {
            m_seen[size_t(r.address)] = true;
            newAddress = true;
        }
        m_rows.push_back(r);
    }
    m_pending.clear();
    // A burst (a busy line while the batch waited) leaves no room behind.
    if (m_pending.capacity() > 4096)
        m_pending.shrink_to_fit();
    endInsertRows();
    if (newAddress)
        Q_EMIT addressesChanged();
}

void TrafficLog::clear() {
    m_batch.stop();
    beginResetModel();
    m_rows.clear();
    m_pending.clear();
    // The running offset moves past the dropped bytes, so the next row's bytesAt again equals the
    // store's start.
    m_storeStart += quint32(m_store.size());
    m_store.clear();
    m_store.shrink_to_fit();
    m_notes.clear();
    m_lines.clear();
    endResetModel();
    m_lastTime = -1;
    m_firstGap = -1;
    m_seen.fill(false);
    // Emitted unconditionally, so address lists drop the addresses just forgotten.
    Q_EMIT addressesChanged();
}

quint64 TrafficLog::serial(int index) const {
    // m_serial counts every row ever appended, and the held rows, table first and then pending,
    // are the newest ones: with 10 appended and 3 held, serial(0) is 8.
    return m_serial - quint64(m_pending.size() + m_rows.size()) + 1 + quint64(index);
}

QByteArray TrafficLog::bytes(int index) const {
    const Row& r = row(index);
    // The difference is taken in quint32, so it stays right after the running offset wraps: a
    // start of 0xFFFFFFF0 and a bytesAt of 0x10 give 0x20.
    const auto from = m_store.begin() + qsizetype(quint32(r.bytesAt - m_storeStart));
    QByteArray out(qsizetype(r.byteCount), Qt::Uninitialized);
    std::copy(from, from + qsizetype(r.byteCount), out.begin());
    return out;
}

QString TrafficLog::meaning(int index) const {
    const Row& r = row(index);
    const Framing framing = Framing(r.framing);
    switch (r.kind) {
    case TrafficRow::Kind::Request: {
        const QByteArray message = unframe(framing, bytes(index)).message;
        Request request;
        // The first byte of the unframed message is the address and the rest is the PDU; an empty
        // message gives address 0 and an empty PDU.
        request.address = message.isEmpty() ? 0 : quint8(message[0]);
        request.pdu = message.mid(1);
        return describeRequest(request);
    }
    case TrafficRow::Kind::Reply: {
        Reply reply;
        // The request PDU stored with the row lets describeReply read the reply against what was
        // asked; an address of -1 is taken as 0.
        reply.request.address = quint8(qMax<qint16>(0, r.address));
        reply.request.pdu = QByteArray(reinterpret_cast<const char*>(r.asked.data()), r.askedCount);
        reply.received = bytes(index);
        const Unframed u = unframe(framing, reply.received);
        reply.message = u.message;
        reply.good = u.good;
        return describeReply(reply);
    }
    case TrafficRow::Kind::Refusal: {
        const QByteArray message = unframe(framing, bytes(index)).message;
        // In a Modbus exception reply the third byte is the exception code; a shorter message
        // gives 0.
        return refusalText(message.size() > 2 ? quint8(message[2]) : 0);
    }
    case TrafficRow::Kind::Stale: {
        Reply frame;
        frame.request.address = quint8(qMax<qint16>(0, r.address));
        frame.received = bytes(index);
        const Unframed u = unframe(framing, frame.received);
        frame.message = u.message;
        frame.good = u.good;
        const auto note = m_notes.find(serial(index));
        const QString why = note != m_notes.end() ? note->second : QString();
        return QStringLiteral("%1，未采用：%2").arg(why, describeReply(frame));
    }
    case TrafficRow::Kind::TimeOut:
        return QStringLiteral("超时，已收 %1 字节").arg(r.byteCount);
    case TrafficRow::Kind::Abandoned:
        return QStringLiteral("未成应答的 %1 字节，发下一请求时丢弃").arg(r.byteCount);
    case TrafficRow::Kind::Unexpected:
    case TrafficRow::Kind::Lost: {
        const auto note = m_notes.find(serial(index));
        const QString text = note != m_notes.end() ? note->second : QString();
        // A lost row shows its note alone; an unexpected one also adds the byte count.
        if (r.kind == TrafficRow::Kind::Lost)
            return text;
        return QStringLiteral("%1：收到 %2 字节").arg(text).arg(r.byteCount);
    }
    }
    return {};
}

QList<int> TrafficLog::addresses() const {
    QList<int> list;
    for (int a = 0; a < 256; ++a)
        if (m_seen[size_t(a)])
            list << a;
    return list;
}

QString TrafficLog::header(int column) {
    switch (column) {
    case Time:
        return QStringLiteral("时间");
    case Gap:
        return QStringLiteral("间隔 ms");
    case Direction:
        return QStringLiteral("方向");
    case Line:
        return QStringLiteral("线路");
    case Address:
        return QStringLiteral("地址");
    case Protocol:
        return QStringLiteral("协议");
    case Bytes:
        return QStringLiteral("字节");
    case Check:
        return QStringLiteral("校验");
    case Meaning:
        return QStringLiteral("含义");
    default:
        return {};
    }
}

QString TrafficLog::text(int index, int column, bool withDate) const {
    const Row& r = row(index);
    switch (column) {
    case Time:
        return QDateTime::fromMSecsSinceEpoch(r.time).toString(
            withDate ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss.zzz"));
    case Gap: {
        // The gap is to the log's previous row, not to a filtered view's; the first held row uses
        // m_firstGap, and a negative gap leaves the cell empty.
        const qint64 gap = index > 0 ? r.time - row(index - 1).time : m_firstGap;
        return gap >= 0 ? QString::number(gap) : QString();
    }
    case Direction:
        return directionText(r);
    case Line:
        return m_lines.value(r.line);
    case Address:
        return r.address >= 0 ? QString::number(r.address) : QString();
    case Protocol:
        return protocolName(Framing(r.framing));
    case Bytes:
        return trafficBytesText(Framing(r.framing), bytes(index));
    case Check:
        return checkText(r);
    case Meaning:
        return meaning(index);
    default:
        return {};
    }
}

int TrafficLog::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TrafficLog::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficLog::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::ToolTipRole:
        // The Time cell shows only the clock, and its tooltip adds the date; Bytes and Meaning
        // repeat their text, which may not fit the cell.
        if (index.column() == Time)
            return text(index.row(), Time, true);
        if (index.column() == Bytes || index.column() == Meaning)
            return text(index.row(), index.column());
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Gap || index.column() == Address)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    default:
        return {};
    }
}

QVariant TrafficLog::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return header(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---------------------------------------------------------------- TrafficFilter

TrafficFilter::TrafficFilter(TrafficLog& log, QObject* parent)
    : QSortFilterProxyModel(parent), m_log(log) {
    // Rows never change once in the log; nothing is sorted.
    setDynamicSortFilter(false);
    setSourceModel(&log);
}

void TrafficFilter::setDirection(Direction direction) {
    // Each setter refilters only on a real change.
    if (direction == m_direction)
        return;
    m_direction = direction;
    invalidateRowsFilter();
}

void TrafficFilter::setAddress(int address) {
    if (address == m_address)
        return;
    m_address = address;
    invalidateRowsFilter();
}

void TrafficFilter::setErrorsOnly(bool on) {
    if (on == m_errorsOnly)
        return;
    m_errorsOnly = on;
    invalidateRowsFilter();
}

bool TrafficFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    const TrafficLog::Row& r = m_log.row(sourceRow);
    if (m_direction == Direction::Sent && !r.sent())
        return false;
    if (m_direction == Direction::Received && !r.received())
        return false;
    // A negative filter address passes every row; any other passes only that address, so rows
    // without one (-1) are then left out.
    if (m_address >= 0 && r.address != m_address)
        return false;
    return !m_errorsOnly || r.error;
}

// ---------------------------------------------------------------- Saving

QString trafficRowsText(const TrafficLog& log, const QList<int>& rows, TrafficFormat format,
                        bool withHeader) {
    const bool csv = format == TrafficFormat::Csv;
    const QString separator = csv ? QStringLiteral(",") : QStringLiteral("\t");
    const QString lineEnd = csv ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString out;
    QStringList fields;
    auto put = [&] {
        out += fields.join(separator);
        out += lineEnd;
        fields.clear();
    };
    if (withHeader) {
        for (int c = 0; c < TrafficLog::ColumnCount; ++c)
            fields << (csv ? csvField(TrafficLog::header(c)) : TrafficLog::header(c));
        put();
    }
    // `rows` are indexes into the log, not into a filter, and each row is written with its date.
    for (int r : rows) {
        for (int c = 0; c < TrafficLog::ColumnCount; ++c) {
            const QString t = log.text(r, c, true);
            fields << (csv ? csvField(t) : textField(t));
        }
        put();
    }
    return out;
}

QString saveTrafficRows(const QString& path, const TrafficLog& log, const QList<int>& rows,
                        TrafficFormat format) {
    // A UTF-8 byte order mark goes first, so programs that look for one read the Chinese text as
    // UTF-8.
    const QByteArray bytes =
        QByteArray("\xEF\xBB\xBF") + trafficRowsText(log, rows, format, true).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return errors::cannotWriteFile(path, errors::forFile(file));
    if (file.write(bytes) != bytes.size() || !file.commit())
        return errors::cannotWriteFile(path, errors::forFile(file));
    return {};
}

} // namespace qrx
