#pragma once

#include "model/moduletable.h"

#include <QList>
#include <QString>

namespace qrx {

// One line as qrx-poll's configuration file describes it ([[line]]): its
// port, name and speed, and its modules with their protocol, model, name
// and the names, scale and unit of their channels. The console opens and
// saves its line in the same file, so that what it found and named is
// polled by qrx-poll as it is.
struct LineSetup {
    QString port;
    QString name;        // empty: qrx-poll names the line after its port
    int baud = 0;        // 1200..38400; 0 when not given (9600)
    int intervalMs = -1; // its own interval, as written; -1 when not given
    QString id;          // its id in Home Assistant's discovery, as written
    QList<ModuleSettings> modules;

    // The module at `address` (the one of `ascii`'s protocol when two share
    // it); null when the line has none there.
    const ModuleSettings* module(quint8 address, bool ascii) const;
    ModuleSettings* module(quint8 address, bool ascii);
};

// The lines of a configuration file, or the message naming the file, the
// line of the file and the key at fault ("<file>:12: line[1].baud：…").
// The file's other tables and keys belong to qrx-poll and are left alone.
struct LineSetupsRead {
    QList<LineSetup> lines;
    QString error;
};
LineSetupsRead readLineSetups(const QString& path);
LineSetupsRead parseLineSetups(const QByteArray& content, const QString& path);

// Why qrx-poll would refuse the line (no port, no module, one address
// twice, a name it cannot publish under, ASCII on Modbus TCP), in words;
// empty when it takes it.
QString lineSetupFault(const LineSetup& line);

// The line as the file holds it: "[[line]]" with its keys, then a
// "[[line.module]]" for each module.
QString lineSetupText(const LineSetup& line);

// Puts `line` into the file at `path`: in place of the [[line]] with the
// same port when the file has one, else after the file's last line (a new
// file when there is none). The rest of the file stays as it was, its
// comments included. Empty on success, else the message to show; a file
// that cannot be read as such a file is left untouched.
QString saveLineSetup(const QString& path, const LineSetup& line);

// A reading as converted with the module's scale and unit ("12.5 °C");
// empty when the module has neither a scale nor a unit.
QString convertedText(const ModuleSettings& module, int channel, qint32 raw);
// The module's settings convert or name its readings.
bool showsConverted(const ModuleSettings& module);

// The texts a module's settings are edited in ("0.1" or eight numbers for
// the scale, one name numbered per channel or eight names), and back.
struct ModuleSettingTexts {
    QString name;
    QString names;
    QString scale;
    QString offset;
    QString unit;
};
ModuleSettingTexts settingTexts(const ModuleSettings& module);
// Takes the texts into `module` (its address, protocol and model stay);
// false with `error` naming the field and what is wrong, and `module`
// unchanged.
bool takeSettingTexts(const ModuleSettingTexts& texts, ModuleSettings& module, QString* error);

} // namespace qrx
