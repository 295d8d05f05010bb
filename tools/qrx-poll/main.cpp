// qrx-poll: the console's polling without a window, for many modules on
// many lines, to standard output, *.DAT logs and an MQTT broker.
#include "controllers/poller.h"
#include "model/clock.h"
#include "model/datalog.h"
#include "sim/demobus.h"
#include "sim/simserialport.h"
#include "tools/common/stopsignals.h"
#include "tools/qrx-poll/mqttpublisher.h"
#include "tools/qrx-poll/polloptions.h"
#include "tools/qrx-poll/records.h"
#include "transport/portfactory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostInfo>
#include <QTimer>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace qrx;
using namespace qrx::poll;

namespace {

void print(FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// FILE, or FILE with "-<address>" (or "-<line>-<address>" when two lines
// share an address) before its extension.
QString logFileFor(const QString& file, const QString& tag) {
    const QFileInfo info(file);
    const QString suffix = info.completeSuffix();
    const QString base = suffix.isEmpty() ? file : file.left(file.size() - suffix.size() - 1);
    return base + QLatin1Char('-') + tag +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

} // namespace

int main(int argc, char* argv[]) {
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
    case Parse::Run:
        break;
    }

    // The simulated bus answers "sim", as in the console.
    sim::RealTimeScheduler scheduler;
    const auto bus = sim::makeDemoBus(scheduler);
    PortFactory ports;
    sim::addSimulatedBus(ports, *bus);
    SystemClock clock;

    std::unique_ptr<MqttPublisher> mqtt;
    if (!options.mqttHost.isEmpty()) {
        mqtt = std::make_unique<MqttPublisher>(options.mqttHost, options.mqttPort,
                                               options.mqttPrefix, QHostInfo::localHostName());
        QObject::connect(mqtt.get(), &MqttPublisher::message, [](const QString& t) {
            print(stderr, QStringLiteral("qrx-poll: %1").arg(t));
        });
    }

    // One poller per line; one data log per module when asked for.
    std::vector<std::unique_ptr<LinePoller>> lines;
    std::map<std::pair<QString, int>, std::unique_ptr<DataLog>> logs;
    int moduleTotal = 0;
    QMap<int, int> addressUse;
    for (const LineOption& line : options.lines)
        for (const auto& m : line.modules) {
            ++moduleTotal;
            ++addressUse[m.address];
        }

    if (options.format == Format::Csv)
        print(stdout, csvHeader());

    for (const LineOption& line : options.lines) {
        const QString label = lineLabel(line);
        auto poller = std::make_unique<LinePoller>(ports, clock, label, line.port, line.rateIndex,
                                                   line.modules, options.intervalMs, options.count);
        if (!options.logFile.isEmpty()) {
            for (const auto& m : line.modules) {
                const QString tag = addressUse[m.address] > 1
                                        ? QStringLiteral("%1-%2").arg(label).arg(m.address)
                                        : QString::number(m.address);
                const QString path =
                    moduleTotal > 1 ? logFileFor(options.logFile, tag) : options.logFile;
                auto log = std::make_unique<DataLog>();
                const QString failed = log->open(path, clock.now());
                if (!failed.isEmpty()) {
                    print(stderr, QStringLiteral("qrx-poll: %1").arg(failed));
                    return 1;
                }
                logs[{label, m.address}] = std::move(log);
            }
        }
        LinePoller* p = poller.get();
        QObject::connect(p, &LinePoller::reading, [&, p](const Reading& r) {
            print(stdout, record(options.format, r));
            if (auto it = logs.find({r.line, r.address});
                it != logs.end() && it->second->isOpen()) {
                const QString failed = it->second->append(
                    logRecord(r.time, r.channels, r.aux.value_or(0), r.model == 3));
                if (!failed.isEmpty())
                    print(stderr, QStringLiteral("qrx-poll: %1，已停止记录").arg(failed));
            }
            if (mqtt)
                mqtt->publish(r);
            Q_UNUSED(p);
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
                         });
        QObject::connect(p, &LinePoller::message, [](const QString& t) {
            print(stderr, QStringLiteral("qrx-poll: %1").arg(t));
        });
        lines.push_back(std::move(poller));
    }

    // Every port must open at start.
    for (const auto& p : lines) {
        if (!p->start(&error)) {
            print(stderr, QStringLiteral("qrx-poll: %1").arg(error));
            return 1;
        }
    }
    if (mqtt)
        mqtt->start();

    // The end: a signal, the duration, or every module's count.
    tools::StopSignals stops;
    QObject::connect(&stops, &tools::StopSignals::stopRequested, &app, &QCoreApplication::quit);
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

    app.exec();

    for (const auto& p : lines)
        p->stop();
    for (auto& [key, log] : logs)
        if (log->isOpen()) {
            const QString failed = log->close(clock.now());
            if (!failed.isEmpty())
                print(stderr, QStringLiteral("qrx-poll: %1").arg(failed));
        }
    if (mqtt)
        mqtt->finish(2000);

    // The summary, per module.
    bool anyIdentified = false;
    print(stderr, QStringLiteral("线路      地址  请求  应答  超时  校验错  拒绝  读数"));
    for (const auto& p : lines)
        for (int i = 0; i < p->moduleCount(); ++i) {
            const LinePoller::Counts& c = p->counts(i);
            anyIdentified = anyIdentified || p->identified(i);
            print(stderr, QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                              .arg(p->lineName(), -9)
                              .arg(p->address(i), 4)
                              .arg(c.requests, 5)
                              .arg(c.replies, 5)
                              .arg(c.timeouts, 5)
                              .arg(c.checkErrors, 7)
                              .arg(c.refusals, 5)
                              .arg(c.readings, 5));
        }
    if (mqtt)
        print(stderr, QStringLiteral("MQTT: 已送达 %1，丢弃 %2，未送出 %3")
                          .arg(mqtt->delivered())
                          .arg(mqtt->dropped())
                          .arg(mqtt->queued()));
    if (!anyIdentified) {
        print(stderr, QStringLiteral("qrx-poll: 没有模块应答设备标识"));
        return 1;
    }
    return 0;
}
