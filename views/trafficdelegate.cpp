/*
 * Paints traffic rows from cached pixmaps. pictureOf draws a whole row once into a reusable slot,
 * and paint copies the slice of it under each cell, found by the column's header position. cellOf
 * keeps pictures of repeated cell texts that pictureOf stamps into rows, while selected cells are
 * painted live by paintCell. All caches belong to one Look: a change of font, palette, row height,
 * header length, pixel ratio or active state, or a column resize, clears them through forget.
 */
#include "views/trafficdelegate.h"

#include "views/showntraffic.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QTableView>

namespace qrx {

namespace {

// Texts of a row that are its own, not worth a picture of their own.
bool ownText(const TrafficLog::Row& row, int column) {
    // Time and gap differ on every row, and a received row's bytes and meaning change with each
    // reading, so caching them by text would gain nothing.
    return column == TrafficLog::Time || column == TrafficLog::Gap ||
           (!row.sent() && (column == TrafficLog::Bytes || column == TrafficLog::Meaning));
}

} // namespace

TrafficDelegate::TrafficDelegate(ShownTraffic& shown, QTableView& table)
    : QStyledItemDelegate(&table), m_shown(shown), m_table(table) {
    // A resized column moves the sections every picture was cut by, so all pictures are dropped.
    connect(table.horizontalHeader(), &QHeaderView::sectionResized, this, [this] { forget(); });
}

void TrafficDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const int logRow = m_shown.logRow(index.row());
    // An index past the log's rows paints nothing.
    if (logRow < 0 || logRow >= m_shown.log().rowCount())
        return;
    const int column = index.column();
    const Look look = lookOf(option);
    // Selected cells are painted live in the highlight colours, so the cached pictures never carry
    // a selection.
    if (option.state & QStyle::State_Selected) {
        paintCell(*painter, option.rect, m_shown.log().text(logRow, column),
                  m_shown.log().row(logRow).error, rightAligned(column), true, look);
        return;
    }
    const QPixmap& picture = pictureOf(logRow, look);
    const qreal ratio = picture.devicePixelRatio();
    // The picture spans the header's whole length, so the copy starts at the column's position,
    // scaled by the pixel ratio: at ratio 2, a column at 120 that is 80 wide copies source pixels
    // 240 to 400.
    const int x = m_table.horizontalHeader()->sectionPosition(column);
    painter->drawPixmap(
        QPointF(option.rect.topLeft()), picture,
        QRectF(x * ratio, 0, option.rect.width() * ratio, option.rect.height() * ratio));
}

bool TrafficDelegate::rightAligned(int column) {
    return column == TrafficLog::Gap || column == TrafficLog::Address;
}

TrafficDelegate::Look TrafficDelegate::lookOf(const QStyleOptionViewItem& option) const {
    Look look;
    look.font = option.font;
    look.palette = option.palette;
    look.group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    look.height = option.rect.height();
    // Row pictures are made as wide as the header's total length.
    look.width = m_table.horizontalHeader()->length();
    look.ratio = m_table.devicePixelRatioF();
    return look;
}

// The slots go too, so the next pictures are made afresh at the new Look's size.
void TrafficDelegate::forget() const {
    m_pictures.clear();
    m_drawn.clear();
    m_slots.clear();
    m_free.clear();
    m_cells.clear();
}

void TrafficDelegate::paintCell(QPainter& painter, const QRect& rect, const QString& text,
                                bool error, bool right, bool selected, const Look& look) const {
    painter.fillRect(
        rect, look.palette.brush(look.group, selected ? QPalette::Highlight : QPalette::Base));
    // The grid: the right and bottom edges.
    const QColor grid = look.palette.color(look.group, QPalette::Midlight).darker(115);
    // Each cell draws its own right and bottom edges, standing in for the table's grid.
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), grid);
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), grid);
    if (text.isEmpty())
        return;
    // Cut at the cell's edge (the tooltip has it whole).
    const QRect box = rect.adjusted(Margin, 0, -Margin - 1, -1);
    painter.save();
    painter.setFont(look.font);
    painter.setClipRect(box);
    painter.setPen(selected ? look.palette.color(look.group, QPalette::HighlightedText)
                   : error  ? ShownTraffic::errorColour()
                            : look.palette.color(look.group, QPalette::Text));
    // One line at a point: no layout of paragraphs.
    const QFontMetrics metrics(look.font);
    // Right-aligned text ends at the box's edge: with a right edge of 174, a text 30 pixels wide
    // starts at 145.
    const int x = right ? box.right() + 1 - metrics.horizontalAdvance(text) : box.left();
    // The font's height is centred in the box and the baseline is set one ascent below that top.
    const int baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
    painter.drawText(QPoint(x, baseline), text);
    painter.restore();
}

const QPixmap& TrafficDelegate::cellOf(const QString& text, bool error, bool right,
                                       const QSize& size, const Look& look) const {
    // The key joins the text, the error flag, the alignment and the width, since each changes the
    // picture; the height belongs to the Look, whose change clears this cache.
    const QString key = text + QChar(error ? u'e' : u'n') + QChar(right ? u'r' : u'l') +
                        QString::number(size.width());
    if (auto it = m_cells.constFind(key); it != m_cells.cend())
        return *it;
    // At CellLimit entries the whole cache is dropped rather than trimmed entry by entry.
    if (m_cells.size() >= CellLimit)
        m_cells.clear();
    // Made in device pixels and tagged with the ratio, so it draws at its logical size.
    QPixmap cell(size * look.ratio);
    cell.setDevicePixelRatio(look.ratio);
    {
        QPainter p(&cell);
        paintCell(p, QRect(QPoint(0, 0), size), text, error, right, false, look);
    }
    // Returns a reference to the copy stored in the hash, good until the hash is next changed.
    return *m_cells.insert(key, cell);
}

const QPixmap& TrafficDelegate::pictureOf(int logRow, const Look& look) const {
    // Every picture depends on the Look, so a new Look drops them all before this row is drawn.
    if (!(look == m_look)) {
        forget();
        m_look = look;
    }
    const TrafficLog::Row& row = m_shown.log().row(logRow);
    const quint64 serial = m_shown.log().serial(logRow);
    if (auto it = m_pictures.constFind(serial); it != m_pictures.cend())
        return m_slots[size_t(*it)];
    // The rows in sight and a second's batch more (the rows that scroll
    // into sight as the next batch joins); the picture drawn first is
    // drawn over first. A picture is the table's width by a row's
    // height, 80 to 120 kB.
    const int rows = m_table.viewport()->height() / qMax(1, look.height) + 1;
    while (!m_drawn.empty() && m_pictures.size() >= rows + 16) {
        m_free.push_back(m_pictures.take(m_drawn.front()));
        m_drawn.pop_front();
    }
    int slot = -1;
    // A freed slot is reused when there is one; otherwise a new pixmap is added, so the slots grow
    // only to the most pictures ever held at once.
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        slot = int(m_slots.size());
        m_slots.emplace_back(QSize(qMax(1, look.width), qMax(1, look.height)) * look.ratio);
        m_slots.back().setDevicePixelRatio(look.ratio);
    }
    // Recorded as the newest, so it is the last to be drawn over.
    m_drawn.push_back(serial);
    m_pictures.insert(serial, slot);
    QPixmap& picture = m_slots[size_t(slot)];
    // Every cell covers its part of the picture whole, so what was
    // drawn there before needs no clearing.
    QPainter p(&picture);
    const QHeaderView* columns = m_table.horizontalHeader();
    for (int c = 0; c < TrafficLog::ColumnCount; ++c) {
        const QRect rect(columns->sectionPosition(c), 0, columns->sectionSize(c), look.height);
        const QString text = m_shown.log().text(logRow, c);
        // Texts of the row's own go straight into the picture; the others are stamped from the
        // cell cache.
        if (ownText(row, c))
            paintCell(p, rect, text, row.error, rightAligned(c), false, look);
        else
            p.drawPixmap(rect.topLeft(),
                         cellOf(text, row.error, rightAligned(c), rect.size(), look));
    }
    // The reference points into m_slots and is used at once by paint, before any later call can
    // add slots or clear them.
    return picture;
}

} // namespace qrx
