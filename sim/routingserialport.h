#pragma once

#include "link/serialport.h"
#include "link/systemserialport.h"
#include "sim/simserialport.h"

namespace qrx::sim {

// The port a console window owns whatever the user picks: the simulated bus
// when the port name is simulatedBusPortName(), the PC's serial port
// otherwise. Settings, input mode and threshold follow the port along when
// the name changes; changing the name of an open port closes it first.
class RoutingSerialPort final : public SerialPort {
    Q_OBJECT
public:
    explicit RoutingSerialPort(SimBus& bus, QObject* parent = nullptr);

    void setPort(const QString& name) override;
    QString port() const override { return m_name; }
    bool setSettings(const QString& settings) override;
    QString settings() const override { return active().settings(); }
    void setBinaryInput(bool binary) override;

    bool open() override { return active().open(); }
    void close() override { active().close(); }
    bool isOpen() const override { return active().isOpen(); }
    bool write(const QByteArray& bytes) override { return active().write(bytes); }
    QString errorString() const override { return active().errorString(); }

    void discardInput() override { active().discardInput(); }
    qsizetype bytesWaiting() const override { return active().bytesWaiting(); }
    QByteArray readAll() override { return active().readAll(); }
    void setReceiveThreshold(int bytes) override;
    int receiveThreshold() const override { return active().receiveThreshold(); }

    bool usesSimulatedBus() const { return m_useSim; }

private:
    SerialPort& active() { return m_useSim ? static_cast<SerialPort&>(m_sim) : m_system; }
    const SerialPort& active() const {
        return m_useSim ? static_cast<const SerialPort&>(m_sim) : m_system;
    }

    SimSerialPort m_sim;
    SystemSerialPort m_system;
    QString m_name;
    bool m_useSim = false;
};

} // namespace qrx::sim
