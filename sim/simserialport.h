#pragma once

#include "link/serialport.h"
#include "sim/simbus.h"

#include <QPointer>

namespace qrx::sim {

// The name under which the simulated bus appears in the console's port list,
// after the real ports.
inline QString simulatedBusPortName() {
    return QStringLiteral("模拟总线 (演示)");
}

// A serial port on a simulated bus: what it writes goes onto the bus at the
// speed of its settings text, and the modules' replies come back in pieces at
// wire speed. The ReceiveThreshold notification is raised, as on a real port,
// whenever bytes arrive and the count waiting has reached the threshold.
class SimSerialPort final : public SerialPort {
    Q_OBJECT
public:
    explicit SimSerialPort(SimBus& bus, QObject* parent = nullptr);

    void setPort(const QString& name) override { m_name = name; }
    QString port() const override { return m_name; }
    bool setSettings(const QString& settings) override;
    QString settings() const override { return m_settingsText; }
    void setBinaryInput(bool binary) override { m_binary = binary; }

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray& bytes) override;
    QString errorString() const override { return m_error; }

    void discardInput() override { m_input.clear(); }
    qsizetype bytesWaiting() const override { return m_input.size(); }
    QByteArray readAll() override { return std::exchange(m_input, {}); }
    void setReceiveThreshold(int bytes) override { m_threshold = bytes; }
    int receiveThreshold() const override { return m_threshold; }

    SimBus& bus() { return *m_bus; }
    const LineSettings& line() const { return m_line; }

private:
    void onDelivered(int baud, const QByteArray& bytes);

    QPointer<SimBus> m_bus;
    QString m_name = simulatedBusPortName();
    QString m_settingsText = QStringLiteral("9600,N,8,1");
    LineSettings m_line;
    bool m_binary = true;
    bool m_open = false;
    int m_threshold = 0;
    QByteArray m_input;
    QString m_error;
};

} // namespace qrx::sim
