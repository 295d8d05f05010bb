#include "controllers/parameterwindowcontroller.h"

#include "model/filehandback.h"

namespace qrx {

ParameterWindowController::ParameterWindowController(const PortFactory& ports,
                                                     ModuleDirectory& modules, Prompts& prompts,
                                                     FileHandBack& files, QObject* parent)
    : LineController(ports, modules, parent), m_prompts(prompts), m_handBack(files) {
    m_readAll.setTimerType(Qt::PreciseTimer);
    m_readAll.setInterval(150);
    m_end.setInterval(100);
    m_end.setSingleShot(true);
    connect(&m_readAll, &QTimer::timeout, this, [this] { readAllStep(); });
    connect(&m_end, &QTimer::timeout, this, [this] {
        m_end.stop();
        handBack();
    });
}

void ParameterWindowController::open(int readAllIntervalMs, const QString& portName,
                                     const QString& settings) {
    // The console's current choice of port and speed, at every opening, so the
    // window never talks on a port the console has since left.
    master().configure(portName, settings);
    // A second pass of a return still pending would hide the window and
    // close its port just after this opening.
    m_end.stop();
    Q_EMIT opened();
    m_readAll.setInterval(readAllIntervalMs);
    m_readAll.start();
}

void ParameterWindowController::returnToConsole() {
    m_end.start();
    m_readAll.stop();
    m_readAllIndex = 0;
    handBack();
}

void ParameterWindowController::handBack() {
    master().close();
    Q_EMIT handedBack();
}

void ParameterWindowController::handleReply(const Reply& reply) {
    clearStatus();
    decode(reply);
}

bool ParameterWindowController::stopAfterFailure() {
    // One message, not one per tick: the read-all sequence stops. A button
    // sends again, and its request opens the port again.
    const bool wasReading = m_readAll.isActive();
    m_readAll.stop();
    return wasReading;
}

QString ParameterWindowController::stoppedText() const {
    return QStringLiteral("，读取已停止");
}

void ParameterWindowController::requestFile(qint16 requester) {
    m_handBack.FileRequester = requester;
    Q_EMIT fileRequested();
}

} // namespace qrx
