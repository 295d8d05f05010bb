#include "link/systemserialport.h"

#include <QFileInfo>

namespace qrx {

SystemSerialPort::SystemSerialPort(QObject* parent) : SerialPort(parent) {
    connect(&m_port, &QSerialPort::readyRead, this, &SystemSerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SystemSerialPort::onError);
}

SystemSerialPort::~SystemSerialPort() {
    m_port.disconnect(this);
    if (m_port.isOpen())
        m_port.close();
}

void SystemSerialPort::setPort(const QString& name) {
    m_name = name;
    if (!m_port.isOpen())
        m_port.setPortName(deviceForPort(name));
}

bool SystemSerialPort::setSettings(const QString& settings) {
    const auto parsed = parseSettings(settings);
    if (!parsed)
        return false;
    m_settingsText = settings;
    m_settings = *parsed;
    if (m_port.isOpen())
        applySettings();
    return true;
}

void SystemSerialPort::applySettings() {
    // Only the speed and 8N1 framing matter to the system; line signals and
    // options that a device (or a pseudo-terminal) refuses are not fatal.
    m_port.setBaudRate(m_settings.baud);
    m_port.setDataBits(QSerialPort::DataBits(m_settings.dataBits));
    switch (m_settings.parity) {
    case 'E':
        m_port.setParity(QSerialPort::EvenParity);
        break;
    case 'O':
        m_port.setParity(QSerialPort::OddParity);
        break;
    case 'M':
        m_port.setParity(QSerialPort::MarkParity);
        break;
    case 'S':
        m_port.setParity(QSerialPort::SpaceParity);
        break;
    default:
        m_port.setParity(QSerialPort::NoParity);
        break;
    }
    m_port.setStopBits(m_settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
}

bool SystemSerialPort::open() {
    if (m_port.isOpen())
        return true;
    m_port.setPortName(deviceForPort(m_name));
    if (m_name.trimmed().isEmpty()) {
        m_error = tr("未选择串口");
        return false;
    }
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_error = m_port.errorString();
        m_port.clearError();
        return false;
    }
    applySettings();
    m_port.clearError();
    // A device may hand over bytes it received before it was opened.
    discardInput();
    m_error.clear();
    return true;
}

void SystemSerialPort::close() {
    if (m_port.isOpen())
        m_port.close();
}

bool SystemSerialPort::write(const QByteArray& bytes) {
    if (!m_port.isOpen()) {
        m_error = tr("串口未打开");
        return false;
    }
    if (m_port.write(bytes) != bytes.size()) {
        m_error = m_port.errorString();
        return false;
    }
    return true;
}

void SystemSerialPort::discardInput() {
    if (!m_port.isOpen())
        return;
    m_port.clear(QSerialPort::Input);
    m_port.readAll(); // anything already taken into Qt's own buffer
}

qsizetype SystemSerialPort::bytesWaiting() const {
    return m_port.isOpen() ? m_port.bytesAvailable() : 0;
}

QByteArray SystemSerialPort::readAll() {
    return m_port.isOpen() ? m_port.readAll() : QByteArray();
}

void SystemSerialPort::onReadyRead() {
    if (m_threshold > 0 && m_port.bytesAvailable() >= m_threshold)
        Q_EMIT notification(Event::ReceiveThreshold);
}

void SystemSerialPort::onError(QSerialPort::SerialPortError error) {
    // A device that vanishes under an open port keeps reporting read errors
    // (many thousands a second on some Qt versions): close on the first one
    // and report it once. The next transmission opens the port again.
    const bool lost = error == QSerialPort::ReadError || error == QSerialPort::ResourceError ||
                      error == QSerialPort::WriteError;
    if (!lost || !m_port.isOpen())
        return;
    const QString reason = m_port.errorString();
    m_port.clearError();
    m_port.close();
    // A read that finds the device gone ends without an error number of its
    // own, and the reason then names whatever failed last ("Inappropriate
    // ioctl for device" on a pseudo-terminal): say what is known instead.
    m_error = QFileInfo::exists(deviceForPort(m_name)) ? reason : tr("设备已不存在");
    Q_EMIT notification(Event::PortLost);
}

} // namespace qrx
