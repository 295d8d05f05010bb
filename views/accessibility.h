#pragma once

#include <QColor>

class QAbstractButton;
class QApplication;
class QLabel;
class QPalette;
class QString;
class QWidget;

// What makes the windows usable with a screen reader, with the keyboard alone
// and on small or scaled screens (their placing on the screen is
// views/placement's).
namespace qrx::ui {

// Screen readers and UI automation (AT-SPI on Linux) read the console's own
// widgets as they read Qt's: a ValueBox is a read-only text field whose text
// can be read whole and whose changes are announced. Installed once; a
// ValueBox installs it when the first one is made.
void installAccessibleFactory();

// Everything below for the whole program: the accessible factory and a style
// that draws a plain two-pixel ring around the control that has the focus
// (the ring of the platform's style is hardly visible on buttons).
void setUpAccessibility(QApplication& app);

// The colour of the focus ring.
QColor focusRingColor(const QPalette& palette);

// Enter and Return on a focused push button press it, as Space does (Qt's
// buttons take Enter only in dialogs). For every push button in `window`.
void pressButtonsWithEnter(QWidget* window);

// Tab and Shift+Tab leave a table (or any list) of `window` for the next
// control, as they leave a button, and so do Ctrl+Tab and Ctrl+Shift+Tab;
// the arrow keys move within it.
void leaveTablesWithTab(QWidget* window);

// Esc closes `window` (as its close box does), wherever the focus is in it.
void closeWithEscape(QWidget* window);

// A label whose text changes (a count, a message, the time) keeps its fixed
// accessible name ("报警计数") and offers its text as a read-only text field
// does: read whole through AT-SPI's Text interface. showLabelText() sets a
// new text and announces it as such a field announces a new text.
void offerText(QLabel* label);
void showLabelText(QLabel* label, const QString& text);

// A function key for a button: pressing it anywhere in the button's window
// clicks the button; its tooltip names the key ("运行 (F5)").
void giveFunctionKey(QAbstractButton* button, int key);

// The window's content in a scroll area when the screen cannot show it
// whole. On a screen large enough the window looks as without it: the
// window asks for the size of its whole content and no scroll bar shows.
// Returns the page the content now sits on.
QWidget* scrollWhenTooSmall(QWidget* window);

} // namespace qrx::ui
