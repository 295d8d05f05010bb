// qrx-poll: the console's polling without a window, for many modules on
// many lines, to standard output, *.DAT logs and an MQTT broker.
#include "controllers/poller.h"
#include "model/clock.h"
#include "sim/demobus.h"
#include "sim/simserialport.h"
#include "tools/common/localzone.h"
#include "tools/common/stopsignals.h"
#include "tools/qrx-poll/brokeraccess.h"
#include "tools/qrx-poll/deadband.h"
#include "tools/qrx-poll/discovery.h"
#include "tools/qrx-poll/instancelock.h"
#include "tools/qrx-poll/instancetopics.h"
#include "tools/qrx-poll/journal.h"
#include "tools/qrx-poll/moduleevents.h"
#include "tools/qrx-poll/mqttpublisher.h"
#include "tools/qrx-poll/plantcommands.h"
#include "tools/qrx-poll/polllogs.h"
#include "tools/qrx-poll/polloptions.h"
#include "tools/qrx-poll/records.h"
#include "tools/qrx-poll/servicenotify.h"
#include "tools/qrx-poll/stats.h"
#include "tools/qrx-poll/summary.h"
#include "transport/portfactory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
// Standard error is the journal: each line carries its priority.
bool g_journal = false;

// One line, written at once: a record reaches whoever reads the output as
// soon as it is made, and lines of several lines never mix. On standard
// error, with the priority's prefix when that is the journal.
void print(FILE* to, const QString& text, Priority priority = Priority::Info) {
    if (to == stdout && g_outputClosed)
        return;
    QByteArray line;
    if (to == stderr) {
        line = journalLines(text, priority, g_journal);
    } else {
        line = text.toLocal8Bit();
        line += '\n';
    }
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
    g_journal = standardErrorIsJournal();
    auto say = [](const QString& text, Priority priority) {
        print(stderr, QStringLiteral("qrx-poll: %1").arg(text), priority);
    };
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
        say(error, Priority::Error);
        print(stderr, usage(), Priority::Error);
        return 2;
    case Parse::BadConfig:
        say(error, Priority::Error);
        return 2;
    case Parse::Run:
        break;
    }
    std::optional<BrokerAccess> access;
    if (!options.mqttHost.isEmpty()) {
        access = brokerAccess(options, &options.warnings, &error);
        if (!access) {
            say(error, Priority::Error);
            return 2;
        }
    }
    for (const QString& warning : std::as_const(options.warnings))
        say(warning, Priority::Warning);

    // One poller of an instance on the host: the instance is its name on
    // the broker (its status, stats and discovery), and a second one would
    // take them over.
    const QString instance = instanceName(options);
    InstanceLock lock;
    if (!options.mqttHost.isEmpty()) {
        QString why;
        switch (lock.take(instance, &why)) {
        case InstanceLock::Result::Taken:
            break;
        case InstanceLock::Result::Held:
            say(QStringLiteral("实例“%1”已在本机运行%2：另一个 qrx-poll 请用 --instance "
                               "另取名称（例如 --instance %1-test）")
                    .arg(instance, why.isEmpty() ? QString() : QStringLiteral("（%1）").arg(why)),
                Priority::Error);
            return 2;
        case InstanceLock::Result::Failed:
            say(why, Priority::Error);
            return 2;
        }
    }

    // An existing file of --log is appended to, and only if it is a log of
    // that format: anything else is left alone, and the command line is at
    // fault. A log or events file that can never be written is a fault of
    // the command line too: no restart would mend it.
    if (!options.logFile.isEmpty()) {
        const QString refused = PollLogs::checkExisting(options.logFile, options.lines);
        if (!refused.isEmpty()) {
            say(refused, Priority::Error);
            return 2;
        }
        for (const LineOption& line : options.lines)
            for (const ModuleSettings& m : line.modules) {
                const QString fault = unwritableFile(
                    PollLogs::pathFor(options.logFile, options.lines, lineLabel(line), m.address));
                if (!fault.isEmpty()) {
                    say(QStringLiteral("--log：%1").arg(fault), Priority::Error);
                    return 2;
                }
            }
    }
    if (!options.eventsFile.isEmpty()) {
        const QString fault = unwritableFile(options.eventsFile);
        if (!fault.isEmpty()) {
            say(QStringLiteral("--events：%1").arg(fault), Priority::Error);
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

    // Each module's settings by its line and address.
    std::map<QPair<QString, quint8>, const ModuleSettings*> settings;
    QList<QPair<QString, quint8>> polled;
    for (const LineOption& line : options.lines)
        for (const ModuleSettings& m : line.modules) {
            settings[qMakePair(lineLabel(line), m.address)] = &m;
            polled << qMakePair(lineLabel(line), m.address);
        }
    auto settingsOf = [&](const QString& line, quint8 address) -> const ModuleSettings* {
        const auto it = settings.find(qMakePair(line, address));
        return it == settings.end() ? nullptr : it->second;
    };

    std::unique_ptr<MqttPublisher> mqtt;
    std::unique_ptr<InstanceTopics> topics;
    if (!options.mqttHost.isEmpty()) {
        mqtt = std::make_unique<MqttPublisher>(options.mqttHost, options.mqttPort,
                                               options.mqttPrefix, instance);
        if (!mqtt->available()) {
            say(mqtt->loadError(), Priority::Error);
            return 1;
        }
        mqtt->setAccess(*access);
        mqtt->setReadingPayload(
            [&](const Reading& r) { return jsonRecord(r, settingsOf(r.line, r.address)); });
        QObject::connect(mqtt.get(), &MqttPublisher::message, say);
        topics = std::make_unique<InstanceTopics>(*mqtt, instance, polled);
        QObject::connect(topics.get(), &InstanceTopics::message, say);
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
        QObject::connect(events.get(), &ModuleEvents::failed,
                         [&](const QString& t) { say(t, Priority::Error); });
        // A module this poller has not reached (its port held by another
        // poller) has no state or events of its own on the broker.
        if (topics)
            events->setBrokerFilter([&](const QString& line, quint8 address) {
                return topics->speaksFor(line, address);
            });
    }

    // Home Assistant's discovery of the polled modules.
    std::unique_ptr<Discovery> discovery;
    if (mqtt && !options.discoveryPrefix.isEmpty()) {
        QList<Discovery::Polled> modules;
        for (const LineOption& line : options.lines)
            for (const ModuleSettings& m : line.modules)
                modules << Discovery::Polled{lineLabel(line), lineId(line), m};
        discovery = std::make_unique<Discovery>(*mqtt, options.discoveryPrefix, options.mqttPrefix,
                                                mqtt->pollerTopic(), instance, modules,
                                                !options.readingsOnly);
    }

    // One poller per line; one data log per module when asked for. The
    // text records give every line's name the room of the longest.
    std::vector<std::unique_ptr<LinePoller>> lines;
    std::vector<quint64> published(options.lines.size(), 0); // readings to the broker, per line
    ReportByException exceptions;
    QElapsedTimer sinceStart;
    sinceStart.start();
    PollLogs logs(clock);
    int lineColumns = 0;
    for (const LineOption& line : options.lines)
        lineColumns = qMax(lineColumns, displayWidth(lineLabel(line)));
    for (qsizetype index = 0; index < options.lines.size(); ++index) {
        const LineOption& line = options.lines[index];
        const QString label = lineLabel(line);
        auto poller = std::make_unique<LinePoller>(
            ports, clock, label, line.port, line.rateIndex, polledModules(line),
            line.intervalMs.value_or(options.intervalMs), options.count);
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
        QObject::connect(p, &LinePoller::reading, [&, index](const Reading& r) {
            print(stdout, record(options.format, r, lineColumns, events != nullptr));
            const QString failed = logs.write(r);
            if (!failed.isEmpty())
                say(QStringLiteral("%1，已停止记录").arg(failed), Priority::Error);
            // The logs keep every reading; the broker gets those a
            // deadband lets through.
            if (!mqtt)
                return;
            const ModuleSettings* s = settingsOf(r.line, r.address);
            if (!s || exceptions.due(r, *s, sinceStart.elapsed())) {
                mqtt->publish(r);
                ++published[size_t(index)];
            }
        });
        QObject::connect(
            p, &LinePoller::statusChanged, [&, label](quint8 address, LinePoller::Status s) {
                const bool online = s == LinePoller::Status::Online;
                if (s == LinePoller::Status::Offline)
                    say(QStringLiteral("%1 地址%2 连续3次超时，每5秒重试").arg(label).arg(address),
                        Priority::Warning);
                if (!online)
                    exceptions.forget(label, address);
                if (topics)
                    topics->setModuleStatus(label, address, online,
                                            s == LinePoller::Status::LineDown);
                if (events && s != LinePoller::Status::Unknown)
                    events->communication(clock.now(), label, address, online);
            });
        // A line lost is an error; a line back, news; anything else (an
        // interval too short for the line), a warning.
        QObject::connect(p, &LinePoller::message, [&, p, down = false](const QString& t) mutable {
            const bool wasDown = std::exchange(down, p->lineDown());
            say(t, p->lineDown() ? Priority::Error : wasDown ? Priority::Info : Priority::Warning);
        });
        lines.push_back(std::move(poller));
    }

    // The plant's commands: subscribed to before the broker is connected,
    // when some module allows writes. Each module whose set temperatures
    // may be written has them read, and its state carries them.
    QList<PlantCommands::Line> commandLines;
    for (qsizetype index = 0; index < options.lines.size(); ++index)
        commandLines << PlantCommands::Line{lineLabel(options.lines[index]),
                                            lines[size_t(index)].get(),
                                            options.lines[index].modules};
    const bool writable = PlantCommands::anyAllowed(commandLines);
    std::unique_ptr<PlantCommands> commands;
    if (writable && !mqtt)
        say(QStringLiteral("配置允许写入模块（allow_writes），但没有 MQTT 代理：写入命令经 MQTT "
                           "而来，本次运行不接受写入"),
            Priority::Warning);
    if (writable && mqtt) {
        commands =
            std::make_unique<PlantCommands>(*mqtt, clock, commandLines, [&](const CommandEvent& e) {
                if (events)
                    events->command(e);
                else if (options.format == Format::Text)
                    print(stdout, eventText(e));
            });
        QObject::connect(commands.get(), &PlantCommands::message, say);
        commands->setBrokerFilter(
            [&](const QString& line, quint8 address) { return topics->speaksFor(line, address); });
        for (const PlantCommands::Line& line : std::as_const(commandLines))
            for (const ModuleSettings& m : line.modules) {
                if (!m.writeSetpoints)
                    continue;
                line.poller->readSetpoints(m.address);
                if (!events)
                    continue;
                events->setpoints(clock.now(), line.name, m.address, QList<QByteArray>(8, "null"));
                QObject::connect(
                    line.poller, &LinePoller::setpointsRead,
                    [&, p = line.poller, name = line.name, settings = m](quint8 address) {
                        if (address != settings.address)
                            return;
                        for (int i = 0; i < p->moduleCount(); ++i) {
                            if (p->address(i) != address)
                                continue;
                            QList<QByteArray> values;
                            for (int c = 0; c < 8; ++c) {
                                const auto raw = p->setpoints(i)[size_t(c)];
                                values << (raw ? setpointText(settings, c, *raw) : "null");
                            }
                            events->setpoints(clock.now(), name, address, values);
                        }
                    });
            }
    }

    // A port absent at the start (a device not plugged in yet, a host that
    // refuses) is said once and tried again while the run lasts; a name that
    // can never be a line was refused with the options.
    if (!options.logFile.isEmpty()) {
        const QString failed = logs.open(options.logFile, options.lines);
        if (!failed.isEmpty()) {
            say(failed, Priority::Error);
            return 1;
        }
    }
    if (events && !options.eventsFile.isEmpty()) {
        QString note;
        const QString failed = events->openEventsFile(options.eventsFile, writable, &note);
        if (!failed.isEmpty()) {
            say(failed, Priority::Error);
            return 1;
        }
        if (!note.isEmpty())
            say(note, Priority::Warning);
    }

    // The figures of the run, for the stats topic, systemd's status line
    // and the summary.
    auto pollerStats = [&] {
        PollerStats stats;
        for (size_t i = 0; i < lines.size(); ++i) {
            const LinePoller& p = *lines[i];
            LineStats l;
            l.name = p.lineName();
            for (int m = 0; m < p.moduleCount(); ++m) {
                const LinePoller::Counts& c = p.counts(m);
                l.requests += c.requests;
                l.replies += c.replies;
                l.timeouts += c.timeouts;
                l.checkErrors += c.checkErrors;
                l.refusals += c.refusals;
                l.readings += c.readings;
                l.modules << p.address(m);
                l.online += p.status(m) == LinePoller::Status::Online ? 1 : 0;
            }
            l.stale = lines[i]->master().counts().stale;
            l.published = published[i];
            stats.lines << l;
        }
        if (mqtt) {
            stats.queue = mqtt->queued();
            stats.dropped = mqtt->dropped();
        }
        stats.uptimeS = sinceStart.elapsed() / 1000;
        return stats;
    };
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
    // The start, in the journal of a service (on a terminal, whoever
    // started it knows).
    ServiceNotify service;
    if (!service.loadError().isEmpty())
        say(service.loadError(), Priority::Error);
    if (g_journal || service.active()) {
        int modules = 0;
        for (const LineOption& line : options.lines)
            modules += int(line.modules.size());
        QString start = QStringLiteral("开始轮询（版本 %1）：%2 条线路，%3 个模块")
                            .arg(QStringLiteral(QRX_VERSION))
                            .arg(options.lines.size())
                            .arg(modules);
        if (mqtt)
            start += QStringLiteral("；实例 %1，代理 %2:%3")
                         .arg(instance, options.mqttHost)
                         .arg(options.mqttPort);
        say(start, Priority::Info);
    }
    for (const auto& p : lines) {
        if (!p->start(&error)) {
            say(error, Priority::Error);
            return 2;
        }
    }
    if (mqtt)
        mqtt->start();

    // systemd: ready once the lines are open (or being tried again) and the
    // broker tried; a status line every few seconds, the stats on the
    // broker every 10 s; the watchdog's pings from this loop.
    service.ready();
    service.startWatchdog();
    QTimer housekeeping;
    int beats = 0;
    QObject::connect(&housekeeping, &QTimer::timeout, [&] {
        const PollerStats stats = pollerStats();
        service.status(statsLine(stats));
        if (topics && ++beats % 2 == 0)
            topics->publishStats(statsJson(stats, clock.now(), instance));
    });
    housekeeping.start(5000);
    if (topics)
        topics->publishStats(statsJson(pollerStats(), clock.now(), instance));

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
    service.stopping();
    housekeeping.stop();

    for (const auto& p : lines)
        p->stop();
    for (const QString& failed : logs.close())
        say(failed, Priority::Error);
    const PollerStats finalFigures = pollerStats();
    if (mqtt) {
        // The last stats, and every module's status says offline before the
        // poller's own does: this poller polls them no more.
        topics->publishStats(statsJson(finalFigures, clock.now(), instance));
        topics->allOffline();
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
    for (const QString& row : lineTable(finalFigures, mqtt != nullptr))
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
            print(stderr, QStringLiteral("MQTT: 代理不可用：%1").arg(mqtt->problem()),
                  Priority::Warning);
    }
    print(stderr, QStringLiteral("运行 %1 秒").arg(finalFigures.uptimeS));
    const Verdict v = verdict(end, figures);
    for (const QString& words : v.words)
        say(words, Priority::Warning);
    return v.exitCode;
}
