#pragma once

#include "protocol/consolereplies.h"
#include "protocol/request.h"

#include <QList>

#include <array>
#include <optional>

// The parameter windows' register blocks and requests: the nine control
// blocks and the set temperatures, the nine alarm blocks (8 is the module
// control), and single holding registers and coils.
namespace qrx {

// ---- Control blocks ------------------------------------------------------

inline constexpr int ControlChannelCount = 9; // channels 0..8
inline constexpr int ControlWordCount = 7;    // registers per control block
inline constexpr int SetTemperatureCount = 8; // channels 0..7 in the set-temperature block
inline constexpr quint16 SetTemperatureStart = 0x0200;

// Start order·256 + input channel, phase offset·256 + sample time, set
// temperature, D0, D1, D2, control range.
using ControlWords = std::array<qint16, ControlWordCount>;

// First holding register of channel c's control block: 0x0100 + 18c + 2.
quint16 controlBlockStart(int channel);

// Function 3: the seven control registers of a channel; reply 19 bytes.
Request controlReadRequest(quint8 address, int channel);
// Function 16: the seven control registers of a channel; reply 8 bytes.
Request controlWriteRequest(quint8 address, int channel, const ControlWords& words);
// Function 16: the set temperatures of channels 0..7; reply 8 bytes.
Request setTemperatureRequest(quint8 address,
                              const std::array<qint16, SetTemperatureCount>& values);

// Function 6: channel c's set temperature (0..7), register 0x0200 + c; reply 8 bytes.
Request setTemperatureWrite(quint8 address, int channel, qint16 value);
// Function 3: the set temperatures of channels 0..7; reply 21 bytes.
Request setTemperaturesRead(quint8 address);
// The set temperatures of a read reply of them (message without check
// code), as many as it carries, at most 8.
QList<qint16> setTemperaturesFrom(const QByteArray& message);

// The words of a control-block read reply (message without check code);
// nullopt when it carries fewer than 14 data bytes.
std::optional<ControlWords> controlWordsFrom(const QByteArray& message);

// ---- Alarm blocks --------------------------------------------------------

inline constexpr int AlarmBlockCount = 9;
inline constexpr int ModuleControlBlock = 8;

// The three registers of an alarm block as they go on the wire.
using AlarmWords = std::array<quint16, 3>;

// First register of block n: 424 + 10n.
inline int alarmBlockStart(int block) {
    return 424 + 10 * block;
}

// Function 3: the three registers of block n; reply 11 bytes.
Request alarmReadRequest(quint8 address, int block);
// Function 16: the three registers of block n; reply 8 bytes.
Request alarmWriteRequest(quint8 address, int block, const AlarmWords& words);

// The registers of an alarm-block read reply; nullopt when it carries fewer
// than 6 data bytes.
std::optional<AlarmWords> alarmWordsFrom(const QByteArray& message);

// The module-control fields in the three registers of block 8.
decoded::ModuleControl moduleControlFrom(const AlarmWords& words);

// ---- Single registers and coils -----------------------------------------

Request registerReadRequest(quint8 address, quint16 reg);                 // reply 7
Request registerWriteRequest(quint8 address, quint16 reg, quint16 value); // function 16, reply 8
Request coilReadRequest(quint8 address, quint16 coil);                    // reply 6
Request coilWriteRequest(quint8 address, quint16 coil, bool on);          // reply 8

} // namespace qrx
