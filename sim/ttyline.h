#pragma once

#include "sim/simbus.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace qrx::sim {

// The bus served on a terminal device: a pseudo-terminal that this object
// creates (the master program opens path()) or a real serial device. Bytes
// read from it go to the bus; the modules' replies to them are written back.
class TtyLine final : public QObject {
    Q_OBJECT
public:
    explicit TtyLine(SimBus& bus, QObject* parent = nullptr);
    ~TtyLine() override;

    // A new pseudo-terminal, raw, at `baud`. The program on the other side
    // sets its own speed and format; the bus hears it at those.
    bool openPty(int baud, QString* error);
    // A serial device at `baud`, 8N1, raw.
    bool openDevice(const QString& device, int baud, QString* error);
    QString path() const { return m_path; }

    // Line settings of the master side as of now.
    LineSettings line() const;

private:
    void onReadable();
    void onDelivered(int baud, const QByteArray& bytes, QObject* to);

    SimBus& m_bus;
    int m_fd = -1;     // what this side reads and writes
    int m_slave = -1;  // pseudo-terminal: kept open so the master side never sees a hang-up
    int m_baud = 9600; // device speed, or the fallback for a pseudo-terminal
    QString m_path;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace qrx::sim
