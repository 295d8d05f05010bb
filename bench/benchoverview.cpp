// qrx-bench-overview: the console program as main() builds it, with its
// overview ("总览") polling the modules of a line, for bench/overviewbench.py.
// After a warm-up it measures, over the given time, the process's CPU time,
// its resident memory (sampled), and each module's requests, readings and
// time-outs from the overview's engine. It prints one line "BENCH {json}"
// and ends.
#include "app/application.h"
#include "controllers/overviewcontroller.h"
#include "controllers/prompts.h"
#include "model/clock.h"
#include "tools/common/localzone.h"
#include "transport/portfactory.h"
#include "views/consolewindow.h"
#include "views/overviewwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>

namespace {

// Sums the process's user and system time in microseconds: both whole seconds times a million,
// plus both microsecond parts; 1 s of user time and 0.5 s of system time give 1,500,000.
qint64 cpuUs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (qint64(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000000 + ru.ru_utime.tv_usec +
           ru.ru_stime.tv_usec;
}

// A figure of /proc/self/status in kB ("VmRSS", "RssAnon", "RssFile").
qint64 statusKb(const QByteArray& name) {
    // Reads the whole status file on each call and returns -1 if it cannot be opened or has no
    // such field, so the JSON then holds -1 rather than a figure.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // With the colon, only a field of exactly that name matches; for "VmRSS:   12345 kB" the rest
    // trims to "12345 kB", and its first word gives 12345.
    const QByteArray key = name + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 rssKb() {
    return statusKb("VmRSS");
}

// Where the resident memory is: the heap's blocks in use and what the
// allocator holds from the system (its arenas and mapped blocks), and the
// process's anonymous and file-backed resident pages. A heap that holds
// steady under a resident size that grows is the allocator's pages being
// touched, not objects kept.
QJsonObject memoryKb() {
    // mallinfo2 reports bytes; the mapped blocks (hblkhd) count both as in use and as held, and
    // each sum is divided by 1024 for kB.
    const struct mallinfo2 m = mallinfo2();
    return QJsonObject{{"heap_in_use", qint64((m.uordblks + m.hblkhd) / 1024)},
                       {"heap_held", qint64((m.arena + m.hblkhd) / 1024)},
                       {"anon", statusKb("RssAnon")},
                       {"file", statusKb("RssFile")}};
}

// Answers every message with Ok and every input with an empty text, so no dialog waits for a
// person during the run.
class QuietPrompts final : public qrx::Prompts {
public:
    Answer message(const QString&, const QString&, Buttons) override { return Answer::Ok; }
    QString input(const QString&, const QString&, const QString&) override { return {}; }
};

} // namespace

int main(int argc, char* argv[]) {
    qrx::tools::nameLocalTimeZone(); // as the console's main() does
    QApplication app(argc, argv);
    QCommandLineParser cli;
    // Every option but the monitor takes a value; the defaults are 38400 baud, modules 1-30,
    // normal pace, 60 s measured and 10 s of warm-up.
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("device"),
                                     QStringLiteral("path"));
    const QCommandLineOption baudOpt(QStringLiteral("baud"), QStringLiteral("line speed"),
                                     QStringLiteral("baud"), QStringLiteral("38400"));
    const QCommandLineOption modulesOpt(QStringLiteral("modules"), QStringLiteral("addresses"),
                                        QStringLiteral("list"), QStringLiteral("1-30"));
    const QCommandLineOption paceOpt(QStringLiteral("pace"), QStringLiteral("normal|fast"),
                                     QStringLiteral("pace"), QStringLiteral("normal"));
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("measured"),
                                        QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption warmupOpt(QStringLiteral("warmup"), QStringLiteral("not measured"),
                                       QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption monitorOpt(QStringLiteral("monitor"),
                                        QStringLiteral("the traffic monitor open beside it"));
    cli.addOptions({portOpt, baudOpt, modulesOpt, paceOpt, secondsOpt, warmupOpt, monitorOpt});
    // An unknown option or a missing value ends the program here with the parser's message.
    cli.process(app);

    QuietPrompts prompts;
    qrx::SystemClock clock;
    qrx::PortFactory ports;
    QTemporaryDir events;
    // The application takes the quiet prompts, the system clock and the port factory, and keeps
    // its events in a temporary folder that is removed when main returns.
    qrx::Application program(prompts, clock, ports, qrx::PortSource{}, events.path());
    qrx::ConsoleWindow& window = program.consoleView();
    // The port and rate are set in the console window before the overview is started below.
    window.choosePort(cli.value(portOpt));
    window.chooseRate(cli.value(baudOpt));
    window.show();
    qrx::OverviewController& overview = program.overview();
    QString error;
    // A module list that does not parse ends the run with its message and exit code 2, before
    // anything is polled.
    if (!overview.setModuleText(cli.value(modulesOpt), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // Any pace other than exactly "fast" gives the normal pace.
    overview.setPace(cli.value(paceOpt) == QLatin1String("fast")
                         ? qrx::OverviewController::Pace::Fast
                         : qrx::OverviewController::Pace::Normal);
    qrx::OverviewWindow& tiles = program.overviewView();
    // A fixed size, so every run draws the same area.
    tiles.resize(1920, 1040);
    tiles.start();
    if (cli.isSet(monitorOpt))
        program.showTrafficMonitor();
    // Checked only after start(); an overview that did not open ends the run with code 2 before
    // the event loop runs.
    if (!overview.isOpen()) {
        std::fprintf(stderr, "overview did not open\n");
        return 2;
    }

    // A value that is not a number reads as 0, so that period takes no time.
    const int warmupMs = cli.value(warmupOpt).toInt() * 1000;
    const int measuredMs = cli.value(secondsOpt).toInt() * 1000;
    qint64 cpu0 = 0;
    QElapsedTimer wall;
    QList<quint64> requests0, readings0;
    // Sampled together: the resident memory, its parts and the monitor's rows.
    QJsonArray rss, memory, rows;
    // Every 5 s from the end of the warm-up; a measured minute gives about twelve samples besides
    // the one taken when the warm-up ends.
    QTimer sample;
    sample.setInterval(5000);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        rss.append(rssKb());
        memory.append(memoryKb());
        rows.append(program.traffic().rowCount());
    });
    // The warm-up's end sets the baselines: CPU time, the wall clock, and each module's requests
    // and readings. Time-outs get no baseline, so they are reported as totals that include the
    // warm-up.
    QTimer::singleShot(warmupMs, [&] {
        cpu0 = cpuUs();
        wall.start();
        qrx::LinePoller* p = overview.poller();
        for (int i = 0; i < p->moduleCount(); ++i) {
            requests0 << p->counts(i).requests;
            readings0 << p->counts(i).readings;
        }
        rss.append(rssKb());
        memory.append(memoryKb());
        rows.append(program.traffic().rowCount());
        sample.start();
    });
    QTimer::singleShot(warmupMs + measuredMs, [&] {
        // The seconds come from the wall timer, not from measuredMs, so cpu_pct is taken over the
        // time that actually passed.
        const double seconds = wall.elapsed() / 1000.0;
        const qint64 cpu = cpuUs() - cpu0;
        qrx::LinePoller* p = overview.poller();
        QJsonArray modules;
        quint64 requests = 0, readings = 0, timeouts = 0;
        int online = 0;
        for (int i = 0; i < p->moduleCount(); ++i) {
            const auto& c = p->counts(i);
            // value(i) gives 0 for a module that had no baseline, so all of its counts are taken.
            const quint64 rq = c.requests - requests0.value(i);
            const quint64 rd = c.readings - readings0.value(i);
            requests += rq;
            readings += rd;
            timeouts += c.timeouts;
            // Online means the module's status at the end, not at any point during the run.
            online += p->status(i) == qrx::LinePoller::Status::Online ? 1 : 0;
            modules.append(QJsonObject{{"address", p->address(i)},
                                       {"requests", qint64(rq)},
                                       {"readings", qint64(rd)},
                                       {"timeouts", qint64(c.timeouts)}});
        }
        // cpu_pct is CPU seconds over wall seconds; 3 s of CPU in 60 s gives 5.
        QJsonObject out{{"seconds", seconds},
                        {"cpu_s", cpu / 1e6},
                        {"cpu_pct", 100.0 * cpu / 1e6 / seconds},
                        {"requests", qint64(requests)},
                        {"readings", qint64(readings)},
                        {"timeouts", qint64(timeouts)},
                        {"online", online},
                        {"modules", modules},
                        {"interval_ms", p->interval()},
                        {"rss_kb", rss},
                        {"memory_kb", memory},
                        {"traffic_rows", rows},
                        {"rss_end_kb", rssKb()},
                        {"events", program.alarmLog().count()}};
        // A single compact line, flushed before quitting so that the script reading stdout
        // receives it whole.
        std::printf("BENCH %s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        // Closing the overview and quitting ends app.exec(), whose result main returns.
        overview.close();
        app.quit();
    });
    return app.exec();
}
