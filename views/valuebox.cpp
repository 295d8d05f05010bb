#include "views/valuebox.h"

#include "views/accessibility.h"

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
#include <QTextLayout>
#include <QTimerEvent>

#include <map>

namespace qrx {

namespace {

// Margins a line edit keeps around its text inside the panel.
constexpr int HorizontalMargin = 2;
constexpr int VerticalMargin = 1;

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
    if (opaque != testAttribute(Qt::WA_OpaquePaintEvent)) {
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
        m_frame = QPixmap();
    }
}

void ValueBox::setText(const QString& text) {
    const bool passing = m_passing.isActive();
    m_passing.stop();
    const bool changed = text != m_text;
    if (!changed && !passing)
        return;
    if (changed)
        announce(text);
    if (!m_drawnKnown || m_text != m_drawn)
        update();
    if (changed)
        Q_EMIT textChanged(m_text);
}

void ValueBox::setPassingText(const QString& text) {
    if (text == m_text)
        return;
    announce(text);
    m_passing.start(PassingMs, this);
    Q_EMIT textChanged(m_text);
}

void ValueBox::announce(const QString& text) {
    // As a line edit announces a new text: the old one replaced whole.
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, m_text, text);
        m_text = text;
        QAccessible::updateAccessibility(&event);
    } else {
        m_text = text;
    }
}

void ValueBox::timerEvent(QTimerEvent* event) {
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
    if (offset < 0 || offset >= m_text.size())
        return {};
    const QFontMetricsF fm(font());
    const QRect r = textArea();
    const qreal left =
        textLeft(r, fm.horizontalAdvance(m_text)) + fm.horizontalAdvance(m_text.left(offset));
    const qreal top = r.y() + (r.height() - fm.height()) / 2;
    return QRectF(left, top, fm.horizontalAdvance(m_text.mid(offset, 1)), fm.height())
        .toAlignedRect();
}

int ValueBox::characterAt(QPoint point) const {
    for (int i = 0; i < m_text.size(); ++i) {
        const QRect c = characterRect(i);
        if (point.x() >= c.left() && point.x() <= c.right() && point.y() >= c.top() &&
            point.y() <= c.bottom())
            return i;
    }
    return -1;
}

const ValueBox::Layout& ValueBox::layoutOf(const QString& text) {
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
        made.layout = QStaticText(text);
        made.layout.setTextFormat(Qt::PlainText);
        made.layout.setPerformanceHint(QStaticText::AggressiveCaching);
        made.layout.prepare(QTransform(), font());
        made.width = made.layout.size().width();
        made.height = made.layout.size().height();
    }
    m_textCount = qMin(m_textCount + 1, int(m_texts.size()));
    std::rotate(m_texts.begin(), m_texts.begin() + m_textCount - 1, m_texts.begin() + m_textCount);
    m_texts[0] = std::move(made);
    return m_texts[0];
}

const ValueBox::Figures& ValueBox::figures() {
    if (!m_figures)
        m_figures = &figuresOf(font());
    return *m_figures;
}

const ValueBox::Figures& ValueBox::figuresOf(const QFont& font) {
    // Found once per font for every box of the program (the GUI thread's);
    // the boxes keep pointers to them, which a map's insertions leave valid.
    static std::map<QString, Figures> found;
    const auto [at, made] = found.try_emplace(font.key());
    Figures& f = at->second;
    if (!made)
        return f;
    f.font = QRawFont::fromFont(font);
    if (!f.font.isValid())
        return f;
    const QString chars = QString::fromUtf16(FigureChars, FigureCount);
    const QList<quint32> glyphs = f.font.glyphIndexesForString(chars);
    if (glyphs.size() != FigureCount || glyphs.contains(0u))
        return f; // a character the font lacks: the text engine falls back
    const QList<QPointF> advances = f.font.advancesForGlyphIndexes(glyphs);
    for (int i = 0; i < FigureCount; ++i) {
        f.glyphs[size_t(i)] = glyphs[i];
        f.advances[size_t(i)] = advances.value(i).x();
    }
    // Every pair of the characters, one after another, laid out by the text
    // engine: each pair must be placed apart by the first one's advance and
    // an adjustment of the pair's own (its kerning), wherever it stands, and
    // a text laid out by those must come out where the engine puts it.
    QString probe;
    for (int a = 0; a < FigureCount; ++a)
        for (int b = 0; b < FigureCount; ++b)
            probe += QString(chars[a]) + chars[b];
    // The height of a line of them, as the text engine gives it.
    QStaticText line(chars);
    line.setTextFormat(Qt::PlainText);
    line.prepare(QTransform(), font);
    const auto placed = [&font](const QString& text, QTextLayout& layout) {
        layout.setText(text);
        layout.setFont(font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        return runs.size() == 1 && runs[0].glyphIndexes().size() == text.size()
                   ? runs[0].positions()
                   : QList<QPointF>();
    };
    QTextLayout layout;
    const QList<QPointF> atProbe = placed(probe, layout);
    if (atProbe.isEmpty())
        return f;
    std::array<bool, FigureCount * FigureCount> seen{};
    for (int i = 0; i + 1 < probe.size(); ++i) {
        const auto pair =
            size_t(chars.indexOf(probe[i]) * FigureCount + chars.indexOf(probe[i + 1]));
        const qreal apart =
            atProbe[i + 1].x() - atProbe[i].x() - f.advances[size_t(chars.indexOf(probe[i]))];
        if (seen[pair] && !qFuzzyCompare(1 + f.kerning[pair], 1 + apart))
            return f;
        seen[pair] = true;
        f.kerning[pair] = apart;
    }
    std::reverse(probe.begin(), probe.end());
    QTextLayout reversed;
    const QList<QPointF> atReversed = placed(probe, reversed);
    if (atReversed.isEmpty())
        return f;
    qreal x = atReversed[0].x();
    for (int i = 0; i < probe.size(); ++i) {
        if (!qFuzzyCompare(1 + atReversed[i].x(), 1 + x))
            return f;
        const auto a = size_t(chars.indexOf(probe[i]));
        x += f.advances[a];
        if (i + 1 < probe.size())
            x += f.kerning[a * FigureCount + size_t(chars.indexOf(probe[i + 1]))];
    }
    f.height = line.size().height();
    f.ascent = layout.lineAt(0).ascent();
    f.usable = true;
    return f;
}

bool ValueBox::layOutFigures(const QString& text, Layout& layout) {
    if (text.isEmpty())
        return false;
    const Figures& f = figures();
    if (!f.usable)
        return false;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(text.size());
    positions.reserve(text.size());
    qreal x = 0;
    size_t before = 0;
    for (QChar c : text) {
        const auto* at = std::char_traits<char16_t>::find(FigureChars, FigureCount, c.unicode());
        if (!at)
            return false;
        const auto i = size_t(at - FigureChars);
        if (!glyphs.isEmpty())
            x += f.kerning[before * FigureCount + i];
        glyphs.append(f.glyphs[i]);
        positions.append(QPointF(x, 0));
        x += f.advances[i];
        before = i;
    }
    layout.figures.setRawFont(f.font);
    layout.figures.setGlyphIndexes(glyphs);
    layout.figures.setPositions(positions);
    layout.width = x;
    layout.height = f.height;
    layout.ascent = f.ascent;
    return true;
}

void ValueBox::paintEvent(QPaintEvent* event) {
    // What the box shows is known only after a paint of all of it.
    m_drawnKnown = event->rect().contains(rect());
    m_drawn = m_text;
    QPainter p(this);
    const QStyleOptionFrame opt = panelOption(this);
    const qreal ratio = devicePixelRatioF();
    if (m_frame.isNull()) {
        m_frame = QPixmap(size() * ratio);
        m_frame.setDevicePixelRatio(ratio);
        m_frame.fill(testAttribute(Qt::WA_OpaquePaintEvent) ? palette().color(QPalette::Window)
                                                            : QColor(Qt::transparent));
        QPainter fp(&m_frame);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &fp, this);
    }
    p.drawPixmap(0, 0, m_frame);
    if (m_text.isEmpty())
        return;

    const QRect r = textArea();
    const Layout& text = layoutOf(m_text);
    const qreal x = textLeft(r, text.width);
    // Centred by the height of the laid-out line, which takes in the fonts
    // that the text falls back to (Chinese characters), as a line edit does.
    const qreal y = r.y() + int((r.height() - text.height + 1) / 2);
    p.setClipRect(r);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    if (!text.figures.isEmpty())
        p.drawGlyphRun(QPointF(x, y + text.ascent), text.figures);
    else
        p.drawStaticText(QPointF(x, y), text.layout);
}

void ValueBox::copy() const {
    if (!m_text.isEmpty())
        QApplication::clipboard()->setText(m_text);
}

void ValueBox::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ValueBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* action = menu.addAction(QStringLiteral("复制"));
    action->setEnabled(!m_text.isEmpty());
    connect(action, &QAction::triggered, this, &ValueBox::copy);
    menu.exec(event->globalPos());
}

} // namespace qrx
