// The trend chart's figures: how long a *.DAT log of a million records takes
// to open and draw, and what a redraw of the live chart costs.
//   QT_QPA_PLATFORM=offscreen qrx-bench-trend [--records N] [--runs N]
// Prints Markdown tables (see docs/performance.md).
#include "controllers/filedialogs.h"
#include "controllers/prompts.h"
#include "controllers/trendcontroller.h"
#include "model/clock.h"
#include "model/datalog.h"
#include "model/datalogreader.h"
#include "model/modulestate.h"
#include "model/trenddecimation.h"
#include "views/trendwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Answers every message with Ok and every input with an empty text, so nothing waits for a person.
class NoPrompts final : public qrx::Prompts {
public:
    Answer message(const QString&, const QString&, Buttons) override { return Answer::Ok; }
    QString input(const QString&, const QString&, const QString&) override { return {}; }
};

// Every file name comes back empty, and a parameter file choice is answered at once with an empty
// value.
class NoDialogs final : public qrx::FileDialogs {
public:
    QString openFileName(const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    void chooseParameterFile(qrx::ParameterFileKind, FileAnswer answer) override { answer({}); }
};

// Returns whatever the time field holds; the live part below moves it 200 ms for each reading.
class FixedClock final : public qrx::Clock {
public:
    QDateTime now() const override { return time; }
    QDateTime time{QDate(2026, 12, 12), QTime(0, 0, 0)};
};

// CPU time of the whole process, all threads, in milliseconds.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// A model-3 log as the console writes it, five records a second (the
// fastest polling).
void writeLog(const QString& path, int records) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    const QDateTime start(QDate(2026, 12, 12), QTime(0, 0, 0));
    // The log opens and closes with a clock line; the records are 200 ms apart, so the closing
    // line falls at start plus records × 200 ms.
    QByteArray text = (qrx::clockText(start) + QStringLiteral("\r\n")).toUtf8();
    for (int i = 0; i < records; ++i) {
        std::array<qint32, 9> v;
        for (int n = 0; n < 8; ++n)
            v[size_t(n)] = 200 + n * 20 + (i / 50 + n) % 37 - (i % 7);
        const qint16 aux = qint16(250 + i % 3);
        text += qrx::logRecord(start.addMSecs(qint64(i) * 200), v, aux, true).toUtf8();
        // The text is written out each time it passes 8 MiB (8,388,608 bytes), so a million
        // records never sit in memory at once.
        if (text.size() > (8 << 20)) {
            f.write(text);
            text.clear();
        }
    }
    text +=
        (qrx::clockText(start.addMSecs(qint64(records) * 200)) + QStringLiteral("\r\n")).toUtf8();
    f.write(text);
}

struct Figures {
    QList<double> values;
    void add(double v) { values.append(v); }
    // For an even count this takes the upper of the two middle values (index 2 of 4); an empty
    // list gives 0.
    double median() const {
        QList<double> s = values;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? 0 : s[s.size() / 2];
    }
    double max() const {
        return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    int records = 1'000'000;
    int runs = 5;
    const QStringList args = app.arguments();
    // The arguments are read in pairs; i + 1 < size makes sure a value follows, so a flag given
    // last is ignored, and a value that is not a number becomes 0.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--records"))
            records = args[i + 1].toInt();
        if (args[i] == QStringLiteral("--runs"))
            runs = args[i + 1].toInt();
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("BIG.DAT"));
    writeLog(path, records);
    const qint64 bytes = QFile(path).size();

    std::printf("Machine: %s, %d threads; Qt %s; %s\n\n", qPrintable(QSysInfo::prettyProductName()),
                QThread::idealThreadCount(), qVersion(), qPrintable(QSysInfo::kernelVersion()));
    std::printf("### Opening a *.DAT log of %d records (%.1f MB), %d runs\n\n", records,
                double(bytes) / 1e6, runs);

    // The reader alone, and the first decimation of the whole log.
    Figures read, decimate, open, openCpu;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const qrx::DataLogContents log = qrx::readDataLog(path);
        read.add(double(t.nsecsElapsed()) / 1e6);
        // A count that differs or any skipped record aborts the run, so the times are only kept
        // for a log read whole.
        if (log.records != records || log.skipped != 0)
            qFatal("read %lld records, %lld skipped", qint64(log.records), qint64(log.skipped));
        t.restart();
        // The whole time span of the log, decimated to 900 columns.
        const qrx::TrendPlot plot =
            qrx::decimate(log.history, log.history.firstTime(), log.history.lastTime(), 900);
        decimate.add(double(t.nsecsElapsed()) / 1e6);
    }

    // The whole way in the window: "打开记录文件" to the chart painted.
    qrx::ModuleState module;
    FixedClock clock;
    NoPrompts prompts;
    NoDialogs dialogs;
    qrx::TrendController trend({module, clock, prompts, dialogs});
    qrx::TrendWindow window(trend);
    window.resize(1100, 700);
    window.show();
    // The window is laid out before its chart is looked up by object name.
    QCoreApplication::processEvents();
    QWidget* chart = window.findChild<QWidget*>(QStringLiteral("TrendChart"));
    int progressShown = 0;
    // Counted over all the runs, so the count can exceed the number of runs; the report below caps
    // it there.
    QObject::connect(&trend, &qrx::TrendController::loadProgress,
                     [&](bool visible, int) { progressShown += visible ? 1 : 0; });
    double longestStall = 0;
    for (int r = 0; r < runs; ++r) {
        // Each run starts from the live view before the log is opened again.
        trend.showLive();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuMs();
        trend.openLog(path);
        // The window stays responsive: the event loop turns while the log loads.
        QElapsedTimer turn;
        // The event loop turns for at most 20 ms per call while the log loads; the longest turn is
        // kept as the stall.
        while (trend.isLoading()) {
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            longestStall = std::max(longestStall, double(turn.nsecsElapsed()) / 1e6);
        }
        trend.redrawNow();
        // The time runs from openLog to the chart painted, and the run aborts unless the window
        // shows every record.
        chart->repaint(); // painted, not only laid out
        open.add(double(t.nsecsElapsed()) / 1e6);
        openCpu.add(cpuMs() - cpu0);
        if (trend.shown().size() != records)
            qFatal("window shows %lld records", qint64(trend.shown().size()));
    }

    std::printf("| Step | median ms | max ms |\n|---|---|---|\n");
    std::printf("| Read and parse (reader alone, one thread) | %.0f | %.0f |\n", read.median(),
                read.max());
    std::printf("| Decimate the whole log to 900 columns | %.1f | %.1f |\n", decimate.median(),
                decimate.max());
    std::printf("| **Open and draw in the window** (dialog answered to chart painted) | **%.0f** | "
                "**%.0f** |\n",
                open.median(), open.max());
    std::printf("| CPU time of the whole process for the same | %.0f | %.0f |\n", openCpu.median(),
                openCpu.max());
    std::printf("\nLongest turn of the event loop while loading: %.1f ms; progress bar shown in "
                "%d of %d runs.\n\n",
                longestStall, progressShown > 0 ? int(std::min(progressShown, runs)) : 0, runs);

    // Live: a day of readings at the fastest polling, following.
    trend.showLive();
    // A full live history: LiveCapacity readings 200 ms apart, with the same value pattern as the
    // log.
    for (int i = 0; i < qrx::TrendHistory::LiveCapacity; ++i) {
        clock.time = clock.time.addMSecs(200);
        qrx::decoded::Measured m;
        m.channelCount = 8;
        for (int n = 0; n < 8; ++n)
            m.channels[size_t(n)] = qint16(200 + n * 20 + (i / 50 + n) % 37 - (i % 7));
        m.aux = qint16(250);
        module.apply(m);
    }
    std::printf("### A redraw of the live chart, following, %lld readings held\n\n",
                qint64(trend.live().size()));
    std::printf("| Span | points drawn | decimation ms | lines and axes set ms | painted ms | CPU "
                "ms a redraw | redraws a second | %% of one core |\n"
                "|---|---|---|---|---|---|---|---|\n");
    const QStringList names = qrx::TrendController::spanNames();
    // The four spans are tried in order, and each is printed under its name from spanNames().
    for (int s = 0; s < 4; ++s) {
        trend.setSpan(qrx::TrendController::Span(s));
        Figures dec, set, paint, cpu;
        // Each of the 30 redraws follows one new reading, so the chart is following.
        for (int r = 0; r < 30; ++r) {
            clock.time = clock.time.addMSecs(200);
            qrx::decoded::Measured m;
            m.channelCount = 8;
            m.aux = qint16(250);
            module.apply(m);
            const double c0 = cpuMs();
            QElapsedTimer t;
            t.start();
            const auto range = trend.timeRange();
            // The decimation alone, with the controller's own range, columns and drawn series, is
            // timed as redrawNow would do it.
            const qrx::TrendPlot alone = qrx::decimate(trend.live(), range.from, range.to,
                                                       trend.columns(), trend.drawnSeries());
            dec.add(double(t.nsecsElapsed()) / 1e6);
            const double c1 = cpuMs();
            t.restart();
            trend.redrawNow(); // the decimation again, and the window takes it
            // redrawNow decimates again, so the decimation time just measured is taken off to
            // leave the setting of lines and axes.
            set.add(double(t.nsecsElapsed()) / 1e6 - dec.values.last());
            t.restart();
            chart->repaint();
            paint.add(double(t.nsecsElapsed()) / 1e6);
            // The CPU time starts at c1, so it covers redrawNow and the paint but not the separate
            // decimation; c0 is not used.
            cpu.add(cpuMs() - c1);
            (void)c0;
        }
        qsizetype points = 0;
        for (const auto& p : trend.plot().points)
            points += p.size();
        // With a 200 ms following interval this gives 5 redraws a second; 2 ms of CPU each then
        // makes 10 ms a second, 1 % of one core.
        const double perSecond = 1000.0 / trend.followingInterval();
        std::printf("| %s | %lld | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f %% |\n",
                    qPrintable(names[s]), qint64(points), dec.median(), set.median(),
                    paint.median(), cpu.median(), perSecond, cpu.median() * perSecond / 10.0);
    }
    return 0;
}
