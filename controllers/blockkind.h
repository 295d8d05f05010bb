#pragma once

#include "protocol/request.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A kind of parameter block that a parameter window holds nine of (the
// control blocks of channels 0..8; the alarm blocks of channels 0..7 and the
// module-control block), as the comparison, the writing of all blocks and
// the batch see it: the registers of each block, the window fields they
// show as, and the device models that have them.
namespace qrx {

// The registers of one block as they go on the wire.
using BlockWords = QList<quint16>;
// One entry per block; nullopt where the block is not known (not read, or
// its fields do not convert).
using BlockImage = QList<std::optional<BlockWords>>;

class BlockKind {
public:
    virtual ~BlockKind() = default;

    virtual int blockCount() const = 0;
    virtual int wordCount() const = 0;
    virtual int startRegister(int block) const = 0;
    // "通道3", or "控制参数" for the module-control block.
    virtual QString blockName(int block) const = 0;
    // ".CON" or ".ALM".
    virtual QString fileExtension() const = 0;

    // Whether a module of this device model (by its identification: 1, 2 or
    // 3; 0 unknown) carries these blocks.
    virtual bool fits(int model) const = 0;
    // The models that fit, for the message of one that does not.
    virtual QString fittingModels() const = 0;

    virtual Request readRequest(quint8 address, int block) const = 0;
    virtual Request writeRequest(quint8 address, int block, const BlockWords& words) const = 0;

    // The window fields of a block, top to bottom; their captions; the
    // register (0-based in the block) each is kept in; and the texts they
    // show for the block's registers.
    virtual int fieldCount(int block) const = 0;
    virtual QString fieldName(int block, int field) const = 0;
    virtual int fieldWord(int block, int field) const = 0;
    virtual QStringList fieldTexts(int block, const BlockWords& words) const = 0;

    // The registers of a read reply to `request` (address, function and
    // data, no check code); nullopt when it is not one: another address or
    // function, or a byte count that is not the block's.
    std::optional<BlockWords> wordsOfReply(const Request& request, const QByteArray& message) const;
    // Whether a write reply is the echo of `request`: same address, function
    // 16, start register and count.
    static bool isEchoOf(const Request& request, const QByteArray& message);
};

// The control blocks (*.CON): on the models with temperature control.
const BlockKind& controlBlocks();
// The alarm blocks and the module-control block (*.ALM): on every known model.
const BlockKind& alarmBlocks();

// ---- Comparing the window with the module ---------------------------------

// The window's side of one block: its registers when every field converts,
// and the fields as the comparison reads them (the texts the registers
// would show, or, for a block that does not convert, each field's number
// rounded as a write would round it, else its text).
struct WindowBlock {
    std::optional<BlockWords> words;
    QStringList texts;
};
using WindowImage = QList<WindowBlock>;

// A field the module holds otherwise than the window shows it.
struct FieldDifference {
    int block = 0;
    int field = 0;
    QString moduleText; // what the field would show for the module's registers
    friend bool operator==(const FieldDifference&, const FieldDifference&) = default;
};

// The fields of `block` that differ. A field differs when its text differs
// from the module's; a register that differs only in bits no field shows
// marks every field kept in it.
QList<FieldDifference> differingFields(const BlockKind& kind, int block, const WindowBlock& window,
                                       const BlockWords& module);

// A field's text as the comparison reads it in a block that does not convert.
QString comparedFieldText(const QString& text);

// The blocks named as a list: "通道0、通道3、控制参数".
QString blockNames(const BlockKind& kind, const QList<int>& blocks);
// The blocks as a short list of channel numbers, runs of three or more as a
// range, the module-control block by name: "0,1,3-8", "0-7,控制参数".
QString blockNumbers(const BlockKind& kind, const QList<int>& blocks);

} // namespace qrx
