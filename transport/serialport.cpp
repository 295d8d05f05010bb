#include "transport/serialport.h"

#include "transport/errors.h"

#include <QFileInfo>

namespace qrx {

SerialPort::SerialPort(const QString& name, QObject* parent) : Port(parent), m_name(name) {
    m_port.setPortName(deviceForPort(name));
    connect(&m_port, &QSerialPort::readyRead, this, &Port::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPort::onError);
}

SerialPort::~SerialPort() {
    m_port.disconnect(this);
    if (m_port.isOpen())
        m_port.close();
}

void SerialPort::setSettings(const LineSettings& settings) {
    m_settings = settings;
    if (m_port.isOpen())
        applySettings();
}

void SerialPort::applySettings() {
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

bool SerialPort::open() {
    if (m_port.isOpen())
        return true;
    if (m_name.trimmed().isEmpty()) {
        m_error = errors::noPortChosen();
        return false;
    }
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_error = errors::forDevice(deviceForPort(m_name), m_port.errorString());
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

void SerialPort::close() {
    if (m_port.isOpen())
        m_port.close();
}

bool SerialPort::write(const QByteArray& bytes) {
    if (!m_port.isOpen()) {
        m_error = errors::portNotOpen();
        return false;
    }
    if (m_port.write(bytes) != bytes.size()) {
        m_error = QStringLiteral("系统错误：%1").arg(m_port.errorString());
        return false;
    }
    return true;
}

void SerialPort::discardInput() {
    if (!m_port.isOpen())
        return;
    m_port.clear(QSerialPort::Input);
    m_port.readAll(); // anything already taken into Qt's own buffer
}

QByteArray SerialPort::readAll() {
    return m_port.isOpen() ? m_port.readAll() : QByteArray();
}

void SerialPort::onError(QSerialPort::SerialPortError error) {
    // A device that vanishes under an open port keeps reporting read errors
    // (many thousands a second on some Qt versions): close on the first one
    // and report it once. The next transmission opens the port again.
    const bool failed = error == QSerialPort::ReadError || error == QSerialPort::ResourceError ||
                        error == QSerialPort::WriteError;
    if (!failed || !m_port.isOpen())
        return;
    const QString reason = m_port.errorString();
    m_port.clearError();
    m_port.close();
    // A read that finds the device gone ends without an error number of its
    // own, and the reason then names whatever failed last ("Inappropriate
    // ioctl for device" on a pseudo-terminal): say what is known instead.
    m_error = QFileInfo::exists(deviceForPort(m_name)) ? QStringLiteral("系统错误：%1").arg(reason)
                                                       : errors::deviceGone();
    Q_EMIT lost();
}

} // namespace qrx
