/*
 * Presents an alarm log as two table models and a filter over them. HeldLogModel keeps its own
 * count of shown rows apart from what the log holds. start() runs logSet(), takes available() as
 * the shown count, then follow() connects to the log's signals; after that, new rows appear only
 * through showWaiting(), either at once or when a hold is lifted. AlarmListModel shows journal
 * entries newest first, so rows and entry indices mirror each other, while AlarmSummaryModel shows
 * one row per alarm point in point order, adding at the end and ranking points by their latest
 * alarm. AlarmFilter passes rows by the address, kind and state roles that both models answer.
 */
#include "views/alarmlistmodels.h"

#include "controllers/alarmlog.h"

namespace qrx {

namespace {

using Kind = ModuleEvent::Kind;

// Communication events have their own pair of texts for raised and returned; every other kind uses
// eventStateText.
QString eventText(const ModuleEvent& e) {
    if (e.kind == Kind::Communication)
        return e.raised ? QStringLiteral("三次超时") : QStringLiteral("恢复应答");
    return eventStateText(e.raised);
}

// An invalid time shows as an empty cell rather than a text.
QString shownTime(const QDateTime& t) {
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QString();
}

} // namespace

// ------------------------------------------------------- the rows and the hold

HeldLogModel::HeldLogModel(AlarmLog& log, NewRows where, QObject* parent)
    : QAbstractTableModel(parent), m_log(&log), m_where(where) {}

// Order matters: logSet builds the per-log state before the shown count is taken, and follow
// connects last, so signals arrive only once the state they update exists.
void HeldLogModel::start() {
    logSet();
    m_shown = available();
    follow();
}

// The reset keeps views from seeing old and new rows mixed; the old connections are cut first so
// the old log's signals no longer reach this model. Every row of the new log is shown at once,
// even while held.
void HeldLogModel::setLog(AlarmLog& log) {
    beginResetModel();
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_log = &log;
    start();
    endResetModel();
}

// Lifting a hold shows at once the rows that arrived during it.
void HeldLogModel::setHeld(bool held) {
    m_held = held;
    if (!held)
        showWaiting();
}

void HeldLogModel::rowsArrived() {
    if (!m_held)
        showWaiting();
}

void HeldLogModel::showWaiting() {
    const int waiting = this->waiting();
    if (waiting <= 0)
        return;
    // With 3 rows waiting and 5 shown, OnTop inserts rows 0 to 2 and pushes the shown ones down;
    // AtTheEnd inserts rows 5 to 7.
    if (m_where == NewRows::OnTop)
        beginInsertRows(QModelIndex(), 0, waiting - 1);
    else
        beginInsertRows(QModelIndex(), m_shown, m_shown + waiting - 1);
    // The count changes between begin and end, so rowCount already gives the new count when views
    // handle endInsertRows.
    m_shown = available();
    endInsertRows();
}

int HeldLogModel::rowCount(const QModelIndex& parent) const {
    // Only shown rows count, so rows held back stay out of the views.
    return parent.isValid() ? 0 : m_shown;
}

// ---------------------------------------------------------------- the journal

QColor AlarmListModel::stateColor(AlarmState state) {
    // Red, orange and yellow mark the three states that need attention; Normal gets an invalid
    // colour, which data() turns into no background.
    switch (state) {
    case AlarmState::ActiveUnacknowledged:
        return QColor(255, 0, 0);
    case AlarmState::ActiveAcknowledged:
        return QColor(255, 165, 0);
    case AlarmState::ReturnedUnacknowledged:
        return QColor(255, 255, 0);
    case AlarmState::Normal:
        break;
    }
    return QColor();
}

AlarmListModel::AlarmListModel(AlarmLog& log, QObject* parent)
    : HeldLogModel(log, NewRows::OnTop, parent) {
    start();
}

int AlarmListModel::available() const {
    return log().count();
}

void AlarmListModel::follow() {
    // A new entry becomes a row only through rowsArrived, so a hold keeps it waiting.
    keep(connect(&log(), &AlarmLog::added, this, [this](int) { rowsArrived(); }));
    keep(connect(&log(), &AlarmLog::statesChanged, this, [this](const QList<int>& entries) {
        for (int e : entries) {
            // Entries not yet shown are skipped: their row shows the current state once it is
            // inserted.
            if (e >= shown())
                continue;
            // Newest on top: with 10 shown, entry 9 is row 0 and entry 0 is row 9.
            const int row = shown() - 1 - e;
            Q_EMIT dataChanged(index(row, 0), index(row, Columns - 1));
        }
    }));
}

int AlarmListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

int AlarmListModel::entryOf(int row) const {
    // Counting from shown() rather than the log's count keeps rows in place while newer entries
    // wait.
    return shown() - 1 - row;
}

QVariant AlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList names{
        QStringLiteral("时间"), QStringLiteral("线路"),     QStringLiteral("模块"),
        QStringLiteral("通道"), QStringLiteral("类型"),     QStringLiteral("事件"),
        QStringLiteral("状态"), QStringLiteral("确认时间"), QStringLiteral("抖动")};
    // A section beyond the names gets an empty string.
    return names.value(section);
}

QVariant AlarmListModel::data(const QModelIndex& index, int role) const {
    // Rows past the shown count may exist in the log but are not the views' yet.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int entry = entryOf(index.row());
    const AlarmEntry& e = log().entry(entry);
    const Alarm& a = log().alarm(e.alarm);
    const AlarmState state = a.state();
    // The roles the filter and views read come first; any role not listed here gets no data.
    switch (role) {
    case EntryRole:
        return entry;
    case StateRole:
        return int(state);
    case KindRole:
        return int(e.event.kind);
    case AddressRole:
        return int(e.event.address);
    case Qt::BackgroundRole: {
        const QColor c = stateColor(state);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case Qt::ForegroundRole:
        // White text on the red background of an active, unacknowledged alarm.
        return state == AlarmState::ActiveUnacknowledged ? QVariant(QColor(Qt::white)) : QVariant();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        break;
    default:
        return {};
    }
    switch (index.column()) {
    case Time:
        return shownTime(e.event.time);
    case Line:
        return e.event.line;
    case Module:
        return int(e.event.address);
    case Channel:
        // A negative channel means none and shows a dash.
        return e.event.channel >= 0 ? QVariant(e.event.channel) : QVariant(QStringLiteral("—"));
    case Kind:
        return eventKindText(e.event.kind);
    case Event:
        return eventText(e.event);
    case State:
        return alarmStateText(state);
    case Acknowledged:
        // The acknowledgement time is shown only when the alarm has a valid raised time.
        return a.raised.time.isValid() ? shownTime(a.acknowledgedAt) : QString();
    case Chatter:
        return e.chatter ? QStringLiteral("抖动") : QString();
    default:
        return {};
    }
}

// ---------------------------------------------------------------- the summary

AlarmSummaryModel::AlarmSummaryModel(AlarmLog& log, QObject* parent)
    : HeldLogModel(log, NewRows::AtTheEnd, parent) {
    start();
}

int AlarmSummaryModel::available() const {
    return log().pointCount();
}

// Each journal entry takes the next number from 1; a point's rank is the number of its latest
// raising entry, or of its first entry if none raised it. E.g. point 0 raised (1), point 1 raised
// (2), point 0 returned (3) gives ranks 1 and 2; 0 means no entry. m_nextRank ends at the entry
// count, so later ranks go on from there.
void AlarmSummaryModel::logSet() {
    // The order of the points' latest alarms in the journal.
    m_rank.assign(size_t(log().pointCount()), 0);
    m_nextRank = 0;
    for (int i = 0; i < log().count(); ++i) {
        const AlarmEntry& e = log().entry(i);
        ++m_nextRank;
        if (e.event.raised || m_rank[size_t(e.point)] == 0)
            m_rank[size_t(e.point)] = m_nextRank;
    }
}

void AlarmSummaryModel::follow() {
    keep(connect(&log(), &AlarmLog::pointAdded, this, [this](int point) {
        // A new point gets the next rank, above every earlier one.
        m_rank.resize(size_t(log().pointCount()), 0);
        m_rank[size_t(point)] = ++m_nextRank;
        rowsArrived();
    }));
    keep(connect(&log(), &AlarmLog::pointChanged, this, [this](int point, bool raised) {
        // Only a raise moves a point's rank; a return keeps it.
        if (raised)
            m_rank[size_t(point)] = ++m_nextRank;
        // Summary rows follow point order, so the row is the point; points not yet shown are
        // skipped.
        if (point < shown())
            Q_EMIT dataChanged(index(point, 0), index(point, Columns - 1));
    }));
}

int AlarmSummaryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant AlarmSummaryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList names{QStringLiteral("线路"),     QStringLiteral("模块"),
                                   QStringLiteral("通道"),     QStringLiteral("类型"),
                                   QStringLiteral("状态"),     QStringLiteral("首次时间"),
                                   QStringLiteral("最近时间"), QStringLiteral("变化次数"),
                                   QStringLiteral("确认时间"), QStringLiteral("抖动")};
    return names.value(section);
}

QVariant AlarmSummaryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int point = pointOf(index.row());
    const AlarmPoint& p = log().point(point);
    const AlarmState state = p.state();
    switch (role) {
    case AlarmListModel::EntryRole:
        return point;
    case AlarmListModel::StateRole:
        return int(state);
    case AlarmListModel::KindRole:
        return int(p.condition.kind);
    case AlarmListModel::AddressRole:
        return int(p.condition.address);
    // The order of the point's latest alarm, for sorting by recency.
    case AlarmListModel::RankRole:
        return m_rank[size_t(point)];
    case Qt::BackgroundRole: {
        const QColor c = AlarmListModel::stateColor(state);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case Qt::ForegroundRole:
        return state == AlarmState::ActiveUnacknowledged ? QVariant(QColor(Qt::white)) : QVariant();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        break;
    default:
        return {};
    }
    switch (index.column()) {
    case Line:
        return p.condition.line;
    case Module:
        return int(p.condition.address);
    case Channel:
        return p.condition.channel >= 0 ? QVariant(p.condition.channel)
                                        : QVariant(QStringLiteral("—"));
    case Kind:
        return eventKindText(p.condition.kind);
    case State:
        return alarmStateText(state);
    case First:
        return shownTime(p.first);
    case Last:
        return shownTime(p.last);
    case Changes:
        return p.changes;
    case Acknowledged:
        return shownTime(p.acknowledgedAt);
    case Chatter:
        return p.chatter ? QStringLiteral("抖动") : QString();
    default:
        return {};
    }
}

// ---------------------------------------------------------------- the filter

void AlarmFilter::setModule(int address) {
    // A negative module, kind or state lets every row through on that field, as accepts() checks.
    m_module = address;
    invalidateFilter();
}

void AlarmFilter::setKind(int kind) {
    m_kind = kind;
    invalidateFilter();
}

void AlarmFilter::setState(int state) {
    m_state = state;
    invalidateFilter();
}

void AlarmFilter::setHeld(bool held) {
    // Held: a row whose state or order changes stays where it is.
    if (dynamicSortFilter() == !held)
        return;
    // Held turns off dynamic sorting and filtering so rows stay put; on release, invalidate()
    // sorts and filters again over everything that changed meanwhile.
    setDynamicSortFilter(!held);
    if (!held)
        invalidate();
}

bool AlarmFilter::accepts(int address, int kind, int state) const {
    return (m_module < 0 || address == m_module) && (m_kind < 0 || kind == m_kind) &&
           (m_state < 0 || state == m_state);
}

bool AlarmFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    // Column 0 answers the filter roles for the whole row.
    const QModelIndex i = sourceModel()->index(row, 0, parent);
    return accepts(i.data(AlarmListModel::AddressRole).toInt(),
                   i.data(AlarmListModel::KindRole).toInt(),
                   i.data(AlarmListModel::StateRole).toInt());
}

} // namespace qrx
