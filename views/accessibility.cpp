#include "views/accessibility.h"

#include "views/screenarea.h"
#include "views/valuebox.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOption>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace qrx::ui {

namespace {

// A ValueBox as a read-only text field: its text read whole, no caret and no
// selection to move.
class ValueBoxAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ValueBoxAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return box()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.selectableText = true;
        return s;
    }

    // The text interface.
    QString text(int startOffset, int endOffset) const override {
        const QString& t = box()->text();
        startOffset = std::clamp(startOffset, 0, int(t.size()));
        if (endOffset < 0 || endOffset > t.size())
            endOffset = int(t.size());
        return endOffset > startOffset ? t.mid(startOffset, endOffset - startOffset) : QString();
    }
    int characterCount() const override { return int(box()->text().size()); }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int offset) const override {
        const QRect r = box()->characterRect(offset);
        return r.isEmpty() ? r : QRect(box()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return box()->characterAt(box()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        // One run of text without attributes of its own.
        *startOffset = offset < 0 || offset > characterCount() ? -1 : 0;
        *endOffset = offset < 0 || offset > characterCount() ? -1 : characterCount();
        return QString();
    }

private:
    const ValueBox* box() const { return static_cast<const ValueBox*>(widget()); }
};

// A label that offers its text: its own name, its text as a read-only text
// field's.
const char* const OffersText = "qrx_offersText";

class LabelTextAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LabelTextAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return shown();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.selectableText = true;
        return s;
    }

    QString text(int startOffset, int endOffset) const override {
        const QString t = shown();
        startOffset = std::clamp(startOffset, 0, int(t.size()));
        if (endOffset < 0 || endOffset > t.size())
            endOffset = int(t.size());
        return endOffset > startOffset ? t.mid(startOffset, endOffset - startOffset) : QString();
    }
    int characterCount() const override { return int(shown().size()); }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = offset < 0 || offset > characterCount() ? -1 : 0;
        *endOffset = offset < 0 || offset > characterCount() ? -1 : characterCount();
        return QString();
    }

private:
    // As shown: a rich text's words without its marks.
    QString shown() const {
        const auto* label = static_cast<const QLabel*>(widget());
        QString t = label->text();
        if (label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(t))) {
            QTextDocument d;
            d.setHtml(t);
            t = d.toPlainText();
        }
        return t;
    }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("qrx::ValueBox"))
        return new ValueBoxAccessible(static_cast<QWidget*>(object));
    if (object->property(OffersText).toBool())
        if (auto* label = qobject_cast<QLabel*>(object))
            return new LabelTextAccessible(label);
    return nullptr;
}

// The platform's style with a focus ring that can be seen: two pixels of a
// dark highlight around the control that has the focus (around the inner
// part of a button, the label of a check box, a cell of a table).
class FocusRingStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect) {
            // A combo box gets its ring round the whole box.
            if (!qobject_cast<const QComboBox*>(widget))
                drawRing(option->rect, option->palette, painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_PanelLineEdit && hasFocus(option, widget) &&
            !qobject_cast<const QComboBox*>(widget->parentWidget()))
            drawRing(option->rect, option->palette, painter);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if ((element == CE_ShapedFrame || element == CE_PushButton) && hasFocus(option, widget))
            drawRing(option->rect, option->palette, painter);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if ((control == CC_ComboBox || control == CC_SpinBox) && hasFocus(option, widget))
            drawRing(option->rect, option->palette, painter);
    }

private:
    static bool hasFocus(const QStyleOption* option, const QWidget* widget) {
        return widget && (option->state & State_HasFocus) && widget->hasFocus();
    }
    static void drawRing(const QRect& rect, const QPalette& palette, QPainter* painter) {
        if (rect.width() < 4 || rect.height() < 4)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        QPen pen(focusRingColor(palette), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }
};

// The scroll area round a window's content: it asks for the content's whole
// size, so a window on a large screen is as large as its content and shows
// no scroll bar; it needs no more than the screen the window is on, so on a
// small screen the window fits and scrolls.
class ContentScroller final : public QScrollArea {
public:
    explicit ContentScroller(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        // A container, not a stop for Tab.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override {
        if (!widget())
            return QScrollArea::sizeHint();
        return withBars(widget()->sizeHint().expandedTo(widget()->minimumSizeHint()));
    }
    QSize minimumSizeHint() const override {
        if (!widget())
            return QScrollArea::minimumSizeHint();
        const QSize room = roomOnScreen();
        const QSize content = withBars(widget()->minimumSizeHint());
        return room.isValid() ? content.boundedTo(room) : content;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The content needs another size (a panel shown, a longer text): the
        // window takes it, as far as the screen allows.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // The room the screen has for the content.
    QSize roomOnScreen() const {
        const QWidget* w = window();
        const QScreen* screen = w->screen();
        if (!screen)
            return {};
        return screen->availableGeometry().size().shrunkBy(frameMargins(w));
    }
    // Content that does not fit one way needs a scroll bar's room the other.
    QSize withBars(QSize content) const {
        const QSize room = roomOnScreen();
        if (!room.isValid())
            return content;
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        QSize s = content;
        if (content.width() > room.width())
            s.rheight() += bar;
        if (content.height() > room.height())
            s.rwidth() += bar;
        return s;
    }
};

// Enter or Return on a focused button clicks it.
class EnterPresses final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled() || key->isAutoRepeat())
            return false;
        button->animateClick();
        return true;
    }
};

// Ctrl+Tab and Ctrl+Shift+Tab in a list go on as Tab and Shift+Tab do.
class TabLeaves final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (!tab || !(key->modifiers() & Qt::ControlModifier) ||
            (key->modifiers() & Qt::AltModifier))
            return false;
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        QKeyEvent plain(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(watched, &plain);
        return true;
    }
};

} // namespace

void installAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setUpAccessibility(QApplication& app) {
    installAccessibleFactory();
    app.setStyle(new FocusRingStyle(app.style()->name()));
}

QColor focusRingColor(const QPalette& palette) {
    // The highlight, dark enough to stand out on a light button, a yellow or
    // green one, and a selected row.
    return palette.color(QPalette::Active, QPalette::Highlight).darker(170);
}

void pressButtonsWithEnter(QWidget* window) {
    const QString name = QStringLiteral("qrx_enter_presses");
    QObject* filter = window->findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
    if (!filter) {
        filter = new EnterPresses(window);
        filter->setObjectName(name);
    }
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        // A dialog's buttons take Enter already.
        if (button->autoDefault())
            continue;
        button->removeEventFilter(filter);
        button->installEventFilter(filter);
    }
}

void leaveTablesWithTab(QWidget* window) {
    const QString name = QStringLiteral("qrx_tab_leaves");
    QObject* filter = window->findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
    if (!filter) {
        filter = new TabLeaves(window);
        filter->setObjectName(name);
    }
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        // A combo box's list is a popup of its own.
        if (view->window() != window)
            continue;
        view->setTabKeyNavigation(false);
        view->removeEventFilter(filter);
        view->installEventFilter(filter);
    }
}

void closeWithEscape(QWidget* window) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setObjectName(QStringLiteral("qrx_escape_closes"));
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

void offerText(QLabel* label) {
    installAccessibleFactory();
    label->setProperty(OffersText, true);
    // An interface made before (a name given makes one while assistive
    // technology listens) is made again, as a text's.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label);
    if (made && !dynamic_cast<LabelTextAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void showLabelText(QLabel* label, const QString& text) {
    const QString old = label->text();
    if (old == text)
        return;
    label->setText(text);
    // As a text field announces a new text: the old one replaced whole.
    if (QAccessible::isActive() && label->property(OffersText).toBool()) {
        QAccessibleTextUpdateEvent event(label, 0, old, text);
        QAccessible::updateAccessibility(&event);
    }
}

void giveFunctionKey(QAbstractButton* button, int key) {
    const QKeySequence sequence(key);
    button->setShortcut(sequence);
    QString what = button->toolTip();
    if (what.isEmpty())
        what = button->accessibleName().isEmpty() ? button->text().simplified()
                                                  : button->accessibleName();
    button->setToolTip(
        QStringLiteral("%1 (%2)").arg(what, sequence.toString(QKeySequence::NativeText)));
}

QWidget* scrollWhenTooSmall(QWidget* window) {
    QLayout* layout = window->layout();
    auto* scroller = new ContentScroller(window);
    auto* page = new QWidget;
    scroller->setWidget(page);
    // The window's layout and widgets move onto the page (the layout first:
    // a layout lets go of the widgets that leave its widget). Being in the
    // same window all along, they keep their order for Tab and whether
    // they are shown.
    if (layout)
        page->setLayout(layout);
    const QObjectList children = window->children();
    for (QObject* child : children) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w == scroller || w->isWindow())
            continue;
        w->setParent(page);
    }
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroller);
    return page;
}

} // namespace qrx::ui
