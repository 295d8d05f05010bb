#pragma once

#include "views/alarmlistmodels.h"
#include "views/alarmtableview.h"

#include <QDate>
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
