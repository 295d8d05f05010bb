#pragma once

#include "controllers/parameterwindowcontroller.h"
#include "model/alarmfile.h"

namespace qrx {
class ModuleState;

// What the alarm window shows: the eight channel columns, the control frame,
// and the single-register and single-coil fields.
struct AlarmForm {
    std::array<ChannelFields, 8> channels;
    ModuleControlFields control;
    QString registerAddress = QStringLiteral("28");
    QString registerValue = QStringLiteral("0");
    QString coilAddress = QStringLiteral("0");
    QString coilState = QStringLiteral("0");
};

// The alarm window's engine: the alarm parameters of the eight channels, the
// module-control block (whose register layout the console's system-parameter
// writes follow), any single holding register or coil of the module in use,
// and the *.ALM file. On opening it reads the nine blocks one per tick.
class AlarmWindowController final : public ParameterWindowController {
    Q_OBJECT
public:
    AlarmWindowController(const PortFactory& ports, ModuleDirectory& modules, Prompts& prompts,
                          FileDialogs& dialogs, ModuleState& module, QObject* parent = nullptr);

    // The fields; the window changes them as the user edits (no notice back).
    const AlarmForm& form() const { return m_form; }
    AlarmForm& editForm() { return m_form; }
    // The block values last read or written.
    const AlarmRecords& records() const { return m_records; }

    // The buttons: "读  取"/"写  入" of block n (8: the control frame),
    // "读寄存器", "写寄存器", "读开关量", "写开关量", "保存参数" (and
    // "恢复参数", restoreParameters()).
    void readBlock(int block);
    void writeBlock(int block);
    void readRegister();
    void writeRegister();
    void readCoil();
    void writeCoil();
    void saveParameters();

    void readAllStep() override;

Q_SIGNALS:
    // The controller changed a channel column, the control frame, or the
    // register or coil value.
    void channelShown(int channel);
    void controlShown();
    void registerValueShown();
    void coilStateShown();

protected:
    void decode(const Reply& reply) override;
    const BlockKind& blockKind() const override { return alarmBlocks(); }
    ParameterFileKind fileKind() const override { return ParameterFileKind::Alarm; }
    FieldBlocks fieldBlocks() const override;
    BlockImage fileBlocks(const QString& path, QString& error) const override;
    void loadFile(const QString& path) override;
    void moduleBlockRead(int block, const BlockWords& words) override;

private:
    // Column n (or the control frame for 8) to the block values; false (the
    // status names the field) when a field does not convert.
    bool takeFields(int block);
    void sendBlockWrite(int block);
    void sendBuilt(const BuiltRequest& built);
    void showBlock(int block);
    void showControl(const ModuleControlFields& fields);

    ModuleState& m_module;
    AlarmForm m_form;
    AlarmRecords m_records{};
};

} // namespace qrx
