#pragma once

#include <QString>
#include <QStringList>

namespace qrx::poll {
struct Options;

// The configuration file of qrx-poll (--config), in TOML:
//
//   interval = 300            # the options of the command line, by name
//   state_interval = 1000     # without their "--" (readings_only = true,
//   events = "events.csv"     # format, log, count, duration, ...;
//   queue_max_mb = 256        # the MQTT queue: queue, queue_max_mb)
//
//   [mqtt]                    # host (or mqtts://host), port, prefix, user,
//   host = "mqtts://broker"   # password_file or password, tls, cafile,
//   user = "qrx-poll"         # capath, cert, key
//
//   [discovery]               # Home Assistant's MQTT discovery
//   prefix = "homeassistant"  # enabled = false turns it off
//
//   instance = "kiln-gw"      # its name on the broker and the host
//
//   [[line]]                  # one table per line: port, name, id, baud,
//   port = "/dev/ttyUSB0"     # interval, modules (addresses, or "17:ascii")
//   modules = [1, 2, "17:ascii"]
//
//   [[line.module]]           # a module of the line above as a table:
//   address = 5               # protocol, name, names, scale, offset, unit,
//   scale = 0.1               # deadband, heartbeat (readModuleTable())
//   unit = "°C"
//
// Every value goes through the command line's own checks (applyOption).
// Relative file names are taken from the configuration file's folder. Any
// error, an unknown key included, names the file, the line and the key:
// "/etc/qrx-poll/qrx-poll.conf:12: line[2].baud：取值“9601”不是 …".
// A file that holds a password and that others may read draws a warning
// (in options.warnings).
bool loadConfig(const QString& path, Options& options, QString* error);

// Every key the file takes, each with its table: "interval", "mqtt.host",
// "discovery.prefix", "line.port", "line.module.scale", ...
QStringList configKeys();

} // namespace qrx::poll
