#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

namespace qrx {

// Number of module slots: entry n of the console's module list is slot n.
inline constexpr int SlotCount = 513;

// Protocol codes held in ProtocolTable.
inline constexpr qint16 ProtocolRtu = 0;
inline constexpr qint16 ProtocolAscii = -1;

// The one link state of the program. It is owned by the application object and
// handed by reference to every window that talks to a module; only one of them
// owns the serial line at a time.
struct LinkState {
    QByteArray FrameBuffer;         // request being built or reply just received
    qint16 FrameLength = 0;         // meaningful bytes at the start of FrameBuffer
    qint32 CheckValue = 0;          // last check-code result; 0 after a good reply check
    qint16 RequestLength = 0;       // RTU length of the request, CRC included
    qint16 ExpectedReplyLength = 0; // receive threshold (characters in ASCII)
    qint16 CurrentCommand = 0;      // start register of the console's last register read
    qint16 CurrentSlot = 0;         // slot of the module in use, 0..512
    std::array<qint16, SlotCount> AddressTable{};  // slave address per slot
    std::array<qint16, SlotCount> ProtocolTable{}; // 0 = RTU, -1 = ASCII
    std::array<qint16, SlotCount> ModelTable{};    // device model a scan found per slot
    qint16 ScanActive = 0;                         // -1 while a scan records modules
    qint16 ScanAddress = 0;                        // address the scan probes next

    // Slot index clamped into the tables, so a stray CurrentSlot never reads
    // outside them.
    int slot() const { return qBound(0, int(CurrentSlot), SlotCount - 1); }
    // Slave address of the module in use (byte 0 of every request).
    quint8 ModuleAddress() const { return quint8(AddressTable[slot()] & 0xFF); }
    // True when the module in use speaks Modbus ASCII.
    bool asciiInUse() const { return ProtocolTable[slot()] != 0; }
};

} // namespace qrx
