/*
 * Decodes a Modbus reply that has passed its check into the console's values and status text.
 * decodeConsoleReply first routes the reply with routeReply, from its function code, its byte
 * count and the start register of the request it answers, and takes that route's default status.
 * It then asks neededBytes how many data bytes the route reads and refuses the reply when the
 * frame or its byte count falls short. Otherwise one decoder per route reads the data bytes
 * through View and stores its result in the reply's variant.
 */
#include "protocol/consolereplies.h"

#include "protocol/consolerequests.h"
#include "protocol/numbers.h"
#include "protocol/texts.h"
#include "protocol/words.h"

namespace qrx {

namespace {

quint8 bit(unsigned value, int n) {
    return quint8((value >> n) & 1);
}

// Bounds-checked view of a reply message: b(k) is byte k, 0 beyond the end.
struct View {
    const QByteArray& bytes;
    quint8 b(int k) const { return k < bytes.size() ? quint8(bytes[k]) : 0; }
    // Byte 0 is the address, byte 1 the function and byte 2 the byte count, so data always starts
    // at byte 3, which holds() and every decoder here assume.
    int byteCount() const { return b(2); }
    bool holds(int dataBytes) const { return 3 + dataBytes <= bytes.size(); }
    // Byte k goes first, as the high byte, matching measured(), which passes its high byte first
    // to makeSigned.
    qint16 sword(int k) const { return words::makeSigned(b(k), b(k + 1)); }
    quint16 word(int k) const { return words::make(b(k), b(k + 1)); }
};

decoded::Outputs outputs(const View& r) {
    decoded::Outputs o;
    // Coils 0..7 come from byte 3 and coil 8 from bit 0 of byte 4; the DigitalOutputs route is
    // only taken with a byte count of 2.
    const unsigned v = r.b(3) + 256u * r.b(4);
    for (int i = 0; i <= 8; ++i)
        o.on[i] = bit(v, i);
    return o;
}

decoded::Inputs inputs(const View& r) {
    decoded::Inputs in;
    // At most three bytes are packed low byte first, but only 20 inputs are kept: byte count 2
    // gives 16 inputs, 3 or more gives 20, and 0 gives none.
    const int n = qMin(r.byteCount(), 3);
    unsigned v = 0;
    for (int k = 0; k < n; ++k)
        v |= unsigned(r.b(3 + k)) << (8 * k);
    in.count = qMin(8 * n, 20);
    for (int i = 0; i < in.count; ++i)
        in.on[i] = bit(v, i);
    return in;
}

decoded::Measured measured(const View& r) {
    decoded::Measured m;
    const int n = r.byteCount();
    // Each register is two bytes and the first eight are channels. Byte count 24 (12 registers)
    // gives 8 channels and extra 4 (registers 8..11); byte count 10 gives 5 channels and no
    // extras; an odd byte count drops the half register.
    m.channelCount = n > 16 ? 8 : n / 2;
    const int extra = n > 16 ? (n - 16) / 2 : 0;
    for (int i = 0; i < m.channelCount; ++i)
        m.channels[i] = r.sword(3 + 2 * i);
    for (int k = 1; k <= extra; ++k) {
        // Extra register k is register 7 + k, high byte first; k = 1 is register 8 at bytes 19 and
        // 20.
        const quint8 high = r.b(3 + 2 * (7 + k));
        const quint8 low = r.b(4 + 2 * (7 + k));
        switch (k) {
        case 1: {
            decoded::StatusWord s;
            // Bits 0..4 of the low byte are the address; low bits 5..7 and high bit 0 are the four
            // inputs.
            s.hardAddress = low & 31;
            s.inputs = {bit(low, 5), bit(low, 6), bit(low, 7), bit(high, 0)};
            s.controlOutput = bit(high, 1);
            s.enable7 = bit(high, 6);
            s.enable8 = bit(high, 7);
            m.status = s;
            break;
        }
        case 2: {
            std::array<quint8, 16> a{};
            for (int j = 0; j < 8; ++j) {
                // The high byte fills entries 0..7 and the low byte entries 8..15.
                a[8 + j] = bit(low, j);
                a[j] = bit(high, j);
            }
            m.alarms = a;
            break;
        }
        case 3: {
            decoded::OutputWord o;
            // Bits 0..8 are the outputs and bits 9..15 the seven enables.
            const unsigned v = unsigned(high) << 8 | low;
            for (int i = 0; i <= 8; ++i)
                o.outputs[i] = bit(v, i);
            for (int i = 0; i <= 6; ++i)
                o.enables[i] = bit(v, 9 + i);
            m.outputs = o;
            break;
        }
        case 4:
            m.aux = words::makeSigned(high, low);
            break;
        default:
            // Registers past 11 are not decoded; the flag turns the status into the
            // no-such-register text, and the channels and registers already decoded are kept.
            m.unknownRegister = true;
            break;
        }
    }
    return m;
}

// Model 1 packs two byte values into each register, the first in the low byte: baud in byte 6 and
// sensor in byte 5 of register 19. Other models give each value its own register and read its low
// byte, so registers 18..27 end with the adjustment word at bytes 21 and 22.
decoded::SystemInfo systemInfo(const View& r, int deviceModel) {
    decoded::SystemInfo s;
    s.series = r.word(3);
    if (deviceModel == 1) {
        s.baudByte = r.b(6);
        s.sensorByte = r.b(5);
        s.year = r.word(7);
        s.month = r.b(10);
        s.day = r.b(9);
        s.hour = r.b(12);
        s.minute = r.b(11);
        s.address = r.b(14);
        s.adjAD590 = r.b(13);
    } else {
        s.baudByte = r.b(6);
        s.sensorByte = r.b(8);
        s.year = r.word(9);
        s.month = r.b(12);
        s.day = r.b(14);
        s.hour = r.b(16);
        s.minute = r.b(18);
        s.address = r.b(20);
        s.adjAD590 = r.sword(21);
    }
    return s;
}

// Register values of a block read, at most `capacity` of them; says so in the
// status when the reply carried more.
int registersToUse(const View& r, int capacity, QString& status) {
    // Byte count 18 on an eight-register route gives 9 registers, so 8 are used and the too-long
    // note is appended; an odd count drops its last byte.
    const int count = r.byteCount() / 2;
    if (count > capacity) {
        status += replyTooLongText();
        return capacity;
    }
    return count;
}

// The data bytes a route reads. A reply is refused whole, rather than
// decoded from bytes it does not have, when its frame does not hold them,
// when its byte count announces fewer, or when the byte count promises more
// than the frame holds (a frame cut short).
struct Needed {
    int bytes = 0;
    bool counted = false; // the byte count of the reply is to be believed
};
// Fixed sizes are those of the answered request: 9 coils in 2 bytes, coil 48 in 1, 3
// module-control registers in 6, and 14 identification characters plus 2 version bytes in 16. The
// default needs no data bytes, so only a frame shorter than 3 bytes is refused.
Needed neededBytes(Route route, const View& r, int deviceModel) {
    switch (route) {
    case Route::DigitalOutputs:
    case Route::POutTime:
        return {2, true};
    case Route::ControlEnable:
        return {1, true};
    case Route::DigitalInputs:
    case Route::MeasuredData:
    case Route::ChannelSensors:
    case Route::EngCalibration:
    case Route::InputRegisters:
        return {r.byteCount(), true};
    case Route::SystemInfo:
        return {2 * systemRegisterCount(deviceModel), true};
    case Route::ModuleControl:
        return {6, true};
    case Route::Identification:
        return {16, true};
    default:
        return {};
    }
}

} // namespace

// A function 3 reply does not say which registers it holds, so its route comes from the start
// register of the request it answers.
Route routeReply(quint8 functionCode, quint8 byteCount, qint16 routeRegister) {
    switch (functionCode) {
    case 1:
        if (byteCount == 2)
            return Route::DigitalOutputs;
        if (byteCount == 1)
            return Route::ControlEnable;
        return Route::CoilsIgnored;
    case 2:
        return Route::DigitalInputs;
    case 3:
        switch (routeRegister) {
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

// 65536 - raw counts timer steps, scaled by 12 / 11.0592: 0xDC00 leaves 9216 steps, and 9216 * 12
// / 11.0592 = 10000.
QString pOutTimeText(quint16 raw) {
    return formatNumber((65536.0 - raw) * 12 / 11.0592);
}

ConsoleReply decodeConsoleReply(const QByteArray& message, qint16 routeRegister, int deviceModel) {
    const View r{message};
    ConsoleReply d;
    // A message too short for bytes 1 and 2 reads them as 0 and routes to UnknownFunction, and
    // holds() then refuses it.
    d.route = routeReply(r.b(1), r.b(2), routeRegister);
    d.status = routeText(d.route);

    const Needed needed = neededBytes(d.route, r, deviceModel);
    // The larger of need and announcement must fit: MeasuredData with byte count 24 in a 20-byte
    // message fails, since 3 + 24 > 20; SystemInfo for model 2 with byte count 12 < 20 fails the
    // second test.
    const int promised = needed.counted ? qMax(needed.bytes, r.byteCount()) : 0;
    if (!r.holds(promised) || r.byteCount() < needed.bytes) {
        d.status = replyInconsistentText();
        d.rejected = true;
        return d;
    }

    switch (d.route) {
    case Route::DigitalOutputs:
        d.status = QStringLiteral("取开关量输出成功");
        d.value = outputs(r);
        break;
    case Route::ControlEnable:
        d.status = QStringLiteral("取控制使能成功");
        d.value = decoded::ControlEnable{bit(r.b(3), 0)};
        break;
    case Route::DigitalInputs:
        d.status = QStringLiteral("取开关量输入成功");
        d.value = inputs(r);
        break;
    case Route::MeasuredData: {
        const decoded::Measured m = measured(r);
        d.status = m.unknownRegister ? texts::noSuchRegister() : QStringLiteral("取通道数据成功");
        d.value = m;
        break;
    }
    case Route::SystemInfo:
        d.status = QStringLiteral("取系统信息成功");
        d.value = systemInfo(r, deviceModel);
        break;
    case Route::ChannelSensors: {
        d.status = QStringLiteral("取通道传感器选择字");
        decoded::Sensors s;
        // The success text is set before registersToUse because that call may append the too-long
        // note to it.
        s.count = registersToUse(r, 8, d.status);
        for (int i = 0; i < s.count; ++i)
            s.codes[i] = r.sword(3 + 2 * i);
        d.value = s;
        break;
    }
    case Route::POutTime:
        d.status = QStringLiteral("取并口半字节输出时间");
        d.value = decoded::POutTime{r.word(3)};
        break;
    case Route::EngCalibration: {
        d.status = QStringLiteral("取8通道工程校准成功");
        decoded::Calibration c;
        c.count = registersToUse(r, 8, d.status);
        for (int i = 0; i < c.count; ++i)
            c.values[i] = r.sword(3 + 2 * i);
        d.value = c;
        break;
    }
    case Route::ModuleControl: {
        // No status is set, and routeText gives none for this route, so the status stays empty.
        decoded::ModuleControl c;
        // Register 504 fills bytes 3 and 4, register 505 gives byte 6 (its low byte), register 506
        // byte 8.
        c.modAddrFlag = bit(r.b(3), 7);
        c.commCtrlCode = r.b(3) & 15;
        c.reqOutFlag = bit(r.b(4), 0);
        c.startConFlag = bit(r.b(6), 0);
        c.chnlSelectCode = r.b(8);
        d.value = c;
        break;
    }
    case Route::InputRegisters: {
        d.status = QStringLiteral("取8通道数据");
        decoded::InputRegisters in;
        in.count = registersToUse(r, 9, d.status);
        for (int i = 0; i < in.count; ++i)
            in.values[i] = r.sword(3 + 2 * i);
        d.value = in;
        break;
    }
    case Route::Identification: {
        d.status = QStringLiteral("取设备信息成功");
        decoded::Identification id;
        // Bytes 3..16 become the 14 identification characters, one Latin-1 character per byte;
        // bytes 17 and 18 are turned into version digits by adding 48, so 1 and 2 give
        // "Version1.2".
        for (int k = 3; k <= 16; ++k)
            id.id += QChar(r.b(k));
        id.text = id.id + QStringLiteral("  Version") + QChar(48 + r.b(17)) + QLatin1Char('.') +
                  QChar(48 + r.b(18));
        d.value = id;
        break;
    }
    default:
        break;
    }
    return d;
}

} // namespace qrx
