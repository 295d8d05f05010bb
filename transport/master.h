#pragma once

#include "protocol/framing.h"
#include "protocol/request.h"
#include "transport/port.h"
#include "transport/timesource.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace qrx {
class PortFactory;

// The silence that must follow a frame on the wire before the next one
// starts: in RTU 3.5 characters, 1.75 ms above 19200 baud; an ASCII frame
// ends with its own CR LF and needs none, nor does Modbus TCP.
std::chrono::microseconds silentInterval(const LineSettings& line, Framing framing);
// One exchange on the wire at the line's speed: the request, the silence
// after it that the module waits for, a millisecond for the module to turn
// round, the reply, and the silence after it before the next request may go
// (frame lengths in wire bytes). Zero on Modbus TCP, whose wire is not ours.
std::chrono::microseconds exchangeTime(const LineSettings& line, Framing framing, int requestBytes,
                                       int replyBytes);

// The Modbus master of one line: one request in flight at a time, the bytes
// that come back gathered until they make the reply, and the reply time-out.
//
// A request goes out framed for the module's protocol (or in an MBAP header
// on a Modbus TCP line); the port is opened on demand. What comes back is cut
// into frames by the frames themselves: an RTU frame is as long as its header
// says (or, for a function whose header gives no length, ends at the line's
// silence), an ASCII frame runs from ":" to its LF, a Modbus TCP frame is as
// long as its MBAP header says. A whole frame with a good check answers the
// request in flight only if it comes from the module asked and carries the
// function asked (or its exception: a refusal); any other is a stale frame,
// another request's answer, reported and never taken as the reply, while the
// master goes on listening until the time-out. On Modbus TCP the transaction
// decides first (a gateway may yet hand on a late serial reply under the
// transaction in flight: its unit id or function gives it away; a unit id of
// 0 or 255 is taken as the server's own). A request to address 0 is answered
// by whichever module answers. Two frames in one read are two frames; a
// request is answered once, by a reply or a refusal, which ends its exchange
// and stops its time-out. ASCII characters before a frame's ":", and a
// damaged frame that more bytes follow, are dropped (reported as
// unexpected). Bytes that make no whole good frame are taken as one damaged
// reply once as many have come as the reply needs, unless a frame's header
// says it is not complete yet. A reply that never comes leaves the request in
// flight: a late reply is still taken as its answer, until the next request
// replaces it. With a time-out set, its expiry counts the request as timed
// out and drops what had arrived of it.
//
// The console's own polling keeps its rule instead (Reception::Threshold):
// every time the bytes reach the reply's length, everything waiting is one
// reply, as a receive threshold would have it; one from another address is a
// stale frame all the same.
class Master final : public QObject {
    Q_OBJECT
public:
    // On the time of the lines `ports` makes (PortFactory::timeSource()).
    explicit Master(const PortFactory& ports, QObject* parent = nullptr);
    ~Master() override;

    // The line's time: its time-out runs on it, and those who drive the
    // line (pollers, runs, the console) keep their timers on it too.
    TimeSource& timeSource() const;

    // The line: the port for `portName` (made anew when the name changes,
    // the old one closed) and its settings text ("9600,N,8,1"). Never opens.
    // False when the settings text is malformed; the name is taken anyway.
    bool configure(const QString& portName, const QString& settings);
    QString portName() const { return m_portName; }
    QString settings() const { return m_settings; }
    Port* port() const { return m_port.get(); }
    // Opens the port now (a request opens it too). False with `error` set to
    // the message to show when it cannot. A network line is then still
    // connecting (isOpening()); opened() or lost() follows.
    bool open(QString* error = nullptr);
    void close();
    bool isOpen() const { return m_port && m_port->isOpen(); }
    bool isOpening() const { return m_port && m_port->isOpening(); }

    // With `on`, the port is told after each request how long its exchange
    // takes on the wire at the line's speed (exchangeTime()), so that it can
    // hand the reply over whole, once the line is free for the next request,
    // rather than piece by piece (off by default: bytes are taken as they
    // come).
    void setHoldInput(bool on) { m_holdInput = on; }

    enum class Reception { Frames, Threshold };
    // How replies are taken (Frames by default).
    void setReception(Reception reception) { m_reception = reception; }
    Reception reception() const { return m_reception; }

    // Reply time-out in ms; 0 (the default) arms none.
    void setTimeout(int ms);
    int timeout() const { return m_timer.interval(); }
    // The request in flight awaits its reply with the time-out running.
    bool timeoutRunning() const { return m_timer.isActive(); }
    void stopTimeout() { m_timer.stop(); }

    struct Sent {
        bool ok = false; // false: nothing went out, `error` says why
        QString text;    // the frame as the send box shows it
        QString error;
    };
    // Frames the request (ASCII when `ascii`, unless the line carries Modbus
    // TCP), opens the port if needed, writes it, arms the time-out and drops
    // any input that came before. A failed write closes the port; the next
    // request opens it again.
    Sent send(const Request& request, bool ascii);
    // The framing send() uses for a request to a module that speaks ASCII or not.
    Framing framingFor(bool ascii) const;

    const std::optional<Request>& inFlight() const { return m_inFlight; }
    Framing framing() const { return m_framing; }
    // Wire bytes the reply in flight is expected to have (its receive threshold).
    int expectedReplyBytes() const { return m_expected; }
    // exchangeTime() of the request in flight.
    std::chrono::microseconds exchangeTime() const { return m_exchange; }
    // exchangeTime() of `request` sent now as send() would send it.
    std::chrono::microseconds exchangeTimeOf(const Request& request, bool ascii) const;
    // When the line is free for the next request (timeSource()'s time), as
    // of the last exchangeEnded(): at once when the reply was handed over
    // whole at the end of its time on the wire (or the time-out came), else
    // the silent interval after the moment its last bytes were taken.
    Micros lineFreeAt() const { return m_lineFreeAt; }

    // Figures of the line since it was made.
    struct Counts {
        quint64 requests = 0;
        quint64 replies = 0;     // complete replies, good or not
        quint64 checkErrors = 0; // replies whose check code failed
        quint64 timeouts = 0;
        quint64 refusals = 0;   // exception replies to the request in flight
        quint64 mismatched = 0; // Modbus TCP replies to another transaction
        // Whole frames with a good check that answered another request
        // (another address or function): never taken as the reply.
        quint64 stale = 0;
    };
    const Counts& counts() const { return m_counts; }

Q_SIGNALS:
    // A request went out: its bytes as written.
    void sent(const qrx::Request& request, const QByteArray& bytes, qrx::Framing framing);
    // A complete reply to the request in flight, good or not.
    void replied(const qrx::Reply& reply);
    // A whole, undamaged exception reply to the request in flight came: the
    // module refused it. It answers the request (once) and ends its exchange;
    // the time-out is stopped. `bytes` is that exception reply as it came.
    void refused(const qrx::Request& request, quint8 code, const QByteArray& bytes);
    // A whole frame with a good check that answers another request (`why`:
    // "地址不符" or "功能码不符"): never the reply; `frame.request` is the
    // request in flight, `frame.message` the frame without its check code.
    void stale(const qrx::Reply& frame, const QString& why);
    // The time-out expired; `received` bytes had arrived (`bytes`) and are dropped.
    void timedOut(const qrx::Request& request, qsizetype received, const QByteArray& bytes);
    // The next request went out while `bytes` had arrived for `request`
    // without making a reply (a reply cut short, or bytes after the reply or
    // after the time-out); they are dropped.
    void abandoned(const qrx::Request& request, const QByteArray& bytes);
    // Bytes that no request asked for: on a line before its first request,
    // a Modbus TCP reply to another transaction, ASCII characters before a
    // frame's ":", or a damaged frame that more bytes followed.
    void unexpected(const QByteArray& bytes, const QString& why);
    // The open port failed underneath and has closed, or a network line
    // could not connect; the text names the line and the reason.
    void lost(const QString& message);
    // A network line that was connecting is connected.
    void opened();
    // The exchange in flight is over: its reply (good or not) or a refusal
    // has come, or its time-out; raised once per request, after the signal
    // that says which, unless a new request went out meanwhile. lineFreeAt()
    // says when the next request may go.
    void exchangeEnded();

private:
    void onReadyRead();
    // Whole frames from the start of the input, while the request in flight
    // is unanswered; `silent`: the line has been quiet since the last byte.
    void takeFrames(bool silent);
    void takeByThreshold();
    // Drops the characters before an ASCII frame's ":"; true when any were.
    bool dropStrayCharacters();
    // A frame from `address` can answer the request.
    bool answersAddress(const Request& request, quint8 address) const;
    // A whole frame with a good check: the reply, a refusal or a stale frame.
    void judge(const Request& request, const QByteArray& frame, const Unframed& unframed);
    void reply(const Request& request, const QByteArray& bytes, const Unframed& unframed);
    void refuse(const Request& request, quint8 code, const QByteArray& bytes);
    void onLost();
    void onOpenFailed();
    void onTimeout();
    void drop();
    void endExchange(quint64 request, bool whole);
    // The code when the bytes gathered begin with a refusal of `request`.
    std::optional<quint8> refusalIn(const Request& request) const;

    const PortFactory& m_ports;
    std::unique_ptr<Port> m_port;
    QString m_portName;
    QString m_settings;
    Timer m_timer;
    Timer m_silence; // the line's silence after a frame whose header gives no length
    Reception m_reception = Reception::Frames;
    std::optional<Request> m_inFlight;
    Framing m_framing = Framing::Rtu;
    int m_expected = 0; // wire bytes of the reply in flight
    quint16 m_transaction = 0;
    bool m_refusalSeen = false;
    bool m_answered = false; // the request in flight was replied to or refused
    bool m_holdInput = false;
    quint64 m_sent = 0;  // requests sent, numbering the one in flight
    bool m_ended = true; // exchangeEnded() was raised for it
    std::chrono::microseconds m_exchange{0};
    Micros m_lineFreeAt = 0;
    QByteArray m_buffer;
    Counts m_counts;
};

} // namespace qrx
