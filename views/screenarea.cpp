/*
 * Gives a window's frame margins and its screen's usable area, with fallbacks when the window is
 * not yet shown or has no screen.
 */
#include "views/screenarea.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

namespace qrx::ui {

QMargins frameMargins(const QWidget* window) {
    if (window->isVisible() && window->windowHandle())
        return window->windowHandle()->frameMargins();
    // Before it is shown, the frame is taken as the style's title-bar height on top and 2 pixels
    // on the other sides.
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return {2, title, 2, 2};
}

QRect usableArea(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the result is an empty rect, which placeInside treats as nothing to
    // do.
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace qrx::ui
