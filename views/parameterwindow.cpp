/*
 * Frames the parameter pages with four read-only boxes that follow the line controller's sent
 * frame, status, received frame and reply count, and with a run panel for compare, write-all and
 * batch runs. The controller drives the window through signals: opened and handedBack show and
 * hide it, runStarted disables the page's other widgets, runProgress moves the bar, and
 * runFinished restores those widgets and fills the result table from reportRows.
 * batchModulesWanted opens a ModulePicker whose answer goes back to the controller. finishLayout
 * has to run before the first runStarted, because onRunStarted searches m_page. Closing or Esc
 * returns to the console instead of destroying the window.
 */
#include "views/parameterwindow.h"

#include "controllers/parameterwindowcontroller.h"
#include "views/accessibility.h"
#include "views/modulepicker.h"
#include "views/placement.h"
#include "views/widgets.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qrx {

ParameterWindow::ParameterWindow(ParameterWindowController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    // The boxes start out showing their own names, as the windows always have.
    int i = 1;
    // The boxes are named Text1 to Text4 in the order sent, status, received and reply count.
    for (QLineEdit** box : {&sentBox, &statusBox, &receivedBox, &replyCountBox}) {
        const QString name = QStringLiteral("Text%1").arg(i++);
        *box = new QLineEdit(name, this);
        (*box)->setObjectName(name);
        (*box)->setReadOnly(true);
    }
    auto* c = &m_controller;
    // Each box is the context of its own connection, so that connection ends with the box.
    connect(c, &LineController::statusChanged, statusBox,
            [this](const QString& t) { ui::showText(statusBox, t); });
    connect(c, &LineController::sentFrameChanged, sentBox,
            [this](const QString& t) { ui::showText(sentBox, t); });
    connect(c, &LineController::receivedFrameChanged, receivedBox,
            [this](const QString& t) { ui::showText(receivedBox, t); });
    connect(c, &LineController::replyCountChanged, replyCountBox,
            [this](qint32 n) { ui::showText(replyCountBox, QString::number(n)); });
    connect(c, &ParameterWindowController::opened, this, [this] {
        show();
        raise();
    });
    connect(c, &ParameterWindowController::handedBack, this, &QWidget::hide);
    buildRunPanel();
}

QColor ParameterWindow::differenceColor() {
    return QColor(255, 200, 140); // light orange
}

void ParameterWindow::buildRunPanel() {
    // These three buttons are parented to the window but are placed in no layout here.
    compareButton = new QPushButton(QStringLiteral("对比模块"), this);
    ui::name(compareButton, QStringLiteral("CompareCmd"), QStringLiteral("对比模块"));
    writeAllButton = new QPushButton(QStringLiteral("全部写入"), this);
    ui::name(writeAllButton, QStringLiteral("WriteAllCmd"), QStringLiteral("全部写入"));
    batchButton = new QPushButton(QStringLiteral("批量下发"), this);
    ui::name(batchButton, QStringLiteral("BatchCmd"), QStringLiteral("批量下发"));

    runPanel = new QWidget(this);
    runPanel->setObjectName(QStringLiteral("RunPanel"));
    progressText = new QLabel(runPanel);
    progressText->setObjectName(QStringLiteral("RunProgressText"));
    progressBar = new QProgressBar(runPanel);
    ui::name(progressBar, QStringLiteral("RunProgress"), QStringLiteral("进度"));
    progressBar->setTextVisible(true);
    stopButton = new QPushButton(QStringLiteral("停 止"), runPanel);
    ui::name(stopButton, QStringLiteral("StopCmd"), QStringLiteral("停止"));
    stopButton->setEnabled(false);
    // Five read-only columns are headed by reportHeader, and a click selects a whole row.
    resultTable = new QTableWidget(0, 5, runPanel);
    ui::name(resultTable, QStringLiteral("RunResult"), QStringLiteral("下发结果"));
    resultTable->setHorizontalHeaderLabels(reportHeader());
    resultTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultTable->verticalHeader()->setVisible(false);
    resultTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    resultTable->horizontalHeader()->setStretchLastSection(true);
    resultTable->setWordWrap(false);
    // Room for a handful of modules; more scroll.
    resultTable->setMinimumHeight(resultTable->horizontalHeader()->sizeHint().height() +
                                  5 * resultTable->verticalHeader()->defaultSectionSize() + 4);
    saveResultButton = new QPushButton(QStringLiteral("保存结果"), runPanel);
    ui::name(saveResultButton, QStringLiteral("SaveResultCmd"), QStringLiteral("保存结果"));
    // Saving is enabled only once a finished run has left rows to save.
    saveResultButton->setEnabled(false);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(progressText, 1);
    progressRow->addWidget(progressBar, 2);
    progressRow->addWidget(stopButton);
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(resultTable, 1);
    auto* tableButtons = new QVBoxLayout;
    tableButtons->addStretch();
    tableButtons->addWidget(saveResultButton);
    tableRow->addLayout(tableButtons);
    auto* panel = new QVBoxLayout(runPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addLayout(progressRow);
    panel->addLayout(tableRow);
    // The panel stays hidden until a run starts.
    runPanel->hide();

    auto* c = &m_controller;
    connect(compareButton, &QPushButton::clicked, c, &ParameterWindowController::compareModule);
    connect(writeAllButton, &QPushButton::clicked, c, &ParameterWindowController::writeAllToModule);
    connect(batchButton, &QPushButton::clicked, c, &ParameterWindowController::startBatch);
    connect(stopButton, &QPushButton::clicked, c, &ParameterWindowController::stopRun);
    connect(saveResultButton, &QPushButton::clicked, c, &ParameterWindowController::saveRunReport);
    connect(c, &ParameterWindowController::runStarted, this, &ParameterWindow::onRunStarted);
    connect(c, &ParameterWindowController::runProgress, this, &ParameterWindow::onRunProgress);
    connect(c, &ParameterWindowController::runFinished, this, &ParameterWindow::onRunFinished);
    connect(c, &ParameterWindowController::differencesChanged, this, [this] { showDifferences(); });
    connect(c, &ParameterWindowController::batchModulesWanted, this, &ParameterWindow::askModules);
}

// Only direct children of m_page that are enabled and are not windows get disabled. They are
// remembered so that onRunFinished re-enables exactly those, and widgets that were already
// disabled stay disabled.
void ParameterWindow::onRunStarted() {
    // Everything but the run's own panel and the boxes that only show.
    m_disabledForRun.clear();
    const QList<QWidget*> boxes{runPanel, statusBox, sentBox, receivedBox, replyCountBox};
    for (QWidget* w : m_page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (boxes.contains(w) || w->isWindow() || !w->isEnabled())
            continue;
        w->setEnabled(false);
        m_disabledForRun << w;
    }
    resultTable->setRowCount(0);
    // A comparison shows no result table and therefore no save button.
    resultTable->setVisible(m_controller.run().job() != BlockRun::Job::Compare);
    saveResultButton->setVisible(resultTable->isVisible());
    saveResultButton->setEnabled(false);
    stopButton->setEnabled(true);
    progressBar->setValue(0);
    runPanel->show();
}

void ParameterWindow::onRunProgress(int done, int total, const QString& text) {
    // A range of at least 1 means a total of 0 gives an empty bar instead of QProgressBar's busy
    // indicator.
    progressBar->setRange(0, qMax(1, total));
    progressBar->setValue(done);
    // An empty text keeps the previous progress message.
    if (!text.isEmpty())
        progressText->setText(text);
}

void ParameterWindow::onRunFinished() {
    // QPointer skips any widget deleted while the run lasted.
    for (const QPointer<QWidget>& w : std::as_const(m_disabledForRun))
        if (w)
            w->setEnabled(true);
    m_disabledForRun.clear();
    stopButton->setEnabled(false);
    const QList<QStringList> rows = m_controller.reportRows();
    resultTable->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        // Rows longer than the table are cut to its five columns. Each cell carries its full text
        // as a tooltip, because the table does not wrap.
        for (int col = 0; col < rows[r].size() && col < resultTable->columnCount(); ++col) {
            auto* item = new QTableWidgetItem(rows[r][col]);
            item->setToolTip(rows[r][col]);
            resultTable->setItem(r, col, item);
        }
    }
    saveResultButton->setEnabled(!rows.isEmpty());
    progressText->setText(m_controller.status());
    progressText->setToolTip(m_controller.status());
}

void ParameterWindow::askModules(const QString& file) {
    // The picker starts from the addresses last accepted, deletes itself on close, and, through
    // open(), blocks only this window while returning at once.
    auto* picker = new ModulePicker(file, m_controller.foundModules(), m_lastModules, this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setWindowModality(Qt::WindowModal);
    connect(picker, &QDialog::accepted, this, [this, picker] {
        m_lastModules = picker->addresses();
        m_controller.chooseBatchModules(picker->addresses());
    });
    connect(picker, &QDialog::rejected, &m_controller, &ParameterWindowController::cancelBatch);
    picker->open();
}

// A null moduleText means no difference, while an empty but non-null text still marks the field
// and tells the user that the module holds "".
void ParameterWindow::markField(QWidget* field, const QString& moduleText) {
    const bool marked = !moduleText.isNull();
    // Only clearing a field that is already clear is skipped; marking again refreshes the tooltip
    // with the new module value.
    if (field->property("differsFromModule").toBool() == marked && !marked)
        return;
    field->setProperty("differsFromModule", marked);
    QPalette p; // nothing set: the field takes its parent's colours again
    if (marked) {
        p = field->palette();
        p.setColor(QPalette::Base, differenceColor());
        p.setColor(QPalette::Button, differenceColor());
    }
    field->setPalette(p);
    field->setToolTip(marked ? QStringLiteral("模块中为：%1").arg(moduleText) : QString());
}

void ParameterWindow::closeEvent(QCloseEvent* event) {
    // The close box does what "返 回" does: the console comes back and owns
    // the line again.
    event->ignore();
    m_controller.returnToConsole();
}

void ParameterWindow::keyPressEvent(QKeyEvent* event) {
    // Only a bare Esc is taken here, and while a run lasts it is swallowed without effect.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // While a run lasts "返 回" is disabled, and so is Esc.
        if (!m_controller.isRunning())
            m_controller.returnToConsole();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ParameterWindow::finishLayout() {
    ui::pressButtonsWithEnter(this);
    ui::leaveTablesWithTab(this);
    // m_page is the widget that onRunStarted searches for the controls to disable.
    m_page = ui::scrollWhenTooSmall(this);
}

void ParameterWindow::showEvent(QShowEvent* event) {
    // Shows from the window system, such as restoring from minimised, keep the window where the
    // user left it, and only program shows with a home set place it.
    if (!event->spontaneous() && m_home)
        ui::placeOnScreen(this, m_home);
    QWidget::showEvent(event);
}

} // namespace qrx
