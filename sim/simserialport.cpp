#include "sim/simserialport.h"

namespace qrx::sim {

SimSerialPort::SimSerialPort(SimBus& bus, QObject* parent) : SerialPort(parent), m_bus(&bus) {
    connect(&bus, &SimBus::delivered, this, &SimSerialPort::onDelivered);
}

bool SimSerialPort::setSettings(const QString& settings) {
    const auto parsed = parseSettings(settings);
    if (!parsed)
        return false;
    m_settingsText = settings;
    m_line = *parsed;
    return true;
}

bool SimSerialPort::open() {
    if (!m_bus) {
        m_error = tr("模拟总线不存在");
        return false;
    }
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
        m_error = tr("串口未打开");
        return false;
    }
    if (!m_bus) {
        m_error = tr("模拟总线不存在");
        return false;
    }
    m_bus->transmit(m_line, bytes);
    return true;
}

void SimSerialPort::onDelivered(int baud, const QByteArray& bytes) {
    // A port at another speed (or closed) does not take the characters in.
    if (!m_open || baud != m_line.baud || m_line.parity != 'N' || m_line.dataBits != 8)
        return;
    m_input += bytes;
    if (m_threshold > 0 && m_input.size() >= m_threshold)
        Q_EMIT notification(Event::ReceiveThreshold);
}

} // namespace qrx::sim
