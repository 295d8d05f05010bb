/*
 * Puts the SerialPort interface on a QSerialPort. The user's port name and settings text are kept
 * apart from the device so they hold while the port is closed. Parsed settings reach the device on
 * open, or at once if it is already open. Arrivals become one ReceiveThreshold notification once
 * enough bytes wait, and a lost device closes the port and raises PortLost.
 */
#pragma once

#include "link/serialport.h"

#include <QSerialPort>

namespace qrx {

// The PC's serial port, on QSerialPort.
class SystemSerialPort final : public SerialPort {
    Q_OBJECT
public:
    explicit SystemSerialPort(QObject* parent = nullptr);
    ~SystemSerialPort() override;

    void setPort(const QString& name) override;
    QString port() const override { return m_name; }
    bool setSettings(const QString& settings) override;
    QString settings() const override { return m_settingsText; }
    void setBinaryInput(bool binary) override { m_binary = binary; }

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    bool write(const QByteArray& bytes) override;
    QString errorString() const override { return m_error; }

    void discardInput() override;
    qsizetype bytesWaiting() const override;
    QByteArray readAll() override;
    void setReceiveThreshold(int bytes) override { m_threshold = bytes; }
    int receiveThreshold() const override { return m_threshold; }

private:
    void applySettings();
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    QString m_name;
    // The text settings() returns until setSettings accepts another; m_settings starts with the
    // same defaults.
    QString m_settingsText = QStringLiteral("9600,N,8,1");
    LineSettings m_settings;
    bool m_binary = true;
    int m_threshold = 0;
    QString m_error;
};

} // namespace qrx
