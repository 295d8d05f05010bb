#pragma once

#include <QList>
#include <QString>

namespace qrx {

// A serial port the system knows, as it describes it.
struct SerialPortInfo {
    QString path;         // "/dev/ttyUSB0", "COM3"
    QString description;  // "USB-Serial Controller"
    QString manufacturer; // "Prolific Technology Inc."
    friend bool operator==(const SerialPortInfo&, const SerialPortInfo&) = default;
};

// The serial ports on this machine now.
QList<SerialPortInfo> availableSerialPorts();

} // namespace qrx
