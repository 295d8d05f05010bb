// The console with its data log open, polling a model-3 module on the
// simulated line as fast as the machine allows, until it is killed. After
// each reading the window shows, it prints "shown <n> <record>" on standard
// output: the record the log must hold by then.
//
//   qrx-logchild <log path> [seed]
#include "tests/reliability/soakline.h"

#include <QApplication>

#include <cstdio>

using namespace qrx;
using namespace qrx::test;

namespace {
QString recordFor(const QDateTime& time, const QStringList& shown) {
    QString line = time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ");
    for (const QString& s : shown)
        line += (s.startsWith(QLatin1Char('-')) ? s : QLatin1Char(' ') + s) + QStringLiteral("   ");
    return line;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qrx-logchild <log path> [seed]\n");
        return 2;
    }
    sim::ModuleConfig module{5, sim::Protocol::Rtu, 38400, 3};
    module.seed = argc > 2 ? QByteArray(argv[2]).toULongLong() : 1;
    SoakLine line(module, 5); // 38400 baud
    line.scan();
    line.prompts.inputs.push_back(QString::fromLocal8Bit(argv[1]));
    line.console.toggleLog();
    if (!line.console.isLogging()) {
        std::fprintf(stderr, "the log did not open\n");
        return 1;
    }
    long shown = 0;
    // After the console has handled the reply.
    QObject::connect(&line.console.master(), &Master::replied, [&] {
        if (line.console.status() != QStringLiteral("取通道数据成功"))
            return;
        // The record went to the log (and the disk) before this runs.
        std::printf("shown %ld %s\n", ++shown,
                    qUtf8Printable(recordFor(line.clock.now(), line.shownReadings())));
        std::fflush(stdout);
    });
    line.run(0);
    for (;;)
        line.tick();
}
