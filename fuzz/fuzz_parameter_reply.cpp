// The reply paths of the control-parameter and alarm windows' engines: each
// one's own reply handling on a scripted port, after a read of a chosen block,
// the master cutting the bytes into frames by its own rule.
//
// Input: byte 0 chooses the window (bit 0: alarm), the protocol (bit 1:
// ASCII) and whether the rest is a message that gets a correct check code
// (bit 2); byte 1 the block read before the reply (0..8); the rest are the
// bytes.
#include "fuzz/paramharness.h"
#include "protocol/texts.h"

using namespace qrx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    fuzz::ParameterHarness& h = fuzz::parameterHarness();
    const bool alarm = data[0] & 1;
    const bool ascii = data[0] & 2;
    const bool framed = data[0] & 4;
    const int block = data[1] % 9;
    const QByteArray payload = fuzz::bytesOf(data + 2, size - 2);
    const QByteArray received =
        framed ? (ascii ? fuzz::asciiFrame(payload) : fuzz::withCrc(payload)) : payload;

    h.modules.entry(0).protocol =
        ascii ? ModuleDirectory::Protocol::Ascii : ModuleDirectory::Protocol::Rtu;
    h.modules.setCurrentSlot(0);
    test::FakePort& port = h.portOf(alarm);
    ParameterWindowController& window = h.window(alarm);
    if (alarm)
        h.alarm.readBlock(block);
    else
        h.control.readChannel(block);
    // The read in flight, taking whatever arrives as its reply.
    QRX_FUZZ_CHECK(window.master().inFlight().has_value());
    Request read = *window.master().inFlight();
    QRX_FUZZ_CHECK(read.block == block);
    read.replyLength = fuzz::oneByteReply(ascii);
    QRX_FUZZ_CHECK(window.master().send(read, ascii).ok);
    QRX_FUZZ_CHECK(window.master().expectedReplyBytes() == 1);
    port.written.clear();
    port.calls.clear();
    port.input.clear();

    const auto before = h.snapshotOf(alarm);
    const auto otherBefore = h.snapshotOf(!alarm);
    const ModuleValues moduleBefore = h.module.values();
    const qint32 repliesBefore = window.replyCount();

    port.receive(received);

    // The master's rule: the bytes are cut into frames; one that answers the
    // read is its reply (one at most), any other is no reply of it.
    QRX_FUZZ_CHECK(window.replyCount() <= repliesBefore + 1);
    QRX_FUZZ_CHECK(port.input.isEmpty());
    const bool replied = window.replyCount() == repliesBefore + 1;
    if (replied)
        QRX_FUZZ_CHECK(frameText(ascii ? Framing::Ascii : Framing::Rtu, received)
                           .contains(window.receivedFrame()));
    // A frame with its correct check code, as long as its header says, is
    // never taken as damaged.
    const Framing framing = ascii ? Framing::Ascii : Framing::Rtu;
    const bool damaged = replied && window.status() == texts::crcError();
    if (framed && frameLength(framing, received) == received.size())
        QRX_FUZZ_CHECK(!damaged);
    // A damaged reply changes nothing in the window or the records.
    if (damaged) {
        QRX_FUZZ_CHECK(h.snapshotOf(alarm) == before);
        QRX_FUZZ_CHECK(h.module.values() == moduleBefore);
    }
    // The other window is never touched by this reply, and a reply sends
    // nothing.
    QRX_FUZZ_CHECK(h.snapshotOf(!alarm) == otherBefore);
    QRX_FUZZ_CHECK(port.written.isEmpty());
    QRX_FUZZ_CHECK(h.control.currentChannel() >= 0 && h.control.currentChannel() <= 8);
    QRX_FUZZ_CHECK(h.alarm.currentChannel() >= 0 && h.alarm.currentChannel() <= 8);
    return 0;
}
