#pragma once

#include "transport/port.h"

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

private:
    struct Kind {
        Accepts accepts;
        Maker make;
    };
    std::vector<Kind> m_kinds;
    QStringList m_offered;
};

} // namespace qrx
