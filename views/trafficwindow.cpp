/*
 * Builds the traffic monitor window: a table over ShownTraffic, which shows the TrafficLog's rows
 * through a TrafficFilter, with filter controls, pause, clear, copy and save. The filter widgets
 * write into m_filter and then call followFilter, which has m_shown follow the filter, refreshes
 * the summary and may scroll. New rows from m_shown update the summary and scroll to the bottom
 * unless paused or hidden; removals and resets only update the summary. The address list is
 * rebuilt from the log whenever its addresses change, keeping the chosen address when it is still
 * listed.
 */
#include "views/trafficwindow.h"

#include "views/accessibility.h"
#include "views/showntraffic.h"
#include "views/trafficdelegate.h"
#include "views/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace qrx {

namespace {

QPushButton* makeButton(const QString& objectName, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    ui::name(b, objectName, caption);
    return b;
}

// Asks for a path with a save dialog offering text and CSV filters and derives the format from it.
// The suffix decides first; the chosen filter counts only when the name has neither suffix. For
// example "a.csv" under the text filter gives CSV, "a" under the CSV filter gives CSV, and "a.txt"
// under the CSV filter gives text. A cancelled dialog yields an empty path, which save() treats as
// nothing to do.
TrafficWindow::SaveTarget chooseWithDialog(QWidget* parent) {
    const QString text = QStringLiteral("文本文件 (*.txt)");
    const QString csv = QStringLiteral("CSV 文件 (*.csv)");
    // Starts on the text filter and receives the filter the user picked.
    QString chosenFilter = text;
    TrafficWindow::SaveTarget target;
    target.path = QFileDialog::getSaveFileName(parent, QStringLiteral("保存通讯记录"),
                                               QStringLiteral("通讯记录.txt"),
                                               text + QStringLiteral(";;") + csv, &chosenFilter);
    const bool isCsv =
        target.path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ||
        (chosenFilter == csv && !target.path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive));
    target.format = isCsv ? TrafficFormat::Csv : TrafficFormat::Text;
    return target;
}

} // namespace

// m_chooseSave starts as the dialog chooser and setSaveChooser can replace it. m_filter must exist
// before m_shown, which takes it, and both before buildWindow, which gives m_shown to the table;
// refillAddresses and showSummary then need the built widgets.
TrafficWindow::TrafficWindow(TrafficLog& log, QWidget* parent)
    : QWidget(parent), m_log(log), m_chooseSave(chooseWithDialog) {
    setObjectName(QStringLiteral("TrafficMonitor"));
    setWindowTitle(QStringLiteral("通讯监视"));
    m_filter = new TrafficFilter(log, this);
    m_shown = new ShownTraffic(log, *m_filter, this);
    buildWindow();
    refillAddresses();
    showSummary();

    connect(directionList, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The combo's index is the Direction value; qBound maps the -1 of an emptied combo to 0,
        // the first entry.
        m_filter->setDirection(TrafficFilter::Direction(qBound(0, index, 2)));
        followFilter();
    });
    connect(addressList, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Each entry carries its address as item data, "全部" carrying -1; an index below zero also
        // means no address filter.
        m_filter->setAddress(index < 0 ? -1 : addressList->itemData(index).toInt());
        followFilter();
    });
    connect(errorsOnlyBox, &QCheckBox::toggled, this, [this](bool on) {
        m_filter->setErrorsOnly(on);
        followFilter();
    });
    connect(pauseButton, &QPushButton::toggled, this, [this](bool on) {
        // Releasing pause scrolls down so the table catches up with the rows that came in
        // meanwhile.
        if (!on)
            table->scrollToBottom();
    });
    // Clearing goes straight to the log; the summary follows through the m_shown signals connected
    // below.
    connect(clearButton, &QPushButton::clicked, &m_log, &TrafficLog::clear);
    connect(copyButton, &QPushButton::clicked, this, &TrafficWindow::copySelection);
    connect(saveButton, &QPushButton::clicked, this, &TrafficWindow::save);
    auto* copyKey = new QShortcut(QKeySequence::Copy, table);
    // WidgetShortcut makes the copy key act only while the table itself has focus.
    copyKey->setContext(Qt::WidgetShortcut);
    connect(copyKey, &QShortcut::activated, this, &TrafficWindow::copySelection);

    // One batch of the log is one update here.
    connect(m_shown, &QAbstractItemModel::rowsInserted, this, &TrafficWindow::followNewRows);
    connect(m_shown, &QAbstractItemModel::rowsRemoved, this, &TrafficWindow::showSummary);
    connect(m_shown, &QAbstractItemModel::modelReset, this, &TrafficWindow::showSummary);
    connect(&m_log, &TrafficLog::addressesChanged, this, &TrafficWindow::refillAddresses);
}

void TrafficWindow::buildWindow() {
    directionList = new QComboBox(this);
    directionList->setObjectName(QStringLiteral("Direction"));
    directionList->addItems({QStringLiteral("全部"), QStringLiteral("发"), QStringLiteral("收")});
    addressList = new QComboBox(this);
    addressList->setObjectName(QStringLiteral("AddressFilter"));
    addressList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    errorsOnlyBox = new QCheckBox(QStringLiteral("只看错误"), this);
    ui::name(errorsOnlyBox, QStringLiteral("ErrorsOnly"), QStringLiteral("只看错误"));
    pauseButton = makeButton(QStringLiteral("Pause"), QStringLiteral("暂停"), this);
    pauseButton->setCheckable(true);
    clearButton = makeButton(QStringLiteral("Clear"), QStringLiteral("清除"), this);
    copyButton = makeButton(QStringLiteral("Copy"), QStringLiteral("复制"), this);
    saveButton = makeButton(QStringLiteral("SaveTraffic"), QStringLiteral("保存"), this);
    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("Summary"));
    // A size of its own: a new count then costs the window no new layout.
    summaryLabel->setFixedSize(summaryLabel->fontMetrics().horizontalAdvance(
                                   QStringLiteral("共 100000 行，显示 100000 行")) +
                                   8,
                               summaryLabel->sizeHint().height());
    noteLabel = new QLabel(this);
    noteLabel->setObjectName(QStringLiteral("Note"));

    table = new QTableView(this);
    ui::name(table, QStringLiteral("TrafficTable"), QStringLiteral("通讯记录"));
    table->setModel(m_shown);
    table->setItemDelegate(new TrafficDelegate(*m_shown, *table));
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setCornerButtonEnabled(false);
    // Rows of one height, set once: a table of a hundred thousand rows is
    // then never measured row by row.
    QHeaderView* rows = table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    rows->hide();
    QHeaderView* columns = table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    // ch is the width of a digit and han the width of one Han character, so the column widths
    // below follow the font in use.
    const int ch = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int han = fontMetrics().horizontalAdvance(QStringLiteral("字"));
    // Time, gap, direction, line, address, protocol, bytes, check; the
    // meaning takes the rest.
    const std::array<int, TrafficLog::Meaning> widths{
        14 * ch, 8 * ch, 3 * han, 13 * han, 5 * ch + han, 7 * ch, 44 * ch, 4 * ch + 3 * han};
    // Only the columns before TrafficLog::Meaning get a width here; the stretched last section
    // takes what is left.
    for (int c = 0; c < TrafficLog::Meaning; ++c)
        columns->resizeSection(c, widths[size_t(c)]);

    auto* filters = new QHBoxLayout;
    filters->addWidget(ui::labelFor(QStringLiteral("方向"), directionList, this));
    filters->addWidget(directionList);
    filters->addSpacing(8);
    filters->addWidget(ui::labelFor(QStringLiteral("地址"), addressList, this));
    filters->addWidget(addressList);
    filters->addSpacing(8);
    filters->addWidget(errorsOnlyBox);
    filters->addStretch(1);
    for (QPushButton* b : {pauseButton, clearButton, copyButton, saveButton})
        filters->addWidget(b);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(summaryLabel);
    bottom->addStretch(1);
    bottom->addWidget(noteLabel);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(filters);
    outer->addWidget(table, 1);
    outer->addLayout(bottom);
    ui::pressButtonsWithEnter(this);
    ui::leaveTablesWithTab(this);
    ui::closeWithEscape(this);
    ui::scrollWhenTooSmall(this);
    resize(1100, 520);
}

TrafficFilter& TrafficWindow::filter() {
    return *m_filter;
}

bool TrafficWindow::paused() const {
    return pauseButton->isChecked();
}

// Rebuilds the address list from the log with the combo's signals blocked, then restores the
// address chosen before. If that address is gone, the list falls back to "全部", and since the
// blocker kept the index signal quiet, the filter is reset to -1 and followed here. Example:
// filtering on 5 when the log no longer lists 5 gives index 0 and an unfiltered table.
void TrafficWindow::refillAddresses() {
    const int chosen = m_filter->address();
    const QSignalBlocker quiet(addressList);
    addressList->clear();
    addressList->addItem(QStringLiteral("全部"), -1);
    for (int a : m_log.addresses())
        addressList->addItem(QString::number(a), a);
    const int at = addressList->findData(chosen);
    addressList->setCurrentIndex(at >= 0 ? at : 0);
    if (at < 0) {
        m_filter->setAddress(-1);
        followFilter();
    }
}

// Notes whether m_shown draws from something other than the log before and after follow(); the
// table jumps to the bottom only when that changes, and never while paused or hidden.
void TrafficWindow::followFilter() {
    const bool wasFiltering = m_shown->sourceModel() != &m_log;
    m_shown->follow();
    showSummary();
    if (wasFiltering != (m_shown->sourceModel() != &m_log) && !paused() && isVisible())
        table->scrollToBottom();
}

// Scrolls only while not paused and visible; showEvent catches up when the window is shown again.
void TrafficWindow::followNewRows() {
    showSummary();
    if (!paused() && isVisible())
        table->scrollToBottom();
}

// Shows "共 N 行" alone when nothing is hidden; otherwise both counts, e.g. 1200 rows in the log and
// 37 shown.
void TrafficWindow::showSummary() {
    const int all = m_log.rowCount();
    const int shown = m_shown->rowCount();
    summaryLabel->setText(shown == all
                              ? QStringLiteral("共 %1 行").arg(all)
                              : QStringLiteral("共 %1 行，显示 %2 行").arg(all).arg(shown));
}

// Scrolling to the bottom on show covers the rows followNewRows skipped while the window was
// hidden.
void TrafficWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!paused())
        table->scrollToBottom();
}

// Maps each selected view row to its log row and sorts them, so the text follows log order
// whatever order the rows were selected in; trafficRowsText then formats them as text.
QString TrafficWindow::selectedText() const {
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows << m_shown->logRow(index.row());
    std::sort(rows.begin(), rows.end());
    return trafficRowsText(m_log, rows, TrafficFormat::Text, false);
}

void TrafficWindow::copySelection() {
    const QString text = selectedText();
    // Empty text leaves the clipboard as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// Writes every row m_shown currently shows, in the order shown and mapped to log rows, in the
// format the chooser returned. An empty path means cancelled and nothing is written; otherwise the
// note label shows the count and path on success or the error text saveTrafficRows returned.
void TrafficWindow::save() {
    const SaveTarget target = m_chooseSave(this);
    if (target.path.isEmpty())
        return;
    QList<int> rows;
    rows.reserve(m_shown->rowCount());
    for (int r = 0; r < m_shown->rowCount(); ++r)
        rows << m_shown->logRow(r);
    const QString error = saveTrafficRows(target.path, m_log, rows, target.format);
    noteLabel->setText(error.isEmpty()
                           ? QStringLiteral("已保存 %1 行到 %2").arg(rows.size()).arg(target.path)
                           : error);
}

} // namespace qrx
