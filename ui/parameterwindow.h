#pragma once

#include "link/linksession.h"

#include <QTimer>
#include <QWidget>

class QLineEdit;

namespace qrx {
class Dialogs;

// What a parameter window needs from the console it borrows the line from.
class ConsoleLine {
public:
    virtual ~ConsoleLine() = default;
    // The console's port as chosen in its lists: name and settings text.
    virtual QString portName() const = 0;
    virtual QString portSettings() const = 0;
    // The console takes the line back: it shows itself, stops its reply
    // time-out, restarts polling and its clock, and configures its port
    // (without opening it). Safe to call more than once.
    virtual void takeLineBack() = 0;
};

// The common part of the control-parameter and alarm windows: their own port
// and transmit path (no reply time-out), the reply counter and the status,
// sent and received boxes, the read-all timer, and the hand-back of the line
// to the console through "返 回", EndTimer or the window's close box.
class ParameterWindow : public QWidget {
    Q_OBJECT
public:
    ParameterWindow(LinkState& link, SerialPort& port, ConsoleLine& console, Dialogs& dialogs,
                    QWidget* parent = nullptr);

    // The console hands the line over: configure the port from the console's
    // choice, show the window and start the read-all timer.
    void openFromConsole(int readAllIntervalMs);

    QTimer Timer1;   // read-all sequence
    QTimer EndTimer; // second pass of the hand-back, 100 ms after "返 回"

    LinkSession& session() { return m_session; }
    qint32 replyCount() const { return m_session.replyCount(); }

    // "返 回": close the port, hide, and give the line back to the console.
    void returnToConsole();
    // One step of the read-all sequence (a Timer1 tick).
    virtual void readAllStep() = 0;

protected:
    // Frames and sends the request in FrameBuffer, showing it in Text1; a port
    // failure is shown in Text2 and the request is dropped.
    bool send();
    // A reply passed its check; Text2 has been cleared.
    virtual void decodeReply() = 0;
    // The window was shown or activated: restore a chosen file if there is one.
    virtual void activated() {}
    // Called by returnToConsole before the console takes the line.
    virtual void resetReadAll() = 0;

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

    LinkState& m_link;
    Dialogs& m_dialogs;
    QLineEdit* Text1; // last frame sent
    QLineEdit* Text2; // status
    QLineEdit* Text3; // last frame received
    QLineEdit* Text4; // reply counter

private:
    void onReply();
    // The port could not be opened or written, or went away: say so once
    // and stop the read-all sequence.
    void stopForPortFailure(const QString& message);
    void onEndTimer();
    void handBack();

    ConsoleLine& m_console;
    LinkSession m_session;
};

} // namespace qrx
