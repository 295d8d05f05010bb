#pragma once

#include "controllers/linecontroller.h"

#include <QTimer>

namespace qrx {
struct FileHandBack;
class Prompts;

// The common part of the control-parameter and alarm windows' engines: their
// own end of the line (no reply time-out: a request that is not answered
// waits until the next one replaces it), the read-all sequence that runs one
// block per tick when the console hands the line over, and the hand-back of
// the line through "返 回", a second time 100 ms later, or the close box.
class ParameterWindowController : public LineController {
    Q_OBJECT
public:
    ParameterWindowController(const PortFactory& ports, ModuleDirectory& modules, Prompts& prompts,
                              FileHandBack& handBack, QObject* parent = nullptr);

    // The console hands the line over: the port and speed it has chosen, and
    // the read-all tick. The window shows itself.
    void open(int readAllIntervalMs, const QString& portName, const QString& settings);
    // "返 回": closes the port, hides the window and gives the line back to
    // the console; once more 100 ms later.
    void returnToConsole();

    // One tick of the read-all sequence.
    virtual void readAllStep() = 0;
    // The window was shown or activated: a file chosen for it is restored.
    virtual void activated() = 0;

    QTimer& readAllTimer() { return m_readAll; }
    QTimer& endTimer() { return m_end; }
    // The block of the last read or write; the next block the read-all reads.
    qint16 currentChannel() const { return m_currentChannel; }
    qint16 readAllIndex() const { return m_readAllIndex; }

Q_SIGNALS:
    // The window is to be shown (the line came) or hidden (it went back).
    void opened();
    void handedBack();
    // The window asked for a file: it hides and the file chooser shows.
    void fileRequested();

protected:
    void handleReply(const Reply& reply) final;
    // A good reply, the status already cleared.
    virtual void decode(const Reply& reply) = 0;
    bool stopAfterFailure() override;
    QString stoppedText() const override;
    // The channel a reply is about: the request's own, else the window's.
    int channelOf(const Reply& reply) const {
        return reply.request.block >= 0 ? reply.request.block : m_currentChannel;
    }
    // Asks the file chooser for a file, as `requester` (0 control, 1 alarms).
    void requestFile(qint16 requester);

    Prompts& m_prompts;
    FileHandBack& m_handBack;
    qint16 m_currentChannel = 0;
    qint16 m_readAllIndex = 0;

private:
    void handBack();

    QTimer m_readAll;
    QTimer m_end;
};

} // namespace qrx
