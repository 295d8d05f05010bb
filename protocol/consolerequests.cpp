/*
 * Builds the console's Modbus requests and maps request codes back to them. Each builder fixes a
 * function code, a start register and a count or value through makeRequest and tags the request
 * with its code:: value. Register reads and coil writes also get a status text, and they set
 * routeRegister, which routeReply uses to tell replies apart. deviceModelFor, systemRegisterCount
 * and dataRegisterCount make the read lengths follow the model named by the identification;
 * requestFor picks the builder for a code and feeds it from the values the console holds.
 */
#include "protocol/consolerequests.h"

namespace qrx {

namespace {

Request simple(quint8 address, quint8 function, int start, int countOrValue, qint16 requestCode) {
    Request r = makeRequest(address, function, start, countOrValue);
    r.requestCode = requestCode;
    return r;
}

Request readRegisters(quint8 address, int start, int count, const QString& status,
                      qint16 requestCode) {
    Request r = simple(address, 3, start, count, requestCode);
    // The start register is the route selector: 98 sends the reply to ChannelSensors, 0 to
    // MeasuredData.
    r.routeRegister = qint16(start);
    r.status = status;
    return r;
}

Request readBits(quint8 address, quint8 function, int start, int count, const QString& status,
                 qint16 requestCode) {
    Request r = simple(address, function, start, count, requestCode);
    r.status = status;
    return r;
}

Request writeCoil(quint8 address, int coil, bool on, const QString& status, qint16 requestCode) {
    // 0xFF00 turns a coil on and 0x0000 off, the two values a Modbus write-coil request takes.
    Request r = simple(address, 5, coil, on ? 0xFF00 : 0x0000, requestCode);
    r.routeRegister = qint16(coil);
    r.status = status;
    return r;
}

// No routeRegister or status: routeReply keys function 6 on the function alone.
Request writeRegister(quint8 address, int reg, int value, qint16 requestCode) {
    return simple(address, 6, reg, value, requestCode);
}

} // namespace

int deviceModelFor(const QString& identification) {
    // Only an exact, case-sensitive match counts; any other identification gives model 0.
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
    // measured() decodes registers past 8 only when more arrive: model 2 gets registers 8..10, and
    // model 3 also 11, the cold junction.
    return deviceModel == 2 ? 11 : deviceModel == 3 ? 12 : 8;
}

Request getSys(quint8 address, int deviceModel) {
    return readRegisters(address, 18, systemRegisterCount(deviceModel),
                         QStringLiteral("取系统信息"), code::GetSys);
}

Request getChnlSensor(quint8 address) {
    return readRegisters(address, 98, 8, QStringLiteral("取传感器信息"), code::GetChnlSensor);
}

Request getPOutTime(quint8 address) {
    return readRegisters(address, 114, 1, QStringLiteral("取并口时间"), code::GetPOutTime);
}

Request getData(quint8 address, int deviceModel) {
    return readRegisters(address, 0, dataRegisterCount(deviceModel),
                         QStringLiteral("取测量实时数据"), code::GetData);
}

Request getModCon(quint8 address) {
    return readRegisters(address, 504, 3, QStringLiteral("取模块控制参数"), code::GetModCon);
}

Request getECalbData(quint8 address) {
    return readRegisters(address, 130, 8, QStringLiteral("取工程校准数据"), code::GetECalbData);
}

Request getDO(quint8 address) {
    // Nine coils take two bytes, the byte count routeReply reads as DigitalOutputs; coil 48 alone
    // takes one, read as ControlEnable.
    return readBits(address, 1, 0, 9, QStringLiteral("取开关量输出状态"), code::GetDO);
}

Request getControlEn(quint8 address) {
    return readBits(address, 1, 48, 1, QStringLiteral("取控制温度使能状态"), code::GetControlEn);
}

Request getDI(quint8 address) {
    // 20 inputs take three bytes, which inputs() caps at 20.
    return readBits(address, 2, 16, 20, QStringLiteral("取开关量输入状态"), code::GetDI);
}

Request getDeviceID(quint8 address) {
    Request r = makeRequest(address, 17);
    r.requestCode = code::GetDeviceID;
    r.status = QStringLiteral("取设备标识信息");
    return r;
}

Request putDO(quint8 address, int output, bool on) {
    // Output 9 is the control output, coil 48; out-of-range numbers are clamped, so -3 writes coil
    // 0 and 12 writes coil 48.
    const int index = qBound(0, output, 9);
    return writeCoil(address, index == 9 ? 48 : index, on,
                     on ? QStringLiteral("设置开关量输出为ON")
                        : QStringLiteral("设置开关量输出为OFF"),
                     code::PutDO);
}

Request putEnCon(quint8 address, int channel, bool on) {
    // Channels clamp to 0..8, giving coils 36..44.
    return writeCoil(address, 36 + qBound(0, channel, 8), on,
                     on ? QStringLiteral("设置控温允许") : QStringLiteral("设置控温禁止"),
                     code::PutEnCon);
}

Request putSysAddress(quint8 address, bool altLayout, quint8 value) {
    // Without altLayout each parameter moves up: address 28 instead of 26, baud 20 instead of 19,
    // sensor 21 instead of 20, adjustment 29 instead of 27.
    return writeRegister(address, altLayout ? 26 : 28, value, code::PutSysAddress);
}

Request putSysBaud(quint8 address, bool altLayout, quint8 baudByte) {
    return writeRegister(address, altLayout ? 19 : 20, baudByte, code::PutSysBaud);
}

Request putSysSensor(quint8 address, bool altLayout, quint8 sensorByte) {
    return writeRegister(address, altLayout ? 20 : 21, sensorByte, code::PutSysSensor);
}

Request putSysAdjAD590(quint8 address, bool altLayout, qint16 value) {
    return writeRegister(address, altLayout ? 27 : 29, value, code::PutSysAdjAD590);
}

Request putChnlSensor(quint8 address, int channel, qint16 sensorCode) {
    const int n = qBound(0, channel, 7);
    // Register and request code step by one per channel: channel 3 writes register 101 under
    // PutChnlSensor0 + 3.
    return writeRegister(address, 98 + n, sensorCode, qint16(code::PutChnlSensor0 + n));
}

Request putECalb(quint8 address, int channel, qint16 value) {
    const int n = qBound(0, channel, 7);
    // Calibration registers are two apart: channel 3 writes register 136 under PutECalb0 + 6.
    return writeRegister(address, 130 + 2 * n, value, qint16(code::PutECalb0 + 2 * n));
}

std::optional<Request> requestFor(qint16 requestCode, quint8 a, const ConsoleRequestValues& v) {
    switch (requestCode) {
    case code::GetDO:
        return getDO(a);
    case code::GetDI:
        return getDI(a);
    case code::GetData:
        return getData(a, v.deviceModel);
    case code::GetSys:
        return getSys(a, v.deviceModel);
    case code::PutDO:
        return putDO(a, v.output, v.outputOn);
    case code::GetDeviceID:
        return getDeviceID(a);
    case code::GetControlEn:
        return getControlEn(a);
    case code::GetChnlSensor:
        return getChnlSensor(a);
    case code::GetPOutTime:
        return getPOutTime(a);
    case code::GetECalbData:
        return getECalbData(a);
    case code::GetModCon:
        return getModCon(a);
    case code::PutEnCon:
        return putEnCon(a, v.control, v.controlOn);
    case code::PutSysBaud:
        return putSysBaud(a, v.altLayout, v.baudByte);
    case code::PutSysSensor:
        return putSysSensor(a, v.altLayout, v.sensorByte);
    case code::PutSysAddress:
        return putSysAddress(a, v.altLayout, v.sysAddress);
    case code::PutSysAdjAD590:
        return putSysAdjAD590(a, v.altLayout, v.adjAD590);
    default:
        break;
    }
    // Per-channel codes are no single constants, so they are recognised after the switch by their
    // offset from the base code.
    const int sensor = requestCode - code::PutChnlSensor0;
    if (sensor >= 0 && sensor <= 7)
        return putChnlSensor(a, sensor, v.sensorCodes[sensor]);
    const int calib = requestCode - code::PutECalb0;
    // Only even offsets 0..14 are calibration codes: offset 6 is channel 3, and offset 5 gives
    // nullopt.
    if (calib >= 0 && calib <= 14 && calib % 2 == 0)
        return putECalb(a, calib / 2, v.calibration[calib / 2]);
    return std::nullopt;
}

} // namespace qrx
