#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>

#include <array>
#include <iterator>

namespace qrx {

// Numbers and frames in hexadecimal laid out from a font's glyphs as the
// text engine lays them out, without shaping each new text anew: the
// glyphs, advances and pair kerning of the characters they are written with,
// found once per font for the whole program (the GUI thread's). A font that
// places them otherwise than pair by pair is not usable; texts in it are
// shaped as any other.
class FigureLayout {
public:
    // The characters laid out here.
    static constexpr char16_t Chars[] = u"0123456789ABCDEF- ";
    static constexpr int Count = int(std::size(Chars)) - 1;

    // The layout of `font`, worked out the first time it is asked for; the
    // reference stays valid for the program's life.
    static const FigureLayout& of(const QFont& font);

    bool usable() const { return m_usable; }
    // `text` as glyphs placed from its baseline, and its width; false when
    // the layout is not usable or a character is not one of Chars.
    bool layOut(const QString& text, QGlyphRun& run, qreal& width) const;
    // The height and ascent of a line of them, as the text engine gives it.
    qreal height() const { return m_height; }
    qreal ascent() const { return m_ascent; }

private:
    void find(const QFont& font);

    bool m_usable = false;
    QRawFont m_font;
    std::array<quint32, Count> m_glyphs{};
    std::array<qreal, Count> m_advances{};
    std::array<qreal, Count * Count> m_kerning{}; // between a pair, by first * Count + second
    qreal m_height = 0;
    qreal m_ascent = 0;
};

} // namespace qrx
