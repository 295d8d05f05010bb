#pragma once

#include "link/modulestate.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The console's requests: the register map as the console uses it and the
// content of each of its eighteen requests, as plain functions of the module
// state and the slave address.
namespace qrx {

// Queue codes under which the polling cycle schedules the requests: function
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

// One request as a builder leaves it: the message with two zero bytes for the
// check code, the lengths, the routing code and the status text.
struct Request {
    QByteArray message; // RequestLength bytes, the last two zero
    qint16 requestLength = 8;
    qint16 expectedReplyLength = 8;       // RTU bytes
    std::optional<qint16> currentCommand; // set only by the builders that route replies
    QString status;                       // empty: the builder writes no status
};

Request GetSys(const ModuleState& m, quint8 address);
Request GetChnlSensor(quint8 address);
Request GetPOutTime(quint8 address);
Request PutDO(const ModuleState& m, quint8 address);
Request PutEnCon(const ModuleState& m, quint8 address);
Request GetData(const ModuleState& m, quint8 address);
Request GetModCon(quint8 address);
Request GetECalbData(quint8 address);
Request GetDO(quint8 address);
Request GetControlEn(quint8 address);
Request GetDI(quint8 address);
Request GetDeviceID(quint8 address);
Request PutSysAddress(const ModuleState& m, quint8 address);
Request PutSysBaud(const ModuleState& m, quint8 address);
Request PutSysSensor(const ModuleState& m, quint8 address);
Request PutSysAdjAD590(const ModuleState& m, quint8 address);
Request PutChnlSensor(const ModuleState& m, quint8 address, int channel);
Request PutECalb(const ModuleState& m, quint8 address, int channel);

// The request that a queue code stands for; nullopt for a code that is not one.
std::optional<Request> requestFor(qint16 queueCode, const ModuleState& m, quint8 address);

} // namespace qrx
