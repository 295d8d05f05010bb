/*
 * Sizes a window to the room of a screen area and moves it wholly inside it. A window that can
 * arrange its groups is arranged for the room first, and its layout is worked out again. Its size
 * is then bounded by that room. Its frame is centred over the opening window, left where it was
 * moved, or centred on the area, and then clamped inside.
 */
#include "views/placement.h"

#include <QLayout>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace qrx::ui {

void placeInside(QWidget* window, const QRect& area, const QWidget* over) {
    if (area.isEmpty())
        return;
    if (auto* arranging = dynamic_cast<Arranging*>(window))
        arranging->arrangeFor(area.size().shrunkBy(frameMargins(window)));
    // What the window needs on this screen, worked out again.
    if (auto* scroller = window->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly))
        scroller->updateGeometry();
    if (window->layout())
        window->layout()->activate();
    const QMargins frame = frameMargins(window);
    const QSize room = area.size().shrunkBy(frame);
    // Start from the present size once the window has been resized, else from its hint. The room
    // bound comes before minimumSize, so an explicit minimum wins: a hint of 900x700 in a room of
    // 800x600 gives 800x600.
    QSize size = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
    size = size.expandedTo(window->minimumSizeHint()).boundedTo(room);
    size = size.expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
    window->resize(size);
    const QSize outer = window->size().grownBy(frame);
    QPoint at;
    if (over) {
        const QRect base = over->frameGeometry();
        at = base.center() - QPoint(outer.width() / 2, outer.height() / 2);
    } else if (window->testAttribute(Qt::WA_Moved)) {
        at = window->frameGeometry().topLeft();
    } else {
        at = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
    }
    // The upper bound is never below the lower, so clamp stays valid. A frame 2000 wide on an area
    // 0 to 1919 gets max(0, -80) = 0 and starts at the area's left edge.
    at.setX(
        std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
    at.setY(
        std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
    window->move(at);
}

void placeOnScreen(QWidget* window, const QWidget* over) {
    placeInside(window, usableArea(over ? over : window), over);
}

} // namespace qrx::ui
