#pragma once

#include "protocol/parameterblocks.h"
#include "views/parameterwindow.h"

#include <array>

class QComboBox;
class QLabel;
class QPushButton;

namespace qrx {
class AlarmWindowController;

// "报警参数设置": the alarm parameters of the eight channels (upper limit,
// lower limit, relative alarm and pre-alarm control per column), the
// module-control frame, single-register and single-coil access, the *.ALM
// file buttons and "返  回".
class AlarmWindow final : public ParameterWindow {
    Q_OBJECT
public:
    explicit AlarmWindow(AlarmWindowController& controller, QWidget* parent = nullptr);

protected:
    void showDifferences() override;

private:
    void buildWindow();
    void connectController();
    void showChannel(int channel);
    void showControl();

    AlarmWindowController& m_alarm;

    std::array<QLabel*, 8> channelLabels{};
    std::array<QLineEdit*, 8> upperBoxes{};
    std::array<QLineEdit*, 8> lowerBoxes{};
    std::array<QLineEdit*, 8> relativeBoxes{};
    std::array<QLineEdit*, 8> preAlarmBoxes{};
    std::array<QPushButton*, AlarmBlockCount> readButtons{};  // 8: the control frame
    std::array<QPushButton*, AlarmBlockCount> writeButtons{}; // 8: the control frame
    QComboBox* requestOutputList = nullptr;
    QLineEdit* serialOutputBox = nullptr;
    QLineEdit* measuredChannelsBox = nullptr;
    QComboBox* controlStartList = nullptr;
    QComboBox* registerLayoutList = nullptr;
    QLineEdit* registerAddressBox = nullptr;
    QLineEdit* registerValueBox = nullptr;
    QLineEdit* coilAddressBox = nullptr;
    QLineEdit* coilStateBox = nullptr;
    QPushButton* readRegisterButton = nullptr;
    QPushButton* writeRegisterButton = nullptr;
    QPushButton* readCoilButton = nullptr;
    QPushButton* writeCoilButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* restoreButton = nullptr;
    QPushButton* returnButton = nullptr;
};

// The list index a drop-down list with a text part holds: the entry whose
// text the box shows, -1 when it shows none of them.
int listIndex(const QComboBox* list);

} // namespace qrx
