#pragma once

#include "protocol/framing.h"

#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <optional>

// A line of modules as every part of the system sees it: the speeds the
// modules know, with the times that follow from each, and a module as a
// master addresses it.
namespace qrx {

// One of the six speeds of the modules (1200 to 38400 baud), by its place in
// the speed lists (0 to 5), and the times of a line at that speed: the
// console's polling tick and reply time-out, its scan tick and the scan's
// time-out, and the silence that ends an RTU frame. Always 8N1.
class LineSpeed {
public:
    static constexpr int Count = 6;
    static constexpr std::array<int, Count> Bauds{1200, 2400, 4800, 9600, 19200, 38400};

    // 9600 baud, the speed the console starts with.
    constexpr LineSpeed() = default;
    // The speed at `index` of the lists, clamped into them.
    static constexpr LineSpeed atIndex(int index) {
        return LineSpeed(index < 0 ? 0 : index >= Count ? Count - 1 : index);
    }
    // The speed of `baud`, if the modules have it.
    static std::optional<LineSpeed> ofBaud(int baud);
    // "1200" .. "38400", as the speed lists show them.
    static QStringList texts();

    constexpr int index() const { return m_index; }
    constexpr int baud() const { return Bauds[size_t(m_index)]; }
    QString text() const { return QString::number(baud()); }
    // The settings text of the line: "9600,N,8,1".
    QString settingsText() const;

    // Intervals that follow the speed: a base time divided by (index + 1),
    // to the nearest millisecond, halves to even.
    int pollTickMs() const;     // 1200 .. 200: one request of the console's polling
    int replyTimeoutMs() const; // 1150 .. 192: shorter than the tick
    int scanTickMs() const;     // 800 .. 133: one probe of the scan
    int scanTimeoutMs() const;  // 700 .. 117: shorter than the scan's tick
    // The silence of 3.5 characters that ends an RTU frame (1.75 ms above
    // 19200 baud).
    std::chrono::microseconds silence() const;

    friend constexpr bool operator==(LineSpeed, LineSpeed) = default;

private:
    constexpr explicit LineSpeed(int index) : m_index(index) {}
    int m_index = 3;
};

// The silence of 3.5 characters of `characterBits` bits (start, data,
// parity, stop) at `baud` that ends an RTU frame; a fixed 1.75 ms above
// 19200 baud.
std::chrono::microseconds rtuSilence(int baud, int characterBits = 10);

// A module as a master addresses it: its slave address and whether it
// speaks Modbus ASCII rather than RTU on a serial line (a Modbus TCP line
// carries either in its own header).
struct ModuleTarget {
    quint8 address = 1;
    bool ascii = false;

    Framing framing() const { return ascii ? Framing::Ascii : Framing::Rtu; }
    friend bool operator==(const ModuleTarget&, const ModuleTarget&) = default;
};

} // namespace qrx
