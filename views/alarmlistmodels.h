#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QSortFilterProxyModel>

#include <vector>

namespace qrx {
class AlarmLog;
enum class AlarmState;

// A table of the alarm log that follows it, or holds: while held (see
// AlarmTableView) new rows wait and show when the hold ends, so no row moves
// under the pointer. A model says how many rows its log has and what it
// follows; the rows shown, the hold and a change of log are kept here.
class HeldLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Shows another log (an earlier day's).
    void setLog(AlarmLog& log);
    AlarmLog& log() const { return *m_log; }
    void setHeld(bool held);
    // Rows waiting for the hold to end.
    int waiting() const { return available() - m_shown; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    enum class NewRows { OnTop, AtTheEnd };
    HeldLogModel(AlarmLog& log, NewRows where, QObject* parent);
    // Takes the log: for the constructors of the models.
    void start();
    // The rows the log has now.
    virtual int available() const = 0;
    // A log was set: what a model keeps of it is taken anew.
    virtual void logSet() {}
    // Connects to the log's signals, each through keep().
    virtual void follow() = 0;
    void keep(const QMetaObject::Connection& connection) { m_connections << connection; }
    // The log has more rows: shown at once unless held.
    void rowsArrived();
    int shown() const { return m_shown; }

private:
    void showWaiting();
    QList<QMetaObject::Connection> m_connections;
    AlarmLog* m_log;
    const NewRows m_where;
    int m_shown = 0;
    bool m_held = false;
};

// The journal: the alarm list's lines, newest first: time, line, module,
// channel, kind, event, state, acknowledged at, chatter; each line coloured by
// its alarm's state (报警未确认 red, 报警已确认 orange, 已恢复未确认 yellow,
// 已恢复 plain). While held (see AlarmTableView) new lines wait and show
// when the hold ends, so no line moves under the pointer.
class AlarmListModel final : public HeldLogModel {
    Q_OBJECT
public:
    enum Column { Time, Line, Module, Channel, Kind, Event, State, Acknowledged, Chatter, Columns };
    enum Role {
        EntryRole = Qt::UserRole + 1, // int: the entry in the log (the summary: the point)
        StateRole,                    // int: AlarmState
        KindRole,                     // int: ModuleEvent::Kind
        AddressRole,                  // int
        RankRole,                     // the summary's order: the latest first
    };

    static QColor stateColor(AlarmState state);

    explicit AlarmListModel(AlarmLog& log, QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    int entryOf(int row) const;

private:
    int available() const override; // entries 0..shown()-1 are rows
    void follow() override;
};

// The alarm summary: one row per alarm point, the point whose alarm came
// last on top: line, module, channel, kind, state, first and latest time, how
// often it changed, acknowledged at, chatter; coloured by the point's state.
// While held, new points wait and no row moves.
class AlarmSummaryModel final : public HeldLogModel {
    Q_OBJECT
public:
    enum Column {
        Line,
        Module,
        Channel,
        Kind,
        State,
        First,
        Last,
        Changes,
        Acknowledged,
        Chatter,
        Columns
    };

    explicit AlarmSummaryModel(AlarmLog& log, QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Rows are points in the order they first changed (the view sorts them).
    int pointOf(int row) const { return row; }

private:
    int available() const override;
    void logSet() override;
    void follow() override;
    std::vector<qint64> m_rank; // per point: the higher, the more recent its latest alarm
    qint64 m_nextRank = 0;
};

// The lists' filters: a module, a kind, a state (-1: all). While held, a row
// whose state changes stays where it is (and in the list) until the hold ends.
class AlarmFilter final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setModule(int address);
    void setKind(int kind);
    void setState(int state);
    void setHeld(bool held);
    bool accepts(int address, int kind, int state) const;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    int m_module = -1;
    int m_kind = -1;
    int m_state = -1;
};

} // namespace qrx
