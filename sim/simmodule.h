#pragma once

#include "protocol/line.h"
#include "sim/modbusframe.h"
#include "sim/random.h"
#include "sim/scheduler.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace qrx::sim {

// Modbus exception codes that a module sends.
enum class ExceptionCode : quint8 {
    IllegalFunction = 1,
    IllegalDataAddress = 2,
    IllegalDataValue = 3,
    DeviceFailure = 4,
    Busy = 6,
};

// Line speeds of the module's baud code (bits 0-2 of its communication byte).
constexpr std::array<int, LineSpeed::Count> kModuleBauds = LineSpeed::Bauds;
int baudCode(int baud); // index in kModuleBauds, -1 when the module has no such speed

// Identification text of device model 1, 2 or 3; empty for any other number.
QString modelIdText(int model);

struct ModuleConfig {
    int address = 1; // 1..255
    Protocol protocol = Protocol::Rtu;
    int baud = 9600; // one of kModuleBauds
    int model = 2;   // 1, 2 or 3
    quint8 versionMajor = 1;
    quint8 versionMinor = 2;
    quint64 seed = 1; // measurement noise
};

// One temperature module as a Modbus slave: its registers, coils and inputs,
// its answers to functions 1, 2, 3, 4, 5, 6, 16 and 17, and channel
// temperatures that follow the set temperatures while control is on.
//
// Values on the register map are raw numbers; the simulator reads them as
// tenths of a degree (250 = 25.0).
class SimModule {
public:
    explicit SimModule(const ModuleConfig& config);

    // The identity the module listens with on the line. A written address or
    // communication byte changes it only in applyPendingChange(), which the
    // bus calls once the reply to that write has left.
    int address() const { return m_listenAddress; }
    Protocol protocol() const;
    int baud() const;
    int model() const { return m_model; }
    QString idText() const { return modelIdText(m_model); }
    quint8 versionMajor() const { return m_versionMajor; }
    quint8 versionMinor() const { return m_versionMinor; }

    // Answers one request: `message` is slave address, function code and data
    // (no check code), already known to be for this module or a broadcast
    // (address 0). The reply message has the same layout; it is empty for a
    // broadcast, which the module executes (writes only) without answering.
    QByteArray respond(const QByteArray& message, Micros now);

    bool hasPendingChange() const;
    void applyPendingChange();

    // Moves the channel temperatures forward to `now`.
    void advanceTo(Micros now);

    // The map as a read returns it; nullopt where a read gets an exception.
    std::optional<quint16> holdingRegister(int reg) const;
    std::optional<quint16> inputRegister(int reg) const;
    std::optional<bool> coil(int address) const;
    std::optional<bool> discreteInput(int address) const;

    // External inputs IN0..IN3 (discrete inputs 32..35). IN0 starts
    // temperature control when register 505 asks for it.
    void setExternalInput(int index, bool on);
    // A test of the alarms: on, external input IN0 is on and channel 0's
    // upper limit is below any reading (its upper-limit alarm is raised);
    // off, both are as they were.
    void setAlarmTest(bool on);
    // Channel temperature 0..7 (tenths of a degree, before noise).
    double temperature(int channel) const { return m_temp.at(size_t(channel)); }
    void setTemperature(int channel, double value) { m_temp.at(size_t(channel)) = value; }

    // Holding registers first..last take writes without keeping them: the
    // write is echoed as usual and the registers keep their values, as on a
    // module whose parameter memory no longer takes a write.
    void ignoreWrites(int first, int last) { m_ignored.push_back({first, last}); }
    void takeWritesAgain() { m_ignored.clear(); }

    quint64 answered() const { return m_answered; }
    quint64 exceptionsSent() const { return m_exceptions; }

private:
    struct State {
        quint8 address = 1;
        quint8 comm = 0;   // baud code, protocol, output options
        quint8 sensor = 0; // sensor type and options
        qint16 adjAD590 = 0;
        quint16 series = 0;
        quint16 year = 2007;
        quint8 month = 1, day = 1, hour = 0, minute = 0;
        quint8 hardAddress = 0;
        std::array<bool, 9> output{};        // coils 0..8
        bool controlOn = false;              // coil 48
        std::array<bool, 9> channelEnable{}; // coils 36..44
        std::array<bool, 4> externalIn{};
        std::array<quint16, 8> sensorCode{};             // 98..105
        quint16 portTime = 0xDC00;                       // 114
        std::array<quint16, 16> calib{};                 // 130..145
        std::array<std::array<quint16, 7>, 9> control{}; // 0x0102 + 18c, word 2 = set temperature
        std::array<std::array<quint16, 3>, 9> alarm{};   // 424 + 10n; [8] = 504..506
    };

    std::optional<quint16> readHolding(const State& s, int reg) const;
    std::optional<ExceptionCode> write(State& s, int reg, quint16 value) const;
    std::optional<bool> readCoil(const State& s, int address) const;
    bool* coilRef(State& s, int address) const;
    std::optional<bool> readInput(const State& s, int address) const;
    qint16 channelValue(int channel) const;
    qint16 auxValue() const;
    bool controlling(int channel) const;

    QByteArray readBits(quint8 function, const QByteArray& data, ExceptionCode& error) const;
    QByteArray readRegisters(quint8 function, const QByteArray& data, ExceptionCode& error) const;
    QByteArray writeCoil(const QByteArray& data, ExceptionCode& error);
    QByteArray writeRegister(const QByteArray& data, ExceptionCode& error);
    QByteArray writeRegisters(const QByteArray& data, ExceptionCode& error);
    QByteArray reportId(const QByteArray& data, ExceptionCode& error) const;

    void step(double seconds);

    int m_model;
    quint8 m_versionMajor;
    quint8 m_versionMinor;
    State m_s;
    int m_listenAddress;
    quint8 m_listenComm;

    Random m_random;
    Micros m_simTime = 0;
    std::array<double, 8> m_temp{};
    std::array<double, 8> m_noise{};
    double m_aux = 250;
    double m_auxNoise = 0;

    std::optional<quint16> m_savedUpperLimit; // channel 0's, during an alarm test
    quint64 m_answered = 0;
    quint64 m_exceptions = 0;
    std::vector<std::pair<int, int>> m_ignored; // registers whose writes are lost
};

} // namespace qrx::sim
