#pragma once

#include <QString>
#include <QtGlobal>

namespace qrx {

// Where the console sends a reply that passed its check.
enum class Route {
    DigitalOutputs,      // function 1, byte count 2
    ControlEnable,       // function 1, byte count 1
    CoilsIgnored,        // function 1, any other byte count: nothing happens
    DigitalInputs,       // function 2
    MeasuredData,        // function 3, CurrentCommand 0
    SystemInfo,          // function 3, CurrentCommand 18
    ChannelSensors,      // function 3, CurrentCommand 98
    POutTime,            // function 3, CurrentCommand 114
    EngCalibration,      // function 3, CurrentCommand 130
    ModuleControl,       // function 3, CurrentCommand 504
    UnknownStartAddress, // function 3, any other CurrentCommand
    InputRegisters,      // function 4
    CoilWritten,         // function 5
    RegisterWritten,     // function 6
    Identification,      // function 17
    UnknownFunction,     // anything else, exception replies included
};

// The console's routing table: function code and, for function 1, the byte
// count; for function 3, the start register of the read in flight.
Route routeReply(quint8 functionCode, quint8 byteCount, qint16 currentCommand);

// The status text a route ends with when it decodes nothing further
// ("置数字输出成功", "写系统参数成功", "无此起始地址号", "无此功能号"); empty
// for the routes whose decoder writes its own.
QString routeText(Route route);

} // namespace qrx
