#include "views/figurelayout.h"

#include <QList>
#include <QPointF>
#include <QStaticText>
#include <QTextLayout>

#include <algorithm>
#include <map>
#include <string>

namespace qrx {

const FigureLayout& FigureLayout::of(const QFont& font) {
    // The layouts keep their places as the map grows.
    static std::map<QString, FigureLayout> found;
    const auto [at, made] = found.try_emplace(font.key());
    if (made)
        at->second.find(font);
    return at->second;
}

void FigureLayout::find(const QFont& font) {
    m_font = QRawFont::fromFont(font);
    if (!m_font.isValid())
        return;
    const QString chars = QString::fromUtf16(Chars, Count);
    const QList<quint32> glyphs = m_font.glyphIndexesForString(chars);
    if (glyphs.size() != Count || glyphs.contains(0u))
        return; // a character the font lacks: the text engine falls back
    const QList<QPointF> advances = m_font.advancesForGlyphIndexes(glyphs);
    for (int i = 0; i < Count; ++i) {
        m_glyphs[size_t(i)] = glyphs[i];
        m_advances[size_t(i)] = advances.value(i).x();
    }
    // Every pair of the characters, one after another, laid out by the text
    // engine: each pair must be placed apart by the first one's advance and
    // an adjustment of the pair's own (its kerning), wherever it stands, and
    // a text laid out by those must come out where the engine puts it.
    QString probe;
    for (int a = 0; a < Count; ++a)
        for (int b = 0; b < Count; ++b)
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
        return;
    std::array<bool, Count * Count> seen{};
    for (int i = 0; i + 1 < probe.size(); ++i) {
        const auto pair = size_t(chars.indexOf(probe[i]) * Count + chars.indexOf(probe[i + 1]));
        const qreal apart =
            atProbe[i + 1].x() - atProbe[i].x() - m_advances[size_t(chars.indexOf(probe[i]))];
        if (seen[pair] && !qFuzzyCompare(1 + m_kerning[pair], 1 + apart))
            return;
        seen[pair] = true;
        m_kerning[pair] = apart;
    }
    std::reverse(probe.begin(), probe.end());
    QTextLayout reversed;
    const QList<QPointF> atReversed = placed(probe, reversed);
    if (atReversed.isEmpty())
        return;
    qreal x = atReversed[0].x();
    for (int i = 0; i < probe.size(); ++i) {
        if (!qFuzzyCompare(1 + atReversed[i].x(), 1 + x))
            return;
        const auto a = size_t(chars.indexOf(probe[i]));
        x += m_advances[a];
        if (i + 1 < probe.size())
            x += m_kerning[a * Count + size_t(chars.indexOf(probe[i + 1]))];
    }
    m_height = line.size().height();
    m_ascent = layout.lineAt(0).ascent();
    m_usable = true;
}

bool FigureLayout::layOut(const QString& text, QGlyphRun& run, qreal& width) const {
    if (text.isEmpty() || !m_usable)
        return false;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(text.size());
    positions.reserve(text.size());
    qreal x = 0;
    size_t before = 0;
    for (QChar c : text) {
        const auto* at = std::char_traits<char16_t>::find(Chars, Count, c.unicode());
        if (!at)
            return false;
        const auto i = size_t(at - Chars);
        if (!glyphs.isEmpty())
            x += m_kerning[before * Count + i];
        glyphs.append(m_glyphs[i]);
        positions.append(QPointF(x, 0));
        x += m_advances[i];
        before = i;
    }
    run.setRawFont(m_font);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    width = x;
    return true;
}

} // namespace qrx
