#pragma once

#include <QString>

// Why a line failed, said in Chinese and, where the user can mend it, with
// the fix: one table for the reasons the system gives.
namespace qrx::reasons {

// The reason for a system error number met opening or using a device.
// `group` names the group that owns the device (for a permission error);
// `systemText` is the system's own wording, kept for errors without an
// entry of their own.
QString forError(int error, const QString& group, const QString& systemText);

// The device is not a serial device (a directory, a plain file).
QString notASerialDevice();
// The device is held by another program.
QString busy();
// The line speed is not one the device can do.
QString unsupportedSpeed(int baud);

// What the system says about a device that failed to open: tries it once
// itself to learn the error number, and looks up the group that owns it.
// `qtText` is the text the serial port gave, used when nothing better is known.
QString forDevice(const QString& device, const QString& qtText);

} // namespace qrx::reasons
