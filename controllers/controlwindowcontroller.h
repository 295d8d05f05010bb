#pragma once

#include "controllers/parameterwindowcontroller.h"
#include "model/controlfile.h"

namespace qrx {

// The control-parameter window's engine: the grid of nine fields by nine
// channels, the words last read or written per channel, reading and writing
// one channel's block, the set temperatures of channels 0..7, and the *.CON
// file. On opening it reads the nine blocks one per tick.
class ControlWindowController final : public ParameterWindowController {
    Q_OBJECT
public:
    ControlWindowController(const PortFactory& ports, ModuleDirectory& modules, Prompts& prompts,
                            FileDialogs& dialogs, QObject* parent = nullptr);

    // The fields as the window shows them: [channel][ControlField]. They
    // start as the placeholders.
    const ControlGrid& fields() const { return m_fields; }
    const QString& field(int row, int channel) const { return m_fields[channel][row]; }
    // The user edited a field (the window does not hear of it again).
    void setField(int row, int channel, const QString& text);
    // The words last read or written per channel.
    const ControlRecords& records() const { return m_records; }

    // The buttons: "读取"/"写入" of a column, "写设置温度", "保存参数" (and
    // "恢复参数", restoreParameters()).
    void readChannel(int channel);
    void writeChannel(int channel);
    void writeSetTemperatures();
    void saveParameters();

    void readAllStep() override;

Q_SIGNALS:
    // The controller changed the fields of a channel (a read, a restored file).
    void channelShown(int channel);

protected:
    void decode(const Reply& reply) override;
    const BlockKind& blockKind() const override { return controlBlocks(); }
    ParameterFileKind fileKind() const override { return ParameterFileKind::Control; }
    FieldBlocks fieldBlocks() const override;
    BlockImage fileBlocks(const QString& path, QString& error) const override;
    void loadFile(const QString& path) override;
    void moduleBlockRead(int block, const BlockWords& words) override;

private:
    // The column's fields as words; false (the status names the channel and
    // the field) when one is not a number or a word does not fit.
    bool takeFields(int channel);
    void showWords(int channel);

    ControlGrid m_fields;
    ControlRecords m_records{};
};

} // namespace qrx
