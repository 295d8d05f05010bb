#pragma once

#include "sim/simbus.h"
#include "transport/port.h"

#include <QPointer>

namespace qrx {
class PortFactory;
}

namespace qrx::sim {

// The name under which the simulated bus appears in the console's port list,
// after the real ports; "sim" names it too.
inline QString simulatedBusPortName() {
    return QStringLiteral("模拟总线 (演示)");
}
bool isSimulatedBusName(const QString& name);

// A port on a simulated bus: what it writes goes onto the bus at the speed of
// its settings, and the modules' replies come back in pieces at wire speed.
class SimSerialPort final : public Port {
    Q_OBJECT
public:
    explicit SimSerialPort(SimBus& bus, QObject* parent = nullptr);

    QString name() const override { return m_name; }
    void setName(const QString& name) { m_name = name; }
    void setSettings(const LineSettings& settings) override { m_line = settings; }
    LineSettings settings() const override { return m_line; }

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray& bytes) override;
    QString errorString() const override { return m_error; }

    QByteArray readAll() override { return std::exchange(m_input, {}); }
    void discardInput() override { m_input.clear(); }

    SimBus& bus() { return *m_bus; }
    qsizetype bytesWaiting() const { return m_input.size(); }

private:
    void onDelivered(int baud, const QByteArray& bytes, QObject* to);

    QPointer<SimBus> m_bus;
    QString m_name = simulatedBusPortName();
    LineSettings m_line;
    bool m_open = false;
    QByteArray m_input;
    QString m_error;
};

// Registers the simulated bus with a port factory: its names make ports on
// `bus`, and the port lists offer it after the machine's serial ports. The
// factory's lines keep the bus's time (its scheduler).
void addSimulatedBus(PortFactory& factory, SimBus& bus);

} // namespace qrx::sim
