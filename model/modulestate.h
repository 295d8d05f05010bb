#pragma once

#include "protocol/consolereplies.h"

#include <QObject>
#include <QString>

#include <array>

namespace qrx {

// The module in use as the last decoded replies left it: plain values,
// comparable, so tests can take and compare snapshots.
struct ModuleValues {
    int DeviceModel = 0; // 0 unknown, 1 "CCIQRX2800CONM", 2 "CCIQRX5600CONM", 3 "CCEQRX5600MVLM"

    // System information. Series and year are whole 16-bit register values,
    // held unsigned. The console's system-parameter writes put their new
    // values here before the requests are built from them.
    quint16 SysSeries = 0;
    quint8 SysBaudByte = 0;
    quint8 SysSensorByte = 0;
    quint16 SysYear = 0;
    quint8 SysMonth = 0;
    quint8 SysDay = 0;
    quint8 SysHour = 0;
    quint8 SysMinute = 0;
    quint8 SysAddress = 0;
    qint16 SysAdjAD590 = 0;

    // Readings: the channels the last data reply carried, the cold junction.
    std::array<qint32, 9> ChannelValue{};
    int ChannelCount = 0;
    qint16 AuxValue = 0;
    quint8 HardAddress = 0;

    // Discrete states, 0 or 1.
    std::array<quint8, 10> DOState{};
    std::array<quint8, 20> DIState{};
    std::array<quint8, 10> EnConState{};

    // Channel sensor codes (the console's sensor write puts its choice here).
    std::array<qint16, 8> SensorCode{};
    // Calibration values as last read, and how many the reply carried.
    std::array<qint16, 9> CalibValue{};
    int CalibCount = 0;

    QString POutTimeText;       // parallel-port time as shown
    QString IdentificationText; // "<id>  Version1.2"

    // Module-control block (registers 504..506).
    quint8 ModAddrFlag = 0;
    quint8 CommCtrlCode = 0;
    quint8 ReqOutFlag = 0;
    quint8 StartConFlag = 0;
    quint8 ChnlSelectCode = 0;

    friend bool operator==(const ModuleValues&, const ModuleValues&) = default;
};

// The module state with change notifications: the console's decoded replies
// and the alarm window's module-control block go in, views and the data log
// listen. The console has one for its module; the headless poller one for
// each module it polls.
class ModuleState final : public QObject {
    Q_OBJECT
public:
    // What changed, as a set of bits.
    enum Aspect : unsigned {
        Channels = 1u << 0,        // ChannelValue[0 .. ChannelCount-1]
        Aux = 1u << 1,             // AuxValue
        HardAddress = 1u << 2,     // HardAddress
        Inputs = 1u << 3,          // DIState
        Outputs = 1u << 4,         // DOState
        Enables = 1u << 5,         // EnConState
        SystemInfo = 1u << 6,      // the Sys fields
        Sensors = 1u << 7,         // SensorCode
        POutTime = 1u << 8,        // POutTimeText
        Calibration = 1u << 9,     // CalibValue[0 .. CalibCount-1]
        Identification = 1u << 10, // IdentificationText
        ModuleControl = 1u << 11,  // the module-control fields
        // Everything went back to nothing known (another module was chosen):
        // said alone, so that no listener takes the empty values for a reply.
        Cleared = 1u << 12,
    };

    explicit ModuleState(QObject* parent = nullptr) : QObject(parent) {}

    const ModuleValues& values() const { return m_values; }
    // Direct access for the writes that stage their values in the state;
    // they announce nothing.
    ModuleValues& edit() { return m_values; }

    // Takes a decoded console reply; returns and announces what changed.
    unsigned apply(const ConsoleValue& value);
    // The module-control block as the alarm window read or wrote it.
    void applyModuleControl(const decoded::ModuleControl& control);
    // Forgets everything of the module before (another one is chosen): the
    // values as at the start, with `deviceModel`; announced as Cleared.
    void clear(int deviceModel = 0);

Q_SIGNALS:
    void changed(unsigned aspects);

private:
    ModuleValues m_values;
};

} // namespace qrx
