/*
 * Maps a reply that passed its check to a Route, then gives the fixed status text for the routes
 * that decode nothing further. Function 1 replies are split by byte count and function 3 replies
 * by the start register of the read in flight; every other function code alone picks its route.
 */
#include "link/routing.h"

#include "link/texts.h"

namespace qrx {

Route routeReply(quint8 functionCode, quint8 byteCount, qint16 currentCommand) {
    switch (functionCode) {
    case 1:
        // A coil reply is told apart only by its length. Two bytes go to the outputs, one to
        // control-enable, and any other count is dropped.
        if (byteCount == 2)
            return Route::DigitalOutputs;
        if (byteCount == 1)
            return Route::ControlEnable;
        return Route::CoilsIgnored;
    case 2:
        return Route::DigitalInputs;
    case 3:
        // The reply does not carry its start register, so currentCommand decides. 98, 114, 130 and
        // 504 are the low parts of the function-3 queue codes, e.g. GetModCon 0x31F8 = 3 × 4096 +
        // 504.
        switch (currentCommand) {
        case 0:
            return Route::MeasuredData;
        case 18:
            return Route::SystemInfo;
        case 98:
            return Route::ChannelSensors;
        case 114:
            return Route::POutTime;
        case 130:
            return Route::EngCalibration;
        case 504:
            return Route::ModuleControl;
        default:
            return Route::UnknownStartAddress;
        }
    case 4:
        return Route::InputRegisters;
    case 5:
        return Route::CoilWritten;
    case 6:
        return Route::RegisterWritten;
    case 17:
        return Route::Identification;
    default:
        return Route::UnknownFunction;
    }
}

// Any route not listed returns an empty string.
QString routeText(Route route) {
    switch (route) {
    case Route::CoilWritten:
        return texts::outputWritten();
    case Route::RegisterWritten:
        return texts::systemParameterWritten();
    case Route::UnknownStartAddress:
        return texts::noSuchStartAddress();
    case Route::UnknownFunction:
        return texts::noSuchFunction();
    default:
        return {};
    }
}

} // namespace qrx
