/*
 * Records each operation a master performs on a FakePort in calls, fails open or write on request,
 * and lets the test feed module bytes with receive(), which emits readyRead, or drop the device.
 * FakePorts makes every port through its factory and lists it in made; nextWrite() advances the
 * manual scheduler one due moment at a time until the port gains a write or the deadline passes.
 */
#include "tests/support/fakeport.h"

namespace qrx::test {

bool FakePort::open() {
    ++openCalls;
    calls << QStringLiteral("open");
    if (!failOpenWith.isEmpty()) {
        error = failOpenWith;
        return false;
    }
    opened = true;
    return true;
}

void FakePort::close() {
    calls << QStringLiteral("close");
    opened = false;
}

bool FakePort::write(const QByteArray& bytes) {
    calls << QStringLiteral("write");
    if (!failWriteWith.isEmpty()) {
        error = failWriteWith;
        return false;
    }
    written << bytes;
    return true;
}

void FakePort::discardInput() {
    calls << QStringLiteral("discard");
    ++discardCalls;
    input.clear();
}

QByteArray FakePort::readAll() {
    calls << QStringLiteral("read");
    // Hands over the buffer and leaves it empty, so each byte is read only once.
    return std::exchange(input, {});
}

void FakePort::receive(const QByteArray& bytes) {
    input += bytes;
    Q_EMIT readyRead();
}

void FakePort::receiveHeld(const QByteArray& bytes) {
    // handingOverHeldInput() is true only while the readyRead of this delivery is being handled.
    handingOver = true;
    receive(bytes);
    handingOver = false;
}

void FakePort::loseDevice(const QString& reason) {
    error = reason;
    opened = false;
    Q_EMIT lost();
}

FakePorts::FakePorts() {
    factory.setTimeSource(time);
    factory.add([](const QString&) { return true; },
                [this](const QString& name) {
                    auto port = std::make_unique<FakePort>(name);
                    port->modbusTcp = modbusTcp;
                    made << port.get();
                    return port;
                });
}

QByteArray FakePorts::nextWrite(FakePort& port, int withinMs) {
    const qsizetype before = port.written.size();
    const sim::Micros end = time.now() + sim::millis(withinMs);
    while (port.written.size() == before) {
        const sim::Micros due = time.nextDue();
        // When the next due moment is negative or past the deadline, time moves exactly to end, so
        // the whole wait elapses.
        if (due < 0 || due > end) {
            time.advanceTo(end);
            break;
        }
        time.advanceTo(due);
    }
    return port.written.size() > before ? port.written.last() : QByteArray();
}

} // namespace qrx::test
