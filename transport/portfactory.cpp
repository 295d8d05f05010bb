/*
 * Picks the Port for a user's line name: registered kinds are tried newest first, then network
 * names, then a serial device. Two free functions check names for option errors.
 */
#include "transport/portfactory.h"

#include "transport/errors.h"
#include "transport/networkport.h"
#include "transport/serialport.h"

namespace qrx {

PortFactory::PortFactory() = default;

void PortFactory::add(Accepts accepts, Maker make) {
    m_kinds.push_back({std::move(accepts), std::move(make)});
}

std::unique_ptr<Port> PortFactory::make(const QString& name) const {
    // Walks backwards so the kind added last wins. If two kinds accept a name, the later add()
    // makes its port.
    for (auto it = m_kinds.rbegin(); it != m_kinds.rend(); ++it)
        if (it->accepts(name))
            return it->make(name);
    if (isNetworkLine(name))
        return std::make_unique<NetworkPort>(name);
    return std::make_unique<SerialPort>(name);
}

QString lineNameFault(const QString& name) {
    const QString text = name.trimmed();
    QString why;
    // Only names that look like network lines are parsed; any other text passes, since a serial
    // device may appear later.
    if (isNetworkLine(text) && !parseNetworkAddress(text, &why))
        return errors::notALine(text, why);
    return {};
}

QString asciiModuleFault(const QString& name) {
    return isModbusTcpLine(name.trimmed()) ? errors::noAsciiOnModbusTcp(name.trimmed()) : QString();
}

} // namespace qrx
