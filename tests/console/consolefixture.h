#pragma once

#include "console/form1.h"
#include "link/framecodec.h"
#include "link/modulestate.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeserialport.h"
#include "tests/support/frames.h"
#include "tests/support/scripteddialogs.h"

#include <QLineEdit>

namespace qrx::test {

// A register read reply: address 1, function 3, byte count, the values.
inline QByteArray registerReply(const QList<quint16>& values, quint8 address = 1) {
    QByteArray r;
    r.append(char(address)).append(char(3)).append(char(values.size() * 2));
    for (quint16 v : values)
        r.append(char(v >> 8)).append(char(v & 0xFF));
    return r;
}

// The console on a scripted port, with scripted dialogs and a fixed clock.
struct ConsoleFixture {
    LinkState link;
    ModuleState module;
    FakeSerialPort port;
    ScriptedDialogs dialogs;
    FakeClock clock;
    Form1 form{Form1::Services{link, module, port, dialogs, clock}, {}};

    // One polling tick; returns the request it wrote (RTU without the CRC
    // check of the caller), or an empty array when nothing was written.
    QByteArray tick() {
        const qsizetype before = port.written.size();
        form.Timer1_Timer();
        return port.written.size() > before ? port.written.last() : QByteArray();
    }
    // The module answers in RTU: the message gets its CRC and arrives whole.
    void answer(const QByteArray& message) { port.receive(withCrc(message)); }
    // Start register (or function 17's 0) of a request as written.
    static int startOf(const QByteArray& request) {
        return request.size() >= 4 ? (quint8(request[2]) << 8 | quint8(request[3])) : 0;
    }
    // Function code and start register, as the queue codes name requests:
    // function x 4096 + start for most, the request's own code otherwise.
    static int functionOf(const QByteArray& request) {
        return request.size() > 1 ? quint8(request[1]) : -1;
    }
    QString status() const { return form.Text2->text(); }
};

} // namespace qrx::test
