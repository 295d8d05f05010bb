#pragma once

#include "tests/support/fakeport.h"
#include "tests/support/frames.h"

#include <QHash>

namespace qrx::test {

// Plays a module behind the fake ports: holding registers and coils in
// tables, answering the last frame written to the port made last (RTU or
// ASCII) the way a Modbus slave does for functions 1, 3, 5 and 16.
class ModuleResponder {
public:
    explicit ModuleResponder(FakePorts& ports) : m_ports(ports) {}

    QHash<int, quint16> registers;
    QHash<int, bool> coils;
    bool ascii = false;

    FakePort& port() { return m_ports.port(); }

    // The message of the last request (address, function, data), without its
    // check code.
    QByteArray lastRequest() {
        const QByteArray frame = port().written.last();
        if (!ascii)
            return frame.left(frame.size() - 2);
        const QByteArray digits = frame.mid(1, frame.size() - 5); // no ':', LRC, CR LF
        return QByteArray::fromHex(digits);
    }

    // The reply message (without check code) to a request message.
    QByteArray replyTo(const QByteArray& request) {
        auto byte = [&](int i) { return int(quint8(request[i])); };
        const int start = byte(2) * 256 + byte(3);
        QByteArray reply = request.left(2);
        switch (byte(1)) {
        case 3: {
            const int count = byte(4) * 256 + byte(5);
            reply.append(char(2 * count));
            for (int r = start; r < start + count; ++r) {
                const quint16 v = registers.value(r);
                reply.append(char(v >> 8));
                reply.append(char(v & 0xFF));
            }
            break;
        }
        case 16: {
            const int count = byte(4) * 256 + byte(5);
            for (int k = 0; k < count; ++k)
                registers[start + k] = quint16(byte(7 + 2 * k) * 256 + byte(8 + 2 * k));
            reply = request.left(6);
            break;
        }
        case 1:
            reply.append(char(1));
            reply.append(char(coils.value(start) ? 1 : 0));
            break;
        case 5:
            coils[start] = byte(4) == 0xFF;
            reply = request.left(6);
            break;
        default:
            reply.append(char(0x01));
            reply[1] = char(byte(1) | 0x80);
            break;
        }
        return reply;
    }

    // The reply message framed for the line: CRC, or the ASCII frame.
    QByteArray framed(const QByteArray& message) const {
        return ascii ? asciiFrame(message) : withCrc(message);
    }

    // Answers the last request; returns the reply message.
    QByteArray answer() {
        const QByteArray reply = replyTo(lastRequest());
        port().receive(framed(reply));
        return reply;
    }

private:
    FakePorts& m_ports;
};

} // namespace qrx::test
