/*
 * Keeps a control window's text grid, m_fields (columns by channel, rows by field), beside the
 * word records per channel, m_records. takeFields turns a column into words and showWords turns
 * words back into fields and announces the column. The requests carry the module's address, and
 * decode files each read reply under the channel channelOf gives for it. The parameter file holds
 * the grid as text. fieldBlocks, fileBlocks and moduleBlockRead give and take columns as blocks of
 * words for sending one parameter set to many modules.
 */
#include "controllers/controlwindowcontroller.h"

#include "controllers/prompts.h"
#include "model/moduledirectory.h"
#include "model/textfiles.h"
#include "protocol/numbers.h"
#include "protocol/texts.h"

namespace qrx {

ControlWindowController::ControlWindowController(const PortFactory& ports, ModuleDirectory& modules,
                                                 Prompts& prompts, FileDialogs& dialogs,
                                                 QObject* parent)
    : ParameterWindowController(ports, modules, prompts, dialogs, parent) {
    // Every column starts with the placeholder texts.
    m_fields.fill(controlPlaceholders());
}

void ControlWindowController::setField(int row, int channel, const QString& text) {
    // A row or channel out of range is ignored.
    if (row >= 0 && row < ControlFieldCount && channel >= 0 && channel < ControlChannelCount)
        m_fields[channel][row] = text;
}

// --- requests ------------------------------------------------------------

bool ControlWindowController::takeFields(int channel) {
    const ControlFields& texts = m_fields[channel];
    const ControlWordsRead read = wordsFromFields(texts);
    // A column that does not convert leaves its record as it was and puts the reason in the
    // status.
    if (!read.words) {
        setStatus(refusedFieldText(channel, texts, read));
        return false;
    }
    m_records[channel] = *read.words;
    return true;
}

void ControlWindowController::showWords(int channel) {
    m_fields[channel] = fieldsFromWords(m_records[channel]);
    Q_EMIT channelShown(channel);
}

void ControlWindowController::readAllStep() {
    // Each call sends one read, for index 0 through 8, and advances the index; the call after that
    // ends the read-all.
    if (m_readAllIndex <= 8) {
        send(controlReadRequest(modules().address(), m_readAllIndex));
        ++m_readAllIndex;
    } else {
        endReadAll();
    }
    // The channel just requested: after sending channel 4 the index is 5, so the current channel
    // is 4.
    m_currentChannel = qint16(m_readAllIndex - 1);
}

void ControlWindowController::readChannel(int channel) {
    m_currentChannel = qint16(channel);
    send(controlReadRequest(modules().address(), channel));
}

void ControlWindowController::writeChannel(int channel) {
    // A refused column sends nothing, and a read still awaiting its reply
    // keeps the column it was meant for.
    if (!takeFields(channel))
        return;
    m_currentChannel = qint16(channel);
    send(controlWriteRequest(modules().address(), channel, m_records[channel]));
}

void ControlWindowController::writeSetTemperatures() {
    std::array<qint16, SetTemperatureCount> values{};
    // Each of the first SetTemperatureCount columns supplies its set-temperature row; one bad
    // value stops the whole write.
    for (int j = 0; j < SetTemperatureCount; ++j) {
        const QString& text = m_fields[j][FieldSetVal];
        const auto value = parseWhole(text, -32768, 32767);
        if (!value) {
            // The status tells an empty box, one that is not a number, and a number outside the
            // range apart: 40000 is out of range.
            const QString why =
                !parseDecimal(text)
                    ? (text.trimmed().isEmpty() ? QStringLiteral("没有填写")
                                                : QStringLiteral("“%1”不是数字").arg(text))
                    : QStringLiteral("超出-32768～32767");
            setStatus(QStringLiteral("设置温度未写入：通道%1的设置温度%2").arg(j).arg(why));
            return;
        }
        values[j] = qint16(*value);
    }
    send(setTemperatureRequest(modules().address(), values));
}

// --- replies -------------------------------------------------------------

void ControlWindowController::decode(const Reply& reply) {
    const QByteArray& message = reply.message;
    // Fewer than 3 bytes cannot hold the byte that tells the write replies apart.
    if (message.size() < 3) {
        setStatus(texts::noSuchFunction());
        return;
    }
    // Found before the switch, for both the write acknowledgement and the read.
    const int channel = channelOf(reply);
    switch (reply.function()) {
    case 16:
        // Byte 2 tells which write was acknowledged: 1 a channel's control parameters, 2 the eight
        // set temperatures.
        switch (reply.byte(2)) {
        case 1:
            setStatus(QStringLiteral("写通道%1控制参数成功").arg(channel));
            break;
        case 2:
            setStatus(QStringLiteral("写8通道设定温度成功"));
            break;
        default:
            setStatus(QStringLiteral("写控制参数失败"));
            break;
        }
        break;
    case 3: {
        const auto words = controlWordsFrom(message);
        if (!words) {
            // A good frame too short for a control block (an answer to some
            // other request): nothing in the grid may change.
            setStatus(QStringLiteral("读通道%1控制参数失败：回复数据不足%2字节")
                          .arg(channel)
                          .arg(2 * ControlWordCount));
            return;
        }
        // The record and the grid change only for a reply that holds a full control block.
        m_records[channel] = *words;
        showWords(channel);
        break;
    }
    default:
        setStatus(texts::noSuchFunction());
        break;
    }
}

// --- parameter file ------------------------------------------------------

void ControlWindowController::saveParameters() {
    // A grid that cannot be saved is reported before a file name is asked for.
    const QString unsaveable = unsaveableControlField(m_fields);
    if (!unsaveable.isEmpty()) {
        m_prompts.message(unsaveable, QString(), Prompts::Buttons::Ok);
        return;
    }
    const auto name = askFileName(
        m_prompts, QStringLiteral("存储文件名：(如果文件名没有扩展名，则自动加扩展名.CON)"),
        QStringLiteral("存储设置参数"), QStringLiteral("DireRo"), QStringLiteral(".CON"));
    if (!name)
        return;
    const QString error = writeTextFile(*name, formatControlFile(m_fields));
    if (!error.isEmpty())
        m_prompts.message(error, QString(), Prompts::Buttons::Ok);
}

void ControlWindowController::loadFile(const QString& path) {
    const ControlFileRead read = readControlFile(path);
    if (!read.error.isEmpty()) {
        m_prompts.message(read.error, QString(), Prompts::Buttons::Ok);
        return;
    }
    // Loading replaces the text grid only; the records keep what was last read or written.
    m_fields = read.grid;
    for (int c = 0; c < ControlChannelCount; ++c)
        Q_EMIT channelShown(c);
}

// --- one parameter set, many modules -------------------------------------

namespace {

// A column as a block: its words when every field converts, else nothing;
// `refusal` then says why.
WindowBlock columnBlock(int channel, const ControlFields& texts, QString* refusal) {
    WindowBlock block;
    const ControlWordsRead read = wordsFromFields(texts);
    // The signed words become the unsigned words of a block, and the field texts are formatted
    // from them again.
    if (read.words) {
        BlockWords words;
        for (qint16 w : *read.words)
            words << quint16(w);
        block.texts = controlBlocks().fieldTexts(channel, words);
        block.words = words;
        return block;
    }
    // A column that does not convert keeps its raw texts, as compared, and has no words.
    for (const QString& t : texts)
        block.texts << comparedFieldText(t);
    if (refusal)
        *refusal = refusedFieldText(channel, texts, read);
    return block;
}

} // namespace

ParameterWindowController::FieldBlocks ControlWindowController::fieldBlocks() const {
    FieldBlocks out;
    for (int c = 0; c < ControlChannelCount; ++c) {
        QString refusal;
        out.blocks << columnBlock(c, m_fields[c], &refusal);
        // The refusal reported is the first column's that failed.
        if (out.refusal.isEmpty())
            out.refusal = refusal;
    }
    return out;
}

BlockImage ControlWindowController::fileBlocks(const QString& path, QString& error) const {
    const ControlFileRead read = readControlFile(path);
    if (!read.error.isEmpty()) {
        error = read.error;
        return {};
    }
    BlockImage image(ControlChannelCount);
    for (int c = 0; c < ControlChannelCount; ++c) {
        QString refusal;
        const WindowBlock block = columnBlock(c, read.grid[c], &refusal);
        // All or nothing: the first column that does not convert ends with an empty image and an
        // error naming the file.
        if (!block.words) {
            error = QStringLiteral("文件%1不能下发：%2").arg(path, refusal);
            return {};
        }
        image[c] = *block.words;
    }
    return image;
}

void ControlWindowController::moduleBlockRead(int block, const BlockWords& words) {
    if (block < 0 || block >= ControlChannelCount)
        return;
    // A short block fills only the words it has; the grid is not redrawn.
    for (int k = 0; k < ControlWordCount && k < words.size(); ++k)
        m_records[block][k] = qint16(words[k]);
}

} // namespace qrx
