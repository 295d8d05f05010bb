#pragma once

#include "controllers/poller.h"
#include "model/moduletable.h"
#include "tools/qrx-poll/discoveryids.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qrx::poll {

// One line: its port, the name it goes by, its speed and its modules.
struct LineOption {
    QString port;
    QString name;      // --name; empty: the port's base name
    int rateIndex = 3; // 0..5 for 1200..38400 baud
    QList<ModuleSettings> modules;
    // The line's own interval (its `interval` in the configuration file),
    // as Options::intervalMs; unset: the poller's.
    std::optional<int> intervalMs;
    QString id; // its `id` in the configuration file: its discovery id
};

// The modules of a line as its poller takes them.
QList<LinePoller::PolledModule> polledModules(const LineOption& line);
// The id of a line in Home Assistant's discovery: its `id`, else
// discoveryId() of its name.
QString lineId(const LineOption& line);
// The settings of the module at `address` on the line; null when it has none.
const ModuleSettings* moduleOf(const LineOption& line, quint8 address);

enum class Format { Text, Csv, Json };

struct Options {
    QList<LineOption> lines;
    int intervalMs = LinePoller::ConsoleTick; // or LinePoller::LinePace for --interval 0
    int count = 0;                            // readings per module; 0: no limit
    double durationS = 0;
    Format format = Format::Text;
    QString logFile;
    QString mqttHost;    // empty: no publishing
    int mqttPort = 1883; // 8883 with TLS, unless given
    bool mqttPortGiven = false;
    QString mqttPrefix = QStringLiteral("qrx");
    // The broker's access: user, where the password is, TLS.
    QString mqttUser;
    QString mqttPasswordFile;
    bool mqttTls = false; // --mqtt-tls or mqtts://
    QString mqttCaFile;
    QString mqttCaPath;
    QString mqttCert;
    QString mqttKey;
    // From the configuration file (--config), which the command line overrides.
    QString configFile;
    QString configPasswordFile;
    std::optional<QByteArray> configPassword;
    QStringList warnings; // for standard error: a file with a password others may read
    // The modules' state besides the readings.
    bool readingsOnly = false;
    int stateIntervalMs = 1000; // each module's alarms, inputs and outputs at least this often
    QString eventsFile;         // events as CSV records
    // Home Assistant's MQTT discovery, under this prefix; empty: none.
    QString discoveryPrefix;
    // The name this poller goes by on the broker and on the host (its
    // status topic, its discovery ids, its queue); empty: the host name.
    QString instance;
    // The MQTT queue: its folder (--queue; empty: queueFolder() chooses)
    // and its bound in MB (--queue-max-mb; 256 unless given).
    QString queueDir;
    std::optional<double> queueMaxMb;
};

// The instance's name: --instance, else the host name.
QString instanceName(const Options& options);

// Why a port that names no network line looks like one mistyped
// ("tpc://…", "tcp:/…", "mbtpc://…"), naming the likely one; empty when it
// does not.
QString mistypedScheme(const QString& port);

// The MQTT queue's folder: --queue; else $STATE_DIRECTORY (the service's
// state folder; the first of several); else the folder of the data logs
// (--log); else $XDG_STATE_HOME/qrx-poll (~/.local/state/qrx-poll).
QString queueFolder(const Options& options);
// The queue's file in it, one per instance:
// <folder>/mqtt-queue-<instance>.sqlite.
QString queueFile(const Options& options);
// The queue's bound in bytes.
qint64 queueMaxBytes(const Options& options);

// Error: a wrong command line (the usage follows); BadConfig: the
// configuration file is wrong (the message names the file, line and key).
enum class Parse { Run, Help, Version, Error, BadConfig };

// Parses the arguments after the program name, after the configuration
// file that --config names, if any. On Error or BadConfig, `error` holds
// one line naming the option or value at fault.
Parse parseArguments(const QStringList& args, Options& options, QString* error);

// One option of the command line with its value ("" for the options that
// take none): what both the command line and the configuration file go
// through. False with `error` set when the value is wrong.
bool applyOption(Options& options, const QString& option, const QString& value, QString* error);

// The checks across options once all are in (lines with modules, ports and
// names not repeated, the broker's settings with a broker); fills in the
// broker's default port.
bool checkOptions(Options& options, QString* error);

// The options that take no value.
bool isFlag(const QString& option);

// The name a line goes by in records and topics: its --name, else the base
// name of its port ("ttyUSB0", "sim", "10.0.0.5_4001").
QString lineLabel(const LineOption& line);

QString usage();

} // namespace qrx::poll
