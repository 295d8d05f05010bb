// The alarm list window: lines newest first in their states' colours,
// acknowledging the selected lines and all, the filters, the chatter mark,
// the export, an earlier day's file, the names screen readers get, and the
// counts and the two new buttons in the console; the summary of alarm
// points beside the journal, the views following their newest rows unless
// held (the pointer over them, scrolled away) with "N 条新报警", and
// acknowledgement landing on the row chosen.
#include "app/application.h"
#include "controllers/alarmlog.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeport.h"
#include "tests/support/moduleevents.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/scriptedprompts.h"
#include "views/alarmlistwindow.h"
#include "views/consolewindow.h"
#include "views/overviewwindow.h"

#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using namespace qrx::test;
using Kind = ModuleEvent::Kind;
using Model = AlarmListModel;

namespace {

// Base time of the events: change(s, ...) dates its event s seconds after T0, as the time column
// of change(1, ...) shows in the first test.
const QDateTime T0 = EventsT0;

// Members are built in declaration order, so the folder and clock exist before the log that uses
// them, and the log and dialogs exist before the window that takes them.
struct ListFixture {
    QTemporaryDir dir;
    FakeClock clock;
    ScriptedDialogs dialogs;
    AlarmLog log{clock, dir.path()};
    AlarmListWindow window{log, clock, dialogs};
    // The journal, unless a test shows the summary.
    ListFixture() {
        // Ten minutes past T0, so every acknowledgement made in these tests is stamped 600 seconds
        // after T0, the 08:10:00.000 seen in the Acknowledged columns.
        clock.time = T0.addSecs(600);
        // View 1 is the journal and view 0 the summary, the same numbering view() and notice() use
        // below.
        window.showView(1);
    }

    // Reads through the journal's filter, so row numbers are those of the list as filtered and
    // sorted, newest first, not the log's order.
    QString cell(int row, int column) {
        return window.filter().index(row, column).data().toString();
    }
    // An invalid background role means the line has no colour; value<QColor>() then gives an
    // invalid colour, which the first test checks through isValid() instead.
    QColor colour(int row) {
        return window.filter().index(row, 0).data(Qt::BackgroundRole).value<QColor>();
    }
    // Looks up by object name; findChild gives nullptr when no child has that name.
    template <typename T> T* child(const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    // Changing the index is enough to refilter, as the tests never press anything after it; index
    // 0 is the list's "all" entry.
    void choose(const char* list, int index) { child<QComboBox>(list)->setCurrentIndex(index); }

    // On screen with room for some fifteen rows of a view.
    void showWindow() {
        // The pointer where a test left it is not over a view.
        QCursor::setPos(QPoint(5000, 5000));
        // 520 pixels leave fewer rows on screen than the 40 points of the hold test, so its view
        // can scroll at least ten rows.
        window.resize(1000, 520);
        window.show();
        // On failure QVERIFY returns from this helper only; the calling test goes on, unexposed
        // window and all.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Any value other than 0 gives the journal.
    AlarmTableView* view(int v) { return v == 0 ? window.summaryTable() : window.table(); }
    QPushButton* notice(int v) {
        // Each view has its own "N 条新报警" button, shown only while that view holds back rows.
        return child<QPushButton>(v == 0 ? "AlarmSummaryNew" : "AlarmJournalNew");
    }
    // Raises of `count` points: modules 1.., upper then lower alarms of channels 0..7.
    void raisePoints(int count, int second = 0) {
        // Worked example: k = 0..7 are upper alarms of module 1's channels 0..7, k = 8..15 its
        // lower alarms, k = 16 starts module 2; 40 raises give 40 distinct points over modules 1
        // to 3, one second apart from `second`.
        for (int k = 0; k < count; ++k)
            log.add(change(second + k, k / 8 % 2 ? Kind::LowerAlarm : Kind::UpperAlarm, k % 8, true,
                           quint8(1 + k / 16)));
    }
};

// The entry (journal) or point (summary) a row shows.
int shownAt(AlarmTableView* table, QPoint at) {
    // indexAt gives an invalid index below the last row or outside the viewport, hence -1.
    const QModelIndex i = table->indexAt(at);
    // EntryRole holds a log entry index in the journal and a point index in the summary.
    return i.isValid() ? i.data(Model::EntryRole).toInt() : -1;
}

} // namespace

class AlarmListWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Three lines from two points: the upper alarm raised at 1 s and returned at 3 s, and a
    // communication alarm of module 17 at 2 s.
    void linesAreNewestFirstInTheirStatesColours() {
        ListFixture f;
        f.log.add(change(1, Kind::UpperAlarm, 2, true));
        f.log.add(change(2, Kind::Communication, -1, true, 17));
        f.log.add(change(3, Kind::UpperAlarm, 2, false));
        QCOMPARE(f.window.filter().rowCount(), 3);
        // Newest first: row 0 is the return at 3 s, row 2 the raise at 1 s.
        QCOMPARE(f.cell(0, Model::Event), QStringLiteral("消除"));
        QCOMPARE(f.cell(1, Model::Event), QStringLiteral("三次超时"));
        QCOMPARE(f.cell(1, Model::Kind), QStringLiteral("通信中断"));
        // A communication alarm has channel -1, shown as a dash.
        QCOMPARE(f.cell(1, Model::Channel), QStringLiteral("—"));
        QCOMPARE(f.cell(2, Model::Time), QStringLiteral("2026-12-13 08:00:01.000"));
        QCOMPARE(f.cell(2, Model::Kind), QStringLiteral("上限报警"));
        QCOMPARE(f.cell(2, Model::Module), QStringLiteral("1"));
        // The upper alarm has returned unacknowledged: yellow, both its lines.
        QCOMPARE(f.cell(0, Model::State), QStringLiteral("已恢复未确认"));
        // Rows 0 and 2 are the raise and return of one point and share its colour, so the colour
        // follows the point's state and not the line's own event.
        QCOMPARE(f.colour(0), QColor(255, 255, 0));
        QCOMPARE(f.colour(2), QColor(255, 255, 0));
        QCOMPARE(f.cell(1, Model::State), QStringLiteral("报警未确认"));
        QCOMPARE(f.colour(1), QColor(255, 0, 0));

        // Acknowledge the selected line: orange while active.
        QTableView* table = f.window.table();
        // Row 1 is the communication alarm, still active.
        table->selectRow(1);
        f.child<QPushButton>("AlarmAcknowledge")->click();
        QCOMPARE(f.cell(1, Model::State), QStringLiteral("报警已确认"));
        QCOMPARE(f.colour(1), QColor(255, 165, 0));
        // The acknowledgement time is the fake clock's, 600 s after T0.
        QCOMPARE(f.cell(1, Model::Acknowledged), QStringLiteral("2026-12-13 08:10:00.000"));
        QCOMPARE(f.cell(0, Model::State), QStringLiteral("已恢复未确认"));
        // All: the returned one is over, plain.
        f.child<QPushButton>("AlarmAcknowledgeAll")->click();
        QCOMPARE(f.cell(0, Model::State), QStringLiteral("已恢复"));
        // Returned and acknowledged: the role is left empty rather than given a plain colour.
        QVERIFY(!f.window.filter().index(0, 0).data(Qt::BackgroundRole).isValid());
        // One point is still active (the communication alarm) and none is left unacknowledged.
        QCOMPARE(f.child<QLabel>("AlarmCounts")->text(), alarmCountText(1, 0));
    }

    void nothingSelectedIsSaid() {
        ListFixture f;
        f.log.add(change(1, Kind::UpperAlarm, 2, true));
        f.child<QPushButton>("AlarmAcknowledge")->click();
        QCOMPARE(f.child<QLabel>("AlarmMessage")->text(), QStringLiteral("请先选择要确认的报警"));
        // Nothing selected means nothing acknowledged: the log still has its one unacknowledged
        // alarm.
        QCOMPARE(f.log.unacknowledgedCount(), 1);
    }

    void filtersByModuleKindAndState() {
        ListFixture f;
        // Entries 0..3: module 1's upper alarm, module 17's lower alarm of channel 3, its input 0,
        // and the return of that lower alarm.
        f.log.add(change(1, Kind::UpperAlarm, 2, true, 1));
        f.log.add(change(2, Kind::LowerAlarm, 3, true, 17));
        f.log.add(change(3, Kind::Input, 0, true, 17));
        f.log.add(change(4, Kind::LowerAlarm, 3, false, 17));
        // Acknowledges entry 0 only, making module 1's upper alarm the one active and acknowledged
        // point.
        f.log.acknowledge({0});
        auto* modules = f.child<QComboBox>("AlarmModule");
        QCOMPARE(modules->count(), 3); // 全部, 1, 17
        f.choose("AlarmModule", modules->findData(17));
        // Module 17 alone: its raise, input and return, three lines.
        QCOMPARE(f.window.filter().rowCount(), 3);
        f.choose("AlarmKind", f.child<QComboBox>("AlarmKind")->findData(int(Kind::LowerAlarm)));
        // Adding the lower-alarm kind drops the input line, leaving the raise and return of
        // channel 3.
        QCOMPARE(f.window.filter().rowCount(), 2);
        f.choose("AlarmModule", 0);
        f.choose("AlarmKind", 0);
        f.choose("AlarmState",
                 f.child<QComboBox>("AlarmState")->findData(int(AlarmState::ActiveAcknowledged)));
        // With module and kind back at "all", only module 1's upper alarm is active and
        // acknowledged.
        QCOMPARE(f.window.filter().rowCount(), 1);
        QCOMPARE(f.cell(0, Model::Module), QStringLiteral("1"));
        // A line whose state changes leaves the filtered list.
        f.log.add(change(5, Kind::UpperAlarm, 2, false, 1));
        // The return makes that point returned and acknowledged, so the state filter now drops its
        // line; the filter is applied again when a state changes, not only when a list is chosen.
        QCOMPARE(f.window.filter().rowCount(), 0);
    }

    void aChatteringChannelIsMarked() {
        ListFixture f;
        for (int k = 0; k < 5; ++k)
            f.log.add(change(k * 5, Kind::LowerAlarm, 6, k % 2 == 0));
        QCOMPARE(f.cell(0, Model::Chatter), QStringLiteral("抖动"));
        QCOMPARE(f.cell(1, Model::Chatter), QStringLiteral("抖动"));
        // The mark is per line: the two newest carry it, the third change from the end does not.
        QCOMPARE(f.cell(2, Model::Chatter), QString());
    }

    void theExportIsTheListAsShown() {
        ListFixture f;
        f.log.add(change(1, Kind::UpperAlarm, 2, true, 1));
        f.log.add(change(2, Kind::Input, 1, true, 17));
        // Only module 17's input line is left in view, so the export must have exactly one data
        // line.
        f.choose("AlarmModule", f.child<QComboBox>("AlarmModule")->findData(17));
        const QString path = f.dir.filePath(QStringLiteral("list.csv"));
        // The scripted dialog answers the first save question with this path; with no answer
        // queued the next question counts as cancelled.
        f.dialogs.answers.push_back(path);
        f.child<QPushButton>("AlarmExport")->click();
        QCOMPARE(f.dialogs.proposals.value(0), QStringLiteral("报警记录-2026-12-13.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Split on '\n' gives the header, the line, and an empty string after the final newline.
        QCOMPARE(lines.size(), 3); // header, one line, the end
        // The export writes module and channel as numbers and kind and event in plain words, not
        // the window's display texts.
        QVERIFY(lines[1].contains(",17,1,input,raised,"));
        QVERIFY(f.child<QLabel>("AlarmMessage")->text().contains(QStringLiteral("已导出1行")));
        // Cancel writes nothing.
        f.child<QPushButton>("AlarmExport")->click();
        // Two questions were put, yet the second, cancelled, leaves the single file as written.
        QCOMPARE(f.dialogs.titles.size(), 2);
    }

    void anEarlierDayIsReadFromItsFile() {
        ListFixture f;
        {
            FakeClock yesterday;
            yesterday.time = T0.addDays(-1);
            AlarmLog before(yesterday, f.dir.path());
            ModuleEvent e = change(0, Kind::UpperAlarm, 5, true, 9);
            e.time = T0.addDays(-1);
            before.add(e);
        }
        f.log.add(change(1, Kind::Input, 0, true));
        // The day list is filled again only on request, so yesterday's file is not listed until
        // here.
        f.window.refreshDays();
        auto* days = f.child<QComboBox>("AlarmDay");
        QCOMPARE(days->count(), 2);
        // Today comes first; the one earlier file gives the second entry.
        QCOMPARE(days->itemText(0), QStringLiteral("今天"));
        QVERIFY(f.window.showDay(T0.date().addDays(-1)));
        QCOMPARE(f.window.filter().rowCount(), 1);
        QCOMPARE(f.cell(0, Model::Module), QStringLiteral("9"));
        // An earlier day's lines cannot be acknowledged, so "acknowledge all" is off while it is
        // shown.
        QVERIFY(!f.child<QPushButton>("AlarmAcknowledgeAll")->isEnabled());
        // Today's events go on meanwhile, and today shows them again.
        f.log.add(change(2, Kind::Input, 0, false));
        // While an earlier day is shown, today's new lines do not enter the list.
        QCOMPARE(f.window.filter().rowCount(), 1);
        QVERIFY(f.window.showDay(T0.date()));
        QCOMPARE(f.window.filter().rowCount(), 2);
        QVERIFY(f.child<QPushButton>("AlarmAcknowledgeAll")->isEnabled());
        // A day without its file.
        QVERIFY(!f.window.showDay(T0.date().addDays(-5)));
        QVERIFY(f.child<QLabel>("AlarmMessage")->text().contains(QStringLiteral("无法读取")));
    }

    void theSummaryHasOneRowPerPoint() {
        ListFixture f;
        f.window.showView(0);
        // One upper alarm of module 1's channel 2 changed ten times 10 s apart: raises at even k,
        // returns at odd k, the last a return at 90 s.
        for (int k = 0; k < 10; ++k)
            f.log.add(change(10 * k, Kind::UpperAlarm, 2, k % 2 == 0));
        f.log.add(change(200, Kind::Communication, -1, true, 17));
        // The journal filter still counts every line even while the summary is the view shown.
        QCOMPARE(f.window.filter().rowCount(), 11); // the journal
        AlarmFilter& summary = f.window.summaryFilter();
        auto cell = [&](int row, int column) {
            return summary.index(row, column).data().toString();
        };
        using S = AlarmSummaryModel;
        // Eleven lines make only two points: module 1's channel 2 and module 17's communication
        // alarm.
        QCOMPARE(summary.rowCount(), 2);
        // The latest alarm on top.
        QCOMPARE(cell(0, S::Module), QStringLiteral("17"));
        QCOMPARE(cell(0, S::Kind), QStringLiteral("通信中断"));
        QCOMPARE(cell(0, S::Channel), QStringLiteral("—"));
        QCOMPARE(cell(0, S::State), QStringLiteral("报警未确认"));
        QCOMPARE(cell(0, S::Changes), QStringLiteral("1"));
        QCOMPARE(cell(1, S::Module), QStringLiteral("1"));
        QCOMPARE(cell(1, S::Channel), QStringLiteral("2"));
        QCOMPARE(cell(1, S::State), QStringLiteral("已恢复未确认"));
        // Ten changes, first at 0 s and last at 90 s after T0.
        QCOMPARE(cell(1, S::Changes), QStringLiteral("10"));
        QCOMPARE(cell(1, S::First), QStringLiteral("2026-12-13 08:00:00.000"));
        QCOMPARE(cell(1, S::Last), QStringLiteral("2026-12-13 08:01:30.000"));
        QCOMPARE(cell(1, S::Chatter), QStringLiteral("抖动"));
        QCOMPARE(summary.index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 0));
        // One active point (communication) and two points unacknowledged.
        QCOMPARE(f.child<QLabel>("AlarmCounts")->text(), alarmCountText(1, 2));

        // Acknowledged once, for its five alarms, in both views.
        f.window.summaryTable()->selectRow(1);
        // One acknowledgement of the summary row acknowledges the point's five raises at once.
        f.child<QPushButton>("AlarmAcknowledge")->click();
        QCOMPARE(cell(1, S::State), QStringLiteral("已恢复"));
        QCOMPARE(cell(1, S::Acknowledged), QStringLiteral("2026-12-13 08:10:00.000"));
        // Rows 1 to 10 of the journal are all lines of that point, and each shows the point's
        // state.
        for (int row = 1; row < 11; ++row)
            QCOMPARE(f.cell(row, Model::State), QStringLiteral("已恢复"));
        QCOMPARE(f.child<QLabel>("AlarmCounts")->text(), alarmCountText(1, 1));
        // Raised again, the point goes back on top.
        f.log.add(change(300, Kind::UpperAlarm, 2, true));
        QCOMPARE(cell(0, S::Module), QStringLiteral("1"));
        QCOMPARE(cell(0, S::State), QStringLiteral("报警未确认"));
        QCOMPARE(cell(0, S::Changes), QStringLiteral("11"));
        QCOMPARE(summary.rowCount(), 2);
        // The state filter works on the points' states.
        f.choose("AlarmState",
                 f.child<QComboBox>("AlarmState")->findData(int(AlarmState::ActiveUnacknowledged)));
        // Both points are now active and unacknowledged, so both pass.
        QCOMPARE(summary.rowCount(), 2);
        f.log.acknowledgeAll();
        // Acknowledging everything takes every point out of the unacknowledged state, emptying the
        // filtered summary.
        QCOMPARE(summary.rowCount(), 0);
    }

    // Rows keep their place while a view is held (the pointer over it, or
    // scrolled away from the top); what came meanwhile is counted; the hold
    // ends and the view shows the newest rows on top.
    void aHeldViewKeepsItsRowsInPlace_data() {
        // Four runs: each view held by the pointer or by scrolling.
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("hold");
        for (int v : {0, 1})
            for (const char* hold : {"pointer", "scrolled"})
                QTest::addRow("%s, %s", v == 0 ? "summary" : "journal", hold) << v << hold;
    }
    // Rows keep their places while held, the new alarms are counted on the view's own button, and
    // release brings the view back to its top.
    void aHeldViewKeepsItsRowsInPlace() {
        QFETCH(int, view);
        QFETCH(QString, hold);
        ListFixture f;
        f.window.showView(view);
        f.showWindow();
        // Forty points, one line each, so both views start with 40 rows.
        f.raisePoints(40);
        AlarmTableView* table = f.view(view);
        QPushButton* notice = f.notice(view);
        QVERIFY(!table->held());
        // Not held, the view follows: raise 39 is both the newest entry and point 39, so the top
        // row carries 39 in either view.
        QCOMPARE(table->model()->index(0, 0).data(Model::EntryRole).toInt(), 39); // followed
        const QPoint aim = table->viewport()->rect().center();
        if (hold == QLatin1String("pointer")) {
            QTest::mouseMove(table->viewport(), aim);
        } else {
            // The scroll range is known only once the view has laid out its 40 rows.
            QTRY_VERIFY(table->verticalScrollBar()->maximum() >= 10);
            table->verticalScrollBar()->setValue(10);
            // The pointer is moved off the view, so only the scrolling holds it.
            QTest::mouseMove(notice->parentWidget(), QPoint(1, 1));
        }
        QTRY_VERIFY(table->held());
        const int aimed = shownAt(table, aim);
        // Kept to prove that neither the row under the pointer nor the top row moves while held.
        const int top = shownAt(table, QPoint(5, 5));
        QVERIFY(aimed >= 0);

        // Three new alarms, one return, and (in the summary) a point of the
        // list raised again.
        f.log.add(change(100, Kind::Communication, -1, true, 17));
        f.log.add(change(101, Kind::Input, 0, true, 17));
        f.log.add(change(102, Kind::UpperAlarm, 0, false, 1));
        f.log.add(change(103, Kind::UpperAlarm, 0, true, 1));
        QCoreApplication::processEvents();
        QCOMPARE(shownAt(table, aim), aimed);
        QCOMPARE(shownAt(table, QPoint(5, 5)), top);
        QVERIFY(notice->isVisible());
        // Three raises are counted, the return is not; in the summary the raise again of a point
        // already listed also counts.
        QCOMPARE(notice->text(), QStringLiteral("3 条新报警"));
        QCOMPARE(notice->accessibleName(), notice->text());

        // The hold ends: the pointer leaves, or "N 条新报警" is pressed.
        if (hold == QLatin1String("pointer"))
            QTest::mouseMove(notice->parentWidget(), QPoint(1, 1));
        else
            notice->click();
        // QTRY_VERIFY waits, since the hold can end only after the event loop has handled the
        // leave or the click.
        QTRY_VERIFY(!table->held());
        QVERIFY(!notice->isVisible());
        // Released, the view is scrolled back to its top.
        QCOMPARE(table->verticalScrollBar()->value(), 0);
        const QModelIndex newest = table->model()->index(
            0, view == 0 ? int(AlarmSummaryModel::Module) : int(Model::Module));
        // The last raise, of module 1's channel 0, is newest in both views.
        QCOMPARE(newest.data().toString(), QStringLiteral("1")); // the point raised last
        // The summary gained two points; the journal gained all four lines.
        QCOMPARE(table->model()->rowCount(), view == 0 ? 42 : 44);
    }

    void onlyTheNewAlarmsAViewShowsAreCounted() {
        ListFixture f;
        f.showWindow();
        f.raisePoints(5);
        // All five points are module 1's, so the journal still shows all five rows.
        f.choose("AlarmModule", f.child<QComboBox>("AlarmModule")->findData(1));
        AlarmTableView* table = f.view(1);
        QTest::mouseMove(table->viewport(), table->viewport()->rect().center());
        QTRY_VERIFY(table->held());
        // Module 3 is filtered out, so this line is neither shown nor counted.
        f.log.add(change(100, Kind::Input, 1, true, 3));  // another module's
        f.log.add(change(101, Kind::Input, 1, true, 1));  // new
        f.log.add(change(102, Kind::Input, 1, false, 1)); // a return
        QCOMPARE(f.notice(1)->text(), QStringLiteral("1 条新报警"));
        // Only the journal is under the pointer; the summary, not held, shows no button.
        QVERIFY(!f.notice(0)->isVisible()); // the summary is not held
        QTest::mouseMove(f.notice(1)->parentWidget(), QPoint(1, 1));
        QTRY_VERIFY(!table->held());
        // Five rows plus the new input and its return; module 3's line stays out.
        QCOMPARE(f.window.filter().rowCount(), 7);
    }

    // The row clicked is the row acknowledged, whatever came before the
    // button was reached.
    void acknowledgementLandsOnTheRowChosen_data() {
        QTest::addColumn<int>("view");
        QTest::newRow("summary") << 0;
        QTest::newRow("journal") << 1;
    }
    void acknowledgementLandsOnTheRowChosen() {
        QFETCH(int, view);
        ListFixture f;
        f.window.showView(view);
        f.showWindow();
        f.raisePoints(20);
        AlarmTableView* table = f.view(view);
        // Two pixels into the fourth row, so the pointer sits on a row and not on a border.
        const QPoint aim(table->viewport()->width() / 2, table->rowViewportPosition(3) + 2);
        QTest::mouseMove(table->viewport(), aim);
        QTRY_VERIFY(table->held());
        const int chosen = shownAt(table, aim);
        // In the journal the chosen entry is turned into its point, the unit that acknowledgement
        // is checked by.
        const int point = view == 0 ? chosen : f.log.entry(chosen).point;
        // Channels 0..2 of module 1 are known points: in the summary they move on top, in the
        // journal three new lines come in above; either way row positions change.
        f.raisePoints(3, 50); // modules 1's channels 0..2 again: no new points
        f.log.add(change(60, Kind::Communication, -1, true, 9));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, aim);
        // The click selects exactly one row while the view is still held.
        QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
        // On the way to the button the hold ends and the rows move.
        QTest::mouseMove(f.child<QPushButton>("AlarmAcknowledge"));
        // Releasing the view moves rows; the selection must still name the chosen entry or point,
        // not its old row number.
        QTRY_VERIFY(!table->held());
        f.child<QPushButton>("AlarmAcknowledge")->click();
        for (int p = 0; p < f.log.pointCount(); ++p)
            QCOMPARE(f.log.point(p).unacknowledged == 0, p == point);
    }

    void muteSilencesNewAlarms() {
        ListFixture f;
        auto* mute = f.child<QPushButton>("AlarmMute");
        QCOMPARE(mute->accessibleName(), QStringLiteral("静音"));
        // Counts each time the log asks for a sound.
        QSignalSpy heard(&f.log, &AlarmLog::soundWanted);
        f.log.add(change(1, Kind::UpperAlarm, 1, true));
        mute->click();
        QVERIFY(f.log.muted());
        // Raised while muted: no sound is asked for.
        f.log.add(change(10, Kind::UpperAlarm, 2, true));
        mute->click();
        QVERIFY(!f.log.muted());
        f.log.add(change(20, Kind::UpperAlarm, 3, true));
        // The first and third raises sounded; the muted second did not.
        QCOMPARE(heard.size(), 2);
    }

    void controlsHaveAccessibleNames() {
        ListFixture f;
        const QHash<QString, QString> names{
            {QStringLiteral("AlarmDay"), QStringLiteral("日期")},
            {QStringLiteral("AlarmModule"), QStringLiteral("模块")},
            {QStringLiteral("AlarmKind"), QStringLiteral("类型")},
            {QStringLiteral("AlarmState"), QStringLiteral("状态")},
            {QStringLiteral("AlarmAcknowledge"), QStringLiteral("确认所选")},
            {QStringLiteral("AlarmAcknowledgeAll"), QStringLiteral("全部确认")},
            {QStringLiteral("AlarmExport"), QStringLiteral("导出")},
            {QStringLiteral("AlarmTable"), QStringLiteral("报警列表")},
            {QStringLiteral("AlarmSummary"), QStringLiteral("报警汇总")},
            {QStringLiteral("AlarmMute"), QStringLiteral("静音")},
            {QStringLiteral("AlarmCounts"), QStringLiteral("报警计数")},
        };
        for (auto it = names.begin(); it != names.end(); ++it) {
            auto* w = f.window.findChild<QWidget*>(it.key());
            // A missing control fails with its object name instead of dereferencing nullptr.
            QVERIFY2(w, qPrintable(it.key()));
            QCOMPARE(w->accessibleName(), it.value());
        }
        QCOMPARE(f.window.windowTitle(), QStringLiteral("报警记录"));
    }

    void theConsoleShowsTheCountsAndOpensBothWindows() {
        QTemporaryDir dir;
        FakePorts ports;
        ScriptedPrompts prompts;
        FakeClock clock;
        // A whole program over fake ports and a fake clock, with an empty port source.
        Application program{prompts, clock, ports.factory, PortSource{}, dir.path()};
        ConsoleWindow& console = program.consoleView();
        auto* count = console.findChild<QLabel*>(QStringLiteral("AlarmCount"));
        QVERIFY(count);
        QCOMPARE(count->accessibleName(), QStringLiteral("报警计数"));
        QCOMPARE(count->text(), alarmCountText(0, 0));
        // One update from module 3 on ttyUSB0 carries two raised inputs, which the log must record
        // as two alarms.
        program.events().update(
            clock.now(), QStringLiteral("ttyUSB0"), 3,
            [] {
                ModuleValues v;
                v.DIState[1] = 1;  // upper-limit alarm of channel 1
                v.DIState[17] = 1; // input 1
                return v;
            }(),
            true);
        QCOMPARE(program.alarmLog().count(), 2);
        // Two points active and two unacknowledged.
        QCOMPARE(count->text(), alarmCountText(2, 2));
        program.alarmLog().acknowledgeAll();
        // Acknowledging leaves both active but none unacknowledged.
        QCOMPARE(count->text(), alarmCountText(2, 0));

        auto* list = console.findChild<QPushButton*>(QStringLiteral("AlarmListButton"));
        QVERIFY(list);
        QCOMPARE(list->accessibleName(), QStringLiteral("报警记录"));
        list->click();
        QVERIFY(program.alarmListView().isVisible());
        // The list window shows the same log as the console counts.
        QCOMPARE(program.alarmListView().filter().rowCount(), 2);
        auto* overview = console.findChild<QPushButton*>(QStringLiteral("OverviewButton"));
        QVERIFY(overview);
        QCOMPARE(overview->accessibleName(), QStringLiteral("总览"));
        // Nothing scanned: the overview says so and the console keeps its line.
        QSignalSpy released(&program.console(), &ConsoleController::lineReleased);
        overview->click();
        QVERIFY(program.overviewView().isVisible());
        // With nothing scanned the overview window opens but stays closed to the bus, and says why
        // in its message label.
        QVERIFY(!program.overview().isOpen());
        QVERIFY(program.overviewView()
                    .findChild<QLabel*>(QStringLiteral("OverviewMessage"))
                    ->text()
                    .contains(QStringLiteral("请先扫描")));
        QCOMPARE(released.size(), 0);
    }
};

QTEST_MAIN(AlarmListWindowTest)
#include "tst_alarmlistwindow.moc"
