#pragma once

#include "transport/port.h"

#include <QSerialPort>

namespace qrx {

// The PC's serial port (or any serial device path), on QSerialPort.
class SerialPort final : public Port {
    Q_OBJECT
public:
    explicit SerialPort(const QString& name, QObject* parent = nullptr);
    ~SerialPort() override;

    QString name() const override { return m_name; }
    void setSettings(const LineSettings& settings) override;
    LineSettings settings() const override { return m_settings; }

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    bool write(const QByteArray& bytes) override;
    QString errorString() const override { return m_error; }

    QByteArray readAll() override;
    void discardInput() override;

private:
    void applySettings();
    void onError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    QString m_name;
    LineSettings m_settings;
    QString m_error;
};

} // namespace qrx
