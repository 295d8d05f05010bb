/*
 * Defines the two kinds of parameter block behind BlockKind, each kept as a single static object.
 * One kind is the control blocks; the other is the alarm blocks together with the module-control
 * block. For every kind it checks read replies and write echoes against the request that was sent.
 * It also supplies the field captions, the register each field lives in, and the field texts for a
 * set of words. differingFields compares a window block with the module's words, first by field
 * text and then by raw register, and the last two helpers format block lists for messages.
 */
#include "controllers/blockkind.h"

#include "model/alarmparameters.h"
#include "model/controlparameters.h"
#include "protocol/numbers.h"
#include "protocol/parameterblocks.h"
#include "protocol/words.h"

#include <algorithm>
#include <cmath>

namespace qrx {

// The message must hold the address, function, byte count and all 2·n data bytes, and each of them
// must match the request. An alarm block (n = 3) needs at least 9 bytes and a byte count of 6.
std::optional<BlockWords> BlockKind::wordsOfReply(const Request& request,
                                                  const QByteArray& message) const {
    const int n = wordCount();
    if (message.size() < 3 + 2 * n || quint8(message[0]) != request.address ||
        quint8(message[1]) != request.function() || quint8(message[2]) != 2 * n)
        return std::nullopt;
    BlockWords w;
    for (int k = 0; k < n; ++k)
        w << words::at(message, 3 + 2 * k);
    return w;
}

// Reply bytes 2..5 (start register and register count) must equal the request PDU bytes 1..4, the
// same fields placed after its function code.
bool BlockKind::isEchoOf(const Request& request, const QByteArray& message) {
    return message.size() >= 6 && request.pdu.size() >= 5 &&
           quint8(message[0]) == request.address && quint8(message[1]) == 16 &&
           request.function() == 16 && message.mid(2, 4) == request.pdu.mid(1, 4);
}

namespace {

QString channelName(int n) {
    return QStringLiteral("通道%1").arg(n);
}

// ---- The control blocks ---------------------------------------------------

class ControlBlocks final : public BlockKind {
public:
    int blockCount() const override { return ControlChannelCount; }
    int wordCount() const override { return ControlWordCount; }
    int startRegister(int block) const override { return controlBlockStart(block); }
    QString blockName(int block) const override { return channelName(block); }
    QString fileExtension() const override { return QStringLiteral(".CON"); }
    // The control parameters belong to the modules that control temperature:
    // models 2 and 3, whose channel data report the control output and the
    // channels' control enables. Model 1 measures only.
    bool fits(int model) const override { return model == 2 || model == 3; }
    QString fittingModels() const override { return QStringLiteral("型号2和型号3"); }

    Request readRequest(quint8 address, int block) const override {
        return controlReadRequest(address, block);
    }
    Request writeRequest(quint8 address, int block, const BlockWords& words) const override {
        return controlWriteRequest(address, block, toControl(words));
    }

    int fieldCount(int) const override { return ControlFieldCount; }
    QString fieldName(int, int field) const override { return controlRowLabels()[field]; }
    // Fields up to FieldInSel are kept in word 0 and fields up to FieldSamTime in word 1. Every
    // later field sits two words below its own index.
    int fieldWord(int, int field) const override {
        // Start order and input channel share word 0, phase and sample time word 1.
        return field <= FieldInSel ? 0 : field <= FieldSamTime ? 1 : field - 2;
    }
    QStringList fieldTexts(int, const BlockWords& words) const override {
        const ControlFields f = fieldsFromWords(toControl(words));
        return QStringList(f.begin(), f.end());
    }

private:
    // Missing words stay zero, extra words are ignored, and each word is reinterpreted as signed.
    static ControlWords toControl(const BlockWords& words) {
        ControlWords w{};
        for (int k = 0; k < ControlWordCount && k < words.size(); ++k)
            w[k] = qint16(words[k]);
        return w;
    }
};

// ---- The alarm blocks ------------------------------------------------------

// The control frame's lists, by index.
QString listText(int index, const char16_t* off, const char16_t* on) {
    // Any nonzero index reads as the "on" text.
    return index == 0 ? QString::fromUtf16(off) : QString::fromUtf16(on);
}

class AlarmBlocks final : public BlockKind {
public:
    int blockCount() const override { return AlarmBlockCount; }
    int wordCount() const override { return 3; }
    int startRegister(int block) const override { return alarmBlockStart(block); }
    QString blockName(int block) const override {
        return block == ModuleControlBlock ? QStringLiteral("控制参数") : channelName(block);
    }
    QString fileExtension() const override { return QStringLiteral(".ALM"); }
    // Every module has alarm limits and the module-control word.
    bool fits(int model) const override { return model >= 1 && model <= 3; }
    QString fittingModels() const override { return QStringLiteral("型号1、2和3"); }

    Request readRequest(quint8 address, int block) const override {
        return alarmReadRequest(address, block);
    }
    Request writeRequest(quint8 address, int block, const BlockWords& words) const override {
        return alarmWriteRequest(address, block, toAlarm(words));
    }

    int fieldCount(int block) const override { return block == ModuleControlBlock ? 5 : 4; }
    QString fieldName(int block, int field) const override {
        using namespace alarmtexts;
        if (block == ModuleControlBlock) {
            const QString names[5] = {requestOutput(), serialOutput(), measuredChannels(),
                                      controlStart(), registerLayout()};
            // An out-of-range field index is clamped to the first or last caption instead of
            // reading past the array.
            return names[qBound(0, field, 4)];
        }
        const QString names[4] = {upperLimit(), lowerLimit(), relativeAlarm(), preAlarm()};
        return names[qBound(0, field, 3)];
    }
    int fieldWord(int block, int field) const override {
        if (block == ModuleControlBlock) {
            // Register 504: request output, serial output, register layout;
            // 505: control start; 506: measured channels.
            static constexpr int word[5] = {0, 0, 2, 1, 0};
            return word[qBound(0, field, 4)];
        }
        // The upper limit is kept in word 0 and the lower limit in word 1; the relative alarm and
        // the pre-alarm share word 2.
        static constexpr int word[4] = {0, 1, 2, 2};
        return word[qBound(0, field, 3)];
    }
    QStringList fieldTexts(int block, const BlockWords& words) const override {
        const AlarmWords w = toAlarm(words);
        if (block == ModuleControlBlock) {
            const decoded::ModuleControl c = moduleControlFrom(w);
            return {listText(c.reqOutFlag, u"请求无效", u"请求有效"),
                    QString::number(c.commCtrlCode), QString::number(c.chnlSelectCode),
                    listText(c.startConFlag, u"启动控温", u"请求控温"),
                    listText(c.modAddrFlag, u"地址不连续", u"地址连续")};
        }
        // The module's words are turned into text by the same conversion the window uses, so equal
        // values give equal texts.
        const ChannelFields f = valuesToChannelFields(unpackAlarmWords(w));
        return {f.upper, f.lower, f.relative, f.preAlarm};
    }

private:
    static AlarmWords toAlarm(const BlockWords& words) {
        AlarmWords w{};
        for (int k = 0; k < 3 && k < words.size(); ++k)
            w[size_t(k)] = words[k];
        return w;
    }
};

} // namespace

// A function-local static, built on the first call; every later call returns the same object.
const BlockKind& controlBlocks() {
    static const ControlBlocks kind;
    return kind;
}

const BlockKind& alarmBlocks() {
    static const AlarmBlocks kind;
    return kind;
}

QString comparedFieldText(const QString& text) {
    const auto n = parseDecimal(text);
    // The 1e15 bound keeps the rounded value inside qint64. Text that is not a number, or is too
    // large, is compared after trimming only.
    if (n && std::fabs(*n) < 1e15)
        return QString::number(qint64(roundHalfEven(*n)));
    return text.trimmed();
}

QList<FieldDifference> differingFields(const BlockKind& kind, int block, const WindowBlock& window,
                                       const BlockWords& module) {
    const QStringList moduleTexts = kind.fieldTexts(block, module);
    const int n = kind.fieldCount(block);
    QList<bool> marked(n, false);
    QList<QString> shown(n);
    // The first pass marks each field whose text differs, and records the module's text for every
    // field.
    for (int f = 0; f < n; ++f) {
        shown[f] = moduleTexts.value(f);
        marked[f] = window.texts.value(f) != moduleTexts.value(f);
    }
    // A register whose bits differ where no field looks: every field kept in
    // it is marked, with the register's value.
    if (window.words) {
        // The second pass handles a register that differs while none of the fields kept in it is
        // marked. Every field in that register is then marked, and its text gets the register
        // number and value as four uppercase hex digits. If module word 1 is 0x1F and no field in
        // it differs by text, each field in word 1 gets "startRegister+1" and "0x001F" appended.
        for (int k = 0; k < kind.wordCount() && k < window.words->size() && k < module.size();
             ++k) {
            if ((*window.words)[k] == module[k])
                continue;
            bool seen = false;
            for (int f = 0; f < n; ++f)
                seen = seen || (marked[f] && kind.fieldWord(block, f) == k);
            if (seen)
                continue;
            for (int f = 0; f < n; ++f) {
                if (kind.fieldWord(block, f) != k)
                    continue;
                marked[f] = true;
                const QString hex =
                    QString::number(module[k], 16).toUpper().rightJustified(4, u'0');
                shown[f] += QStringLiteral("（寄存器%1为0x%2）")
                                .arg(kind.startRegister(block) + k)
                                .arg(hex);
            }
        }
    }
    QList<FieldDifference> out;
    for (int f = 0; f < n; ++f)
        if (marked[f])
            out << FieldDifference{block, f, shown[f]};
    return out;
}

// Blocks are sorted and duplicates dropped. Blocks whose name starts with the channel prefix are
// written as numbers, and runs of three or more collapse into a range. So {0,1,3,4,5,6,7,8} gives
// "0,1,3-8", while a run of two stays "0,1". Any other block follows, by name.
QString blockNumbers(const BlockKind& kind, const QList<int>& blocks) {
    QList<int> channels = blocks;
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    QStringList parts;
    // The channels are numbered as their blocks; a block with a name of its
    // own (the module control) is named.
    QList<int> numbered;
    for (int b : channels)
        if (kind.blockName(b).startsWith(QStringLiteral("通道")))
            numbered << b;
    for (qsizetype i = 0; i < numbered.size();) {
        qsizetype j = i;
        while (j + 1 < numbered.size() && numbered[j + 1] == numbered[j] + 1)
            ++j;
        if (j - i >= 2) {
            parts << QStringLiteral("%1-%2").arg(numbered[i]).arg(numbered[j]);
        } else {
            for (qsizetype k = i; k <= j; ++k)
                parts << QString::number(numbered[k]);
        }
        i = j + 1;
    }
    for (int b : channels)
        if (!numbered.contains(b))
            parts << kind.blockName(b);
    return parts.join(QLatin1Char(','));
}

// Keeps the caller's order and any duplicates.
QString blockNames(const BlockKind& kind, const QList<int>& blocks) {
    QStringList names;
    for (int b : blocks)
        names << kind.blockName(b);
    return names.join(QStringLiteral("、"));
}

} // namespace qrx
