/*
 * Converts a channel's nine control texts into seven 16-bit words and back. The first four fields
 * pack in pairs into words 0 and 1 as high·256 + low, and the rest become one word each. Every
 * word is rounded half to even and must fit -32768..32767. wordsFromFields refuses a channel at
 * the first non-number or the first word out of range and records the field at fault.
 * outOfRangeWord checks only words built wholly from numbers. outOfRangeText and refusedFieldText
 * turn either result into a message using the row labels.
 */
#include "model/controlparameters.h"

#include "protocol/numbers.h"

namespace qrx {

// The three tables are built once on first use and returned by reference; each lists the fields in
// ControlField order.
const ControlFields& controlFieldNames() {
    static const ControlFields names{
        QStringLiteral("StartStep"), QStringLiteral("InSel"),  QStringLiteral("Phase"),
        QStringLiteral("SamTime"),   QStringLiteral("SetVal"), QStringLiteral("SerD0"),
        QStringLiteral("SerD1"),     QStringLiteral("SerD2"),  QStringLiteral("CtrlArea")};
    return names;
}

const ControlFields& controlRowLabels() {
    static const ControlFields labels{
        QStringLiteral("启动顺序"), QStringLiteral("输入通道"), QStringLiteral("相位偏移"),
        QStringLiteral("采样时间"), QStringLiteral("设置温度"), QStringLiteral("系数D0"),
        QStringLiteral("系数D1"),   QStringLiteral("系数D2"),   QStringLiteral("控制范围")};
    return labels;
}

const ControlFields& controlPlaceholders() {
    static const ControlFields texts{
        QStringLiteral("StartStep"), QStringLiteral("InSel"),    QStringLiteral("Phase"),
        QStringLiteral("SamTime"),   QStringLiteral("SetValue"), QStringLiteral("SeriesD0"),
        QStringLiteral("SeriesD0"),  QStringLiteral("SeriesD0"), QStringLiteral("CtrlArea")};
    return texts;
}

namespace {

// Word k and the fields it is made of (words 0 and 1 take two).
constexpr std::array<int, ControlWordCount> FirstField{
    FieldStartStep, FieldPhase, FieldSetVal, FieldSerD0, FieldSerD1, FieldSerD2, FieldCtrlArea};
// Words 0 and 1 are each packed from two fields; words 2 to 6 come from one field each.
int fieldsOfWord(int k) {
    return k < 2 ? 2 : 1;
}
double wordOf(int k, const std::array<double, ControlFieldCount>& n) {
    const int f = FirstField[size_t(k)];
    // Example: start order 2 and input channel 5 give word 0 = 2·256+5 = 517.
    return fieldsOfWord(k) == 2 ? n[size_t(f)] * 256 + n[size_t(f + 1)] : n[size_t(f)];
}
bool fitsWord(double v) {
    return v >= -32768 && v <= 32767;
}

} // namespace

// A field that is not a number is marked unknown, and any word built from it is skipped, so
// placeholder texts never produce a fault here.
ControlWordsRead outOfRangeWord(const ControlFields& texts) {
    ControlWordsRead result;
    std::array<double, ControlFieldCount> numbers{};
    std::array<bool, ControlFieldCount> known{};
    for (int f = 0; f < ControlFieldCount; ++f) {
        const auto n = parseDecimal(texts[f]);
        known[size_t(f)] = n.has_value();
        numbers[size_t(f)] = n.value_or(0);
    }
    for (int k = 0; k < ControlWordCount; ++k) {
        const int f = FirstField[size_t(k)];
        if (!known[size_t(f)] || (fieldsOfWord(k) == 2 && !known[size_t(f + 1)]))
            continue;
        // Only the first word that fails is reported; its first field and its field count go into
        // the result.
        if (!fitsWord(roundHalfEven(wordOf(k, numbers)))) {
            result.problem = ControlWordsRead::Problem::OutOfRange;
            result.field = f;
            result.fields = fieldsOfWord(k);
            return result;
        }
    }
    return result;
}

QString outOfRangeText(const ControlFields& texts, const ControlWordsRead& read) {
    const auto& labels = controlRowLabels();
    // A result with no field at fault gives an empty text.
    if (read.field < 0 || read.field >= ControlFieldCount)
        return {};
    if (read.fields == 2)
        return QStringLiteral("%1和%2合成的值超出-32768～32767")
            .arg(labels[read.field], labels[read.field + 1]);
    return QStringLiteral("%1“%2”超出-32768～32767").arg(labels[read.field], texts[read.field]);
}

ControlWordsRead wordsFromFields(const ControlFields& texts) {
    using Problem = ControlWordsRead::Problem;
    ControlWordsRead result;
    std::array<double, ControlFieldCount> numbers{};
    for (int f = 0; f < ControlFieldCount; ++f) {
        const auto n = parseDecimal(texts[f]);
        // The first non-number ends the check before any range is tested, so an empty
        // control-range field wins over an out-of-range word 0.
        if (!n) {
            result.problem = Problem::NotANumber;
            result.field = f;
            result.fields = 1;
            return result;
        }
        numbers[f] = *n;
    }
    // Word k and the first field it is made of; words 0 and 1 take two fields.
    const std::array<double, ControlWordCount> raw{
        numbers[FieldStartStep] * 256 + numbers[FieldInSel],
        numbers[FieldPhase] * 256 + numbers[FieldSamTime],
        numbers[FieldSetVal],
        numbers[FieldSerD0],
        numbers[FieldSerD1],
        numbers[FieldSerD2],
        numbers[FieldCtrlArea]};
    const std::array<int, ControlWordCount> firstField{
        FieldStartStep, FieldPhase, FieldSetVal, FieldSerD0, FieldSerD1, FieldSerD2, FieldCtrlArea};
    ControlWords words{};
    for (int k = 0; k < ControlWordCount; ++k) {
        const double v = roundHalfEven(raw[k]);
        // Written as a negated test, so a NaN, for which both comparisons are false, is refused as
        // well.
        if (!(v >= -32768 && v <= 32767)) {
            result.problem = Problem::OutOfRange;
            result.field = firstField[k];
            result.fields = k < 2 ? 2 : 1;
            return result;
        }
        words[k] = qint16(v);
    }
    // `words` is set only when all seven words fit; on a refusal it stays empty.
    result.words = words;
    return result;
}

// Word 517 shows start 2 and input 5. Word -1 shows start -1 and input 255, and since -1·256+255 =
// -1, the pair packs back into the same word.
ControlFields fieldsFromWords(const ControlWords& w) {
    auto high = [](qint16 v) { return QString::number(qint32(v) >> 8); }; // floor(v / 256)
    auto low = [](qint16 v) { return QString::number(qint32(v) & 0xFF); };
    return {high(w[0]),
            low(w[0]),
            high(w[1]),
            low(w[1]),
            QString::number(w[2]),
            QString::number(w[3]),
            QString::number(w[4]),
            QString::number(w[5]),
            QString::number(w[6])};
}

// Every message starts with the channel. A result with no valid field, or with Problem None, gives
// that head alone.
QString refusedFieldText(int channel, const ControlFields& texts, const ControlWordsRead& read) {
    const auto& labels = controlRowLabels();
    const QString head = QStringLiteral("通道%1未写入：").arg(channel);
    if (read.field < 0 || read.field >= ControlFieldCount)
        return head;
    const QString& label = labels[read.field];
    switch (read.problem) {
    case ControlWordsRead::Problem::NotANumber:
        // An empty or blank field is reported as not filled in rather than quoted.
        if (texts[read.field].trimmed().isEmpty())
            return head + QStringLiteral("%1没有填写").arg(label);
        return head + QStringLiteral("%1“%2”不是数字").arg(label, texts[read.field]);
    case ControlWordsRead::Problem::OutOfRange:
        if (read.fields == 2)
            return head + QStringLiteral("%1和%2合成的值超出-32768～32767")
                              .arg(label, labels[read.field + 1]);
        return head + QStringLiteral("%1超出-32768～32767").arg(label);
    case ControlWordsRead::Problem::None:
        break;
    }
    return head;
}

} // namespace qrx
