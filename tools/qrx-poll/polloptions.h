#pragma once

#include "controllers/poller.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qrx::poll {

// One line: its port, the name it goes by, its speed and its modules.
struct LineOption {
    QString port;
    QString name;      // --name; empty: the port's base name
    int rateIndex = 3; // 0..5 for 1200..38400 baud
    QList<LinePoller::PolledModule> modules;
};

enum class Format { Text, Csv, Json };

struct Options {
    QList<LineOption> lines;
    int intervalMs = LinePoller::ConsoleTick; // or LinePoller::LinePace for --interval 0
    int count = 0;                            // readings per module; 0: no limit
    double durationS = 0;
    Format format = Format::Text;
    QString logFile;
    QString mqttHost; // empty: no publishing
    int mqttPort = 1883;
    QString mqttPrefix = QStringLiteral("qrx");
};

enum class Parse { Run, Help, Version, Error };

// Parses the arguments after the program name. On Error, `error` holds one
// line naming the option or value at fault.
Parse parseArguments(const QStringList& args, Options& options, QString* error);

// The name a line goes by in records and topics: its --name, else the base
// name of its port ("ttyUSB0", "sim", "10.0.0.5_4001").
QString lineLabel(const LineOption& line);

QString usage();

} // namespace qrx::poll
