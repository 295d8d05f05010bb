#include "model/trafficlog.h"

#include "protocol/trafficdescription.h"
#include "transport/errors.h"

#include <QDateTime>
#include <QSaveFile>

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

QString directionText(const TrafficRow& row) {
    if (row.sent())
        return QStringLiteral("发");
    if (row.received())
        return QStringLiteral("收");
    return {};
}

QString checkText(const TrafficRow& row) {
    switch (row.check) {
    case TrafficRow::Check::None:
        return {};
    case TrafficRow::Check::Good:
        return checkName(row.framing) + QStringLiteral(" 正确");
    case TrafficRow::Check::Bad:
        return checkName(row.framing) + QStringLiteral(" 错误");
    }
    return {};
}

QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// A field of tab-separated text: a tab or line end inside it becomes a blank.
QString textField(QString text) {
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

} // namespace

// ---------------------------------------------------------------- TrafficLog

TrafficLog::TrafficLog(QObject* parent) : QAbstractTableModel(parent) {
    m_batch.setSingleShot(true);
    m_batch.setInterval(BatchIntervalMs);
    connect(&m_batch, &QTimer::timeout, this, &TrafficLog::flush);
}

// The rows are kept for hours: each keeps only what it shows. A poll sends
// the same request every tick and a steady module gives the same answer,
// so a text equal to a recent one shares that one's copy.
template <typename Text>
static void keepCompact(Text& text, std::array<Text, 16>& recent, size_t& next) {
    for (const Text& r : recent) {
        if (r.size() == text.size() && r == text) {
            text = r;
            return;
        }
    }
    if (text.capacity() > text.size())
        text.squeeze();
    recent[next++ % recent.size()] = text;
}

void TrafficLog::append(TrafficRow row) {
    keepCompact(row.bytes, m_recentBytes, m_nextBytes);
    keepCompact(row.meaning, m_recentMeanings, m_nextMeaning);
    keepCompact(row.line, m_recentLines, m_nextLine);
    row.gap = m_lastTime >= 0 ? row.time - m_lastTime : -1;
    row.serial = ++m_serial;
    m_lastTime = row.time;
    m_pending.push_back(std::move(row));
    if (!m_batch.isActive())
        m_batch.start();
}

void TrafficLog::flush() {
    m_batch.stop();
    if (m_pending.empty())
        return;
    // More rows than the table holds: the oldest of them never show.
    auto first = m_pending.begin();
    if (m_pending.size() > size_t(Capacity))
        first += qsizetype(m_pending.size() - size_t(Capacity));
    const qsizetype incoming = m_pending.end() - first;
    const qsizetype overflow = qsizetype(m_rows.size()) + incoming - Capacity;
    if (overflow > 0) {
        beginRemoveRows({}, 0, int(overflow - 1));
        m_rows.erase(m_rows.begin(), m_rows.begin() + overflow);
        endRemoveRows();
    }
    bool newAddress = false;
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at + int(incoming) - 1);
    for (auto it = first; it != m_pending.end(); ++it) {
        if (it->address >= 0 && it->address < 256 && !m_seen[size_t(it->address)]) {
            m_seen[size_t(it->address)] = true;
            newAddress = true;
        }
        m_rows.push_back(std::move(*it));
    }
    m_pending.clear();
    endInsertRows();
    if (newAddress)
        Q_EMIT addressesChanged();
}

void TrafficLog::clear() {
    m_batch.stop();
    beginResetModel();
    m_rows.clear();
    m_pending.clear();
    endResetModel();
    m_lastTime = -1;
    m_seen.fill(false);
    m_recentBytes.fill({});
    m_recentMeanings.fill({});
    m_recentLines.fill({});
    Q_EMIT addressesChanged();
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
    const TrafficRow& r = row(index);
    switch (column) {
    case Time:
        return QDateTime::fromMSecsSinceEpoch(r.time).toString(
            withDate ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss.zzz"));
    case Gap:
        return r.gap >= 0 ? QString::number(r.gap) : QString();
    case Direction:
        return directionText(r);
    case Line:
        return r.line;
    case Address:
        return r.address >= 0 ? QString::number(r.address) : QString();
    case Protocol:
        return protocolName(r.framing);
    case Bytes:
        return trafficBytesText(r.framing, r.bytes);
    case Check:
        return checkText(r);
    case Meaning:
        return r.meaning;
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
    const TrafficRow& r = m_log.row(sourceRow);
    if (m_direction == Direction::Sent && !r.sent())
        return false;
    if (m_direction == Direction::Received && !r.received())
        return false;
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
    const QByteArray bytes =
        QByteArray("\xEF\xBB\xBF") + trafficRowsText(log, rows, format, true).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("文件%1无法写入: %2").arg(path, errors::forFile(file));
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("文件%1无法写入: %2").arg(path, errors::forFile(file));
    return {};
}

} // namespace qrx
