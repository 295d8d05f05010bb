#pragma once

#include "model/trafficlog.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace qrx {

class ShownTraffic;

// "通讯监视": the frames of the console's line and of the parameter windows'
// lines as a table, newest at the bottom, with filters by direction, by
// address and for errors only; "暂停" keeps the rows coming but the table
// where it is; "清除", "复制" (the selected rows) and "保存" (the rows shown,
// as text or CSV).
class TrafficWindow final : public QWidget {
    Q_OBJECT
public:
    explicit TrafficWindow(TrafficLog& log, QWidget* parent = nullptr);

    // Where "保存" writes and in which format; an empty path: cancelled.
    struct SaveTarget {
        QString path;
        TrafficFormat format = TrafficFormat::Text;
    };
    using SaveChooser = std::function<SaveTarget(QWidget* parent)>;
    // A file dialog unless set otherwise.
    void setSaveChooser(SaveChooser chooser) { m_chooseSave = std::move(chooser); }

    TrafficFilter& filter();
    bool paused() const;
    // The selected rows as "复制" puts them on the clipboard.
    QString selectedText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildWindow();
    void refillAddresses();
    void followFilter();
    void followNewRows();
    void showSummary();
    void copySelection();
    void save();

    TrafficLog& m_log;
    TrafficFilter* m_filter = nullptr;
    ShownTraffic* m_shown = nullptr;
    SaveChooser m_chooseSave;

    QComboBox* directionList = nullptr;
    QComboBox* addressList = nullptr;
    QCheckBox* errorsOnlyBox = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* clearButton = nullptr;
    QPushButton* copyButton = nullptr;
    QPushButton* saveButton = nullptr;
    QLabel* summaryLabel = nullptr;
    QLabel* noteLabel = nullptr;
    QTableView* table = nullptr;
};

} // namespace qrx
