/*
 * Forwards each port call to one of two owned ports, the simulated bus port or the system port,
 * picked by the name given to setPort. Settings, input mode and threshold go to both, so either is
 * ready when the name switches, and notifications pass on only from the port in use.
 */
#include "sim/routingserialport.h"

namespace qrx::sim {

RoutingSerialPort::RoutingSerialPort(SimBus& bus, QObject* parent)
    : SerialPort(parent), m_sim(bus) {
    // Only the port in use speaks for this one.
    connect(&m_sim, &SerialPort::notification, this, [this](Event kind) {
        if (m_useSim)
            Q_EMIT notification(kind);
    });
    connect(&m_system, &SerialPort::notification, this, [this](Event kind) {
        if (!m_useSim)
            Q_EMIT notification(kind);
    });
}

void RoutingSerialPort::setPort(const QString& name) {
    const bool useSim = name.trimmed() == simulatedBusPortName();
    // The port is closed before m_useSim flips, because afterwards active() names the other port
    // and this one could no longer be reached to close it.
    if (useSim != m_useSim && active().isOpen())
        active().close();
    m_name = name;
    m_useSim = useSim;
    if (useSim)
        m_sim.setPort(name);
    else
        m_system.setPort(name);
}

bool RoutingSerialPort::setSettings(const QString& settings) {
    // Both ends keep the same settings, so switching keeps them.
    if (!m_sim.setSettings(settings))
        return false;
    return m_system.setSettings(settings);
}

void RoutingSerialPort::setBinaryInput(bool binary) {
    m_sim.setBinaryInput(binary);
    m_system.setBinaryInput(binary);
}

void RoutingSerialPort::setReceiveThreshold(int bytes) {
    m_sim.setReceiveThreshold(bytes);
    m_system.setReceiveThreshold(bytes);
}

} // namespace qrx::sim
