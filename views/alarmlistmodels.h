#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QSortFilterProxyModel>

#include <vector>

namespace qrx {
class AlarmLog;
enum class AlarmState;

// The journal: the alarm list's lines, newest first: time, line, module,
// channel, kind, event, state, acknowledged at, chatter; each line coloured by
// its alarm's state (报警未确认 red, 报警已确认 orange, 已恢复未确认 yellow,
// 已恢复 plain). While held (see AlarmTableView) new lines wait and show
// when the hold ends, so no line moves under the pointer.
class AlarmListModel final : public QAbstractTableModel {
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
    // Shows another log (an earlier day's).
    void setLog(AlarmLog& log);
    AlarmLog& log() const { return *m_log; }
    void setHeld(bool held);
    // Lines waiting for the hold to end.
    int waiting() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    int entryOf(int row) const;

private:
    void follow();
    void showWaiting();
    QList<QMetaObject::Connection> m_connections;
    AlarmLog* m_log;
    int m_shown = 0; // entries 0..m_shown-1 are rows
    bool m_held = false;
};

// The alarm summary: one row per alarm point, the point whose alarm came
// last on top: line, module, channel, kind, state, first and latest time, how
// often it changed, acknowledged at, chatter; coloured by the point's state.
// While held, new points wait and no row moves.
class AlarmSummaryModel final : public QAbstractTableModel {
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
    void setLog(AlarmLog& log);
    AlarmLog& log() const { return *m_log; }
    void setHeld(bool held);
    int waiting() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Rows are points in the order they first changed (the view sorts them).
    int pointOf(int row) const { return row; }

private:
    void follow();
    void showWaiting();
    void rankAll();
    QList<QMetaObject::Connection> m_connections;
    AlarmLog* m_log;
    std::vector<qint64> m_rank; // per point: the higher, the more recent its latest alarm
    qint64 m_nextRank = 0;
    int m_shown = 0;
    bool m_held = false;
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
