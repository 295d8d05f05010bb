#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qrx {
class ParameterWindowController;

// The common part of the control-parameter and alarm windows: the reply
// counter and the status, sent and received boxes, showing and hiding as the
// line comes and goes, the close box as "返 回", and the activation that
// restores a chosen file. Also the controls of the runs that compare, write
// all blocks and put a file on many modules: their three buttons, and a
// panel with the progress, "停 止" and the result table, which the windows
// place. While a run lasts the rest of the window is disabled.
class ParameterWindow : public QWidget {
    Q_OBJECT
public:
    explicit ParameterWindow(ParameterWindowController& controller, QWidget* parent = nullptr);

    // The colour of a field that differs from the module.
    static QColor differenceColor();

    // The window it opens over (the console): each time it opens it is
    // placed over that window, wholly on the screen.
    void setHomeWindow(const QWidget* home) { m_home = home; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Esc does what "返 回" does (nothing while a run lasts).
    void keyPressEvent(QKeyEvent* event) override;

    // Called by a window once its controls are laid out: Enter presses a
    // focused button, and the content scrolls on a screen too small for it.
    void finishLayout();

    // Marks a field as differing from the module (a colour, and the module's
    // value as its tooltip), or clears the mark when `moduleText` is null.
    static void markField(QWidget* field, const QString& moduleText);
    // Shows the controller's differences() on the window's fields; a field
    // loses its mark as soon as its text changes.
    virtual void showDifferences() = 0;

    ParameterWindowController& m_controller;
    QLineEdit* sentBox;       // "发送命令"
    QLineEdit* statusBox;     // "状态信息"
    QLineEdit* receivedBox;   // "接收命令"
    QLineEdit* replyCountBox; // "通讯次数"

    QPushButton* compareButton;  // "对比模块"
    QPushButton* writeAllButton; // "全部写入"
    QPushButton* batchButton;    // "批量下发"
    QWidget* runPanel;           // progress, "停 止", results; hidden until the first run
    QLabel* progressText;
    QProgressBar* progressBar;
    QPushButton* stopButton; // "停 止"
    QTableWidget* resultTable;
    QPushButton* saveResultButton; // "保存结果"

private:
    void buildRunPanel();
    void onRunStarted();
    void onRunProgress(int done, int total, const QString& text);
    void onRunFinished();
    void askModules(const QString& file);

    QList<QPointer<QWidget>> m_disabledForRun;
    QPointer<const QWidget> m_home;
    QWidget* m_page = this; // where the window's controls sit (a scrolled page)
    QString m_lastModules;  // the module list of the last batch, proposed again
};

} // namespace qrx
