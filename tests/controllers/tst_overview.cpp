// The overview's engine on the simulated line: the line taken from the
// console and handed back, every module's readings, alarm bits, inputs and
// outputs (model 1's read on their own), a module that falls silent leaving
// the turn and coming back, the ages, the module list typed in, the pace,
// and a module chosen for the console.
#include "tests/controllers/overviewline.h"

#include <QSignalSpy>
#include <QTest>

#include <map>

using namespace qrx;
using namespace qrx::test;
using Status = LinePoller::Status;

class OverviewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<Reading>(); }

    void theLineGoesToTheOverviewAndComesBack_data() {
        QTest::addColumn<bool>("consolePolling");
        QTest::newRow("console polling") << true;
        QTest::newRow("console stopped") << false;
    }
    void theLineGoesToTheOverviewAndComesBack() {
        QFETCH(bool, consolePolling);
        OverviewLine line;
        if (consolePolling) {
            ConsoleController::RunChoice run;
            run.listSlot = 0;
            run.listCount = 3;
            line.console.run(run);
        }
        QCOMPARE(line.console.isPolling(), consolePolling);
        QSignalSpy released(&line.console, &ConsoleController::lineReleased);
        QSignalSpy back(&line.console, &ConsoleController::lineTakenBack);
        QString error;
        QVERIFY2(line.overview.open(&error), qPrintable(error));
        QCOMPARE(released.size(), 1);
        // One master on the line: the console neither polls nor holds its port.
        QVERIFY(!line.console.isPolling());
        QVERIFY(!line.console.master().isOpen());
        QVERIFY(line.overview.poller()->master().isOpen());
        // Nothing the console does sends while the overview owns the line.
        const quint64 before = line.bus.counters().requests;
        line.poll(30);
        QVERIFY(line.bus.counters().requests > before);
        QCOMPARE(line.console.replyCount(), 0);

        line.overview.close();
        QCOMPARE(back.size(), 1);
        QVERIFY(!line.overview.isOpen());
        QCOMPARE(line.console.isPolling(), consolePolling);
        // Opened again, it starts over.
        QVERIFY(line.overview.open(&error));
        QCOMPARE(line.overview.count(), 3);
    }

    void everyModuleIsPolledWithItsState() {
        OverviewLine line;
        // Channel 2 of module 1 above its upper limit, channel 5 below its
        // lower one; module 200 (model 1: alarm bits only by their own read)
        // channel 0 above its upper limit; an input and an output of each.
        line.setLimits(line.m1, 2, 100, 0);
        line.setLimits(line.m1, 5, 900, 800);
        line.setLimits(line.m200, 0, 100, 0);
        line.m17.setExternalInput(1, true);
        line.m200.setExternalInput(3, true);
        QString error;
        QVERIFY2(line.overview.open(&error), qPrintable(error));
        QSignalSpy changed(&line.overview, &OverviewController::moduleChanged);
        line.poll(40);
        QVERIFY(!changed.isEmpty());

        const OverviewModule& a = line.tile(1);
        QCOMPARE(a.status, Status::Online);
        QCOMPARE(a.model, 2);
        QVERIFY(a.identification.startsWith(QStringLiteral("CCIQRX5600CONM  Version")));
        QCOMPARE(a.channelCount, 8);
        QVERIFY(!a.aux);
        QVERIFY(a.stateKnown);
        QCOMPARE(a.upper, (std::array<quint8, 8>{0, 0, 1, 0, 0, 0, 0, 0}));
        QCOMPARE(a.lower, (std::array<quint8, 8>{0, 0, 0, 0, 0, 1, 0, 0}));
        for (int c = 0; c < 8; ++c)
            QVERIFY2(a.channels[size_t(c)] > 100 && a.channels[size_t(c)] < 400,
                     qPrintable(QString::number(a.channels[size_t(c)])));

        const OverviewModule& b = line.tile(17);
        QCOMPARE(b.model, 3);
        QVERIFY(b.ascii);
        QVERIFY(b.aux.has_value());
        QCOMPARE(b.inputs, (std::array<quint8, 4>{0, 1, 0, 0}));

        const OverviewModule& c = line.tile(200);
        QCOMPARE(c.model, 1);
        QVERIFY2(c.stateKnown, "model 1's inputs are read on their own");
        QCOMPARE(c.upper[0], quint8(1));
        QCOMPARE(c.inputs, (std::array<quint8, 4>{0, 0, 0, 1}));
        QVERIFY(c.lastReply.isValid());
        QCOMPARE(line.overview.ageMs(line.indexOf(200)) >= 0, true);
    }

    void aLateModuleNeverPassesForTheNext_data() {
        QTest::addColumn<int>("late");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("gapMs");
        // The turn is 1 (RTU), 17 (ASCII), 200 (RTU): a third of the late
        // module's replies come in the next module's window, 10 ms or 120 ms
        // before that module's own.
        for (int gap : {10, 120}) {
            QTest::addRow("200 into 1's window, %d ms before", gap) << 200 << 1 << gap;
            QTest::addRow("1 (RTU) into 17's (ASCII), %d ms before", gap) << 1 << 17 << gap;
            QTest::addRow("17 (ASCII) into 200's (RTU), %d ms before", gap) << 17 << 200 << gap;
        }
    }
    void aLateModuleNeverPassesForTheNext() {
        QFETCH(int, late);
        QFETCH(int, next);
        QFETCH(int, gapMs);
        OverviewLine line;
        // Each module's channels in a range of their own.
        const std::map<int, std::pair<int, int>> range{
            {1, {500, 1500}}, {17, {3000, 6000}}, {200, {6000, 10000}}};
        for (int c = 0; c < 8; ++c) {
            line.m1.setTemperature(c, 1000);
            line.m17.setTemperature(c, 4500);
            line.m200.setTemperature(c, 9000);
        }
        sim::SimModule& slow = late == 1 ? line.m1 : late == 17 ? line.m17 : line.m200;
        sim::FaultSettings faults;
        faults[sim::Fault::Late] = 0.3;
        faults.lateGap = sim::millis(gapMs);
        faults.seed = 5;
        line.bus.faults(slow).configure(faults);
        QStringList wrong;
        connect(&line.overview, &OverviewController::moduleChanged, this, [&](int i) {
            const OverviewModule& m = line.overview.module(i);
            const auto [low, high] = range.at(m.address);
            for (int c = 0; c < m.channelCount; ++c)
                if (m.channels[size_t(c)] < low || m.channels[size_t(c)] > high)
                    wrong << QStringLiteral("%1: %2").arg(m.address).arg(m.channels[size_t(c)]);
        });
        QString error;
        QVERIFY2(line.overview.open(&error), qPrintable(error));
        line.poll(90);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));

        const LinePoller& poller = *line.overview.poller();
        const LinePoller::Counts& victim = poller.counts(line.indexOf(quint8(next)));
        const LinePoller::Counts& slowOne = poller.counts(line.indexOf(quint8(late)));
        const quint64 injected = line.bus.faults(slow).counters()[sim::Fault::Late];
        QVERIFY(injected >= 3);
        // The next module answered every request of its own, and each
        // answer was taken (but for one still on its way when time stopped).
        Master& master = line.overview.poller()->master();
        const bool awaited = master.timeoutRunning() && master.inFlight()->address == next;
        QCOMPARE(victim.timeouts, quint64(0));
        QCOMPARE(victim.checkErrors, quint64(0));
        QCOMPARE(victim.replies + (awaited ? 1 : 0), victim.requests);
        QCOMPARE(line.tile(quint8(next)).status, Status::Online);
        QVERIFY(slowOne.timeouts >= injected - 1);
        // Between modules of one framing, the late frames are counted for the
        // module they came from (across framings they are bytes of no frame).
        if (late == 200)
            QVERIFY2(slowOne.stale >= 1 && slowOne.stale + 1 >= injected,
                     qPrintable(QStringLiteral("%1 of %2").arg(slowOne.stale).arg(injected)));
        else
            QCOMPARE(slowOne.stale, quint64(0));
    }

    void aModuleThatFallsSilentLeavesTheTurnAndKeepsItsReadings() {
        OverviewLine line;
        QString error;
        QVERIFY(line.overview.open(&error));
        line.poll(30);
        const int i = line.indexOf(200);
        const auto lastReadings = line.tile(200).channels;
        const QDateTime lastReply = line.tile(200).lastReply;
        QVERIFY(lastReply.isValid());

        line.silence(line.m200, true);
        line.poll(30);
        QCOMPARE(line.tile(200).status, Status::Offline);
        // Its last readings and their time stay, for the tile to show greyed.
        QCOMPARE(line.tile(200).channels, lastReadings);
        QCOMPARE(line.tile(200).lastReply, lastReply);
        QVERIFY(line.overview.statusText(i).startsWith(QStringLiteral("离线 ")));
        line.wait(125000);
        QCOMPARE(line.overview.ageMs(i), lastReply.msecsTo(line.clock.time));
        QVERIFY(line.overview.statusText(i).endsWith(QStringLiteral("分钟前")));
        // The others keep their share: each of them polled in the meantime.
        const quint64 r1 = line.overview.poller()->counts(line.indexOf(1)).readings;
        line.poll(60);
        QVERIFY(line.overview.poller()->counts(line.indexOf(1)).readings >= r1 + 20);
        QCOMPARE(line.tile(1).status, Status::Online);

        // Back: asked again within 5 s, online with new readings.
        line.silence(line.m200, false);
        line.poll(60);
        QCOMPARE(line.tile(200).status, Status::Online);
        QVERIFY(line.tile(200).lastReply > lastReply);
        QVERIFY(line.overview.statusText(i).startsWith(QStringLiteral("在线 ")));
    }

    // Whatever the reason nothing comes (the line handed back, a list that
    // could not be read, a module no longer asked), a tile not polled for
    // three turns is grey with its age, and never 在线.
    void aTileNotPolledOfLateIsGreyWithItsAge() {
        OverviewLine line;
        QString error;
        QVERIFY(line.overview.open(&error));
        line.poll(30);
        const int i = line.indexOf(1);
        QCOMPARE(line.tile(1).status, Status::Online);
        QVERIFY(!line.overview.stale(i));
        QVERIFY(line.overview.statusText(i).startsWith(QStringLiteral("在线 ")));
        // Three turns and a little: no reading since, though nothing failed.
        const qint64 turns = qMax<qint64>(3 * line.overview.turnMs(), 3000);
        line.wait(int(turns) + 1000);
        QVERIFY(line.overview.stale(i));
        QCOMPARE(
            line.overview.statusText(i),
            QStringLiteral("无新读数 %1").arg(OverviewController::ageText(line.overview.ageMs(i))));
        // A typo in the list: refused, the tiles stay as they were and age.
        QVERIFY(!line.overview.setModuleText(QStringLiteral("abc"), &error));
        // The engine stops (the window closing its poller on the way out).
        line.overview.close();
        line.wait(300000);
        QVERIFY(line.overview.stale(i));
        QCOMPARE(line.overview.statusText(i), QStringLiteral("已停止轮询 5分钟前"));
    }

    void agesAreSaidInWords_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(-1) << QString();
        QTest::newRow("now") << qint64(0) << QStringLiteral("0秒前");
        QTest::newRow("59.9 s") << qint64(59999) << QStringLiteral("59秒前");
        QTest::newRow("1 min") << qint64(60000) << QStringLiteral("1分钟前");
        QTest::newRow("59 min") << qint64(3599999) << QStringLiteral("59分钟前");
        QTest::newRow("2 h") << qint64(7200000) << QStringLiteral("2小时前");
    }
    void agesAreSaidInWords() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(OverviewController::ageText(ms), text);
    }

    void theModulesToPoll_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("addresses");
        QTest::addColumn<QList<bool>>("ascii");
        QTest::newRow("the scan's")
            << QString() << QList<int>{1, 17, 200} << QList<bool>{false, true, false};
        QTest::newRow("typed, known keep their protocol")
            << QStringLiteral("17, 3-4") << QList<int>{3, 4, 17} << QList<bool>{false, false, true};
        // A protocol named per item, as qrx-poll's modules take it; a module
        // not named and not known is RTU, whatever the console last ran with.
        QTest::newRow("a mixed line")
            << QStringLiteral("1-4:rtu,17:ascii") << QList<int>{1, 2, 3, 4, 17}
            << QList<bool>{false, false, false, false, true};
        QTest::newRow("a known module asked in the other protocol")
            << QStringLiteral("17:rtu,200") << QList<int>{17, 200} << QList<bool>{false, false};
    }
    void theModulesToPoll() {
        QFETCH(QString, typed);
        QFETCH(QList<int>, addresses);
        QFETCH(QList<bool>, ascii);
        OverviewLine line;
        // The console last ran an ASCII module: typed addresses do not take it.
        line.modules.setCurrentSlot(1);
        QString error;
        QVERIFY(line.overview.setModuleText(typed, &error));
        QVERIFY2(line.overview.open(&error), qPrintable(error));
        QCOMPARE(line.overview.count(), addresses.size());
        for (int i = 0; i < addresses.size(); ++i) {
            QCOMPARE(int(line.overview.module(i).address), addresses[i]);
            QCOMPARE(line.overview.module(i).ascii, ascii[i]);
        }
    }

    void aRestartKeepsTheLine() {
        OverviewLine line;
        QString error;
        QVERIFY(line.overview.open(&error));
        line.poll(10);
        QSignalSpy back(&line.console, &ConsoleController::lineTakenBack);
        QSignalSpy started(&line.overview, &OverviewController::pollerStarted);
        QVERIFY(line.overview.setModuleText(QStringLiteral("200"), &error));
        line.overview.setPace(OverviewController::Pace::Fast);
        QVERIFY2(line.overview.restart(&error), qPrintable(error));
        QCOMPARE(back.size(), 0);
        QCOMPARE(started.size(), 1);
        QCOMPARE(line.overview.count(), 1);
        QCOMPARE(line.overview.poller()->interval(), 0); // the line's pace
        line.poll(10);
        QCOMPARE(line.tile(200).status, Status::Online);
        QVERIFY(!line.console.master().isOpen());
    }

    void nothingToPollOrABadListKeepsTheLineWithTheConsole() {
        OverviewLine line;
        QString error;
        QVERIFY(!line.overview.setModuleText(QStringLiteral("1,x"), &error));
        QVERIFY(error.contains(QStringLiteral("x")));
        line.modules.setFoundCount(0);
        QSignalSpy released(&line.console, &ConsoleController::lineReleased);
        error.clear();
        QVERIFY(!line.overview.open(&error));
        QVERIFY(error.contains(QStringLiteral("请先扫描")));
        QCOMPARE(released.size(), 0);
        // A port that cannot be opened now is said once and tried again, as
        // one that goes away; the line stays with the overview until it closes.
        line.console.setPortName(QStringLiteral("/dev/ttyQRXnone"));
        line.modules.setFoundCount(3);
        QSignalSpy back(&line.console, &ConsoleController::lineTakenBack);
        QSignalSpy said(&line.overview, &OverviewController::message);
        error.clear();
        QVERIFY2(line.overview.open(&error), qPrintable(error));
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().first().toString().contains(QStringLiteral("自动重试")),
                 qPrintable(said.first().first().toString()));
        QVERIFY(line.overview.poller()->lineDown());
        line.wait(3000);
        QCOMPARE(said.size(), 1);
        QCOMPARE(back.size(), 0);
        QVERIFY(!line.console.isPolling());
        line.overview.close();
        QCOMPARE(back.size(), 1);
    }

    void thePaceSetsTheTick_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("normal");
        QTest::addColumn<int>("fast");
        // Fast: the line's pace, no interval.
        QTest::newRow("9600") << 9600 << 300 << 0;
        QTest::newRow("38400") << 38400 << 200 << 0;
        QTest::newRow("1200") << 1200 << 1200 << 0;
    }
    void thePaceSetsTheTick() {
        QFETCH(int, baud);
        QFETCH(int, normal);
        QFETCH(int, fast);
        OverviewLine line(baud);
        QString error;
        QVERIFY(line.overview.open(&error));
        QCOMPARE(line.overview.poller()->interval(), normal);
        line.overview.close();
        line.overview.setPace(OverviewController::Pace::Fast);
        QVERIFY(line.overview.open(&error));
        QCOMPARE(line.overview.poller()->interval(), fast);
        // Every module still answers at that pace.
        line.poll(60);
        for (quint8 a : {1, 17, 200})
            QCOMPARE(line.tile(a).status, Status::Online);
    }

    void aChosenModuleRunsInTheConsole_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<quint8>("address");
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("ascii");
        QTest::newRow("from the scan") << QString() << quint8(17) << 1 << true;
        QTest::newRow("typed, not found by the scan")
            << QStringLiteral("1,5") << quint8(5) << -1 << false;
    }
    void aChosenModuleRunsInTheConsole() {
        QFETCH(QString, typed);
        QFETCH(quint8, address);
        QFETCH(int, slot);
        QFETCH(bool, ascii);
        OverviewLine line;
        QString error;
        QVERIFY(line.overview.setModuleText(typed, &error));
        QVERIFY(line.overview.open(&error));
        line.poll(10);
        QSignalSpy chosen(&line.overview, &OverviewController::moduleChosen);
        QSignalSpy closed(&line.overview, &OverviewController::closed);
        line.overview.choose(line.indexOf(address));
        QVERIFY(!line.overview.isOpen());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen[0][0].toInt(), slot);
        QCOMPARE(chosen[0][1].value<quint8>(), address);
        QVERIFY(line.console.isPolling());
        QCOMPARE(line.modules.address(), address);
        QCOMPARE(line.modules.ascii(), ascii);
        if (slot >= 0)
            QCOMPARE(line.modules.currentSlot(), slot);
        // The console's next request goes to that module (its first tick
        // 300 ms on), and is answered.
        line.wait(500);
        QVERIFY(line.console.replyCount() > 0 || address == 5);
    }
};

QTEST_GUILESS_MAIN(OverviewTest)
#include "tst_overview.moc"
