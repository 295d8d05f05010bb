#pragma once

#include "protocol/framing.h"

#include <QByteArray>
#include <QList>

// Modbus RTU and ASCII framing as a slave sees it. A "message" is the frame
// without its check code: slave address, function code, data.
namespace qrx::sim {

// A module speaks RTU or ASCII: the framings of the master's side.
using Protocol = Framing;

const char* protocolName(Protocol p); // "RTU", "ASCII" (or "TCP")

// Message + CRC-16, low byte first.
QByteArray rtuFrame(const QByteArray& message);
// ":" + hex digits of message and LRC + CR LF.
QByteArray asciiFrame(const QByteArray& message);
QByteArray frameFor(Protocol protocol, const QByteArray& message);

// One RTU frame (the bytes between two silences): the message when it is at
// least address, function and CRC long and the CRC checks; otherwise empty.
QByteArray parseRtu(const QByteArray& frame);

// Finds ASCII frames in the characters received so far. A ":" starts a frame
// (dropping any unfinished one, as a slave does), LF ends it. Characters that
// do not form a frame with uppercase or lowercase hex digits, an even count
// and a matching LRC are dropped. An unfinished frame is kept for the next
// feed().
class AsciiScanner {
public:
    struct Result {
        QList<QByteArray> messages; // good frames, decoded, without LRC
        int rejected = 0;           // frames that ended but failed
    };
    Result feed(const QByteArray& chars);
    void reset() { m_pending.clear(); }
    bool hasPending() const { return !m_pending.isEmpty(); }

private:
    QByteArray m_pending; // from ":" on, no LF yet
};

// Decodes one complete ASCII frame (":" ... CR LF); empty when malformed or
// the LRC does not match.
QByteArray parseAscii(const QByteArray& frame);

} // namespace qrx::sim
