/*
 * Shows a read-only value that looks like a line edit. The panel is painted once into a cached
 * pixmap, and the text is drawn over it from a small most-recent-first cache of layouts. setText
 * and setPassingText change m_text and announce it to assistive technology. paintEvent records
 * which text a whole paint drew (m_drawn, m_drawnKnown), so setText and the passing timer can skip
 * a repaint when the screen already shows the current text. Changes of font, palette, style,
 * enabled state, size, focus or parent drop the caches they affect, and the next paint rebuilds
 * them.
 */
#include "views/valuebox.h"

#include "views/accessibility.h"
#include "views/figurelayout.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimerEvent>

#include <algorithm>

namespace qrx {

namespace {

// Margins a line edit keeps around its text inside the panel.
constexpr int HorizontalMargin = 2;
constexpr int VerticalMargin = 1;

// Both the panel painting and textArea use this one option, so the text area always matches the
// frame that is drawn: sunken, read-only, with the style's default frame width.
QStyleOptionFrame panelOption(const QWidget* w) {
    QStyleOptionFrame opt;
    opt.initFrom(w);
    opt.rect = w->rect();
    opt.lineWidth = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, w);
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
    opt.features = QStyleOptionFrame::None;
    return opt;
}

} // namespace

ValueBox::ValueBox(QWidget* parent) : ValueBox(QString(), parent) {}

ValueBox::ValueBox(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    ui::installAccessibleFactory();
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followParent();
}

void ValueBox::followParent() {
    // On a plain widget, which shows only the window's colour, the box
    // paints every pixel of itself (that colour where the panel's corners
    // leave it), so a new reading repaints the box alone, not the widgets
    // behind it. On anything else (a group box's panel) the corners show
    // what is behind.
    const QWidget* parent = parentWidget();
    const bool opaque = parent && parent->metaObject() == &QWidget::staticMetaObject &&
                        !parent->autoFillBackground();
    // The cached frame is dropped on a switch because its fill depends on this attribute: the
    // window colour when opaque, transparent otherwise.
    if (opaque != testAttribute(Qt::WA_OpaquePaintEvent)) {
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
        m_frame = QPixmap();
    }
}

void ValueBox::setText(const QString& text) {
    // Read before stopping the timer, so that the same text arriving while a passing text waits
    // still gets it drawn now. Suppose the box drew "A", then setPassingText("B"), then
    // setText("A") within PassingMs: "A" is announced, m_text equals m_drawn, and nothing is
    // painted.
    const bool passing = m_passing.isActive();
    m_passing.stop();
    const bool changed = text != m_text;
    if (!changed && !passing)
        return;
    if (changed)
        announce(text);
    // Repaint only when the screen may not show m_text: no whole paint yet, or a different text
    // drawn.
    if (!m_drawnKnown || m_text != m_drawn)
        update();
    if (changed)
        Q_EMIT textChanged(m_text);
}

void ValueBox::setPassingText(const QString& text) {
    // The same text is ignored outright, and a pending timer keeps its original deadline.
    if (text == m_text)
        return;
    announce(text);
    // No update() here; timerEvent paints after PassingMs unless setText comes first and stops the
    // timer.
    m_passing.start(PassingMs, this);
    Q_EMIT textChanged(m_text);
}

void ValueBox::announce(const QString& text) {
    // As a line edit announces a new text: the old one replaced whole.
    if (QAccessible::isActive()) {
        // The event is built before m_text changes, so it reports the old text replaced from
        // position 0.
        QAccessibleTextUpdateEvent event(this, 0, m_text, text);
        m_text = text;
        QAccessible::updateAccessibility(&event);
    } else {
        m_text = text;
    }
}

void ValueBox::timerEvent(QTimerEvent* event) {
    // Timers other than the passing one go to QWidget.
    if (event->timerId() != m_passing.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    m_passing.stop();
    if (!m_drawnKnown || m_text != m_drawn)
        update();
}

void ValueBox::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

QSize ValueBox::sizeHint() const {
    // The probe line edit is built only while the cached hint is invalid; dropCaches resets it.
    // Both hints are filled together, which is why minimumSizeHint calls sizeHint first.
    if (!m_sizeHint.isValid()) {
        // As a line edit of the same font and style asks for.
        QLineEdit probe;
        probe.setFont(font());
        probe.setStyle(style());
        m_sizeHint = probe.sizeHint();
        m_minimumSizeHint = probe.minimumSizeHint();
    }
    return m_sizeHint;
}

QSize ValueBox::minimumSizeHint() const {
    sizeHint();
    return m_minimumSizeHint;
}

void ValueBox::dropCaches() {
    m_frame = QPixmap();
    // The cached layouts and the FigureLayout were made with the old font, so the cache is emptied
    // rather than reused.
    m_textCount = 0;
    m_figures = nullptr;
    m_sizeHint = QSize();
}

void ValueBox::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        followParent();
        break;
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
        dropCaches();
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void ValueBox::resizeEvent(QResizeEvent* event) {
    // The frame pixmap is painted at the widget's size, so any resize makes it stale.
    m_frame = QPixmap();
    QWidget::resizeEvent(event);
}

void ValueBox::focusInEvent(QFocusEvent* event) {
    m_frame = QPixmap(); // the frame shows the focus
    update();
    QWidget::focusInEvent(event);
}

void ValueBox::focusOutEvent(QFocusEvent* event) {
    m_frame = QPixmap();
    update();
    QWidget::focusOutEvent(event);
}

QRect ValueBox::textArea() const {
    const QStyleOptionFrame opt = panelOption(this);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
    return r.adjusted(HorizontalMargin, VerticalMargin, -HorizontalMargin, -VerticalMargin);
}

qreal ValueBox::textLeft(const QRect& r, qreal width) const {
    // A text wider than the box shows its end, as a line edit's does.
    if (width > r.width() || (m_alignment & Qt::AlignRight))
        return r.right() + 1 - width;
    if (m_alignment & Qt::AlignHCenter)
        return r.x() + (r.width() - width) / 2;
    return r.x();
}

QRect ValueBox::characterRect(int offset) const {
    // Offsets outside the text get an empty rectangle.
    if (offset < 0 || offset >= m_text.size())
        return {};
    const QFontMetricsF fm(font());
    const QRect r = textArea();
    // Measured with font metrics rather than the cached layout: the left edge is where the whole
    // text starts plus the advance of the characters before offset.
    const qreal left =
        textLeft(r, fm.horizontalAdvance(m_text)) + fm.horizontalAdvance(m_text.left(offset));
    const qreal top = r.y() + (r.height() - fm.height()) / 2;
    return QRectF(left, top, fm.horizontalAdvance(m_text.mid(offset, 1)), fm.height())
        .toAlignedRect();
}

int ValueBox::characterAt(QPoint point) const {
    // A linear scan of every character's rectangle; -1 when none contains the point.
    for (int i = 0; i < m_text.size(); ++i) {
        const QRect c = characterRect(i);
        if (point.x() >= c.left() && point.x() <= c.right() && point.y() >= c.top() &&
            point.y() <= c.bottom())
            return i;
    }
    return -1;
}

const ValueBox::Layout& ValueBox::layoutOf(const QString& text) {
    // A hit is rotated to the front, which shifts the entries before it down by one.
    for (int i = 0; i < m_textCount; ++i) {
        if (m_texts[size_t(i)].text == text) {
            // Most recent first.
            std::rotate(m_texts.begin(), m_texts.begin() + i, m_texts.begin() + i + 1);
            return m_texts[0];
        }
    }
    Layout made;
    made.text = text;
    if (!layOutFigures(text, made)) {
        // The shaped fallback leaves ascent at 0, because drawStaticText places the text by its
        // top-left corner.
        made.layout = QStaticText(text);
        made.layout.setTextFormat(Qt::PlainText);
        made.layout.setPerformanceHint(QStaticText::AggressiveCaching);
        made.layout.prepare(QTransform(), font());
        made.width = made.layout.size().width();
        made.height = made.layout.size().height();
    }
    // The count is capped at the array's four slots. With [A,B,C,D] cached, a new E rotates D to
    // the front, giving [D,A,B,C], and overwrites it, giving [E,A,B,C]. The returned reference
    // holds only until the next call.
    m_textCount = qMin(m_textCount + 1, int(m_texts.size()));
    std::rotate(m_texts.begin(), m_texts.begin() + m_textCount - 1, m_texts.begin() + m_textCount);
    m_texts[0] = std::move(made);
    return m_texts[0];
}

const FigureLayout& ValueBox::figures() {
    // Looked up once per font and kept until dropCaches clears it.
    if (!m_figures)
        m_figures = &FigureLayout::of(font());
    return *m_figures;
}

bool ValueBox::layOutFigures(const QString& text, Layout& layout) {
    if (text.isEmpty())
        return false;
    const FigureLayout& f = figures();
    if (!f.layOut(text, layout.figures, layout.width))
        return false;
    layout.height = f.height();
    layout.ascent = f.ascent();
    return true;
}

void ValueBox::paintEvent(QPaintEvent* event) {
    // What the box shows is known only after a paint of all of it.
    m_drawnKnown = event->rect().contains(rect());
    m_drawn = m_text;
    QPainter p(this);
    const QStyleOptionFrame opt = panelOption(this);
    const qreal ratio = devicePixelRatioF();
    // The frame is rebuilt at the device pixel ratio. When opaque it must fill every pixel,
    // because Qt does not clear the background first.
    if (m_frame.isNull()) {
        m_frame = QPixmap(size() * ratio);
        m_frame.setDevicePixelRatio(ratio);
        m_frame.fill(testAttribute(Qt::WA_OpaquePaintEvent) ? palette().color(QPalette::Window)
                                                            : QColor(Qt::transparent));
        QPainter fp(&m_frame);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &fp, this);
    }
    p.drawPixmap(0, 0, m_frame);
    // An empty text shows the frame alone.
    if (m_text.isEmpty())
        return;

    const QRect r = textArea();
    const Layout& text = layoutOf(m_text);
    const qreal x = textLeft(r, text.width);
    // Centred by the height of the laid-out line, which takes in the fonts
    // that the text falls back to (Chinese characters), as a line edit does.
    const qreal y = r.y() + int((r.height() - text.height + 1) / 2);
    // Clipping keeps a text wider than the area from being drawn over the frame.
    p.setClipRect(r);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    // A glyph run is placed by its baseline, hence the added ascent; static text is placed by its
    // top.
    if (!text.figures.isEmpty())
        p.drawGlyphRun(QPointF(x, y + text.ascent), text.figures);
    else
        p.drawStaticText(QPointF(x, y), text.layout);
}

void ValueBox::copy() const {
    // An empty text leaves the clipboard as it was.
    if (!m_text.isEmpty())
        QApplication::clipboard()->setText(m_text);
}

void ValueBox::keyPressEvent(QKeyEvent* event) {
    // Only the copy shortcut is handled; every other key goes to QWidget.
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ValueBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* action = menu.addAction(QStringLiteral("复制"));
    // The menu lives on the stack and exec blocks until it closes, so the action and its
    // connection end with it.
    action->setEnabled(!m_text.isEmpty());
    connect(action, &QAction::triggered, this, &ValueBox::copy);
    menu.exec(event->globalPos());
}

} // namespace qrx
