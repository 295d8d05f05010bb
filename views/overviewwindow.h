#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace qrx {
class OverviewController;

// The overview's tiles as a list model, one row per module: what each tile
// shows, in roles that the tiles' painter, screen readers and tests read.
class OverviewModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        AddressRole = Qt::UserRole + 1, // int
        ProtocolRole,                   // "RTU" / "ASCII"
        ModelRole,                      // identification text, or "型号未知"
        OnlineRole,                     // bool: answering now, and polled of late
        StatusTextRole,                 // "在线 3秒前", "无新读数 40秒前", "等待应答"
        AgeMsRole,                      // qint64, -1 before the first reading
        ReadingTextsRole,      // QStringList: channels 0..7, then the cold junction ("" none)
        ReadingColorsRole,     // QVariantList of QColor: each reading's background
        ReadingTextColorsRole, // QVariantList of QColor: each reading's text
        InputsRole,            // QVariantList of bool: inputs 0..3
        OutputsRole,           // QVariantList of bool: outputs 0..8 and the control output
        AlarmTextRole,         // "上限报警 通道2；下限报警 通道5", or ""
        // QStringList: channels 0..7 converted with the module's scale and
        // unit ("12.5 °C"), "" where the line's setup gives it neither
        ConvertedTextsRole,
    };

    // Reading backgrounds: an upper-limit alarm red, a lower-limit alarm
    // blue, none plain; the readings of a module offline or not polled of
    // late greyed.
    static QColor upperAlarmColor() { return QColor(255, 0, 0); }
    static QColor lowerAlarmColor() { return QColor(0, 0, 255); }
    static QColor plainColor() { return QColor(255, 255, 255); }
    static QColor greyedColor() { return QColor(224, 224, 224); }

    explicit OverviewModel(OverviewController& overview, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The whole tile in words, as a screen reader says it.
    QString tileText(int row) const;

private:
    OverviewController& m_overview;
};

// "总览": the tiles of every module on the console's line, reflowing with
// the window's width. Double-click or Enter on a tile runs the console on
// that module; closing the window hands the line back to the console.
class OverviewWindow final : public QWidget {
    Q_OBJECT
public:
    explicit OverviewWindow(OverviewController& overview, QWidget* parent = nullptr);

    OverviewModel& model() { return *m_model; }
    QListView* tiles() const { return tileView; }
    // Tile size, for layouts and tests.
    static QSize tileSize();

    // Opens the overview on the console's line (the window shows the reason
    // when it cannot).
    void start();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void restart();
    void repaintAges();
    void showMessage(const QString& text);

    OverviewController& m_overview;
    OverviewModel* m_model = nullptr;
    QLineEdit* modulesBox = nullptr;
    QComboBox* paceList = nullptr;
    QPushButton* restartButton = nullptr;
    QPushButton* returnButton = nullptr;
    QLabel* messageLabel = nullptr;
    QListView* tileView = nullptr;
};

} // namespace qrx
