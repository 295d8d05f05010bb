/*
 * Shows every module on the console's line as a grid of painted tiles. OverviewModel turns each
 * row of OverviewController into roles: address, protocol, status text, reading texts and colours,
 * and lamp states. TileDelegate paints a tile from those roles, and TileView tells it when a
 * repaint covers only status lines, so that the delegate redraws just that line. OverviewWindow
 * owns the model and the view, hands the typed module text and the pace to the controller on
 * restart, and chooses a module on double-click or Enter. On each agesChanged it asks the viewport
 * to repaint only the visible status lines, while modulesReset and moduleChanged reset the model
 * or refresh one row.
 */
#include "views/overviewwindow.h"

#include "controllers/overviewcontroller.h"
#include "model/linesetup.h"
#include "views/accessibility.h"
#include "views/widgets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace qrx {

namespace {

// The size that every tile reports through sizeHint.
constexpr int TileWidth = 300;
constexpr int TileHeight = 150;
// The window's starting size counts one TileSpacing per tile, while the view is given half of it
// as its spacing.
constexpr int TileSpacing = 6;

// Indices 0..7 name a channel, and any index of 8 or more names the cold junction, which is the
// ninth entry of the reading lists: 3 gives "通道3" and 8 gives "冷端".
QString channelName(int k) {
    return k < 8 ? QStringLiteral("通道%1").arg(k) : QStringLiteral("冷端");
}

// The inside of a tile and the height of its text lines.
QRect tileInner(const QRect& tile) {
    // The first inset is the 2-pixel margin that paint uses for the rounded border, and the second
    // is the text padding. A 300×150 tile at (0,0) gives an inner area of 280×136 starting at
    // (10,7).
    return tile.adjusted(2, 2, -2, -2).adjusted(8, 5, -8, -5);
}
int tileLine(const QFontMetrics& fm) {
    // The header, the status line and the lamp row each take one such line.
    return fm.height() + 2;
}
// The status line of a tile (what the age changes).
QRect statusLine(const QRect& tile, const QFontMetrics& fm) {
    // The second text line, under the header. The delegate, onlyStatusLines and repaintAges all
    // find it through this function, so they agree on which pixels an age update covers.
    const QRect inner = tileInner(tile);
    return QRect(inner.left(), inner.top() + tileLine(fm), inner.width(), tileLine(fm));
}

// The tiles' list: Enter on a tile chooses it, as a double-click does.
class TileView final : public QListView {
public:
    using QListView::QListView;

    // True while the view repaints nothing but tiles' status lines (the
    // ages going by): the tiles then draw that line alone.
    bool paintingStatusLines() const { return m_statusLines; }

protected:
    // The flag is set only for the base class's paint, so the delegate calls made inside it see
    // it. It is cleared afterwards so that any later repaint draws whole tiles.
    void paintEvent(QPaintEvent* event) override {
        m_statusLines = onlyStatusLines(event->region());
        QListView::paintEvent(event);
        m_statusLines = false;
    }

    // Enter or Return emits activated, which the window connects to choose. Without a current tile
    // the key falls through to the base class.
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            currentIndex().isValid()) {
            Q_EMIT activated(currentIndex());
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    // Every rectangle of the dirty region must lie wholly inside some tile's status line. A single
    // rectangle outside all of them, or an empty region, means a full paint. Each rectangle is
    // tested against every row, and a view without a model counts as zero rows.
    bool onlyStatusLines(const QRegion& region) const {
        const QFontMetrics fm(font());
        const int rows = model() ? model()->rowCount() : 0;
        for (const QRect& r : region) {
            bool inside = false;
            for (int row = 0; row < rows && !inside; ++row)
                inside = statusLine(visualRect(model()->index(row, 0)), fm).contains(r);
            if (!inside)
                return false;
        }
        return !region.isEmpty();
    }

    bool m_statusLines = false;
};

// One tile: address, protocol and model; online or offline with the age of
// the last reading; the eight channels and the cold junction on their alarm
// colours; the inputs and outputs as small lamps.
class TileDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Every tile is the same fixed size, whatever the option says, and the view relies on this
    // through its uniform item sizes.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return OverviewWindow::tileSize();
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Online here already excludes stale modules, because the model works out OnlineRole.
        const bool online = index.data(OverviewModel::OnlineRole).toBool();
        // This is null when the delegate paints for a widget that is not a TileView, and then the
        // whole tile is drawn.
        const auto* view = dynamic_cast<const TileView*>(option.widget);
        // This is the age-only path. The old status text is erased with the tile's own background,
        // and then the lamp and the words are redrawn, while the border and the readings are left
        // as they were.
        if (view && view->paintingStatusLines()) {
            const QFontMetrics fm(option.font);
            const QRect line = statusLine(option.rect, fm);
            p->save();
            p->setRenderHint(QPainter::Antialiasing, true);
            // These are the same two backgrounds that the full tile uses, so the patch does not
            // show.
            p->fillRect(line, online ? QColor(250, 250, 250) : QColor(238, 238, 238));
            paintStatus(p, option, index, line.top(), online);
            p->restore();
            return;
        }
        p->save();
        p->setRenderHint(QPainter::Antialiasing, true);
        // A 2-pixel inset keeps the 3-pixel border pen, which is centred on the edge, inside the
        // tile's rectangle.
        const QRect r = option.rect.adjusted(2, 2, -2, -2);
        const bool selected = option.state & QStyle::State_Selected;
        const bool focused = option.state & QStyle::State_HasFocus;
        // A selected tile gets the highlight colour at width 3. A focused but unselected tile
        // stays grey at width 3, and any other tile is grey at width 1.
        p->setPen(QPen(selected ? option.palette.highlight().color() : QColor(150, 150, 150),
                       selected || focused ? 3 : 1));
        p->setBrush(online ? QColor(250, 250, 250) : QColor(238, 238, 238));
        p->drawRoundedRect(r, 5, 5);

        const QRect inner = tileInner(option.rect);
        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics fm(option.font);
        const int line = tileLine(fm);
        // Header.
        p->setPen(online ? Qt::black : QColor(110, 110, 110));
        p->setFont(bold);
        // The address and the protocol are drawn bold on the left, and the model is drawn in the
        // normal font, right-aligned in the same line rectangle.
        const QString head = QStringLiteral("模块 %1  %2")
                                 .arg(index.data(OverviewModel::AddressRole).toInt())
                                 .arg(index.data(OverviewModel::ProtocolRole).toString());
        p->drawText(QRect(inner.left(), inner.top(), inner.width(), line), Qt::AlignLeft, head);
        p->setFont(option.font);
        p->drawText(QRect(inner.left(), inner.top(), inner.width(), line), Qt::AlignRight,
                    index.data(OverviewModel::ModelRole).toString());
        // Status: a lamp and the words.
        const int statusTop = inner.top() + line;
        paintStatus(p, option, index, statusTop, online);
        // Readings: two rows of five cells.
        const QStringList texts = index.data(OverviewModel::ReadingTextsRole).toStringList();
        const QVariantList backs = index.data(OverviewModel::ReadingColorsRole).toList();
        const QVariantList fores = index.data(OverviewModel::ReadingTextColorsRole).toList();
        const QStringList converted = index.data(OverviewModel::ConvertedTextsRole).toStringList();
        // With an inner width of 280 each cell is 56 wide and is drawn 3 px narrower, which leaves
        // a gap between cells. Each cell is two font lines plus 2 tall.
        const int cellTop = statusTop + line + 2;
        const int cellW = inner.width() / 5;
        const int cellH = 2 * fm.height() + 2;
        QFont small = option.font;
        // The channel labels and the converted values use 80 % of the tile's point size.
        small.setPointSizeF(option.font.pointSizeF() * 0.8);
        for (int k = 0; k < texts.size(); ++k) {
            // Column k % 5 and row k / 5: reading 7 goes to column 2 of row 1, and the cold
            // junction (k = 8) goes to column 3. The ninth cell stays empty because there are nine
            // readings.
            const QRect cell(inner.left() + (k % 5) * cellW, cellTop + (k / 5) * (cellH + 2),
                             cellW - 3, cellH);
            p->setPen(QColor(190, 190, 190));
            // value() gives an empty QVariant past the end of the list, so a short colour list
            // does not index out of range.
            p->setBrush(backs.value(k).value<QColor>());
            p->drawRect(cell);
            const QColor fore = fores.value(k).value<QColor>();
            p->setPen(fore);
            p->setFont(small);
            // The channel number or "冷端" goes top-left, the converted value top-right, and the raw
            // reading in bold bottom-right.
            p->drawText(cell.adjusted(3, 1, -3, 0), Qt::AlignLeft | Qt::AlignTop,
                        k < 8 ? QString::number(k) : QStringLiteral("冷端"));
            // The converted reading with its unit, beside the raw one.
            if (!converted.value(k).isEmpty())
                p->drawText(cell.adjusted(3, 1, -3, 0), Qt::AlignRight | Qt::AlignTop,
                            converted[k]);
            p->setFont(bold);
            p->drawText(cell.adjusted(3, 0, -3, -1), Qt::AlignRight | Qt::AlignBottom,
                        texts[k].isEmpty() ? QStringLiteral("—") : texts[k]);
        }
        p->setFont(option.font);
        // Lamps: inputs, then outputs.
        const int lampTop = cellTop + 2 * (cellH + 2) + 3;
        int x = inner.left();
        // x is shared by both calls, so the outputs follow the inputs on the same row. A caption
        // is its text width plus 4, each lamp is a 10 px circle on a 13 px step, and each group is
        // followed by a 10 px gap.
        auto lamps = [&](const QString& caption, const QVariantList& states, const QColor& on) {
            p->setPen(online ? Qt::black : QColor(110, 110, 110));
            const int w = fm.horizontalAdvance(caption) + 4;
            p->drawText(QRect(x, lampTop, w, line), Qt::AlignLeft | Qt::AlignVCenter, caption);
            x += w;
            for (const QVariant& s : states) {
                p->setPen(QColor(100, 100, 100));
                p->setBrush(s.toBool() ? on : ui::paletteColor(ui::OffColor));
                // The lamp is centred vertically in the text line.
                p->drawEllipse(QRect(x, lampTop + (line - 10) / 2, 10, 10));
                x += 13;
            }
            x += 10;
        };
        lamps(QStringLiteral("输入"), index.data(OverviewModel::InputsRole).toList(),
              ui::paletteColor(ui::InputOnColor));
        lamps(QStringLiteral("输出"), index.data(OverviewModel::OutputsRole).toList(),
              ui::paletteColor(ui::OutputOnColor));
        p->restore();
    }

private:
    // This works out the inner area and the line height from the option itself, so the age-only
    // path and the full paint place the lamp and the text identically. The text starts 16 px in,
    // past the 10 px lamp.
    static void paintStatus(QPainter* p, const QStyleOptionViewItem& option,
                            const QModelIndex& index, int top, bool online) {
        const QRect inner = tileInner(option.rect);
        const int line = tileLine(QFontMetrics(option.font));
        p->setPen(Qt::NoPen);
        p->setBrush(online ? QColor(0, 200, 0) : QColor(160, 160, 160));
        p->drawEllipse(QRect(inner.left(), top + (line - 10) / 2, 10, 10));
        p->setPen(online ? Qt::black : QColor(110, 110, 110));
        p->setFont(option.font);
        p->drawText(QRect(inner.left() + 16, top, inner.width() - 16, line), Qt::AlignLeft,
                    index.data(OverviewModel::StatusTextRole).toString());
    }
};

} // namespace

// ---------------------------------------------------------------- the model

OverviewModel::OverviewModel(OverviewController& overview, QObject* parent)
    : QAbstractListModel(parent), m_overview(overview) {
    // A full reset is used because the number of modules can change.
    connect(&overview, &OverviewController::modulesReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // Rows beyond the model's count are ignored.
    connect(&overview, &OverviewController::moduleChanged, this, [this](int row) {
        if (row < rowCount())
            Q_EMIT dataChanged(index(row), index(row));
    });
    // The ages are worked out when asked for: a second going by changes no
    // data the view must lay out again (the window repaints the status lines).
}

// This is a flat list, so any valid parent has no children.
int OverviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_overview.count();
}

// This keeps the base class's names and adds one name per custom role.
QHash<int, QByteArray> OverviewModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(AddressRole, "address");
    names.insert(ProtocolRole, "protocol");
    names.insert(ModelRole, "model");
    names.insert(OnlineRole, "online");
    names.insert(StatusTextRole, "statusText");
    names.insert(AgeMsRole, "ageMs");
    names.insert(ReadingTextsRole, "readingTexts");
    names.insert(ReadingColorsRole, "readingColors");
    names.insert(ReadingTextColorsRole, "readingTextColors");
    names.insert(InputsRole, "inputs");
    names.insert(OutputsRole, "outputs");
    names.insert(AlarmTextRole, "alarmText");
    return names;
}

QVariant OverviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const OverviewModule& m = m_overview.module(row);
    // A tile not polled for a while is grey, whatever its last status said.
    const bool stale = m_overview.stale(row);
    // If a status is not Stale and is none of Online, Offline or LineDown, the tile is neither
    // online nor greyed.
    const bool online = m.status == LinePoller::Status::Online && !stale;
    const bool greyed = stale || m.status == LinePoller::Status::Offline ||
                        m.status == LinePoller::Status::LineDown;
    switch (role) {
    // Screen readers get the whole tile as one sentence.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return tileText(row);
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole:
    // With upper alarms on channel 2 and lower alarms on channel 5 this gives "上限报警 通道2；下限报警 通道5".
    // It is empty while the module's state is unknown or nothing is alarmed.
    case AlarmTextRole: {
        QStringList parts;
        QStringList upper, lower;
        for (int c = 0; c < 8 && m.stateKnown; ++c) {
            if (m.upper[size_t(c)])
                upper << channelName(c);
            if (m.lower[size_t(c)])
                lower << channelName(c);
        }
        if (!upper.isEmpty())
            parts << QStringLiteral("上限报警 ") + upper.join(QLatin1Char(' '));
        if (!lower.isEmpty())
            parts << QStringLiteral("下限报警 ") + lower.join(QLatin1Char(' '));
        return parts.join(QStringLiteral("；"));
    }
    case AddressRole:
        return int(m.address);
    case ProtocolRole:
        return m.ascii ? QStringLiteral("ASCII") : QStringLiteral("RTU");
    case ModelRole: {
        // The model is the first space-separated word of the identification, for example the text
        // before the first blank.
        const QString id = m.identification.section(QLatin1Char(' '), 0, 0);
        return id.isEmpty() ? QStringLiteral("型号未知") : id;
    }
    case OnlineRole:
        return online;
    case StatusTextRole:
        return m_overview.statusText(row);
    case AgeMsRole:
        return m_overview.ageMs(row);
    // There are always nine entries. Channels at or beyond channelCount are empty, so a module
    // with channelCount 4 leaves entries 4 to 7 empty. The last entry is the aux value when there
    // is one.
    case ReadingTextsRole: {
        QStringList texts;
        for (int c = 0; c < 8; ++c)
            texts << (c < m.channelCount ? QString::number(m.channels[size_t(c)]) : QString());
        texts << (m.aux ? QString::number(*m.aux) : QString());
        return texts;
    }
    case ConvertedTextsRole: {
        QStringList texts;
        for (int c = 0; c < 8; ++c)
            texts << (c < m.channelCount ? convertedText(m.settings, c, m.channels[size_t(c)])
                                         : QString());
        return texts;
    }
    // One loop serves both roles and keeps either the background or the text colour. Greyed wins
    // over any alarm, and an upper alarm wins over a lower one. The ninth entry, the cold
    // junction, is never alarm-coloured.
    case ReadingColorsRole:
    case ReadingTextColorsRole: {
        QVariantList colours;
        for (int k = 0; k < 9; ++k) {
            const bool up = k < 8 && m.stateKnown && m.upper[size_t(k)];
            const bool low = k < 8 && m.stateKnown && m.lower[size_t(k)];
            QColor back = plainColor();
            QColor fore = Qt::black;
            if (greyed) {
                back = greyedColor();
                fore = QColor(128, 128, 128);
            } else if (up) {
                back = upperAlarmColor();
                fore = Qt::white;
            } else if (low) {
                back = lowerAlarmColor();
                fore = Qt::white;
            }
            colours << (role == ReadingColorsRole ? back : fore);
        }
        return colours;
    }
    // Each element of the array gives one bool, and an element that is not zero counts as on.
    case InputsRole: {
        QVariantList on;
        for (quint8 s : m.inputs)
            on << bool(s);
        return on;
    }
    case OutputsRole: {
        QVariantList on;
        for (quint8 s : m.outputs)
            on << bool(s);
        return on;
    }
    default:
        return {};
    }
}

// This builds "模块 addr protocol model；status；readings；inputs；outputs". A reading looks like "通道2
// 1234（12.5 °C） 上限报警", and empty readings are left out.
QString OverviewModel::tileText(int row) const {
    const OverviewModule& m = m_overview.module(row);
    const QModelIndex i = index(row);
    QStringList parts;
    parts << QStringLiteral("模块 %1 %2 %3")
                 .arg(m.address)
                 .arg(data(i, ProtocolRole).toString(), data(i, ModelRole).toString());
    parts << m_overview.statusText(row);
    const QStringList texts = data(i, ReadingTextsRole).toStringList();
    const QStringList converted = data(i, ConvertedTextsRole).toStringList();
    QStringList readings;
    for (int k = 0; k < texts.size(); ++k) {
        if (texts[k].isEmpty())
            continue;
        QString t = channelName(k) + QLatin1Char(' ') + texts[k];
        if (!converted.value(k).isEmpty())
            t += QStringLiteral("（%1）").arg(converted[k]);
        if (k < 8 && m.stateKnown && m.upper[size_t(k)])
            t += QStringLiteral(" 上限报警");
        if (k < 8 && m.stateKnown && m.lower[size_t(k)])
            t += QStringLiteral(" 下限报警");
        readings << t;
    }
    if (!readings.isEmpty())
        parts << readings.join(QStringLiteral("，"));
    // The inputs are described only once the module's state is known, but the outputs always are.
    if (m.stateKnown) {
        QStringList on;
        for (int k = 0; k < 4; ++k)
            if (m.inputs[size_t(k)])
                on << QString::number(k);
        parts << (on.isEmpty() ? QStringLiteral("输入全断")
                               : QStringLiteral("输入接通 ") + on.join(QLatin1Char(' ')));
    }
    QStringList out;
    for (int k = 0; k < 9; ++k)
        if (m.outputs[size_t(k)])
            out << QString::number(k);
    // Output 9 is named "控温" rather than given a number.
    if (m.outputs[9])
        out << QStringLiteral("控温");
    parts << (out.isEmpty() ? QStringLiteral("输出全断")
                            : QStringLiteral("输出接通 ") + out.join(QLatin1Char(' ')));
    return parts.join(QStringLiteral("；"));
}

// ---------------------------------------------------------------- the window

QSize OverviewWindow::tileSize() {
    // Both values come from the same constants that size the window.
    return {TileWidth, TileHeight};
}

OverviewWindow::OverviewWindow(OverviewController& overview, QWidget* parent)
    : QWidget(parent), m_overview(overview) {
    setObjectName(QStringLiteral("Overview"));
    setWindowTitle(QStringLiteral("总览"));
    m_model = new OverviewModel(overview, this);

    modulesBox = new QLineEdit(this);
    modulesBox->setObjectName(QStringLiteral("OverviewModules"));
    modulesBox->setPlaceholderText(
        QStringLiteral("空：扫描到的全部模块；或如 1,3,5-9 或 1-4:rtu,17:ascii"));
    // The boxes start from the controller's current module text and pace, and index 1 of the pace
    // list means Fast.
    modulesBox->setText(overview.moduleText());
    paceList = new QComboBox(this);
    paceList->setObjectName(QStringLiteral("OverviewPace"));
    paceList->addItems({QStringLiteral("正常"), QStringLiteral("尽快")});
    paceList->setCurrentIndex(overview.pace() == OverviewController::Pace::Fast ? 1 : 0);
    restartButton = new QPushButton(QStringLiteral("重新开始"), this);
    ui::name(restartButton, QStringLiteral("OverviewRestart"), QStringLiteral("重新开始"));
    returnButton = new QPushButton(QStringLiteral("返 回"), this);
    ui::name(returnButton, QStringLiteral("OverviewReturn"), QStringLiteral("返回"));
    messageLabel = new QLabel(this);
    ui::name(messageLabel, QStringLiteral("OverviewMessage"), QStringLiteral("总览信息"));
    ui::offerText(messageLabel);
    messageLabel->setWordWrap(true);

    tileView = new TileView(this);
    ui::name(tileView, QStringLiteral("OverviewTiles"), QStringLiteral("模块总览"));
    tileView->setAccessibleDescription(QStringLiteral("双击或按回车：控制台改为轮询该模块"));
    // Icon mode with left-to-right wrapping and Adjust lets the tiles reflow whenever the width
    // changes, and Static stops the tiles from being dragged.
    tileView->setViewMode(QListView::IconMode);
    tileView->setFlow(QListView::LeftToRight);
    tileView->setWrapping(true);
    tileView->setResizeMode(QListView::Adjust);
    tileView->setMovement(QListView::Static);
    tileView->setUniformItemSizes(true);
    tileView->setSpacing(TileSpacing / 2);
    tileView->setSelectionMode(QAbstractItemView::SingleSelection);
    tileView->setItemDelegate(new TileDelegate(tileView));
    tileView->setModel(m_model);

    auto* top = new QHBoxLayout;
    top->addWidget(ui::labelFor(QStringLiteral("模块地址"), modulesBox, this));
    top->addWidget(modulesBox, 1);
    top->addWidget(ui::labelFor(QStringLiteral("轮询速度"), paceList, this));
    top->addWidget(paceList);
    top->addWidget(restartButton);
    top->addWidget(returnButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(messageLabel);
    layout->addWidget(tileView, 1);

    connect(restartButton, &QPushButton::clicked, this, &OverviewWindow::restart);
    connect(modulesBox, &QLineEdit::returnPressed, this, &OverviewWindow::restart);
    connect(returnButton, &QPushButton::clicked, this, &QWidget::close);
    // Both routes run the console on the chosen row.
    connect(tileView, &QListView::activated, this,
            [this](const QModelIndex& index) { m_overview.choose(index.row()); });
    connect(tileView, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { m_overview.choose(index.row()); });
    connect(&overview, &OverviewController::message, this, &OverviewWindow::showMessage);
    connect(&overview, &OverviewController::agesChanged, this, &OverviewWindow::repaintAges);
    // Hiding does not send a close event, so closeEvent does not call the controller's close a
    // second time when the controller closes first.
    connect(&overview, &OverviewController::closed, this, &QWidget::hide);
    // An old error is cleared and the window is brought to the front.
    connect(&overview, &OverviewController::opened, this, [this] {
        showMessage(QString());
        show();
        raise();
        activateWindow();
    });
    // This connection was made after the model's own, so the model has already reset by then.
    // Selecting the first tile gives Enter a current index to act on.
    connect(&overview, &OverviewController::modulesReset, this, [this] {
        if (m_model->rowCount() > 0 && !tileView->currentIndex().isValid())
            tileView->setCurrentIndex(m_model->index(0));
    });

    ui::pressButtonsWithEnter(this);
    ui::leaveTablesWithTab(this);
    ui::closeWithEscape(this);
    // Six tiles across and five down, as far as the screen has room for
    // them (see ui::placeOnScreen); the tiles wrap to the width there is.
    resize(6 * (TileWidth + TileSpacing) + 40, 5 * (TileHeight + TileSpacing) + 120);
}

// open is tried only once the module text has been accepted. On either failure the window shows
// itself with the reason, and on success it waits for the controller's opened signal.
void OverviewWindow::start() {
    QString error;
    if (!m_overview.setModuleText(modulesBox->text(), &error) || !m_overview.open(&error)) {
        showMessage(error);
        show();
        raise();
    }
}

// The pace is set even when the module text is then rejected. The message is cleared first so that
// only a new error stays on screen.
void OverviewWindow::restart() {
    QString error;
    m_overview.setPace(paceList->currentIndex() == 1 ? OverviewController::Pace::Fast
                                                     : OverviewController::Pace::Normal);
    if (!m_overview.setModuleText(modulesBox->text(), &error)) {
        showMessage(error);
        return;
    }
    showMessage(QString());
    if (!m_overview.restart(&error))
        showMessage(error);
}

// Each update covers exactly one status line, so TileView sees a region made only of status lines
// and the delegate takes its short path. If the region that arrives covers more than that, the
// tiles are painted whole.
void OverviewWindow::repaintAges() {
    // Only each tile's status line: the rest of the tile is as it was.
    const QFontMetrics fm(tileView->font());
    const QRect visible = tileView->viewport()->rect();
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QRect tile = tileView->visualRect(m_model->index(r));
        // Tiles scrolled out of sight are skipped.
        if (tile.intersects(visible))
            tileView->viewport()->update(statusLine(tile, fm));
    }
}

void OverviewWindow::showMessage(const QString& text) {
    ui::showLabelText(messageLabel, text);
    // An empty message hides the label, so it takes no room.
    messageLabel->setVisible(!text.isEmpty());
}

void OverviewWindow::closeEvent(QCloseEvent* event) {
    // The controller is told first, so that it hands the line back to the console before the
    // window goes.
    m_overview.close();
    event->accept();
}

} // namespace qrx
