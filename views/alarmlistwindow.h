#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QDate>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace qrx {
class AlarmLog;
class Clock;
class FileDialogs;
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

// A table of the alarm list that follows its newest rows (on top) until the
// user holds it: the pointer over its rows, or the list scrolled away from
// the top. While held nothing moves under the pointer; the window counts what
// came meanwhile. The hold ends when the pointer leaves a list at its top,
// when the user scrolls back to the top with the pointer elsewhere, or with
// jumpToNewest().
class AlarmTableView final : public QTableView {
    Q_OBJECT
public:
    explicit AlarmTableView(QWidget* parent = nullptr);
    bool held() const { return m_over || m_away; }
    // To the top, the hold ended.
    void jumpToNewest();

Q_SIGNALS:
    void heldChanged(bool held);

protected:
    bool viewportEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setOver(bool over);
    void scrolled(int value);
    void tell(bool wasHeld);

    bool m_over = false; // the pointer over the rows
    bool m_away = false; // scrolled down from the top
};

// "报警记录": today's alarms as they come, or an earlier day's read from its
// file, in two views: the summary (one row per alarm point) and the journal
// (every event); filters, acknowledging the selected points or all, the
// export of the view shown, "N 条新报警" to go back to the newest rows of a
// held view, and muting the sound of new alarms.
class AlarmListWindow final : public QWidget {
    Q_OBJECT
public:
    AlarmListWindow(AlarmLog& log, Clock& clock, FileDialogs& dialogs, QWidget* parent = nullptr);
    ~AlarmListWindow() override;

    // The journal.
    AlarmListModel& model() { return *m_model; }
    AlarmFilter& filter() { return *m_filter; }
    AlarmTableView* table() const { return tableView; }
    // The summary.
    AlarmSummaryModel& summaryModel() { return *m_summary; }
    AlarmFilter& summaryFilter() { return *m_summaryFilter; }
    AlarmTableView* summaryTable() const { return summaryView; }
    // Shows the summary (0) or the journal (1).
    void showView(int view);

    // Shows today's list, or the day's file (false with the message shown).
    bool showDay(const QDate& day);
    // The days in the day list (today first).
    void refreshDays();

private:
    AlarmTableView* shownTable() const;
    void acknowledgeSelected();
    void acknowledgeAll();
    void exportList();
    void showCounts();
    void refreshModules();
    void showMessage(const QString& text);
    void countNew(int entry);
    void showNew(int view);
    void setLog(AlarmLog& log);

    AlarmLog& m_today;
    Clock& m_clock;
    FileDialogs& m_dialogs;
    std::unique_ptr<AlarmLog> m_earlier; // an earlier day, read-only
    AlarmListModel* m_model = nullptr;
    AlarmFilter* m_filter = nullptr;
    AlarmSummaryModel* m_summary = nullptr;
    AlarmFilter* m_summaryFilter = nullptr;
    int m_new[2] = {0, 0}; // new alarms a held view has not shown: summary, journal

    QComboBox* dayList = nullptr;
    QComboBox* moduleList = nullptr;
    QComboBox* kindList = nullptr;
    QComboBox* stateList = nullptr;
    QPushButton* acknowledgeButton = nullptr;
    QPushButton* acknowledgeAllButton = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* muteButton = nullptr;
    QPushButton* newButtons[2] = {nullptr, nullptr};
    QLabel* countLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QTabWidget* views = nullptr;
    AlarmTableView* summaryView = nullptr;
    AlarmTableView* tableView = nullptr;
};

// "报警 2  未确认 3", as the console and the list show the counts (of points).
QString alarmCountText(int active, int unacknowledged);

} // namespace qrx
