#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace toml {
inline namespace v3 {
class node;
class table;
} // namespace v3
} // namespace toml

namespace qrx {

// One polled module as the configuration describes it: its address and
// protocol, and how its readings are named, converted and published. A
// module given in the short form (--module 17:ascii, modules = [1,
// "17:ascii"]) has only the first two; the table form ([[line.module]])
// may give the rest. New per-module settings (what may be written to the
// module, limits of a set point) belong here and in readModuleTable(),
// so that every program reading the file sees them the same way.
struct ModuleSettings {
    static constexpr int Channels = 8;

    quint8 address = 1;
    bool ascii = false;
    // The device's name (Home Assistant); empty: "<line> 地址<address>".
    QString name;
    // Each channel's name; empty: "通道<n>".
    std::array<QString, Channels> names;
    // value = raw × scale + offset, channel by channel, when `converted`.
    std::array<double, Channels> scale{1, 1, 1, 1, 1, 1, 1, 1};
    std::array<double, Channels> offset{};
    bool converted = false; // a scale or an offset was given
    int decimals = 0;       // of the values: as many as the scale and offset have
    QString unit;           // of the values (or of the raw readings)
    // Report by exception on MQTT: a reading is published when a channel
    // moved by at least `deadband` (in the values' unit when converted)
    // since the last one published, and at least every `heartbeatS`
    // seconds (0: no such minimum).
    std::optional<double> deadband;
    int heartbeatS = 0;
    // The model as a scan identified it (1, 2 or 3; 0 unknown), kept with
    // the module so that a program that has not asked it yet knows its
    // register counts. qrx-poll asks every module itself.
    int model = 0;

    // What the plant may write to the module (allow_writes): its outputs,
    // its channels' control enables, its set temperatures; nothing unless
    // the table says so. The set temperatures a command may ask for lie in
    // setpointMin..setpointMax, in the unit of the values (the raw units
    // when the module has no scale or offset); both are given whenever set
    // temperatures may be written.
    bool writeOutputs = false;
    bool writeEnables = false;
    bool writeSetpoints = false;
    double setpointMin = 0;
    double setpointMax = 0;
    bool allowsWrites() const { return writeOutputs || writeEnables || writeSetpoints; }

    // The channel's name as shown: its own or "通道<n>".
    QString channelName(int channel) const;
    // The channel's value from its raw reading.
    double value(int channel, qint32 raw) const {
        return raw * scale[size_t(channel)] + offset[size_t(channel)];
    }
    // A value as JSON writes it, with the module's decimals.
    QByteArray valueText(int channel, qint32 raw) const;
    // Every channel has the same scale and the same offset.
    bool uniform() const;
};

// Where a table's fault is: the line of the file (0 when unknown), the key
// ("line[1].module[2].scale") and what is wrong with it, in words.
struct TableFault {
    qint64 line = 0;
    QString key;
    QString text;
};

// Reads one module table ([[line.module]]): address (1..255, required),
// protocol ("rtu" or "ascii"), name, names (one text, numbered per
// channel, or one per channel), scale and offset (one number, or one per
// channel; a scale is not 0), unit, deadband (≥ 0), heartbeat (whole
// seconds, with a deadband), model (its identification, "CCEQRX5600MVLM"),
// allow_writes (an array of "output", "enable", "setpoint"), setpoint_min
// and setpoint_max (numbers, min ≤ max, given together with "setpoint" and
// only then). `key` names the table in messages. False with
// `fault` set at the first key that is unknown or wrong.
bool readModuleTable(const toml::table& table, const QString& key, ModuleSettings& module,
                     TableFault& fault);
// Reads the array of module tables at `key` ("line[1].module"): each with
// readModuleTable(), then handed to `take` with its own key
// ("line[1].module[2]"); reading stops when `take` says false (it has set
// `error` then). False with `error` ("FILE:LINE: KEY：TEXT", FILE being
// `path`) at the first fault.
bool readModuleTables(
    const toml::node& node, const QString& key, const QString& path, QString& error,
    const std::function<bool(const toml::table&, const QString&, const ModuleSettings&)>& take);
// The keys of a module table, in the order above.
QStringList moduleTableKeys();

// The module table as readModuleTable() reads it back: "[[line.module]]"
// and a key a line for each setting given (a channel's name left empty is
// written as it is shown, "通道<n>").
QString moduleTableText(const ModuleSettings& module);
// The identification a model is written with ("model = \"CCEQRX5600MVLM\""),
// empty for 0.
QString modelText(int model);
// A text, number and list as TOML writes them.
QString tomlString(const QString& text);
QString tomlNumber(double value);

} // namespace qrx
