#pragma once

#include "link/linkstate.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

// The per-channel control parameters: the record between the control window
// and the wire, its register-block image, and the requests that read and write
// it. Plain data and plain functions, so they work without a window.
namespace qrx {

inline constexpr int ControlChannelCount = 9; // channels 0..8
inline constexpr int ControlWordCount = 7;    // words per control block
inline constexpr int ControlFieldCount = 9;   // window fields per channel
inline constexpr int ControlImageSize = 31;   // bytes reserved for the block image
inline constexpr int SetTemperatureCount = 8; // channels 0..7 in the set-temperature block

// One channel's control block: seven signed 16-bit words and their register
// image (word k at bytes 2k, 2k+1, high byte first; bytes 14..30 unused).
struct ControlRecord {
    qint16 StartStepInSel = 0; // high byte start order, low byte input channel
    qint16 PhaseSamTime = 0;   // high byte phase offset, low byte sample time
    qint16 SetVal = 0;         // set temperature
    qint16 SerD0 = 0;
    qint16 SerD1 = 0;
    qint16 SerD2 = 0;
    qint16 CtrlArea = 0; // control range
    std::array<quint8, ControlImageSize> WireImage{};

    using Words = std::array<qint16, ControlWordCount>;
    Words words() const;
    void setWords(const Words& words);
};

// The nine records, channel 0 first. Owned by the application object and lent
// to the control window; all zero at start.
using ControlRecords = std::array<ControlRecord, ControlChannelCount>;

// Words 0..6 to WireImage bytes 0..13, 16-bit two's complement, high byte first.
void PackControlRecord(ControlRecord& record);
// WireImage bytes 0..13 to words 0..6.
void UnpackControlRecord(ControlRecord& record);

// First holding register of channel c's control block: 0x0100 + 18c + 2.
quint16 controlBlockStart(int channel);
// First holding register of the set temperatures of channels 0..7.
inline constexpr quint16 SetTemperatureStart = 0x0200;

// A request as a builder leaves it for the transmit path: the message followed
// by two zero bytes for the check code, and the RTU lengths.
struct ControlRequest {
    QByteArray frame;
    qint16 RequestLength = 0;
    qint16 ExpectedReplyLength = 0;
};
// Puts the request into the link state (FrameBuffer and the two lengths).
void loadRequest(LinkState& link, const ControlRequest& request);

// Function 3: read channel's seven control registers; 8 bytes, reply 19.
ControlRequest controlReadRequest(quint8 address, int channel);
// Function 16: write channel's seven control registers from WireImage bytes
// 0..13 (pack the record first); 23 bytes, reply 8.
ControlRequest controlWriteRequest(quint8 address, int channel, const ControlRecord& record);
// Function 16: write the set temperatures of channels 0..7; 25 bytes, reply 8.
ControlRequest setTemperatureRequest(quint8 address,
                                     const std::array<qint16, SetTemperatureCount>& values);

// The window's nine fields of one channel, top to bottom: start order, input
// channel, phase offset, sample time, set temperature, D0, D1, D2, control range.
enum ControlField {
    FieldStartStep,
    FieldInSel,
    FieldPhase,
    FieldSamTime,
    FieldSetVal,
    FieldSerD0,
    FieldSerD1,
    FieldSerD2,
    FieldCtrlArea
};
using ControlFields = std::array<QString, ControlFieldCount>;

// Control-array names of the fields ("StartStep", "InSel", ... "CtrlArea").
const ControlFields& controlFieldNames();
// Row labels ("启动顺序", "输入通道", ... "控制范围").
const ControlFields& controlRowLabels();
// Texts the fields show before the first read ("StartStep", ... "SetValue",
// "SeriesD0" three times, "CtrlArea").
const ControlFields& controlPlaceholders();

// The fields of one channel as words. Start order and input channel form word
// 0 as start·256 + input, phase and sample time word 1 the same way; every
// word is rounded half to even and must fit −32768..32767.
struct ControlWordsRead {
    enum class Problem { None, NotANumber, OutOfRange };
    std::optional<ControlRecord::Words> words; // set when every field is good
    Problem problem = Problem::None;
    int field = -1; // the field at fault (for a packed word: its first field)
    int fields = 0; // how many fields make the faulty word (1 or 2)
};
ControlWordsRead wordsFromFields(const ControlFields& texts);

// The words of a record as the fields show them: plain decimal integers,
// start order and phase as signed high bytes, input channel and sample time as
// low bytes 0..255.
ControlFields fieldsFromWords(const ControlRecord::Words& words);

// Status text for a refused channel: names the channel and the field.
QString refusedFieldText(int channel, const ControlFields& texts, const ControlWordsRead& read);

} // namespace qrx
