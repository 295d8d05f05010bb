#include "views/trafficwindow.h"

#include "views/accessibility.h"
#include "views/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

namespace qrx {

namespace {

const QColor ErrorColour(160, 0, 0);

} // namespace

// The rows as the table shows them, rows that went wrong in dark red: the
// log itself while every row is shown, the filter's rows while a filter is
// on. A filter keeps a mapping of every row of the log and redoes it as rows
// join and go (two megabytes and a third of a millisecond a batch with
// 100 000 rows); it is set on the log only while it filters.
class ShownTraffic final : public QIdentityProxyModel {
public:
    ShownTraffic(TrafficLog& log, TrafficFilter& filter, QObject* parent)
        : QIdentityProxyModel(parent), m_log(log), m_filter(filter) {
        follow();
    }

    TrafficLog& log() const { return m_log; }
    // Shows the log, or the filter on it, as the filter's settings ask.
    void follow() {
        if (m_filter.filtering()) {
            if (m_filter.sourceModel() != &m_log)
                m_filter.setSourceModel(&m_log);
            if (sourceModel() != &m_filter)
                setSourceModel(&m_filter);
        } else if (sourceModel() != &m_log) {
            setSourceModel(&m_log);
            m_filter.setSourceModel(nullptr);
        }
    }
    // The log's row under a row shown.
    int logRow(int row) const { return sourceModel() == &m_filter ? m_filter.logRow(row) : row; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::ForegroundRole && index.isValid()) {
            const int r = logRow(index.row());
            if (r >= 0 && r < m_log.rowCount() && m_log.row(r).error)
                return ErrorColour;
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    TrafficLog& m_log;
    TrafficFilter& m_filter;
};

namespace {

// Paints the table's cells from pictures of whole rows, each drawn once. The
// rows never change, and a table that takes new rows repaints every row in
// sight: drawing their texts again on every batch would be most of the
// monitor's cost, copying their pictures is little. The pictures are a fixed
// set drawn over again as rows scroll in, so a busy line costs the heap no
// new picture a row. Most cells of a new row say what a cell said before
// (the line, the direction, the requests of the polling cycle, their
// checks), so those cells are pictured once per text too; a reply's bytes
// and meaning are new with each reading and are drawn straight into their
// row's picture. A selected row is drawn as it is. The table's own grid is
// off; the pictures carry it.
class TrafficDelegate final : public QStyledItemDelegate {
public:
    TrafficDelegate(ShownTraffic& shown, QTableView& table)
        : QStyledItemDelegate(&table), m_shown(shown), m_table(table) {
        connect(table.horizontalHeader(), &QHeaderView::sectionResized, this, [this] { forget(); });
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int logRow = m_shown.logRow(index.row());
        if (logRow < 0 || logRow >= m_shown.log().rowCount())
            return;
        const int column = index.column();
        const Look look = lookOf(option);
        if (option.state & QStyle::State_Selected) {
            paintCell(*painter, option.rect, m_shown.log().text(logRow, column),
                      m_shown.log().row(logRow).error, rightAligned(column), true, look);
            return;
        }
        const QPixmap& picture = pictureOf(logRow, look);
        const qreal ratio = picture.devicePixelRatio();
        const int x = m_table.horizontalHeader()->sectionPosition(column);
        painter->drawPixmap(
            QPointF(option.rect.topLeft()), picture,
            QRectF(x * ratio, 0, option.rect.width() * ratio, option.rect.height() * ratio));
    }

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

    static bool rightAligned(int column) {
        return column == TrafficLog::Gap || column == TrafficLog::Address;
    }

    Look lookOf(const QStyleOptionViewItem& option) const {
        Look look;
        look.font = option.font;
        look.palette = option.palette;
        look.group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        look.height = option.rect.height();
        look.width = m_table.horizontalHeader()->length();
        look.ratio = m_table.devicePixelRatioF();
        return look;
    }

    void forget() const {
        m_pictures.clear();
        m_drawn.clear();
        m_slots.clear();
        m_free.clear();
        m_cells.clear();
    }

    // Texts of a row that are its own, not worth a picture of their own.
    static bool ownText(const TrafficLog::Row& row, int column) {
        return column == TrafficLog::Time || column == TrafficLog::Gap ||
               (!row.sent() && (column == TrafficLog::Bytes || column == TrafficLog::Meaning));
    }

    void paintCell(QPainter& painter, const QRect& rect, const QString& text, bool error,
                   bool right, bool selected, const Look& look) const {
        painter.fillRect(
            rect, look.palette.brush(look.group, selected ? QPalette::Highlight : QPalette::Base));
        // The grid: the right and bottom edges.
        const QColor grid = look.palette.color(look.group, QPalette::Midlight).darker(115);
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
                       : error  ? ErrorColour
                                : look.palette.color(look.group, QPalette::Text));
        // One line at a point: no layout of paragraphs.
        const QFontMetrics metrics(look.font);
        const int x = right ? box.right() + 1 - metrics.horizontalAdvance(text) : box.left();
        const int baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
        painter.drawText(QPoint(x, baseline), text);
        painter.restore();
    }

    const QPixmap& cellOf(const QString& text, bool error, bool right, const QSize& size,
                          const Look& look) const {
        const QString key = text + QChar(error ? u'e' : u'n') + QChar(right ? u'r' : u'l') +
                            QString::number(size.width());
        if (auto it = m_cells.constFind(key); it != m_cells.cend())
            return *it;
        if (m_cells.size() >= CellLimit)
            m_cells.clear();
        QPixmap cell(size * look.ratio);
        cell.setDevicePixelRatio(look.ratio);
        {
            QPainter p(&cell);
            paintCell(p, QRect(QPoint(0, 0), size), text, error, right, false, look);
        }
        return *m_cells.insert(key, cell);
    }

    const QPixmap& pictureOf(int logRow, const Look& look) const {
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
        if (!m_free.empty()) {
            slot = m_free.back();
            m_free.pop_back();
        } else {
            slot = int(m_slots.size());
            m_slots.emplace_back(QSize(qMax(1, look.width), qMax(1, look.height)) * look.ratio);
            m_slots.back().setDevicePixelRatio(look.ratio);
        }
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
            if (ownText(row, c))
                paintCell(p, rect, text, row.error, rightAligned(c), false, look);
            else
                p.drawPixmap(rect.topLeft(),
                             cellOf(text, row.error, rightAligned(c), rect.size(), look));
        }
        return picture;
    }

    ShownTraffic& m_shown;
    QTableView& m_table;
    mutable QHash<quint64, int> m_pictures; // by serial: its place among the slots
    mutable std::deque<quint64> m_drawn;    // the serials pictured, first drawn first
    mutable std::vector<QPixmap> m_slots;   // the pictures, drawn over as rows come
    mutable std::vector<int> m_free;        // slots of no row
    mutable QHash<QString, QPixmap> m_cells;
    mutable Look m_look;
};

QPushButton* makeButton(const QString& objectName, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    ui::name(b, objectName, caption);
    return b;
}

TrafficWindow::SaveTarget chooseWithDialog(QWidget* parent) {
    const QString text = QStringLiteral("文本文件 (*.txt)");
    const QString csv = QStringLiteral("CSV 文件 (*.csv)");
    QString chosenFilter = text;
    TrafficWindow::SaveTarget target;
    target.path = QFileDialog::getSaveFileName(parent, QStringLiteral("保存通讯记录"),
                                               QStringLiteral("通讯记录.txt"),
                                               text + QStringLiteral(";;") + csv, &chosenFilter);
    const bool isCsv =
        target.path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ||
        (chosenFilter == csv && !target.path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive));
    target.format = isCsv ? TrafficFormat::Csv : TrafficFormat::Text;
    return target;
}

} // namespace

TrafficWindow::TrafficWindow(TrafficLog& log, QWidget* parent)
    : QWidget(parent), m_log(log), m_chooseSave(chooseWithDialog) {
    setObjectName(QStringLiteral("TrafficMonitor"));
    setWindowTitle(QStringLiteral("通讯监视"));
    m_filter = new TrafficFilter(log, this);
    m_shown = new ShownTraffic(log, *m_filter, this);
    buildWindow();
    refillAddresses();
    showSummary();

    connect(directionList, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_filter->setDirection(TrafficFilter::Direction(qBound(0, index, 2)));
        followFilter();
    });
    connect(addressList, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_filter->setAddress(index < 0 ? -1 : addressList->itemData(index).toInt());
        followFilter();
    });
    connect(errorsOnlyBox, &QCheckBox::toggled, this, [this](bool on) {
        m_filter->setErrorsOnly(on);
        followFilter();
    });
    connect(pauseButton, &QPushButton::toggled, this, [this](bool on) {
        if (!on)
            table->scrollToBottom();
    });
    connect(clearButton, &QPushButton::clicked, &m_log, &TrafficLog::clear);
    connect(copyButton, &QPushButton::clicked, this, &TrafficWindow::copySelection);
    connect(saveButton, &QPushButton::clicked, this, &TrafficWindow::save);
    auto* copyKey = new QShortcut(QKeySequence::Copy, table);
    copyKey->setContext(Qt::WidgetShortcut);
    connect(copyKey, &QShortcut::activated, this, &TrafficWindow::copySelection);

    // One batch of the log is one update here.
    connect(m_shown, &QAbstractItemModel::rowsInserted, this, &TrafficWindow::followNewRows);
    connect(m_shown, &QAbstractItemModel::rowsRemoved, this, &TrafficWindow::showSummary);
    connect(m_shown, &QAbstractItemModel::modelReset, this, &TrafficWindow::showSummary);
    connect(&m_log, &TrafficLog::addressesChanged, this, &TrafficWindow::refillAddresses);
}

void TrafficWindow::buildWindow() {
    directionList = new QComboBox(this);
    directionList->setObjectName(QStringLiteral("Direction"));
    directionList->addItems({QStringLiteral("全部"), QStringLiteral("发"), QStringLiteral("收")});
    addressList = new QComboBox(this);
    addressList->setObjectName(QStringLiteral("AddressFilter"));
    addressList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    errorsOnlyBox = new QCheckBox(QStringLiteral("只看错误"), this);
    ui::name(errorsOnlyBox, QStringLiteral("ErrorsOnly"), QStringLiteral("只看错误"));
    pauseButton = makeButton(QStringLiteral("Pause"), QStringLiteral("暂停"), this);
    pauseButton->setCheckable(true);
    clearButton = makeButton(QStringLiteral("Clear"), QStringLiteral("清除"), this);
    copyButton = makeButton(QStringLiteral("Copy"), QStringLiteral("复制"), this);
    saveButton = makeButton(QStringLiteral("SaveTraffic"), QStringLiteral("保存"), this);
    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("Summary"));
    // A size of its own: a new count then costs the window no new layout.
    summaryLabel->setFixedSize(summaryLabel->fontMetrics().horizontalAdvance(
                                   QStringLiteral("共 100000 行，显示 100000 行")) +
                                   8,
                               summaryLabel->sizeHint().height());
    noteLabel = new QLabel(this);
    noteLabel->setObjectName(QStringLiteral("Note"));

    table = new QTableView(this);
    ui::name(table, QStringLiteral("TrafficTable"), QStringLiteral("通讯记录"));
    table->setModel(m_shown);
    table->setItemDelegate(new TrafficDelegate(*m_shown, *table));
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setCornerButtonEnabled(false);
    // Rows of one height, set once: a table of a hundred thousand rows is
    // then never measured row by row.
    QHeaderView* rows = table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    rows->hide();
    QHeaderView* columns = table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    const int ch = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int han = fontMetrics().horizontalAdvance(QStringLiteral("字"));
    // Time, gap, direction, line, address, protocol, bytes, check; the
    // meaning takes the rest.
    const std::array<int, TrafficLog::Meaning> widths{
        14 * ch, 8 * ch, 3 * han, 13 * han, 5 * ch + han, 7 * ch, 44 * ch, 4 * ch + 3 * han};
    for (int c = 0; c < TrafficLog::Meaning; ++c)
        columns->resizeSection(c, widths[size_t(c)]);

    auto* filters = new QHBoxLayout;
    filters->addWidget(ui::labelFor(QStringLiteral("方向"), directionList, this));
    filters->addWidget(directionList);
    filters->addSpacing(8);
    filters->addWidget(ui::labelFor(QStringLiteral("地址"), addressList, this));
    filters->addWidget(addressList);
    filters->addSpacing(8);
    filters->addWidget(errorsOnlyBox);
    filters->addStretch(1);
    for (QPushButton* b : {pauseButton, clearButton, copyButton, saveButton})
        filters->addWidget(b);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(summaryLabel);
    bottom->addStretch(1);
    bottom->addWidget(noteLabel);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(filters);
    outer->addWidget(table, 1);
    outer->addLayout(bottom);
    ui::pressButtonsWithEnter(this);
    ui::leaveTablesWithTab(this);
    ui::closeWithEscape(this);
    ui::scrollWhenTooSmall(this);
    resize(1100, 520);
}

TrafficFilter& TrafficWindow::filter() {
    return *m_filter;
}

bool TrafficWindow::paused() const {
    return pauseButton->isChecked();
}

void TrafficWindow::refillAddresses() {
    const int chosen = m_filter->address();
    const QSignalBlocker quiet(addressList);
    addressList->clear();
    addressList->addItem(QStringLiteral("全部"), -1);
    for (int a : m_log.addresses())
        addressList->addItem(QString::number(a), a);
    const int at = addressList->findData(chosen);
    addressList->setCurrentIndex(at >= 0 ? at : 0);
    if (at < 0) {
        m_filter->setAddress(-1);
        followFilter();
    }
}

void TrafficWindow::followFilter() {
    const bool wasFiltering = m_shown->sourceModel() != &m_log;
    m_shown->follow();
    showSummary();
    if (wasFiltering != (m_shown->sourceModel() != &m_log) && !paused() && isVisible())
        table->scrollToBottom();
}

void TrafficWindow::followNewRows() {
    showSummary();
    if (!paused() && isVisible())
        table->scrollToBottom();
}

void TrafficWindow::showSummary() {
    const int all = m_log.rowCount();
    const int shown = m_shown->rowCount();
    summaryLabel->setText(shown == all
                              ? QStringLiteral("共 %1 行").arg(all)
                              : QStringLiteral("共 %1 行，显示 %2 行").arg(all).arg(shown));
}

void TrafficWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!paused())
        table->scrollToBottom();
}

QString TrafficWindow::selectedText() const {
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows << m_shown->logRow(index.row());
    std::sort(rows.begin(), rows.end());
    return trafficRowsText(m_log, rows, TrafficFormat::Text, false);
}

void TrafficWindow::copySelection() {
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TrafficWindow::save() {
    const SaveTarget target = m_chooseSave(this);
    if (target.path.isEmpty())
        return;
    QList<int> rows;
    rows.reserve(m_shown->rowCount());
    for (int r = 0; r < m_shown->rowCount(); ++r)
        rows << m_shown->logRow(r);
    const QString error = saveTrafficRows(target.path, m_log, rows, target.format);
    noteLabel->setText(error.isEmpty()
                           ? QStringLiteral("已保存 %1 行到 %2").arg(rows.size()).arg(target.path)
                           : error);
}

} // namespace qrx
