// The console's reply path, from the bytes the port received to the module
// state: the console controller's own reply handling on a scripted port, for
// every route register, both protocols, during a scan or not, with the data
// log open.
//
// Input: byte 0 chooses the protocol (bit 0: ASCII), whether the rest is a
// message that gets a correct check code (bit 1) or arrives as it is, a
// running scan (bit 2) and the device model (bits 3-4); byte 1 chooses the
// route register of the request in flight; the rest are the bytes.
#include "controllers/consolecontroller.h"
#include "fuzz/fuzzsupport.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "protocol/checks.h"
#include "protocol/consolereplies.h"
#include "protocol/consolerequests.h"
#include "protocol/texts.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeport.h"
#include "tests/support/scriptedprompts.h"
#include "transport/master.h"

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <limits>

using namespace qrx;

namespace {

struct Harness {
    QTemporaryDir dir;
    ModuleState module;
    ModuleDirectory modules;
    test::FakePorts ports;
    test::ScriptedPrompts prompts;
    test::FakeClock clock;
    ConsoleController console{{ports.factory, module, modules, prompts, clock}};
    // What the console announced during one input.
    qint32 countShown = -1;
    int changes = 0;
    int found = 0;
    int refusals = 0;

    Harness() {
        QObject::connect(&console, &LineController::replyCountChanged,
                         [this](qint32 n) { countShown = n; });
        QObject::connect(&module, &ModuleState::changed, [this] { ++changes; });
        QObject::connect(&console, &ConsoleController::moduleFound, [this] { ++found; });
        QObject::connect(&console.master(), &Master::refused, [this] { ++refusals; });
        // The log goes to /dev/null: every record is formatted and written,
        // nothing piles up.
        const QString logName = dir.filePath(QStringLiteral("fuzz.DAT"));
        QRX_FUZZ_CHECK(QFile::link(QStringLiteral("/dev/null"), logName));
        prompts.inputs.push_back(logName);
        console.toggleLog();
        QRX_FUZZ_CHECK(console.isLogging());
    }
};

Harness& harness() {
    fuzz::ensureApplication();
    static Harness h;
    return h;
}

constexpr std::array<qint16, 8> Routes{0, 18, 98, 114, 130, 504, 800, -1};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    Harness& h = harness();
    const quint8 mode = data[0];
    const bool ascii = mode & 1;
    const bool framed = mode & 2;
    const bool scanning = mode & 4;
    const int model = (mode >> 3) & 3;
    const QByteArray payload = fuzz::bytesOf(data + 2, size - 2);
    const QByteArray received =
        framed ? (ascii ? fuzz::asciiFrame(payload) : fuzz::withCrc(payload)) : payload;

    // A fresh module and directory; the scan started or stopped.
    h.modules = ModuleDirectory{};
    h.module.edit() = ModuleValues{};
    h.module.edit().DeviceModel = model;
    if (scanning)
        h.console.scan(); // slot 0, and a found module takes it
    else
        h.console.stop();
    QRX_FUZZ_CHECK(h.console.isScanning() == scanning);
    h.modules.setCurrentSlot(0);
    h.modules.current().address = 1;
    h.modules.current().protocol =
        ascii ? ModuleDirectory::Protocol::Ascii : ModuleDirectory::Protocol::Rtu;

    // A request in flight whose route register the input chose, taking
    // whatever arrives as its reply.
    Request request = getDeviceID(1);
    request.routeRegister = Routes[data[1] & 7];
    request.replyLength = fuzz::oneByteReply(ascii);
    QRX_FUZZ_CHECK(h.console.master().send(request, ascii).ok);
    QRX_FUZZ_CHECK(h.console.master().expectedReplyBytes() == 1);
    test::FakePort& port = h.ports.port();
    port.written.clear();
    port.calls.clear();
    port.input.clear();

    const ModuleValues moduleBefore = h.module.values();
    const qint32 repliesBefore = h.console.replyCount();
    h.countShown = -1;
    h.changes = 0;
    h.found = 0;
    h.refusals = 0;

    port.receive(received);

    // Every reply is counted and shown; a refusal of the request (a whole
    // exception reply at the start) answers it on its own, and only what
    // comes after it can make a reply.
    const bool refused = h.refusals > 0;
    const qsizetype refusalBytes = refused ? (ascii ? 11 : 5) : 0;
    const QByteArray replied = received.mid(refusalBytes);
    QRX_FUZZ_CHECK(h.refusals <= 1);
    if (replied.isEmpty()) {
        QRX_FUZZ_CHECK(h.console.replyCount() == repliesBefore);
        QRX_FUZZ_CHECK(h.countShown == -1);
    } else {
        QRX_FUZZ_CHECK(h.console.replyCount() == repliesBefore + 1 ||
                       repliesBefore == std::numeric_limits<qint32>::max());
        QRX_FUZZ_CHECK(h.countShown == h.console.replyCount());
        QRX_FUZZ_CHECK(h.console.receivedFrame() ==
                       frameText(ascii ? Framing::Ascii : Framing::Rtu, replied));
    }
    QRX_FUZZ_CHECK(port.input.isEmpty());

    const QString status = h.console.status();
    const bool damaged = status == texts::crcError();
    // A frame with its correct check code always passes; in RTU the check is
    // exactly the CRC-16 over every byte received.
    if (framed)
        QRX_FUZZ_CHECK(!damaged);
    if (!ascii && !refused && received.size() <= 32767)
        QRX_FUZZ_CHECK(damaged == (crc16(received) != 0));
    // A damaged reply, or one whose byte count does not fit its frame,
    // changes nothing.
    if (damaged || status == replyInconsistentText()) {
        QRX_FUZZ_CHECK(h.module.values() == moduleBefore);
        QRX_FUZZ_CHECK(h.changes == 0);
        QRX_FUZZ_CHECK(h.found == 0);
    }
    // Only a scan finds modules, and a found module moves the slot on by one.
    if (!scanning)
        QRX_FUZZ_CHECK(h.found == 0);
    QRX_FUZZ_CHECK(h.found <= 1);
    QRX_FUZZ_CHECK(h.modules.currentSlot() == h.found);
    // A reply never sends anything and never stops the log.
    QRX_FUZZ_CHECK(port.written.isEmpty());
    QRX_FUZZ_CHECK(h.console.isLogging() && h.console.dataLog().isOpen());
    return 0;
}
