#pragma once

#include "sim/scheduler.h"
#include "transport/port.h"
#include "transport/portfactory.h"

#include <QByteArrayList>
#include <QList>
#include <QPointer>
#include <QStringList>

namespace qrx::test {

// A port that records what the master does to it and lets a test play the
// module's side: bytes "arrive" with receive(), in whatever pieces the test
// chooses, as on a real line.
class FakePort final : public Port {
    Q_OBJECT
public:
    explicit FakePort(QString portName = QStringLiteral("COM1"), QObject* parent = nullptr)
        : Port(parent), portName(std::move(portName)) {}

    QString name() const override { return portName; }
    void setSettings(const LineSettings& s) override { lineSettings = s; }
    LineSettings settings() const override { return lineSettings; }

    bool open() override;
    void close() override;
    bool isOpen() const override { return opened; }
    bool write(const QByteArray& bytes) override;
    QString errorString() const override { return error; }

    QByteArray readAll() override;
    void discardInput() override;
    bool carriesModbusTcp() const override { return modbusTcp; }
    void holdInput(std::chrono::microseconds wait) override { holds << wait; }
    bool handingOverHeldInput() const override { return handingOver; }

    // The module's side.
    void receive(const QByteArray& bytes);
    // Bytes handed over at the end of a hold, as a serial port does.
    void receiveHeld(const QByteArray& bytes);
    void loseDevice(const QString& reason);

    // The settings as a settings text: "9600,N,8,1".
    QString settingsText() const { return qrx::settingsText(lineSettings); }

    QString portName;
    LineSettings lineSettings;
    bool opened = false;
    bool modbusTcp = false;
    bool handingOver = false;
    QByteArray input;
    QByteArrayList written;
    QString error;
    QString failOpenWith;                   // non-empty: open() fails with this reason
    QString failWriteWith;                  // non-empty: write() fails with this reason
    QList<std::chrono::microseconds> holds; // every holdInput(), oldest first
    int openCalls = 0;
    int discardCalls = 0;
    QStringList calls; // operation log: "open", "write", "discard", "read", "close"
};

// A port factory whose every port is a FakePort; the test reaches the ports
// it made. A master makes a new port when its port name changes. The lines'
// time is `time`: it moves only when the test moves it, and then fires the
// time-outs and ticks of those on the lines at their moments.
class FakePorts {
public:
    FakePorts();
    FakePorts(const FakePorts&) = delete;
    FakePorts& operator=(const FakePorts&) = delete;

    sim::ManualScheduler time;
    PortFactory factory;
    // Every port made, oldest first (null once its master dropped it).
    QList<QPointer<FakePort>> made;
    // The port made last.
    FakePort& port() { return *made.last(); }
    bool any() const { return !made.isEmpty() && made.last(); }
    // Applied to every port as it is made.
    bool modbusTcp = false;

    // Moves the lines' time up to the next write on `port`, at most by
    // `withinMs`; returns what was written, or an empty array.
    QByteArray nextWrite(FakePort& port, int withinMs);
};

} // namespace qrx::test
