// The overview window on the simulated line: the tiles' colours, ages and
// words through its model, greyed readings of a module that fell silent,
// tiles that reflow with the width (30 of them on a 1920×1080 screen), a tile
// chosen with Enter, the window closed, and the names screen readers get.
#include "model/linesetup.h"
#include "tests/controllers/overviewline.h"
#include "views/overviewwindow.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using namespace qrx::test;
using Role = OverviewModel::Role;

namespace {

// Reads a role whose data is a list of colours, converting each element; a role without a list
// gives an empty result.
QList<QColor> colours(const QModelIndex& i, int role) {
    QList<QColor> c;
    for (const QVariant& v : i.data(role).toList())
        c << v.value<QColor>();
    return c;
}

} // namespace

class OverviewWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readingsAreColouredByTheirAlarmBits() {
        // The line has three modules, looked up by addresses 1, 17 and 200; indexOf turns an
        // address into its row.
        OverviewLine line;
        line.setLimits(line.m1, 2, 100, 0);   // upper-limit alarm
        line.setLimits(line.m1, 5, 900, 800); // lower-limit alarm
        line.setLimits(line.m200, 7, 100, 0); // model 1: from its own inputs read
        OverviewWindow window(line.overview);
        // start shows the window.
        window.start();
        QVERIFY(window.isVisible());
        line.poll(40);
        OverviewModel& model = window.model();
        QCOMPARE(model.rowCount(), 3);
        const QModelIndex a = model.index(line.indexOf(1));
        QList<QColor> back = colours(a, Role::ReadingColorsRole);
        // Nine reading colours per tile: channel 2 has the upper colour, channel 5 the lower, and
        // every other channel is plain.
        QCOMPARE(back.size(), 9);
        for (int k = 0; k < 9; ++k) {
            const QColor want = k == 2   ? OverviewModel::upperAlarmColor()
                                : k == 5 ? OverviewModel::lowerAlarmColor()
                                         : OverviewModel::plainColor();
            QCOMPARE(back[k], want);
        }
        // Alarms are listed in channel order, joined by "；".
        QCOMPARE(a.data(Role::AlarmTextRole).toString(),
                 QStringLiteral("上限报警 通道2；下限报警 通道5"));
        QCOMPARE(a.data(Role::ModelRole).toString(), QStringLiteral("CCIQRX5600CONM"));
        QCOMPARE(a.data(Role::ProtocolRole).toString(), QStringLiteral("RTU"));
        QVERIFY(a.data(Role::OnlineRole).toBool());
        // Model 2 has no cold junction; model 3 has.
        QVERIFY(a.data(Role::ReadingTextsRole).toStringList().at(8).isEmpty());
        const QModelIndex b = model.index(line.indexOf(17));
        QVERIFY(!b.data(Role::ReadingTextsRole).toStringList().at(8).isEmpty());
        QCOMPARE(b.data(Role::ProtocolRole).toString(), QStringLiteral("ASCII"));
        const QModelIndex c = model.index(line.indexOf(200));
        // Module 200 colours its channel 7 with the upper alarm as well.
        QCOMPARE(colours(c, Role::ReadingColorsRole).at(7), OverviewModel::upperAlarmColor());

        // The alarm goes: the reading is plain again.
        line.setLimits(line.m1, 2, 900, 0);
        line.poll(9);
        QCOMPARE(colours(a, Role::ReadingColorsRole).at(2), OverviewModel::plainColor());
        QCOMPARE(a.data(Role::AlarmTextRole).toString(), QStringLiteral("下限报警 通道5"));
    }

    void aSilentModuleIsGreyedWithTheAgeOfItsLastReading() {
        OverviewLine line;
        line.setLimits(line.m17, 0, 100, 0);
        OverviewWindow window(line.overview);
        window.start();
        line.poll(30);
        const QModelIndex i = window.model().index(line.indexOf(17));
        const QStringList readings = i.data(Role::ReadingTextsRole).toStringList();
        // Channel 0 of module 17 is in upper alarm before the silence, so the grey that follows
        // replaces a non-plain colour.
        QCOMPARE(colours(i, Role::ReadingColorsRole).at(0), OverviewModel::upperAlarmColor());

        QSignalSpy changed(&window.model(), &QAbstractItemModel::dataChanged);
        // Silencing keeps the last readings, marks the row offline, greys every colour and reports
        // dataChanged.
        line.silence(line.m17, true);
        line.poll(15);
        QVERIFY(!changed.isEmpty());
        QVERIFY(!i.data(Role::OnlineRole).toBool());
        QCOMPARE(i.data(Role::ReadingTextsRole).toStringList(), readings);
        for (const QColor& c : colours(i, Role::ReadingColorsRole))
            QCOMPARE(c, OverviewModel::greyedColor());
        const qint64 age = i.data(Role::AgeMsRole).toLongLong();
        QVERIFY(age > 0);
        // Later the age has moved on; the window repaints it every second.
        QSignalSpy aged(&line.overview, &OverviewController::agesChanged);
        // Over 61000 ms of line time, agesChanged fires once a second, 61 times. The age grows by
        // exactly the time waited, to just over a minute, which the status gives as 1分钟前.
        line.wait(61000);
        QCOMPARE(aged.size(), 61);
        QCOMPARE(i.data(Role::AgeMsRole).toLongLong(), age + 61000);
        QVERIFY2(i.data(Role::StatusTextRole).toString().startsWith(QStringLiteral("离线 1分钟前")),
                 qPrintable(i.data(Role::StatusTextRole).toString()));
        // The accessible text also says 离线.
        QVERIFY(i.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("离线")));
    }

    void tilesReflowAndThirtyFitAFullHdScreen() {
        OverviewLine line;
        OverviewWindow window(line.overview);
        QVERIFY(window.findChild<QLineEdit*>(QStringLiteral("OverviewModules")));
        // The module list is read when start runs, so setting it first gives 30 rows.
        window.findChild<QLineEdit*>(QStringLiteral("OverviewModules"))
            ->setText(QStringLiteral("1-30"));
        window.start();
        QCOMPARE(window.model().rowCount(), 30);
        // The window's size on a 1920×1080 screen, less a title bar.
        window.resize(1920, 1040);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QListView* view = window.tiles();
        const QRect viewport = view->viewport()->rect();
        QSet<int> columns;
        // Every tile lies inside the viewport, and their left edges mark the columns: six distinct
        // edges mean six columns.
        for (int r = 0; r < 30; ++r) {
            const QRect tile = view->visualRect(window.model().index(r));
            QVERIFY2(viewport.contains(tile), qPrintable(QStringLiteral("tile %1").arg(r)));
            columns << tile.left();
        }
        QCOMPARE(columns.size(), 6);
        // Narrower: fewer columns, more rows.
        window.resize(700, 1040);
        // QTRY_VERIFY retries while the view lays out again after the resize. Tile 2 sitting below
        // tile 0 means fewer than three columns.
        QTRY_VERIFY(view->visualRect(window.model().index(2)).top() >
                    view->visualRect(window.model().index(0)).top());
    }

    void enterOnATileRunsTheConsoleOnThatModule() {
        OverviewLine line;
        OverviewWindow window(line.overview);
        window.start();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        line.poll(10);
        QListView* view = window.tiles();
        view->setFocus();
        // With focus on the view and module 17's tile current, Return goes to that tile.
        view->setCurrentIndex(window.model().index(line.indexOf(17)));
        QSignalSpy chosen(&line.overview, &OverviewController::moduleChosen);
        // Return emits moduleChosen once, hides the window and leaves the console polling module
        // 17.
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(chosen.size(), 1);
        QVERIFY(!window.isVisible());
        QVERIFY(line.console.isPolling());
        QCOMPARE(line.modules.address(), quint8(17));
    }

    void closingHandsTheLineBack() {
        OverviewLine line;
        OverviewWindow window(line.overview);
        window.start();
        QVERIFY(line.overview.isOpen());
        QSignalSpy back(&line.console, &ConsoleController::lineTakenBack);
        // The return button closes the overview, and the console takes the line back once.
        window.findChild<QPushButton*>(QStringLiteral("OverviewReturn"))->click();
        QVERIFY(!window.isVisible());
        QVERIFY(!line.overview.isOpen());
        QCOMPARE(back.size(), 1);
    }

    void aBadModuleListIsSaidAndNothingChanges() {
        OverviewLine line;
        OverviewWindow window(line.overview);
        window.start();
        line.poll(5);
        // "3-x" is not a valid list: a message appears, polling stays open and the three tiles
        // stay.
        window.findChild<QLineEdit*>(QStringLiteral("OverviewModules"))
            ->setText(QStringLiteral("3-x"));
        window.findChild<QPushButton*>(QStringLiteral("OverviewRestart"))->click();
        auto* message = window.findChild<QLabel*>(QStringLiteral("OverviewMessage"));
        QVERIFY(!message->text().isEmpty());
        QVERIFY(line.overview.isOpen());
        QCOMPARE(window.model().rowCount(), 3);
        // The pace chosen and a good list: polling anew on the same line.
        window.findChild<QComboBox*>(QStringLiteral("OverviewPace"))->setCurrentIndex(1);
        window.findChild<QLineEdit*>(QStringLiteral("OverviewModules"))
            ->setText(QStringLiteral("1,200"));
        window.findChild<QPushButton*>(QStringLiteral("OverviewRestart"))->click();
        QVERIFY(message->text().isEmpty());
        QCOMPARE(window.model().rowCount(), 2);
        QCOMPARE(line.overview.pace(), OverviewController::Pace::Fast);
    }

    // Closed, then opened again with a typo in the list: nothing polls, and
    // no tile says 在线; what the tile shows and what it says agree.
    void aReopenWithATypoLeavesGreyTilesThatSayTheirAge() {
        OverviewLine line;
        OverviewWindow window(line.overview);
        window.start();
        line.poll(30);
        // i is taken during the first run and read again after the failed reopen, when it still
        // gives module 1's row.
        const QModelIndex i = window.model().index(line.indexOf(1));
        QVERIFY(i.data(Role::OnlineRole).toBool());
        window.close();
        QVERIFY(!line.overview.isOpen());
        window.findChild<QLineEdit*>(QStringLiteral("OverviewModules"))
            ->setText(QStringLiteral("abc"));
        // The typo keeps the overview closed, so nothing polls.
        window.start();
        QVERIFY(!line.overview.isOpen());
        // 300000 ms is five minutes, shown as 5分钟前. The status says polling stopped rather than
        // offline, and the accessible text carries the same words.
        line.wait(300000);
        QVERIFY(!i.data(Role::OnlineRole).toBool());
        for (const QColor& c : colours(i, Role::ReadingColorsRole))
            QCOMPARE(c, OverviewModel::greyedColor());
        const QString status = i.data(Role::StatusTextRole).toString();
        QCOMPARE(status, QStringLiteral("已停止轮询 5分钟前"));
        QVERIFY2(i.data(Qt::AccessibleTextRole).toString().contains(status),
                 qPrintable(i.data(Qt::AccessibleTextRole).toString()));
    }

    // The line's setup gives module 1 a scale and a unit: its tile shows the
    // converted readings beside the raw ones, and says them.
    void convertedReadingsShowWithTheirUnit() {
        OverviewLine line;
        // The console's setup is edited through setup and handed back with takeLineSetup before
        // the window starts.
        LineSetup setup = line.console.lineSetup();
        ModuleSettings* kiln = setup.module(1, false);
        QVERIFY(kiln);
        // Scale 0.1 on every channel with one decimal: a raw reading of 250 shows as "25.0 °C".
        kiln->scale.fill(0.1);
        kiln->converted = true;
        kiln->decimals = 1;
        kiln->unit = QStringLiteral("°C");
        line.console.takeLineSetup(setup);
        OverviewWindow window(line.overview);
        window.start();
        line.poll(30);
        const QModelIndex one = window.model().index(line.indexOf(1));
        const QStringList raw = one.data(Role::ReadingTextsRole).toStringList();
        const QStringList converted = one.data(Role::ConvertedTextsRole).toStringList();
        QCOMPARE(converted.size(), 8);
        // The expected text is built the same way: raw times 0.1, one decimal, a space, then the
        // unit.
        QCOMPARE(converted[0], QStringLiteral("%1 °C").arg(raw[0].toInt() * 0.1, 0, 'f', 1));
        // The accessible text puts each converted value in full-width brackets after the raw one.
        QVERIFY(one.data(Qt::AccessibleTextRole)
                    .toString()
                    .contains(QStringLiteral("通道0 %1（%2）").arg(raw[0], converted[0])));
        // Module 17 has no setup of its own: raw readings only.
        const QModelIndex seventeen = window.model().index(line.indexOf(17));
        for (const QString& t : seventeen.data(Role::ConvertedTextsRole).toStringList())
            QVERIFY(t.isEmpty());
    }

    void controlsAndTilesHaveAccessibleNames() {
        OverviewLine line;
        line.setLimits(line.m1, 3, 100, 0);
        OverviewWindow window(line.overview);
        window.start();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        line.poll(20);
        // Each control's object name, mapped to the accessible name it must carry.
        const QHash<QString, QString> names{
            {QStringLiteral("OverviewModules"), QStringLiteral("模块地址")},
            {QStringLiteral("OverviewPace"), QStringLiteral("轮询速度")},
            {QStringLiteral("OverviewRestart"), QStringLiteral("重新开始")},
            {QStringLiteral("OverviewReturn"), QStringLiteral("返回")},
            {QStringLiteral("OverviewTiles"), QStringLiteral("模块总览")},
        };
        for (auto it = names.begin(); it != names.end(); ++it) {
            auto* w = window.findChild<QWidget*>(it.key());
            QVERIFY2(w, qPrintable(it.key()));
            QCOMPARE(w->accessibleName(), it.value());
        }
        // Each tile is an item with its whole content as its name.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window.tiles());
        QVERIFY(list);
        QStringList texts;
        for (int k = 0; k < list->childCount(); ++k)
            texts << list->child(k)->text(QAccessible::Name);
        // Module 1's tile is found by its "模块 1 RTU" text; on failure, all tile names are printed.
        const QString tile1 = texts.filter(QStringLiteral("模块 1 RTU")).value(0);
        QVERIFY2(tile1.contains(QStringLiteral("通道3 ")) &&
                     tile1.contains(QStringLiteral("上限报警")) &&
                     tile1.contains(QStringLiteral("在线")),
                 qPrintable(texts.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(OverviewWindowTest)
#include "tst_overviewwindow.moc"
