/*
 * Simulates one temperature-controller module: a State record holding its registers and bits, a
 * time-stepped temperature model, and a handler for Modbus-style requests. respond() first
 * advances the model to the caller's time, then splits the message into address, function code and
 * data, and routes the data to a reader or writer that returns a reply body or sets an exception
 * code. Writes go to a copy of the state, which replaces the live one only when every register is
 * accepted. The address and comm byte the module listens on stay apart from the written ones until
 * applyPendingChange() copies them across.
 */
#include "sim/simmodule.h"

#include <algorithm>
#include <cmath>

namespace qrx::sim {

namespace {

// advanceTo() moves the model only in whole steps, so time under 0.1 s carries over to the next
// call.
constexpr Micros kStep = 100'000; // temperature model step: 0.1 s
// Temperatures are in tenths of a degree; uncontrolled channels and the aux value drift toward
// this.
constexpr double kAmbient = 250;  // 25.0 degrees
// Nine control blocks start at 0x0102 + 18 * channel, and only the first seven words of each are
// mapped: 0x0102 + 18 + 2 is word 2 of channel 1.
constexpr int kControlBase = 0x0102;
constexpr int kControlStride = 18;
// A second address for word 2 of control blocks 0 to 7, the set temperature.
constexpr int kSetTemperatureBase = 0x0200;
// Alarm blocks lie every 10 registers from 424 with three mapped words each, so block 8 starts at
// 504, the module-control register.
constexpr int kAlarmBase = 424;
constexpr int kModuleControl = 504;

// Big-endian; the caller must make sure that at + 1 is inside data.
quint16 word(const QByteArray& data, int at) {
    return quint16(quint8(data[at]) << 8 | quint8(data[at + 1]));
}

void appendWord(QByteArray& out, quint16 v) {
    out += char(v >> 8);
    out += char(v & 0xFF);
}

} // namespace

// Returns the index into kModuleBauds, or -1 for a speed not listed; the constructor turns -1 into
// code 0.
int baudCode(int baud) {
    const auto it = std::find(kModuleBauds.begin(), kModuleBauds.end(), baud);
    return it == kModuleBauds.end() ? -1 : int(it - kModuleBauds.begin());
}

// Only models 1 to 3 have text; any other number gives an empty QString.
QString modelIdText(int model) {
    switch (model) {
    case 1:
        return QStringLiteral("CCIQRX2800CONM");
    case 2:
        return QStringLiteral("CCIQRX5600CONM");
    case 3:
        return QStringLiteral("CCEQRX5600MVLM");
    default:
        return {};
    }
}

// The model is clamped to 1..3, and the generator's seed mixes in the address so that modules with
// the same seed draw different noise.
SimModule::SimModule(const ModuleConfig& config)
    : m_model(std::clamp(config.model, 1, 3)), m_versionMajor(config.versionMajor),
      m_versionMinor(config.versionMinor),
      m_random(config.seed * 0x100000001B3ull + quint64(config.address)) {
    // Out-of-range addresses, including 0 (broadcast), are clamped to 1..255.
    const int a = std::clamp(config.address, 1, 255);
    m_s.address = quint8(a);
    // The comm byte keeps the speed code in bits 0-2 and sets bit 3 for ASCII, so the third listed
    // speed in ASCII gives 2 | 8 = 10. The listen copies start equal, so no change is pending.
    const int code = std::max(0, baudCode(config.baud));
    m_s.comm = quint8(code | (config.protocol == Protocol::Ascii ? 1 << 3 : 0));
    m_listenAddress = a;
    m_listenComm = m_s.comm;

    // Fixed per module: series number, production date and time, switch address.
    m_s.series = quint16(1000 * m_model + a);
    // Derived from the address: address 5 gives year 2012, month 6, day 8, hour 1, minute 5 and
    // hard address 5.
    m_s.year = quint16(2007 + a % 17);
    m_s.month = quint8(1 + a % 12);
    m_s.day = quint8(1 + (a * 7) % 28);
    m_s.hour = quint8((a * 5) % 24);
    m_s.minute = quint8((a * 13) % 60);
    m_s.hardAddress = quint8(a & 31);

    // Sensor type K (12) or PT100 (13); models 2 and 3 allow per-channel sensors.
    m_s.sensor = m_model == 1 ? 0x0C : (m_model == 2 ? 0x1C : 0x1D);
    m_s.sensorCode.fill(m_model == 3 ? 13 : 12);
    // Word 0 packs (c+1) in the high byte and c in the low byte; word 2, the set temperature, runs
    // from 300 for channel 0 up to 500 for channel 8.
    for (int c = 0; c < 9; ++c) {
        auto& b = m_s.control[size_t(c)];
        b = {quint16((c + 1) << 8 | c), 10, quint16(300 + 25 * c), 100, 20, 5, 50};
    }
    // Block 8 is registers 504-506, and starting it at 0 leaves both the address-mode flag (504
    // bit 15) and start-on-IN0 (505 bit 0) clear.
    for (int n = 0; n < 8; ++n)
        m_s.alarm[size_t(n)] = {800, 100, quint16(1 << 12 | 20)};
    m_s.alarm[8] = {0, 0, 7};

    for (int c = 0; c < 8; ++c)
        m_temp[size_t(c)] = 180 + 15 * c; // cool start, drifting to the room
}

// Reads the listened comm byte, not the written one: bits 3-4 equal to 1 mean ASCII, and any other
// value means RTU.
Protocol SimModule::protocol() const {
    return ((m_listenComm >> 3) & 3) == 1 ? Protocol::Ascii : Protocol::Rtu;
}

// Codes 6 and 7 are capped to index 5.
int SimModule::baud() const {
    return kModuleBauds[size_t(std::min(m_listenComm & 7, 5))];
}

// True once a write has changed the address or comm byte and before applyPendingChange() or a
// broadcast has taken it up.
bool SimModule::hasPendingChange() const {
    return m_listenAddress != m_s.address || m_listenComm != m_s.comm;
}

void SimModule::applyPendingChange() {
    m_listenAddress = m_s.address;
    m_listenComm = m_s.comm;
}

// ---- temperatures -----------------------------------------------------------

bool SimModule::controlling(int channel) const {
    // A channel is controlled when the control coil and its enable coil are on and, if
    // start-on-IN0 is set, external input 0 is also on.
    const bool requestStart = m_s.alarm[8][1] & 1; // 505 bit 0: start on IN0
    return m_s.controlOn && m_s.channelEnable[size_t(channel)] &&
           (!requestStart || m_s.externalIn[0]);
}

void SimModule::step(double seconds) {
    for (int c = 0; c < 8; ++c) {
        const bool on = controlling(c);
        const double target = on ? double(qint16(m_s.control[size_t(c)][2])) : kAmbient;
        const double tau = on ? 20.0 : 90.0;
        double& t = m_temp[size_t(c)];
        t += (target - t) * std::min(1.0, seconds / tau);
        m_noise[size_t(c)] = (m_random.uniform() * 2 - 1) * 0.8;
    }
    // The aux value drifts toward ambient with a 300 s constant.
    m_aux += (kAmbient - m_aux) * seconds / 300.0;
    m_auxNoise = (m_random.uniform() * 2 - 1) * 0.6;
}

// If now is earlier than the model time, nothing happens. For 250 ms after the last step it runs
// two steps and carries 50 ms.
void SimModule::advanceTo(Micros now) {
    constexpr Micros kCatchUpLimit = 3600LL * 1'000'000;
    if (now - m_simTime > kCatchUpLimit)
        m_simTime = now - kCatchUpLimit; // long idle: an hour settles everything
    while (m_simTime + kStep <= now) {
        step(double(kStep) / 1e6);
        m_simTime += kStep;
    }
}

// The reading is the model value plus this step's noise, rounded and clamped to the signed 16-bit
// range.
qint16 SimModule::channelValue(int channel) const {
    const double v = std::round(m_temp[size_t(channel)] + m_noise[size_t(channel)]);
    return qint16(std::clamp(v, -32768.0, 32767.0));
}

qint16 SimModule::auxValue() const {
    return qint16(std::lround(m_aux + m_auxNoise));
}

// Indices outside 0..3 are ignored.
void SimModule::setExternalInput(int index, bool on) {
    if (index >= 0 && index < 4)
        m_s.externalIn[size_t(index)] = on;
}

// Holds on/off in whether an upper limit is saved, so a repeated call with the same value does
// nothing. On, alarm 0's upper limit drops to the lowest signed value so channel 0 always reads
// above it, and input 0 is set; off restores both.
void SimModule::setAlarmTest(bool on) {
    if (on == m_savedUpperLimit.has_value())
        return;
    m_s.externalIn[0] = on;
    if (on) {
        m_savedUpperLimit = m_s.alarm[0][0];
        m_s.alarm[0][0] = quint16(qint16(-32768));
    } else {
        m_s.alarm[0][0] = *m_savedUpperLimit;
        m_savedUpperLimit.reset();
    }
}

// ---- the map ----------------------------------------------------------------

std::optional<bool> SimModule::readInput(const State& s, int address) const {
    // Inputs 16-23 are the upper-limit alarms of channels 0-7, 24-31 the lower-limit alarms, and
    // 32-35 the external inputs; address 25 is channel 1's lower alarm. Limits are compared as
    // signed values.
    if (address < 16 || address > 35)
        return std::nullopt;
    const int k = address - 16;
    if (k < 8)
        return channelValue(k) > qint16(s.alarm[size_t(k)][0]); // upper limit
    if (k < 16)
        return channelValue(k - 8) < qint16(s.alarm[size_t(k - 8)][1]); // lower limit
    return s.externalIn[size_t(k - 16)];
}

// Coils 0-8 are the outputs, 36-44 the channel enables and 48 the control switch; coilRef() must
// keep the same map for writes.
std::optional<bool> SimModule::readCoil(const State& s, int address) const {
    if (address >= 0 && address <= 8)
        return s.output[size_t(address)];
    if (address >= 36 && address <= 44)
        return s.channelEnable[size_t(address - 36)];
    if (address == 48)
        return s.controlOn;
    return std::nullopt;
}

bool* SimModule::coilRef(State& s, int address) const {
    if (address >= 0 && address <= 8)
        return &s.output[size_t(address)];
    if (address >= 36 && address <= 44)
        return &s.channelEnable[size_t(address - 36)];
    if (address == 48)
        return &s.controlOn;
    return nullptr;
}

std::optional<quint16> SimModule::readHolding(const State& s, int reg) const {
    // di(k) reads discrete input 16 + k, and an unmapped one counts as 0.
    auto di = [&](int k) { return readInput(s, 16 + k).value_or(false) ? 1 : 0; };
    if (reg >= 0 && reg <= 7)
        return quint16(channelValue(reg));
    // The hard address sits in bits 0-4, external inputs 0-2 in bits 5-7, input 3 in bit 8, the
    // control switch in bit 9, and enables 7 and 8 in bits 14-15.
    if (reg == 8 && m_model >= 2) {
        const int low = (s.hardAddress & 31) | di(16) << 5 | di(17) << 6 | di(18) << 7;
        const int high = di(19) | int(s.controlOn) << 1 | int(s.channelEnable[7]) << 6 |
                         int(s.channelEnable[8]) << 7;
        return quint16(high << 8 | low);
    }
    // Upper alarms fill the high byte and lower alarms the low byte; channel 2 above its upper
    // limit sets bit 10.
    if (reg == 9 && m_model >= 2) {
        int v = 0;
        for (int k = 0; k < 8; ++k)
            v |= di(k) << (8 + k) | di(8 + k) << k;
        return quint16(v);
    }
    // Outputs 0-8 fill bits 0-8 and enables 0-6 fill bits 9-15.
    if (reg == 10 && m_model >= 2) {
        int v = 0;
        for (int k = 0; k < 9; ++k)
            v |= int(s.output[size_t(k)]) << k;
        for (int c = 0; c < 7; ++c)
            v |= int(s.channelEnable[size_t(c)]) << (9 + c);
        return quint16(v);
    }
    if (reg == 11 && m_model == 3)
        return quint16(auxValue());
    if (reg == 18)
        return s.series;
    // Register 23 puts the low byte of the adjustment in the high byte and the address in the low
    // byte.
    if (m_model == 1 && reg >= 19 && reg <= 23) {
        // Six-register layout: two bytes in most registers.
        switch (reg) {
        case 19:
            return quint16(s.sensor << 8 | s.comm);
        case 20:
            return s.year;
        case 21:
            return quint16(s.day << 8 | s.month);
        case 22:
            return quint16(s.minute << 8 | s.hour);
        default:
            return quint16((quint16(s.adjAD590) & 0xFF) << 8 | s.address);
        }
    }
    if (m_model >= 2 && reg >= 19 && reg <= 27) {
        switch (reg) {
        case 19:
            return s.comm;
        case 20:
            return s.sensor;
        case 21:
            return s.year;
        case 22:
            return s.month;
        case 23:
            return s.day;
        case 24:
            return s.hour;
        case 25:
            return s.minute;
        case 26:
            return s.address;
        default:
            return quint16(s.adjAD590);
        }
    }
    // 28 and 29 are where the address and the adjustment are written while the
    // address-mode flag is clear; they read back what they hold.
    if (reg == 28)
        return s.address;
    if (reg == 29)
        return quint16(s.adjAD590);
    if (reg >= 98 && reg <= 105)
        return s.sensorCode[size_t(reg - 98)];
    if (reg == 114)
        return s.portTime;
    if (reg >= 130 && reg <= 145)
        return s.calib[size_t(reg - 130)];
    // Register 0x0102 + 20 gives c = 1, k = 2, the set temperature of channel 1; words 7-17 of a
    // block read as unmapped.
    if (reg >= kControlBase && reg < kControlBase + 9 * kControlStride) {
        const int c = (reg - kControlBase) / kControlStride;
        const int k = (reg - kControlBase) % kControlStride;
        if (k < 7)
            return s.control[size_t(c)][size_t(k)];
        return std::nullopt;
    }
    if (reg >= kSetTemperatureBase && reg < kSetTemperatureBase + 8)
        return s.control[size_t(reg - kSetTemperatureBase)][2];
    // Register 505 gives n = 8, k = 1; words 3-9 of a block fall through to no value.
    if (reg >= kAlarmBase && reg <= kModuleControl + 2) {
        const int n = (reg - kAlarmBase) / 10;
        const int k = (reg - kAlarmBase) % 10;
        if (k < 3)
            return s.alarm[size_t(n)][size_t(k)];
    }
    return std::nullopt;
}

// Writes into s, which callers pass as a copy, and returns the exception to report, or none on
// success.
std::optional<ExceptionCode> SimModule::write(State& s, int reg, quint16 value) const {
    // A write to a readable register inside any of the m_ignored ranges is accepted but stores
    // nothing.
    for (const auto& [first, last] : m_ignored)
        if (reg >= first && reg <= last && readHolding(s, reg))
            return std::nullopt; // taken, and lost
    // The four system values have two sets of write addresses, chosen by the
    // address-mode flag (register 504 bit 15).
    const bool contiguous = s.alarm[8][0] & 0x8000;
    // With the flag set, the writes go to 19-20 and 26-27, the addresses that models 2 and 3 read;
    // with it clear, they go to 20-21 and 28-29, and register 19 is then refused.
    const int commReg = contiguous ? 19 : 20;
    const int sensorReg = contiguous ? 20 : 21;
    const int addressReg = contiguous ? 26 : 28;
    const int adjReg = contiguous ? 27 : 29;
    if (reg == commReg) {
        // A speed or protocol the module cannot run would cut it off the line.
        if (value > 255 || (value & 7) > 5 || ((value >> 3) & 3) > 1)
            return ExceptionCode::IllegalDataValue;
        // The module keeps listening on the old settings until applyPendingChange().
        s.comm = quint8(value);
        return std::nullopt;
    }
    if (reg == sensorReg) {
        if (value > 255)
            return ExceptionCode::IllegalDataValue;
        s.sensor = quint8(value);
        return std::nullopt;
    }
    if (reg == addressReg) {
        if (value < 1 || value > 255) // 0 is the broadcast address
            return ExceptionCode::IllegalDataValue;
        s.address = quint8(value);
        return std::nullopt;
    }
    if (reg == adjReg) {
        // Any 16-bit value is taken and stored as signed.
        s.adjAD590 = qint16(value);
        return std::nullopt;
    }
    if (reg >= 98 && reg <= 105) {
        s.sensorCode[size_t(reg - 98)] = value;
        return std::nullopt;
    }
    if (reg == 114) {
        s.portTime = value;
        return std::nullopt;
    }
    if (reg >= 130 && reg <= 145) {
        s.calib[size_t(reg - 130)] = value;
        return std::nullopt;
    }
    if (reg >= kControlBase && reg < kControlBase + 9 * kControlStride) {
        const int c = (reg - kControlBase) / kControlStride;
        const int k = (reg - kControlBase) % kControlStride;
        if (k < 7) {
            s.control[size_t(c)][size_t(k)] = value;
            return std::nullopt;
        }
        // Gap words in a control block are refused here; gap words in an alarm block reach the
        // same refusal at the end.
        return ExceptionCode::IllegalDataAddress;
    }
    // Shares its storage with control word 2, so writing at either address changes the set
    // temperature.
    if (reg >= kSetTemperatureBase && reg < kSetTemperatureBase + 8) {
        s.control[size_t(reg - kSetTemperatureBase)][2] = value;
        return std::nullopt;
    }
    if (reg >= kAlarmBase && reg <= kModuleControl + 2) {
        const int n = (reg - kAlarmBase) / 10;
        const int k = (reg - kAlarmBase) % 10;
        if (k < 3) {
            s.alarm[size_t(n)][size_t(k)] = value;
            return std::nullopt;
        }
    }
    return ExceptionCode::IllegalDataAddress;
}

std::optional<quint16> SimModule::holdingRegister(int reg) const {
    return readHolding(m_s, reg);
}

// Input registers 0-7 are the channels and 8 is the aux reading, on every model.
std::optional<quint16> SimModule::inputRegister(int reg) const {
    if (reg >= 0 && reg <= 7)
        return quint16(channelValue(reg));
    if (reg == 8)
        return quint16(auxValue());
    return std::nullopt;
}

std::optional<bool> SimModule::coil(int address) const {
    return readCoil(m_s, address);
}

std::optional<bool> SimModule::discreteInput(int address) const {
    return readInput(m_s, address);
}

// ---- functions --------------------------------------------------------------

QByteArray SimModule::readBits(quint8 function, const QByteArray& data,
                               ExceptionCode& error) const {
    // Data must be exactly the start and count words. Bits are packed from the least significant
    // bit up, so a count of 10 gives 2 bytes, and a single unmapped address fails the whole
    // request.
    if (data.size() != 4) {
        error = ExceptionCode::IllegalDataValue;
        return {};
    }
    const int start = word(data, 0);
    const int count = word(data, 2);
    if (count < 1 || count > 2000) {
        error = ExceptionCode::IllegalDataValue;
        return {};
    }
    QByteArray bytes((count + 7) / 8, '\0');
    for (int i = 0; i < count; ++i) {
        const auto bit = function == 1 ? readCoil(m_s, start + i) : readInput(m_s, start + i);
        if (!bit) {
            error = ExceptionCode::IllegalDataAddress;
            return {};
        }
        if (*bit)
            bytes[i / 8] = char(quint8(bytes[i / 8]) | (1 << (i % 8)));
    }
    return char(bytes.size()) + bytes;
}

QByteArray SimModule::readRegisters(quint8 function, const QByteArray& data,
                                    ExceptionCode& error) const {
    if (data.size() != 4) {
        error = ExceptionCode::IllegalDataValue;
        return {};
    }
    const int start = word(data, 0);
    const int count = word(data, 2);
    // A byte count of 2 * 125 is the most that fits its one byte. Any unmapped register fails the
    // whole read.
    if (count < 1 || count > 125) {
        error = ExceptionCode::IllegalDataValue;
        return {};
    }
    QByteArray out(1, char(2 * count));
    for (int i = 0; i < count; ++i) {
        const auto v = function == 3 ? readHolding(m_s, start + i) : inputRegister(start + i);
        if (!v) {
            error = ExceptionCode::IllegalDataAddress;
            return {};
        }
        appendWord(out, *v);
    }
    return out;
}

QByteArray SimModule::writeCoil(const QByteArray& data, ExceptionCode& error) {
    // Only 0xFF00 (on) and 0x0000 (off) are accepted; the reply echoes the request data.
    if (data.size() != 4) {
        error = ExceptionCode::IllegalDataValue;
        return {};
    }
    const quint16 value = word(data, 2);
    if (value != 0xFF00 && value != 0x0000) {
        error = ExceptionCode::IllegalDataValue;
        return {};
    }
    bool* bit = coilRef(m_s, word(data, 0));
    if (!bit) {
        error = ExceptionCode::IllegalDataAddress;
        return {};
    }
    *bit = value == 0xFF00;
    return data;
}

QByteArray SimModule::writeRegister(const QByteArray& data, ExceptionCode& error) {
    if (data.size() != 4) {
        error = ExceptionCode::IllegalDataValue;
        return {};
    }
    // The write goes to a copy, so a refused value leaves the live state as it was.
    State next = m_s;
    if (const auto e = write(next, word(data, 0), word(data, 2))) {
        error = *e;
        return {};
    }
    m_s = next;
    return data;
}

QByteArray SimModule::writeRegisters(const QByteArray& data, ExceptionCode& error) {
    if (data.size() < 5) {
        error = ExceptionCode::IllegalDataValue;
        return {};
    }
    const int start = word(data, 0);
    const int count = word(data, 2);
    const int byteCount = quint8(data[4]);
    // A count of 2 must come with a byte count of 4 and 9 bytes of data in all; the reply echoes
    // the start and count.
    if (count < 1 || count > 123 || byteCount != 2 * count || data.size() != 5 + byteCount) {
        error = ExceptionCode::IllegalDataValue;
        return {};
    }
    // All or nothing: a refused register leaves every other one as it was.
    State next = m_s;
    for (int i = 0; i < count; ++i) {
        if (const auto e = write(next, start + i, word(data, 5 + 2 * i))) {
            error = *e;
            return {};
        }
    }
    m_s = next;
    return data.left(4);
}

QByteArray SimModule::reportId(const QByteArray& data, ExceptionCode& error) const {
    if (!data.isEmpty()) {
        error = ExceptionCode::IllegalDataValue;
        return {};
    }
    const QByteArray id = idText().toLatin1();
    // The leading byte counts the id text plus the two version bytes.
    return char(id.size() + 2) + id + char(m_versionMajor) + char(m_versionMinor);
}

// The message holds no check code; byte 0 is the address and byte 1 the function. A message under
// 2 bytes gives an empty result, meaning no answer.
QByteArray SimModule::respond(const QByteArray& message, Micros now) {
    advanceTo(now);
    if (message.size() < 2)
        return {};
    const bool broadcast = message[0] == 0;
    const quint8 function = quint8(message[1]);
    const QByteArray data = message.mid(2);
    if (broadcast && function != 5 && function != 6 && function != 16)
        return {}; // only writes are broadcast
    // Starts as IllegalFunction, so a function not in the switch leaves the body empty and is
    // answered with that exception.
    ExceptionCode error = ExceptionCode::IllegalFunction;
    QByteArray body;
    switch (function) {
    case 1:
    case 2:
        body = readBits(function, data, error);
        break;
    case 3:
    case 4:
        body = readRegisters(function, data, error);
        break;
    case 5:
        body = writeCoil(data, error);
        break;
    case 6:
        body = writeRegister(data, error);
        break;
    case 16:
        body = writeRegisters(data, error);
        break;
    case 17:
        body = reportId(data, error);
        break;
    default:
        break;
    }
    // A broadcast runs but is never answered, and it makes a written address or comm byte take
    // effect at once; after an addressed write they stay pending, so the reply still goes out on
    // the old settings.
    if (broadcast) {
        applyPendingChange();
        return {};
    }
    QByteArray reply(1, message[0]);
    // An empty body means failure: the exception reply sets the high bit of the function, so
    // function 3 becomes 0x83, followed by the code.
    if (body.isEmpty()) {
        ++m_exceptions;
        reply += char(function | 0x80);
        reply += char(error);
    } else {
        ++m_answered;
        reply += char(function);
        reply += body;
    }
    return reply;
}

} // namespace qrx::sim
