#include "protocol/consolerequests.h"

#include "protocol/framing.h"
#include "protocol/words.h"

namespace qrx {

namespace {

// Function, then a start (or coil) and a count (or value): 8 bytes in RTU.
Request simple(quint8 address, quint8 function, int start, int countOrValue, qint16 queueCode) {
    Request r;
    r.address = address;
    r.pdu.append(char(function));
    words::append(r.pdu, start);
    words::append(r.pdu, countOrValue);
    r.replyLength = replyLengthFor(r.pdu);
    r.queueCode = queueCode;
    return r;
}

Request readRegisters(quint8 address, int start, int count, const QString& status,
                      qint16 queueCode) {
    Request r = simple(address, 3, start, count, queueCode);
    r.routeRegister = qint16(start);
    r.status = status;
    return r;
}

Request readBits(quint8 address, quint8 function, int start, int count, const QString& status,
                 qint16 queueCode) {
    Request r = simple(address, function, start, count, queueCode);
    r.status = status;
    return r;
}

Request writeCoil(quint8 address, int coil, bool on, const QString& status, qint16 queueCode) {
    Request r = simple(address, 5, coil, on ? 0xFF00 : 0x0000, queueCode);
    r.routeRegister = qint16(coil);
    r.status = status;
    return r;
}

Request writeRegister(quint8 address, int reg, int value, qint16 queueCode) {
    return simple(address, 6, reg, value, queueCode);
}

} // namespace

int deviceModelFor(const QString& identification) {
    if (identification == QLatin1String("CCIQRX2800CONM"))
        return 1;
    if (identification == QLatin1String("CCIQRX5600CONM"))
        return 2;
    if (identification == QLatin1String("CCEQRX5600MVLM"))
        return 3;
    return 0;
}

int systemRegisterCount(int deviceModel) {
    return deviceModel == 1 ? 6 : 10;
}

int dataRegisterCount(int deviceModel) {
    return deviceModel == 2 ? 11 : deviceModel == 3 ? 12 : 8;
}

Request GetSys(quint8 address, int deviceModel) {
    return readRegisters(address, 18, systemRegisterCount(deviceModel),
                         QStringLiteral("取系统信息"), code::GetSys);
}

Request GetChnlSensor(quint8 address) {
    return readRegisters(address, 98, 8, QStringLiteral("取传感器信息"), code::GetChnlSensor);
}

Request GetPOutTime(quint8 address) {
    return readRegisters(address, 114, 1, QStringLiteral("取并口时间"), code::GetPOutTime);
}

Request GetData(quint8 address, int deviceModel) {
    return readRegisters(address, 0, dataRegisterCount(deviceModel),
                         QStringLiteral("取测量实时数据"), code::GetData);
}

Request GetModCon(quint8 address) {
    return readRegisters(address, 504, 3, QStringLiteral("取模块控制参数"), code::GetModCon);
}

Request GetECalbData(quint8 address) {
    return readRegisters(address, 130, 8, QStringLiteral("取工程校准数据"), code::GetECalbData);
}

Request GetDO(quint8 address) {
    return readBits(address, 1, 0, 9, QStringLiteral("取开关量输出状态"), code::GetDO);
}

Request GetControlEn(quint8 address) {
    return readBits(address, 1, 48, 1, QStringLiteral("取控制温度使能状态"), code::GetControlEn);
}

Request GetDI(quint8 address) {
    return readBits(address, 2, 16, 20, QStringLiteral("取开关量输入状态"), code::GetDI);
}

Request GetDeviceID(quint8 address) {
    Request r;
    r.address = address;
    r.pdu.append(char(17));
    r.replyLength = replyLengthFor(r.pdu);
    r.queueCode = code::GetDeviceID;
    r.status = QStringLiteral("取设备标识信息");
    return r;
}

Request PutDO(quint8 address, int output, bool on) {
    const int index = qBound(0, output, 9);
    return writeCoil(address, index == 9 ? 48 : index, on,
                     on ? QStringLiteral("设置开关量输出为ON")
                        : QStringLiteral("设置开关量输出为OFF"),
                     code::PutDO);
}

Request PutEnCon(quint8 address, int channel, bool on) {
    return writeCoil(address, 36 + qBound(0, channel, 8), on,
                     on ? QStringLiteral("设置控温允许") : QStringLiteral("设置控温禁止"),
                     code::PutEnCon);
}

Request PutSysAddress(quint8 address, bool altLayout, quint8 value) {
    return writeRegister(address, altLayout ? 26 : 28, value, code::PutSysAddress);
}

Request PutSysBaud(quint8 address, bool altLayout, quint8 baudByte) {
    return writeRegister(address, altLayout ? 19 : 20, baudByte, code::PutSysBaud);
}

Request PutSysSensor(quint8 address, bool altLayout, quint8 sensorByte) {
    return writeRegister(address, altLayout ? 20 : 21, sensorByte, code::PutSysSensor);
}

Request PutSysAdjAD590(quint8 address, bool altLayout, qint16 value) {
    return writeRegister(address, altLayout ? 27 : 29, value, code::PutSysAdjAD590);
}

Request PutChnlSensor(quint8 address, int channel, qint16 sensorCode) {
    const int n = qBound(0, channel, 7);
    return writeRegister(address, 98 + n, sensorCode, qint16(code::PutChnlSensor0 + n));
}

Request PutECalb(quint8 address, int channel, qint16 value) {
    const int n = qBound(0, channel, 7);
    return writeRegister(address, 130 + 2 * n, value, qint16(code::PutECalb0 + 2 * n));
}

std::optional<Request> requestFor(qint16 queueCode, quint8 a, const ConsoleRequestValues& v) {
    switch (queueCode) {
    case code::GetDO:
        return GetDO(a);
    case code::GetDI:
        return GetDI(a);
    case code::GetData:
        return GetData(a, v.deviceModel);
    case code::GetSys:
        return GetSys(a, v.deviceModel);
    case code::PutDO:
        return PutDO(a, v.output, v.outputOn);
    case code::GetDeviceID:
        return GetDeviceID(a);
    case code::GetControlEn:
        return GetControlEn(a);
    case code::GetChnlSensor:
        return GetChnlSensor(a);
    case code::GetPOutTime:
        return GetPOutTime(a);
    case code::GetECalbData:
        return GetECalbData(a);
    case code::GetModCon:
        return GetModCon(a);
    case code::PutEnCon:
        return PutEnCon(a, v.control, v.controlOn);
    case code::PutSysBaud:
        return PutSysBaud(a, v.altLayout, v.baudByte);
    case code::PutSysSensor:
        return PutSysSensor(a, v.altLayout, v.sensorByte);
    case code::PutSysAddress:
        return PutSysAddress(a, v.altLayout, v.sysAddress);
    case code::PutSysAdjAD590:
        return PutSysAdjAD590(a, v.altLayout, v.adjAD590);
    default:
        break;
    }
    const int sensor = queueCode - code::PutChnlSensor0;
    if (sensor >= 0 && sensor <= 7)
        return PutChnlSensor(a, sensor, v.sensorCodes[sensor]);
    const int calib = queueCode - code::PutECalb0;
    if (calib >= 0 && calib <= 14 && calib % 2 == 0)
        return PutECalb(a, calib / 2, v.calibration[calib / 2]);
    return std::nullopt;
}

} // namespace qrx
