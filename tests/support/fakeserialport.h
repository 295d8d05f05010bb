#pragma once

#include "link/serialport.h"

#include <QByteArrayList>

namespace qrx::test {

// A serial port that records what the link does to it and lets a test play
// the module's side: bytes "arrive" with receive(), which raises the threshold
// notification as a real port would.
class FakeSerialPort final : public SerialPort {
    Q_OBJECT
public:
    using SerialPort::SerialPort;

    void setPort(const QString& name) override { portName = name; }
    QString port() const override { return portName; }
    bool setSettings(const QString& s) override;
    QString settings() const override { return settingsText; }
    void setBinaryInput(bool binary) override { binaryInput = binary; }

    bool open() override;
    void close() override;
    bool isOpen() const override { return opened; }
    bool write(const QByteArray& bytes) override;
    QString errorString() const override { return error; }

    void discardInput() override;
    qsizetype bytesWaiting() const override { return input.size(); }
    QByteArray readAll() override;
    void setReceiveThreshold(int bytes) override { threshold = bytes; }
    int receiveThreshold() const override { return threshold; }

    // The module's side.
    void receive(const QByteArray& bytes);
    void loseDevice(const QString& reason);

    QString portName;
    QString settingsText;
    bool binaryInput = false;
    bool opened = false;
    int threshold = 0;
    QByteArray input;
    QByteArrayList written;
    QString error;
    QString failOpenWith;  // non-empty: open() fails with this reason
    QString failWriteWith; // non-empty: write() fails with this reason
    int openCalls = 0;
    int discardCalls = 0;
    QStringList calls; // operation log: "open", "write", "discard", "threshold"...
};

} // namespace qrx::test
