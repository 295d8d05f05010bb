/*
 * Holds a table for either of two reasons kept apart, the pointer over its rows and a scroll away
 * from the top, and emits heldChanged only when their union flips. Each handler notes the hold
 * before changing a flag and hands it to tell for that comparison.
 */
#include "views/alarmtableview.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

namespace qrx {

AlarmTableView::AlarmTableView(QWidget* parent) : QTableView(parent) {
    // A row a step: the top row is the scroll bar's value.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    setWordWrap(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &AlarmTableView::scrolled);
}

// Both flags are cleared before scrolling, so the scroll's own valueChanged sees no change and
// heldChanged is emitted once, here.
void AlarmTableView::jumpToNewest() {
    const bool was = held();
    m_over = false;
    m_away = false;
    scrollToTop();
    tell(was);
}

bool AlarmTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Enter)
        setOver(true);
    else if (event->type() == QEvent::Leave)
        setOver(false);
    return QTableView::viewportEvent(event);
}

void AlarmTableView::hideEvent(QHideEvent* event) {
    QTableView::hideEvent(event);
    setOver(false);
}

void AlarmTableView::setOver(bool over) {
    const bool was = held();
    m_over = over;
    tell(was);
}

void AlarmTableView::scrolled(int value) {
    const bool was = held();
    // With per-item scrolling, 0 means the first row is at the top; any higher value holds.
    m_away = value > 0;
    tell(was);
}

void AlarmTableView::tell(bool wasHeld) {
    if (held() != wasHeld)
        Q_EMIT heldChanged(held());
}

} // namespace qrx
