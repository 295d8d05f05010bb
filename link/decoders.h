#pragma once

#include "link/modulestate.h"
#include "link/routing.h"

#include <QByteArray>
#include <QString>

// Decoding of checked replies into the module state. The decoder reports what
// it changed, so the console refreshes exactly those controls.
namespace qrx {

// Groups of controls a decoded reply refreshes.
enum Refresh : unsigned {
    RefreshNone = 0,
    RefreshChannels = 1u << 0,        // Dis(0 .. channelCount-1)
    RefreshAux = 1u << 1,             // Dis(8) from AuxValue
    RefreshHardAddr = 1u << 2,        // HardAddr
    RefreshDI = 1u << 3,              // DI(0..19) colours
    RefreshDO = 1u << 4,              // DOoutP(0..9) colours
    RefreshEnCon = 1u << 5,           // EnCon(0..8) colours
    RefreshSysInfo = 1u << 6,         // ShowSysInfo
    RefreshSensors = 1u << 7,         // ChnlSensor(0..7)
    RefreshPOutTime = 1u << 8,        // POutTime text
    RefreshCalibration = 1u << 9,     // EngCalb(0..calibCount-1)
    RefreshIdentification = 1u << 10, // Text12
    LogRecord = 1u << 11,             // a data-log line is due
};

struct Decoded {
    Route route = Route::UnknownFunction;
    QString status; // the text for the status box
    unsigned refresh = RefreshNone;
    int channelCount = 0;       // channel values shown (Dis 0 .. n-1)
    int calibCount = 0;         // calibration values shown
    QString pOutTimeText;       // parallel-port time as shown
    QString identification;     // the fourteen identification characters
    QString identificationText; // "<id>  Version1.2", as Text12 shows it
    bool rejected = false;      // the reply's byte count does not fit its frame: nothing used
};

// The reply bytes as the check left them: `bytes` holds address, function,
// data; `length` is the number of those bytes without the check code (RTU:
// FrameLength - 2; ASCII: decoded length - 1).
Decoded decodeReply(const QByteArray& bytes, int length, qint16 currentCommand, ModuleState& m);

// Parallel-port half-byte output time from the timer reload value, in the
// general number format: 0xDC00 gives "10000".
QString pOutTimeText(quint16 raw);

// Status texts the decoders add when a reply does not fit.
inline QString replyTooLongText() {
    return QStringLiteral("（回复数据过长，多余部分未用）");
}
inline QString replyInconsistentText() {
    return QStringLiteral("回复的字节数与帧长不符，未使用");
}

} // namespace qrx
