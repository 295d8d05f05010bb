#pragma once

#include "protocol/parameterblocks.h"

#include <QString>

#include <array>
#include <optional>

// The per-channel control parameters between the control window's fields and
// the module's control blocks: the nine fields of a channel, the seven words
// they make, and the words as the fields show them.
namespace qrx {

inline constexpr int ControlFieldCount = 9; // window fields per channel

// The words of channels 0..8 as last read or written; all zero at start.
using ControlRecords = std::array<ControlWords, ControlChannelCount>;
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
    std::optional<ControlWords> words; // set when every field is good
    Problem problem = Problem::None;
    int field = -1; // the field at fault (for a packed word: its first field)
    int fields = 0; // how many fields make the faulty word (1 or 2)
};
ControlWordsRead wordsFromFields(const ControlFields& texts);

// The words of a record as the fields show them: plain decimal integers,
// start order and phase as signed high bytes, input channel and sample time as
// low bytes 0..255.
ControlFields fieldsFromWords(const ControlWords& words);

// Status text for a refused channel: names the channel and the field.
QString refusedFieldText(int channel, const ControlFields& texts, const ControlWordsRead& read);

// The first word of a channel that is made of numbers only and does not fit
// −32768..32767 (problem OutOfRange), as a parameter file is checked before
// it is saved or restored; fields that are not numbers are not looked at here
// (an early save holds the boxes' placeholder texts).
ControlWordsRead outOfRangeWord(const ControlFields& texts);
// That word in words: "设置温度“99999999”超出-32768～32767",
// "启动顺序和输入通道合成的值超出-32768～32767".
QString outOfRangeText(const ControlFields& texts, const ControlWordsRead& read);

} // namespace qrx
