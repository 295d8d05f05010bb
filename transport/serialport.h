#pragma once

#include "transport/port.h"
#include "transport/precisetimer.h"

#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>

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
    void holdInput(std::chrono::microseconds wait) override;
    bool handingOverHeldInput() const override { return m_handingOver; }

private:
    void applySettings();
    void onError(QSerialPort::SerialPortError error);
    void setReading(bool on);
    void endHold();

    QSerialPort m_port;
    QByteArray m_held;                  // read at the end of a hold, not yet taken
    PreciseTimer m_hold;                // ends a holdInput()
    QPointer<QSocketNotifier> m_reader; // QSerialPort's read notifier, once found
    QString m_name;
    LineSettings m_settings;
    QString m_error;
    bool m_handingOver = false;
};

} // namespace qrx
