/*
 * Records, for simulator tests, what a SimBus delivers toward the masters, and builds line
 * settings from speed, parity and data bits. A Listener hooks the bus's delivered and traffic
 * signals when built, keeping each chunk with the scheduler's time and speed plus each bus event.
 * Tests then read the joined bytes or the last arrival time, and clear both lists between steps.
 */
#pragma once

// Small helpers shared by the simulator tests.
#include "sim/modbusframe.h"
#include "sim/simbus.h"
#include "tests/support/frames.h"

#include <QByteArray>
#include <QList>
#include <QObject>

namespace qrx::sim::test {

using qrx::test::hex;

// Everything that reaches the masters' end of a bus, with the time it came.
struct Listener {
    struct Piece {
        Micros at;
        int baud;
        QByteArray bytes;
    };
    QList<Piece> pieces;
    QList<BusEvent> events;

    explicit Listener(SimBus& bus) {
        // The lambdas hold this, so a Listener must live as long as the bus can still emit.
        QObject::connect(&bus, &SimBus::delivered, &bus,
                         [this, &bus](int baud, const QByteArray& b) {
                             pieces << Piece{bus.scheduler().now(), baud, b};
                         });
        QObject::connect(&bus, &SimBus::traffic, &bus, [this](const BusEvent& e) { events << e; });
    }
    QByteArray all() const {
        QByteArray out;
        for (const auto& p : pieces)
            out += p.bytes;
        return out;
    }
    Micros lastAt() const { return pieces.isEmpty() ? -1 : pieces.back().at; }
    void clear() {
        pieces.clear();
        events.clear();
    }
};

inline LineSettings line(int baud, char parity = 'N', int dataBits = 8) {
    LineSettings s;
    s.baud = baud;
    s.parity = parity;
    s.dataBits = dataBits;
    return s;
}

} // namespace qrx::sim::test
