#include "controllers/linecontroller.h"

#include "model/moduledirectory.h"
#include "protocol/exceptions.h"
#include "protocol/texts.h"

#include <limits>

namespace qrx {

LineController::LineController(const PortFactory& ports, ModuleDirectory& modules, QObject* parent)
    : QObject(parent), m_modules(modules), m_master(ports) {
    // A reply is taken whole once its exchange's time on the wire is up, in
    // one wake-up rather than one for each piece the line delivers (four for
    // a model-3 reading at 38400); its values reach the window at most the
    // silence after it (3.5 characters, 1.75 ms above 19200 baud) later. A
    // module slower to answer than the line's time is read as it comes.
    m_master.setHoldInput(true);
    connect(&m_master, &Master::replied, this, &LineController::onReplied);
    // A refusal is said as soon as it has come, and stays until something
    // else is to be said: it counts as no reply, and ends the exchange.
    connect(&m_master, &Master::refused, this,
            [this](const Request&, quint8 code) { setStatus(refusalText(code)); });
    connect(&m_master, &Master::stale, this, &LineController::handleStale);
    connect(&m_master, &Master::lost, this, &LineController::stopForFailure);
}

void LineController::setStatus(const QString& text) {
    changeStatus(text, false);
}

void LineController::changeStatus(const QString& text, bool passing) {
    m_statusPassing = passing;
    if (m_statusSet && text == m_status)
        return;
    m_statusSet = true;
    m_status = text;
    Q_EMIT statusChanged(m_status);
}

bool LineController::send(const Request& request) {
    return send(request, m_modules.ascii());
}

bool LineController::send(const Request& request, bool ascii) {
    if (!request.status.isEmpty())
        changeStatus(request.status, true);
    const Master::Sent out = m_master.send(request, ascii);
    if (!m_sentSet || out.text != m_sent) {
        m_sentSet = true;
        m_sent = out.text;
        Q_EMIT sentFrameChanged(m_sent);
    }
    if (!out.ok)
        stopForFailure(out.error);
    return out.ok;
}

void LineController::onReplied(const Reply& reply) {
    notified(reply);
    if (!reply.good) {
        setStatus(texts::crcError());
        return;
    }
    handleReply(reply);
}

void LineController::notified(const Reply& reply) {
    if (m_replyCount < std::numeric_limits<qint32>::max())
        ++m_replyCount;
    Q_EMIT replyCountChanged(m_replyCount);
    const QString shown = frameText(m_master.framing(), reply.received);
    if (!m_receivedSet || shown != m_received) {
        m_receivedSet = true;
        m_received = shown;
        Q_EMIT receivedFrameChanged(m_received);
    }
}

void LineController::stopForFailure(const QString& message) {
    // One message, and nothing more is sent until the user asks again;
    // everything shown so far stays.
    const bool stopped = stopAfterFailure();
    setStatus(stopped ? message + stoppedText() : message);
}

} // namespace qrx
