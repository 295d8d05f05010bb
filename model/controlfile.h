#pragma once

#include "model/controlparameters.h"

#include <array>

// The control parameter file (*.CON): nine lines, one per channel, of the
// channel's nine fields separated by two blanks; lines end with CR LF.
namespace qrx {

// The control window's fields, channel by channel.
using ControlGrid = std::array<ControlFields, ControlChannelCount>;

// The whole file text.
QString formatControlFile(const ControlGrid& grid);

// A field that is empty or holds a blank or a comma would shift every later
// value when the file is read back. Returns the message naming the first such
// field ("参数未保存：通道3的设置温度为空"), or an empty text.
QString unsaveableControlField(const ControlGrid& grid);

// The fields read from a file, each as a box shows it (a number in plain
// decimal, or a box's own placeholder text as an early save wrote it). On
// failure `error` holds the message and nothing is to be used: the grid is
// restored whole or not at all.
struct ControlFileRead {
    ControlGrid grid;
    QString error;
};
ControlFileRead readControlFile(const QString& path);

} // namespace qrx
