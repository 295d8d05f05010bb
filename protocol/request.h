#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One request as it goes out and the reply that answers it.
namespace qrx {

// What the reply to a request means to the one who asked.
enum class ReplyKind {
    Console,             // one of the console's eighteen requests (decoded by route)
    ControlBlock,        // a channel's control block (channel in `block`)
    ControlWrite,        // a channel's control block written
    SetTemperatures,     // the set temperatures of channels 0..7 written
    SetTemperatureBlock, // the set temperatures of channels 0..7 read
    AlarmBlock,          // an alarm block, 8 = module control (in `block`)
    AlarmWrite,          // an alarm block written
    Register,            // one holding register read
    RegisterWrite,       // one holding register written
    Coil,                // one coil read
    CoilWrite,           // one coil written
};

struct Request {
    quint8 address = 0;  // slave address, byte 0 of the message
    QByteArray pdu;      // function code and data
    int replyLength = 0; // the full reply in RTU bytes, CRC included
    ReplyKind kind = ReplyKind::Console;
    // The console's request code of the request, or 0.
    qint16 requestCode = 0;
    // For the console's routing: the start register of its last register
    // read (or the coil of its last coil write) when this request went out.
    qint16 routeRegister = 0;
    // Channel or block the request is about (parameter windows), else -1.
    int block = -1;
    // What the status box says when it goes out; empty: nothing.
    QString status;

    quint8 function() const { return pdu.isEmpty() ? 0 : quint8(pdu[0]); }
    // Address, function code and data: the message that the framers frame.
    QByteArray message() const { return char(address) + pdu; }
    // RTU length of the request, CRC included.
    int requestLength() const { return int(pdu.size()) + 3; }
};

// The one builder of requests: `function` with a start (or coil) and a
// count (or value), 8 bytes in RTU, or with no data at all; the reply's
// length follows from the function. Callers add what else they carry.
Request makeRequest(quint8 address, quint8 function, int start, int countOrValue,
                    ReplyKind kind = ReplyKind::Console);
Request makeRequest(quint8 address, quint8 function, ReplyKind kind = ReplyKind::Console);

// A reply as it was received, with the request it answers.
struct Reply {
    Request request;
    QByteArray received; // the bytes as they came
    QByteArray message;  // address, function, data: without check code or header
    bool good = false;   // the check code passed

    quint8 byte(qsizetype k) const { return k < message.size() ? quint8(message[k]) : 0; }
    quint8 function() const { return byte(1); }
};

} // namespace qrx
