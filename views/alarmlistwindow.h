#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QDate>
#include <QSortFilterProxyModel>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace qrx {
class AlarmLog;
class Clock;
class FileDialogs;
enum class AlarmState;

// The alarm list's lines, newest first: time, line, module, channel, kind,
// event, state, acknowledged at, chatter; each line coloured by its alarm's
// state (报警未确认 red, 报警已确认 orange, 已恢复未确认 yellow, 已恢复 plain).
class AlarmListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Line, Module, Channel, Kind, Event, State, Acknowledged, Chatter, Columns };
    enum Role {
        EntryRole = Qt::UserRole + 1, // int: the entry in the log
        StateRole,                    // int: AlarmState
        KindRole,                     // int: ModuleEvent::Kind
        AddressRole,                  // int
    };

    static QColor stateColor(AlarmState state);

    explicit AlarmListModel(AlarmLog& log, QObject* parent = nullptr);
    // Shows another log (an earlier day's).
    void setLog(AlarmLog& log);
    AlarmLog& log() const { return *m_log; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    int entryOf(int row) const;

private:
    void follow();
    QList<QMetaObject::Connection> m_connections;
    AlarmLog* m_log;
};

// The list's filters: a module, a kind, a state (-1: all).
class AlarmFilter final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setModule(int address);
    void setKind(int kind);
    void setState(int state);

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    int m_module = -1;
    int m_kind = -1;
    int m_state = -1;
};

// "报警记录": today's alarm list as it grows, or an earlier day's read from its
// file; filters, acknowledging the selected lines or all, and the export.
class AlarmListWindow final : public QWidget {
    Q_OBJECT
public:
    AlarmListWindow(AlarmLog& log, Clock& clock, FileDialogs& dialogs, QWidget* parent = nullptr);
    ~AlarmListWindow() override;

    AlarmListModel& model() { return *m_model; }
    AlarmFilter& filter() { return *m_filter; }
    QTableView* table() const { return tableView; }

    // Shows today's list, or the day's file (false with the message shown).
    bool showDay(const QDate& day);
    // The days in the day list (today first).
    void refreshDays();

private:
    void acknowledgeSelected();
    void acknowledgeAll();
    void exportList();
    void showCounts();
    void refreshModules();
    void showMessage(const QString& text);

    AlarmLog& m_today;
    Clock& m_clock;
    FileDialogs& m_dialogs;
    std::unique_ptr<AlarmLog> m_earlier; // an earlier day, read-only
    AlarmListModel* m_model = nullptr;
    AlarmFilter* m_filter = nullptr;

    QComboBox* dayList = nullptr;
    QComboBox* moduleList = nullptr;
    QComboBox* kindList = nullptr;
    QComboBox* stateList = nullptr;
    QPushButton* acknowledgeButton = nullptr;
    QPushButton* acknowledgeAllButton = nullptr;
    QPushButton* exportButton = nullptr;
    QLabel* countLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QTableView* tableView = nullptr;
};

// "报警 2  未确认 3", as the console and the list show the counts.
QString alarmCountText(int active, int unacknowledged);

} // namespace qrx
