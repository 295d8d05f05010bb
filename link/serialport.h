#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace qrx {

// Line settings as the settings text gives them: "9600,N,8,1".
struct LineSettings {
    int baud = 9600;
    char parity = 'N'; // N, E, O, M or S
    int dataBits = 8;
    int stopBits = 1;
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Parses "baud,parity,data,stop"; nullopt for anything malformed.
std::optional<LineSettings> parseSettings(const QString& text);

// The device that a port name stands for. "COM1" to "COM4" (any "COMn") are
// the PC's numbered ports: themselves on Windows, /dev/ttyS(n-1) elsewhere.
// Any other name is a device path and is used as given.
QString deviceForPort(const QString& portName);

// The serial port as the windows use it: the operations below and nothing
// else. One instance per window; only one of them is open at a time.
class SerialPort : public QObject {
    Q_OBJECT
public:
    // Kinds of notification. Windows act on ReceiveThreshold only; PortLost is
    // raised once when an open device fails underneath (adapter pulled out),
    // after the port has closed itself.
    enum class Event { ReceiveThreshold, PortLost };
    Q_ENUM(Event)

    using QObject::QObject;
    ~SerialPort() override = default;

    // Port name: "COM1".."COM4", a device path, or another name the
    // implementation knows. Set only while the port is closed.
    virtual void setPort(const QString& name) = 0;
    virtual QString port() const = 0;
    // Settings text such as "9600,N,8,1". Returns false (and keeps the old
    // settings) when the text is malformed.
    virtual bool setSettings(const QString& settings) = 0;
    virtual QString settings() const = 0;
    // Received data delivered as bytes (the only mode the system uses).
    virtual void setBinaryInput(bool binary) = 0;

    virtual bool open() = 0; // false with errorString() set when it cannot
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool write(const QByteArray& bytes) = 0; // false with errorString() set
    virtual QString errorString() const = 0;

    virtual void discardInput() = 0;
    virtual qsizetype bytesWaiting() const = 0;
    virtual QByteArray readAll() = 0; // everything waiting; empties the buffer
    // The ReceiveThreshold notification is raised when the bytes waiting reach
    // this count, however many pieces they arrived in. 0 disables it.
    virtual void setReceiveThreshold(int bytes) = 0;
    virtual int receiveThreshold() const = 0;

Q_SIGNALS:
    void notification(qrx::SerialPort::Event kind);
};

} // namespace qrx
