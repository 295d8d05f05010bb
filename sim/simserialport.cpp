/*
 * Connects console ports to a simulated bus. A port's writes go to the bus together with the
 * port's line settings and the port itself as sender. Characters the bus delivers are kept in the
 * port's input only while it is open, at the same baud, with 8 data bits and no parity, and only
 * when they are addressed to this port or to no one. Registering with a factory makes matching
 * names produce such ports, offers the bus name in the port lists and gives the factory the bus
 * scheduler as its time source.
 */
#include "sim/simserialport.h"

#include "transport/errors.h"
#include "transport/portfactory.h"

namespace qrx::sim {

// Surrounding spaces are ignored, so " sim " names the bus as well as "sim".
bool isSimulatedBusName(const QString& name) {
    const QString n = name.trimmed();
    return n == simulatedBusPortName() || n == QLatin1String("sim");
}

SimSerialPort::SimSerialPort(SimBus& bus, QObject* parent) : Port(parent), m_bus(&bus) {
    connect(&bus, &SimBus::delivered, this, &SimSerialPort::onDelivered);
}

bool SimSerialPort::open() {
    if (!m_bus) {
        m_error = QStringLiteral("模拟总线不存在");
        return false;
    }
    // Opening clears input and any error left from an earlier session.
    m_open = true;
    m_input.clear();
    m_error.clear();
    return true;
}

void SimSerialPort::close() {
    m_open = false;
    m_input.clear();
}

bool SimSerialPort::write(const QByteArray& bytes) {
    if (!m_open) {
        m_error = errors::portNotOpen();
        return false;
    }
    if (!m_bus) {
        m_error = QStringLiteral("模拟总线不存在");
        return false;
    }
    // The current line settings travel with the bytes, and `this` is compared with a delivery's
    // recipient in onDelivered.
    m_bus->transmit(m_line, bytes, this);
    return true;
}

void SimSerialPort::onDelivered(int baud, const QByteArray& bytes, QObject* to) {
    // A port at another speed (or closed) does not take the characters in,
    // nor the replies to another master.
    if (!m_open || baud != m_line.baud || m_line.parity != 'N' || m_line.dataBits != 8 ||
        (to && to != this))
        return;
    // Deliveries pile up until readAll or discardInput takes them, and readyRead fires once for
    // each delivery.
    m_input += bytes;
    Q_EMIT readyRead();
}

void addSimulatedBus(PortFactory& factory, SimBus& bus) {
    // The factory keeps the bus by reference, so the bus must outlive every port the factory
    // makes.
    factory.add(isSimulatedBusName, [&bus](const QString& name) {
        auto port = std::make_unique<SimSerialPort>(bus);
        port->setName(name.trimmed());
        return port;
    });
    factory.offer(simulatedBusPortName());
    factory.setTimeSource(bus.scheduler());
}

} // namespace qrx::sim
