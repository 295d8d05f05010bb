#pragma once

#include "transport/port.h"
#include "transport/timesource.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace qrx {

// Makes the port for a name the user chose. Names that a registered kind of
// line accepts get that kind (app/ registers the simulated bus); then
// "tcp://HOST:PORT" and "mbtcp://HOST:PORT" are network lines; every other
// name is a serial port.
class PortFactory {
public:
    using Accepts = std::function<bool(const QString& name)>;
    using Maker = std::function<std::unique_ptr<Port>(const QString& name)>;

    PortFactory();

    // A kind of line, tried before those added earlier and before the built-in ones.
    void add(Accepts accepts, Maker make);
    // A name the port lists offer after the machine's serial ports.
    void offer(const QString& name) { m_offered << name; }
    QStringList offered() const { return m_offered; }

    std::unique_ptr<Port> make(const QString& name) const;

    // The time of the lines this factory makes, which the masters and
    // controllers on them keep too: the real clock unless a kind of line
    // brings its own (the simulated bus its scheduler). Set before the
    // controllers on the factory are made (a master takes it up again when
    // it is configured).
    void setTimeSource(TimeSource& time) { m_time = &time; }
    TimeSource& timeSource() const { return *m_time; }

private:
    struct Kind {
        Accepts accepts;
        Maker make;
    };
    std::vector<Kind> m_kinds;
    QStringList m_offered;
    TimeSource* m_time = &TimeSource::real();
};

// Why `name` can never be a line, in one line for an option error: a
// network address that is not scheme://HOST:PORT ("tcp://",
// "tcp://host:99999", "mbtcp://host:"). Empty when it can be one: a serial
// device or a host that is absent now is a line that may come.
QString lineNameFault(const QString& name);
// Why a module in ASCII framing cannot be on line `name` (Modbus TCP has no
// ASCII); empty when it can.
QString asciiModuleFault(const QString& name);

} // namespace qrx
