// The console's reply path, from the bytes the port received to the module
// state and the window: Form1's own reply handler on a scripted port, for
// every CurrentCommand route, both protocols, during a scan or not, with the
// data log open.
//
// Input: byte 0 chooses the protocol (bit 0: ASCII), whether the rest is a
// message that gets a correct check code (bit 1) or arrives as it is, a
// running scan (bit 2) and the device model (bits 3-4); byte 1 chooses
// CurrentCommand; the rest are the bytes.
#include "console/form1.h"
#include "fuzz/fuzzsupport.h"
#include "link/decoders.h"
#include "link/modulestate.h"
#include "link/texts.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeserialport.h"
#include "tests/support/scripteddialogs.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <array>

using namespace qrx;

namespace {

struct Harness {
    QTemporaryDir dir;
    LinkState link;
    ModuleState module;
    test::FakeSerialPort port;
    test::ScriptedDialogs dialogs;
    test::FakeClock clock;
    Form1 form{Form1::Services{link, module, port, dialogs, clock}, {}};

    Harness() {
        // The log goes to /dev/null: every record is formatted and written,
        // nothing piles up.
        const QString logName = dir.filePath(QStringLiteral("fuzz.DAT"));
        QRX_FUZZ_CHECK(QFile::link(QStringLiteral("/dev/null"), logName));
        dialogs.inputs.push_back(logName);
        form.Save_Click();
        QRX_FUZZ_CHECK(form.LoggingOn == -1);
    }
};

Harness& harness() {
    fuzz::ensureApplication();
    static Harness h;
    return h;
}

constexpr std::array<qint16, 8> Commands{0, 18, 98, 114, 130, 504, 800, -1};

QStringList shownValues(const Form1& form) {
    QStringList texts;
    for (const QLineEdit* box : form.Dis)
        texts << box->text();
    for (const QLineEdit* box : form.EngCalb)
        texts << box->text();
    texts << form.HardAddr->text() << form.POutTime->text() << form.Text12->text()
          << form.Text6->text() << form.Address->text() << form.AdjAD590->text();
    return texts;
}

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

    h.link = LinkState{};
    h.link.ProtocolTable[0] = ascii ? ProtocolAscii : ProtocolRtu;
    h.link.AddressTable[0] = 1;
    h.link.CurrentCommand = Commands[data[1] & 7];
    h.link.ScanActive = scanning ? -1 : 0;
    h.module = ModuleState{};
    h.module.DeviceModel = model;
    if (h.form.ModNO->count() > 64)
        h.form.ModNO->clear();
    h.port.written.clear();
    h.port.calls.clear();
    h.port.input.clear();
    h.port.threshold = 1;

    const ModuleState moduleBefore = h.module;
    const QStringList shownBefore = shownValues(h.form);
    const int listBefore = h.form.ModNO->count();
    const qint32 repliesBefore = h.form.consoleLink().replyCount();

    h.port.receive(received);

    // Every notification is counted and shown.
    QRX_FUZZ_CHECK(h.form.consoleLink().replyCount() == repliesBefore + 1 ||
                   repliesBefore == std::numeric_limits<qint32>::max());
    QRX_FUZZ_CHECK(h.form.Text4->text() == QString::number(h.form.consoleLink().replyCount()));
    QRX_FUZZ_CHECK(h.port.input.isEmpty());

    const QString status = h.form.Text2->text();
    const bool damaged = status == texts::crcError();
    // A frame with its correct check code always passes; in RTU the check is
    // exactly the CRC-16 over every byte received.
    if (framed)
        QRX_FUZZ_CHECK(!damaged);
    if (!ascii && received.size() <= 32767)
        QRX_FUZZ_CHECK(damaged == (crc16(received) != 0));
    // A damaged reply, or one whose byte count does not fit its frame,
    // changes nothing.
    if (damaged || status == replyInconsistentText()) {
        QRX_FUZZ_CHECK(h.module == moduleBefore);
        QRX_FUZZ_CHECK(shownValues(h.form) == shownBefore);
        QRX_FUZZ_CHECK(h.form.ModNO->count() == listBefore);
    }
    // A reply never sends anything and never stops the log.
    QRX_FUZZ_CHECK(h.port.written.isEmpty());
    QRX_FUZZ_CHECK(h.form.LoggingOn == -1 && h.form.dataLog().isOpen());
    QRX_FUZZ_CHECK(h.link.slot() == h.link.CurrentSlot);
    return 0;
}
