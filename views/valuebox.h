#pragma once

#include <QBasicTimer>
#include <QGlyphRun>
#include <QStaticText>
#include <QWidget>

#include <array>

namespace qrx {
class FigureLayout;

// A read-only box that shows a value: it looks like a read-only line edit
// (the same frame, size and text position) but keeps none of an editor's
// machinery. Its frame is painted once per size and state, and the last few
// texts keep their layout, so a box that shows the same few texts again and
// again ("取测量实时数据", "取通道数据成功") costs a copy of pixels. Ctrl+C
// and the context menu copy the text. Screen readers and UI automation see a
// read-only text field: its text can be read whole (AT-SPI's Text interface)
// and each change is announced as a text field's is.
class ValueBox final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    explicit ValueBox(QWidget* parent = nullptr);
    ValueBox(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // The same text again costs nothing, and so does the text the box last
    // drew, come back before a passing text (below) was drawn.
    void setText(const QString& text);
    // A text that says what is under way, such as a request gone out: the
    // box's text at once (for assistive technology and for copying), drawn
    // only if it is still the text PassingMs later. A reply that comes
    // sooner replaces it unseen, so a line polled faster than the eye
    // follows costs one paint an exchange, not two; a module that is slow
    // to answer shows it.
    void setPassingText(const QString& text);
    static constexpr int PassingMs = 100;
    void clear() { setText(QString()); }
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return m_alignment; }

    // Where character `offset` of the text is drawn, in the box's coordinates
    // (for assistive technology); empty outside the text.
    QRect characterRect(int offset) const;
    // The character drawn at a point of the box; -1 where there is none.
    int characterAt(QPoint point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void followParent();
    void announce(const QString& text);

    struct Layout {
        QString text;
        QStaticText layout; // unused for a text laid out from the figures
        QGlyphRun figures;  // a number's or a frame's glyphs, from its baseline
        qreal width = 0;
        qreal height = 0;
        qreal ascent = 0;
    };
    const Layout& layoutOf(const QString& text);
    // A reading, a count or a frame in hexadecimal is laid out from the
    // glyphs of the box's font (FigureLayout), without shaping each new
    // value anew; any other text, or every text of a font that places them
    // otherwise than pair by pair, is shaped.
    const FigureLayout& figures();
    bool layOutFigures(const QString& text, Layout& layout);
    // The area the text is drawn in, and where a text `width` wide starts.
    QRect textArea() const;
    qreal textLeft(const QRect& area, qreal width) const;
    void dropCaches();
    void copy() const;

    QString m_text;
    QString m_drawn;           // the text the last whole paint drew
    bool m_drawnKnown = false; // false until a whole paint, and after a partial one
    QBasicTimer m_passing;     // a passing text waiting to be drawn
    mutable QSize m_sizeHint;  // as a line edit's, worked out once per font and style
    mutable QSize m_minimumSizeHint;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QPixmap m_frame;                         // the panel at the current size and state
    std::array<Layout, 4> m_texts;           // the texts last shown, most recent first
    const FigureLayout* m_figures = nullptr; // of the box's font
    int m_textCount = 0;
};

} // namespace qrx
