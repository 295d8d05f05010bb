#pragma once

#include "protocol/request.h"

#include <array>
#include <optional>

// The console's eighteen requests: the module's register map as the console
// uses it. Plain functions of the slave address and the values they carry.
namespace qrx {

// Request codes under which the polling cycle schedules the requests: function
// code x 4096 + start register, or one of the small numbers.
namespace code {
inline constexpr qint16 GetDO = 1;
inline constexpr qint16 GetDI = 2;
inline constexpr qint16 GetData = 3;
inline constexpr qint16 GetSys = 4;
inline constexpr qint16 PutDO = 5;
inline constexpr qint16 GetDeviceID = 17;
inline constexpr qint16 GetControlEn = 0x2030;
inline constexpr qint16 GetChnlSensor = 0x3062;
inline constexpr qint16 GetPOutTime = 0x3072;
inline constexpr qint16 GetECalbData = 0x3082;
inline constexpr qint16 GetModCon = 0x31F8;
inline constexpr qint16 PutEnCon = 0x5024;
inline constexpr qint16 PutSysBaud = 0x6014;
inline constexpr qint16 PutSysSensor = 0x6015;
inline constexpr qint16 PutSysAddress = 0x601C;
inline constexpr qint16 PutSysAdjAD590 = 0x601D;
inline constexpr qint16 PutChnlSensor0 = 0x6062; // + channel 0..7
inline constexpr qint16 PutECalb0 = 0x6082;      // + 2 x channel 0..7
} // namespace code

// Device models by identification: 1 "CCIQRX2800CONM", 2 "CCIQRX5600CONM",
// 3 "CCEQRX5600MVLM", 0 anything else.
int deviceModelFor(const QString& identification);

// Register counts that follow the device model.
int systemRegisterCount(int deviceModel); // 6 for model 1, else 10
int dataRegisterCount(int deviceModel);   // 11 for model 2, 12 for model 3, else 8

// Requests that carry a register start set routeRegister themselves; the
// others leave it for the console to stamp.
Request getSys(quint8 address, int deviceModel);
Request getChnlSensor(quint8 address);
Request getPOutTime(quint8 address);
Request getData(quint8 address, int deviceModel);
Request getModCon(quint8 address);
Request getECalbData(quint8 address);
Request getDO(quint8 address);
Request getControlEn(quint8 address);
Request getDI(quint8 address);
Request getDeviceID(quint8 address);
// Output 0..9 (9 is the control output, coil 48) on or off.
Request putDO(quint8 address, int output, bool on);
// Temperature-control enable of channel 0..8 (coil 36 + channel).
Request putEnCon(quint8 address, int channel, bool on);
// System parameters; `altLayout` is the module's address-mode flag, which
// moves their write registers.
Request putSysAddress(quint8 address, bool altLayout, quint8 value);
Request putSysBaud(quint8 address, bool altLayout, quint8 baudByte);
Request putSysSensor(quint8 address, bool altLayout, quint8 sensorByte);
Request putSysAdjAD590(quint8 address, bool altLayout, qint16 value);
Request putChnlSensor(quint8 address, int channel, qint16 code);
Request putECalb(quint8 address, int channel, qint16 value);

// What the requests carry, as the console holds it when a request code is
// worked: the module's values and the writes the user asked for.
struct ConsoleRequestValues {
    int deviceModel = 0;
    bool altLayout = false; // the module's address-mode flag
    quint8 sysAddress = 0;
    quint8 baudByte = 0;
    quint8 sensorByte = 0;
    qint16 adjAD590 = 0;
    std::array<qint16, 8> sensorCodes{};
    std::array<qint16, 8> calibration{};
    int output = 0; // PutDO: output 0..9 and its new state
    bool outputOn = false;
    int control = 0; // PutEnCon: channel 0..8 and its new state
    bool controlOn = false;
};

// The request a request code stands for; nullopt for a code that is not one.
std::optional<Request> requestFor(qint16 requestCode, quint8 address,
                                  const ConsoleRequestValues& v);

// True when the routing selector of the console changes with this request
// (register reads and coil writes).
inline bool setsRoute(const Request& r) {
    return r.function() == 3 || r.function() == 5;
}

} // namespace qrx
