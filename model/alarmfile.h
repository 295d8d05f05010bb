#pragma once

#include "model/alarmparameters.h"

#include <QStringList>

#include <array>

// The alarm parameter file (*.ALM): eight lines of a channel's upper limit,
// relative alarm, lower limit and pre-alarm control, then the control line
// (PReqOut index, COMMCtrl, ChnlSelect, StartCon index, ModAddr index). Values
// are separated by two blanks and lines end with CR LF.
namespace qrx {

inline constexpr int AlarmFileValueCount = 37;

struct AlarmFileContent {
    std::array<ChannelFields, 8> channels;
    ModuleControlFields control;
    friend bool operator==(const AlarmFileContent&, const AlarmFileContent&) = default;
};

// A list index as the file writes it: a blank or a minus sign before the
// digits and a blank after them (" 1 ", " 0 ", "-1 ").
QString listIndexText(int index);

// The whole file text.
QString formatAlarmFile(const AlarmFileContent& content);

// The values are separated by blanks and commas, so a field that is empty or
// holds one of them would not read back as itself. Returns the message that
// names the first such field, or an empty text when every field can be saved.
QString unsaveableField(const AlarmFileContent& content);

// The 37 values read from a file, in file order. A value that reads as a
// number is shown in its plain decimal form, a placeholder text of the window
// ("InSel", "COMMCtrl", ...) as it is; any other text is refused. A list
// index must be -1, 0 or 1. On failure `error` names the value and the
// content is not to be used.
struct AlarmFileRead {
    AlarmFileContent content;
    QString error;
};
AlarmFileRead alarmFileFromFields(const QStringList& fields, const QString& path);
// Reads the file and its 37 values; `error` says why nothing is to be used.
AlarmFileRead readAlarmFile(const QString& path);

} // namespace qrx
