/*
 * Copies Qt's list of present serial ports into plain path, description and manufacturer records,
 * in Qt's order.
 */
#include "transport/portlist.h"

#include <QSerialPortInfo>

namespace qrx {

QList<SerialPortInfo> availableSerialPorts() {
    QList<SerialPortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << SerialPortInfo{info.systemLocation(), info.description(), info.manufacturer()};
    return ports;
}

} // namespace qrx
