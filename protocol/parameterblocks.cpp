/*
 * Builds the parameter windows' Modbus requests and unpacks their replies. Every request goes
 * through makeRequest, which sets the function, start, count and expected reply length. The local
 * request helper adds the channel or block, and writeRegisters appends the byte count and values
 * for function 16. The From functions read data words from an unframed reply message, starting
 * after the address, function and byte count.
 */
#include "protocol/parameterblocks.h"

#include "protocol/words.h"

namespace qrx {

namespace {

Request request(quint8 address, quint8 function, int start, int countOrValue, ReplyKind kind,
                int block) {
    Request r = makeRequest(address, function, start, countOrValue, kind);
    r.block = block;
    return r;
}

// Function 16 with the registers' values after the count and byte count.
template <typename Words>
Request writeRegisters(quint8 address, int start, const Words& values, ReplyKind kind, int block) {
    Request r = request(address, 16, start, int(values.size()), kind, block);
    // Two bytes per register: seven control words give 14.
    r.pdu.append(char(2 * values.size()));
    for (auto v : values)
        words::append(r.pdu, v);
    return r;
}

} // namespace

quint16 controlBlockStart(int channel) {
    Q_ASSERT(channel >= 0 && channel < ControlChannelCount);
    // Channel 0 starts at 0x0102 and channel 8 at 0x0100 + 144 + 2 = 0x0192.
    return quint16(0x0100 + 18 * channel + 2);
}

Request controlReadRequest(quint8 address, int channel) {
    return request(address, 3, controlBlockStart(channel), ControlWordCount,
                   ReplyKind::ControlBlock, channel);
}

Request controlWriteRequest(quint8 address, int channel, const ControlWords& values) {
    return writeRegisters(address, controlBlockStart(channel), values, ReplyKind::ControlWrite,
                          channel);
}

Request setTemperatureRequest(quint8 address,
                              const std::array<qint16, SetTemperatureCount>& values) {
    return writeRegisters(address, SetTemperatureStart, values, ReplyKind::SetTemperatures, -1);
}

Request setTemperatureWrite(quint8 address, int channel, qint16 value) {
    Q_ASSERT(channel >= 0 && channel < SetTemperatureCount);
    // The value's bits travel as an unsigned word, so -10 goes out as 0xFFF6.
    return request(address, 6, SetTemperatureStart + channel, quint16(value),
                   ReplyKind::RegisterWrite, channel);
}

Request setTemperaturesRead(quint8 address) {
    return request(address, 3, SetTemperatureStart, SetTemperatureCount,
                   ReplyKind::SetTemperatureBlock, -1);
}

QList<qint16> setTemperaturesFrom(const QByteArray& message) {
    QList<qint16> out;
    // Reads from byte 3 and stops at eight values; a trailing odd byte is ignored.
    for (qsizetype at = 3; at + 1 < message.size() && out.size() < SetTemperatureCount; at += 2)
        out << words::signedAt(message, at);
    return out;
}

std::optional<ControlWords> controlWordsFrom(const QByteArray& message) {
    // Address, function, byte count and 14 data bytes: 17 bytes at least.
    if (message.size() < 3 + 2 * ControlWordCount)
        return std::nullopt;
    ControlWords w{};
    for (int k = 0; k < ControlWordCount; ++k)
        w[k] = words::signedAt(message, 3 + 2 * k);
    return w;
}

Request alarmReadRequest(quint8 address, int block) {
    return request(address, 3, alarmBlockStart(block), 3, ReplyKind::AlarmBlock, block);
}

Request alarmWriteRequest(quint8 address, int block, const AlarmWords& values) {
    return writeRegisters(address, alarmBlockStart(block), values, ReplyKind::AlarmWrite, block);
}

std::optional<AlarmWords> alarmWordsFrom(const QByteArray& message) {
    if (message.size() < 3 + 6)
        return std::nullopt;
    // Three unsigned words at bytes 3, 5 and 7.
    return AlarmWords{words::at(message, 3), words::at(message, 5), words::at(message, 7)};
}

decoded::ModuleControl moduleControlFrom(const AlarmWords& w) {
    decoded::ModuleControl c;
    // Bit 15 and bits 8..11 of the first word, bit 0 of the first two, and the low byte of the
    // third.
    c.modAddrFlag = quint8(w[0] >> 15);
    c.commCtrlCode = quint8((w[0] >> 8) & 15);
    c.reqOutFlag = quint8(w[0] & 1);
    c.startConFlag = quint8(w[1] & 1);
    c.chnlSelectCode = quint8(w[2] & 0xFF);
    return c;
}

Request registerReadRequest(quint8 address, quint16 reg) {
    return request(address, 3, reg, 1, ReplyKind::Register, -1);
}

Request registerWriteRequest(quint8 address, quint16 reg, quint16 value) {
    return writeRegisters(address, reg, std::array<quint16, 1>{value}, ReplyKind::RegisterWrite,
                          -1);
}

Request coilReadRequest(quint8 address, quint16 coil) {
    return request(address, 1, coil, 1, ReplyKind::Coil, -1);
}

Request coilWriteRequest(quint8 address, quint16 coil, bool on) {
    // 0xFF00 switches the coil on and 0 switches it off.
    return request(address, 5, coil, on ? 0xFF00 : 0, ReplyKind::CoilWrite, -1);
}

} // namespace qrx
