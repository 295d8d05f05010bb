#pragma once

#include "tests/support/fakeport.h"
#include "tests/support/frames.h"

#include <QMap>

namespace qrx::test {

// The module's side of the control window's exchanges, scripted: holding
// registers, function 3 reads and function 16 writes, in RTU or ASCII. The
// test calls answer() after the controller has sent, and the reply arrives on
// the fake port as a real one would.
struct ScriptedModule {
    QMap<int, quint16> registers; // absent registers read as 0

    static QByteArray asAscii(const QByteArray& message) { return asciiFrame(message); }

    // The request without its check code, whatever the protocol.
    static QByteArray messageOf(const QByteArray& frame) {
        if (frame.startsWith(':'))
            return QByteArray::fromHex(frame.mid(1, frame.size() - 5));
        return frame.left(frame.size() - 2);
    }

    // The reply message (without check code) to one request message.
    QByteArray replyTo(const QByteArray& request) {
        const auto byte = [&](int i) { return quint8(request[i]); };
        const int start = byte(2) * 256 + byte(3);
        const int count = byte(4) * 256 + byte(5);
        QByteArray reply = request.left(2);
        if (byte(1) == 3) {
            reply += char(2 * count);
            for (int i = 0; i < count; ++i) {
                const quint16 v = registers.value(start + i);
                reply += char(v >> 8);
                reply += char(v & 0xFF);
            }
        } else if (byte(1) == 16) {
            for (int i = 0; i < count; ++i)
                registers[start + i] = quint16(byte(7 + 2 * i) * 256 + byte(8 + 2 * i));
            reply += request.mid(2, 4);
        }
        return reply;
    }

    // Answers the last frame written to the port, in the frame's protocol.
    void answer(FakePort& port) {
        const QByteArray frame = port.written.last();
        const QByteArray reply = replyTo(messageOf(frame));
        port.receive(frame.startsWith(':') ? asAscii(reply) : withCrc(reply));
    }
};

} // namespace qrx::test
