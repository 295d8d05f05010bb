#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

namespace qrx {

// Engineering-calibration value of one channel as last read, and whether the
// user's edit differs from it.
struct CalibEntry {
    qint16 Changed = 0; // -1 when a write is needed
    qint16 Value = 0;
    friend bool operator==(const CalibEntry&, const CalibEntry&) = default;
};

// The state of the module in use, as the last decoded replies left it. One
// instance for the program, owned by the application object.
struct ModuleState {
    int DeviceModel = 0; // 0 unknown, 1 "CCIQRX2800CONM", 2 "CCIQRX5600CONM", 3 "CCEQRX5600MVLM"
    QString DeviceIdText;

    // System information. Series and year are whole 16-bit register values,
    // held unsigned.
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

    // Readings.
    std::array<qint32, 9> ChannelValue{};
    qint16 AuxValue = 0;
    quint8 HardAddress = 0;

    // Discrete states, 0 or 1.
    std::array<quint8, 10> DOState{};
    std::array<quint8, 20> DIState{};
    std::array<quint8, 10> EnConState{};

    std::array<qint16, 8> SensorCode{};
    std::array<qint16, 9> CalibValue{};
    std::array<CalibEntry, 8> CalibRecord{};

    // Module-control block (registers 504..506).
    quint8 ModAddrFlag = 0;
    quint8 CommCtrlCode = 0;
    quint8 ReqOutFlag = 0;
    quint8 StartConFlag = 0;
    quint8 ChnlSelectCode = 0;

    // The output and control enable that the next writes switch.
    int PendingDOIndex = 0;
    bool PendingDOOn = false;
    int PendingEnConIndex = 0;
    bool PendingEnConOn = false;

    friend bool operator==(const ModuleState&, const ModuleState&) = default;
};

// Identification texts and the device models they select.
int deviceModelFor(const QString& identification);

} // namespace qrx
