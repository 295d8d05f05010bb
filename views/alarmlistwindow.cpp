#include "views/alarmlistwindow.h"

#include "controllers/alarmlog.h"
#include "controllers/filedialogs.h"
#include "model/clock.h"
#include "views/accessibility.h"
#include "views/widgets.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace qrx {

namespace {

using Kind = ModuleEvent::Kind;
constexpr Kind Kinds[] = {Kind::UpperAlarm, Kind::LowerAlarm, Kind::Input, Kind::Communication};
constexpr AlarmState States[] = {AlarmState::ActiveUnacknowledged, AlarmState::ActiveAcknowledged,
                                 AlarmState::ReturnedUnacknowledged, AlarmState::Normal};

QString eventText(const ModuleEvent& e) {
    if (e.kind == Kind::Communication)
        return e.raised ? QStringLiteral("三次超时") : QStringLiteral("恢复应答");
    return eventStateText(e.raised);
}

QString shownTime(const QDateTime& t) {
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QString();
}

} // namespace

QString alarmCountText(int active, int unacknowledged) {
    return QStringLiteral("报警 %1  未确认 %2").arg(active).arg(unacknowledged);
}

// ---------------------------------------------------------------- the model

QColor AlarmListModel::stateColor(AlarmState state) {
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
    : QAbstractTableModel(parent), m_log(&log), m_shown(log.count()) {
    follow();
}

void AlarmListModel::setLog(AlarmLog& log) {
    beginResetModel();
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_log = &log;
    m_shown = log.count();
    follow();
    endResetModel();
}

void AlarmListModel::setHeld(bool held) {
    m_held = held;
    if (!held)
        showWaiting();
}

int AlarmListModel::waiting() const {
    return m_log->count() - m_shown;
}

void AlarmListModel::showWaiting() {
    const int waiting = this->waiting();
    if (waiting <= 0)
        return;
    // The newest lines go on top.
    beginInsertRows(QModelIndex(), 0, waiting - 1);
    m_shown = m_log->count();
    endInsertRows();
}

void AlarmListModel::follow() {
    m_connections << connect(m_log, &AlarmLog::added, this, [this](int) {
        if (!m_held)
            showWaiting();
    });
    m_connections << connect(m_log, &AlarmLog::statesChanged, this,
                             [this](const QList<int>& entries) {
                                 for (int e : entries) {
                                     if (e >= m_shown)
                                         continue;
                                     const int row = m_shown - 1 - e;
                                     Q_EMIT dataChanged(index(row, 0), index(row, Columns - 1));
                                 }
                             });
}

int AlarmListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shown;
}

int AlarmListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

int AlarmListModel::entryOf(int row) const {
    return m_shown - 1 - row;
}

QVariant AlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList names{
        QStringLiteral("时间"), QStringLiteral("线路"),     QStringLiteral("模块"),
        QStringLiteral("通道"), QStringLiteral("类型"),     QStringLiteral("事件"),
        QStringLiteral("状态"), QStringLiteral("确认时间"), QStringLiteral("抖动")};
    return names.value(section);
}

QVariant AlarmListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int entry = entryOf(index.row());
    const AlarmEntry& e = m_log->entry(entry);
    const Alarm& a = m_log->alarm(e.alarm);
    const AlarmState state = a.state();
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
        return e.event.channel >= 0 ? QVariant(e.event.channel) : QVariant(QStringLiteral("—"));
    case Kind:
        return eventKindText(e.event.kind);
    case Event:
        return eventText(e.event);
    case State:
        return alarmStateText(state);
    case Acknowledged:
        return a.raised.time.isValid() ? shownTime(a.acknowledgedAt) : QString();
    case Chatter:
        return e.chatter ? QStringLiteral("抖动") : QString();
    default:
        return {};
    }
}

// ---------------------------------------------------------------- the summary

AlarmSummaryModel::AlarmSummaryModel(AlarmLog& log, QObject* parent)
    : QAbstractTableModel(parent), m_log(&log) {
    rankAll();
    follow();
}

void AlarmSummaryModel::setLog(AlarmLog& log) {
    beginResetModel();
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_log = &log;
    rankAll();
    follow();
    endResetModel();
}

void AlarmSummaryModel::rankAll() {
    // The order of the points' latest alarms in the journal.
    m_rank.assign(size_t(m_log->pointCount()), 0);
    m_nextRank = 0;
    for (int i = 0; i < m_log->count(); ++i) {
        const AlarmEntry& e = m_log->entry(i);
        ++m_nextRank;
        if (e.event.raised || m_rank[size_t(e.point)] == 0)
            m_rank[size_t(e.point)] = m_nextRank;
    }
    m_shown = m_log->pointCount();
}

void AlarmSummaryModel::setHeld(bool held) {
    m_held = held;
    if (!held)
        showWaiting();
}

int AlarmSummaryModel::waiting() const {
    return m_log->pointCount() - m_shown;
}

void AlarmSummaryModel::showWaiting() {
    const int waiting = this->waiting();
    if (waiting <= 0)
        return;
    beginInsertRows(QModelIndex(), m_shown, m_shown + waiting - 1);
    m_shown = m_log->pointCount();
    endInsertRows();
}

void AlarmSummaryModel::follow() {
    m_connections << connect(m_log, &AlarmLog::pointAdded, this, [this](int point) {
        m_rank.resize(size_t(m_log->pointCount()), 0);
        m_rank[size_t(point)] = ++m_nextRank;
        if (!m_held)
            showWaiting();
    });
    m_connections << connect(m_log, &AlarmLog::pointChanged, this, [this](int point, bool raised) {
        if (raised)
            m_rank[size_t(point)] = ++m_nextRank;
        if (point < m_shown)
            Q_EMIT dataChanged(index(point, 0), index(point, Columns - 1));
    });
}

int AlarmSummaryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shown;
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
    const AlarmPoint& p = m_log->point(point);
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
    setDynamicSortFilter(!held);
    if (!held)
        invalidate();
}

bool AlarmFilter::accepts(int address, int kind, int state) const {
    return (m_module < 0 || address == m_module) && (m_kind < 0 || kind == m_kind) &&
           (m_state < 0 || state == m_state);
}

bool AlarmFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    const QModelIndex i = sourceModel()->index(row, 0, parent);
    return accepts(i.data(AlarmListModel::AddressRole).toInt(),
                   i.data(AlarmListModel::KindRole).toInt(),
                   i.data(AlarmListModel::StateRole).toInt());
}

// ---------------------------------------------------------------- the table

AlarmTableView::AlarmTableView(QWidget* parent) : QTableView(parent) {
    // A row a step: the top row is the scroll bar's value.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    setWordWrap(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &AlarmTableView::scrolled);
}

void AlarmTableView::jumpToNewest() {
    const bool was = held();
    m_over = false;
    m_away = false;
    scrollToTop();
    tell(was);
}

bool AlarmTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Enter)
        setOver(true);
    else if (event->type() == QEvent::Leave)
        setOver(false);
    return QTableView::viewportEvent(event);
}

void AlarmTableView::hideEvent(QHideEvent* event) {
    QTableView::hideEvent(event);
    setOver(false);
}

void AlarmTableView::setOver(bool over) {
    const bool was = held();
    m_over = over;
    tell(was);
}

void AlarmTableView::scrolled(int value) {
    const bool was = held();
    m_away = value > 0;
    tell(was);
}

void AlarmTableView::tell(bool wasHeld) {
    if (held() != wasHeld)
        Q_EMIT heldChanged(held());
}

// ---------------------------------------------------------------- the window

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
    connect(dayList, &QComboBox::activated, this,
            [this] { showDay(dayList->currentData().toDate()); });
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
        auto earlier = std::make_unique<AlarmLog>(m_clock, QString());
        QString error;
        int skipped = 0;
        if (!earlier->load(AlarmLog::dayFile(m_today.folder(), day), &error, &skipped)) {
            showMessage(error);
            return false;
        }
        setLog(*earlier);
        m_earlier = std::move(earlier);
        if (skipped > 0)
            showMessage(QStringLiteral("该文件有%1行无法识别，已略过").arg(skipped));
    }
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
    if (moduleList->count() == addresses.size() + 1)
        return;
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

void AlarmListWindow::showNew(int view) {
    QPushButton* b = newButtons[view];
    const int n = m_new[view];
    b->setText(QStringLiteral("%1 条新报警").arg(n));
    b->setAccessibleName(n > 0 ? b->text() : QStringLiteral("新报警"));
    b->setVisible(n > 0);
}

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
