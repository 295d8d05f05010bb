#pragma once

#include "views/screenarea.h"

#include <QRect>
#include <QSize>

class QWidget;

// Windows placed wholly on the screen, over the window they open from.
namespace qrx::ui {

// A window whose groups can be arranged to suit the room a screen has.
class Arranging {
public:
    virtual ~Arranging() = default;
    virtual void arrangeFor(QSize room) = 0;
};

// Sizes `window` to fit in `area` (no larger than it asks for; arranged for
// the room first when it can be) and moves it wholly inside, centred over
// `over` when given (the window it opens from).
void placeInside(QWidget* window, const QRect& area, const QWidget* over = nullptr);
// The same on the window's own screen.
void placeOnScreen(QWidget* window, const QWidget* over = nullptr);

} // namespace qrx::ui
