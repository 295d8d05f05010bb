#pragma once

#include "protocol/framing.h"

#include <QString>
#include <QtGlobal>

#include <array>

namespace qrx {

// The modules the console knows: slot n of the module list is entry n of the
// scan's finds (or of a line's setup); a module typed in by hand takes the
// slot after them. The list belongs to one line, the one it was found on.
// The parameter windows talk to the module in the current slot.
class ModuleDirectory {
public:
    static constexpr int SlotCount = 513;
    // Where the module in use goes while the list shows another line's.
    static constexpr int SpareSlot = SlotCount - 1;

    // The framing a module speaks: Rtu or Ascii.
    using Protocol = Framing;

    struct Entry {
        quint8 address = 0;
        Protocol protocol = Protocol::Rtu;
        int model = 0; // as the scan identified it; 0 unknown
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The slot in use, clamped into the table.
    int currentSlot() const { return m_current; }
    void setCurrentSlot(int slot) { m_current = qBound(0, slot, SlotCount - 1); }

    const Entry& entry(int slot) const { return m_entries[size_t(clamp(slot))]; }
    Entry& entry(int slot) { return m_entries[size_t(clamp(slot))]; }
    const Entry& current() const { return entry(m_current); }
    Entry& current() { return entry(m_current); }

    // Slave address and protocol of the module in use.
    quint8 address() const { return current().address; }
    bool ascii() const { return current().protocol == Protocol::Ascii; }

    // How many modules the last scan found: slots 0..foundCount()-1.
    int foundCount() const { return m_found; }
    void setFoundCount(int count) { m_found = qBound(0, count, SlotCount); }

    // The line the list belongs to (its port's name); empty before any.
    const QString& line() const { return m_line; }
    void setLine(const QString& line) { m_line = line; }

private:
    static int clamp(int slot) { return qBound(0, slot, SlotCount - 1); }
    std::array<Entry, SlotCount> m_entries{};
    int m_current = 0;
    int m_found = 0;
    QString m_line;
};

} // namespace qrx
