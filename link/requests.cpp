/*
 * Builds the Modbus request frame for each queue code, together with the reply length to wait for
 * and a status text. Reads and writes share the eight-byte layout made by frame(), with the CRC
 * bytes left zero for SendCommand. The device model chooses how many registers some reads cover,
 * and the module's address-mode flag picks the register a system parameter is written to.
 * requestFor maps a queue code to its builder and gives nothing for an unknown code.
 */
#include "link/requests.h"

namespace qrx {

namespace {

// address, function, then four data bytes and two zero bytes for the check code.
Request frame(quint8 address, quint8 function, int start, int countOrValue, qint16 expected) {
    // countOrValue is masked to 16 bits, so -1 is sent as 0xFFFF.
    Request r;
    r.requestLength = 8;
    r.expectedReplyLength = expected;
    const quint16 v = quint16(countOrValue & 0xFFFF);
    r.message = QByteArray(8, '\0');
    r.message[0] = char(address);
    r.message[1] = char(function);
    r.message[2] = char((start >> 8) & 0xFF);
    r.message[3] = char(start & 0xFF);
    r.message[4] = char(v >> 8);
    r.message[5] = char(v & 0xFF);
    return r;
}

Request readRegisters(quint8 address, int start, int count, const QString& status) {
    // The reply is address, function, byte count, 2 bytes per register and CRC: 8 registers give
    // 21. The start register becomes currentCommand, which decodeReply uses for routing.
    Request r = frame(address, 3, start, count, qint16(2 * count + 5));
    r.currentCommand = qint16(start);
    r.status = status;
    return r;
}

Request readBits(quint8 address, quint8 function, int start, int count, const QString& status) {
    // One data byte per eight bits, rounded up: 20 inputs give 3 data bytes, 8 bytes in all.
    Request r = frame(address, function, start, count, qint16(3 + (count + 7) / 8 + 2));
    r.status = status;
    return r;
}

Request writeCoil(quint8 address, int coil, bool on) {
    // A coil write is echoed whole, so its reply is 8 bytes; 0xFF00 switches on, 0 off.
    Request r = frame(address, 5, coil, on ? 0xFF00 : 0x0000, 8);
    r.currentCommand = qint16(coil);
    return r;
}

Request writeRegister(quint8 address, int reg, int value) {
    return frame(address, 6, reg, value, 8);
}

// Write addresses of the system parameters follow the module's address-mode flag.
int systemRegister(const ModuleState& m, int whenClear, int whenSet) {
    // Example: with ModAddrFlag set, PutSysAddress writes register 26 instead of 28.
    return m.ModAddrFlag ? whenSet : whenClear;
}

} // namespace

Request GetSys(const ModuleState& m, quint8 address) {
    // Model 1 has six system registers, the others ten, the same split decodeSystemInfo reads.
    return readRegisters(address, 18, m.DeviceModel == 1 ? 6 : 10, QStringLiteral("取系统信息"));
}

Request GetChnlSensor(quint8 address) {
    return readRegisters(address, 98, 8, QStringLiteral("取传感器信息"));
}

Request GetPOutTime(quint8 address) {
    return readRegisters(address, 114, 1, QStringLiteral("取并口时间"));
}

Request PutDO(const ModuleState& m, quint8 address) {
    const int index = qBound(0, m.PendingDOIndex, 9);
    // Index 9 is coil 48, the coil GetControlEn reads back.
    Request r = writeCoil(address, index == 9 ? 48 : index, m.PendingDOOn);
    r.status = m.PendingDOOn ? QStringLiteral("设置开关量输出为ON")
                             : QStringLiteral("设置开关量输出为OFF");
    return r;
}

Request PutEnCon(const ModuleState& m, quint8 address) {
    Request r = writeCoil(address, 36 + qBound(0, m.PendingEnConIndex, 8), m.PendingEnConOn);
    r.status = m.PendingEnConOn ? QStringLiteral("设置控温允许") : QStringLiteral("设置控温禁止");
    return r;
}

Request GetData(const ModuleState& m, quint8 address) {
    // Counts above 8 include the extra registers decodeMeasured reads after the eight channels.
    const int count = m.DeviceModel == 2 ? 11 : m.DeviceModel == 3 ? 12 : 8;
    return readRegisters(address, 0, count, QStringLiteral("取测量实时数据"));
}

Request GetModCon(quint8 address) {
    return readRegisters(address, 504, 3, QStringLiteral("取模块控制参数"));
}

Request GetECalbData(quint8 address) {
    return readRegisters(address, 130, 8, QStringLiteral("取工程校准数据"));
}

Request GetDO(quint8 address) {
    return readBits(address, 1, 0, 9, QStringLiteral("取开关量输出状态"));
}

Request GetControlEn(quint8 address) {
    return readBits(address, 1, 48, 1, QStringLiteral("取控制温度使能状态"));
}

Request GetDI(quint8 address) {
    return readBits(address, 2, 16, 20, QStringLiteral("取开关量输入状态"));
}

Request GetDeviceID(quint8 address) {
    Request r;
    // Function 17 carries no data, so the request is address, function and two zero CRC bytes; the
    // reply is awaited as 21 bytes.
    r.requestLength = 4;
    r.expectedReplyLength = 21;
    r.message = QByteArray(4, '\0');
    r.message[0] = char(address);
    r.message[1] = char(17);
    r.status = QStringLiteral("取设备标识信息");
    return r;
}

Request PutSysAddress(const ModuleState& m, quint8 address) {
    return writeRegister(address, systemRegister(m, 28, 26), m.SysAddress);
}

Request PutSysBaud(const ModuleState& m, quint8 address) {
    return writeRegister(address, systemRegister(m, 20, 19), m.SysBaudByte);
}

Request PutSysSensor(const ModuleState& m, quint8 address) {
    return writeRegister(address, systemRegister(m, 21, 20), m.SysSensorByte);
}

Request PutSysAdjAD590(const ModuleState& m, quint8 address) {
    return writeRegister(address, systemRegister(m, 29, 27), m.SysAdjAD590);
}

Request PutChnlSensor(const ModuleState& m, quint8 address, int channel) {
    const int n = qBound(0, channel, 7);
    return writeRegister(address, 98 + n, m.SensorCode[n]);
}

Request PutECalb(const ModuleState& m, quint8 address, int channel) {
    const int n = qBound(0, channel, 7);
    // Calibration registers are two apart: channel 3 is register 136.
    return writeRegister(address, 130 + 2 * n, m.CalibRecord[n].Value);
}

std::optional<Request> requestFor(qint16 queueCode, const ModuleState& m, quint8 address) {
    switch (queueCode) {
    case code::GetDO:
        return GetDO(address);
    case code::GetDI:
        return GetDI(address);
    case code::GetData:
        return GetData(m, address);
    case code::GetSys:
        return GetSys(m, address);
    case code::PutDO:
        return PutDO(m, address);
    case code::GetDeviceID:
        return GetDeviceID(address);
    case code::GetControlEn:
        return GetControlEn(address);
    case code::GetChnlSensor:
        return GetChnlSensor(address);
    case code::GetPOutTime:
        return GetPOutTime(address);
    case code::GetECalbData:
        return GetECalbData(address);
    case code::GetModCon:
        return GetModCon(address);
    case code::PutEnCon:
        return PutEnCon(m, address);
    case code::PutSysBaud:
        return PutSysBaud(m, address);
    case code::PutSysSensor:
        return PutSysSensor(m, address);
    case code::PutSysAddress:
        return PutSysAddress(m, address);
    case code::PutSysAdjAD590:
        return PutSysAdjAD590(m, address);
    default:
        break;
    }
    // Sensor writes use eight consecutive queue codes; calibration writes use every second code
    // from PutECalb0, so PutECalb0 + 4 is channel 2 and odd offsets give nothing.
    if (queueCode >= code::PutChnlSensor0 && queueCode <= code::PutChnlSensor0 + 7)
        return PutChnlSensor(m, address, queueCode - code::PutChnlSensor0);
    const int calib = queueCode - code::PutECalb0;
    if (calib >= 0 && calib <= 14 && calib % 2 == 0)
        return PutECalb(m, address, calib / 2);
    return std::nullopt;
}

} // namespace qrx
