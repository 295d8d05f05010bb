#pragma once

#include <QWidget>

class QLineEdit;

namespace qrx {
class ParameterWindowController;

// The common part of the control-parameter and alarm windows: the reply
// counter and the status, sent and received boxes, showing and hiding as the
// line comes and goes, the close box as "返 回", and the activation that
// restores a chosen file.
class ParameterWindow : public QWidget {
    Q_OBJECT
public:
    explicit ParameterWindow(ParameterWindowController& controller, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

    ParameterWindowController& m_controller;
    QLineEdit* sentBox;       // "发送命令"
    QLineEdit* statusBox;     // "状态信息"
    QLineEdit* receivedBox;   // "接收命令"
    QLineEdit* replyCountBox; // "通讯次数"
};

} // namespace qrx
