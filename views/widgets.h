#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// Small helpers the windows share: names for automation and screen readers,
// and the indicator colours.
namespace qrx::ui {

// objectName `name` (a control array member carries its index: "Dis3"), and an
// accessible name for screen readers and UI automation.
void name(QWidget* widget, const QString& objectName, const QString& accessibleName);

// A control in a per-channel row: the accessible name is the row label and the
// column header, "实时测量 通道3".
void nameCell(QWidget* widget, const QString& objectName, const QString& rowLabel,
              const QString& columnHeader);

// A label beside a control: the control is the label's buddy and takes the
// label's text (without blanks used for spacing) as its accessible name.
QLabel* labelFor(const QString& text, QWidget* control, QWidget* parent = nullptr);

// Indicator colours of the standard 16-colour palette.
inline QColor paletteColor(int index) {
    switch (index) {
    case 14:
        return QColor(255, 255, 0); // light yellow: an output that is on
    case 10:
        return QColor(0, 255, 0); // light green: an input on, control enabled
    case 7:
        return QColor(192, 192, 192); // light grey: off
    default:
        return QColor(255, 255, 255);
    }
}
inline constexpr int OutputOnColor = 14;
inline constexpr int InputOnColor = 10;
inline constexpr int OffColor = 7;

// Shows `text` in a field; the same text again costs nothing (a new text is
// laid out and repainted, and most replies repeat most of the window).
void showText(QLineEdit* field, const QString& text);

// Background colour of a button, by palette index.
void setButtonColor(QWidget* button, int paletteIndex);
// The palette index a button shows (for tests and automation), -1 if none.
int buttonColor(const QWidget* button);

} // namespace qrx::ui
