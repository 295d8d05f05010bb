#pragma once

#include "controllers/consolecontroller.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeport.h"
#include "tests/support/frames.h"
#include "tests/support/scriptedprompts.h"

namespace qrx::test {

// A register read reply: address 1, function 3, byte count, the values.
inline QByteArray registerReply(const QList<quint16>& values, quint8 address = 1) {
    QByteArray r;
    r.append(char(address)).append(char(3)).append(char(values.size() * 2));
    for (quint16 v : values)
        r.append(char(v >> 8)).append(char(v & 0xFF));
    return r;
}

// The console's controller on fake ports, with scripted prompts and a fixed
// clock; the line's time (ports.time) moves only when the test moves it.
struct ConsoleFixture {
    FakePorts ports;
    ModuleState module;
    ModuleDirectory modules;
    ScriptedPrompts prompts;
    FakeClock clock;
    ConsoleController console{{ports.factory, module, modules, prompts, clock}};

    // The port the console's master talks on.
    FakePort& port() { return *static_cast<FakePort*>(console.master().port()); }

    // Run with an address typed in "软地址" and the protocol list's index,
    // the module list empty. The module answers at address 1 (0 is the
    // broadcast address, which no module answers).
    void run(const QString& address = QStringLiteral("1"), int protocol = 0) {
        ConsoleController::RunChoice choice;
        choice.typedAddress = address;
        choice.protocolIndex = protocol;
        console.run(choice);
    }
    // The line's time up to the next request the console writes, at most a
    // polling interval (a tick that writes nothing); returns the request, or
    // an empty array when nothing was written.
    QByteArray tick() { return ports.nextWrite(port(), console.pollInterval()); }
    // The line's time up to the scan's next tick (an interval from the last).
    void scanTick() { ports.time.advanceMs(console.scanInterval()); }
    // The line's time goes on by the reply time-out: the request in flight
    // times out unless it was answered.
    void timeOut() { ports.time.advanceMs(console.master().timeout()); }
    // Nothing is written while the line's time goes on by `ms`.
    bool quietFor(int ms) {
        const qsizetype before = port().written.size();
        ports.time.advanceMs(ms);
        return port().written.size() == before;
    }
    // The module answers in RTU: the message gets its CRC and arrives whole.
    void answer(const QByteArray& message) { port().receive(withCrc(message)); }
    // Start register (or function 17's 0) of a request as written.
    static int startOf(const QByteArray& request) {
        return request.size() >= 4 ? (quint8(request[2]) << 8 | quint8(request[3])) : 0;
    }
    static int functionOf(const QByteArray& request) {
        return request.size() > 1 ? quint8(request[1]) : -1;
    }
    QString status() const { return console.status(); }
    const ModuleValues& values() const { return module.values(); }
};

} // namespace qrx::test
