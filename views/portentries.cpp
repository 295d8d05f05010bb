/*
 * Builds the port list's entries and labels. COM1 to COM4 come first, then each detected port not
 * yet listed, then a vanished port still in use, then the extra names. `taken` holds the names and
 * devices already listed, so none comes twice.
 */
#include "views/portentries.h"

#include "transport/port.h"

namespace qrx {

QString portLabel(const SerialPortInfo& port) {
    QString description = port.description.trimmed();
    const QString maker = port.manufacturer.trimmed();
    // An empty description becomes just the maker; a description that already names the maker is
    // left as it is.
    if (!maker.isEmpty() && !description.contains(maker, Qt::CaseInsensitive))
        description = description.isEmpty() ? maker : description + QStringLiteral(", ") + maker;
    // Some drivers describe a port by its own name; that says nothing new.
    if (description.isEmpty() || description == port.path ||
        port.path.endsWith(QLatin1Char('/') + description))
        return port.path;
    return QStringLiteral("%1 (%2)").arg(port.path, description);
}

QList<PortEntry> portEntries(const QList<SerialPortInfo>& detected, const QStringList& extra,
                             const QString& inUse) {
    QList<PortEntry> entries;
    QStringList taken;
    for (const char* numbered : {"COM1", "COM2", "COM3", "COM4"}) {
        const QString name = QString::fromLatin1(numbered);
        entries << PortEntry{name, name};
        // The device each COM name stands for is marked taken too, so detecting that device adds
        // no second entry.
        taken << name << deviceForPort(name);
    }
    for (const SerialPortInfo& port : detected) {
        if (port.path.isEmpty() || taken.contains(port.path))
            continue;
        entries << PortEntry{portLabel(port), port.path};
        taken << port.path;
    }
    // The port in use is added only when no listed or extra entry names it, so a port that has
    // gone stays selectable.
    if (!inUse.isEmpty() && !taken.contains(inUse) && !extra.contains(inUse))
        entries << PortEntry{inUse, inUse};
    for (const QString& name : extra)
        entries << PortEntry{name, name};
    return entries;
}

} // namespace qrx
