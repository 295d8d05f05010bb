/*
 * Plays the serial port's far end for link tests: every operation is logged in calls, open and
 * write fail on request, and received bytes accumulate in input until readAll() takes them.
 */
#include "tests/support/fakeserialport.h"

namespace qrx::test {

bool FakeSerialPort::setSettings(const QString& s) {
    // Rejected text leaves the previous settings in place.
    if (!parseSettings(s))
        return false;
    settingsText = s;
    return true;
}

bool FakeSerialPort::open() {
    ++openCalls;
    calls << QStringLiteral("open");
    if (!failOpenWith.isEmpty()) {
        error = failOpenWith;
        return false;
    }
    opened = true;
    return true;
}

void FakeSerialPort::close() {
    calls << QStringLiteral("close");
    opened = false;
}

bool FakeSerialPort::write(const QByteArray& bytes) {
    calls << QStringLiteral("write");
    if (!failWriteWith.isEmpty()) {
        error = failWriteWith;
        return false;
    }
    written << bytes;
    return true;
}

void FakeSerialPort::discardInput() {
    calls << QStringLiteral("discard");
    ++discardCalls;
    input.clear();
}

QByteArray FakeSerialPort::readAll() {
    calls << QStringLiteral("read");
    QByteArray all = input;
    input.clear();
    return all;
}

void FakeSerialPort::receive(const QByteArray& bytes) {
    input += bytes;
    // With threshold 0 no notification is raised; otherwise it fires on every receive that leaves
    // at least threshold bytes waiting, e.g. threshold 8 with 5 then 4 bytes fires on the second.
    if (threshold > 0 && input.size() >= threshold)
        Q_EMIT notification(Event::ReceiveThreshold);
}

void FakeSerialPort::loseDevice(const QString& reason) {
    error = reason;
    opened = false;
    Q_EMIT notification(Event::PortLost);
}

} // namespace qrx::test
