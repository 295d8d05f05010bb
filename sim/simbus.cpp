/*
 * Simulates one shared serial line. transmit and received either put a master's bytes on the line
 * at once or queue them until it is free, and arrive gathers them into a burst until a
 * 3.5-character silence ends the frame. endOfFrame reads the burst as RTU or else as ASCII, and
 * dispatch has the matching modules answer with faults applied. send cuts replies into pieces
 * delivered through the scheduler, while m_lineFreeAt tracks when the line next falls quiet.
 */
#include "sim/simbus.h"

#include <algorithm>

namespace qrx::sim {

SimBus::SimBus(Scheduler& scheduler, QObject* parent) : QObject(parent), m_scheduler(scheduler) {
    qRegisterMetaType<qrx::sim::BusEvent>();
}

SimBus::~SimBus() {
    for (const auto id : m_pending)
        m_scheduler.cancel(id);
    if (m_frameEnd)
        m_scheduler.cancel(m_frameEnd);
    if (m_release)
        m_scheduler.cancel(m_release);
}

SimModule& SimBus::addModule(const ModuleConfig& config) {
    m_modules.push_back(std::make_unique<SimModule>(config));
    return *m_modules.back();
}

FaultInjector& SimBus::faults(const SimModule& module) {
    // The injector is created on first use; dispatch looks in this map and falls back to the
    // shared m_faults for any module never asked for here.
    auto& injector = m_moduleFaults[&module];
    if (!injector)
        injector = std::make_unique<FaultInjector>();
    return *injector;
}

SimModule* SimBus::findModule(int address, Protocol protocol) {
    for (auto& m : m_modules)
        if (m->address() == address && m->protocol() == protocol)
            return m.get();
    return nullptr;
}

Micros SimBus::frameGap(int baud) const {
    // Never shorter than m_minimumGap; at 9600 baud the 3.5-character gap is 1042 * 35 / 10 = 3647
    // µs.
    return std::max(m_minimumGap, charTime(baud) * 35 / 10);
}

Micros SimBus::charTime(int baud) {
    // Ten bits per character, rounded up: 10,000,000 / 9600 is 1041.67, giving 1042 µs; a speed of
    // 0 or less gives 0.
    return baud > 0 ? (10'000'000 + baud - 1) / baud : 0;
}

void SimBus::later(Micros at, std::function<void()> action) {
    // The id is known only after schedule returns, so it reaches the action through a shared
    // pointer, and the action removes its own id from m_pending when it runs.
    auto id = std::make_shared<Scheduler::Id>(0);
    *id = m_scheduler.schedule(at, [this, id, action = std::move(action)] {
        m_pending.erase(*id);
        action();
    });
    m_pending.insert(*id);
}

void SimBus::log(BusEvent::Kind kind, int baud, const QByteArray& bytes, const QString& note) {
    Q_EMIT traffic(BusEvent{kind, m_scheduler.now(), baud, bytes, note});
}

void SimBus::transmit(const LineSettings& line, const QByteArray& bytes, QObject* from) {
    if (!waitForLine(line, bytes, from, true))
        put(line, bytes, from, true);
}

void SimBus::received(const LineSettings& line, const QByteArray& bytes, QObject* from) {
    if (!waitForLine(line, bytes, from, false))
        put(line, bytes, from, false);
}

void SimBus::put(const LineSettings& line, const QByteArray& bytes, QObject* from, bool onWire) {
    // The master that last put bytes on the line owns the exchange; waitForLine lets it keep
    // sending while the line is busy.
    m_owner = from;
    if (onWire) {
        // A write made before this master's previous bytes are off the wire starts when they end,
        // so the two arrive one after the other.
        const Micros start = std::max(m_scheduler.now(), m_masterFreeAt);
        m_masterFreeAt = start + wireTime(line.baud, bytes.size());
        arrive(line, bytes, m_masterFreeAt, from);
        Q_EMIT onLine(from, m_masterFreeAt);
    } else {
        m_masterFreeAt = std::max(m_masterFreeAt, m_scheduler.now());
        arrive(line, bytes, m_scheduler.now(), from);
    }
}

bool SimBus::lineBusy() const {
    return !m_burst.isEmpty() || m_scheduler.now() < m_lineFreeAt;
}

bool SimBus::waitForLine(const LineSettings& line, const QByteArray& bytes, QObject* from,
                         bool onWire) {
    // The master whose exchange runs goes on as on a plain line (bytes sent
    // over its own reply collide with it there too).
    if (from == m_owner.data() && lineBusy())
        return false;
    // With the line quiet and nobody queued, the bytes go straight on; otherwise they queue behind
    // earlier waiters, so no master overtakes one that waited first.
    if (!lineBusy() && m_waiting.empty())
        return false;
    // named records whether a master was given at all, so release can tell a deleted master
    // (pointer now null) from bytes sent by no one.
    m_waiting.push_back({line, bytes, from, from != nullptr, onWire});
    scheduleRelease();
    return true;
}

void SimBus::scheduleRelease() {
    if (m_release)
        m_scheduler.cancel(m_release);
    // Only one release is pending at a time, set for when the line is due to be free, or for now
    // if that time has passed.
    m_release = m_scheduler.schedule(std::max(m_scheduler.now(), m_lineFreeAt), [this] {
        m_release = 0;
        release();
    });
}

void SimBus::release() {
    // Masters that have gone wait no longer.
    std::erase_if(m_waiting, [](const Waiting& w) { return w.named && !w.from; });
    if (m_waiting.empty())
        return;
    if (lineBusy()) {
        scheduleRelease();
        return;
    }
    // The master that has waited longest takes the line, with everything it
    // sent meanwhile.
    QObject* const next = m_waiting.front().from.data();
    std::deque<Waiting> theirs;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->from.data() == next) {
            theirs.push_back(std::move(*it));
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    // All of that master's queued bytes go on in the order sent, so its frame stays whole, and put
    // makes it the owner.
    for (const Waiting& w : theirs)
        put(w.line, w.bytes, next, w.onWire);
    if (!m_waiting.empty())
        scheduleRelease();
}

void SimBus::arrive(const LineSettings& line, const QByteArray& bytes, Micros arrivedBy,
                    QObject* from) {
    if (bytes.isEmpty())
        return;
    if (!m_burst.isEmpty() && !(line == m_burstLine)) {
        // The master changed its speed in the middle of a frame: what came
        // before is cut off and judged on its own.
        if (m_frameEnd)
            m_scheduler.cancel(m_frameEnd);
        endOfFrame();
    }
    m_burst += bytes;
    m_burstLine = line;
    m_burstFrom = from;
    // Each new piece pushes the end of frame back, so the frame ends only after a full gap with no
    // bytes.
    if (m_frameEnd)
        m_scheduler.cancel(m_frameEnd);
    const Micros gap = frameGap(line.baud);
    m_lineFreeAt = std::max(m_lineFreeAt, arrivedBy + gap);
    m_frameEnd = m_scheduler.schedule(arrivedBy + gap, [this] {
        m_frameEnd = 0;
        endOfFrame();
    });
}

void SimBus::endOfFrame() {
    const QByteArray burst = std::exchange(m_burst, {});
    const LineSettings line = m_burstLine;
    QObject* const from = m_burstFrom.data();
    if (burst.isEmpty())
        return;
    const int baud = line.baud;
    // Only 8 data bits with no parity is understood; any other format, or a speed no module uses,
    // is logged as ignored and also drops an unfinished ASCII frame.
    const bool format = line.parity == 'N' && line.dataBits == 8;
    const bool anyAtSpeed = std::any_of(m_modules.begin(), m_modules.end(),
                                        [&](const auto& m) { return m->baud() == baud; });
    if (!format || !anyAtSpeed) {
        ++m_counters.ignored;
        log(BusEvent::Kind::Ignored, baud, burst,
            format ? QStringLiteral("没有模块使用此速率") : QStringLiteral("不是 8N1 格式"));
        m_ascii.reset();
        return;
    }

    bool answered = false;
    const QByteArray rtu = parseRtu(burst);
    // RTU is tried first; the ASCII scanner sees only bursts that did not parse as RTU, though its
    // timing state is updated either way.
    if (!rtu.isEmpty())
        answered = dispatch(Protocol::Rtu, rtu, baud, from) || answered;

    // ASCII characters may span bursts; an unfinished frame is dropped after
    // a second of silence or when the speed changes.
    const Micros now = m_scheduler.now();
    if (m_asciiBaud != baud || now - m_asciiLast > millis(1000))
        m_ascii.reset();
    m_asciiBaud = baud;
    m_asciiLast = now;
    const AsciiScanner::Result ascii = rtu.isEmpty() ? m_ascii.feed(burst) : AsciiScanner::Result{};
    for (const QByteArray& message : ascii.messages)
        answered = dispatch(Protocol::Ascii, message, baud, from) || answered;

    // The logged reason is one of three: a frame that parsed but found no module, an ASCII frame
    // still open, or bytes that fit neither protocol.
    if (!answered) {
        ++m_counters.ignored;
        QString why;
        if (!rtu.isEmpty() || !ascii.messages.isEmpty())
            why = QStringLiteral("没有此地址的模块");
        else if (m_ascii.hasPending())
            why = QStringLiteral("ASCII 帧未结束");
        else
            why = QStringLiteral("校验错误或不成帧");
        log(BusEvent::Kind::Ignored, baud, burst, why);
    }
}

bool SimBus::dispatch(Protocol protocol, const QByteArray& message, int baud, QObject* to) {
    const int address = quint8(message[0]);
    std::vector<SimModule*> targets;
    for (auto& m : m_modules)
        if (m->protocol() == protocol && m->baud() == baud &&
            (address == 0 || m->address() == address))
            targets.push_back(m.get());
    if (targets.empty())
        return false;

    const quint8 function = quint8(message[1]);
    if (address == 0 && function != 5 && function != 6 && function != 16)
        return false; // only writes are broadcast

    const Micros now = m_scheduler.now();
    // A broadcast puts no reply on the line; each module still applies it through respond, and the
    // result is dropped.
    if (address == 0) {
        ++m_counters.broadcasts;
        log(BusEvent::Kind::Request, baud, frameFor(protocol, message),
            QStringLiteral("%1 广播").arg(QLatin1String(protocolName(protocol))));
        for (SimModule* m : targets)
            m->respond(message, now);
        return true;
    }

    ++m_counters.requests;
    log(BusEvent::Kind::Request, baud, frameFor(protocol, message),
        QStringLiteral("%1 地址 %2").arg(QLatin1String(protocolName(protocol))).arg(address));
    // Replies kept back come first, in this request's window; its own reply
    // follows them after their gap.
    Micros replyStart = now + m_turnaround;
    if (!m_late.empty()) {
        Micros at = replyStart;
        Micros gap = 0;
        for (const LateReply& late : std::exchange(m_late, {})) {
            const QByteArray bytes = late.bytes;
            const int lateBaud = late.baud;
            later(at, [this, bytes, lateBaud] {
                log(BusEvent::Kind::Reply, lateBaud, bytes,
                    QStringLiteral("故障: late（迟到的应答）"));
            });
            send(bytes, lateBaud, at, to);
            at += wireTime(lateBaud, bytes.size());
            gap = late.gap;
        }
        // The own reply starts after the last late one by the larger of that reply's lateGap and a
        // frame gap: late bytes ending at 50,000 µs, a lateGap of 2,000 and a 3,647 µs frame gap
        // start it at 53,647.
        replyStart = std::max(at + gap, at + frameGap(baud));
        m_lineFreeAt = std::max(m_lineFreeAt, replyStart);
    }
    for (SimModule* m : targets) {
        const auto own = m_moduleFaults.find(m);
        FaultInjector& faults = own != m_moduleFaults.end() ? *own->second : m_faults;
        const Fault fault = faults.choose();
        QByteArray reply;
        // An injected exception skips respond; the module's time still moves to now, and the reply
        // is the address, the function with bit 0x80 set, and the Busy code.
        if (fault == Fault::Exception) {
            m->advanceTo(now);
            reply = message.left(1) + char(quint8(message[1]) | 0x80) + char(ExceptionCode::Busy);
        } else {
            reply = m->respond(message, now);
        }
        const QByteArray frame = frameFor(protocol, reply);
        // apply may split the frame into several transmissions, delay it, hold part back as a late
        // reply for the next request, or send nothing.
        const FaultedReply out = faults.apply(fault, frame, protocol);
        const Micros start = replyStart;
        if (m->hasPendingChange()) {
            // The new address or line setting holds once the reply has left.
            later(start + wireTime(baud, frame.size()), [m] { m->applyPendingChange(); });
        }
        Micros at = start + out.extraDelay;
        const QString note = fault == Fault::None
                                 ? QString()
                                 : QStringLiteral("故障: %1").arg(QLatin1String(faultName(fault)));
        if (!out.late.isEmpty())
            m_late.push_back({out.late, baud, faults.settings().lateGap});
        if (out.transmissions.isEmpty()) {
            log(BusEvent::Kind::Reply, baud, {}, note);
            continue;
        }
        qsizetype keepTogetherAt = out.keepTogetherAt;
        for (const QByteArray& bytes : out.transmissions) {
            later(at, [this, bytes, baud, note] { log(BusEvent::Kind::Reply, baud, bytes, note); });
            send(bytes, baud, at, to, std::exchange(keepTogetherAt, -1));
            at += wireTime(baud, bytes.size()) + m_turnaround;
        }
        // The line counts as busy until a frame gap after the last transmission, so waiting
        // masters do not cut into the reply.
        m_lineFreeAt = std::max(m_lineFreeAt, at + frameGap(baud));
    }
    return true;
}

void SimBus::send(const QByteArray& bytes, int baud, Micros start, QObject* to,
                  qsizetype keepTogetherAt) {
    // A master that has gone in the meantime gets nothing.
    const QPointer<QObject> target(to);
    // A reply to a master that has since been deleted is dropped, while one addressed to no one is
    // still delivered with a null target.
    const bool named = to != nullptr;
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype size = std::min<qsizetype>(m_pieceSize, bytes.size() - from);
        // A piece that would end exactly at keepTogetherAt grows by one byte, so no piece boundary
        // falls there; with pieces of 8 and keepTogetherAt 16, the second piece covers bytes 8 to
        // 16.
        if (from + size == keepTogetherAt && keepTogetherAt < bytes.size())
            ++size;
        const QByteArray piece = bytes.mid(from, size);
        from += size;
        // Each piece is delivered when its last byte would be off the wire, counted from start.
        const Micros due = start + wireTime(baud, from);
        later(due, [this, baud, piece, target, named] {
            if (!named || target)
                Q_EMIT delivered(baud, piece, target.data());
        });
    }
}

} // namespace qrx::sim
