// qrx-poll: the console's polling without a window, for many modules on
// many lines, to standard output, *.DAT logs and an MQTT broker.
#include "controllers/poller.h"
#include "model/clock.h"
#include "sim/demobus.h"
#include "sim/simserialport.h"
#include "tools/common/localzone.h"
#include "tools/common/stopsignals.h"
#include "tools/qrx-poll/brokeraccess.h"
#include "tools/qrx-poll/discovery.h"
#include "tools/qrx-poll/moduleevents.h"
#include "tools/qrx-poll/mqttpublisher.h"
#include "tools/qrx-poll/polllogs.h"
#include "tools/qrx-poll/polloptions.h"
#include "tools/qrx-poll/records.h"
#include "tools/qrx-poll/summary.h"
#include "transport/portfactory.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace qrx;
using namespace qrx::poll;

namespace {

// Standard output closed by its reader (qrx-poll … | head): a stop, as a
// signal is.
bool g_outputClosed = false;
std::function<void()> g_onOutputClosed;

// One line, written at once: a record reaches whoever reads the output as
// soon as it is made, and lines of several lines never mix.
void print(FILE* to, const QString& text) {
    if (to == stdout && g_outputClosed)
        return;
    QByteArray line = text.toLocal8Bit();
    line += '\n';
    const int fd = ::fileno(to);
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR) {
            if (to == stdout && errno == EPIPE) {
                g_outputClosed = true;
                if (g_onOutputClosed)
                    g_onOutputClosed();
            }
            return;
        }
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Qt's own event loop rather than GLib's: a poller has timers and a few
    // descriptors, and GLib's bookkeeping around each wait costs more than
    // the rest of a request's handling.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // Every record's time is local time.
    qrx::tools::nameLocalTimeZone();
    // A closed standard output is seen as EPIPE where it is written, and
    // ends the run as a signal does, files finished.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qrx-poll"));
    Options options;
    QString error;
    switch (parseArguments(app.arguments().mid(1), options, &error)) {
    case Parse::Help:
        std::fputs(usage().toLocal8Bit().constData(), stdout);
        return 0;
    case Parse::Version:
        print(stdout, QStringLiteral("qrx-poll %1").arg(QStringLiteral(QRX_VERSION)));
        return 0;
    case Parse::Error:
        print(stderr, QStringLiteral("qrx-poll: %1").arg(error));
        std::fputs(usage().toLocal8Bit().constData(), stderr);
        return 2;
    case Parse::BadConfig:
        print(stderr, QStringLiteral("qrx-poll: %1").arg(error));
        return 2;
    case Parse::Run:
        break;
    }
    std::optional<BrokerAccess> access;
    if (!options.mqttHost.isEmpty()) {
        access = brokerAccess(options, &options.warnings, &error);
        if (!access) {
            print(stderr, QStringLiteral("qrx-poll: %1").arg(error));
            return 2;
        }
    }
    for (const QString& warning : std::as_const(options.warnings))
        print(stderr, QStringLiteral("qrx-poll: %1").arg(warning));

    // An existing file of --log is appended to, and only if it is a log of
    // that format: anything else is left alone, and the command line is at
    // fault.
    if (!options.logFile.isEmpty()) {
        const QString refused = PollLogs::checkExisting(options.logFile, options.lines);
        if (!refused.isEmpty()) {
            print(stderr, QStringLiteral("qrx-poll: %1").arg(refused));
            return 2;
        }
    }

    // The simulated bus answers "sim", as in the console; it is made only
    // when a line asks for it.
    PortFactory ports;
    std::unique_ptr<sim::RealTimeScheduler> scheduler;
    std::unique_ptr<sim::SimBus> bus;
    for (const LineOption& line : options.lines)
        if (!bus && sim::isSimulatedBusName(line.port)) {
            scheduler = std::make_unique<sim::RealTimeScheduler>();
            bus = sim::makeDemoBus(*scheduler);
            sim::addSimulatedBus(ports, *bus);
        }
    SystemClock clock;

    std::unique_ptr<MqttPublisher> mqtt;
    if (!options.mqttHost.isEmpty()) {
        mqtt = std::make_unique<MqttPublisher>(options.mqttHost, options.mqttPort,
                                               options.mqttPrefix, instanceName(options));
        if (!mqtt->available()) {
            print(stderr, QStringLiteral("qrx-poll: %1").arg(mqtt->loadError()));
            return 1;
        }
        mqtt->setAccess(*access);
        QObject::connect(mqtt.get(), &MqttPublisher::message, [](const QString& t) {
            print(stderr, QStringLiteral("qrx-poll: %1").arg(t));
        });
        // What the broker has not acknowledged waits on the disk, for this
        // run and the next.
        mqtt->setQueueMaxBytes(queueMaxBytes(options));
        mqtt->openQueue(queueFile(options));
    }

    // The modules' states and events, unless only readings are polled.
    std::unique_ptr<ModuleEvents> events;
    if (!options.readingsOnly) {
        events = std::make_unique<ModuleEvents>(options.format, mqtt.get(),
                                                [](const QString& t) { print(stdout, t); });
        QObject::connect(events.get(), &ModuleEvents::failed, [](const QString& t) {
            print(stderr, QStringLiteral("qrx-poll: %1").arg(t));
        });
    }

    // Home Assistant's discovery of the polled modules.
    std::unique_ptr<Discovery> discovery;
    if (mqtt && !options.discoveryPrefix.isEmpty()) {
        QList<QPair<QString, quint8>> polled;
        for (const LineOption& line : options.lines)
            for (const auto& m : line.modules)
                polled << qMakePair(lineLabel(line), m.address);
        discovery = std::make_unique<Discovery>(*mqtt, options.discoveryPrefix, options.mqttPrefix,
                                                mqtt->pollerTopic(), instanceName(options), polled);
    }

    // One poller per line; one data log per module when asked for. The
    // text records give every line's name the room of the longest.
    std::vector<std::unique_ptr<LinePoller>> lines;
    PollLogs logs(clock);
    int lineColumns = 0;
    for (const LineOption& line : options.lines)
        lineColumns = qMax(lineColumns, displayWidth(lineLabel(line)));
    for (const LineOption& line : options.lines) {
        const QString label = lineLabel(line);
        auto poller = std::make_unique<LinePoller>(ports, clock, label, line.port, line.rateIndex,
                                                   line.modules, options.intervalMs, options.count);
        LinePoller* p = poller.get();
        if (events) {
            p->setStateInterval(options.stateIntervalMs);
            QObject::connect(p, &LinePoller::stateRead, events.get(), &ModuleEvents::stateRead);
        }
        if (discovery)
            QObject::connect(p, &LinePoller::identifiedModule,
                             [&, label](quint8 address, int model, const QString& id) {
                                 discovery->identified({label, address, model, id});
                             });
        QObject::connect(p, &LinePoller::reading, [&](const Reading& r) {
            print(stdout, record(options.format, r, lineColumns, events != nullptr));
            const QString failed = logs.write(r);
            if (!failed.isEmpty())
                print(stderr, QStringLiteral("qrx-poll: %1，已停止记录").arg(failed));
            if (mqtt)
                mqtt->publish(r);
        });
        QObject::connect(p, &LinePoller::statusChanged,
                         [&, label](quint8 address, LinePoller::Status s) {
                             const bool online = s == LinePoller::Status::Online;
                             if (s == LinePoller::Status::Offline)
                                 print(stderr, QStringLiteral("qrx-poll: %1 地址%2 连续3次超时，"
                                                              "每5秒重试")
                                                   .arg(label)
                                                   .arg(address));
                             if (mqtt)
                                 mqtt->setModuleStatus(label, address, online);
                             if (events && s != LinePoller::Status::Unknown)
                                 events->communication(clock.now(), label, address, online);
                         });
        QObject::connect(p, &LinePoller::message, [](const QString& t) {
            print(stderr, QStringLiteral("qrx-poll: %1").arg(t));
        });
        lines.push_back(std::move(poller));
    }

    // A port absent at the start (a device not plugged in yet, a host that
    // refuses) is said once and tried again while the run lasts; a name that
    // can never be a line was refused with the options.
    if (!options.logFile.isEmpty()) {
        const QString failed = logs.open(options.logFile, options.lines);
        if (!failed.isEmpty()) {
            print(stderr, QStringLiteral("qrx-poll: %1").arg(failed));
            return 1;
        }
    }
    if (events && !options.eventsFile.isEmpty()) {
        const QString failed = events->openEventsFile(options.eventsFile);
        if (!failed.isEmpty()) {
            print(stderr, QStringLiteral("qrx-poll: %1").arg(failed));
            return 1;
        }
    }
    End end = End::Finished;
    g_onOutputClosed = [&] {
        end = End::Stopped;
        print(stderr, QStringLiteral("qrx-poll: 标准输出已关闭，停止轮询"));
        // Queued: the record being handled is finished first, and a stop
        // before the event loop runs still ends it.
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    if (options.format == Format::Csv)
        print(stdout, csvHeader(events != nullptr));
    for (const auto& p : lines) {
        if (!p->start(&error)) {
            print(stderr, QStringLiteral("qrx-poll: %1").arg(error));
            return 2;
        }
    }
    if (mqtt)
        mqtt->start();

    // The end: a signal, a closed output, the duration, or every module's count.
    tools::StopSignals stops;
    QObject::connect(&stops, &tools::StopSignals::stopRequested, &app, [&] {
        end = End::Stopped;
        QCoreApplication::quit();
    });
    QTimer duration;
    duration.setSingleShot(true);
    QObject::connect(&duration, &QTimer::timeout, &app, &QCoreApplication::quit);
    if (options.durationS > 0)
        duration.start(int(qMin(options.durationS * 1000.0, 2.0e9)));
    for (const auto& p : lines)
        QObject::connect(p.get(), &LinePoller::finished, &app, [&] {
            for (const auto& q : lines)
                if (!q->done())
                    return;
            QCoreApplication::quit();
        });

    if (!g_outputClosed)
        app.exec();
    g_onOutputClosed = nullptr;

    for (const auto& p : lines)
        p->stop();
    for (const QString& failed : logs.close())
        print(stderr, QStringLiteral("qrx-poll: %1").arg(failed));
    if (mqtt) {
        // Every module's status says offline before the poller's own does:
        // nobody polls them now.
        for (const auto& p : lines)
            for (int i = 0; i < p->moduleCount(); ++i)
                mqtt->setModuleStatus(p->lineName(), p->address(i), false);
        mqtt->finish(2000);
    }

    // The summary, per module, and what the run came to.
    QList<ModuleFigures> figures;
    for (const auto& p : lines)
        for (int i = 0; i < p->moduleCount(); ++i)
            figures << ModuleFigures{p->lineName(), p->address(i), p->counts(i), p->polled(i),
                                     p->lineDown()};
    for (const QString& row : summaryTable(figures))
        print(stderr, row);
    if (events) {
        events->close();
        print(stderr, QStringLiteral("事件: %1").arg(events->eventCount()));
    }
    if (mqtt) {
        QString left;
        if (mqtt->queued() > 0 && mqtt->queue().onDisk())
            left = QStringLiteral("（留在 %1，下次运行时送出）").arg(mqtt->queue().file());
        print(stderr, QStringLiteral("MQTT: 已送达 %1，丢弃 %2，未送出 %3%4")
                          .arg(mqtt->delivered())
                          .arg(mqtt->dropped())
                          .arg(mqtt->queued())
                          .arg(left));
        // Why the broker could not be reached at the end, if it could not.
        if (!mqtt->problem().isEmpty())
            print(stderr, QStringLiteral("MQTT: 代理不可用：%1").arg(mqtt->problem()));
    }
    const Verdict v = verdict(end, figures);
    for (const QString& words : v.words)
        print(stderr, QStringLiteral("qrx-poll: %1").arg(words));
    return v.exitCode;
}
