// qrx-bench-console: the console program as main() builds it (the same
// application object, windows, demonstration line and port routing), with
// measurement hooks around it for the benchmark driver bench/qrxbench.py.
//
// Hooks, none of them inside the program's own code:
// - the console's serial port is wrapped: the wrapper stamps the time when
//   the port reports that the last reply byte has arrived (QSerialPort's
//   readyRead took it in and the receive threshold is reached) and again when
//   the console's reply handler has returned, that is when the decoded
//   values are in the window and the data-log line is written;
// - the application's event dispatch notes when the window has been painted
//   (at start-up, and after each reply);
// - getrusage() and /proc/self/status give CPU time and memory.
//
// It prints one line "BENCH {json}" with the figures and ends.
#include "app/application.h"
#include "console/form1.h"
#include "link/clock.h"
#include "link/serialport.h"
#include "sim/demobus.h"
#include "sim/routingserialport.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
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

qint64 fileSize(const QByteArray& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 ? qint64(st.st_size) : -1;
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
    qint64 writes = 0;           // requests written to the port
    qint64 replies = 0;          // reply notifications handled
    Series recordAt;             // when each data record was done (ns)
    Series recordCost;           // arrival to handled, data records (ns)
    Series recordCpu;            // CPU time of the same (ns)
    Series otherCost;            // arrival to handled, other replies (ns)
    Series paintCost;            // arrival to the window painted (ns)
    qint64 pendingPaintFrom = 0; // arrival of a reply not yet painted
    qint64 firstPaintDone = 0;   // start-up: the window painted first
    QObject* window = nullptr;
    bool measuring = true;
};

// The console's port as the program makes it, with the two time stamps
// around the reply handler.
class TimedPort final : public qrx::SerialPort {
public:
    TimedPort(std::unique_ptr<qrx::SerialPort> inner, Probe* probe)
        : m_inner(std::move(inner)), m_probe(probe) {
        connect(m_inner.get(), &SerialPort::notification, this, &TimedPort::onInner);
    }

    void setPort(const QString& name) override { m_inner->setPort(name); }
    QString port() const override { return m_inner->port(); }
    bool setSettings(const QString& s) override { return m_inner->setSettings(s); }
    QString settings() const override { return m_inner->settings(); }
    void setBinaryInput(bool binary) override { m_inner->setBinaryInput(binary); }
    bool open() override { return m_inner->open(); }
    void close() override { m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    bool write(const QByteArray& bytes) override {
        if (m_probe)
            ++m_probe->writes;
        return m_inner->write(bytes);
    }
    QString errorString() const override { return m_inner->errorString(); }
    void discardInput() override { m_inner->discardInput(); }
    qsizetype bytesWaiting() const override { return m_inner->bytesWaiting(); }
    QByteArray readAll() override { return m_inner->readAll(); }
    void setReceiveThreshold(int bytes) override { m_inner->setReceiveThreshold(bytes); }
    int receiveThreshold() const override { return m_inner->receiveThreshold(); }

private:
    void onInner(Event kind) {
        if (!m_probe || kind != Event::ReceiveThreshold || !m_probe->measuring) {
            Q_EMIT notification(kind);
            return;
        }
        const qint64 sizeBefore = fileSize(m_probe->logPath);
        const qint64 c0 = threadCpuNs();
        const qint64 t0 = monoNs();
        Q_EMIT notification(kind); // the console's reply handler runs here
        const qint64 t1 = monoNs();
        const qint64 c1 = threadCpuNs();
        ++m_probe->replies;
        if (fileSize(m_probe->logPath) > sizeBefore) {
            m_probe->recordAt.push_back(t1);
            m_probe->recordCost.push_back(t1 - t0);
            m_probe->recordCpu.push_back(c1 - c0);
        } else {
            m_probe->otherCost.push_back(t1 - t0);
        }
        m_probe->pendingPaintFrom = t0;
    }

    std::unique_ptr<qrx::SerialPort> m_inner;
    Probe* m_probe;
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

class BenchDialogs final : public qrx::Dialogs {
public:
    QString logPath;
    Answer message(QWidget*, const QString& text, const QString&, Buttons) override {
        std::fprintf(stderr, "qrx-bench-console: message: %s\n", text.toLocal8Bit().constData());
        return Answer::Ok;
    }
    QString input(QWidget*, const QString&, const QString&, const QString&) override {
        return logPath;
    }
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
    cli.addOptions({modeOpt, portOpt, baudOpt, protocolOpt, addressOpt, secondsOpt, warmupOpt,
                    logOpt, ticksOpt, samplesOpt});
    cli.process(app);
    const QString mode = cli.value(modeOpt);

    Probe probe;
    app.probe = &probe;

    // As main() does.
    BenchDialogs dialogs;
    dialogs.logPath = cli.value(logOpt);
    probe.logPath = QFile::encodeName(dialogs.logPath);
    qrx::SystemClock clock;
    qrx::sim::RealTimeScheduler scheduler;
    const auto bus = qrx::sim::makeDemoBus(scheduler);
    bool first = true;
    qrx::Application program(dialogs, clock,
                             [&]() -> std::unique_ptr<qrx::SerialPort> {
                                 auto port = std::make_unique<qrx::sim::RoutingSerialPort>(*bus);
                                 // Only the console's own port is timed.
                                 auto timed = std::make_unique<TimedPort>(std::move(port),
                                                                          first ? &probe : nullptr);
                                 first = false;
                                 return timed;
                             },
                             {qrx::sim::simulatedBusPortName()});
    qrx::Form1& form = program.console();
    QObject::connect(&form, &qrx::Form1::endRequested, &app, &QApplication::quit);
    probe.window = &form;
    const qint64 tBuilt = monoNs();
    form.show();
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
            form.Command1_Click();
        });
        check.start(0);
        return app.exec();
    }

    // The line: typed device path, speed and protocol, as an engineer sets them.
    form.ComPort->setEditText(cli.value(portOpt));
    form.CommRate->setCurrentIndex(form.CommRate->findText(cli.value(baudOpt)));
    form.Protocol->setCurrentIndex(cli.value(protocolOpt).toLower() == QLatin1String("ascii") ? 1
                                                                                              : 0);
    form.Address->setText(cli.value(addressOpt));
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
        auto finish = [&](bool whole) {
            const qint64 tEnd = monoNs();
            out[QStringLiteral("ticks")] = ticks;
            out[QStringLiteral("whole")] = whole;
            out[QStringLiteral("interval_ms")] = form.ScanModTimer.interval();
            out[QStringLiteral("wall_ms")] = double(tEnd - tStart) / 1e6;
            out[QStringLiteral("timeouts")] = form.consoleLink().ErrorCount;
            out[QStringLiteral("replies")] = form.consoleLink().replyCount();
            out[QStringLiteral("writes")] = probe.writes;
            out[QStringLiteral("found")] = form.ModNO->count();
            emitResult(out);
            form.Command1_Click();
        };
        // Runs after the console's own tick handler.
        QObject::connect(&form.ScanModTimer, &QTimer::timeout, &app, [&] {
            ++ticks;
            if (!form.ScanModTimer.isActive()) {
                finish(true);
            } else if (maxTicks > 0 && ticks >= maxTicks) {
                form.Command7_Click();
                finish(false);
            }
        });
        QTimer::singleShot(0, &app, [&] {
            form.consoleLink().resetErrorCount();
            tStart = monoNs();
            form.Command5_Click();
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
    };
    const auto finishPolling = [&] {
        const qint64 tEnd = monoNs();
        const qint64 cpuEnd = cpuUs();
        const qint64 writesEnd = probe.writes;
        form.Command7_Click();
        probe.measuring = false;
        form.Save_Click(); // closes the log
        out[QStringLiteral("t_end_ns")] = tEnd;
        out[QStringLiteral("timer1_ms")] = form.Timer1.interval();
        out[QStringLiteral("timeout_ms")] = form.consoleLink().timMscon.interval();
        out[QStringLiteral("writes")] = probe.writes;
        out[QStringLiteral("replies")] = form.consoleLink().replyCount();
        out[QStringLiteral("timeouts")] = form.consoleLink().ErrorCount;
        out[QStringLiteral("records")] = qint64(probe.recordAt.size());
        out[QStringLiteral("status")] = form.Text2->text();
        out[QStringLiteral("model")] = program.module().DeviceModel;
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
        out[QStringLiteral("cpu_us")] = cpuEnd;
        out[QStringLiteral("rss_kb")] = statusKb("VmRSS");
        out[QStringLiteral("hwm_kb")] = statusKb("VmHWM");
        if (cli.isSet(samplesOpt)) {
            out[QStringLiteral("record_at_ns")] = nsArray(probe.recordAt.values());
            out[QStringLiteral("record_cost_ns")] = nsArray(probe.recordCost.values());
        }
        emitResult(out);
        form.Command1_Click();
    };
    // As the engineer does: scan until the module shows up in the module
    // list (its model sets the register counts), stop the scan, pick it, open
    // the data log and run.
    QTimer::singleShot(0, &app, [&] { form.Command5_Click(); });
    bool running = false;
    QObject::connect(&form.ScanModTimer, &QTimer::timeout, &app, [&] {
        if (running || (form.ModNO->count() == 0 && form.ScanModTimer.isActive()))
            return;
        running = true;
        form.Command7_Click();
        if (form.ModNO->count() == 0) {
            std::fprintf(stderr, "qrx-bench-console: the scan found no module\n");
            QCoreApplication::exit(1);
            return;
        }
        form.ModNO->setCurrentIndex(0);
        form.Save_Click();
        out[QStringLiteral("t_run_ns")] = monoNs();
        form.Start_Click();
        QTimer::singleShot(int(warmup * 1000), &app, warm);
        QTimer::singleShot(int(seconds * 1000), &app, finishPolling);
    });
    return app.exec();
}
