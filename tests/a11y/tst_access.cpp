// The console for every user, inside the program: what screen readers and
// UI automation read of the console's own widgets and of labels whose text
// changes, the keyboard (Enter on a button, Esc, Tab out of tables, the
// function keys), the focus ring, and the windows on small and scaled
// screens. The same seen from outside, over AT-SPI, is
// atspi_console.py.
#include "controllers/trendcontroller.h"
#include "tests/app/appfixture.h"
#include "tests/support/moduleevents.h"
#include "views/accessibility.h"
#include "views/alarmlistwindow.h"
#include "views/alarmwindow.h"
#include "views/controlwindow.h"
#include "views/filechooser.h"
#include "views/modulepicker.h"
#include "views/overviewwindow.h"
#include "views/placement.h"
#include "views/trafficwindow.h"
#include "views/trendwindow.h"
#include "views/valuebox.h"
#include "views/widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace qrx;
using namespace qrx::test;
using qrx::test::change;

namespace {

// The controls a user works or reads, as assistive technology sees them.
bool isControl(QAccessible::Role role) {
    // Labels, static text and plain containers are not in this list, so they may stay without a
    // name.
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ProgressBar:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Grouping:
        return true;
    default:
        return false;
    }
}

// Walks the accessibility tree from `node` and records each control whose Name is empty or blank.
// A record is objectName/className, or "?" when the interface has no object, followed by the
// numeric role. The depth limit of 30 ends the walk on very deep trees, and a null node ends one
// branch.
void collectUnnamed(QAccessibleInterface* node, QStringList& unnamed, int depth = 0) {
    if (!node || depth > 30)
        return;
    const QAccessible::Role role = node->role();
    if (isControl(role) && node->text(QAccessible::Name).trimmed().isEmpty()) {
        const QObject* o = node->object();
        unnamed << QStringLiteral("%1 (role %2)")
                       .arg(o ? o->objectName() + QLatin1Char('/') + o->metaObject()->className()
                              : QStringLiteral("?"))
                       .arg(int(role));
    }
    // What is inside a combo box is read through the box.
    if (role == QAccessible::ComboBox || role == QAccessible::Table || role == QAccessible::List ||
        role == QAccessible::Tree)
        return;
    // Children are fetched by index each time; a null child returns at the top of the call.
    for (int i = 0; i < node->childCount(); ++i)
        collectUnnamed(node->child(i), unnamed, depth + 1);
}

// The program with every window made.
struct Windows : AppFixture {
    // Every window the application holds, the console first; tests find a window here by its
    // objectName.
    QList<QWidget*> all() {
        return {&window,
                &app.controlView(),
                &app.alarmView(),
                &app.trendView(),
                &app.trafficView(),
                &app.fileChooser(),
                &app.overviewView(),
                &app.alarmListView()};
    }
    // The four windows the console opens beside itself, by the button that
    // opens each.
    QWidget* opened(const QString& button) {
        // Matched against the object names in SideWindows.
        if (button == QLatin1String("Trend"))
            return &app.trendView();
        if (button == QLatin1String("Monitor"))
            return &app.trafficView();
        if (button == QLatin1String("OverviewButton"))
            return &app.overviewView();
        // Any other name, AlarmListButton among them, gives the alarm list window.
        return &app.alarmListView();
    }
};

// The object names of the console buttons that open the four side windows, in the order the tests
// click them.
const QStringList SideWindows{QStringLiteral("Trend"), QStringLiteral("Monitor"),
                              QStringLiteral("OverviewButton"), QStringLiteral("AlarmListButton")};

// Only a direct child scroll area counts. A window with none there gives null and is then checked
// as fitting whole.
QScrollArea* scrollerOf(QWidget* window) {
    return window->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
}

// Counts pixels whose RGB equals the colour exactly, with alpha ignored; anti-aliased shades of
// the colour do not count.
int pixelsOf(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                ++n;
    return n;
}

} // namespace

class AccessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The program's accessibility setup runs once before the first test, so every query below goes
    // through it.
    void initTestCase() { ui::setUpAccessibility(*qApp); }

    // ---- screen readers and automation

    void aValueBoxReadsAsAReadOnlyTextField() {
        QWidget window;
        auto* box = new ValueBox(QStringLiteral("取测量实时数据"), &window);
        box->setAccessibleName(QStringLiteral("状态信息"));
        box->setGeometry(10, 10, 240, 26);
        window.resize(260, 46);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The box is looked up through the same accessibility query a screen reader would use.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::EditableText);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("状态信息"));
        QCOMPARE(a->text(QAccessible::Value), QStringLiteral("取测量实时数据"));
        QVERIFY(a->state().readOnly);
        QVERIFY(!a->state().editable);
        QAccessibleTextInterface* text = a->textInterface();
        QVERIFY(text);
        // The count is in characters: seven here, whatever the text's encoded length.
        QCOMPARE(text->characterCount(), 7);
        QCOMPARE(text->text(0, 7), QStringLiteral("取测量实时数据"));
        // An end of -1 means up to the end of the text.
        QCOMPARE(text->text(0, -1), QStringLiteral("取测量实时数据"));
        // Offsets run from start up to but not including end, so 3..5 gives the fourth and fifth
        // characters.
        QCOMPARE(text->text(3, 5), QStringLiteral("实时"));
        // An end past the text is clipped to it, and a start past it (9 > 7) gives an empty
        // string.
        QCOMPARE(text->text(5, 100), QStringLiteral("数据"));
        QCOMPARE(text->text(9, 12), QString());
        // Nothing to select, no caret to move.
        text->setSelection(0, 1, 3);
        text->addSelection(1, 3);
        text->setCursorPosition(4);
        // All three calls are ignored: afterwards there is no selection and the caret is still at
        // 0.
        QCOMPARE(text->selectionCount(), 0);
        QCOMPARE(text->cursorPosition(), 0);
        int start = -1, end = -1;
        // Asking for selection 0 when there is none fills in 0..0 rather than leaving the -1s.
        text->selection(0, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, 0);
        // Where each character is drawn, and the character at a point.
        const QRect whole(box->mapToGlobal(QPoint(0, 0)), box->size());
        // Each rectangle is in global coordinates and lies inside the box, and a hit at its centre
        // gives back the same offset.
        for (int i = 0; i < 7; ++i) {
            const QRect c = text->characterRect(i);
            QVERIFY2(!c.isEmpty() && whole.contains(c), qPrintable(QString::number(i)));
            QCOMPARE(text->offsetAtPoint(c.center()), i);
        }
        QVERIFY(text->characterRect(0).left() < text->characterRect(1).left());
        // Offset 7 is one past the last character and has no rectangle; a point above and left of
        // the box gives -1.
        QVERIFY(text->characterRect(7).isEmpty());
        QCOMPARE(text->offsetAtPoint(whole.topLeft() - QPoint(5, 5)), -1);
        // An empty box reads empty.
        box->clear();
        // The same text interface follows the box's text after clear().
        QCOMPARE(text->characterCount(), 0);
        QCOMPARE(text->text(0, -1), QString());
    }

    // After run(1) and ten ticks every channel display shows a reading. A screen reader's name for
    // each display stays fixed, while its text matches what is shown.
    void theConsolesReadingsAreReadByTheirNames() {
        AppFixture f;
        f.run(1);
        f.tick(10);
        // Channel n is the widget Dis{n}, and its accessible name carries the same number.
        for (int n = 0; n < 8; ++n) {
            QAccessibleInterface* a =
                QAccessible::queryAccessibleInterface(f.widget(QStringLiteral("Dis%1").arg(n)));
            QCOMPARE(a->text(QAccessible::Name), QStringLiteral("实时测量 通道%1").arg(n));
            const QString shown = f.text(QStringLiteral("Dis%1").arg(n));
            QVERIFY(!shown.isEmpty());
            QCOMPARE(a->textInterface()->text(0, a->textInterface()->characterCount()), shown);
        }
        // Each of these status fields offers a text interface whose whole text equals the
        // displayed text.
        for (const char* name : {"Text2", "Text4", "Text5", "Text1"}) {
            QAccessibleInterface* a =
                QAccessible::queryAccessibleInterface(f.widget(QString::fromLatin1(name)));
            QVERIFY(a->textInterface());
            QCOMPARE(a->textInterface()->text(0, -1), f.text(QString::fromLatin1(name)));
        }
    }

    // Markers A and B at the first and last live sample fill the marker table with values for each
    // channel.
    void theTrendsMarkerTableIsReadCellByCell() {
        AppFixture f;
        f.run(1);
        f.tick(12);
        TrendController& trend = f.app.trend();
        TrendWindow& window = f.app.trendView();
        window.show();
        const qint64 last = trend.live().lastTime();
        trend.placeMarker(TrendController::Marker::A, trend.live().firstTime());
        trend.placeMarker(TrendController::Marker::B, last);
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("MarkerValues"));
        QVERIFY(table);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(table);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("标记处的数值"));
        QAccessibleTableInterface* cells = a->tableInterface();
        QVERIFY(cells);
        // At least eight rows, one for each channel. Row r's first cell is named after its
        // channel, and cells 1..3 are named by exactly what they show.
        QVERIFY(cells->rowCount() >= 8);
        for (int r = 0; r < 8; ++r) {
            QCOMPARE(cells->cellAt(r, 0)->text(QAccessible::Name), QStringLiteral("通道%1").arg(r));
            for (int c = 1; c < 4; ++c) {
                const QString shown = table->item(r, c)->text();
                QVERIFY(!shown.isEmpty());
                QCOMPARE(cells->cellAt(r, c)->text(QAccessible::Name), shown);
            }
        }
        // Column 3 is described as the difference of the two markers.
        QCOMPARE(cells->columnDescription(3), QStringLiteral("B-A"));
        // The console is stopped before the fixture is destroyed.
        f.console.stop();
    }

    // Each window is shown before its tree is walked. A failure lists the window's name followed
    // by every unnamed control found in it.
    void everyControlOfEveryWindowHasAName() {
        Windows f;
        for (QWidget* w : f.all()) {
            w->show();
            QStringList unnamed;
            collectUnnamed(QAccessible::queryAccessibleInterface(w), unnamed);
            QVERIFY2(unnamed.isEmpty(),
                     qPrintable(w->objectName() + QStringLiteral(": ") + unnamed.join(u", ")));
        }
    }

    // Three of the console's frames must each be read by their own title, not by a name set apart
    // from it.
    void groupsAreReadByTheirOwnNames() {
        AppFixture f;
        const std::pair<const char*, const char*> groups[]{
            {"Frame1", "模块信息"}, {"Frame5", "通信参数"}, {"Frame4", "通道传感器设置"}};
        for (const auto& [name, title] : groups) {
            auto* box = f.widget<QGroupBox>(QString::fromLatin1(name));
            QCOMPARE(box->title(), QString::fromUtf8(title));
            QCOMPARE(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name),
                     QString::fromUtf8(title));
        }
    }

    // A label whose text changes keeps its name and offers its text as a
    // read-only text field does.
    void labelsWithChangingTextOfferIt_data() {
        // Each row gives a window by objectName, a label inside it by objectName, and the
        // accessible name the label must keep whatever its text.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("name");
        QTest::newRow("报警计数") << "Form1"
                                  << "AlarmCount"
                                  << "报警计数";
        QTest::newRow("日期时间") << "Form1"
                                  << "NowDis"
                                  << "日期时间";
        QTest::newRow("数据文件名") << "Form1"
                                    << "FileDis"
                                    << "数据文件名";
        QTest::newRow("报警记录 报警计数") << "AlarmList"
                                           << "AlarmCounts"
                                           << "报警计数";
        QTest::newRow("报警记录信息") << "AlarmList"
                                      << "AlarmMessage"
                                      << "报警记录信息";
        QTest::newRow("总览信息") << "Overview"
                                  << "OverviewMessage"
                                  << "总览信息";
    }
    void labelsWithChangingTextOfferIt() {
        QFETCH(QString, window);
        QFETCH(QString, label);
        QFETCH(QString, name);
        Windows f;
        // A log file, one running module, an alarm, an overview opened with nothing scanned and an
        // acknowledged alarm together give every listed label some text.
        f.console.startLog(QDir::temp().filePath(QStringLiteral("qrx-access-test.DAT")));
        f.run(1);
        f.tick(3);
        f.app.alarmLog().add(change(1, ModuleEvent::Kind::UpperAlarm, 2, true));
        f.button(QStringLiteral("OverviewButton"))->click(); // nothing scanned: a message
        f.app.alarmListView().findChild<QPushButton*>(QStringLiteral("AlarmAcknowledge"))->click();
        QWidget* w = nullptr;
        // The last window whose objectName matches is kept; a name that matches none fails at the
        // QVERIFY below.
        for (QWidget* candidate : f.all())
            if (candidate->objectName() == window)
                w = candidate;
        QVERIFY(w);
        auto* l = w->findChild<QLabel*>(label);
        QVERIFY(l);
        QVERIFY2(!l->text().isEmpty(), qPrintable(label));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l);
        QCOMPARE(a->text(QAccessible::Name), name);
        QCOMPARE(a->text(QAccessible::Value), l->text());
        QAccessibleTextInterface* text = a->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, -1), l->text());
        QCOMPARE(text->characterCount(), int(l->text().size()));
        // text(1, 3) takes characters 1 and 2, the same as mid(1, 2).
        QCOMPARE(text->text(1, 3), l->text().mid(1, 2));
        QVERIFY(a->state().readOnly);
        f.console.stop();
        f.console.stopLog();
    }

    // ---- the keyboard

    void enterPressesAFocusedButton_data() {
        // Each button is tried with Return and with keypad Enter. An empty button name means the
        // first push button found in the traffic window.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        const std::pair<const char*, const char*> buttons[]{
            {"Form1", "Command7"},
            {"Form1", "Trend"},
            {"Form1", "EnCon3"},
            {"ControlSet", "read2"},
            {"AlarmSet", "CompareCmd"},
            {"TrendWindow", "ResetView"},
            {"TrafficMonitor", ""},
            {"FileSearch", "Confirm"},
            {"Overview", "OverviewReturn"},
            {"AlarmList", "AlarmAcknowledgeAll"},
            {"AlarmList", "AlarmMute"},
        };
        // Row names read like "Form1 Trend Return", giving the window, the button and the key.
        for (const auto& [window, button] : buttons)
            for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)})
                QTest::addRow("%s %s %s", window, button,
                              key == Qt::Key_Return ? "Return" : "Enter")
                    << QString::fromLatin1(window) << QString::fromLatin1(button) << key;
    }
    void enterPressesAFocusedButton() {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(int, key);
        Windows f;
        QWidget* w = nullptr;
        // For TrafficMonitor the window is picked by its class, whatever its objectName is.
        for (QWidget* candidate : f.all())
            if (candidate->objectName() == window || (window == QLatin1String("TrafficMonitor") &&
                                                      qobject_cast<TrafficWindow*>(candidate)))
                w = candidate;
        QVERIFY(w);
        QPushButton* b =
            button.isEmpty() ? w->findChild<QPushButton*>() : w->findChild<QPushButton*>(button);
        QVERIFY(b);
        // Enabled first, so a button that its window's state has disabled still receives the key.
        b->setEnabled(true);
        QSignalSpy clicked(b, &QAbstractButton::clicked);
        // Keypad Enter carries KeypadModifier, as the real key does.
        QTest::keyClick(b, Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // QTRY_COMPARE waits, since the click may come through the event loop.
        QTRY_COMPARE(clicked.count(), 1);
        // With a modifier it is another command (a dialog's default button
        // takes any Enter, as Qt has it), and a disabled button stays.
        if (!b->isDefault())
            QTest::keyClick(b, Qt::Key(key), Qt::ControlModifier);
        // Neither Ctrl with the key nor the key on a disabled button may click. The 200 ms wait
        // lets any late click arrive before the count is checked to still be 1.
        b->setEnabled(false);
        QTest::keyClick(b, Qt::Key(key));
        QTest::qWait(200);
        QCOMPARE(clicked.count(), 1);
    }

    // Return in the address box must reach neither the run button nor the write button. The wait
    // gives a delayed click time to show up.
    void enterInABoxPressesNothing() {
        AppFixture f;
        QSignalSpy run(f.button(QStringLiteral("Start")), &QAbstractButton::clicked);
        QSignalSpy write(f.button(QStringLiteral("Command6")), &QAbstractButton::clicked);
        QTest::keyClick(f.box(QStringLiteral("Address")), Qt::Key_Return);
        QTest::qWait(200);
        QCOMPARE(run.count() + write.count(), 0);
    }

    // The console button that opens each parameter window, and a field in that window to send Esc
    // from.
    void escapeInAParameterWindowReturnsToTheConsole_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::newRow("控制参数") << QStringLiteral("Command2") << QStringLiteral("SetVal3");
        QTest::newRow("报警参数") << QStringLiteral("Command3") << QStringLiteral("SamTime3");
    }
    void escapeInAParameterWindowReturnsToTheConsole() {
        QFETCH(QString, button);
        QFETCH(QString, field);
        AppFixture f;
        f.window.show();
        f.run(1);
        f.tick(9);
        // Opening a parameter window hides the console.
        f.button(button)->click();
        QWidget* parameters = button == QLatin1String("Command2")
                                  ? static_cast<QWidget*>(&f.app.controlView())
                                  : static_cast<QWidget*>(&f.app.alarmView());
        QVERIFY(parameters->isVisible());
        QVERIFY(!f.window.isVisible());
        // Esc in a field goes up to the window, and does what "返 回" does.
        QWidget* box = parameters->findChild<QWidget*>(field);
        QVERIFY(box);
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!parameters->isVisible());
        QVERIFY(f.window.isVisible());
        // After going back, the console is polling again.
        QVERIFY(f.console.isPolling());
    }

    // Cancelling the file chooser that the restore button opens must leave the control window open
    // and show no prompt at all.
    void escapeCancelsTheFileChooser() {
        AppFixture f;
        f.window.show();
        f.button(QStringLiteral("Command2"))->click();
        ControlWindow& parameters = f.app.controlView();
        f.child<QPushButton>(parameters, QStringLiteral("LoadCmd"))->click(); // "恢复参数"
        FileSearch& chooser = f.app.fileChooser();
        QTRY_VERIFY(chooser.isVisible());
        QTest::keyClick(&chooser, Qt::Key_Escape);
        QVERIFY(!chooser.isVisible());
        QVERIFY(parameters.isVisible());
        QCOMPARE(f.prompts.messages, QStringList{}); // nothing restored, nothing said
    }

    void escapeCancelsTheModulePicker() {
        // Esc must reject the picker exactly once, never accept it, and hide it.
        ModulePicker picker(QStringLiteral("PLANT.CON"), {}, QStringLiteral("1,5"));
        QSignalSpy rejected(&picker, &QDialog::rejected);
        QSignalSpy accepted(&picker, &QDialog::accepted);
        picker.open();
        QTest::keyClick(&picker, Qt::Key_Escape);
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(accepted.count(), 0);
        QVERIFY(!picker.isVisible());
    }

    void escapeClosesTheWindowsBesideTheConsole_data() {
        // Each row opens a side window and puts the focus on a control in it, a box and a list
        // among them, from which Esc must close the window.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("focus"); // the control that has the focus
        QTest::newRow("总览") << "OverviewButton"
                              << "OverviewTiles";
        QTest::newRow("总览, in its address box") << "OverviewButton"
                                                  << "OverviewModules";
        QTest::newRow("报警记录") << "AlarmListButton"
                                  << "AlarmTable";
        QTest::newRow("报警记录, on a list") << "AlarmListButton"
                                             << "AlarmState";
        QTest::newRow("趋势图") << "Trend"
                                << "MarkerValues";
        QTest::newRow("通讯监视") << "Monitor"
                                  << "TrafficTable";
    }
    void escapeClosesTheWindowsBesideTheConsole() {
        QFETCH(QString, button);
        QFETCH(QString, focus);
        Windows f;
        f.window.show();
        f.button(button)->click();
        QWidget* w = f.opened(button);
        QTRY_VERIFY(w->isVisible());
        // Activation is awaited so that the key goes to the side window and not to the console.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget* control = w->findChild<QWidget*>(focus);
        QVERIFY(control);
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Escape);
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(f.window.isVisible());
        // Closing must also leave the overview itself not open.
        QVERIFY(!f.app.overview().isOpen());
    }

    // Tab leaves a table for the next control as it leaves a button, and so
    // do Ctrl+Tab and the two ways back; the arrow keys move in it.
    void tabLeavesTables_data() {
        // Six tables times four key combinations make 24 rows. Shift+Tab is sent as Key_Backtab
        // with Shift held, as a keyboard sends it.
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const std::pair<const char*, std::pair<int, int>> keys[]{
            {"Tab", {Qt::Key_Tab, Qt::NoModifier}},
            {"Shift+Tab", {Qt::Key_Backtab, Qt::ShiftModifier}},
            {"Ctrl+Tab", {Qt::Key_Tab, Qt::ControlModifier}},
            {"Ctrl+Shift+Tab", {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}}};
        for (const char* table : {"AlarmSummary", "AlarmTable", "TrafficTable", "MarkerValues",
                                  "RunResult", "OverviewTiles"})
            for (const auto& [name, key] : keys)
                QTest::addRow("%s %s", table, name) << table << key.first << key.second;
    }
    void tabLeavesTables() {
        QFETCH(QString, table);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Windows f;
        // Rows in every table: alarms, frames, markers, a run's results, tiles.
        if (table == QLatin1String("OverviewTiles")) {
            f.scan();
            f.button(QStringLiteral("OverviewButton"))->click();
        } else {
            f.run(1);
            f.tick(12);
            f.app.alarmLog().add(change(1, ModuleEvent::Kind::UpperAlarm, 2, true));
            f.app.alarmLog().add(change(2, ModuleEvent::Kind::UpperAlarm, 3, true));
            f.app.traffic().flush();
            TrendController& trend = f.app.trend();
            trend.placeMarker(TrendController::Marker::A, trend.live().firstTime());
        }
        QWidget* window = nullptr;
        QAbstractItemView* view = nullptr;
        // The table is searched for by name in every window, and the last match is kept.
        for (QWidget* w : f.all())
            if (auto* v = w->findChild<QAbstractItemView*>(table))
                std::tie(window, view) = std::pair{w, v};
        QVERIFY(view);
        // A results table left empty gets three blank rows so that the arrow key has somewhere to
        // move.
        if (auto* results = qobject_cast<QTableWidget*>(view))
            if (results->rowCount() == 0)
                results->setRowCount(3);
        window->show();
        // Every parent up to the window is shown, so a table on a hidden page is visible too.
        for (QWidget* w = view; w != window; w = w->parentWidget())
            w->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // More than one row is needed so that Down can move the current row off 0.
        QVERIFY(view->model()->rowCount() > 1);
        view->setFocus(Qt::TabFocusReason);
        view->setCurrentIndex(view->model()->index(0, 0));
        QCOMPARE(QApplication::focusWidget(), view);
        // The arrow keys move in it.
        QTest::keyClick(view, Qt::Key_Down);
        QVERIFY(view->currentIndex().row() > 0);
        QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now);
        // The focus must move to another control of the same window, not to a cell editor or any
        // other widget inside the table.
        QVERIFY2(now != view && !view->isAncestorOf(now), qPrintable(now->objectName()));
        QVERIFY(window->isAncestorOf(now));
        f.console.stop();
        // The overview is closed on the way out whether or not this row opened it.
        f.app.overview().close();
    }

    // Seven buttons with their function keys, and the name that both the tooltip and the
    // accessible name must carry.
    void functionKeysPressTheMostUsedButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("F2 控制参数") << QStringLiteral("Command2") << int(Qt::Key_F2) << "控制参数";
        QTest::newRow("F3 报警参数") << QStringLiteral("Command3") << int(Qt::Key_F3) << "报警参数";
        QTest::newRow("F5 运行") << QStringLiteral("Start") << int(Qt::Key_F5) << "运行";
        QTest::newRow("F6 停止") << QStringLiteral("Command7") << int(Qt::Key_F6) << "停止";
        QTest::newRow("F7 扫描模块") << QStringLiteral("Command5") << int(Qt::Key_F7) << "扫描模块";
        QTest::newRow("F8 趋势图") << QStringLiteral("Trend") << int(Qt::Key_F8) << "趋势图";
        QTest::newRow("F9 通讯监视") << QStringLiteral("Monitor") << int(Qt::Key_F9) << "通讯监视";
    }
    void functionKeysPressTheMostUsedButtons() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, name);
        AppFixture f;
        QPushButton* b = f.button(button);
        // The key's native text, such as F5, goes into the tooltip as "name (F5)" but never into
        // the caption.
        const QString keyName = QKeySequence(key).toString(QKeySequence::NativeText);
        QCOMPARE(b->shortcut(), QKeySequence(key));
        QCOMPARE(b->toolTip(), QStringLiteral("%1 (%2)").arg(name, keyName));
        QCOMPARE(b->accessibleName(), name);
        QVERIFY(!b->text().contains(keyName)); // the caption is as it was
        f.window.show();
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QSignalSpy clicked(b, &QAbstractButton::clicked);
        // The key is sent to the window, not to the button, so it works from anywhere in the
        // console.
        QTest::keyClick(&f.window, Qt::Key(key));
        QTRY_COMPARE(clicked.count(), 1);
        f.console.stop();
    }

    void theFocusRingIsPlain_data() {
        QTest::addColumn<QString>("kind");
        // One row for each kind of control the console draws a focus ring on, a button with a set
        // colour among them.
        for (const char* kind : {"button", "coloured button", "list", "edit", "check", "value"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void theFocusRingIsPlain() {
        QFETCH(QString, kind);
        QWidget window;
        // A second button takes the focus first, so that the control under test is drawn without
        // the focus.
        auto* other = new QPushButton(QStringLiteral("其他"), &window);
        other->setGeometry(10, 60, 80, 30);
        QWidget* w = nullptr;
        if (kind.endsWith(QLatin1String("button"))) {
            auto* b = new QPushButton(QStringLiteral("运 行"), &window);
            if (kind.startsWith(QLatin1String("coloured")))
                ui::setButtonColor(b, ui::OutputOnColor);
            w = b;
        } else if (kind == QLatin1String("list")) {
            auto* list = new QComboBox(&window);
            list->addItems({QStringLiteral("9600"), QStringLiteral("19200")});
            w = list;
        } else if (kind == QLatin1String("edit")) {
            w = new QLineEdit(QStringLiteral("17"), &window);
        } else if (kind == QLatin1String("check")) {
            w = new QCheckBox(QStringLiteral("通道0"), &window);
        } else {
            w = new ValueBox(QStringLiteral("123"), &window);
        }
        w->setGeometry(10, 10, 120, 32);
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        // The ring colour comes from the control's own palette; with the focus elsewhere, not one
        // pixel may have it.
        const QColor ring = ui::focusRingColor(w->palette());
        QCOMPARE(pixelsOf(w->grab().toImage(), ring), 0);
        w->setFocus(Qt::TabFocusReason);
        QVERIFY(w->hasFocus());
        QCoreApplication::processEvents();
        // A ring two pixels wide round most of the control.
        const QImage focused = w->grab().toImage();
        // The perimeter in pixels: a 120x32 control gives 2*(120+32) = 304, and the ring must
        // cover more pixels than that. For a check box a quarter, 76, is enough.
        const int around = 2 * (w->width() + w->height());
        QVERIFY2(pixelsOf(focused, ring) > (kind == QLatin1String("check") ? around / 4 : around),
                 qPrintable(QString::number(pixelsOf(focused, ring))));
    }

    // ---- small and scaled screens

    // On the screen the test runs on: Qt's offscreen 800x600 unless
    // QT_QPA_PLATFORM names a screen file (1024x768, 1920x1080, at 200 %).
    void everyWindowFitsTheScreenAndScrollsToEveryControl() {
        Windows f;
        // The usable area is printed so that a failure can be read against the screen size.
        const QRect area = ui::usableArea(&f.window);
        qInfo("screen %dx%d", area.width(), area.height());
        // The console is placed first, and each other window is placed relative to it.
        ui::placeOnScreen(&f.window);
        for (QWidget* w : f.all()) {
            if (w != &f.window)
                ui::placeOnScreen(w, &f.window);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QCoreApplication::processEvents();
            // The whole frame, title bar included, must lie in the usable area.
            QVERIFY2(area.contains(w->frameGeometry()),
                     qPrintable(w->objectName() + QStringLiteral(" %1,%2 %3x%4")
                                                      .arg(w->frameGeometry().x())
                                                      .arg(w->frameGeometry().y())
                                                      .arg(w->frameGeometry().width())
                                                      .arg(w->frameGeometry().height())));
            // A null scroller means the window has no direct child scroll area.
            QScrollArea* scroller = scrollerOf(w);
            if (!scroller) {
                // A window without a scroller fits whole.
                QVERIFY2(w->minimumSizeHint().width() <= area.width() &&
                             w->minimumSizeHint().height() <= area.height(),
                         qPrintable(w->objectName()));
                continue;
            }
            // Every control lies where the scroll bars reach, none squeezed
            // below the size it needs.
            QWidget* viewport = scroller->viewport();
            QWidget* page = scroller->widget();
            // The area the scroll bars can reach, in page coordinates: the viewport's size plus
            // each bar's maximum.
            const QRect reach(0, 0, viewport->width() + scroller->horizontalScrollBar()->maximum(),
                              viewport->height() + scroller->verticalScrollBar()->maximum());
            int checked = 0;
            for (QWidget* c : page->findChildren<QWidget*>()) {
                // Only named controls that are visible within the window count; Qt's own qt_
                // children are skipped.
                if (c->objectName().isEmpty() || c->objectName().startsWith(QLatin1String("qt_")) ||
                    !c->isVisibleTo(w))
                    continue;
                const QString name = w->objectName() + QLatin1Char('/') + c->objectName();
                QVERIFY2(reach.contains(QRect(c->mapTo(page, QPoint(0, 0)), c->size())),
                         qPrintable(name));
                // (A control that may be cut short says so by its policy, or
                // has a size of its own.)
                const QSize least =
                    c->minimumSize() == c->maximumSize() ? c->minimumSize() : c->minimumSizeHint();
                // A fixed-size control is held to that size, any other to its minimum size hint.
                // An Ignored policy in one direction exempts that direction.
                const QSizePolicy policy = c->sizePolicy();
                QVERIFY2(policy.horizontalPolicy() == QSizePolicy::Ignored ||
                             c->width() >= least.width(),
                         qPrintable(name));
                QVERIFY2(policy.verticalPolicy() == QSizePolicy::Ignored ||
                             c->height() >= least.height(),
                         qPrintable(name));
                ++checked;
            }
            // Scrolled to the end, the last control is in view.
            scroller->horizontalScrollBar()->setValue(scroller->horizontalScrollBar()->maximum());
            scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
            // Scrolled fully, the page's bottom-right corner meets the viewport's, unless the page
            // is exactly the viewport's size.
            QVERIFY(QRect(QPoint(0, 0), page->size())
                            .translated(page->mapTo(viewport, QPoint(0, 0)))
                            .bottomRight() == viewport->rect().bottomRight() ||
                    page->size() == viewport->size());
            QVERIFY(checked > 0);
            // The console's groups go one under another rather than scroll
            // sideways.
            if (w == &f.window && area.width() >= 960)
                QCOMPARE(scroller->horizontalScrollBar()->maximum(), 0);
            // Each window is hidden before the next is shown.
            w->hide();
        }
    }

    // The four windows beside the console, opened as the console opens them:
    // inside the screen, every button in view or where the scroll bars
    // reach, the overview's tiles wrapped to its width.
    void theWindowsBesideTheConsoleOpenInsideTheScreen() {
        Windows f;
        // Twelve more modules at addresses 2..13, with models cycling 3, 1, 2 (a % 3 + 1), so the
        // overview has at least twelve tiles after the scan.
        for (int a = 2; a <= 13; ++a) {
            sim::ModuleConfig c;
            c.address = a;
            c.model = a % 3 + 1;
            f.bus.addModule(c);
        }
        f.scan();
        const QRect area = ui::usableArea(&f.window);
        ui::placeOnScreen(&f.window);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        for (const QString& button : SideWindows) {
            f.button(button)->click();
            QWidget* w = f.opened(button);
            QTRY_VERIFY(w->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QCoreApplication::processEvents();
            const QRect frame = w->frameGeometry();
            QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1 %2,%3 %4x%5 on %6x%7")
                                                          .arg(w->objectName())
                                                          .arg(frame.x())
                                                          .arg(frame.y())
                                                          .arg(frame.width())
                                                          .arg(frame.height())
                                                          .arg(area.width())
                                                          .arg(area.height())));
            QScrollArea* scroller = scrollerOf(w);
            // Buttons hidden within the window are skipped. Every other one must lie where the
            // scroll bars reach, or inside the window when there is no scroller, and be no
            // narrower than its minimum size hint.
            for (QPushButton* b : w->findChildren<QPushButton*>()) {
                if (!b->isVisibleTo(w))
                    continue;
                const QString name = w->objectName() + QLatin1Char('/') + b->objectName();
                if (scroller) {
                    QWidget* page = scroller->widget();
                    const QRect reach(
                        0, 0,
                        scroller->viewport()->width() + scroller->horizontalScrollBar()->maximum(),
                        scroller->viewport()->height() + scroller->verticalScrollBar()->maximum());
                    QVERIFY2(reach.contains(QRect(b->mapTo(page, QPoint(0, 0)), b->size())),
                             qPrintable(name));
                } else {
                    QVERIFY2(w->rect().contains(QRect(b->mapTo(w, QPoint(0, 0)), b->size())),
                             qPrintable(name));
                }
                QVERIFY2(b->width() >= b->minimumSizeHint().width(), qPrintable(name));
            }
            // The overview's tiles must wrap: there is no horizontal scrolling, and each tile's
            // right edge lies left of the viewport's width.
            if (auto* overview = qobject_cast<OverviewWindow*>(w)) {
                QListView* tiles = overview->tiles();
                QVERIFY(overview->model().rowCount() >= 12);
                QCOMPARE(tiles->horizontalScrollBar()->maximum(), 0);
                const int across = tiles->viewport()->width();
                for (int r = 0; r < overview->model().rowCount(); ++r)
                    QVERIFY(tiles->visualRect(overview->model().index(r)).right() < across);
            }
            // Each side window is closed, and seen closed, before the next one opens.
            w->close();
            QTRY_VERIFY(!w->isVisible());
        }
    }

    // In 3000x2000 the groups sit side by side, the line frame is in the top third of the module
    // frame, and the run button is right of the status text on the same line. In 1000x700 they
    // stack, and the page's minimum width is at most 1000. Two rounds check the switch both ways.
    void onANarrowScreenTheGroupsGoOneUnderAnother() {
        AppFixture f;
        QWidget* module = f.widget(QStringLiteral("Frame1"));
        QWidget* line = f.widget(QStringLiteral("Frame5"));
        QWidget* sensors = f.widget(QStringLiteral("Frame4"));
        QWidget* run = f.button(QStringLiteral("Start"));
        QWidget* status = f.widget(QStringLiteral("Text2"));
        QWidget* page = scrollerOf(&f.window)->widget();
        // Rectangles in page coordinates, so that widgets in different frames can be compared
        // directly.
        auto at = [page](QWidget* w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); };
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        for (int round = 0; round < 2; ++round) {
            ui::placeInside(&f.window, QRect(0, 0, 3000, 2000));
            QCoreApplication::processEvents();
            QVERIFY(at(sensors).left() > at(module).right()); // side by side
            QCOMPARE(at(sensors).top(), at(module).top());
            QCOMPARE(line->parentWidget(), module);
            QVERIFY(line->mapTo(module, QPoint(0, 0)).y() < module->height() / 3);
            QVERIFY2(at(run).left() > at(status).right(),
                     qPrintable(QStringLiteral("round %1: 运行 at %2, 状态信息 to %3, window %4")
                                    .arg(round)
                                    .arg(at(run).left())
                                    .arg(at(status).right())
                                    .arg(f.window.width())));
            QCOMPARE(at(run).center().y(), at(status).center().y());

            ui::placeInside(&f.window, QRect(0, 0, 1000, 700));
            QCoreApplication::processEvents();
            QVERIFY(at(sensors).top() > at(module).bottom()); // one under another
            QVERIFY(line->mapTo(module, QPoint(0, 0)).y() > module->height() / 2);
            QVERIFY(at(run).top() > at(status).bottom());
            QVERIFY(page->minimumSizeHint().width() <= 1000);
        }
    }

    // Tabbing from the address box round the whole chain, each focused control must sit inside the
    // viewport. If it fits there, at least 8 pixels of its width, or all of it when narrower, must
    // be in view.
    void tabScrollsTheControlItReachesIntoView() {
        AppFixture f;
        ui::placeOnScreen(&f.window);
        f.window.show();
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QScrollArea* scroller = scrollerOf(&f.window);
        QWidget* viewport = scroller->viewport();
        f.box(QStringLiteral("Address"))->setFocus(Qt::TabFocusReason);
        QSet<QWidget*> seen;
        // 300 steps bound the walk, which ends at the first control reached twice.
        for (int i = 0; i < 300; ++i) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            if (seen.contains(focused))
                break; // round the whole chain
            seen << focused;
            QVERIFY2(viewport->isAncestorOf(focused), qPrintable(focused->objectName()));
            if (focused->width() <= viewport->width() && focused->height() <= viewport->height()) {
                const QRect shown(focused->mapTo(viewport, QPoint(0, 0)), focused->size());
                QVERIFY2(viewport->rect().intersects(shown) &&
                             viewport->rect().intersected(shown).width() >=
                                 std::min(shown.width(), 8),
                         qPrintable(focused->objectName()));
            }
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        // The chain must take in the run button, the monitor button and DOoutP9, so it spans the
        // whole console.
        QVERIFY(seen.contains(f.button(QStringLiteral("Start"))));
        QVERIFY(seen.contains(f.button(QStringLiteral("Monitor"))));
        QVERIFY(seen.contains(f.button(QStringLiteral("DOoutP9"))));
    }

    void onALargeScreenTheConsoleIsWholeAndDoesNotScroll() {
        AppFixture f;
        const QRect area = ui::usableArea(&f.window);
        QScrollArea* scroller = scrollerOf(&f.window);
        QVERIFY(scroller);
        const QSize content = scroller->widget()->sizeHint();
        // The content plus 8 pixels across and 40 down must fit the area, or else the test is
        // skipped.
        if (content.width() + 8 > area.width() || content.height() + 40 > area.height())
            QSKIP("the screen is too small for the whole console");
        ui::placeOnScreen(&f.window);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QCoreApplication::processEvents();
        QVERIFY(!scroller->horizontalScrollBar()->isVisible());
        QVERIFY(!scroller->verticalScrollBar()->isVisible());
        // Whole means no scroll bar is shown, the window is at its size hint, and the page is
        // exactly the viewport's size.
        QCOMPARE(f.window.size(), f.window.sizeHint());
        QCOMPARE(scroller->widget()->size(), scroller->viewport()->size());
        // It cannot be made smaller than its content, as before.
        QCOMPARE(f.window.minimumSize(), scroller->widget()->minimumSizeHint());
    }

    // The control parameters window must open on the screen over the console. Returning with
    // Command1 must bring the console back at the position it had.
    void aWindowOpensOverTheConsoleAndTheConsoleComesBackWhereItWas() {
        AppFixture f;
        const QRect screen = ui::usableArea(&f.window);
        ui::placeOnScreen(&f.window);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const QPoint where = f.window.pos();
        f.run(1);
        f.tick(9);
        f.button(QStringLiteral("Command2"))->click();
        ControlWindow& parameters = f.app.controlView();
        QVERIFY(parameters.isVisible());
        QVERIFY(screen.contains(parameters.frameGeometry()));
        f.child<QPushButton>(parameters, QStringLiteral("Command1"))->click();
        QVERIFY(f.window.isVisible());
        QCOMPARE(f.window.pos(), where);

        // The trend window too opens over the console, on the screen.
        f.button(QStringLiteral("Trend"))->click();
        TrendWindow& trend = f.app.trendView();
        QVERIFY(trend.isVisible());
        QVERIFY(screen.contains(trend.frameGeometry()));
        f.console.stop();
    }

    void typingANetworkLineMovesNothing() {
        AppFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // ComPort is an editable combo box. Typing a network line into it shows the rate note,
        // which starts hidden.
        QComboBox* ports = f.list(QStringLiteral("ComPort"));
        auto* note = f.widget<QLabel>(QStringLiteral("RateNote"));
        // The positions, relative to the window, of five widgets around the box are recorded
        // before typing and must be the same afterwards.
        QList<QWidget*> watched{
            f.widget(QStringLiteral("Frame1")), f.widget(QStringLiteral("Frame5")), ports,
            f.widget(QStringLiteral("CommRate")), f.widget(QStringLiteral("Frame4"))};
        QList<QRect> before;
        for (QWidget* w : watched)
            before << QRect(w->mapTo(&f.window, QPoint(0, 0)), w->size());
        QVERIFY(!note->isVisible());
        // A host name of 40 characters fits in the box.
        const QString host = QStringLiteral("kiln-gateway-05.south-hall.example.local");
        // The host name is 40 characters long.
        QCOMPARE(host.size(), 40);
        const QString line = QStringLiteral("tcp://") + host + QStringLiteral(":4001");
        ports->lineEdit()->selectAll();
        QTest::keyClicks(ports->lineEdit(), line);
        QVERIFY(note->isVisible());
        QCoreApplication::processEvents();
        for (int i = 0; i < watched.size(); ++i)
            QCOMPARE(QRect(watched[i]->mapTo(&f.window, QPoint(0, 0)), watched[i]->size()),
                     before[i]);
        QVERIFY2(ports->lineEdit()->width() >=
                     ports->lineEdit()->fontMetrics().horizontalAdvance(line),
                 qPrintable(QString::number(ports->lineEdit()->width())));
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot as a test, with its _data rows.
QTEST_MAIN(AccessTest)
#include "tst_access.moc"
