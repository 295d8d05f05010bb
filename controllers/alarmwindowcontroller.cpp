/*
 * Keeps the alarm window's fields in step with the module for eight channel blocks and the
 * module-control block. Edited fields in m_form are converted into m_records by takeFields before
 * a block is written. Read replies go the other way: they fill m_records, then showBlock rebuilds
 * the fields and emits a signal. Control-block values also go into ModuleState, but only when a
 * read returns them or a write echo confirms them. The comparison and batch code asks for the
 * fields or an .ALM file as packed register words.
 */
#include "controllers/alarmwindowcontroller.h"

#include "controllers/prompts.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "model/textfiles.h"
#include "protocol/texts.h"
#include "protocol/words.h"

namespace qrx {

// m_module is a reference, so the ModuleState passed in must outlive the controller.
AlarmWindowController::AlarmWindowController(const PortFactory& ports, ModuleDirectory& modules,
                                             Prompts& prompts, FileDialogs& dialogs,
                                             ModuleState& module, QObject* parent)
    : ParameterWindowController(ports, modules, prompts, dialogs, parent), m_module(module) {
    // The texts the fields show before the first read.
    for (ChannelFields& c : m_form.channels)
        c = {QStringLiteral("InSel"), QStringLiteral("SetValue"), QStringLiteral("SamTime"),
             QStringLiteral("PreAlmCon")};
    m_form.control.COMMCtrl = QStringLiteral("COMMCtrl");
    m_form.control.ChnlSelect = QStringLiteral("ChnlSelect");
}

// ---- Window <-> block values -----------------------------------------------

bool AlarmWindowController::takeFields(int block) {
    // Block ModuleControlBlock takes the control frame; any other value indexes channels[block],
    // so it must be a channel number below 8. The refusal text is empty when every field converts,
    // and otherwise names the field.
    const QString refusal =
        block == ModuleControlBlock
            ? controlFieldsToValues(m_form.control, m_records[ModuleControlBlock])
            : channelFieldsToValues(m_form.channels[block], block, m_records[block]);
    if (!refusal.isEmpty())
        setStatus(refusal);
    return refusal.isEmpty();
}

// The control frame is rebuilt from ModuleState rather than from m_records. A caller must
// therefore apply the control words to m_module before calling this, as decode() does.
void AlarmWindowController::showBlock(int block) {
    if (block == ModuleControlBlock) {
        showControl(controlFieldsFrom(m_module.values()));
        return;
    }
    m_form.channels[block] = valuesToChannelFields(m_records[block]);
    Q_EMIT channelShown(block);
}

void AlarmWindowController::showControl(const ModuleControlFields& fields) {
    m_form.control = fields;
    Q_EMIT controlShown();
}

// ---- Requests --------------------------------------------------------------

void AlarmWindowController::readBlock(int block) {
    // Records the block being asked for before the request goes out, so it is already set when the
    // reply is decoded.
    m_currentChannel = qint16(block);
    send(alarmReadRequest(modules().address(), block));
}

void AlarmWindowController::writeBlock(int block) {
    // A field that does not convert stops the write before anything changes,
    // so a pending reply still lands in the block it belongs to.
    if (!takeFields(block))
        return;
    m_currentChannel = qint16(block);
    sendBlockWrite(block);
}

// Packs the records that takeFields has just filled. A value that still does not pack is reported
// with the channel and the PackMin..PackMax bounds, and nothing is sent.
void AlarmWindowController::sendBlockWrite(int block) {
    AlarmWords words{};
    // The values were checked on their way in from the fields, so they pack.
    if (!packAlarmValues(m_records[block], words)) {
        setStatus(alarmtexts::outOfRange(alarmtexts::channel(block), PackMin, PackMax));
        return;
    }
    send(alarmWriteRequest(modules().address(), block, words));
}

// A request the builders could not make carries its reason in error. That reason becomes the
// status and nothing goes on the line.
void AlarmWindowController::sendBuilt(const BuiltRequest& built) {
    if (!built.error.isEmpty()) {
        setStatus(built.error);
        return;
    }
    send(built.request);
}

void AlarmWindowController::readRegister() {
    sendBuilt(registerRead(modules().address(), m_form.registerAddress));
}

void AlarmWindowController::writeRegister() {
    sendBuilt(registerWrite(modules().address(), m_form.registerAddress, m_form.registerValue));
}

void AlarmWindowController::readCoil() {
    sendBuilt(coilRead(modules().address(), m_form.coilAddress));
}

void AlarmWindowController::writeCoil() {
    sendBuilt(coilWrite(modules().address(), m_form.coilAddress, m_form.coilState));
}

// Called once per tick. Each call requests block m_readAllIndex and then advances it, so
// m_currentChannel ends up naming the block just requested. After block 0 is sent the index is 1
// and the current channel is 0. On the call after block 8 the read-all ends, and the current
// channel stays 8.
void AlarmWindowController::readAllStep() {
    if (m_readAllIndex >= AlarmBlockCount) {
        endReadAll();
    } else {
        send(alarmReadRequest(modules().address(), m_readAllIndex));
        ++m_readAllIndex;
    }
    m_currentChannel = qint16(m_readAllIndex - 1);
}

// ---- Replies ---------------------------------------------------------------

void AlarmWindowController::decode(const Reply& reply) {
    const QByteArray& m = reply.message;
    // A message shorter than two bytes has no function code to switch on.
    if (m.size() < 2) {
        setStatus(texts::noSuchFunction());
        return;
    }
    const int block = channelOf(reply);
    switch (reply.function()) {
    case 16:
        // The channel digit is '0' + block, so the control block shows as 8.
        setStatus(QStringLiteral("写通道") + QChar(char16_t(u'0' + block)) +
                  QStringLiteral("报警参数成功"));
        // The module took the control block: the console's system-parameter
        // writes follow the register layout just written.
        if (block == ModuleControlBlock && m.size() >= 4 &&
            words::at(m, 2) == alarmBlockStart(ModuleControlBlock)) {
            // The echo confirms the write, so the words are re-packed from m_records, which
            // takeFields filled just before the request was sent.
            AlarmWords w{};
            if (packAlarmValues(m_records[ModuleControlBlock], w))
                m_module.applyModuleControl(moduleControlFrom(w));
        }
        break;
    case 3: {
        if (m.size() < 3)
            break;
        // Byte 2 is the data byte count. Two bytes is a single register from readRegister, read as
        // signed. Six bytes is the three words of an alarm block. Any other count is ignored.
        const int count = reply.byte(2);
        if (m.size() < 3 + count)
            break;
        if (count == 2) {
            m_form.registerValue = QString::number(words::signedAt(m, 3));
            Q_EMIT registerValueShown();
        } else if (count == 6) {
            const AlarmWords w = *alarmWordsFrom(m);
            m_records[block] = unpackAlarmWords(w);
            if (block == ModuleControlBlock)
                m_module.applyModuleControl(moduleControlFrom(w));
            showBlock(block);
        }
        break;
    }
    // The coil state is the first data byte, after address, function and byte count.
    case 1:
        if (m.size() >= 4) {
            m_form.coilState = QString::number(reply.byte(3));
            Q_EMIT coilStateShown();
        }
        break;
    case 5: {
        // The echoed coil address, in decimal.
        const QString address = m.size() >= 4 ? QString::number(words::at(m, 2)) : QString();
        setStatus(QStringLiteral("写内存") + address + QStringLiteral("开关量参数成功"));
        break;
    }
    default:
        setStatus(texts::noSuchFunction());
        break;
    }
}

// ---- Parameter file --------------------------------------------------------

void AlarmWindowController::saveParameters() {
    // Fields that cannot be written to the file stop the save with a message before any file name
    // is asked for.
    AlarmFileContent content{m_form.channels, m_form.control};
    const QString unsaveable = unsaveableField(content);
    if (!unsaveable.isEmpty()) {
        m_prompts.message(unsaveable, QString(), Prompts::Buttons::Ok);
        return;
    }
    const auto name = askFileName(
        m_prompts, QStringLiteral("存储文件名：(如果文件名没有扩展名，则自动添加扩展名.ALM)"),
        QStringLiteral("存储设置参数"), QStringLiteral("DireRo"), QStringLiteral(".ALM"));
    // No name means the user cancelled the save, so nothing is written.
    if (!name)
        return;
    const QString error = writeTextFile(*name, formatAlarmFile(content));
    if (!error.isEmpty())
        m_prompts.message(error, QString(), Prompts::Buttons::Ok);
}

// Only the fields change; m_records keeps the last values read or written until the next
// takeFields. The file's channels are shown column by column, then the control frame.
void AlarmWindowController::loadFile(const QString& path) {
    const AlarmFileRead read = readAlarmFile(path);
    if (!read.error.isEmpty()) {
        m_prompts.message(read.error, QString(), Prompts::Buttons::Ok);
        return;
    }
    m_form.channels = read.content.channels;
    for (int n = 0; n < 8; ++n)
        Q_EMIT channelShown(n);
    showControl(read.content.control);
}

// ---- One parameter set, many modules ---------------------------------------

namespace {

// The three lists of the control frame as the comparison reads them.
QString listText(int index, const char16_t* off, const char16_t* on) {
    // An index other than 0 or 1 compares as the "not selected" text instead of being treated as
    // on.
    if (index == 0)
        return QString::fromUtf16(off);
    if (index == 1)
        return QString::fromUtf16(on);
    return QStringLiteral("未选择");
}

// Block n of the fields as a block; `refusal` says why one does not convert.
WindowBlock fieldsBlock(int block, const std::array<ChannelFields, 8>& channels,
                        const ModuleControlFields& control, QString& refusal) {
    // Words are set only when the fields both convert and pack. Otherwise each field still gets a
    // text for the comparison: list choices as their captions, numbers as comparedFieldText rounds
    // them. The control texts follow the order of AlarmBlocks::fieldTexts, five fields, so the two
    // sides line up field by field.
    WindowBlock out;
    AlarmValues values{};
    refusal = block == ModuleControlBlock
                  ? controlFieldsToValues(control, values)
                  : channelFieldsToValues(channels[size_t(block)], block, values);
    AlarmWords words{};
    if (refusal.isEmpty() && !packAlarmValues(values, words))
        refusal = alarmtexts::outOfRange(alarmtexts::channel(block), PackMin, PackMax);
    if (refusal.isEmpty()) {
        out.words = BlockWords{words[0], words[1], words[2]};
        out.texts = alarmBlocks().fieldTexts(block, *out.words);
    } else if (block == ModuleControlBlock) {
        out.texts = {listText(control.PReqOut, u"请求无效", u"请求有效"),
                     comparedFieldText(control.COMMCtrl), comparedFieldText(control.ChnlSelect),
                     listText(control.StartCon, u"启动控温", u"请求控温"),
                     listText(control.ModAddr, u"地址不连续", u"地址连续")};
    } else {
        const ChannelFields& f = channels[size_t(block)];
        out.texts = {comparedFieldText(f.upper), comparedFieldText(f.lower),
                     comparedFieldText(f.relative), comparedFieldText(f.preAlarm)};
    }
    return out;
}

} // namespace

// Every block is included even when its fields do not convert. Only the first refusal met, in
// block order, is kept for the caller.
ParameterWindowController::FieldBlocks AlarmWindowController::fieldBlocks() const {
    FieldBlocks out;
    for (int b = 0; b < AlarmBlockCount; ++b) {
        QString refusal;
        out.blocks << fieldsBlock(b, m_form.channels, m_form.control, refusal);
        if (out.refusal.isEmpty())
            out.refusal = refusal;
    }
    return out;
}

// Unlike fieldBlocks, a single block that does not convert rejects the whole file. The error names
// the path and the refusal, and the image is empty.
BlockImage AlarmWindowController::fileBlocks(const QString& path, QString& error) const {
    const AlarmFileRead read = readAlarmFile(path);
    if (!read.error.isEmpty()) {
        error = read.error;
        return {};
    }
    BlockImage image(AlarmBlockCount);
    for (int b = 0; b < AlarmBlockCount; ++b) {
        QString refusal;
        const WindowBlock block =
            fieldsBlock(b, read.content.channels, read.content.control, refusal);
        if (!block.words) {
            error = QStringLiteral("文件%1不能下发：%2").arg(path, refusal);
            return {};
        }
        image[b] = *block.words;
    }
    return image;
}

// Out-of-range blocks and replies with fewer than three words are dropped. Only m_records and the
// module state change; no signal is emitted, so the fields keep what the user has typed.
void AlarmWindowController::moduleBlockRead(int block, const BlockWords& words) {
    if (block < 0 || block >= AlarmBlockCount || words.size() < 3)
        return;
    const AlarmWords w{words[0], words[1], words[2]};
    m_records[block] = unpackAlarmWords(w);
    // The console's system-parameter writes follow the register layout the
    // module holds.
    if (block == ModuleControlBlock)
        m_module.applyModuleControl(moduleControlFrom(w));
}

} // namespace qrx
