/*
 * Draws a fixed-size, non-focusable circle filled with the palette colour at m_index, and exposes
 * "断" for ui::OffColor and "通" otherwise as its accessible description.
 */
#include "views/indicator.h"

#include "views/widgets.h"

#include <QPainter>

namespace qrx {

Indicator::Indicator(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void Indicator::setPaletteIndex(int index) {
    if (index == m_index)
        return;
    m_index = index;
    setAccessibleDescription(index == ui::OffColor ? QStringLiteral("断") : QStringLiteral("通"));
    update();
}

void Indicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(ui::paletteColor(m_index));
    // The diameter leaves 3 pixels of the smaller side. At the 22×22 size hint it is 19, drawn
    // from 1.5, 1.5.
    const int d = qMin(width(), height()) - 3;
    p.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
}

} // namespace qrx
