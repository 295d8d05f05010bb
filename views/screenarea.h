#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// The room a screen gives a window.
namespace qrx::ui {

// The frame the window manager puts round a window: known once the window
// is shown; before that a title bar and a thin border are assumed.
QMargins frameMargins(const QWidget* window);

// The area a window should keep inside, its frame included: the available
// area of the screen it is on (the primary screen before it has one).
QRect usableArea(const QWidget* window);

} // namespace qrx::ui
