#pragma once

#include "transport/master.h"

#include <QObject>
#include <QString>

namespace qrx {
class ModuleDirectory;
class PortFactory;

// What the console and the two parameter windows have in common: a master
// on their own end of the line, talking to the module in the directory's
// current slot; the status, sent-frame and received-frame texts and the reply
// counter they show; the one reply path (count, show, check, then the
// controller's own decoding); a module's refusal said in the status; and the
// one way a port failure stops them.
class LineController : public QObject {
    Q_OBJECT
public:
    LineController(const PortFactory& ports, ModuleDirectory& modules, QObject* parent = nullptr);

    Master& master() { return m_master; }
    const Master& master() const { return m_master; }
    ModuleDirectory& modules() { return m_modules; }
    const ModuleDirectory& modules() const { return m_modules; }

    // What the window shows: "状态信息", "发送命令", "接收命令", "通讯次数".
    const QString& status() const { return m_status; }
    // The status says what is under way (a request's text, until its reply
    // or its time-out says what came of it), not what came of something.
    bool statusPassing() const { return m_statusPassing; }
    const QString& sentFrame() const { return m_sent; }
    const QString& receivedFrame() const { return m_received; }
    qint32 replyCount() const { return m_replyCount; }

Q_SIGNALS:
    void statusChanged(const QString& text);
    void sentFrameChanged(const QString& text);
    void receivedFrameChanged(const QString& text);
    void replyCountChanged(qint32 count);

protected:
    // Shows the request's status text (if it has one), sends it to the
    // module in the current slot and shows the frame. A port that cannot be
    // opened or written stops the controller with one message; false then.
    bool send(const Request& request);
    // The same to a module of the given protocol (a batch talks to others).
    bool send(const Request& request, bool ascii);
    void setStatus(const QString& text);
    void clearStatus() { setStatus(QString()); }

    // A reply passed its check.
    virtual void handleReply(const Reply& reply) = 0;
    // A frame that answered another request came (Master::stale): the
    // master's rule leaves it out of everything shown (the traffic monitor
    // lists it).
    virtual void handleStale(const Reply& frame, const QString& why) {
        Q_UNUSED(frame);
        Q_UNUSED(why);
    }
    // Counts a reply notification and shows the frame that came.
    void notified(const Reply& reply);
    // Stops whatever sends on its own after a port failure; true when
    // something was running, so the message says it stopped.
    virtual bool stopAfterFailure() = 0;
    // Appended to the failure message when something stopped.
    virtual QString stoppedText() const = 0;

private:
    void onReplied(const Reply& reply);
    void changeStatus(const QString& text, bool passing);
    void stopForFailure(const QString& message);

    ModuleDirectory& m_modules;
    Master m_master;
    // Each text is announced when it changes, and the first time it is set
    // (a window may show a placeholder until then).
    QString m_status;
    QString m_sent;
    QString m_received;
    bool m_statusSet = false;
    bool m_statusPassing = false;
    bool m_sentSet = false;
    bool m_receivedSet = false;
    qint32 m_replyCount = 0;
};

} // namespace qrx
