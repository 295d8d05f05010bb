#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <variant>

// What the console's checked replies say: the routing table and one decoder
// per reply kind, each returning the values it decoded.
namespace qrx {

// Where the console sends a reply that passed its check.
enum class Route {
    DigitalOutputs,      // function 1, byte count 2
    ControlEnable,       // function 1, byte count 1
    CoilsIgnored,        // function 1, any other byte count: nothing happens
    DigitalInputs,       // function 2
    MeasuredData,        // function 3, route register 0
    SystemInfo,          // function 3, route register 18
    ChannelSensors,      // function 3, route register 98
    POutTime,            // function 3, route register 114
    EngCalibration,      // function 3, route register 130
    ModuleControl,       // function 3, route register 504
    UnknownStartAddress, // function 3, any other route register
    InputRegisters,      // function 4
    CoilWritten,         // function 5
    RegisterWritten,     // function 6
    Identification,      // function 17
    UnknownFunction,     // anything else, exception replies included
};

// The routing table: function code and, for function 1, the byte count; for
// function 3, the start register of the console's last register read.
Route routeReply(quint8 functionCode, quint8 byteCount, qint16 routeRegister);

// The status text a route ends with when it decodes nothing further
// ("置数字输出成功", "写系统参数成功", "无此起始地址号", "无此功能号"); empty
// for the routes whose decoder writes its own.
QString routeText(Route route);

namespace decoded {

// Coils 0..8: the outputs.
struct Outputs {
    std::array<quint8, 9> on{};
};
// Coil 48: the control output.
struct ControlEnable {
    quint8 on = 0;
};
// Discrete inputs 16.. as far as the reply carries them (8 per byte, at most 20).
struct Inputs {
    int count = 0;
    std::array<quint8, 20> on{};
};
// Register 8 of the channel data: hardware address, inputs 16..19, the
// control output and the enables of channels 7 and 8.
struct StatusWord {
    quint8 hardAddress = 0;
    std::array<quint8, 4> inputs{}; // inputs 16..19
    quint8 controlOutput = 0;
    quint8 enable7 = 0;
    quint8 enable8 = 0;
};
// Register 10: outputs 0..8 and the enables of channels 0..6.
struct OutputWord {
    std::array<quint8, 9> outputs{};
    std::array<quint8, 7> enables{};
};
struct Measured {
    int channelCount = 0;
    std::array<qint16, 8> channels{};
    std::optional<StatusWord> status;             // register 8
    std::optional<std::array<quint8, 16>> alarms; // register 9: inputs 0..15
    std::optional<OutputWord> outputs;            // register 10
    std::optional<qint16> aux;                    // register 11: cold junction
    bool unknownRegister = false;                 // a register past 11 came
};
struct SystemInfo {
    quint16 series = 0;
    quint8 baudByte = 0;
    quint8 sensorByte = 0;
    quint16 year = 0;
    quint8 month = 0, day = 0, hour = 0, minute = 0;
    quint8 address = 0;
    qint16 adjAD590 = 0;
};
struct Sensors {
    int count = 0;
    std::array<qint16, 8> codes{};
};
struct POutTime {
    quint16 raw = 0;
};
struct Calibration {
    int count = 0;
    std::array<qint16, 8> values{};
};
struct ModuleControl {
    quint8 modAddrFlag = 0;
    quint8 commCtrlCode = 0;
    quint8 reqOutFlag = 0;
    quint8 startConFlag = 0;
    quint8 chnlSelectCode = 0;
};
struct InputRegisters {
    int count = 0;
    std::array<qint16, 9> values{};
};
struct Identification {
    QString id;   // the fourteen identification characters
    QString text; // "<id>  Version1.2", as the window shows it
};

} // namespace decoded

using ConsoleValue =
    std::variant<std::monostate, decoded::Outputs, decoded::ControlEnable, decoded::Inputs,
                 decoded::Measured, decoded::SystemInfo, decoded::Sensors, decoded::POutTime,
                 decoded::Calibration, decoded::ModuleControl, decoded::InputRegisters,
                 decoded::Identification>;

// One checked console reply, decoded.
struct ConsoleReply {
    Route route = Route::UnknownFunction;
    QString status;        // the text for the status box
    bool rejected = false; // the byte count does not fit the frame: nothing used
    ConsoleValue value;
};

// `message` is the reply without its check code (address, function, data);
// `routeRegister` the selector of the request it answers. The system
// information's layout follows the device model.
ConsoleReply decodeConsoleReply(const QByteArray& message, qint16 routeRegister, int deviceModel);

// Parallel-port half-byte output time from the timer reload value, in the
// general number format: 0xDC00 gives "10000".
QString pOutTimeText(quint16 raw);

// Status texts added when a reply does not fit.
inline QString replyTooLongText() {
    return QStringLiteral("（回复数据过长，多余部分未用）");
}
inline QString replyInconsistentText() {
    return QStringLiteral("回复的字节数与帧长不符，未使用");
}

} // namespace qrx
