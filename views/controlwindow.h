#pragma once

#include "model/controlparameters.h"
#include "views/parameterwindow.h"

#include <array>

class QPushButton;

namespace qrx {
class ControlWindowController;

// "控制参数设置": the control parameters of channels 0..8 as a grid of nine
// rows by nine channel columns, a "读取" and "写入" button per column, and
// "保存参数", "写设置温度", "恢复参数" and "返 回".
class ControlWindow final : public ParameterWindow {
    Q_OBJECT
public:
    explicit ControlWindow(ControlWindowController& controller, QWidget* parent = nullptr);

protected:
    void showDifferences() override;

private:
    void showChannel(int channel);

    ControlWindowController& m_control;
    // fieldBoxes[row][channel], rows in ControlField order.
    std::array<std::array<QLineEdit*, ControlChannelCount>, ControlFieldCount> fieldBoxes{};
    std::array<QPushButton*, ControlChannelCount> readButtons{};
    std::array<QPushButton*, ControlChannelCount> writeButtons{};
    QPushButton* returnButton = nullptr;
    QPushButton* setTemperaturesButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* restoreButton = nullptr;
};

} // namespace qrx
