/*
 * Turns the alarm window's texts into register values and requests, and register values back into
 * texts. Each numeric field goes through parseDecimal, then roundHalfEven, then a range check.
 * Every converter fills its output only after all its checks pass; otherwise it returns a message
 * built by the alarmtexts helpers, naming the field by its row caption and channel. The
 * range-fault functions repeat the same range checks but pass over fields that are not numbers, so
 * a parameter file can be checked before it is saved or restored. packAlarmValues and
 * unpackAlarmWords sit between a block's three values and its 16-bit registers.
 */
#include "model/alarmparameters.h"

#include "protocol/numbers.h"

#include <optional>

namespace qrx {

namespace alarmtexts {
QString notANumber(const QString& field) {
    return QStringLiteral("“%1”不是数字，请求未发送").arg(field);
}
// The range wording alone; outOfRange appends the note that no request was sent.
QString rangeText(const QString& field, qint64 min, qint64 max) {
    return QStringLiteral("“%1”超出范围（%2~%3）").arg(field).arg(min).arg(max);
}
QString outOfRange(const QString& field, qint64 min, qint64 max) {
    return rangeText(field, min, max) + QStringLiteral("，请求未发送");
}
QString notSelected(const QString& field) {
    return QStringLiteral("“%1”未选择，请求未发送").arg(field);
}
} // namespace alarmtexts

namespace {

// A field's text as a whole number in [min, max] (a fraction rounded half to
// even); on failure `error` names the field and why.
std::optional<qint64> wholeField(const QString& text, const QString& field, qint64 min, qint64 max,
                                 QString& error) {
    // The range is checked on the rounded value. With 0..65535, "65535.4" becomes 65535 and
    // passes, while "65535.5" rounds to 65536 and is refused; "2.5" becomes 2 and "3.5" becomes 4.
    const auto value = parseDecimal(text);
    if (!value) {
        error = alarmtexts::notANumber(field);
        return std::nullopt;
    }
    const double rounded = roundHalfEven(*value);
    if (rounded < double(min) || rounded > double(max)) {
        error = alarmtexts::outOfRange(field, min, max);
        return std::nullopt;
    }
    return qint64(rounded);
}

// Names a cell as the row caption, a blank and the channel caption, for example "上限设置 通道3".
QString cell(const QString& row, int channel) {
    return row + QLatin1Char(' ') + alarmtexts::channel(channel);
}

} // namespace

// All three values are checked before any word is written, so on false `words` keeps what it held.
// A negative value keeps its low 16 bits: -1 becomes 0xFFFF and -32768 becomes 0x8000.
bool packAlarmValues(const AlarmValues& values, AlarmWords& words) {
    for (qint32 v : values)
        if (!canPack(v))
            return false;
    for (int k = 0; k < 3; ++k)
        words[k] = quint16(values[k] & 0xFFFF);
    return true;
}

// Each register is read as signed, so a word written from 40000 (0x9C40) comes back as -25536, and
// one written from 65535 comes back as -1.
AlarmValues unpackAlarmWords(const AlarmWords& words) {
    return {qint16(words[0]), qint16(words[1]), qint16(words[2])};
}

QString channelFieldsToValues(const ChannelFields& fields, int channel, AlarmValues& values) {
    using namespace alarmtexts;
    QString error;
    // The upper and lower limits are each checked over the whole pack range -32768..65535. Their
    // faults are reported before those of the pre-alarm and relative fields.
    const auto upper =
        wholeField(fields.upper, cell(upperLimit(), channel), PackMin, PackMax, error);
    if (!upper)
        return error;
    const auto lower =
        wholeField(fields.lower, cell(lowerLimit(), channel), PackMin, PackMax, error);
    if (!lower)
        return error;
    // The pre-alarm code and the relative alarm have no range of their own; only their combination
    // below is range-checked.
    const auto pre = parseDecimal(fields.preAlarm);
    if (!pre)
        return notANumber(cell(preAlarm(), channel));
    const auto relative = parseDecimal(fields.relative);
    if (!relative)
        return notANumber(cell(relativeAlarm(), channel));
    // Bits 12..15 carry the pre-alarm code and bits 0..11 the relative alarm;
    // they are added, not masked, so a negative relative alarm borrows from
    // the pre-alarm code.
    const double combined = roundHalfEven(*pre * 4096 + *relative);
    // Example: pre-alarm 2 and relative 3 give 2·4096+3 = 8195. Pre-alarm 16 with relative 0 gives
    // 65536, above PackMax, and is refused.
    if (combined < double(PackMin) || combined > double(PackMax))
        return outOfRange(preAlarm() + QStringLiteral("×4096+") + cell(relativeAlarm(), channel),
                          PackMin, PackMax);
    // Assigned only here, after every check, so a refused column leaves `values` as it was.
    values = {qint32(*upper), qint32(*lower), qint32(combined)};
    return {};
}

namespace {

// A number outside [min, max] once rounded; a text that is no number is not.
bool outside(const QString& text, qint64 min, qint64 max) {
    // Returns false for a non-number, so the range-fault checks leave that field to the
    // converters, which report it as not a number.
    const auto v = parseDecimal(text);
    if (!v)
        return false;
    const double rounded = roundHalfEven(*v);
    return rounded < double(min) || rounded > double(max);
}

} // namespace

// Checks in the same order and with the same ranges as channelFieldsToValues, but reports only
// range faults. For the combined word, the pre-alarm text is returned as the value. An empty
// result has which None and an empty field name.
FieldRangeFault channelFieldsRangeFault(const ChannelFields& fields, int channel) {
    using namespace alarmtexts;
    if (outside(fields.upper, PackMin, PackMax))
        return {FieldRangeFault::Upper, cell(upperLimit(), channel), PackMin, PackMax,
                fields.upper};
    if (outside(fields.lower, PackMin, PackMax))
        return {FieldRangeFault::Lower, cell(lowerLimit(), channel), PackMin, PackMax,
                fields.lower};
    const auto pre = parseDecimal(fields.preAlarm);
    const auto relative = parseDecimal(fields.relative);
    // The combined word is checked only when both texts are numbers.
    if (pre && relative) {
        const double combined = roundHalfEven(*pre * 4096 + *relative);
        if (combined < double(PackMin) || combined > double(PackMax))
            return {FieldRangeFault::PreAlarmSum,
                    preAlarm() + QStringLiteral("×4096+") + cell(relativeAlarm(), channel), PackMin,
                    PackMax, fields.preAlarm};
    }
    return {};
}

FieldRangeFault controlFieldsRangeFault(const ModuleControlFields& fields) {
    using namespace alarmtexts;
    // Uses the same ranges that controlFieldsToValues applies to these two boxes; the three lists
    // are not looked at here.
    if (outside(fields.COMMCtrl, 0, 32767))
        return {FieldRangeFault::SerialOutput, serialOutput(), 0, 32767, fields.COMMCtrl};
    if (outside(fields.ChnlSelect, 0, 255))
        return {FieldRangeFault::MeasuredChannels, measuredChannels(), 0, 255, fields.ChnlSelect};
    return {};
}

// C++ division and remainder truncate toward zero, so both parts take the sign of register 3. For
// example, 8195 gives pre-alarm 2 and relative 3, and -1 gives pre-alarm 0 and relative -1. A
// register written from pre-alarm 1 and relative -1 holds 4095, which reads back as pre-alarm 0
// and relative 4095.
ChannelFields valuesToChannelFields(const AlarmValues& values) {
    ChannelFields f;
    f.upper = QString::number(values[0]);
    f.lower = QString::number(values[1]);
    f.relative = QString::number(values[2] % 4096);
    f.preAlarm = QString::number(values[2] / 4096);
    return f;
}

QString controlFieldsToValues(const ModuleControlFields& fields, AlarmValues& values) {
    using namespace alarmtexts;
    // A list counts as selected only at index 0 or 1; -1 (nothing selected) and any other index
    // are refused.
    auto selected = [](int index) { return index == 0 || index == 1; };
    // The checks run in this order: request output, serial output, measured channels, control
    // start, register layout. The first failure is returned.
    if (!selected(fields.PReqOut))
        return notSelected(requestOutput());
    QString error;
    // Bits 8..11 of register 504; larger codes wrap into them.
    const auto comm = wholeField(fields.COMMCtrl, serialOutput(), 0, 32767, error);
    if (!comm)
        return error;
    // The module keeps the channel count in the low byte of register 506.
    const auto channels = wholeField(fields.ChnlSelect, measuredChannels(), 0, 255, error);
    if (!channels)
        return error;
    if (!selected(fields.StartCon))
        return notSelected(controlStart());
    // The message shows this caption with its blanks taken out.
    if (!selected(fields.ModAddr))
        return notSelected(QString(registerLayout()).remove(QLatin1Char(' ')));
    // Example: PReqOut 1, COMMCtrl 18 and ModAddr 1 give (18 rem 16)·256 + 1·32768 + 1 = 33281 for
    // register 504. The largest possible result, 15·256+32768+1 = 36609, stays within PackMax.
    values = {qint32((*comm % 16) * 256 + fields.ModAddr * 32768 + fields.PReqOut), fields.StartCon,
              qint32(*channels)};
    return {};
}

// The two text boxes get plain decimal numbers; the three list indices are copied as they stand.
ModuleControlFields controlFieldsFrom(const ModuleValues& module) {
    ModuleControlFields f;
    f.PReqOut = module.ReqOutFlag;
    f.COMMCtrl = QString::number(module.CommCtrlCode);
    f.ModAddr = module.ModAddrFlag;
    f.ChnlSelect = QString::number(module.ChnlSelectCode);
    f.StartCon = module.StartConFlag;
    return f;
}

// The address range 0..65535 is checked after rounding. On a bad address, only `error` is filled
// and `request` keeps its default value.
BuiltRequest registerRead(quint8 slave, const QString& address) {
    BuiltRequest b;
    const auto r = wholeField(address, alarmtexts::registerAddress(), 0, 65535, b.error);
    if (r)
        b.request = registerReadRequest(slave, quint16(*r));
    return b;
}

BuiltRequest registerWrite(quint8 slave, const QString& address, const QString& value) {
    BuiltRequest b;
    const auto r = wholeField(address, alarmtexts::registerAddress(), 0, 65535, b.error);
    if (!r)
        return b;
    const auto v = parseDecimal(value);
    if (!v) {
        b.error = alarmtexts::notANumber(alarmtexts::registerContent());
        return b;
    }
    // Rounded before a negative value is taken as its two's complement, so
    // -0.4 is 0; the signed and the unsigned 16-bit ranges together.
    double word = roundHalfEven(*v);
    // Example: "-1" goes out as 65535 and "-32768" as 32768, while "65535" goes out unchanged;
    // "-32769" and "65536" are refused.
    if (word < double(PackMin) || word > double(PackMax)) {
        b.error = alarmtexts::outOfRange(alarmtexts::registerContent(), PackMin, PackMax);
        return b;
    }
    if (word < 0)
        word += 65536;
    b.request = registerWriteRequest(slave, quint16(*r), quint16(word));
    return b;
}

BuiltRequest coilRead(quint8 slave, const QString& address) {
    BuiltRequest b;
    const auto a = wholeField(address, alarmtexts::memoryAddress(), 0, 65535, b.error);
    if (a)
        b.request = coilReadRequest(slave, quint16(*a));
    return b;
}

BuiltRequest coilWrite(quint8 slave, const QString& address, const QString& state) {
    BuiltRequest b;
    const auto a = wholeField(address, alarmtexts::memoryAddress(), 0, 65535, b.error);
    if (!a)
        return b;
    // Any whole value in -32768..32767 is accepted. A nonzero value sets the coil and zero clears
    // it, so "0.5" rounds to 0 and clears, while "1.5" rounds to 2 and sets.
    const auto s = wholeField(state, alarmtexts::cellContent(), -32768, 32767, b.error);
    if (s)
        b.request = coilWriteRequest(slave, quint16(*a), *s != 0);
    return b;
}

} // namespace qrx
