#pragma once

#include "link/linkstate.h"
#include "link/serialport.h"

#include <QObject>
#include <QTimer>

namespace qrx {

// One window's end of the link: its transmit path (SendCommand) and the
// framing steps of its reply handler, over its own serial port and the shared
// link state. The parameter windows use it as it is; the console uses
// ConsoleLink, which adds the reply time-out.
class LinkSession : public QObject {
    Q_OBJECT
public:
    LinkSession(LinkState& link, SerialPort& port, QObject* parent = nullptr);

    struct SendOutcome {
        bool sent = false; // false: the request was dropped, `error` says why
        QString shown;     // the frame as the send box shows it
        QString error;
    };
    // Frames the request in FrameBuffer (RequestLength, ExpectedReplyLength
    // set by the builder) for the protocol of the current slot, opens the port
    // if needed, writes it, discards old input and sets the receive threshold.
    SendOutcome SendCommand();

    struct ReplyOutcome {
        QString shown;     // the received bytes as the receive box shows them
        bool good = false; // check code passed; FrameBuffer holds the reply bytes
    };
    // Reply handler framing steps: counts the reply, takes every waiting byte
    // into FrameBuffer and checks it (CRC-16, or LRC after ASCII decoding).
    ReplyOutcome takeReply();

    // Port configuration: name, settings "9600,N,8,1", binary input. Never opens.
    bool configure(const QString& portName, const QString& settings);
    void closePort();
    SerialPort& port() { return m_port; }
    LinkState& link() { return m_link; }

    qint32 replyCount() const { return m_replyCount; }

Q_SIGNALS:
    // The receive threshold was reached: a reply is waiting.
    void replyNotified();
    // The open port failed underneath; it has closed itself. The text names the
    // port and the reason.
    void portLost(const QString& message);

protected:
    virtual void afterWrite() {}
    virtual void beforeRead() {}

private:
    void onNotification(SerialPort::Event kind);

    LinkState& m_link;
    SerialPort& m_port;
    qint32 m_replyCount = 0;
};

// The console's end of the link: the transmit path arms the one-shot reply
// time-out timMscon after each write; a reply stops it, and its expiry counts
// the request as failed in ErrorCount and discards the input.
class ConsoleLink final : public LinkSession {
    Q_OBJECT
public:
    ConsoleLink(LinkState& link, SerialPort& port, QObject* parent = nullptr);

    QTimer timMscon;
    qint32 ErrorCount = 0;

    void resetErrorCount() { ErrorCount = 0; }

    // What the expiry of timMscon does, for a driver that keeps the line's
    // time itself (the simulated line in the soak tests): while the time-out
    // runs, the request counts as failed; otherwise nothing happens.
    void expireTimeout();

Q_SIGNALS:
    // A reply did not come in time; ErrorCount has grown by one.
    void replyTimedOut();

protected:
    void afterWrite() override { timMscon.start(); }
    void beforeRead() override { timMscon.stop(); }

private:
    void onTimeout();
};

} // namespace qrx
