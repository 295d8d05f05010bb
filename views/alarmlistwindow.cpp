#include "views/alarmlistwindow.h"

#include "controllers/alarmlog.h"
#include "controllers/filedialogs.h"
#include "model/clock.h"
#include "views/widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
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
    : QAbstractTableModel(parent), m_log(&log) {
    follow();
}

void AlarmListModel::setLog(AlarmLog& log) {
    beginResetModel();
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_log = &log;
    follow();
    endResetModel();
}

void AlarmListModel::follow() {
    m_connections << connect(m_log, &AlarmLog::added, this, [this](int) {
        // The newest line goes on top.
        beginInsertRows(QModelIndex(), 0, 0);
        endInsertRows();
    });
    m_connections << connect(m_log, &AlarmLog::statesChanged, this,
                             [this](const QList<int>& entries) {
                                 for (int e : entries) {
                                     const int row = m_log->count() - 1 - e;
                                     Q_EMIT dataChanged(index(row, 0), index(row, Columns - 1));
                                 }
                             });
}

int AlarmListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_log->count();
}

int AlarmListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

int AlarmListModel::entryOf(int row) const {
    return m_log->count() - 1 - row;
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

bool AlarmFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    const QModelIndex i = sourceModel()->index(row, 0, parent);
    return (m_module < 0 || i.data(AlarmListModel::AddressRole).toInt() == m_module) &&
           (m_kind < 0 || i.data(AlarmListModel::KindRole).toInt() == m_kind) &&
           (m_state < 0 || i.data(AlarmListModel::StateRole).toInt() == m_state);
}

// ---------------------------------------------------------------- the window

AlarmListWindow::AlarmListWindow(AlarmLog& log, Clock& clock, FileDialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_today(log), m_clock(clock), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("AlarmList"));
    setWindowTitle(QStringLiteral("报警记录"));
    m_model = new AlarmListModel(log, this);
    m_filter = new AlarmFilter(this);
    m_filter->setSourceModel(m_model);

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
    countLabel = new QLabel(this);
    ui::name(countLabel, QStringLiteral("AlarmCounts"), QStringLiteral("报警计数"));
    messageLabel = new QLabel(this);
    ui::name(messageLabel, QStringLiteral("AlarmMessage"), QStringLiteral("报警记录信息"));
    messageLabel->setWordWrap(true);
    messageLabel->hide();

    tableView = new QTableView(this);
    ui::name(tableView, QStringLiteral("AlarmTable"), QStringLiteral("报警列表"));
    tableView->setModel(m_filter);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->setWordWrap(false);
    const QFontMetrics fm(font());
    const int timeWidth = fm.horizontalAdvance(QStringLiteral("2026-12-13 10:00:00.000")) + 16;
    tableView->setColumnWidth(AlarmListModel::Time, timeWidth);
    tableView->setColumnWidth(AlarmListModel::Acknowledged, timeWidth);
    for (int c : {int(AlarmListModel::Module), int(AlarmListModel::Channel),
                  int(AlarmListModel::Event), int(AlarmListModel::Chatter)})
        tableView->setColumnWidth(c, fm.horizontalAdvance(QStringLiteral("三次超时")) + 16);
    tableView->setColumnWidth(AlarmListModel::State,
                              fm.horizontalAdvance(QStringLiteral("已恢复未确认")) + 16);
    tableView->setColumnWidth(AlarmListModel::Kind,
                              fm.horizontalAdvance(QStringLiteral("上限报警")) + 16);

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
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(messageLabel);
    layout->addWidget(tableView, 1);
    layout->addLayout(buttons);

    connect(acknowledgeButton, &QPushButton::clicked, this, &AlarmListWindow::acknowledgeSelected);
    connect(acknowledgeAllButton, &QPushButton::clicked, this, &AlarmListWindow::acknowledgeAll);
    connect(exportButton, &QPushButton::clicked, this, &AlarmListWindow::exportList);
    connect(moduleList, &QComboBox::currentIndexChanged, this,
            [this] { m_filter->setModule(moduleList->currentData().toInt()); });
    connect(kindList, &QComboBox::currentIndexChanged, this,
            [this] { m_filter->setKind(kindList->currentData().toInt()); });
    connect(stateList, &QComboBox::currentIndexChanged, this,
            [this] { m_filter->setState(stateList->currentData().toInt()); });
    connect(dayList, &QComboBox::activated, this,
            [this] { showDay(dayList->currentData().toDate()); });
    connect(&log, &AlarmLog::countsChanged, this, &AlarmListWindow::showCounts);
    connect(&log, &AlarmLog::added, this, &AlarmListWindow::refreshModules);
    connect(&log, &AlarmLog::fileFailed, this, &AlarmListWindow::showMessage);

    refreshDays();
    refreshModules();
    showCounts();
    resize(1000, 560);
}

AlarmListWindow::~AlarmListWindow() = default;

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

bool AlarmListWindow::showDay(const QDate& day) {
    showMessage(QString());
    if (!day.isValid() || day == m_clock.now().date()) {
        m_model->setLog(m_today);
        m_earlier.reset();
    } else {
        auto earlier = std::make_unique<AlarmLog>(m_clock, QString());
        QString error;
        int skipped = 0;
        if (!earlier->load(AlarmLog::dayFile(m_today.folder(), day), &error, &skipped)) {
            showMessage(error);
            return false;
        }
        m_model->setLog(*earlier);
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
    for (int i = 0; i < log.count(); ++i)
        if (!addresses.contains(log.entry(i).event.address))
            addresses << log.entry(i).event.address;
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

void AlarmListWindow::acknowledgeSelected() {
    QList<int> entries;
    for (const QModelIndex& row : tableView->selectionModel()->selectedRows())
        entries << m_model->entryOf(m_filter->mapToSource(row).row());
    if (entries.isEmpty()) {
        showMessage(QStringLiteral("请先选择要确认的报警"));
        return;
    }
    showMessage(QString());
    m_today.acknowledge(entries);
}

void AlarmListWindow::acknowledgeAll() {
    showMessage(QString());
    m_today.acknowledgeAll();
}

void AlarmListWindow::exportList() {
    const QString day = m_earlier ? dayList->currentText()
                                  : m_clock.now().date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString path = m_dialogs.saveFileName(QStringLiteral("导出报警记录"),
                                                QStringLiteral("报警记录-%1.csv").arg(day),
                                                QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    QList<int> entries; // as shown: newest first, filtered
    for (int r = 0; r < m_filter->rowCount(); ++r)
        entries << m_model->entryOf(m_filter->mapToSource(m_filter->index(r, 0)).row());
    const QString error = m_model->log().exportCsv(path, entries);
    showMessage(error.isEmpty() ? QStringLiteral("已导出%1行到%2").arg(entries.size()).arg(path)
                                : error);
}

void AlarmListWindow::showCounts() {
    const AlarmLog& log = m_model->log();
    countLabel->setText(alarmCountText(log.activeCount(), log.unacknowledgedCount()));
}

void AlarmListWindow::showMessage(const QString& text) {
    messageLabel->setText(text);
    messageLabel->setVisible(!text.isEmpty());
}

} // namespace qrx
