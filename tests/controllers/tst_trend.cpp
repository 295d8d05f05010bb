// The trend's engine without a window: readings from the console's channel-
// data replies, a new module starting new series, spans, pause, zoom and pan,
// the markers, the pointer, the redraw rate, and the files (a *.DAT log
// opened on a thread of its own, the export, the picture).
#include "controllers/trendcontroller.h"
#include "model/datalog.h"
#include "model/datalogreader.h"
#include "model/linesetup.h"
#include "model/trendexport.h"
#include "tests/controllers/consolefixture.h"
#include "tests/support/scripteddialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace qrx;
using namespace qrx::test;

namespace {

using Span = TrendController::Span;
using Marker = TrendController::Marker;
using Values = TrendHistory::Values;
constexpr qint32 None = TrendHistory::NoValue;

// The console on fake ports with the trend following it.
struct TrendFixture : ConsoleFixture {
    ScriptedDialogs dialogs;
    // Declared after the fixture's base and before `trend`, so the dialogs already exist when
    // `trend` is built with a reference to them along with the base's module, clock and prompts.
    // Answers pushed onto `dialogs.answers` are handed out one per dialog. With none left, the
    // dialog counts as cancelled.
    TrendController trend{{module, clock, prompts, dialogs}};
    // Temporary directory that the logs, exports and files from writeFile go into; it is removed
    // with the fixture.
    QTemporaryDir dir;

    // Ties the trend to the console before any test polls, so replies and new runs on the console
    // reach the trend's live history.
    TrendFixture() { trend.followConsole(console); }

    // Run on `address` and tick through the start-up reads; the next tick
    // reads the channel data.
    void runOn(const QString& address) {
        // Eight unanswered ticks, one per start-up read (module control, calibration,
        // parallel-port time, sensors, system, identification, outputs, inputs), so the console's
        // next tick is the channel-data read that dataReply expects.
        run(address);
        for (int i = 0; i < 8; ++i)
            tick();
    }
    // One channel-data exchange, `ms` after the last on the clock.
    void dataReply(const QList<quint16>& values, int ms = 200, quint8 address = 1) {
        // The clock moves before the tick, so the reading is stamped with the new time;
        // aDataReplyAddsAPoint compares time(0) with now().
        clock.time = clock.time.addMSecs(ms);
        const QByteArray request = tick();
        // Only a register read (function 3) from start address 0 is the channel-data request.
        // Anything else means the fixture is out of step with the console's poll order, and qFatal
        // stops the run rather than answering the wrong request.
        if (startOf(request) != 0 || functionOf(request) != 3)
            qFatal("no channel-data request");
        // The reply's address must match the polled module; aNewModuleStartsNewSeries passes 2
        // after running on address 2.
        answer(registerReply(values, address));
    }
    // Milliseconds since the epoch, the unit the trend's times and ranges use.
    qint64 now() const { return clock.time.toMSecsSinceEpoch(); }

    // `count` readings straight into the module state, `ms` apart, channel n
    // reading base + n.
    void readings(int count, int ms, int base = 0) {
        for (int i = 0; i < count; ++i) {
            // Bypasses the ports: each Measured goes straight into the module state, which the
            // trend records like a reply. With base 100, reading i = 5 gives channel 2 the value
            // 107.
            clock.time = clock.time.addMSecs(ms);
            decoded::Measured m;
            // Eight channels and no cold junction, so the ninth series stays None.
            // hiddenSeriesAreNotDrawn, markersGiveTimeAndValueDifferences and the export test rely
            // on that.
            m.channelCount = 8;
            for (int n = 0; n < 8; ++n)
                m.channels[size_t(n)] = qint16(base + i + n);
            module.apply(m);
        }
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        // The QFile closes when it goes out of scope, so the bytes are on disk before the returned
        // path is opened.
        return path;
    }
    // QTRY runs the event loop while it waits, which lets the load thread's result reach the
    // trend; it fails after 20 s.
    void waitForLoad() { QTRY_VERIFY_WITH_TIMEOUT(!trend.isLoading(), 20000); }
};

QList<quint16> words(std::initializer_list<int> values) {
    QList<quint16> w;
    // The qint16 cast turns negative readings into two's-complement register words, for example
    // -15 becomes 65521, as the module would send them.
    for (int v : values)
        w << quint16(qint16(v));
    return w;
}

} // namespace

// Each slot builds its own TrendFixture, so no state carries from one test to the next.
class TrendTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- live readings

    void aDataReplyAddsAPoint() {
        TrendFixture f;
        f.runOn(QStringLiteral("1"));
        // Nothing is recorded while the start-up reads run.
        QVERIFY(f.trend.live().isEmpty());
        f.dataReply(words({100, 200, -15, 0, 5, 6, 7, 8}));
        QCOMPARE(f.trend.live().size(), qsizetype(1));
        QCOMPARE(f.trend.live().time(0), f.now());
        // Eight register words fill the eight channels; the ninth slot, the cold junction, stays
        // None.
        QCOMPARE(f.trend.live().values(0), (Values{100, 200, -15, 0, 5, 6, 7, 8, None}));
        f.dataReply(words({101, 201, -16, 1, 6, 7, 8, 9}));
        QCOMPARE(f.trend.live().size(), qsizetype(2));
        // value(reading, series): the second reading's channel 2.
        QCOMPARE(f.trend.live().value(1, 2), -16);
        QVERIFY(f.trend.seriesPresent(0));
        QVERIFY(!f.trend.seriesPresent(8));
    }

    void aModelThreeReplyCarriesTheColdJunction() {
        TrendFixture f;
        // Model 3 is set before the run, so the twelve-word reply below is read with its twelfth
        // word as the ninth series.
        f.module.edit().DeviceModel = 3;
        f.runOn(QStringLiteral("1"));
        QSignalSpy changed(&f.trend, &TrendController::changed);
        // Twelve registers: the channels, status, alarms, outputs, cold junction.
        f.dataReply(words({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, -40}));
        QCOMPARE(f.trend.live().values(0), (Values{1, 2, 3, 4, 5, 6, 7, 8, -40}));
        QVERIFY(f.trend.seriesPresent(8));
        // At least one rather than exactly one, since other changes may be signalled as well.
        QVERIFY(changed.count() >= 1); // the cold junction's box appears
    }

    void otherRepliesAddNothing() {
        TrendFixture f;
        f.run(QStringLiteral("1"));
        // The start-up reads: module control, calibration, parallel-port
        // time, sensors, system, identification, outputs, inputs.
        for (int i = 0; i < 8; ++i) {
            const QByteArray request = f.tick();
            if (TrendFixture::functionOf(request) == 3)
                f.answer(registerReply(QList<quint16>(quint8(request[5]), 1)));
        }
        QVERIFY(f.trend.live().isEmpty());
    }

    void aShortReplyLeavesTheOtherChannelsEmpty() {
        TrendFixture f;
        decoded::Measured m;
        // Three channels reported: channels 3 to 7 and the cold junction read None.
        m.channelCount = 3;
        m.channels = {7, 8, 9};
        f.module.apply(m);
        QCOMPARE(f.trend.live().values(0), (Values{7, 8, 9, None, None, None, None, None, None}));
    }

    void recordingGoesOnWithTheWindowClosed() {
        TrendFixture f;
        // Not active means the window is closed. Readings are still recorded, but no redraw is
        // signalled until setActive(true) draws once, ending at the newest reading.
        QVERIFY(!f.trend.isActive());
        QSignalSpy redrawn(&f.trend, &TrendController::redrawn);
        f.readings(50, 200);
        QCOMPARE(f.trend.live().size(), qsizetype(50));
        QCOMPARE(redrawn.count(), 0);
        f.trend.setActive(true);
        QCOMPARE(redrawn.count(), 1);
        QCOMPARE(f.trend.timeRange().to, f.now());
    }

    void aNewModuleStartsNewSeries() {
        TrendFixture f;
        f.runOn(QStringLiteral("1"));
        f.dataReply(words({1, 2, 3, 4, 5, 6, 7, 8}));
        // A marker is placed so the test can check that it survives a rerun on the same module and
        // is cleared by a different one.
        f.trend.placeMarker(Marker::A, f.now());
        // Run again on the same module: the series go on.
        f.runOn(QStringLiteral("1"));
        f.dataReply(words({2, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(f.trend.live().size(), qsizetype(2));
        QVERIFY(f.trend.marker(Marker::A));
        // Another address: the old module's points are gone.
        f.runOn(QStringLiteral("2"));
        QVERIFY(f.trend.live().isEmpty());
        QVERIFY(!f.trend.seriesPresent(0));
        QVERIFY(!f.trend.marker(Marker::A));
        f.dataReply(words({9, 9, 9, 9, 9, 9, 9, 9}), 200, 2);
        QCOMPARE(f.trend.live().size(), qsizetype(1));
        QCOMPARE(f.trend.live().value(0, 0), 9);
        // A module of the scan's list on another line is another module too.
        f.console.setPortName(QStringLiteral("COM2"));
        f.runOn(QStringLiteral("2"));
        QVERIFY(f.trend.live().isEmpty());
    }

    void theLogAndTheTrendHoldTheSameReadings() {
        TrendFixture f;
        f.module.edit().DeviceModel = 3;
        f.runOn(QStringLiteral("1"));
        QVERIFY(f.console.startLog(f.dir.filePath(QStringLiteral("same.DAT"))));
        // Replies are 1000 ms apart, so the times stay on whole seconds and match the log's times
        // exactly. The twelfth word, 250 + i, is the cold junction.
        for (int i = 0; i < 20; ++i)
            f.dataReply(words({i, -i, 2 * i, 3, 4, 5, 6, 7, 0, 0, 0, 250 + i}), 1000);
        f.console.stopLog();
        const DataLogContents log = readDataLog(f.dir.filePath(QStringLiteral("same.DAT")));
        // One log record per trend reading; each is compared value by value and time by time.
        QCOMPARE(log.records, f.trend.live().size());
        for (qsizetype i = 0; i < log.records; ++i) {
            QCOMPARE(log.history.values(i), f.trend.live().values(i));
            QCOMPARE(log.history.time(i), f.trend.live().time(i)); // whole seconds here
        }
    }

    // ---- the view

    void spansFollowTheNewestReading_data() {
        QTest::addColumn<int>("span");
        QTest::addColumn<qint64>("length");
        QTest::newRow("1 分钟") << int(Span::OneMinute) << qint64(60000);
        QTest::newRow("10 分钟") << int(Span::TenMinutes) << qint64(600000);
        QTest::newRow("1 小时") << int(Span::OneHour) << qint64(3600000);
        // -1 stands for the whole history: the view then starts at the first reading.
        QTest::newRow("全部") << int(Span::All) << qint64(-1);
    }

    void spansFollowTheNewestReading() {
        QFETCH(int, span);
        QFETCH(qint64, length);
        TrendFixture f;
        QCOMPARE(TrendController::spanNames(),
                 (QStringList{"1 分钟", "10 分钟", "1 小时", "全部"}));
        f.trend.setActive(true);
        // 7200 readings a second apart, longer than every finite span, so each span ends at now()
        // and starts exactly its length earlier.
        f.readings(2 * 3600, 1000); // two hours, a reading a second
        f.trend.setSpan(Span(span));
        f.trend.redrawNow();
        const auto r = f.trend.timeRange();
        QCOMPARE(r.to, f.now());
        QCOMPARE(r.from, length > 0 ? f.now() - length : f.trend.live().firstTime());
        QVERIFY(f.trend.isFollowing());
        // The next reading moves the view.
        f.readings(1, 1000);
        f.trend.redrawNow();
        QCOMPARE(f.trend.timeRange().to, f.now());
    }

    void theViewStartsWhereTheReadingsStartAndGrowsToTheSpan_data() {
        QTest::addColumn<int>("span");
        QTest::newRow("1 分钟") << int(Span::OneMinute);
        QTest::newRow("10 分钟") << int(Span::TenMinutes);
        QTest::newRow("1 小时") << int(Span::OneHour);
    }
    void theViewStartsWhereTheReadingsStartAndGrowsToTheSpan() {
        QFETCH(int, span);
        const qint64 length = TrendController::spanLength(Span(span));
        TrendFixture f;
        f.trend.setSpan(Span(span));
        f.trend.setActive(true);
        // A single reading gives a one-second view, from the reading to 1000 ms after it.
        f.readings(1, 300);
        f.trend.redrawNow();
        const qint64 first = f.trend.live().firstTime();
        // One reading: a second from it.
        QCOMPARE(f.trend.timeRange().from, first);
        QCOMPARE(f.trend.timeRange().to, first + 1000);
        // Less than the span: the readings fill the chart.
        f.readings(int(length / 2 / 300), 300);
        f.trend.redrawNow();
        QCOMPARE(f.trend.timeRange().from, first);
        QCOMPARE(f.trend.timeRange().to, f.now());
        // Once they cover the span, the span of the newest.
        f.readings(int(length / 300), 300);
        f.trend.redrawNow();
        QCOMPARE(f.trend.timeRange().to, f.now());
        QCOMPARE(f.trend.timeRange().from, f.now() - length);
    }

    // Polling stopped or a module silent: the line stops and starts again.
    void aStretchWithoutRepliesIsAGapInTheLines_data() {
        // True: polling stops and restarts 40 s later. False: polling goes on, but every request
        // times out.
        QTest::addColumn<bool>("stopped"); // else the module does not answer
        QTest::newRow("polling stopped") << true;
        QTest::newRow("module silent") << false;
    }
    void aStretchWithoutRepliesIsAGapInTheLines() {
        QFETCH(bool, stopped);
        TrendFixture f;
        f.trend.setActive(true);
        f.runOn(QStringLiteral("1"));
        for (int i = 0; i < 20; ++i)
            f.dataReply(words({100 + i, 200, 300, 400, 500, 600, 700, 800}), 300);
        const qint64 lastBefore = f.now();
        if (stopped) {
            f.console.stop();
            f.clock.time = f.clock.time.addSecs(40);
            f.runOn(QStringLiteral("1"));
        } else {
            // Requests go out, nothing comes back for 40 s.
            for (int i = 0; i < 40 / 0.3; ++i) {
                f.clock.time = f.clock.time.addMSecs(300);
                f.tick();
                f.timeOut();
            }
        }
        for (int i = 0; i < 20; ++i)
            f.dataReply(words({120 + i, 200, 300, 400, 500, 600, 700, 800}), 300);
        f.trend.redrawNow();
        // Only the 20 replies before and the 20 after are recorded; the gap adds no reading.
        QCOMPARE(f.trend.live().size(), qsizetype(40));
        const qint64 firstAfter = f.trend.live().time(20);
        QVERIFY(firstAfter - lastBefore > 30000);
        for (int s = 0; s < 8; ++s) {
            const QList<QPointF>& line = f.trend.plot().points[size_t(s)];
            // Each of the eight channel lines has exactly one break point. The points on either
            // side of it are the last reading before the gap and the first after it.
            QCOMPARE(std::count_if(line.begin(), line.end(), isBreak), 1);
            const auto at = std::find_if(line.begin(), line.end(), isBreak) - line.begin();
            QCOMPARE(line[at - 1].x(), double(lastBefore));
            QCOMPARE(line[at + 1].x(), double(firstAfter));
        }
        // Readings at the usual pace are one line.
        f.readings(100, 300);
        f.trend.zoomTo(firstAfter, f.now());
        f.trend.redrawNow();
        QCOMPARE(std::count_if(f.trend.plot().points[0].begin(), f.trend.plot().points[0].end(),
                               isBreak),
                 0);
    }

    void theValueAxisSaysWhatTheReadingsAre_data() {
        QTest::addColumn<bool>("converted");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("title");
        QTest::newRow("nothing known")
            << false << QString() << QStringLiteral("实时测量（模块读数，未换算）");
        QTest::newRow("a unit: the readings are in it")
            << false << QStringLiteral("°C") << QStringLiteral("实时测量（°C）");
        QTest::newRow("a scale and a unit: the raw readings drawn")
            << true << QStringLiteral("°C")
            << QStringLiteral("实时测量（模块读数，未换算；换算值单位 °C）");
    }
    void theValueAxisSaysWhatTheReadingsAre() {
        QFETCH(bool, converted);
        QFETCH(QString, unit);
        QFETCH(QString, title);
        // The default title, used when the line setup knows nothing about the module.
        QCOMPARE(TrendController::valueTitle(), QStringLiteral("实时测量（模块读数，未换算）"));
        TrendFixture f;
        LineSetup line;
        // The setup is for the console's own port and lists one module. The run on address 1 takes
        // its unit and conversion; the run on address 2 finds no entry.
        line.port = f.console.portName();
        ModuleSettings m;
        m.converted = converted;
        // A scale only when converted, so the third row draws raw readings and names the converted
        // unit.
        if (converted)
            m.scale.fill(0.1);
        m.unit = unit;
        line.modules = {m};
        f.console.takeLineSetup(line);
        f.runOn(QStringLiteral("1"));
        QCOMPARE(f.trend.axisTitle(), title);
        // Another module, of which the setup knows nothing.
        f.runOn(QStringLiteral("2"));
        QCOMPARE(f.trend.axisTitle(), TrendController::valueTitle());
    }

    void pauseStopsFollowingWhileRecordingGoesOn() {
        TrendFixture f;
        f.trend.setActive(true);
        f.readings(100, 200);
        QCOMPARE(f.trend.pauseText(), QStringLiteral("暂停"));
        QSignalSpy changed(&f.trend, &TrendController::changed);
        f.trend.togglePause();
        QVERIFY(f.trend.isPaused());
        QVERIFY(!f.trend.isFollowing());
        QCOMPARE(f.trend.pauseText(), QStringLiteral("继续"));
        // One changed signal per toggle, so the button text can follow the pause state.
        QCOMPARE(changed.count(), 1);
        f.trend.redrawNow();
        // The range is kept from the paused redraw; 100 more readings (200 in all) must not move
        // it.
        const auto frozen = f.trend.timeRange();
        f.readings(100, 200);
        QCOMPARE(f.trend.live().size(), qsizetype(200));
        f.trend.redrawNow();
        QCOMPARE(f.trend.timeRange().to, frozen.to);
        QCOMPARE(f.trend.timeRange().from, frozen.from);
        f.trend.togglePause();
        QVERIFY(!f.trend.isPaused());
        QCOMPARE(f.trend.pauseText(), QStringLiteral("暂停"));
        f.trend.redrawNow();
        // Unpausing follows the newest reading again.
        QCOMPARE(f.trend.timeRange().to, f.now());
    }

    void zoomPanAndReset() {
        TrendFixture f;
        f.trend.setActive(true);
        // 600 readings a second apart, with channel n reading 100 + i + n.
        f.readings(600, 1000, 100);
        const qint64 end = f.now();
        // The value pair is given high first: 150 becomes the top, 120 the bottom. Zooming pauses
        // the view and stops following.
        f.trend.zoomTo(end - 60000, end - 30000, std::pair{150.0, 120.0});
        f.trend.redrawNow();
        QVERIFY(!f.trend.isFollowing());
        QVERIFY(f.trend.isPaused());
        QCOMPARE(f.trend.timeRange().from, end - 60000);
        QCOMPARE(f.trend.timeRange().to, end - 30000);
        QCOMPARE(f.trend.valueRange().low, 120.0);
        QCOMPARE(f.trend.valueRange().high, 150.0);
        // Dragging moves both ranges; the wheel scales time around the pointer.
        f.trend.panBy(-10000, 5);
        f.trend.redrawNow();
        QCOMPARE(f.trend.timeRange().from, end - 70000);
        QCOMPARE(f.trend.valueRange().low, 125.0);
        // Halving around end-60000 keeps the pointer's point fixed: from = -60000 - (10000 * 0.5)
        // = -65000 and to = -60000 + (20000 * 0.5) = -50000, both relative to end.
        f.trend.zoomAround(end - 60000, 0.5);
        f.trend.redrawNow();
        QCOMPARE(f.trend.timeRange().from, end - 65000);
        QCOMPARE(f.trend.timeRange().to, end - 50000);
        // Recording goes on; the zoomed view stays.
        f.readings(5, 1000);
        f.trend.redrawNow();
        QCOMPARE(f.trend.timeRange().to, end - 50000);
        // 复位: following again, values fitted.
        f.trend.reset();
        f.trend.redrawNow();
        QVERIFY(f.trend.isFollowing());
        QVERIFY(!f.trend.isPaused());
        QCOMPARE(f.trend.timeRange().to, f.now());
        const auto v = f.trend.valueRange();
        QVERIFY(v.low <= f.trend.plot().values.min);
        QVERIFY(v.high >= f.trend.plot().values.max);
        QVERIFY(v.ticks >= 2);
    }

    void zoomStaysWithinLimits() {
        TrendFixture f;
        f.readings(10, 1000);
        // A zero-width zoom is widened to at least 100 ms.
        f.trend.zoomTo(f.now(), f.now());
        f.trend.redrawNow();
        QVERIFY(f.trend.timeRange().to - f.trend.timeRange().from >= 100);
        // A huge factor is capped at 400 days.
        f.trend.zoomAround(f.now(), 1e12);
        f.trend.redrawNow();
        QVERIFY(f.trend.timeRange().to - f.trend.timeRange().from <= 400LL * 24 * 3600 * 1000);
        // A factor of 0 is only called, so the test checks that it runs without failing.
        f.trend.zoomAround(f.now(), 0); // nothing
    }

    void valuesEndOnRoundNumbers() {
        TrendFixture f;
        // Reading i of channel n is 207 + i + n, 207 to 223. The range rounds out to 205 to 225,
        // with ticks at 205, 210, 215, 220 and 225.
        f.readings(10, 1000, 207); // 207 .. 223
        f.trend.redrawNow();
        const auto v = f.trend.valueRange();
        QCOMPARE(v.low, 205.0);
        QCOMPARE(v.high, 225.0);
        QCOMPARE(v.ticks, 5);
    }

    void hiddenSeriesAreNotDrawn() {
        TrendFixture f;
        f.readings(100, 200);
        f.trend.redrawNow();
        QVERIFY(!f.trend.plot().points[3].isEmpty());
        // A hidden series is left out of the plot points and its bit in drawnSeries is cleared.
        // Bit 8 is also clear because these readings have no cold junction.
        f.trend.setSeriesShown(3, false);
        f.trend.redrawNow();
        QVERIFY(f.trend.plot().points[3].isEmpty());
        QVERIFY(!f.trend.drawnSeries().test(3));
        QVERIFY(!f.trend.drawnSeries().test(8)); // no cold junction
        QVERIFY(f.trend.drawnSeries().test(0));
    }

    void redrawsAtMostFiveTimesASecond() {
        TrendFixture f;
        f.trend.setSpan(Span::OneMinute);
        f.trend.setColumns(800);
        f.trend.setActive(true);
        QSignalSpy redrawn(&f.trend, &TrendController::redrawn);
        // A real-time clock and qWait, because the redraw limit is kept by the event loop's
        // timers, not by the fixture's clock.
        QElapsedTimer clock;
        clock.start();
        // Readings every 20 ms for 1.5 s: one redraw per 200 ms at most
        // (following, per 500 ms).
        while (clock.elapsed() < 1500) {
            f.readings(1, 20);
            QTest::qWait(20);
        }
        // Waits past one following interval so that a pending redraw runs, which must show the
        // last reading.
        QTest::qWait(TrendController::FollowingRedrawInterval + 100);
        const double seconds = clock.elapsed() / 1000.0;
        // For about 2.1 s this allows at most 11 redraws (five a second, plus one). The next check
        // bounds them by the following interval too.
        QVERIFY2(redrawn.count() <= int(seconds * 5) + 1,
                 qPrintable(QString::number(redrawn.count())));
        QVERIFY(redrawn.count() <=
                int(seconds * 1000 / TrendController::FollowingRedrawInterval) + 1);
        QVERIFY(redrawn.count() >= 2);
        // The last reading is drawn.
        QCOMPARE(f.trend.timeRange().to, f.now());
    }

    void aSlowViewRedrawsOncePerColumn() {
        TrendFixture f;
        // An hour over 800 columns is 3600000 / 800 = 4500 ms a column; the following interval is
        // 9000 ms, two such columns.
        f.trend.setSpan(Span::OneHour); // 4.5 s a column on 800
        QCOMPARE(f.trend.followingInterval(), 9000);
        // An hour of readings already: the view is the whole span.
        f.readings(3601, 1000);
        QCOMPARE(f.trend.followingInterval(), 9000);
        f.trend.setColumns(800);
        f.trend.setActive(true);
        QSignalSpy redrawn(&f.trend, &TrendController::redrawn);
        // 25 readings in about half a second of real time, well inside one 9 s interval, so at
        // most one redraw.
        for (int i = 0; i < 25; ++i) {
            f.readings(1, 200);
            QTest::qWait(20);
        }
        QVERIFY2(redrawn.count() <= 1, qPrintable(QString::number(redrawn.count())));
        // A change of the view is drawn at once again.
        f.trend.setSeriesShown(2, false);
        QTRY_VERIFY(redrawn.count() >= 1 && !f.trend.plot().points[0].isEmpty());
    }

    // ---- the pointer and the markers

    void thePointerFindsTheNearestReading() {
        TrendFixture f;
        f.readings(10, 1000, 100); // channel n reads 100 + i + n
        const qint64 t5 = f.trend.live().time(5);
        // t5 + 300 is nearest reading 5. There the channels read 105 to 112, and 107.2 is closest
        // to channel 2's 107.
        auto p = f.trend.nearest(t5 + 300, 107.2);
        QVERIFY(p);
        QCOMPARE(p->time, t5);
        QCOMPARE(p->series, 2); // 105 + 2
        QCOMPARE(p->value, 107);
        // t5 + 700 is nearer reading 6 (t5 + 1000). Channel 0, reading 106 there, is the one
        // closest to 0.
        p = f.trend.nearest(t5 + 700, 0);
        QCOMPARE(p->time, t5 + 1000);
        QCOMPARE(p->series, 0);
        f.trend.setSeriesShown(0, false);
        // With channel 0 hidden, channel 1 becomes the nearest.
        QCOMPARE(f.trend.nearest(t5, 0)->series, 1);
        // An empty history gives no point.
        QVERIFY(!TrendFixture().trend.nearest(0, 0));
    }

    void markersGiveTimeAndValueDifferences() {
        TrendFixture f;
        f.readings(30, 1000, 100);
        QSignalSpy markers(&f.trend, &TrendController::markersChanged);
        const qint64 t3 = f.trend.live().time(3);
        const qint64 t13 = f.trend.live().time(13);
        // Markers snap to the nearest reading: t3 + 420 to t3 and t13 - 300 to t13, one
        // markersChanged each.
        f.trend.placeMarker(Marker::A, t3 + 420); // on the nearest reading
        f.trend.placeMarker(Marker::B, t13 - 300);
        QCOMPARE(markers.count(), 2);
        QCOMPARE(*f.trend.marker(Marker::A), t3);
        QCOMPARE(*f.trend.marker(Marker::B), t13);
        // The difference is shown in seconds with three decimals, and the sign is kept.
        QCOMPARE(TrendController::durationText(t13 - t3), QStringLiteral("10.000 秒"));
        QCOMPARE(TrendController::durationText(-1250), QStringLiteral("-1.250 秒"));
        f.trend.setSeriesShown(4, false);
        const auto rows = f.trend.markerRows();
        // Row 4 is channel 5 because channel 4 is hidden: 100 + 3 + 5 = 108 at A and 118 at B.
        QCOMPARE(rows.size(), 7); // channels 0..7 but 4; no cold junction
        QCOMPARE(rows[0].series, 0);
        QCOMPARE(*rows[0].atA, 103);
        QCOMPARE(*rows[0].atB, 113);
        QCOMPARE(rows[4].series, 5);
        QCOMPARE(*rows[4].atA, 108);
        QCOMPARE(*rows[4].atB, 118);
        // Clearing also empties the rows' values at the markers.
        f.trend.clearMarkers();
        QVERIFY(!f.trend.marker(Marker::A));
        QVERIFY(!f.trend.markerRows()[0].atA);
    }

    // ---- files

    void aLogOpensThroughTheDialog() {
        TrendFixture f;
        // These live readings stay in the live history and must not appear among the file's
        // records.
        f.readings(5, 1000); // live readings: not mixed in
        QByteArray log = QStringLiteral("2026年12月12日    23:59:58\r\n").toUtf8();
        const QDateTime t(QDate(2026, 12, 12), QTime(23, 59, 58));
        for (int i = 0; i < 5; ++i)
            log += logRecord(t.addSecs(i), {i, 1, 2, 3, 4, 5, 6, 7, -i}, qint16(-i), true).toUtf8();
        log += "garbage\r\nmore garbage\r\n";
        const QString path = f.writeFile(QStringLiteral("RUN1.DAT"), log);
        f.dialogs.answers.push_back(path);
        f.trend.setActive(true);
        QSignalSpy changed(&f.trend, &TrendController::changed);
        f.trend.openLogFile();
        QCOMPARE(f.dialogs.titles.last(), QStringLiteral("打开记录文件"));
        QVERIFY(f.dialogs.filters.last().contains(QStringLiteral("*.DAT")));
        // Still loading right after the call, since the file is read on a thread of its own.
        QVERIFY(f.trend.isLoading());
        f.waitForLoad();
        QVERIFY(f.trend.showingFile());
        QCOMPARE(f.trend.fileName(), path);
        QCOMPARE(f.trend.title(), QStringLiteral("趋势图 - RUN1.DAT"));
        QCOMPARE(f.trend.shown().size(), qsizetype(5));
        QVERIFY(f.trend.seriesPresent(8));
        // A file is shown whole, whatever span was chosen.
        QCOMPARE(f.trend.span(), Span::All);
        QCOMPARE(f.prompts.messages.last(), QStringLiteral("跳过 2 行无法识别的内容"));
        QCOMPARE(f.prompts.titles.last(), QStringLiteral("趋势图"));
        QVERIFY(changed.count() >= 1);
        f.trend.redrawNow();
        QCOMPARE(f.trend.timeRange().from, t.toMSecsSinceEpoch());
        // The view runs from the first record to the last, four seconds later.
        QCOMPARE(f.trend.timeRange().to, t.addSecs(4).toMSecsSinceEpoch());
        // Live readings go on into their own history meanwhile.
        f.readings(3, 1000);
        // Live recording goes on while the file is shown: 5 + 3 = 8 live readings.
        QCOMPARE(f.trend.live().size(), qsizetype(8));
        QCOMPARE(f.trend.shown().size(), qsizetype(5));
        // Back to the live readings.
        f.trend.showLive();
        QVERIFY(!f.trend.showingFile());
        QCOMPARE(f.trend.title(), QStringLiteral("趋势图"));
        QCOMPARE(f.trend.shown().size(), qsizetype(8));
    }

    void aWholeLogNeedsNoMessage() {
        TrendFixture f;
        const QString path = f.writeFile(QStringLiteral("EMPTY.DAT"), QByteArray());
        // openLog takes the path directly, without the dialog. An empty file gives an empty view
        // and no message.
        f.trend.openLog(path);
        f.waitForLoad();
        QVERIFY(f.trend.showingFile());
        QVERIFY(f.trend.shown().isEmpty());
        QVERIFY(f.prompts.messages.isEmpty());
        f.trend.redrawNow(); // nothing to draw, and no harm
        QVERIFY(f.trend.plot().points[0].isEmpty());
    }

    void cancelOpensNothing() {
        TrendFixture f;
        // No scripted answer, so the dialog is cancelled: nothing loads and the live view stays.
        f.trend.openLogFile(); // no answer scripted: Cancel
        QVERIFY(!f.trend.isLoading());
        QVERIFY(!f.trend.showingFile());
    }

    void aFileThatCannotBeOpenedIsReported() {
        TrendFixture f;
        const QString missing = f.dir.filePath(QStringLiteral("missing.DAT"));
        // The failed load ends with a message naming the path and the system's reason, and the
        // live view stays.
        f.trend.openLog(missing);
        f.waitForLoad();
        QVERIFY(!f.trend.showingFile());
        QCOMPARE(f.prompts.messages.last(),
                 QStringLiteral("无法打开记录文件%1: 文件或目录不存在").arg(missing));
    }

    void aLoadUnderWayEndsWithTheWindowsEngine() {
        // The program ends while a long log is read: the reading stops, and
        // nothing it found reaches an engine that is gone (the sanitizers
        // would see it).
        QTemporaryDir dir;
        QByteArray log = QStringLiteral("2026年12月12日    00:00:00\r\n").toUtf8();
        const QByteArray line = logRecord(QDateTime(QDate(2026, 12, 12), QTime(0, 0, 0)),
                                          {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, true)
                                    .toUtf8();
        for (int i = 0; i < 100000; ++i)
            log += line;
        QFile file(dir.filePath(QStringLiteral("LONG.DAT")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The whole log must reach the disk, or the load could finish before the fixture is
        // destroyed.
        QCOMPARE(file.write(log), log.size());
        file.close();
        {
            TrendFixture f;
            f.trend.openLog(file.fileName());
            // The fixture is destroyed at the end of this block while the load is still running.
            QVERIFY(f.trend.isLoading());
        }
        QCoreApplication::processEvents(); // a finished reading's notice, had one been queued
    }

    void aLargeLogReportsItsProgress() {
        TrendFixture f;
        QByteArray log = QStringLiteral("2026年12月12日    00:00:00\r\n").toUtf8();
        const QDateTime t(QDate(2026, 12, 12), QTime(0, 0, 0));
        const QByteArray line = logRecord(t, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, true).toUtf8();
        // 300000 records, enough for a load that may last over half a second.
        for (int i = 0; i < 300000; ++i)
            log += line;
        const QString path = f.writeFile(QStringLiteral("BIG.DAT"), log);
        QSignalSpy progress(&f.trend, &TrendController::loadProgress);
        f.trend.openLog(path);
        // A second open while the first load runs; afterwards the view holds a single copy, 300000
        // records.
        f.trend.openLog(path); // one load at a time
        f.waitForLoad();
        QCOMPARE(f.trend.shown().size(), qsizetype(300000));
        // Shown only when the load took longer than half a second, and then
        // hidden at the end.
        if (!progress.isEmpty()) {
            QCOMPARE(progress.first().at(0).toBool(), true);
            QCOMPARE(progress.last().at(0).toBool(), false);
        }
    }

    void exportWritesTheReadingsInView() {
        TrendFixture f;
        f.trend.setActive(true);
        // 120 s of readings, with a one-minute view and channel 1 hidden.
        f.readings(120, 1000);
        f.trend.setSpan(Span::OneMinute);
        f.trend.setSeriesShown(1, false);
        f.trend.redrawNow();
        const QString path = f.dir.filePath(QStringLiteral("out"));
        // The answer has no extension, so the export writes to the path with ".csv" added.
        f.dialogs.answers.push_back(path);
        f.trend.exportData();
        QCOMPARE(f.dialogs.titles.last(), QStringLiteral("导出数据"));
        QCOMPARE(f.dialogs.proposals.last(), QStringLiteral("趋势数据.csv"));
        QFile file(path + QStringLiteral(".csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Lines end in CRLF, so splitting on '\n' leaves a '\r' at the end of each one.
        QCOMPARE(lines.first(), trendCsvHeader().toLatin1() + '\r');
        // A minute at a reading a second, both ends included.
        QCOMPARE(lines.size() - 2, 61);
        const auto [first, end] = f.trend.readingsInView();
        QCOMPARE(end - first, qsizetype(61));
        // chopped(1) drops the '\r'. Cell 0 is the time and cells 1 to 9 are the series; hidden
        // and absent series are left empty.
        const QList<QByteArray> cells = lines[1].chopped(1).split(',');
        QCOMPARE(cells[0], trendCsvTime(f.trend.live().time(first)).toLatin1());
        QCOMPARE(cells[1].toInt(), f.trend.live().value(first, 0));
        QVERIFY(cells[2].isEmpty()); // hidden
        QVERIFY(cells[9].isEmpty()); // no cold junction
    }

    void anExportThatFailsIsReported() {
        TrendFixture f;
        f.readings(3, 1000);
        // A directory that does not exist, so the write fails and is reported.
        f.dialogs.answers.push_back(QStringLiteral("/nonexistent/dir/x.csv"));
        f.trend.exportData();
        QVERIFY(f.prompts.messages.last().startsWith(QStringLiteral("导出数据失败")));
        f.trend.exportData(); // Cancel: nothing
        // The second export has no answer left and is cancelled, so no second message is shown.
        QCOMPARE(f.prompts.messages.size(), 1);
    }

    void thePictureIsWrittenWhereTheUserSays() {
        TrendFixture f;
        QStringList written;
        // The writer records each path it is given and fails for any path containing "bad".
        auto writer = [&written](const QString& path) {
            written << path;
            return !path.contains(QStringLiteral("bad"));
        };
        // The four answers: without an extension, with an upper-case extension, a path that fails,
        // and an empty answer that cancels.
        f.dialogs.answers = {QStringLiteral("/tmp/chart"), QStringLiteral("/tmp/chart.PNG"),
                             QStringLiteral("/tmp/bad.png"), QString()};
        f.trend.saveImage(writer);
        f.trend.saveImage(writer);
        f.trend.saveImage(writer);
        f.trend.saveImage(writer); // Cancel
        // ".png" is added only when the answer has no extension; the upper-case ".PNG" is kept as
        // it is. Cancel calls the writer no more.
        QCOMPARE(written, (QStringList{"/tmp/chart.png", "/tmp/chart.PNG", "/tmp/bad.png"}));
        QCOMPARE(f.dialogs.titles.last(), QStringLiteral("保存图片"));
        QCOMPARE(f.dialogs.proposals.last(), QStringLiteral("趋势图.png"));
        QCOMPARE(f.prompts.messages, QStringList{QStringLiteral("图片/tmp/bad.png无法保存")});
    }
};

// A test main with no GUI application, and the moc output included for the Q_OBJECT class defined
// in this file.
QTEST_GUILESS_MAIN(TrendTest)
#include "tst_trend.moc"
