#pragma once

#include "link/linkstate.h"
#include "link/modulestate.h"

#include <QString>
#include <QtGlobal>

#include <array>

// The alarm blocks of a module: eight per-channel blocks of three holding
// registers (upper limit, lower limit, pre-alarm code and relative alarm) and
// the module-control block, their wire image, their requests, and the
// arithmetic between them and the alarm window's fields. Plain data and plain
// functions; the window only moves texts in and out.
namespace qrx {

// One block of three registers as the alarm window carries it.
struct AlarmRecord {
    qint32 Value1 = 0;
    qint32 Value2 = 0;
    qint32 Value3 = 0;
    // Bytes 0..5: the three registers, high byte first. The rest is unused.
    std::array<quint8, 31> WireImage{};
};

// Entries 0..7 are the channel blocks, entry 8 the module-control block. One
// instance for the program, owned by the application object.
inline constexpr int AlarmBlockCount = 9;
inline constexpr int ControlBlock = 8;
using AlarmRecords = std::array<AlarmRecord, AlarmBlockCount>;

// The values a register pair can carry: -32768..-1 go out as their 16-bit
// two's complement, -65536..-32769 as 0..32767.
inline constexpr qint64 PackMin = -65536;
inline constexpr qint64 PackMax = 65535;
inline bool canPack(qint64 value) {
    return value >= PackMin && value <= PackMax;
}

// Value1..Value3 -> WireImage[0..5]. False, with the image untouched, when a
// value lies outside PackMin..PackMax.
bool PackAlarmRecord(AlarmRecord& record);
// WireImage[0..5] -> Value1..Value3, each register read as signed 16-bit.
void UnpackAlarmRecord(AlarmRecord& record);

// First register of block n: 424 + 10n.
inline int alarmBlockStart(int block) {
    return 424 + 10 * block;
}

// The read request of block n (address, 3, start, count 3) left in FrameBuffer
// with two zero check bytes, RequestLength 8, ExpectedReplyLength 11.
void buildAlarmRead(LinkState& link, int block);
// The write request of block n (address, 16, start, count 3, 6 bytes, the
// wire image) for a record already packed: RequestLength 15, reply 8.
void buildAlarmWrite(LinkState& link, const AlarmRecord& record, int block);

// The texts of one channel column of the alarm window.
struct ChannelFields {
    QString InSel;     // upper limit
    QString SetVal;    // lower limit
    QString SamTime;   // relative alarm
    QString PreAlmCon; // pre-alarm control code
    friend bool operator==(const ChannelFields&, const ChannelFields&) = default;
};

// The control frame: the three lists by index (-1 = nothing selected) and
// the two number boxes by text.
struct ModuleControlFields {
    int PReqOut = -1;
    QString COMMCtrl;
    QString ChnlSelect;
    int StartCon = -1;
    int ModAddr = -1;
    friend bool operator==(const ModuleControlFields&, const ModuleControlFields&) = default;
};

// Column n -> record n: upper and lower limit as whole numbers, register 3 =
// pre-alarm x 4096 + relative alarm, rounded half to even. On a field that is
// not a number or a value that cannot be packed, the record is untouched and
// the result is the message naming the field; otherwise it is empty.
QString channelFieldsToRecord(const ChannelFields& fields, int channel, AlarmRecord& record);
// Record n -> column n: relative alarm = Value3 rem 4096, pre-alarm = Value3
// quot 4096, both taking the sign of Value3.
ChannelFields recordToChannelFields(const AlarmRecord& record);

// Control frame -> record 8: register 504 = (COMMCtrl rem 16) x 256 +
// ModAddr x 32768 + PReqOut, register 505 = StartCon, register 506 =
// ChnlSelect. The three lists need a selection, COMMCtrl a whole number from
// 0, ChnlSelect one in 0..255; otherwise the record is untouched and the
// result names the field.
QString controlFieldsToRecord(const ModuleControlFields& fields, AlarmRecord& record);

// The five module-control fields from the wire image of block 8.
void splitControlBlock(const AlarmRecord& record, ModuleState& module);
// The control frame as the module-control fields show it.
ModuleControlFields controlFieldsFrom(const ModuleState& module);

// Single-register and single-coil requests. Each returns an empty text and
// leaves the request in FrameBuffer with its lengths set, or returns the
// message naming the field that is not a number or does not fit its bytes,
// with the link state untouched.
QString buildRegisterRead(LinkState& link, const QString& address);
QString buildRegisterWrite(LinkState& link, const QString& address, const QString& value);
QString buildCoilRead(LinkState& link, const QString& address);
QString buildCoilWrite(LinkState& link, const QString& address, const QString& state);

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
// "<field>未选择，请求未发送"
QString notSelected(const QString& field);
} // namespace alarmtexts

} // namespace qrx
