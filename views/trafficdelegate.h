#pragma once

#include <QFont>
#include <QHash>
#include <QPalette>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <deque>
#include <vector>

class QTableView;

namespace qrx {
class ShownTraffic;

// Paints the traffic monitor's cells from pictures of whole rows, each drawn
// once. The rows never change, and a table that takes new rows repaints
// every row in sight: drawing their texts again on every batch would be most
// of the monitor's cost, copying their pictures is little. The pictures are
// a fixed set drawn over again as rows scroll in, so a busy line costs the
// heap no new picture a row. Most cells of a new row say what a cell said
// before (the line, the direction, the requests of the polling cycle, their
// checks), so those cells are pictured once per text too; a reply's bytes
// and meaning are new with each reading and are drawn straight into their
// row's picture. A selected row is drawn as it is. The table's own grid is
// off; the pictures carry it.
class TrafficDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    TrafficDelegate(ShownTraffic& shown, QTableView& table);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    static constexpr int Margin = 4;
    // The texts that come again (the line, the direction, the polling
    // cycle's requests, the checks) are a few dozen; a cell picture is 10 to
    // 40 kB.
    static constexpr int CellLimit = 96;

    // What the pictures depend on besides the row.
    struct Look {
        QFont font;
        QPalette palette;
        QPalette::ColorGroup group = QPalette::Active;
        int height = 0;
        int width = 0;
        qreal ratio = 1;
        bool operator==(const Look& o) const {
            return height == o.height && width == o.width && ratio == o.ratio && group == o.group &&
                   font == o.font && palette.cacheKey() == o.palette.cacheKey();
        }
    };

    static bool rightAligned(int column);
    Look lookOf(const QStyleOptionViewItem& option) const;
    void forget() const;
    void paintCell(QPainter& painter, const QRect& rect, const QString& text, bool error,
                   bool right, bool selected, const Look& look) const;
    const QPixmap& cellOf(const QString& text, bool error, bool right, const QSize& size,
                          const Look& look) const;
    const QPixmap& pictureOf(int logRow, const Look& look) const;

    ShownTraffic& m_shown;
    QTableView& m_table;
    mutable QHash<quint64, int> m_pictures; // by serial: its place among the slots
    mutable std::deque<quint64> m_drawn;    // the serials pictured, first drawn first
    mutable std::vector<QPixmap> m_slots;   // the pictures, drawn over as rows come
    mutable std::vector<int> m_free;        // slots of no row
    mutable QHash<QString, QPixmap> m_cells;
    mutable Look m_look;
};

} // namespace qrx
