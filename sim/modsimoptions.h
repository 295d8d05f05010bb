#pragma once

#include "sim/faults.h"
#include "sim/simmodule.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qrx::sim {

// Where a network gateway listens: "[HOST:]PORT" (HOST 127.0.0.1 when left
// out, 0.0.0.0 for every interface; PORT 0 for any free port).
struct ListenAddress {
    QString host = QStringLiteral("127.0.0.1");
    int port = -1; // -1: not asked for
    bool wanted() const { return port >= 0; }
};

// "[HOST:]PORT" with an IPv4 or IPv6 address ("[::1]:5020"), or "localhost".
std::optional<ListenAddress> parseListenAddress(const QString& text, QString* error);

// The command line of qrx-modsim.
struct ModsimOptions {
    QString device;              // empty: serve on a new pseudo-terminal
    QString link;                // symbolic link to the pseudo-terminal, if wanted
    ListenAddress tcp;           // a transparent serial-to-Ethernet gateway
    ListenAddress mbtcp;         // a Modbus TCP gateway
    int baud = 9600;             // line speed; also the modules' default speed
    QList<ModuleConfig> modules; // empty: the demonstration line
    FaultSettings faults;
    // Faults of one address's modules only, instead of `faults`.
    QList<QPair<int, FaultSettings>> moduleFaults;
    quint64 seed = 1;
    bool verbose = false;
    int alarmCycleMs = 0; // > 0: every module's alarm test on and off by turns
};

enum class ModsimParse { Run, Help, Version, Error };

// Parses the arguments after the program name. On Error, `error` holds a
// one-line reason.
ModsimParse parseModsimArguments(const QStringList& args, ModsimOptions& options, QString* error);

// "17:ascii:3" or "17:ascii:3:19200": address, protocol, model, speed.
std::optional<ModuleConfig> parseModuleOption(const QString& text, int defaultBaud, QString* error);

// The help text.
QString modsimUsage();

} // namespace qrx::sim
