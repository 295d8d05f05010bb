#pragma once

#include "transport/portlist.h"

#include <QStringList>

#include <functional>

namespace qrx {

// One entry of the port list "串行口": what it shows and the port name it
// stands for.
struct PortEntry {
    QString label; // "/dev/ttyUSB0 (USB-Serial CH340)"
    QString name;  // "/dev/ttyUSB0"
    friend bool operator==(const PortEntry&, const PortEntry&) = default;
};

// Where the port list comes from: the machine's serial ports, asked again
// when adapters come and go, and the other lines offered after them (the
// simulated bus).
struct PortSource {
    std::function<QList<SerialPortInfo>()> detect;
    QStringList extra;
};

// The port as a person recognises it: its path, then its description and,
// where the system knows it and the description does not say it already,
// the adapter's maker.
QString portLabel(const SerialPortInfo& port);

// The port list: COM1..COM4, the machine's other serial ports (each once; the
// devices COM1..COM4 stand for are not listed twice), then `extra`. A port
// that has gone stays while it is `inUse`.
QList<PortEntry> portEntries(const QList<SerialPortInfo>& detected, const QStringList& extra,
                             const QString& inUse = QString());

} // namespace qrx
