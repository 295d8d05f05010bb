#include "transport/serialport.h"

#include "transport/errors.h"

#include <QFileInfo>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace qrx {

SerialPort::SerialPort(const QString& name, QObject* parent) : Port(parent), m_name(name) {
    m_port.setPortName(deviceForPort(name));
    connect(&m_port, &QSerialPort::readyRead, this, &Port::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPort::onError);
    connect(&m_hold, &PreciseTimer::timeout, this, &SerialPort::endHold);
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
    m_hold.stop();
    m_held.clear();
    m_reader = nullptr; // QSerialPort makes its notifiers anew at each opening
    if (m_port.isOpen())
        m_port.close();
}

bool SerialPort::write(const QByteArray& bytes) {
    if (!m_port.isOpen()) {
        m_error = errors::portNotOpen();
        return false;
    }
    qsizetype done = 0;
#ifdef Q_OS_UNIX
    // Straight to the device when nothing waits before it: a request is far
    // shorter than a terminal's buffer, so it goes in one call, and the event
    // loop has no write to finish for it (Qt's own path takes two more rounds
    // of the loop and its wake-ups for every request).
    if (const int fd = int(m_port.handle()); fd >= 0 && m_port.bytesToWrite() == 0) {
        ssize_t n = 0;
        do {
            n = ::write(fd, bytes.constData(), size_t(bytes.size()));
        } while (n < 0 && errno == EINTR);
        // After a failure nothing was written: Qt's own path below meets the
        // failure again and reports it as it always has.
        done = qMax<qsizetype>(0, n);
        if (done == bytes.size())
            return true;
    }
#endif
    // What the device did not take yet goes through Qt's buffer.
    if (m_port.write(bytes.constData() + done, bytes.size() - done) != bytes.size() - done) {
        m_error = errors::translate(m_port.errorString());
        return false;
    }
    return true;
}

void SerialPort::discardInput() {
    m_held.clear();
    if (!m_port.isOpen())
        return;
    m_port.clear(QSerialPort::Input);
    if (m_port.bytesAvailable() > 0)
        m_port.skip(m_port.bytesAvailable()); // anything already taken into Qt's own buffer
}

QByteArray SerialPort::readAll() {
    if (!m_port.isOpen())
        return {};
    QByteArray bytes = std::exchange(m_held, {});
    if (m_port.bytesAvailable() > 0)
        bytes += takeAvailable(m_port);
    return bytes;
}

void SerialPort::holdInput(std::chrono::microseconds wait) {
    if (!m_port.isOpen() || wait.count() <= 0)
        return;
    // QSerialPort watches its descriptor with notifiers of its own, its
    // children; while they are off the bytes wait in the driver.
    setReading(false);
    m_hold.start(wait);
}

void SerialPort::endHold() {
    // What came meanwhile is read here and now, in one call; QSerialPort's
    // notifier then takes anything after it.
#ifdef Q_OS_UNIX
    if (const int fd = int(m_port.handle()); fd >= 0 && m_port.bytesAvailable() == 0) {
        char buffer[512];
        ssize_t n = 0;
        do {
            n = ::read(fd, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n > 0)
            m_held.append(buffer, n);
    }
#endif
    setReading(true);
    if (!m_held.isEmpty()) {
        m_handingOver = true;
        Q_EMIT readyRead();
        m_handingOver = false;
    }
}

void SerialPort::setReading(bool on) {
    if (!on)
        m_hold.stop();
    if (!m_reader)
        m_reader = readNotifierOf(m_port);
    if (m_reader)
        m_reader->setEnabled(on);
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
    m_hold.stop();
    m_held.clear();
    m_reader = nullptr;
    m_port.close();
    // A read that finds the device gone ends without an error number of its
    // own, and the reason then names whatever failed last ("Inappropriate
    // ioctl for device" on a pseudo-terminal): say what is known instead.
    m_error =
        QFileInfo::exists(deviceForPort(m_name)) ? errors::translate(reason) : errors::deviceGone();
    Q_EMIT lost();
}

} // namespace qrx
