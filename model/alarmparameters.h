#pragma once

#include "model/modulestate.h"
#include "protocol/parameterblocks.h"

#include <QString>
#include <QtGlobal>

#include <array>

// The alarm parameters between the alarm window's fields and the module's
// alarm blocks: eight per-channel blocks of three registers (upper limit,
// lower limit, pre-alarm code and relative alarm) and the module-control
// block, the arithmetic between them and the fields, and the checks of the
// single-register and single-coil fields.
namespace qrx {

// One block's three register values as numbers: a channel's upper limit,
// lower limit and pre-alarm code x 4096 + relative alarm; for the
// module-control block registers 504, 505 and 506.
using AlarmValues = std::array<qint32, 3>;

// Blocks 0..7 are the channels, 8 the module control. All zero at start.
using AlarmRecords = std::array<AlarmValues, AlarmBlockCount>;

// The values a register can carry, as a signed or an unsigned 16-bit number:
// -32768..-1 go out as their two's complement (0x8000..0xFFFF), 0..65535 as
// they are. Anything else is refused, not folded into 16 bits.
inline constexpr qint64 PackMin = -32768;
inline constexpr qint64 PackMax = 65535;
inline bool canPack(qint64 value) {
    return value >= PackMin && value <= PackMax;
}

// The values as registers; false when one lies outside PackMin..PackMax.
bool packAlarmValues(const AlarmValues& values, AlarmWords& words);
// The registers read back, each as a signed 16-bit number.
AlarmValues unpackAlarmWords(const AlarmWords& words);

// The texts of one channel column of the alarm window.
struct ChannelFields {
    QString upper;    // upper limit
    QString lower;    // lower limit
    QString relative; // relative alarm
    QString preAlarm; // pre-alarm control code
    friend bool operator==(const ChannelFields&, const ChannelFields&) = default;
};

// The control frame: the three lists by index (-1 = nothing selected) and
// the two number boxes by text.
struct ModuleControlFields {
    int PReqOut = -1;   // request output
    QString COMMCtrl;   // serial output
    QString ChnlSelect; // measured channels
    int StartCon = -1;  // control start
    int ModAddr = -1;   // register layout
    friend bool operator==(const ModuleControlFields&, const ModuleControlFields&) = default;
};

// Column n -> block n: upper and lower limit as whole numbers, register 3 =
// pre-alarm x 4096 + relative alarm, rounded half to even. On a field that is
// not a number or a value that cannot be packed, `values` is untouched and
// the result is the message naming the field; otherwise it is empty.
QString channelFieldsToValues(const ChannelFields& fields, int channel, AlarmValues& values);
// The first field of a column, or of the control frame, that is a number
// outside its range, as a parameter file is checked before it is saved or
// restored: the field's name and its range, or an empty name when every
// number fits. Fields that are not numbers are not looked at here.
struct FieldRangeFault {
    enum Which { None, Upper, Lower, PreAlarmSum, SerialOutput, MeasuredChannels };
    Which which = None;
    QString field; // "上限设置 通道3", "预警控制×4096+相对报警 通道3", "测温通道"
    qint64 min = 0, max = 0;
    QString value; // the text of the field (of the pre-alarm code for the sum)
};
FieldRangeFault channelFieldsRangeFault(const ChannelFields& fields, int channel);
FieldRangeFault controlFieldsRangeFault(const ModuleControlFields& fields);

// Block n -> column n: relative alarm = register 3 rem 4096, pre-alarm =
// register 3 quot 4096, both taking the sign of register 3.
ChannelFields valuesToChannelFields(const AlarmValues& values);

// Control frame -> block 8: register 504 = (COMMCtrl rem 16) x 256 +
// ModAddr x 32768 + PReqOut, register 505 = StartCon, register 506 =
// ChnlSelect. The three lists need a selection, COMMCtrl a whole number from
// 0, ChnlSelect one in 0..255; otherwise `values` is untouched and the result
// names the field.
QString controlFieldsToValues(const ModuleControlFields& fields, AlarmValues& values);

// The control frame as the module state's module-control fields show it.
ModuleControlFields controlFieldsFrom(const ModuleValues& module);

// The single-register and single-coil fields as a request to the module at
// `slave`, or the message naming the field that is not a number or does not
// fit.
struct BuiltRequest {
    Request request;
    QString error; // empty when `request` is good to send
};
BuiltRequest registerRead(quint8 slave, const QString& address);
BuiltRequest registerWrite(quint8 slave, const QString& address, const QString& value);
BuiltRequest coilRead(quint8 slave, const QString& address);
BuiltRequest coilWrite(quint8 slave, const QString& address, const QString& state);

// Captions of the window's rows and fields, as the messages name them.
namespace alarmtexts {
inline QString upperLimit() {
    return QStringLiteral("上限设置");
}
inline QString lowerLimit() {
    return QStringLiteral("下限设置");
}
inline QString relativeAlarm() {
    return QStringLiteral("相对报警");
}
inline QString preAlarm() {
    return QStringLiteral("预警控制");
}
inline QString channel(int n) {
    return QStringLiteral("通道%1").arg(n);
}
inline QString requestOutput() {
    return QStringLiteral("请求输出");
}
inline QString serialOutput() {
    return QStringLiteral("串口输出");
}
inline QString measuredChannels() {
    return QStringLiteral("测温通道");
}
inline QString controlStart() {
    return QStringLiteral("控温启动");
}
inline QString registerLayout() {
    return QStringLiteral("寄 存 器");
}
inline QString registerAddress() {
    return QStringLiteral("寄存器地址");
}
inline QString registerContent() {
    return QStringLiteral("寄存器内容");
}
inline QString memoryAddress() {
    return QStringLiteral("内存地址");
}
inline QString cellContent() {
    return QStringLiteral("单元内容");
}
// "<field>不是数字，请求未发送"
QString notANumber(const QString& field);
// "<field>超出范围（<min>~<max>），请求未发送"
QString outOfRange(const QString& field, qint64 min, qint64 max);
// "<field>超出范围（<min>~<max>）"
QString rangeText(const QString& field, qint64 min, qint64 max);
// "<field>未选择，请求未发送"
QString notSelected(const QString& field);
} // namespace alarmtexts

} // namespace qrx
