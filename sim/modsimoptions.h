#pragma once

#include "sim/faults.h"
#include "sim/simmodule.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qrx::sim {

// The command line of qrx-modsim.
struct ModsimOptions {
    QString device;              // empty: serve on a new pseudo-terminal
    QString link;                // symbolic link to the pseudo-terminal, if wanted
    int baud = 9600;             // line speed; also the modules' default speed
    QList<ModuleConfig> modules; // empty: the demonstration line
    FaultSettings faults;
    quint64 seed = 1;
    bool verbose = false;
};

enum class ModsimParse { Run, Help, Error };

// Parses the arguments after the program name. On Error, `error` holds a
// one-line reason.
ModsimParse parseModsimArguments(const QStringList& args, ModsimOptions& options, QString* error);

// "17:ascii:3" or "17:ascii:3:19200": address, protocol, model, speed.
std::optional<ModuleConfig> parseModuleOption(const QString& text, int defaultBaud, QString* error);

// The help text.
QString modsimUsage();

} // namespace qrx::sim
