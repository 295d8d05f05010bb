/*
 * Puts one alarm log before the user in two tabs: a summary model and a journal model over the
 * same log, each read through its own AlarmFilter and shown in an AlarmTableView with a new-alarm
 * button above it. The module, kind and state lists push the same value into both filters. When a
 * table holds, its filter and its model hold too, and countNew counts the raised alarms that
 * view's filter would take until the hold ends. Choosing an earlier day loads that day's file into
 * m_earlier and points both models at it through setLog. Acknowledging, muting and the new-alarm
 * counts reach only today's log.
 */
#include "views/alarmlistwindow.h"

#include "controllers/alarmlog.h"
#include "controllers/filedialogs.h"
#include "model/clock.h"
#include "views/accessibility.h"
#include "views/widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qrx {

namespace {

using Kind = ModuleEvent::Kind;
// The kind and state lists offer these in this order, after an entry carrying -1; each item's data
// is the enum's int value, which the filters receive unchanged.
constexpr Kind Kinds[] = {Kind::UpperAlarm, Kind::LowerAlarm, Kind::Input, Kind::Communication};
constexpr AlarmState States[] = {AlarmState::ActiveUnacknowledged, AlarmState::ActiveAcknowledged,
                                 AlarmState::ReturnedUnacknowledged, AlarmState::Normal};

} // namespace

QString alarmCountText(int active, int unacknowledged) {
    return QStringLiteral("报警 %1  未确认 %2").arg(active).arg(unacknowledged);
}

AlarmListWindow::AlarmListWindow(AlarmLog& log, Clock& clock, FileDialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_today(log), m_clock(clock), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("AlarmList"));
    setWindowTitle(QStringLiteral("报警记录"));
    m_model = new AlarmListModel(log, this);
    m_filter = new AlarmFilter(this);
    m_filter->setSourceModel(m_model);
    m_summary = new AlarmSummaryModel(log, this);
    m_summaryFilter = new AlarmFilter(this);
    m_summaryFilter->setSourceModel(m_summary);
    // The summary filter sorts on RankRole, highest first, so the point whose alarm came last
    // stays on top; the journal filter is never sorted and keeps its model's own order.
    m_summaryFilter->setSortRole(AlarmListModel::RankRole);
    m_summaryFilter->sort(0, Qt::DescendingOrder);

    dayList = new QComboBox(this);
    dayList->setObjectName(QStringLiteral("AlarmDay"));
    moduleList = new QComboBox(this);
    moduleList->setObjectName(QStringLiteral("AlarmModule"));
    kindList = new QComboBox(this);
    kindList->setObjectName(QStringLiteral("AlarmKind"));
    kindList->addItem(QStringLiteral("全部"), -1);
    for (Kind k : Kinds)
        kindList->addItem(eventKindText(k), int(k));
    stateList = new QComboBox(this);
    stateList->setObjectName(QStringLiteral("AlarmState"));
    stateList->addItem(QStringLiteral("全部"), -1);
    for (AlarmState s : States)
        stateList->addItem(alarmStateText(s), int(s));
    acknowledgeButton = new QPushButton(QStringLiteral("确认所选"), this);
    ui::name(acknowledgeButton, QStringLiteral("AlarmAcknowledge"), QStringLiteral("确认所选"));
    acknowledgeAllButton = new QPushButton(QStringLiteral("全部确认"), this);
    ui::name(acknowledgeAllButton, QStringLiteral("AlarmAcknowledgeAll"),
             QStringLiteral("全部确认"));
    exportButton = new QPushButton(QStringLiteral("导出"), this);
    ui::name(exportButton, QStringLiteral("AlarmExport"), QStringLiteral("导出"));
    muteButton = new QPushButton(QStringLiteral("静音"), this);
    ui::name(muteButton, QStringLiteral("AlarmMute"), QStringLiteral("静音"));
    muteButton->setCheckable(true);
    muteButton->setToolTip(QStringLiteral("新报警不再发声"));
    countLabel = new QLabel(this);
    ui::name(countLabel, QStringLiteral("AlarmCounts"), QStringLiteral("报警计数"));
    ui::offerText(countLabel);
    messageLabel = new QLabel(this);
    ui::name(messageLabel, QStringLiteral("AlarmMessage"), QStringLiteral("报警记录信息"));
    ui::offerText(messageLabel);
    messageLabel->setWordWrap(true);
    messageLabel->hide();

    // Widths come from sample texts measured in this window's font, each with 16 pixels added, so
    // they grow with the font; the one time width serves every time column in both tables.
    const QFontMetrics fm(font());
    const int timeWidth = fm.horizontalAdvance(QStringLiteral("2026-12-13 10:00:00.000")) + 16;
    const int shortWidth = fm.horizontalAdvance(QStringLiteral("三次超时")) + 16;
    const int stateWidth = fm.horizontalAdvance(QStringLiteral("已恢复未确认")) + 16;
    const int kindWidth = fm.horizontalAdvance(QStringLiteral("上限报警")) + 16;

    summaryView = new AlarmTableView(this);
    ui::name(summaryView, QStringLiteral("AlarmSummary"), QStringLiteral("报警汇总"));
    summaryView->setModel(m_summaryFilter);
    using S = AlarmSummaryModel;
    for (int c : {int(S::First), int(S::Last), int(S::Acknowledged)})
        summaryView->setColumnWidth(c, timeWidth);
    for (int c : {int(S::Module), int(S::Channel), int(S::Changes), int(S::Chatter)})
        summaryView->setColumnWidth(c, shortWidth);
    summaryView->setColumnWidth(S::State, stateWidth);
    summaryView->setColumnWidth(S::Kind, kindWidth);

    tableView = new AlarmTableView(this);
    ui::name(tableView, QStringLiteral("AlarmTable"), QStringLiteral("报警列表"));
    tableView->setModel(m_filter);
    tableView->setColumnWidth(AlarmListModel::Time, timeWidth);
    tableView->setColumnWidth(AlarmListModel::Acknowledged, timeWidth);
    for (int c : {int(AlarmListModel::Module), int(AlarmListModel::Channel),
                  int(AlarmListModel::Event), int(AlarmListModel::Chatter)})
        tableView->setColumnWidth(c, shortWidth);
    tableView->setColumnWidth(AlarmListModel::State, stateWidth);
    tableView->setColumnWidth(AlarmListModel::Kind, kindWidth);

    // Each view: "N 条新报警" over its rows (where new ones come), then the rows.
    views = new QTabWidget(this);
    views->setObjectName(QStringLiteral("AlarmViews"));
    views->setAccessibleName(QStringLiteral("报警视图"));
    AlarmTableView* const tables[2] = {summaryView, tableView};
    const QString newNames[2] = {QStringLiteral("AlarmSummaryNew"),
                                 QStringLiteral("AlarmJournalNew")};
    for (int v = 0; v < 2; ++v) {
        auto* page = new QWidget(views);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(4, 4, 4, 4);
        newButtons[v] = new QPushButton(page);
        ui::name(newButtons[v], newNames[v], QStringLiteral("新报警"));
        newButtons[v]->setToolTip(QStringLiteral("回到最新的报警"));
        newButtons[v]->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
        newButtons[v]->hide();
        auto* top = new QHBoxLayout;
        top->addWidget(newButtons[v]);
        top->addStretch(1);
        column->addLayout(top);
        AlarmTableView* table = tables[v];
        table->setParent(page);
        column->addWidget(table, 1);
        views->addTab(page, v == 0 ? QStringLiteral("报警汇总") : QStringLiteral("事件日志"));
        AlarmFilter* filter = v == 0 ? m_summaryFilter : m_filter;
        // On any change of hold, the filter is told before the model. When a hold ends, the view's
        // count goes back to zero and showNew hides its button; a hold that begins leaves the
        // count as it is, and countNew raises it from then on.
        connect(table, &AlarmTableView::heldChanged, this, [this, v, filter](bool held) {
            filter->setHeld(held);
            if (v == 0)
                m_summary->setHeld(held);
            else
                m_model->setHeld(held);
            if (!held) {
                m_new[v] = 0;
                showNew(v);
            }
        });
        // jumpToNewest ends the hold, and if the table was held it emits heldChanged(false), which
        // runs the handler above and clears the count.
        connect(newButtons[v], &QPushButton::clicked, table, &AlarmTableView::jumpToNewest);
    }

    auto* filters = new QHBoxLayout;
    filters->addWidget(ui::labelFor(QStringLiteral("日期"), dayList, this));
    filters->addWidget(dayList);
    filters->addWidget(ui::labelFor(QStringLiteral("模块"), moduleList, this));
    filters->addWidget(moduleList);
    filters->addWidget(ui::labelFor(QStringLiteral("类型"), kindList, this));
    filters->addWidget(kindList);
    filters->addWidget(ui::labelFor(QStringLiteral("状态"), stateList, this));
    filters->addWidget(stateList);
    filters->addStretch(1);
    filters->addWidget(countLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(acknowledgeButton);
    buttons->addWidget(acknowledgeAllButton);
    buttons->addWidget(exportButton);
    buttons->addStretch(1);
    buttons->addWidget(muteButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(messageLabel);
    layout->addWidget(views, 1);
    layout->addLayout(buttons);

    connect(acknowledgeButton, &QPushButton::clicked, this, &AlarmListWindow::acknowledgeSelected);
    connect(acknowledgeAllButton, &QPushButton::clicked, this, &AlarmListWindow::acknowledgeAll);
    connect(exportButton, &QPushButton::clicked, this, &AlarmListWindow::exportList);
    connect(muteButton, &QPushButton::toggled, this, [this](bool on) { m_today.setMuted(on); });
    // Both views filtered alike.
    connect(moduleList, &QComboBox::currentIndexChanged, this, [this] {
        m_filter->setModule(moduleList->currentData().toInt());
        m_summaryFilter->setModule(moduleList->currentData().toInt());
    });
    connect(kindList, &QComboBox::currentIndexChanged, this, [this] {
        m_filter->setKind(kindList->currentData().toInt());
        m_summaryFilter->setKind(kindList->currentData().toInt());
    });
    connect(stateList, &QComboBox::currentIndexChanged, this, [this] {
        m_filter->setState(stateList->currentData().toInt());
        m_summaryFilter->setState(stateList->currentData().toInt());
    });
    // activated fires only on a user's choice, not on the clear and setCurrentIndex in
    // refreshDays, so rebuilding the day list never reloads a day.
    connect(dayList, &QComboBox::activated, this,
            [this] { showDay(dayList->currentData().toDate()); });
    // These follow today's log only. While an earlier day is shown, countsChanged and added still
    // arrive; showCounts and refreshModules then read the earlier log through the model, and
    // countNew returns at once.
    connect(&log, &AlarmLog::countsChanged, this, &AlarmListWindow::showCounts);
    connect(&log, &AlarmLog::added, this, &AlarmListWindow::refreshModules);
    connect(&log, &AlarmLog::added, this, &AlarmListWindow::countNew);
    connect(&log, &AlarmLog::fileFailed, this, &AlarmListWindow::showMessage);

    refreshDays();
    refreshModules();
    showCounts();
    ui::pressButtonsWithEnter(this);
    ui::leaveTablesWithTab(this);
    ui::closeWithEscape(this);
    resize(1000, 560);
}

// The QWidget base deletes the children after this class's own members are gone; a table hidden
// then can end its hold and emit heldChanged, whose handler uses this window's members.
AlarmListWindow::~AlarmListWindow() {
    // The views are taken down after this window is: they tell it nothing more.
    for (AlarmTableView* t : {summaryView, tableView})
        disconnect(t, nullptr, this, nullptr);
}

void AlarmListWindow::showView(int view) {
    views->setCurrentIndex(view);
}

AlarmTableView* AlarmListWindow::shownTable() const {
    return views->currentIndex() == 0 ? summaryView : tableView;
}

// Rebuilds the list with today first, then the folder's other days (today skipped so it appears
// once), and reselects the day shown before. If that date is no longer listed, as when the shown
// today entry was made on a day the clock has since left, index 0, today, is chosen.
// setCurrentIndex does not emit activated, so the log shown stays as it is.
void AlarmListWindow::refreshDays() {
    const QDate today = m_clock.now().date();
    const QDate shown = dayList->currentData().toDate();
    dayList->clear();
    dayList->addItem(QStringLiteral("今天"), today);
    if (!m_today.folder().isEmpty())
        for (const QDate& d : AlarmLog::days(m_today.folder()))
            if (d != today)
                dayList->addItem(d.toString(QStringLiteral("yyyy-MM-dd")), d);
    const int i = dayList->findData(shown);
    dayList->setCurrentIndex(i >= 0 ? i : 0);
}

// Both models switch to the log, and both counts go to zero with their buttons hidden, since what
// they counted belonged to the previous log.
void AlarmListWindow::setLog(AlarmLog& log) {
    m_model->setLog(log);
    m_summary->setLog(log);
    for (int v = 0; v < 2; ++v) {
        m_new[v] = 0;
        showNew(v);
    }
}

bool AlarmListWindow::showDay(const QDate& day) {
    showMessage(QString());
    if (!day.isValid() || day == m_clock.now().date()) {
        setLog(m_today);
        m_earlier.reset();
    } else {
        // The new log gets an empty folder string and is filled from the day's file; skipped
        // receives how many lines could not be read. A failed load shows its error, returns false
        // and keeps the log shown before.
        auto earlier = std::make_unique<AlarmLog>(m_clock, QString());
        QString error;
        int skipped = 0;
        if (!earlier->load(AlarmLog::dayFile(m_today.folder(), day), &error, &skipped)) {
            showMessage(error);
            return false;
        }
        // The models are pointed at the new log before the move replaces m_earlier, so they never
        // refer to a previous earlier log after it is destroyed; the today branch above keeps the
        // same order with reset.
        setLog(*earlier);
        m_earlier = std::move(earlier);
        if (skipped > 0)
            showMessage(QStringLiteral("该文件有%1行无法识别，已略过").arg(skipped));
    }
    // Today is shown exactly when m_earlier is empty; acknowledging is offered only then, and
    // modules and counts are taken anew from whichever log the models now follow.
    const bool today = !m_earlier;
    acknowledgeButton->setEnabled(today);
    acknowledgeAllButton->setEnabled(today);
    refreshModules();
    showCounts();
    return true;
}

void AlarmListWindow::refreshModules() {
    QList<int> addresses;
    const AlarmLog& log = m_model->log();
    for (int i = 0; i < log.pointCount(); ++i)
        if (!addresses.contains(log.point(i).condition.address))
            addresses << log.point(i).condition.address;
    std::sort(addresses.begin(), addresses.end());
    // Only the number of entries is compared: with two distinct addresses and three entries, the
    // all entry plus two, the list stays untouched.
    if (moduleList->count() == addresses.size() + 1)
        return;
    // Remembers the chosen address, or -1 while the list is empty, and blocks the list's signals
    // during the rebuild so the filters are not pushed through the intermediate entries; the
    // chosen address is selected again when still present, otherwise the all entry.
    const int chosen = moduleList->currentData().isValid() ? moduleList->currentData().toInt() : -1;
    const QSignalBlocker block(moduleList);
    moduleList->clear();
    moduleList->addItem(QStringLiteral("全部"), -1);
    for (int a : addresses)
        moduleList->addItem(QString::number(a), a);
    const int i = moduleList->findData(chosen);
    moduleList->setCurrentIndex(i >= 0 ? i : 0);
}

void AlarmListWindow::countNew(int entry) {
    // A new alarm that a held view would show, counted until the view shows it.
    if (m_earlier)
        return;
    const ModuleEvent& e = m_today.entry(entry).event;
    if (!e.raised)
        return;
    // A view counts the event only while it is held and its filter would take the event's address
    // and kind in the state ActiveUnacknowledged; e.g. with the state list set to the normal
    // state, nothing is counted.
    const AlarmTableView* tables[2] = {summaryView, tableView};
    const AlarmFilter* filters[2] = {m_summaryFilter, m_filter};
    for (int v = 0; v < 2; ++v) {
        if (!tables[v]->held() ||
            !filters[v]->accepts(e.address, int(e.kind), int(AlarmState::ActiveUnacknowledged)))
            continue;
        ++m_new[v];
        showNew(v);
    }
}

// The text is set even at zero, but the button shows only above zero; its accessible name then
// falls back to the plain name.
void AlarmListWindow::showNew(int view) {
    QPushButton* b = newButtons[view];
    const int n = m_new[view];
    b->setText(QStringLiteral("%1 条新报警").arg(n));
    b->setAccessibleName(n > 0 ? b->text() : QStringLiteral("新报警"));
    b->setVisible(n > 0);
}

// Acts on the tab shown: each selected row's EntryRole goes to acknowledgePoints in the summary
// and to acknowledge in the journal, always on today's log. With no row selected, only a message
// is shown.
void AlarmListWindow::acknowledgeSelected() {
    AlarmTableView* table = shownTable();
    const bool summary = table == summaryView;
    QList<int> chosen;
    for (const QModelIndex& row : table->selectionModel()->selectedRows())
        chosen << row.data(AlarmListModel::EntryRole).toInt();
    if (chosen.isEmpty()) {
        showMessage(QStringLiteral("请先选择要确认的报警"));
        return;
    }
    showMessage(QString());
    if (summary)
        m_today.acknowledgePoints(chosen);
    else
        m_today.acknowledge(chosen);
}

void AlarmListWindow::acknowledgeAll() {
    showMessage(QString());
    m_today.acknowledgeAll();
}

// Names the file after the day: for an earlier day the day list's text, which is the date string
// refreshDays wrote; for today the clock's date in the same form.
void AlarmListWindow::exportList() {
    const bool summary = shownTable() == summaryView;
    const QString day = m_earlier ? dayList->currentText()
                                  : m_clock.now().date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString path = m_dialogs.saveFileName(
        summary ? QStringLiteral("导出报警汇总") : QStringLiteral("导出报警记录"),
        (summary ? QStringLiteral("报警汇总-%1.csv") : QStringLiteral("报警记录-%1.csv")).arg(day),
        QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    // As shown: in the view's order, filtered.
    const AlarmFilter* filter = summary ? m_summaryFilter : m_filter;
    // Rows are read through the filter, so the file follows the shown order and filtering; each
    // row's EntryRole gives the entry or, in the summary, the point.
    QList<int> rows;
    for (int r = 0; r < filter->rowCount(); ++r)
        rows << filter->index(r, 0).data(AlarmListModel::EntryRole).toInt();
    const AlarmLog& log = m_model->log();
    const QString error = summary ? log.exportPointsCsv(path, rows) : log.exportCsv(path, rows);
    showMessage(error.isEmpty() ? QStringLiteral("已导出%1行到%2").arg(rows.size()).arg(path)
                                : error);
}

void AlarmListWindow::showCounts() {
    const AlarmLog& log = m_model->log();
    ui::showLabelText(countLabel, alarmCountText(log.activeCount(), log.unacknowledgedCount()));
}

void AlarmListWindow::showMessage(const QString& text) {
    ui::showLabelText(messageLabel, text);
    messageLabel->setVisible(!text.isEmpty());
}

} // namespace qrx
