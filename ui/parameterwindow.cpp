#include "ui/parameterwindow.h"

#include "link/texts.h"

#include <QCloseEvent>
#include <QLineEdit>

namespace qrx {

ParameterWindow::ParameterWindow(LinkState& link, SerialPort& port, ConsoleLine& console,
                                 Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_link(link), m_dialogs(dialogs), m_console(console), m_session(link, port) {
    Text1 = new QLineEdit(QStringLiteral("Text1"), this);
    Text2 = new QLineEdit(QStringLiteral("Text2"), this);
    Text3 = new QLineEdit(QStringLiteral("Text3"), this);
    Text4 = new QLineEdit(QStringLiteral("Text4"), this);
    int i = 1;
    for (QLineEdit* box : {Text1, Text2, Text3, Text4}) {
        box->setObjectName(QStringLiteral("Text%1").arg(i++));
        box->setReadOnly(true);
    }
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(150);
    EndTimer.setInterval(100);
    EndTimer.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, [this] { readAllStep(); });
    connect(&EndTimer, &QTimer::timeout, this, &ParameterWindow::onEndTimer);
    connect(&m_session, &LinkSession::replyNotified, this, &ParameterWindow::onReply);
    connect(&m_session, &LinkSession::portLost, this, &ParameterWindow::stopForPortFailure);
}

void ParameterWindow::openFromConsole(int readAllIntervalMs) {
    // The console's current choice of port and speed, at every opening, so the
    // window never talks on a port the console has since left.
    m_session.configure(m_console.portName(), m_console.portSettings());
    // A second pass of a return still pending would hide the window and
    // close its port just after this opening.
    EndTimer.stop();
    show();
    raise();
    Timer1.setInterval(readAllIntervalMs);
    Timer1.start();
}

bool ParameterWindow::send() {
    const auto out = m_session.SendCommand();
    Text1->setText(out.shown);
    if (!out.sent)
        stopForPortFailure(out.error);
    return out.sent;
}

void ParameterWindow::stopForPortFailure(const QString& message) {
    // One message, not one per tick: the read-all sequence stops. A button
    // sends again, and its request opens the port again.
    const bool wasReading = Timer1.isActive();
    Timer1.stop();
    Text2->setText(wasReading ? message + QStringLiteral("，读取已停止") : message);
}

void ParameterWindow::onReply() {
    const auto reply = m_session.takeReply();
    Text4->setText(QString::number(m_session.replyCount()));
    Text3->setText(reply.shown);
    if (!reply.good) {
        Text2->setText(texts::crcError());
        return;
    }
    Text2->clear();
    decodeReply();
}

void ParameterWindow::returnToConsole() {
    EndTimer.start();
    Timer1.stop();
    resetReadAll();
    handBack();
}

void ParameterWindow::handBack() {
    m_session.closePort();
    hide();
    m_console.takeLineBack();
}

void ParameterWindow::onEndTimer() {
    EndTimer.stop();
    handBack();
}

void ParameterWindow::closeEvent(QCloseEvent* event) {
    // The close box does what "返 回" does: the console comes back and owns
    // the line again.
    event->ignore();
    returnToConsole();
}

void ParameterWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QMetaObject::invokeMethod(
        this, [this] { activated(); }, Qt::QueuedConnection);
}

bool ParameterWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        activated();
    return QWidget::event(event);
}

} // namespace qrx
