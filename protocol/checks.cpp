/*
 * Computes the two check codes of Modbus serial frames: a CRC-16 that looks bytes up in a
 * 256-entry table built at compile time, and the LRC of ASCII frames.
 */
#include "protocol/checks.h"

#include <array>

namespace qrx {

namespace {
constexpr std::array<quint16, 256> crcTable() {
    std::array<quint16, 256> table{};
    for (int n = 0; n < 256; ++n) {
        quint16 crc = quint16(n);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
        table[size_t(n)] = crc;
    }
    return table;
}
constexpr auto CrcTable = crcTable();
} // namespace

quint16 crc16(const char* data, qsizetype length) {
    quint16 crc = 0xFFFF;
    for (qsizetype i = 0; i < length; ++i)
        crc = quint16((crc >> 8) ^ CrcTable[(crc ^ quint8(data[i])) & 0xFF]);
    return crc;
}

quint8 lrc(const QByteArray& message) {
    quint8 sum = 0;
    for (char c : message)
        sum = quint8(sum + quint8(c));
    // Negating modulo 256 makes the message bytes and this LRC sum to 0; an empty message gives 0.
    return quint8(-sum);
}

} // namespace qrx
