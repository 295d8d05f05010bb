// The MQTT queue's own cost per message with the broker keeping pace: each
// message appended, acknowledged a few messages later, the file synced once
// for every second's worth of messages at a given rate; the CPU (user and
// system) per message. Figures only (see docs/performance.md).
//
//   qrx-bench-queue [messages] [folder]
#include "tools/qrx-poll/messagequeue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <utility>

using namespace qrx::poll;

namespace {

double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double wallSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A reading with its state, as qrx-poll publishes it (without its seq).
QByteArray reading(int n) {
    return QStringLiteral(
               "{\"time\":\"2026-12-12T22:05:01.%1+08:00\",\"line\":\"kiln\",\"address\":1,"
               "\"channels\":[251,248,-15,300,301,302,303,%2],\"aux\":null,\"state\":{\"upper\":"
               "[0,0,0,0,0,0,0,0],\"lower\":[0,0,0,0,0,0,0,0],\"inputs\":[0,0,0,0],\"outputs\":"
               "[0,0,0,0,0,0,0,0,0],\"control\":0,\"enables\":[0,0,0,0,0,0,0,0,0]}}")
        .arg(n % 1000, 3, 10, QLatin1Char('0'))
        .arg(n % 1000)
        .toUtf8();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    QTemporaryDir temp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    std::printf("%d messages of %lld bytes in %s\n", messages, qint64(reading(0).size()),
                qPrintable(folder));
    std::printf("%-16s %-22s %-14s %12s %12s %10s\n", "messages a second", "at each second's end",
                "to the disk", "µs CPU each", "µs wall each", "file MB");
    struct Case {
        int rate;
        bool caughtUp; // the broker has all at each second's end
        bool behind;   // written behind (qrx-poll while connected)
    };
    for (const Case& c : {Case{50, true, false},
                          {50, true, true},
                          {50, false, false},
                          {50, false, true},
                          {500, true, false},
                          {500, true, true},
                          {500, false, true},
                          {5000, false, true}}) {
        const int rate = c.rate;
        const bool caughtUp = c.caughtUp;
        const QString file =
            QDir(folder).filePath(QStringLiteral("bench-%1-%2.sqlite").arg(rate).arg(c.behind));
        QFile::remove(file);
        MessageQueue q;
        if (!q.open(file)) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
            return 1;
        }
        q.setWriteBehind(c.behind);
        const double cpu = cpuSeconds();
        const double wall = wallSeconds();
        qint64 acked = 0;
        for (int n = 0; n < messages; ++n) {
            const auto item =
                q.append(MessageQueue::Kind::Reading, "qrx/kiln/1/reading", reading(n), false);
            // Acknowledged a few messages later, as at a broker on the
            // network (the same size here).
            while (acked < item.seq - 3)
                q.remove(++acked, item.size());
            // A second's end: the broker has what is in flight by now, or
            // not (a broker that keeps pace, or one a little behind).
            if ((n + 1) % rate == 0) {
                while (caughtUp && acked < item.seq)
                    q.remove(++acked, item.size());
                q.sync();
            }
        }
        const double cpuEach = (cpuSeconds() - cpu) / messages * 1e6;
        const double wallEach = (wallSeconds() - wall) / messages * 1e6;
        q.close();
        std::printf("%-16d %-22s %-14s %12.1f %12.1f %10.2f\n", rate,
                    caughtUp ? "all delivered" : "3 in flight",
                    c.behind ? "written behind" : "each at once", cpuEach, wallEach,
                    double(QFileInfo(file).size()) / 1e6);
        QFile::remove(file);
    }

    // What the bound counts against what the file takes: the queue filled
    // with the broker away.
    const QString file = QDir(folder).filePath(QStringLiteral("bench-full.sqlite"));
    QFile::remove(file);
    {
        MessageQueue q;
        q.open(file);
        const double cpu = cpuSeconds();
        for (int n = 0; n < messages; ++n) {
            q.append(MessageQueue::Kind::Reading, "qrx/kiln/1/reading", reading(n), false);
            if ((n + 1) % 500 == 0)
                q.sync();
        }
        std::printf("broker away: %.1f µs CPU a message; %lld bytes counted, file %lld bytes "
                    "(%.2f of the count)\n",
                    (cpuSeconds() - cpu) / messages * 1e6, q.bytes(),
                    qint64(QFileInfo(file).size() + QFileInfo(file + "-wal").size()),
                    double(QFileInfo(file).size() + QFileInfo(file + "-wal").size()) /
                        double(q.bytes()));
    }
    QFile::remove(file);
    return 0;
}
