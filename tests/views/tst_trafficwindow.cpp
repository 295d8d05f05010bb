// The traffic monitor's window: its controls, their names and labels, what
// they ask of the filter and the log, how the table follows new rows, copy
// and save; the console's button that opens it; and the program's wiring of
// the console's and the parameter windows' lines into it.
#include "app/application.h"
#include "model/trafficlog.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeport.h"
#include "tests/support/frames.h"
#include "tests/support/scriptedprompts.h"
#include "views/consolewindow.h"
#include "views/trafficwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using namespace qrx::test;

namespace {

// Every row shares one line name and one byte string, so rows differ only by kind, address and
// error flag, the three things the filters look at.
TrafficRow row(TrafficRow::Kind kind, int address, bool error = false) {
    TrafficRow r;
    r.kind = kind;
    r.address = address;
    r.line = QStringLiteral("控制台 COM1");
    r.bytes = QByteArray::fromHex("0111C02C");
    r.error = error;
    return r;
}

// The log is declared first, so it is built before the window that is given it and outlives that
// window when the fixture is torn down.
struct MonitorFixture {
    TrafficLog log;
    TrafficWindow window{log};

    // Ends the run with qFatal if the window has no child of that name and type.
    template <typename T = QWidget> T* child(const QString& name) {
        T* w = window.findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    QTableView* table() { return child<QTableView>(QStringLiteral("TrafficTable")); }
    QPushButton* button(const QString& name) { return child<QPushButton>(name); }
    // The label reads "共 N 行", with "，显示 M 行" added when a filter hides rows.
    QString summary() { return child<QLabel>(QStringLiteral("Summary"))->text(); }
    // Rows: request to 1, reply from 1, refusal from 2, time-out of 2.
    void fill() {
        log.append(row(TrafficRow::Kind::Request, 1));
        log.append(row(TrafficRow::Kind::Reply, 1));
        log.append(row(TrafficRow::Kind::Refusal, 2, true));
        log.append(row(TrafficRow::Kind::TimeOut, 2, true));
        // Appended rows reach the model only on flush, as one batch.
        log.flush();
    }
    // Finds a control's caption through the label whose buddy it is; returns null when no label
    // has it as buddy.
    QLabel* labelOf(QWidget* control) {
        for (QLabel* l : window.findChildren<QLabel*>())
            if (l->buddy() == control)
                return l;
        return nullptr;
    }
};

// The whole program on fake ports.
struct ProgramFixture {
    // Declared before program, so the fake ports, prompts and clock exist when the Application
    // constructor receives them, together with the ports' factory and a default PortSource.
    FakePorts ports;
    ScriptedPrompts prompts;
    FakeClock clock;
    Application program{prompts, clock, ports.factory, PortSource{}};

    QPushButton* consoleButton(const QString& name) {
        return program.consoleView().findChild<QPushButton*>(name);
    }
    // Flushes first so that rows still waiting for their batch are counted, then returns each
    // row's Line column in log order.
    QStringList lines() {
        program.traffic().flush();
        QStringList out;
        for (int r = 0; r < program.traffic().rowCount(); ++r)
            out << program.traffic().text(r, TrafficLog::Line);
        return out;
    }
};

} // namespace

class TrafficWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Before any row arrives, the address filter offers only "全部", the errors box is off and the
    // summary counts zero. The table has nine columns, with the last, index 8, headed "含义", and it
    // selects whole rows.
    void theWindowAndItsControls() {
        MonitorFixture f;
        QCOMPARE(f.window.objectName(), QStringLiteral("TrafficMonitor"));
        QCOMPARE(f.window.windowTitle(), QStringLiteral("通讯监视"));
        auto* direction = f.child<QComboBox>(QStringLiteral("Direction"));
        QCOMPARE(direction->count(), 3);
        QCOMPARE(direction->itemText(0), QStringLiteral("全部"));
        QCOMPARE(direction->itemText(1), QStringLiteral("发"));
        QCOMPARE(direction->itemText(2), QStringLiteral("收"));
        QCOMPARE(f.labelOf(direction)->text(), QStringLiteral("方向"));
        QCOMPARE(direction->accessibleName(), QStringLiteral("方向"));
        auto* address = f.child<QComboBox>(QStringLiteral("AddressFilter"));
        QCOMPARE(address->count(), 1);
        QCOMPARE(address->itemText(0), QStringLiteral("全部"));
        QCOMPARE(f.labelOf(address)->text(), QStringLiteral("地址"));
        QCOMPARE(address->accessibleName(), QStringLiteral("地址"));
        auto* errors = f.child<QCheckBox>(QStringLiteral("ErrorsOnly"));
        QCOMPARE(errors->text(), QStringLiteral("只看错误"));
        QCOMPARE(errors->accessibleName(), QStringLiteral("只看错误"));
        QVERIFY(!errors->isChecked());
        const QList<std::pair<const char*, const char*>> buttons{
            {"Pause", "暂停"}, {"Clear", "清除"}, {"Copy", "复制"}, {"SaveTraffic", "保存"}};
        for (const auto& [name, caption] : buttons) {
            QPushButton* b = f.button(QString::fromLatin1(name));
            QCOMPARE(b->text(), QString::fromUtf8(caption));
            QCOMPARE(b->accessibleName(), QString::fromUtf8(caption));
        }
        QVERIFY(f.button(QStringLiteral("Pause"))->isCheckable());
        QTableView* table = f.table();
        QCOMPARE(table->accessibleName(), QStringLiteral("通讯记录"));
        QCOMPARE(table->model()->columnCount(), 9);
        QCOMPARE(table->model()->headerData(8, Qt::Horizontal).toString(), QStringLiteral("含义"));
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        // One row height for all: the table never measures its rows.
        QCOMPARE(table->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        QCOMPARE(f.summary(), QStringLiteral("共 0 行"));
    }

    // Two appended rows stay invisible until flush, which then inserts both with a single
    // rowsInserted signal. The second row, a reply, shows "收" as its direction.
    void rowsShowOnceTheirBatchHasCome() {
        MonitorFixture f;
        QSignalSpy inserted(f.table()->model(), &QAbstractItemModel::rowsInserted);
        f.log.append(row(TrafficRow::Kind::Request, 1));
        f.log.append(row(TrafficRow::Kind::Reply, 1));
        QCOMPARE(f.table()->model()->rowCount(), 0);
        f.log.flush();
        QCOMPARE(f.table()->model()->rowCount(), 2);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(f.summary(), QStringLiteral("共 2 行"));
        QCOMPARE(f.table()->model()->index(1, TrafficLog::Direction).data().toString(),
                 QStringLiteral("收"));
    }

    // fill brings addresses 1 and 2, so the address list grows to three entries. Direction index 2
    // keeps what was received (the reply, the refusal and the time-out), giving 3 rows; choosing
    // address 2 then leaves only the refusal and the time-out.
    void theFiltersReachTheTable() {
        MonitorFixture f;
        f.fill();
        auto* address = f.child<QComboBox>(QStringLiteral("AddressFilter"));
        QCOMPARE(address->count(), 3); // 全部, 1, 2
        QCOMPARE(address->itemText(2), QStringLiteral("2"));
        f.child<QComboBox>(QStringLiteral("Direction"))->setCurrentIndex(2);
        QCOMPARE(f.window.filter().direction(), TrafficFilter::Direction::Received);
        QCOMPARE(f.table()->model()->rowCount(), 3);
        address->setCurrentIndex(2);
        QCOMPARE(f.window.filter().address(), 2);
        QCOMPARE(f.table()->model()->rowCount(), 2);
        f.child<QComboBox>(QStringLiteral("Direction"))->setCurrentIndex(0);
        address->setCurrentIndex(1);
        // All directions, address 1 and errors only together leave nothing, since both address-1
        // rows are without error; the summary still counts the 4 logged rows.
        f.child<QCheckBox>(QStringLiteral("ErrorsOnly"))->setChecked(true);
        QVERIFY(f.window.filter().errorsOnly());
        QCOMPARE(f.table()->model()->rowCount(), 0);
        QCOMPARE(f.summary(), QStringLiteral("共 4 行，显示 0 行"));
        // The address chosen stays chosen as new addresses come.
        f.log.append(row(TrafficRow::Kind::Request, 0));
        f.log.flush();
        // Address 0 joins the list, yet the current entry stays "1" and the filter stays on
        // address 1.
        QCOMPARE(address->count(), 4);
        QCOMPARE(address->currentText(), QStringLiteral("1"));
        QCOMPARE(f.window.filter().address(), 1);
        // After "清除" only "全部" is left, and chosen.
        f.button(QStringLiteral("Clear"))->click();
        QCOMPARE(f.log.rowCount(), 0);
        QCOMPARE(address->count(), 1);
        // After clearing, the filter's address is -1, the value that goes with "全部" being chosen.
        QCOMPARE(f.window.filter().address(), -1);
        QCOMPARE(f.summary(), QStringLiteral("共 0 行"));
    }

    void rowsThatComeWithAFilterOnOrOffShowUnderIt() {
        // With no filter on the table shows the log itself; a filter is set
        // on the log when one is chosen and taken off when none is left.
        MonitorFixture f;
        f.fill();
        QAbstractItemModel* m = f.table()->model();
        auto column = [&](int c) {
            QStringList out;
            for (int r = 0; r < m->rowCount(); ++r)
                out << m->index(r, c).data().toString();
            return out;
        };
        auto* errorsOnly = f.child<QCheckBox>(QStringLiteral("ErrorsOnly"));
        // Errors only keeps the refusal and time-out of address 2, both coloured dark red (160, 0,
        // 0).
        errorsOnly->setChecked(true);
        QCOMPARE(column(TrafficLog::Address), (QStringList{"2", "2"}));
        QCOMPARE(m->index(0, TrafficLog::Meaning).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(160, 0, 0));
        // Rows flushed while the filter is on go through it: of address 3's request and refusal,
        // only the refusal shows.
        f.log.append(row(TrafficRow::Kind::Request, 3));
        f.log.append(row(TrafficRow::Kind::Refusal, 3, true));
        f.log.flush();
        QCOMPARE(column(TrafficLog::Address), (QStringList{"2", "2", "3"}));
        QCOMPARE(f.summary(), QStringLiteral("共 6 行，显示 3 行"));
        // With the filter off, all six rows show in log order, and rows without error carry no
        // foreground colour.
        errorsOnly->setChecked(false);
        QCOMPARE(column(TrafficLog::Address), (QStringList{"1", "1", "2", "2", "3", "3"}));
        QVERIFY(!m->index(0, TrafficLog::Meaning).data(Qt::ForegroundRole).isValid());
        QCOMPARE(f.summary(), QStringLiteral("共 6 行"));
        f.log.append(row(TrafficRow::Kind::Reply, 4));
        f.log.flush();
        QCOMPARE(m->rowCount(), 7);
        f.child<QComboBox>(QStringLiteral("Direction"))->setCurrentIndex(1); // 发
        // Direction "发" keeps only the requests, the ones to 1 and to 3.
        QCOMPARE(column(TrafficLog::Address), (QStringList{"1", "3"}));
        QCOMPARE(column(TrafficLog::Direction), (QStringList{"发", "发"}));
        // The rows copied are the log's rows under the rows selected.
        f.table()->selectRow(1);
        // Selecting view row 1 copies log row 4, the request to 3, whose tab-separated text holds
        // the address as "\t3\t".
        QVERIFY(f.window.selectedText().contains(QStringLiteral("\t3\t")));
        // Back on all directions the filter comes off and all 7 rows show.
        f.child<QComboBox>(QStringLiteral("Direction"))->setCurrentIndex(0);
        QCOMPARE(m->rowCount(), 7);
        QCOMPARE(f.summary(), QStringLiteral("共 7 行"));
    }

    // Only error rows get a foreground colour: the request in row 0 has none, while the refusal in
    // row 2 is dark red.
    void rowsThatWentWrongAreDarkRed() {
        MonitorFixture f;
        f.fill();
        QAbstractItemModel* m = f.table()->model();
        QVERIFY(!m->index(0, TrafficLog::Meaning).data(Qt::ForegroundRole).isValid());
        QCOMPARE(m->index(2, TrafficLog::Meaning).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(160, 0, 0));
    }

    // Checks the drawn pixels, not only the model's data, so the window must be exposed and the
    // last row laid out before anything is grabbed.
    void theTableShowsTheRowsAndWhatWentWrong() {
        MonitorFixture f;
        f.window.resize(1000, 300);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.fill();
        QTableView* table = f.table();
        QTRY_VERIFY(table->visualRect(table->model()->index(3, 0)).isValid());
        // The count of pixels of a colour in a row's cells.
        auto pixels = [&](int row, const QColor& colour) {
            // The grab is in device pixels, so the row's logical rectangle is scaled by the device
            // pixel ratio. Its right edge is moved to the viewport's edge so that every column is
            // counted.
            const QImage image = table->viewport()->grab().toImage();
            const qreal ratio = image.devicePixelRatio();
            QRect r = table->visualRect(table->model()->index(row, 0));
            r.setRight(table->viewport()->width() - 1);
            int n = 0;
            for (int y = int(r.top() * ratio); y <= int(r.bottom() * ratio); ++y)
                for (int x = int(r.left() * ratio); x <= int(r.right() * ratio); ++x)
                    n += image.pixelColor(x, y) == colour ? 1 : 0;
            return n;
        };
        const QColor red(160, 0, 0);
        QCOMPARE(pixels(0, red), 0);
        // Row 0 is a request and shows no red; row 2 is a refusal and must show more than 20 red
        // pixels.
        QVERIFY(pixels(2, red) > 20);
        const QColor highlight = table->palette().color(QPalette::Active, QPalette::Highlight);
        QCOMPARE(pixels(1, highlight), 0);
        table->setFocus();
        table->selectRow(1);
        // Either highlight colour is accepted, because whether the window system gives the table
        // focus, and with it an active highlight, is outside the test's control.
        QTRY_VERIFY(pixels(1, highlight) > 100 ||
                    pixels(1, table->palette().color(QPalette::Inactive, QPalette::Highlight)) >
                        100);
        // Narrower columns: the rows are drawn again to fit.
        table->horizontalHeader()->resizeSection(TrafficLog::Bytes, 40);
        // Row 3, the time-out, must still be drawn red after the resize.
        QTRY_VERIFY(pixels(3, red) > 20);
    }

    void aRowScrolledBackIntoSightShowsItsOwnTexts() {
        // The rows' pictures are drawn over as others scroll into sight:
        // rows shown again after hundreds of others look as they first did.
        MonitorFixture f;
        f.window.resize(900, 300);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Pause is on so that the table does not follow the new rows to the bottom, and the scroll
        // positions set below are kept.
        f.button(QStringLiteral("Pause"))->setChecked(true);
        for (int i = 0; i < 600; ++i) {
            // Every third row is a request, addresses run from 1 to 7, and every eleventh row is
            // an error. Each row's time and bytes also carry its index, so no two rows look alike.
            TrafficRow r = row(i % 3 ? TrafficRow::Kind::Reply : TrafficRow::Kind::Request,
                               1 + i % 7, i % 11 == 0);
            r.time = 1700000000000 + qint64(i) * 37;
            r.bytes = QByteArray::fromHex("0103") + QByteArray::number(i);
            f.log.append(r);
        }
        f.log.flush();
        QTableView* table = f.table();
        QScrollBar* bar = table->verticalScrollBar();
        const auto shown = [&] { return table->viewport()->grab().toImage(); };
        bar->setValue(0);
        // Events are processed after each scroll so that the viewport is redrawn before it is
        // grabbed.
        QApplication::processEvents();
        const QImage top = shown();
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
        const QImage middle = shown();
        QVERIFY(middle != top);
        // Scrolling to the end passes hundreds of rows through the view. On returning to the top
        // and then the middle, the images must match the first ones exactly.
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        bar->setValue(0);
        QApplication::processEvents();
        QCOMPARE(shown(), top);
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
        QCOMPARE(shown(), middle);
    }

    void pauseKeepsTheRowsComingButTheTableWhereItIs() {
        MonitorFixture f;
        f.window.resize(800, 300);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        for (int i = 0; i < 200; ++i)
            f.log.append(row(TrafficRow::Kind::Request, 1));
        f.log.flush();
        QScrollBar* bar = f.table()->verticalScrollBar();
        // The 200 rows overflow the 300-pixel-high window, and without pause the table follows
        // them down to the last row.
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        f.button(QStringLiteral("Pause"))->click();
        QVERIFY(f.window.paused());
        // While paused, the log keeps taking rows (400 in the model), but the scroll value stays
        // where it was even as the maximum grows. The wait gives any deferred scroll time to
        // happen.
        const int kept = bar->value();
        for (int i = 0; i < 200; ++i)
            f.log.append(row(TrafficRow::Kind::Request, 1));
        f.log.flush();
        QCOMPARE(f.table()->model()->rowCount(), 400); // still capturing
        QTest::qWait(50);
        QCOMPARE(bar->value(), kept);
        QVERIFY(bar->maximum() > kept);
        // Unpausing sends the table back to the last row.
        f.button(QStringLiteral("Pause"))->click();
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    void copyPutsTheSelectedRowsOnTheClipboard() {
        MonitorFixture f;
        f.fill();
        f.child<QComboBox>(QStringLiteral("Direction"))->setCurrentIndex(2);
        QTableView* table = f.table();
        // With direction "收", the view's rows 0, 1 and 2 are log rows 1, 2 and 3. The rows are
        // selected in the order 3 then 1, yet the expected text lists them as 1, 3.
        table->selectRow(2);                                         // log row 3
        table->selectionModel()->select(table->model()->index(0, 0), // log row 1
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QString expected = trafficRowsText(f.log, {1, 3}, TrafficFormat::Text, false);
        QCOMPARE(f.window.selectedText(), expected);
        QApplication::clipboard()->clear();
        // Copy puts that same text on the cleared clipboard.
        f.button(QStringLiteral("Copy"))->click();
        QCOMPARE(QApplication::clipboard()->text(), expected);
    }

    void saveWritesTheRowsShown_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("text") << int(TrafficFormat::Text);
        QTest::newRow("csv") << int(TrafficFormat::Csv);
    }
    // The save chooser is replaced by a function that must be called once, with the window as
    // parent, and returns the path and this data row's format. With errors only on, log rows 2 and
    // 3 are expected in the file.
    void saveWritesTheRowsShown() {
        QFETCH(int, format);
        MonitorFixture f;
        f.fill();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("traffic"));
        int asked = 0;
        f.window.setSaveChooser([&](QWidget* parent) {
            ++asked;
            if (parent != &f.window)
                qFatal("the chooser belongs to the window");
            return TrafficWindow::SaveTarget{path, TrafficFormat(format)};
        });
        f.child<QCheckBox>(QStringLiteral("ErrorsOnly"))->setChecked(true);
        f.button(QStringLiteral("SaveTraffic"))->click();
        QCOMPARE(asked, 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first three bytes of the file are skipped before its text is compared.
        const QString written = QString::fromUtf8(file.readAll().mid(3));
        QCOMPARE(written, trafficRowsText(f.log, {2, 3}, TrafficFormat(format), true));
        // The note reports how many rows were written and the path they went to.
        QCOMPARE(f.child<QLabel>(QStringLiteral("Note"))->text(),
                 QStringLiteral("已保存 2 行到 ") + path);
        // Cancelled: nothing is written.
        file.remove();
        // A chooser that returns an empty SaveTarget is treated as cancelled, so no file may
        // appear.
        f.window.setSaveChooser([](QWidget*) { return TrafficWindow::SaveTarget{}; });
        f.button(QStringLiteral("SaveTraffic"))->click();
        QVERIFY(!QFile::exists(path));
    }

    // The console's Monitor button sits in the same row as Start, Command7, Command2, Command3,
    // Save and Command1, which hold positions 0 to 5 in that order, and it comes somewhere after
    // Command1.
    void theConsoleHasAButtonForTheMonitor() {
        ProgramFixture f;
        QPushButton* monitor = f.consoleButton(QStringLiteral("Monitor"));
        QVERIFY(monitor);
        QCOMPARE(monitor->text(), QStringLiteral("通讯监视"));
        QCOMPARE(monitor->accessibleName(), QStringLiteral("通讯监视"));
        // In the bottom row, after the buttons that were there.
        QLayout* row = nullptr;
        for (QHBoxLayout* l : f.program.consoleView().findChildren<QHBoxLayout*>())
            if (l->indexOf(monitor) >= 0)
                row = l;
        QVERIFY(row);
        const QStringList before{"Start", "Command7", "Command2", "Command3", "Save", "Command1"};
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(row->indexOf(f.consoleButton(before[i])), i);
        QVERIFY(row->indexOf(monitor) > row->indexOf(f.consoleButton(QStringLiteral("Command1"))));
        // A click emits trafficMonitorRequested once and shows the program's traffic window; a
        // second click after hiding it shows the same object again.
        QSignalSpy asked(&f.program.consoleView(), &ConsoleWindow::trafficMonitorRequested);
        monitor->click();
        QCOMPARE(asked.size(), 1);
        QVERIFY(f.program.trafficView().isVisible());
        QCOMPARE(f.program.trafficView().windowTitle(), QStringLiteral("通讯监视"));
        // Pressed again, the same window.
        TrafficWindow* first = &f.program.trafficView();
        f.program.trafficView().hide();
        monitor->click();
        QCOMPARE(&f.program.trafficView(), first);
        QVERIFY(first->isVisible());
    }

    void theMonitorListsTheConsolesLineAndTheParameterWindows() {
        ProgramFixture f;
        // The console runs against address 1. The first 300 ms reach the first tick, and the reply
        // given to the fake port brings the console's rows.
        f.program.consoleView().typeAddress(QStringLiteral("1"));
        f.program.consoleView().pressRun();
        FakePort& consolePort = f.ports.port();
        f.ports.time.advanceMs(300); // the first tick
        consolePort.receive(withCrc(hex("010306000000000007")));
        // Handing over to the control window and later to the alarm window records each window's
        // rows under its own line name on COM1.
        f.program.handOver().toControlWindow();
        f.ports.time.advanceMs(300); // the first read of the read-all
        f.program.controlWindow().returnToConsole();
        f.ports.time.advanceMs(100); // its second hand-back
        f.program.handOver().toAlarmWindow();
        f.ports.time.advanceMs(300);
        // Four rows are expected: two on the console's line, one from the control window and one
        // from the alarm window.
        QCOMPARE(f.lines(),
                 (QStringList{"控制台 COM1", "控制台 COM1", "控制参数 COM1", "报警参数 COM1"}));
        // The window shows what was recorded before it was first opened.
        f.consoleButton(QStringLiteral("Monitor"))->click();
        // The window is opened only after the rows were recorded, and it still shows all four.
        QCOMPARE(f.program.trafficView().findChild<QTableView*>()->model()->rowCount(), 4);
    }
};

// As with the run panel, QTEST_MAIN provides the widget application that the shown windows and the
// clipboard need.
QTEST_MAIN(TrafficWindowTest)
#include "tst_trafficwindow.moc"
