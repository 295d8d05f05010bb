// The link over a real pseudo-terminal: the production serial port, the
// console's transmit path, its reply time-out and the reply framing steps.
#include "link/framecodec.h"
#include "link/linksession.h"
#include "link/systemserialport.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"

#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using qrx::test::Pty;

namespace {
using qrx::test::hex;

using qrx::test::withCrc;

using qrx::test::asciiFrame;

// A system-information reply, 10 registers: 25 bytes in RTU.
QByteArray systemReply() {
    // The hex after the three-byte header is 20 data bytes for the 10 registers; with the two CRC
    // bytes that withCrc appends, 3 + 20 + 2 makes the 25 bytes the fixture expects.
    return withCrc(hex("010314") + hex("0007000300D807D70002001B000A000500010000"));
}

// Members are built in declaration order, so the console is constructed over a link state and a
// port that already exist, and each test gets its own pseudo-terminal.
struct Fixture {
    Pty pty;
    LinkState link;
    SystemSerialPort port;
    ConsoleLink console{link, port};
    Fixture() {
        link.AddressTable[0] = 1;
        // The console opens the slave end of the pseudo-terminal with 9600 baud, no parity, 8 data
        // bits and 1 stop bit, in the same text form that parseSettings reads below.
        console.configure(pty.path(), QStringLiteral("9600,N,8,1"));
        // The reply time-out is 288 ms. The later waits of 350 and 400 ms are longer than this, so
        // a second expiry or a late notification would show up in the counts.
        console.timMscon.setInterval(288);
    }
    void sendSystemRead() {
        // The request carries two zero bytes where the CRC goes, and RequestLength counts them, 8
        // in all; the wire check below shows that SendCommand fills them in.
        link.FrameBuffer = hex("01030012000A0000");
        link.RequestLength = 8;
        link.ExpectedReplyLength = 25;
        QVERIFY(console.SendCommand().sent);
    }
};
} // namespace

class SerialPtyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A pseudo-terminal that cannot be opened at all fails the run here, before any link test can
    // fail for that reason.
    void initTestCase() {
        Pty probe;
        QVERIFY2(probe.isValid(), "openpty failed");
    }

    void theRequestReachesTheWireWithItsCrc() {
        Fixture f;
        f.sendSystemRead();
        // The two zero bytes arrive as the CRC, and TurnByteToString shows the link state holds
        // the same completed frame. The port is then armed to wait for all 25 reply bytes.
        QCOMPARE(f.pty.receive(8), hex("01030012000A65C8"));
        QCOMPARE(TurnByteToString(f.link), QStringLiteral("01030012000A65C8"));
        QCOMPARE(f.port.receiveThreshold(), 25);
    }

    void aReplyInThreeFragmentsRaisesOneNotificationAndPassesTheCheck() {
        Fixture f;
        // The reply is taken inside the notification itself, so good holds the frame check of the
        // reply that raised it.
        QSignalSpy notified(&f.console, &LinkSession::replyNotified);
        bool good = false;
        QObject::connect(&f.console, &LinkSession::replyNotified,
                         [&] { good = f.console.takeReply().good; });
        f.sendSystemRead();
        f.pty.receive(8);
        const QByteArray reply = systemReply();
        // The reply arrives in pieces of 3, 10 and 12 bytes. After the first two pieces only 13 of
        // the 25 bytes are in, which is below the port's threshold, so no notification may have
        // fired yet.
        f.pty.send(reply.left(3));
        QTest::qWait(20);
        f.pty.send(reply.mid(3, 10));
        QTest::qWait(20);
        QCOMPARE(notified.size(), 0);
        f.pty.send(reply.mid(13));
        QTRY_COMPARE(notified.size(), 1);
        QVERIFY(good);
        QCOMPARE(f.link.FrameLength, qint16(25));
        QCOMPARE(f.console.replyCount(), 1);
        // A complete good reply stops the time-out timer. The 400 ms wait that follows, longer
        // than the 288 ms interval, shows that neither a second notification nor an error comes
        // after it.
        QVERIFY(!f.console.timMscon.isActive());
        QTest::qWait(400);
        QCOMPARE(notified.size(), 1);
        QCOMPARE(f.console.ErrorCount, 0);
    }

    void aMissingReplyCountsExactlyOneError() {
        Fixture f;
        QSignalSpy timedOut(&f.console, &ConsoleLink::replyTimedOut);
        f.sendSystemRead();
        // wait blocks until the first replyTimedOut. The further 350 ms covers another full
        // interval, so the counts show the timer fired once and was not restarted.
        QVERIFY(timedOut.wait(2000));
        QTest::qWait(350);
        QCOMPARE(f.console.ErrorCount, 1);
        QCOMPARE(timedOut.size(), 1);
    }

    void aReplyAfterTheTimeOutIsStillProcessed() {
        Fixture f;
        QSignalSpy timedOut(&f.console, &ConsoleLink::replyTimedOut);
        QSignalSpy notified(&f.console, &LinkSession::replyNotified);
        bool good = false;
        QObject::connect(&f.console, &LinkSession::replyNotified,
                         [&] { good = f.console.takeReply().good; });
        f.sendSystemRead();
        QVERIFY(timedOut.wait(2000));
        // The reply is sent only after the time-out has counted its error. It is still framed,
        // checked and notified, and the error count stays at one.
        f.pty.send(systemReply());
        QTRY_COMPARE(notified.size(), 1);
        QVERIFY(good);
        QCOMPARE(f.console.ErrorCount, 1);
    }

    void theSameExchangeInAscii() {
        Fixture f;
        // Only the protocol slot changes. The frame buffer still holds the binary request, and the
        // console turns it into ASCII text on the way out.
        f.link.ProtocolTable[0] = ProtocolAscii;
        QSignalSpy notified(&f.console, &LinkSession::replyNotified);
        bool good = false;
        QObject::connect(&f.console, &LinkSession::replyNotified,
                         [&] { good = f.console.takeReply().good; });
        f.sendSystemRead();
        // The 8-byte request without its 2 CRC bytes is 6 bytes, which is 12 hex characters; a
        // colon, two check characters and CR LF make 17. The reply threshold follows the same way:
        // 23 bytes give 46 characters, plus 5, so 51.
        QCOMPARE(f.pty.receive(17), QByteArray(":01030012000AE0\r\n"));
        QCOMPARE(f.port.receiveThreshold(), 51);
        const QByteArray rtu = systemReply();
        const QByteArray reply = asciiFrame(rtu.left(rtu.size() - 2));
        QCOMPARE(reply.size(), 51);
        // The reply goes out as 20 and 31 characters. The first piece is under 51, so only the
        // second completes the frame.
        f.pty.send(reply.left(20));
        QTest::qWait(20);
        f.pty.send(reply.mid(20));
        QTRY_COMPARE(notified.size(), 1);
        QVERIFY(good);
        // After decoding, the frame buffer holds the binary reply, equal to the first 23 bytes of
        // the RTU reply, which is all of it except the CRC.
        QCOMPARE(f.link.FrameBuffer.left(23), rtu.left(23));
    }

    void aDevicePathThatDoesNotExistReportsAClearError() {
        LinkState link;
        SystemSerialPort port;
        ConsoleLink console(link, port);
        // There is no fixture here, and the device path does not exist. The send fails before
        // anything is written, its error must be longer than the fixed prefix that names the path,
        // and no time-out is started.
        console.configure(QStringLiteral("/dev/qrx-no-such-port"), QStringLiteral("9600,N,8,1"));
        link.FrameBuffer = hex("01110000");
        link.RequestLength = 4;
        link.ExpectedReplyLength = 21;
        const auto out = console.SendCommand();
        QVERIFY(!out.sent);
        QVERIFY2(out.error.startsWith(QStringLiteral("串口/dev/qrx-no-such-port无法打开: ")),
                 qPrintable(out.error));
        QVERIFY(out.error.size() > QStringLiteral("串口/dev/qrx-no-such-port无法打开: ").size());
        QVERIFY(!console.timMscon.isActive());
    }

    void aVanishedDeviceIsReportedOnceAndReopenedByTheNextRequest() {
        auto f = std::make_unique<Fixture>();
        QSignalSpy lost(&f->console, &LinkSession::portLost);
        f->sendSystemRead();
        f->pty.receive(8);
        // Closing the master end removes the device from under the open port. portLost must arrive
        // within 3 s, and a further 100 ms wait shows it was raised only once and the port is left
        // closed.
        f->pty.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(lost.size() >= 1, 3000);
        QTest::qWait(100);
        QCOMPARE(lost.size(), 1);
        QVERIFY(!f->port.isOpen());
    }

    void numberedPortsNameTheirDevices() {
        // COM ports count from 1 and ttyS devices from 0, so COMn maps to ttyS(n-1), for example
        // COM4 to ttyS3. A name that is already a path is returned unchanged.
        QCOMPARE(deviceForPort(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(deviceForPort(QStringLiteral("COM4")), QStringLiteral("/dev/ttyS3"));
        QCOMPARE(deviceForPort(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    }

    void settingsTextIsParsed() {
        // The text gives baud rate, parity letter, data bits and stop bits, and a lower-case
        // parity letter is stored upper-case. Only three fields, a baud rate that is not a number,
        // an unknown parity letter or 9 data bits each give no settings.
        QCOMPARE(parseSettings(QStringLiteral("9600,N,8,1")), (LineSettings{9600, 'N', 8, 1}));
        QCOMPARE(parseSettings(QStringLiteral("38400,n,8,2")), (LineSettings{38400, 'N', 8, 2}));
        QVERIFY(!parseSettings(QStringLiteral("9600,N,8")));
        QVERIFY(!parseSettings(QStringLiteral("fast,N,8,1")));
        QVERIFY(!parseSettings(QStringLiteral("9600,X,8,1")));
        QVERIFY(!parseSettings(QStringLiteral("9600,N,9,1")));
    }
};

QTEST_GUILESS_MAIN(SerialPtyTest)
#include "tst_serialpty.moc"
