/*
 * Turns the alarm window's field texts into three-register alarm records, packs those records into
 * their six-byte wire image and back, and builds the frames for block, single-register and coil
 * reads and writes. Each builder starts from header(), which holds the module address, the
 * function code and a 16-bit start address. Each ends with leaveRequest(), which stores the frame
 * and its lengths in the shared LinkState. Every check runs before any output is written, so a
 * refused field leaves the record or the link state as it was. The alarmtexts helpers give every
 * refusal the same wording.
 */
#include "alarm/alarmrecord.h"

#include "link/numbers.h"

#include <optional>

namespace qrx {

namespace alarmtexts {
QString notANumber(const QString& field) {
    return QStringLiteral("“%1”不是数字，请求未发送").arg(field);
}
QString outOfRange(const QString& field, qint64 min, qint64 max) {
    return QStringLiteral("“%1”超出范围（%2~%3），请求未发送").arg(field).arg(min).arg(max);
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
    const auto value = parseDecimal(text);
    if (!value) {
        error = alarmtexts::notANumber(field);
        return std::nullopt;
    }
    // Rounding comes before the range check, so with min 0 the text -0.4 rounds to 0 and passes.
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double rounded = roundHalfEven(*value);
    // The comparison is made in double, so a huge input is refused before the cast to qint64 could
    // overflow.
    if (rounded < double(min) || rounded > double(max)) {
        error = alarmtexts::outOfRange(field, min, max);
        return std::nullopt;
    }
    return qint64(rounded);
}

// Field name used in messages: a row caption, one space, then the caption of channel n.
QString cell(const QString& row, int channel) {
    return row + QLatin1Char(' ') + alarmtexts::channel(channel);
}

// A request message followed by two zero check bytes, with its lengths.
void leaveRequest(LinkState& link, QByteArray message, int expectedReply) {
    // The count includes the two bytes appended below. A block read is 4 header bytes, 2 count
    // bytes and 2 check bytes, so 8.
    link.RequestLength = qint16(message.size() + 2);
    link.ExpectedReplyLength = qint16(expectedReply);
    // The two trailing zero bytes only reserve room for the check bytes; nothing in this file
    // computes them.
    message.append(2, '\0');
    link.FrameBuffer = message;
}

QByteArray header(const LinkState& link, int function, int address) {
    QByteArray m;
    m.append(char(link.ModuleAddress()));
    m.append(char(function));
    // The start address goes out high byte first, so 504 becomes 1, 248.
    m.append(char(address / 256));
    m.append(char(address % 256));
    return m;
}

} // namespace

bool PackAlarmRecord(AlarmRecord& record) {
    const qint32 values[3] = {record.Value1, record.Value2, record.Value3};
    for (qint32 v : values) {
        // Every value is checked before any byte is written, so a refusal leaves WireImage
        // unchanged.
        if (!canPack(v))
            return false;
    }
    for (int k = 0; k < 3; ++k) {
        // Negative values are raised by 65536 so both bytes come from a non-negative number. For
        // example, -1 becomes 65535 (255, 255) and -40000 becomes 25536 (99, 192).
        const qint32 t = values[k] < 0 ? values[k] + 65536 : values[k];
        record.WireImage[2 * k] = quint8((t / 256) & 255);
        record.WireImage[2 * k + 1] = quint8(t % 256);
    }
    return true;
}

void UnpackAlarmRecord(AlarmRecord& record) {
    qint32* values[3] = {&record.Value1, &record.Value2, &record.Value3};
    for (int k = 0; k < 3; ++k) {
        // Each register is read back as signed 16-bit, so a high byte of 128 or more subtracts
        // 65536. For example, 255, 255 gives -1, and a value packed as 40000 (156, 64) returns as
        // -25536.
        const int high = record.WireImage[2 * k];
        const int low = record.WireImage[2 * k + 1];
        *values[k] = high * 256 + low - (high >= 128 ? 65536 : 0);
    }
}

void buildAlarmRead(LinkState& link, int block) {
    QByteArray m = header(link, 3, alarmBlockStart(block));
    // Register count 3, sent as two bytes with the high byte first.
    m.append(char(0));
    m.append(char(3));
    // 11 reply bytes: address, function, byte count, 6 data bytes and 2 check bytes.
    leaveRequest(link, m, 11);
}

void buildAlarmWrite(LinkState& link, const AlarmRecord& record, int block) {
    QByteArray m = header(link, 16, alarmBlockStart(block));
    m.append(char(0));
    m.append(char(3));
    // Byte count 6 is three registers of two bytes each. The image that follows must already have
    // been filled by PackAlarmRecord.
    m.append(char(6));
    for (int i = 0; i < 6; ++i)
        m.append(char(record.WireImage[i]));
    // 15 request bytes: 4 + 2 + 1 + 6 data bytes + 2 check bytes.
    leaveRequest(link, m, 8);
}

QString channelFieldsToRecord(const ChannelFields& fields, int channel, AlarmRecord& record) {
    using namespace alarmtexts;
    QString error;
    const auto upper =
        wholeField(fields.InSel, cell(upperLimit(), channel), PackMin, PackMax, error);
    if (!upper)
        return error;
    const auto lower =
        wholeField(fields.SetVal, cell(lowerLimit(), channel), PackMin, PackMax, error);
    if (!lower)
        return error;
    // The pre-alarm and relative fields are only checked as numbers here. Only their combination
    // below has a range.
    const auto pre = parseDecimal(fields.PreAlmCon);
    if (!pre)
        return notANumber(cell(preAlarm(), channel));
    const auto relative = parseDecimal(fields.SamTime);
    if (!relative)
        return notANumber(cell(relativeAlarm(), channel));
    // Bits 12..15 carry the pre-alarm code and bits 0..11 the relative alarm;
    // they are added, not masked, so a negative relative alarm borrows from
    // the pre-alarm code.
    const double combined = roundHalfEven(*pre * 4096 + *relative);
    if (combined < double(PackMin) || combined > double(PackMax))
        return outOfRange(preAlarm() + QStringLiteral("×4096+") + cell(relativeAlarm(), channel),
                          PackMin, PackMax);
    // The record is written only after all four fields pass, so a refusal anywhere leaves all
    // three values unchanged.
    record.Value1 = qint32(*upper);
    record.Value2 = qint32(*lower);
    record.Value3 = qint32(combined);
    return {};
}

ChannelFields recordToChannelFields(const AlarmRecord& record) {
    ChannelFields f;
    f.InSel = QString::number(record.Value1);
    // Division truncates toward zero, so a negative Value3 splits into two negative parts: -5000
    // gives relative -904 and pre-alarm -1. 8191 gives 4095 and 1.
    f.SamTime = QString::number(record.Value3 % 4096);
    f.PreAlmCon = QString::number(record.Value3 / 4096);
    f.SetVal = QString::number(record.Value2);
    return f;
}

QString controlFieldsToRecord(const ModuleControlFields& fields, AlarmRecord& record) {
    using namespace alarmtexts;
    // Only index 0 or 1 counts as chosen; listIndex gives -1 for an unselected list or for typed
    // text that matches no entry.
    auto selected = [](int index) { return index == 0 || index == 1; };
    // Fields are checked in the frame's row order, and only the first failure is reported.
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
    if (!selected(fields.ModAddr))
        return notSelected(QString(registerLayout()).remove(QLatin1Char(' ')));
    // ModAddr lands in bit 15 and PReqOut in bit 0. For example, COMMCtrl 18, ModAddr 1 and
    // PReqOut 1 give 2 * 256 + 32768 + 1 = 33281.
    record.Value1 = qint32((*comm % 16) * 256 + fields.ModAddr * 32768 + fields.PReqOut);
    record.Value2 = fields.StartCon;
    record.Value3 = qint32(*channels);
    return {};
}

void splitControlBlock(const AlarmRecord& record, ModuleState& module) {
    const auto& d = record.WireImage;
    // Register 504 comes back from its high byte d[0] and low byte d[1]. For example, 33281 is
    // 130, 1, which gives ModAddr 1, COMMCtrl 2 and request output 1. Register 505's flag is the
    // low byte d[3], and register 506's channel count is the low byte d[5].
    module.ModAddrFlag = quint8(d[0] >> 7);
    module.CommCtrlCode = quint8(d[0] & 15);
    module.ReqOutFlag = quint8(d[1] & 1);
    module.StartConFlag = quint8(d[3] & 1);
    module.ChnlSelectCode = d[5];
}

ModuleControlFields controlFieldsFrom(const ModuleState& module) {
    ModuleControlFields f;
    // The 0-or-1 flags that splitControlBlock sets serve directly as list indices.
    f.PReqOut = module.ReqOutFlag;
    f.COMMCtrl = QString::number(module.CommCtrlCode);
    f.ModAddr = module.ModAddrFlag;
    f.ChnlSelect = QString::number(module.ChnlSelectCode);
    f.StartCon = module.StartConFlag;
    return f;
}

QString buildRegisterRead(LinkState& link, const QString& address) {
    QString error;
    const auto r = wholeField(address, alarmtexts::registerAddress(), 0, 65535, error);
    if (!r)
        return error;
    // One register: 4 header bytes, count 1 and 2 check bytes make 8. The reply is 7 bytes and
    // carries 2 data bytes.
    QByteArray m = header(link, 3, int(*r));
    m.append(char(0));
    m.append(char(1));
    leaveRequest(link, m, 7);
    return {};
}

QString buildRegisterWrite(LinkState& link, const QString& address, const QString& value) {
    QString error;
    const auto r = wholeField(address, alarmtexts::registerAddress(), 0, 65535, error);
    if (!r)
        return error;
    const auto v = parseDecimal(value);
    if (!v)
        return alarmtexts::notANumber(alarmtexts::registerContent());
    // Rounded before a negative value is folded into 16 bits, so -0.4 is 0.
    double word = roundHalfEven(*v);
    // Negatives fold into their 16-bit two's complement, so -1 sends 65535. Below -65536 the value
    // stays negative and is refused.
    if (word < 0)
        word += 65536;
    if (word < 0 || word > 65535)
        return alarmtexts::outOfRange(alarmtexts::registerContent(), PackMin, PackMax);
    const int w = int(word);
    QByteArray m = header(link, 16, int(*r));
    m.append(char(0));
    m.append(char(1));
    m.append(char(2));
    // High byte then low byte, so 300 goes out as 1, 44.
    m.append(char(w / 256));
    m.append(char(w % 256));
    leaveRequest(link, m, 8);
    return {};
}

QString buildCoilRead(LinkState& link, const QString& address) {
    QString error;
    const auto a = wholeField(address, alarmtexts::memoryAddress(), 0, 65535, error);
    if (!a)
        return error;
    // Function 1 with a count of 1 reads one coil. The 6-byte reply holds a single status byte.
    QByteArray m = header(link, 1, int(*a));
    m.append(char(0));
    m.append(char(1));
    leaveRequest(link, m, 6);
    return {};
}

QString buildCoilWrite(LinkState& link, const QString& address, const QString& state) {
    QString error;
    const auto a = wholeField(address, alarmtexts::memoryAddress(), 0, 65535, error);
    if (!a)
        return error;
    const auto s = wholeField(state, alarmtexts::cellContent(), -32768, 32767, error);
    if (!s)
        return error;
    QByteArray m = header(link, 5, int(*a));
    // Any nonzero state sends 255, 0 and zero sends 0, 0. The state is still range-checked first,
    // so 70000 is refused.
    m.append(char(*s != 0 ? 255 : 0));
    m.append(char(0));
    leaveRequest(link, m, 8);
    return {};
}

} // namespace qrx
