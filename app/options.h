#pragma once

#include <QString>
#include <QStringList>

namespace qrx {

// The console's command line.
struct ConsoleOptions {
    QString port;      // as typed into "串行口"; "sim" is the simulated bus
    QString baud;      // an entry of "波特率"
    int protocol = -1; // "协  议": 0 RTU, 1 ASCII, -1 as the list has it
    QString address;   // "软地址"
    bool run = false;  // press "运 行" once the window is up
    QString log;       // start the data log into this file
};

enum class ConsoleParse { Run, Help, Version, Error };

// Parses the arguments after the program name. On Error, `error` holds one
// line naming the option or value at fault.
ConsoleParse parseConsoleArguments(const QStringList& args, ConsoleOptions& options,
                                   QString* error);

QString consoleUsage();

} // namespace qrx
