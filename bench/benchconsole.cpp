// qrx-bench-console: the console program as main() builds it (the same
// application object, windows, demonstration line and port factory), with
// measurement hooks around it for the benchmark driver bench/qrxbench.py.
//
// Hooks, none of them inside the program's own code:
// - every port the factory makes reports its arrivals to the probe before
//   the master reads them; for the console's own port the last arrival
//   before a reply is the moment the reply was complete (QSerialPort's
//   readyRead delivered its last byte);
// - the console master's `replied` signal, heard after the console's own
//   reply handling, stamps the time when the decoded values are in the window
//   and the data-log line is written; its `sent` signal counts the requests;
// - the application's event dispatch notes when the window has been painted
//   (at start-up, and after each reply);
// - getrusage() and /proc/self/status give CPU time and memory.
//
// It prints one line "BENCH {json}" with the figures and ends.
#include "app/application.h"
#include "controllers/prompts.h"
#include "model/clock.h"
#include "model/trafficlog.h"
#include "protocol/framing.h"
#include "sim/demobus.h"
#include "sim/simserialport.h"
#include "tools/common/localzone.h"
#include "transport/portfactory.h"
#include "transport/serialport.h"
#include "views/consolewindow.h"
#include "views/trafficwindow.h"
#include "views/trendwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// CLOCK_MONOTONIC in nanoseconds: the same clock the driver reads, so times
// taken here and there compare.
qint64 monoNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU time of the calling thread in nanoseconds: what the reply handler
// costs, without the time the thread waited for a processor.
qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU time of the whole process (all threads), microseconds.
qint64 cpuUs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (qint64(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000000 + ru.ru_utime.tv_usec +
           ru.ru_stime.tv_usec;
}

// A "VmRSS:" style field of /proc/self/status, kB.
qint64 statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The size of a file held open: an fstat() costs the console's thread far
// less than a stat() of its path after every reply.
qint64 fileSize(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
}

// A list of time stamps whose memory is taken, and touched, before the run,
// so that the resident memory of the process shows the console's own and not
// the benchmark's growing lists.
class Series {
public:
    void prepare(size_t capacity) { m_v.assign(capacity, 0); }
    void push_back(qint64 x) {
        if (m_n < m_v.size())
            m_v[m_n] = x;
        else
            m_v.push_back(x);
        ++m_n;
    }
    size_t size() const { return m_n; }
    bool empty() const { return m_n == 0; }
    qint64 front() const { return m_v.front(); }
    qint64 back() const { return m_v[m_n - 1]; }
    qint64 operator[](size_t i) const { return m_v[i]; }
    std::vector<qint64> values() const { return {m_v.begin(), m_v.begin() + qsizetype(m_n)}; }

private:
    std::vector<qint64> m_v;
    size_t m_n = 0;
};

// What the hooks collect.
struct Probe {
    QByteArray logPath;          // the data log, to tell a data record from other replies
    qint64 logSize = -1;         // its size after the last reply handled
    qint64 writes = 0;           // requests written to the port
    qint64 replies = 0;          // replies handled
    qint64 arrivedAt = 0;        // the console's port: the last arrival (ns)
    qint64 arrivedCpu = 0;       // the thread's CPU time then (ns)
    Series recordAt;             // when each data record was done (ns)
    Series recordCost;           // arrival to handled, data records (ns)
    Series recordCpu;            // CPU time of the same (ns)
    Series otherCost;            // arrival to handled, other replies (ns)
    Series paintCost;            // arrival to the window painted (ns)
    qint64 pendingPaintFrom = 0; // arrival of a reply not yet painted
    qint64 firstPaintDone = 0;   // start-up: the window painted first
    QObject* window = nullptr;
    bool measuring = true;
    // Paint events of each widget (class and object name) and event-loop
    // passes (wake-ups) after the warm-up.
    bool counting = false;
    // Paint events and layout requests per widget, after the warm-up; keyed
    // by the widget, its name made once, so that counting costs the
    // console's thread next to nothing.
    struct Count {
        QString name;
        qint64 paints = 0;
        qint64 layouts = 0;
    };
    QHash<const QObject*, Count> counts;
    int logFd = -1; // the data log, opened by the benchmark to read its size
};

// Listens to the console's line: arrivals on its port (heard before the
// master reads them: a factory's port is connected to this before the
// master connects to it) and the master's requests and replies (heard after
// the console's own handlers).
class LineProbe final : public QObject {
public:
    explicit LineProbe(Probe& probe) : m_probe(probe) {}

    // The console's master, once the program is built.
    void attach(qrx::Master& master) {
        m_master = &master;
        connect(&master, &qrx::Master::sent, this, [this] { ++m_probe.writes; });
        connect(&master, &qrx::Master::replied, this, &LineProbe::onReplied);
    }

    // Hooks a port the factory has just made.
    void watch(qrx::Port& port) {
        connect(&port, &qrx::Port::readyRead, this, [this, p = &port] {
            if (!m_master || m_master->port() != p)
                return; // another window's port
            m_probe.arrivedCpu = threadCpuNs();
            m_probe.arrivedAt = monoNs();
        });
    }

    // The log's size now, so that the next reply that makes it grow is a record.
    void logOpened() {
        if (m_probe.logFd >= 0)
            ::close(m_probe.logFd);
        m_probe.logFd = ::open(m_probe.logPath.constData(), O_RDONLY | O_CLOEXEC);
        m_probe.logSize = fileSize(m_probe.logFd);
    }

private:
    void onReplied() {
        if (!m_probe.measuring || !m_probe.arrivedAt)
            return;
        const qint64 t1 = monoNs();
        const qint64 c1 = threadCpuNs();
        const qint64 t0 = std::exchange(m_probe.arrivedAt, 0);
        ++m_probe.replies;
        const qint64 size = fileSize(m_probe.logFd);
        if (size > m_probe.logSize) {
            m_probe.recordAt.push_back(t1);
            m_probe.recordCost.push_back(t1 - t0);
            m_probe.recordCpu.push_back(c1 - m_probe.arrivedCpu);
        } else {
            m_probe.otherCost.push_back(t1 - t0);
        }
        m_probe.logSize = size;
        m_probe.pendingPaintFrom = t0;
    }

    Probe& m_probe;
    qrx::Master* m_master = nullptr;
};

// Notes when the console window has been painted.
class BenchApplication final : public QApplication {
public:
    BenchApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    Probe* probe = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool paint = probe && probe->window && receiver == probe->window &&
                           (type == QEvent::UpdateRequest || type == QEvent::Paint);
        if ((type == QEvent::Paint || type == QEvent::LayoutRequest) && probe && probe->counting) {
            auto it = probe->counts.find(receiver);
            if (it == probe->counts.end())
                it = probe->counts.insert(
                    receiver, {QString::fromLatin1(receiver->metaObject()->className()) +
                               QLatin1Char(' ') + receiver->objectName()});
            ++(type == QEvent::Paint ? it->paints : it->layouts);
        }
        const bool result = QApplication::notify(receiver, event);
        if (paint) {
            const qint64 now = monoNs();
            if (!probe->firstPaintDone)
                probe->firstPaintDone = now;
            if (probe->pendingPaintFrom) {
                probe->paintCost.push_back(now - probe->pendingPaintFrom);
                probe->pendingPaintFrom = 0;
            }
        }
        return result;
    }
};

class BenchPrompts final : public qrx::Prompts {
public:
    QString logPath;
    Answer message(const QString& text, const QString&, Buttons) override {
        std::fprintf(stderr, "qrx-bench-console: message: %s\n", text.toLocal8Bit().constData());
        return Answer::Ok;
    }
    QString input(const QString&, const QString&, const QString&) override { return logPath; }
};

QJsonObject percentiles(std::vector<qint64> ns) {
    QJsonObject o;
    o[QStringLiteral("n")] = qint64(ns.size());
    if (ns.empty())
        return o;
    std::sort(ns.begin(), ns.end());
    auto at = [&](double q) {
        const size_t i = std::min(ns.size() - 1, size_t(q * double(ns.size() - 1) + 0.5));
        return double(ns[i]) / 1e6;
    };
    o[QStringLiteral("p50_ms")] = at(0.50);
    o[QStringLiteral("p90_ms")] = at(0.90);
    o[QStringLiteral("p99_ms")] = at(0.99);
    o[QStringLiteral("max_ms")] = double(ns.back()) / 1e6;
    return o;
}

QJsonArray nsArray(const std::vector<qint64>& v) {
    QJsonArray a;
    for (qint64 x : v)
        a.append(x);
    return a;
}

void emitResult(const QJsonObject& o) {
    std::printf("BENCH %s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    const qint64 tMain = monoNs();
    qrx::tools::nameLocalTimeZone(); // as the console's main() does
    BenchApplication app(argc, argv);

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("The console with measurement hooks."));
    cli.addHelpOption();
    const QCommandLineOption modeOpt(QStringLiteral("mode"), QStringLiteral("startup|poll|scan"),
                                     QStringLiteral("mode"), QStringLiteral("startup"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("device path"),
                                     QStringLiteral("path"));
    const QCommandLineOption baudOpt(QStringLiteral("baud"), QStringLiteral("line speed"),
                                     QStringLiteral("baud"), QStringLiteral("9600"));
    const QCommandLineOption protocolOpt(QStringLiteral("protocol"), QStringLiteral("rtu|ascii"),
                                         QStringLiteral("protocol"), QStringLiteral("rtu"));
    const QCommandLineOption addressOpt(QStringLiteral("address"), QStringLiteral("slave"),
                                        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("polling time"),
                                        QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption warmupOpt(QStringLiteral("warmup"),
                                       QStringLiteral("seconds before CPU is counted"),
                                       QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption logOpt(QStringLiteral("log"), QStringLiteral("data log file"),
                                    QStringLiteral("path"));
    const QCommandLineOption ticksOpt(QStringLiteral("scan-ticks"),
                                      QStringLiteral("stop the scan after n ticks (0: whole)"),
                                      QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption samplesOpt(QStringLiteral("samples"),
                                        QStringLiteral("keep every time stamp in the output"));
    const QCommandLineOption openOpt(
        QStringLiteral("open"), QStringLiteral("windows open beside the console: trend,monitor"),
        QStringLiteral("windows"));
    const QCommandLineOption fillOpt(
        QStringLiteral("fill-traffic"),
        QStringLiteral("rows of earlier exchanges in the traffic monitor's table at the start"),
        QStringLiteral("n"), QStringLiteral("0"));
    cli.addOptions({modeOpt, portOpt, baudOpt, protocolOpt, addressOpt, secondsOpt, warmupOpt,
                    logOpt, ticksOpt, samplesOpt, openOpt, fillOpt});
    cli.process(app);
    const QString mode = cli.value(modeOpt);

    Probe probe;
    app.probe = &probe;

    // As main() does, every port the factory makes watched.
    BenchPrompts prompts;
    prompts.logPath = cli.value(logOpt);
    probe.logPath = QFile::encodeName(prompts.logPath);
    qrx::SystemClock clock;
    qrx::sim::RealTimeScheduler scheduler;
    const auto bus = qrx::sim::makeDemoBus(scheduler);
    qrx::PortFactory programPorts;
    qrx::sim::addSimulatedBus(programPorts, *bus);
    LineProbe line(probe);
    qrx::PortFactory ports;
    ports.add([](const QString&) { return true; },
              [&](const QString& name) {
                  std::unique_ptr<qrx::Port> port = programPorts.make(name);
                  line.watch(*port);
                  return port;
              });
    for (const QString& name : programPorts.offered())
        ports.offer(name);
    qrx::Application program(prompts, clock, ports,
                             qrx::PortSource{qrx::availableSerialPorts, ports.offered()});
    qrx::ConsoleController& console = program.console();
    qrx::ConsoleWindow& window = program.consoleView();
    line.attach(console.master());
    QObject::connect(&console, &qrx::ConsoleController::endRequested, &app, &QApplication::quit);
    probe.window = &window;
    const qint64 tBuilt = monoNs();
    window.show();
    // The whole window in view, as on a screen that holds it: the offscreen
    // screen (800 × 600) leaves part of a scrolling window out of view, and
    // what is out of view is not painted.
    if (auto* scroller = window.findChild<QScrollArea*>(); scroller && scroller->widget())
        window.resize(window.size().expandedTo(scroller->widget()->sizeHint() + QSize(8, 8)));
    const qint64 tShow = monoNs();

    QJsonObject out;
    out[QStringLiteral("mode")] = mode;
    out[QStringLiteral("qt")] = QString::fromLatin1(qVersion());
    out[QStringLiteral("t_main_ns")] = tMain;
    out[QStringLiteral("t_built_ns")] = tBuilt;
    out[QStringLiteral("t_show_ns")] = tShow;

    if (mode == QLatin1String("startup")) {
        // Ends as soon as the window has been painted once.
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &app, [&] {
            if (!probe.firstPaintDone)
                return;
            check.stop();
            out[QStringLiteral("t_painted_ns")] = probe.firstPaintDone;
            out[QStringLiteral("rss_kb")] = statusKb("VmRSS");
            out[QStringLiteral("cpu_us")] = cpuUs();
            emitResult(out);
            console.end();
        });
        check.start(0);
        return app.exec();
    }

    // The traffic monitor's table as hours of polling at 38400 leave it: the
    // model-3 channel-data exchanges of the console, two rows each.
    if (const int fill = cli.value(fillOpt).toInt(); fill > 0) {
        qrx::TrafficLog& traffic = program.traffic();
        const qint64 now = clock.now().toMSecsSinceEpoch();
        qrx::TrafficRow request;
        request.kind = qrx::TrafficRow::Kind::Request;
        request.address = 1;
        request.line = QStringLiteral("控制台 ") + cli.value(portOpt);
        request.bytes = QByteArray::fromHex("01030000000C45CF");
        qrx::TrafficRow reply = request;
        reply.kind = qrx::TrafficRow::Kind::Reply;
        reply.check = qrx::TrafficRow::Check::Good;
        reply.asked = QByteArray::fromHex("030000000C");
        QByteArray message = QByteArray::fromHex("010318");
        for (int k = 0; k < 12; ++k)
            message += char(0) + char(100 + k);
        reply.bytes = qrx::frameMessage(qrx::Framing::Rtu, message);
        for (int k = 0; k < fill; ++k) {
            qrx::TrafficRow& row = k % 2 ? reply : request;
            row.time = now - qint64(fill - k) * 100;
            traffic.append(row);
        }
        traffic.flush();
        out[QStringLiteral("traffic_rows")] = traffic.rowCount();
    }

    // The trend chart and the traffic monitor, open as an engineer would have them.
    const QStringList open = cli.value(openOpt).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (open.contains(QLatin1String("trend")))
        program.trendView().show();
    if (open.contains(QLatin1String("monitor")))
        program.showTrafficMonitor();
    out[QStringLiteral("open")] = open.join(QLatin1Char(','));

    // The line: typed device path, speed and protocol, as an engineer sets them.
    window.choosePort(cli.value(portOpt));
    window.chooseRate(cli.value(baudOpt));
    window.chooseProtocol(cli.value(protocolOpt).toLower() == QLatin1String("ascii") ? 1 : 0);
    window.typeAddress(cli.value(addressOpt));
    // The modules the scan found, as the module list shows them.
    int found = 0;
    QObject::connect(&console, &qrx::ConsoleController::moduleListCleared, &app,
                     [&] { found = 0; });
    QObject::connect(&console, &qrx::ConsoleController::moduleFound, &app, [&] { ++found; });
    const qint64 seconds = cli.value(secondsOpt).toLongLong();
    const qint64 warmup = cli.value(warmupOpt).toLongLong();
    // At most one reply per polling tick (200 ms at 38400), and the scan's.
    for (Series* s :
         {&probe.recordAt, &probe.recordCost, &probe.recordCpu, &probe.otherCost, &probe.paintCost})
        s->prepare(size_t(seconds) * 6 + 2000);

    if (mode == QLatin1String("scan")) {
        const int maxTicks = cli.value(ticksOpt).toInt();
        int ticks = 0;
        qint64 tStart = 0;
        qint32 errorsBefore = 0, repliesBefore = 0;
        auto finish = [&](bool whole) {
            const qint64 tEnd = monoNs();
            out[QStringLiteral("ticks")] = ticks;
            out[QStringLiteral("whole")] = whole;
            out[QStringLiteral("interval_ms")] = console.scanInterval();
            out[QStringLiteral("wall_ms")] = double(tEnd - tStart) / 1e6;
            out[QStringLiteral("timeouts")] = console.errorCount() - errorsBefore;
            out[QStringLiteral("replies")] = console.replyCount() - repliesBefore;
            out[QStringLiteral("writes")] = probe.writes;
            out[QStringLiteral("found")] = found;
            emitResult(out);
            console.end();
        };
        // Each tick of the scan says its progress once (the last hides it),
        // after what the tick did.
        bool over = false;
        QObject::connect(&console, &qrx::ConsoleController::scanProgressChanged, &app,
                         [&](bool visible, int done) {
                             if (over || (visible && done == 0))
                                 return; // the scan's start, or the bench's own stop
                             ++ticks;
                             if (!visible) {
                                 over = true;
                                 finish(true);
                             } else if (maxTicks > 0 && ticks >= maxTicks) {
                                 over = true;
                                 console.stop();
                                 finish(false);
                             }
                         });
        QTimer::singleShot(0, &app, [&] {
            errorsBefore = console.errorCount();
            repliesBefore = console.replyCount();
            tStart = monoNs();
            console.scan();
        });
        return app.exec();
    }

    // Polling, with the data log on.
    qint64 cpuAtWarm = -1, tWarm = 0, writesAtWarm = 0;
    qint64 recordsAtWarm = 0;
    const auto warm = [&] {
        tWarm = monoNs();
        cpuAtWarm = cpuUs();
        writesAtWarm = probe.writes;
        recordsAtWarm = qint64(probe.recordAt.size());
        probe.counting = true;
    };
    const auto finishPolling = [&] {
        const qint64 tEnd = monoNs();
        const qint64 cpuEnd = cpuUs();
        const qint64 writesEnd = probe.writes;
        console.stop();
        probe.measuring = false;
        console.toggleLog(); // closes the log
        out[QStringLiteral("t_end_ns")] = tEnd;
        out[QStringLiteral("timer1_ms")] = console.pollInterval();
        out[QStringLiteral("timeout_ms")] = console.master().timeout();
        out[QStringLiteral("writes")] = probe.writes;
        out[QStringLiteral("replies")] = console.replyCount();
        out[QStringLiteral("timeouts")] = console.errorCount();
        out[QStringLiteral("records")] = qint64(probe.recordAt.size());
        out[QStringLiteral("status")] = console.status();
        out[QStringLiteral("model")] = program.module().values().DeviceModel;
        if (!probe.recordAt.empty()) {
            out[QStringLiteral("first_record_ns")] = probe.recordAt.front();
            out[QStringLiteral("last_record_ns")] = probe.recordAt.back();
            std::vector<qint64> gaps;
            for (size_t i = 1; i < probe.recordAt.size(); ++i)
                gaps.push_back(probe.recordAt[i] - probe.recordAt[i - 1]);
            out[QStringLiteral("gaps")] = percentiles(gaps);
        }
        out[QStringLiteral("record_cost")] = percentiles(probe.recordCost.values());
        out[QStringLiteral("record_cpu")] = percentiles(probe.recordCpu.values());
        out[QStringLiteral("other_cost")] = percentiles(probe.otherCost.values());
        out[QStringLiteral("paint_cost")] = percentiles(probe.paintCost.values());
        if (cpuAtWarm >= 0) {
            out[QStringLiteral("steady_s")] = double(tEnd - tWarm) / 1e9;
            out[QStringLiteral("steady_cpu_us")] = cpuEnd - cpuAtWarm;
            out[QStringLiteral("steady_writes")] = writesEnd - writesAtWarm;
            out[QStringLiteral("steady_records")] = qint64(probe.recordAt.size()) - recordsAtWarm;
        }
        // Widgets of one class and name (the pieces of a scroll area) add up.
        QJsonObject paints;
        QJsonObject layouts;
        for (const Probe::Count& c : std::as_const(probe.counts)) {
            if (c.paints)
                paints[c.name] = paints[c.name].toInteger() + c.paints;
            if (c.layouts)
                layouts[c.name] = layouts[c.name].toInteger() + c.layouts;
        }
        out[QStringLiteral("paints")] = paints;
        out[QStringLiteral("layouts")] = layouts;
        out[QStringLiteral("cpu_us")] = cpuEnd;
        out[QStringLiteral("rss_kb")] = statusKb("VmRSS");
        out[QStringLiteral("hwm_kb")] = statusKb("VmHWM");
        if (cli.isSet(samplesOpt)) {
            out[QStringLiteral("record_at_ns")] = nsArray(probe.recordAt.values());
            out[QStringLiteral("record_cost_ns")] = nsArray(probe.recordCost.values());
        }
        emitResult(out);
        console.end();
    };
    // As the engineer does: scan until the module shows up in the module
    // list (its model sets the register counts), stop the scan, pick it, open
    // the data log and run.
    QTimer::singleShot(0, &app, [&] { console.scan(); });
    bool running = false;
    // Each tick of the scan says its progress once (the last hides it).
    QObject::connect(&console, &qrx::ConsoleController::scanProgressChanged, &app,
                     [&](bool visible) {
                         if (running || (found == 0 && visible))
                             return;
                         running = true;
                         console.stop();
                         if (found == 0) {
                             std::fprintf(stderr, "qrx-bench-console: the scan found no module\n");
                             QCoreApplication::exit(1);
                             return;
                         }
                         window.chooseListedModule(0);
                         console.toggleLog();
                         line.logOpened();
                         out[QStringLiteral("t_run_ns")] = monoNs();
                         window.pressRun();
                         QTimer::singleShot(int(warmup * 1000), &app, warm);
                         QTimer::singleShot(int(seconds * 1000), &app, finishPolling);
                     });
    return app.exec();
}
