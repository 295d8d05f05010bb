#include "views/parameterwindow.h"

#include "controllers/parameterwindowcontroller.h"
#include "views/widgets.h"

#include <QCloseEvent>
#include <QLineEdit>

namespace qrx {

ParameterWindow::ParameterWindow(ParameterWindowController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    // The boxes start out showing their own names, as the windows always have.
    int i = 1;
    for (QLineEdit** box : {&sentBox, &statusBox, &receivedBox, &replyCountBox}) {
        const QString name = QStringLiteral("Text%1").arg(i++);
        *box = new QLineEdit(name, this);
        (*box)->setObjectName(name);
        (*box)->setReadOnly(true);
    }
    auto* c = &m_controller;
    connect(c, &LineController::statusChanged, statusBox,
            [this](const QString& t) { ui::showText(statusBox, t); });
    connect(c, &LineController::sentFrameChanged, sentBox,
            [this](const QString& t) { ui::showText(sentBox, t); });
    connect(c, &LineController::receivedFrameChanged, receivedBox,
            [this](const QString& t) { ui::showText(receivedBox, t); });
    connect(c, &LineController::replyCountChanged, replyCountBox,
            [this](qint32 n) { ui::showText(replyCountBox, QString::number(n)); });
    connect(c, &ParameterWindowController::opened, this, [this] {
        show();
        raise();
    });
    connect(c, &ParameterWindowController::handedBack, this, &QWidget::hide);
    connect(c, &ParameterWindowController::fileRequested, this, &QWidget::hide);
}

void ParameterWindow::closeEvent(QCloseEvent* event) {
    // The close box does what "返 回" does: the console comes back and owns
    // the line again.
    event->ignore();
    m_controller.returnToConsole();
}

void ParameterWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QMetaObject::invokeMethod(
        this, [this] { m_controller.activated(); }, Qt::QueuedConnection);
}

bool ParameterWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        m_controller.activated();
    return QWidget::event(event);
}

} // namespace qrx
