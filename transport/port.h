#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QIODevice;

class QSocketNotifier;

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
// "9600,N,8,1".
QString settingsText(const LineSettings& settings);

// The device that a port name stands for. "COM1" to "COM4" (any "COMn") are
// the PC's numbered ports: themselves on Windows, /dev/ttyS(n-1) elsewhere.
// Any other name is a device path and is used as given.
QString deviceForPort(const QString& portName);

// Network lines: "tcp://HOST:PORT" is a serial-to-Ethernet gateway that
// passes the serial frames through unchanged; "mbtcp://HOST:PORT" speaks
// Modbus TCP. Judged by the name's scheme alone (any case, blanks around
// ignored), well formed or not.
bool isNetworkLine(const QString& portName);
bool isModbusTcpLine(const QString& portName);

// What a device has received and not yet handed over, in an array of its
// own size. QIODevice::read and readAll hand over the device's buffer chunk
// itself when it holds all there is: an array of a few bytes that keeps the
// whole chunk (16 kB for a serial port) alive for as long as it is kept, in
// a reply or a row of the traffic monitor.
QByteArray takeAvailable(QIODevice& device);

// The notifier that watches `device`'s descriptor for input (QSerialPort and
// QTcpSocket make theirs as children, anew at each opening or connection),
// or null while it has none. Turned off, input waits in the system.
QSocketNotifier* readNotifierOf(const QObject& device);

// One end of a line as the master uses it: a serial port, the simulated bus,
// or a network connection. A port is made for one name by the PortFactory.
// It delivers bytes as they come, in whatever pieces; the master decides
// when a reply is complete.
class Port : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Port() override = default;

    // The name the user chose ("COM1", "/dev/ttyUSB0", "tcp://host:502").
    virtual QString name() const = 0;
    // Takes effect at once on an open port, else at the next open.
    virtual void setSettings(const LineSettings& settings) = 0;
    virtual LineSettings settings() const = 0;

    virtual bool open() = 0; // false with errorString() set when it cannot
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool write(const QByteArray& bytes) = 0; // false with errorString() set
    virtual QString errorString() const = 0;

    virtual QByteArray readAll() = 0; // everything received and not yet read
    virtual void discardInput() = 0;  // drops what has been received so far

    // Modbus TCP lines carry messages in an MBAP header instead of serial
    // frames, whatever protocol the module speaks behind the gateway.
    virtual bool carriesModbusTcp() const { return false; }

    // A network line opens in the background: open() starts the connection
    // and is true at once, the port counts as open, and what is written
    // meanwhile goes out once connected. True while that runs.
    virtual bool isOpening() const { return false; }

    // Nothing the master waits for can be complete before `wait` has passed
    // (the reply is still on the wire): the port may leave its input alone
    // until then and hand over what has come at once, rather than wake for
    // every piece. By default bytes are handed over as they come.
    virtual void holdInput(std::chrono::microseconds wait) { Q_UNUSED(wait); }
    // True while readyRead() hands over what came during a hold, read when
    // its wait was up.
    virtual bool handingOverHeldInput() const { return false; }

Q_SIGNALS:
    // Bytes arrived.
    void readyRead();
    // The open port failed underneath (an adapter pulled out, a connection
    // dropped) and has closed itself; errorString() says why. Raised once.
    void lost();
    // An open that ran in the background has completed.
    void opened();
    // An open that ran in the background failed (no such host, refused, no
    // answer in time); the port is closed and errorString() says why.
    void openFailed();
};

} // namespace qrx
