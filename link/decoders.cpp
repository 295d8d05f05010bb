/*
 * Turns a checked Modbus reply, held as address, function and data bytes, into changes of
 * ModuleState plus a Decoded record naming the display groups to refresh. decodeReply routes the
 * reply by function code, byte count and the start register of the last read. It then checks that
 * the frame really holds the data bytes that route reads, and only then hands the bytes to a
 * per-route decoder. Every byte is read through Reply, which returns 0 past the frame's length.
 * The status text starts as the route's text and is replaced or extended as decoding goes on.
 */
#include "link/decoders.h"

#include "link/numbers.h"
#include "link/texts.h"

namespace qrx {

namespace {

// Registers arrive high byte first; the 16-bit pattern is taken as two's complement, so 0xFF, 0xFE
// gives -2.
qint16 signed16(quint8 high, quint8 low) {
    return qint16(quint16(high << 8 | low));
}
quint16 unsigned16(quint8 high, quint8 low) {
    return quint16(high << 8 | low);
}
quint8 bit(unsigned value, int n) {
    return quint8((value >> n) & 1);
}

// Bounds-checked view of a reply: b(k) is FrameBuffer[k]; data() is the
// number of data bytes the byte count announces and the frame really holds.
struct Reply {
    const QByteArray& bytes;
    int length;
    quint8 b(int k) const { return k < length ? quint8(bytes.at(k)) : 0; }
    int byteCount() const { return b(2); }
    bool holds(int dataBytes) const { return 3 + dataBytes <= length; }
};

// Coil replies put the first coil in bit 0 of the first data byte, so b(3) gives outputs 0..7 and
// bit 0 of b(4) gives output 8.
void decodeDigitalOutputs(const Reply& r, ModuleState& m) {
    const unsigned v = r.b(3) + 256u * r.b(4);
    for (int i = 0; i <= 8; ++i)
        m.DOState[i] = bit(v, i);
}

// Input bytes are combined least significant first, at most three of them, and at most 20 inputs
// are stored; a 3-byte reply carries 24 bits, of which bits 20..23 are ignored.
void decodeInputs(const Reply& r, ModuleState& m) {
    const int n = qMin(r.byteCount(), 3);
    unsigned v = 0;
    for (int k = 0; k < n; ++k)
        v |= unsigned(r.b(3 + k)) << (8 * k);
    for (int i = 0; i < 8 * n && i < 20; ++i)
        m.DIState[i] = bit(v, i);
}

// Register 8: hardware address, inputs 16..19, control enables.
void decodeStatusWord(quint8 high, quint8 low, ModuleState& m) {
    m.HardAddress = low & 31;
    m.DIState[16] = bit(low, 5);
    m.DIState[17] = bit(low, 6);
    m.DIState[18] = bit(low, 7);
    m.DIState[19] = bit(high, 0);
    m.DOState[9] = bit(high, 1);
    m.EnConState[7] = bit(high, 6);
    m.EnConState[8] = bit(high, 7);
}

// Registers 0..7 are channel values; past 16 bytes each further register is an extra one, k = 1
// being register 8. Example: 22 bytes give 8 channels and 3 extras (status word, inputs, outputs
// with enables); 24 bytes add the auxiliary value. A count of 16 or less gives n / 2 channels, so
// an odd count drops its last byte.
void decodeMeasured(const Reply& r, ModuleState& m, Decoded& d) {
    const int n = r.byteCount();
    const int channels = n > 16 ? 8 : n / 2;
    const int extra = n > 16 ? (n - 16) / 2 : 0;
    for (int i = 0; i < channels; ++i)
        m.ChannelValue[i] = signed16(r.b(3 + 2 * i), r.b(4 + 2 * i));
    d.channelCount = channels;
    d.refresh |= RefreshChannels | LogRecord;
    for (int k = 1; k <= extra; ++k) {
        const quint8 high = r.b(3 + 2 * (7 + k));
        const quint8 low = r.b(4 + 2 * (7 + k));
        switch (k) {
        case 1:
            decodeStatusWord(high, low, m);
            d.refresh |= RefreshHardAddr | RefreshDI | RefreshDO | RefreshEnCon;
            break;
        case 2:
            for (int j = 0; j < 8; ++j) {
                m.DIState[8 + j] = bit(low, j);
                m.DIState[j] = bit(high, j);
            }
            d.refresh |= RefreshDI;
            break;
        case 3: {
            const unsigned v = unsigned(high) << 8 | low;
            for (int i = 0; i <= 8; ++i)
                m.DOState[i] = bit(v, i);
            for (int i = 0; i <= 6; ++i)
                m.EnConState[i] = bit(v, 9 + i);
            d.refresh |= RefreshDO | RefreshEnCon;
            break;
        }
        case 4:
            m.AuxValue = signed16(high, low);
            d.refresh |= RefreshAux;
            break;
        default:
            d.status = texts::noSuchRegister();
            break;
        }
    }
}

// Register 0 is the series for every model. Model 1 packs two byte fields into each later
// register, e.g. sensor from the high byte b(5) and baud from the low byte b(6). Other models hold
// one field per register in its low byte, e.g. month from register 4 at b(12), with year and the
// AD590 adjustment as whole registers.
void decodeSystemInfo(const Reply& r, ModuleState& m) {
    m.SysSeries = unsigned16(r.b(3), r.b(4));
    if (m.DeviceModel == 1) {
        m.SysBaudByte = r.b(6);
        m.SysSensorByte = r.b(5);
        m.SysYear = unsigned16(r.b(7), r.b(8));
        m.SysMonth = r.b(10);
        m.SysDay = r.b(9);
        m.SysHour = r.b(12);
        m.SysMinute = r.b(11);
        m.SysAddress = r.b(14);
        m.SysAdjAD590 = r.b(13);
    } else {
        m.SysBaudByte = r.b(6);
        m.SysSensorByte = r.b(8);
        m.SysYear = unsigned16(r.b(9), r.b(10));
        m.SysMonth = r.b(12);
        m.SysDay = r.b(14);
        m.SysHour = r.b(16);
        m.SysMinute = r.b(18);
        m.SysAddress = r.b(20);
        m.SysAdjAD590 = signed16(r.b(21), r.b(22));
    }
}

// Register values of a block read, at most `capacity` of them; says so in the
// status when the reply carried more.
int registersToUse(const Reply& r, int capacity, Decoded& d) {
    // Example: an 18-byte reply with capacity 8 holds 9 registers, so 8 are used and the too-long
    // note is added; an odd byte count drops its last byte.
    const int count = r.byteCount() / 2;
    if (count > capacity) {
        d.status += replyTooLongText();
        return capacity;
    }
    return count;
}

} // namespace

// Example: raw 0xDC00 = 56320 gives (65536 - 56320) * 12 / 11.0592 = 110592 / 11.0592 = 10000.
QString pOutTimeText(quint16 raw) {
    return formatNumber((65536.0 - raw) * 12 / 11.0592);
}

Decoded decodeReply(const QByteArray& bytes, int length, qint16 currentCommand, ModuleState& m) {
    // A length beyond the buffer is cut to its size and a negative one to 0, which makes every
    // b(k) return 0.
    const Reply r{bytes, qBound(0, length, int(bytes.size()))};
    Decoded d;
    d.route = routeReply(r.b(1), r.b(2), currentCommand);
    d.status = routeText(d.route);

    // The data bytes each route reads; a frame that does not hold them is
    // refused whole rather than decoded from bytes it does not have.
    int needed = 0;
    switch (d.route) {
    case Route::DigitalOutputs:
        needed = 2;
        break;
    case Route::ControlEnable:
        needed = 1;
        break;
    case Route::DigitalInputs:
    case Route::MeasuredData:
    case Route::ChannelSensors:
    case Route::EngCalibration:
    case Route::InputRegisters:
        needed = r.byteCount();
        break;
    case Route::SystemInfo:
        needed = m.DeviceModel == 1 ? 12 : 20;
        break;
    case Route::POutTime:
        needed = 2;
        break;
    case Route::ModuleControl:
        needed = 6;
        break;
    case Route::Identification:
        needed = 16;
        break;
    default:
        break;
    }
    // holds() catches a frame shorter than its announced data; the byte-count test catches a
    // fixed-size reply whose count is too small. Example: a MeasuredData reply with byte count 16
    // needs length 19 or more. Routes with no entry need 0 bytes and pass. A refused reply leaves
    // ModuleState unchanged.
    if (!r.holds(needed) || r.byteCount() < needed) {
        d.status = replyInconsistentText();
        d.rejected = true;
        return d;
    }

    switch (d.route) {
    case Route::DigitalOutputs:
        d.status = QStringLiteral("取开关量输出成功");
        decodeDigitalOutputs(r, m);
        d.refresh |= RefreshDO;
        break;
    case Route::ControlEnable:
        d.status = QStringLiteral("取控制使能成功");
        m.DOState[9] = bit(r.b(3), 0);
        d.refresh |= RefreshDO;
        break;
    case Route::DigitalInputs:
        d.status = QStringLiteral("取开关量输入成功");
        decodeInputs(r, m);
        d.refresh |= RefreshDI;
        break;
    case Route::MeasuredData:
        d.status = QStringLiteral("取通道数据成功");
        decodeMeasured(r, m, d);
        break;
    case Route::SystemInfo:
        d.status = QStringLiteral("取系统信息成功");
        decodeSystemInfo(r, m);
        d.refresh |= RefreshSysInfo;
        break;
    case Route::ChannelSensors: {
        d.status = QStringLiteral("取通道传感器选择字");
        const int n = registersToUse(r, 8, d);
        for (int i = 0; i < n; ++i)
            m.SensorCode[i] = signed16(r.b(3 + 2 * i), r.b(4 + 2 * i));
        d.refresh |= RefreshSensors;
        break;
    }
    case Route::POutTime:
        d.status = QStringLiteral("取并口半字节输出时间");
        d.pOutTimeText = pOutTimeText(unsigned16(r.b(3), r.b(4)));
        d.refresh |= RefreshPOutTime;
        break;
    case Route::EngCalibration: {
        d.status = QStringLiteral("取8通道工程校准成功");
        const int n = registersToUse(r, 8, d);
        for (int i = 0; i < n; ++i) {
            m.CalibValue[i] = signed16(r.b(3 + 2 * i), r.b(4 + 2 * i));
            m.CalibRecord[i].Value = m.CalibValue[i];
        }
        d.calibCount = n;
        d.refresh |= RefreshCalibration;
        break;
    }
    // No status is set, so the route's own text remains. The address-mode flag is bit 7 and the
    // communication code the low four bits of register 504's high byte; the other fields come from
    // low bytes.
    case Route::ModuleControl:
        m.ModAddrFlag = bit(r.b(3), 7);
        m.CommCtrlCode = r.b(3) & 15;
        m.ReqOutFlag = bit(r.b(4), 0);
        m.StartConFlag = bit(r.b(6), 0);
        m.ChnlSelectCode = r.b(8);
        break;
    case Route::InputRegisters: {
        d.status = QStringLiteral("取8通道数据");
        const int n = registersToUse(r, 9, d);
        for (int i = 0; i < n; ++i)
            m.ChannelValue[i] = signed16(r.b(3 + 2 * i), r.b(4 + 2 * i));
        d.channelCount = n;
        d.refresh |= RefreshChannels;
        break;
    }
    case Route::Identification: {
        d.status = QStringLiteral("取设备信息成功");
        QString id;
        // Bytes 3..16 give fourteen characters, one code each; bytes 17 and 18 are version digits
        // shown as '0' plus their value, so 1 and 2 give Version1.2.
        for (int k = 3; k <= 16; ++k)
            id += QChar(r.b(k));
        d.identification = id;
        d.identificationText = id + QStringLiteral("  Version") + QChar(48 + r.b(17)) +
                               QLatin1Char('.') + QChar(48 + r.b(18));
        d.refresh |= RefreshIdentification;
        break;
    }
    default:
        break;
    }
    return d;
}

} // namespace qrx
