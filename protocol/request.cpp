/*
 * Builds Request values from a function code, optionally followed by a start and a count, and sets
 * the expected RTU reply length with replyLengthFor.
 */
#include "protocol/request.h"

#include "protocol/framing.h"
#include "protocol/words.h"

namespace qrx {

Request makeRequest(quint8 address, quint8 function, ReplyKind kind) {
    Request r;
    r.address = address;
    r.pdu.append(char(function));
    // A pdu of the function alone gives 8 for 5, 6, 15 and 16, 21 for 17, and 0 otherwise.
    r.replyLength = replyLengthFor(r.pdu);
    r.kind = kind;
    return r;
}

Request makeRequest(quint8 address, quint8 function, int start, int countOrValue, ReplyKind kind) {
    Request r;
    r.address = address;
    r.pdu.append(char(function));
    words::append(r.pdu, start);
    words::append(r.pdu, countOrValue);
    r.replyLength = replyLengthFor(r.pdu);
    r.kind = kind;
    return r;
}

} // namespace qrx
