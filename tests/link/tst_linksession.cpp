// The transmit path and the framing steps of the reply handler, against a
// scripted port.
#include "link/framecodec.h"
#include "link/linksession.h"
#include "tests/support/fakeserialport.h"
#include "tests/support/frames.h"

#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using qrx::test::FakeSerialPort;

namespace {
using qrx::test::hex;

// Leaves a request in the frame buffer as a builder does: message, two zero
// bytes, lengths.
void build(LinkState& link, const QByteArray& message, int expectedReply) {
    // The two zero bytes leave room for the CRC, and RequestLength counts them.
    link.FrameBuffer = message + QByteArray(2, '\0');
    link.RequestLength = qint16(message.size() + 2);
    // ExpectedReplyLength is given in RTU bytes; for ASCII the session works out the threshold
    // itself.
    link.ExpectedReplyLength = qint16(expectedReply);
}

using qrx::test::withCrc;
} // namespace

class LinkSessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rtuRequestIsSentWithItsCrcAndThreshold() {
        LinkState link;
        link.AddressTable[0] = 1;
        FakeSerialPort port;
        ConsoleLink console(link, port);
        build(link, hex("01030012000A"), 25);
        const auto out = console.SendCommand();
        QVERIFY(out.sent);
        // The shown text is the hex of what was written: the six message bytes followed by the CRC
        // 0xC865, low byte first.
        QCOMPARE(out.shown, QStringLiteral("01030012000A65C8"));
        QCOMPARE(port.written, QByteArrayList{hex("01030012000A65C8")});
        QCOMPARE(port.threshold, 25);
        // FrameLength becomes the six message bytes plus the two CRC bytes.
        QCOMPARE(link.FrameLength, qint16(8));
        // The reply timer runs only once a request has gone out.
        QVERIFY(console.timMscon.isActive());
        // open, write, discard old input, then the threshold
        QCOMPARE(port.calls, (QStringList{"open", "write", "discard"}));
    }

    void asciiRequestIsFramedAndShownAsCharacters() {
        LinkState link;
        link.ProtocolTable[0] = ProtocolAscii;
        FakeSerialPort port;
        LinkSession session(link, port);
        build(link, hex("01030012000A"), 25);
        const auto out = session.SendCommand();
        QVERIFY(out.sent);
        QCOMPARE(out.shown, QStringLiteral(":01030012000AE0\r\n"));
        QCOMPARE(port.written, QByteArrayList{QByteArray(":01030012000AE0\r\n")});
        // For ASCII the threshold is 2 * 25 + 1 = 51, the length of the same reply in characters.
        QCOMPARE(port.threshold, 51);
    }

    void identificationRequestLengths() {
        LinkState link;
        FakeSerialPort port;
        LinkSession session(link, port);
        build(link, hex("0111"), 21);
        session.SendCommand();
        QCOMPARE(port.written.last(), hex("0111C02C"));
        QCOMPARE(port.threshold, 21);
        // Switching the protocol between requests on the same session changes the framing of the
        // next request.
        link.ProtocolTable[0] = ProtocolAscii;
        build(link, hex("0111"), 21);
        session.SendCommand();
        QCOMPARE(port.written.last(), QByteArray(":0111EE\r\n"));
        QCOMPARE(port.threshold, 43);
    }

    void anOpenPortIsNotOpenedAgain() {
        LinkState link;
        FakeSerialPort port;
        LinkSession session(link, port);
        build(link, hex("0111"), 21);
        session.SendCommand();
        build(link, hex("0111"), 21);
        session.SendCommand();
        // The second request finds the port still open, so only one open call is made for two
        // writes.
        QCOMPARE(port.openCalls, 1);
        QCOMPARE(port.written.size(), 2);
    }

    void aPortThatCannotOpenDropsTheRequestWithItsReason() {
        LinkState link;
        FakeSerialPort port;
        port.portName = QStringLiteral("COM3");
        port.failOpenWith = QStringLiteral("No such file or directory");
        ConsoleLink console(link, port);
        build(link, hex("0111"), 21);
        const auto out = console.SendCommand();
        QVERIFY(!out.sent);
        // The reason from the port follows the port's name in the error text.
        QCOMPARE(out.error, QStringLiteral("串口COM3无法打开: No such file or directory"));
        QVERIFY(port.written.isEmpty());
        QVERIFY(!console.timMscon.isActive()); // nothing went out, nothing to time out
        // The next request tries again.
        port.failOpenWith.clear();
        build(link, hex("0111"), 21);
        QVERIFY(console.SendCommand().sent);
        // Both the failed attempt and the successful one count as open calls.
        QCOMPARE(port.openCalls, 2);
    }

    void aFailedWriteClosesThePortSoTheNextRequestReopensIt() {
        LinkState link;
        FakeSerialPort port;
        port.portName = QStringLiteral("/dev/ttyUSB0");
        port.failWriteWith = QStringLiteral("Input/output error");
        ConsoleLink console(link, port);
        build(link, hex("0111"), 21);
        const auto out = console.SendCommand();
        QVERIFY(!out.sent);
        QCOMPARE(out.error, QStringLiteral("串口/dev/ttyUSB0写入失败: Input/output error"));
        // The port is closed after a failed write, so the next request has to open it again.
        QVERIFY(!port.isOpen());
        QVERIFY(!console.timMscon.isActive());
    }

    void aReplyIsCountedReadAndChecked() {
        LinkState link;
        FakeSerialPort port;
        ConsoleLink console(link, port);
        QSignalSpy notified(&console, &LinkSession::replyNotified);
        build(link, hex("010300000001"), 7);
        console.SendCommand();
        // Five reply bytes plus the CRC make 7, the expected length, so the threshold is reached
        // in one delivery.
        port.receive(withCrc(hex("0103020064")));
        QCOMPARE(notified.size(), 1);
        const auto reply = console.takeReply();
        QVERIFY(reply.good);
        // RTU replies are shown as the hex of their bytes.
        QCOMPARE(reply.shown, TurnByteToString(withCrc(hex("0103020064")), 7));
        QCOMPARE(console.replyCount(), 1);
        // A good reply stops the timer and counts once, and its bytes are read from the port so
        // none are left waiting.
        QVERIFY(!console.timMscon.isActive());
        QCOMPARE(link.FrameLength, qint16(7));
        QCOMPARE(port.bytesWaiting(), 0);
    }

    void aDamagedReplyFailsItsCheckAndStillCounts() {
        LinkState link;
        FakeSerialPort port;
        ConsoleLink console(link, port);
        build(link, hex("010300000001"), 7);
        console.SendCommand();
        QByteArray damaged = withCrc(hex("0103020064"));
        // Byte 4 is the data byte 64; changing it to 65 leaves the old CRC in place, so the check
        // fails.
        damaged[4] = 0x65;
        port.receive(damaged);
        QVERIFY(!console.takeReply().good);
        // A reply counts whether or not its check passes, and either way the timer stops.
        QCOMPARE(console.replyCount(), 1);
        QVERIFY(!console.timMscon.isActive());
    }

    void anAsciiReplyDecodesToTheRtuLayout() {
        LinkState link;
        link.ProtocolTable[0] = ProtocolAscii;
        FakeSerialPort port;
        LinkSession session(link, port);
        build(link, hex("010300000001"), 7);
        session.SendCommand();
        port.receive(":010302006496\r\n");
        const auto reply = session.takeReply();
        QVERIFY(reply.good);
        // ASCII replies are shown as the received characters, while the frame buffer holds the
        // decoded bytes in RTU order.
        QCOMPARE(reply.shown, QStringLiteral(":010302006496\r\n"));
        QCOMPARE(link.FrameBuffer.left(5), hex("0103020064"));
    }

    void aTimeOutCountsOneErrorAndDiscardsInput() {
        LinkState link;
        FakeSerialPort port;
        ConsoleLink console(link, port);
        // A 5 ms interval keeps the wait short.
        console.timMscon.setInterval(5);
        QSignalSpy timedOut(&console, &ConsoleLink::replyTimedOut);
        build(link, hex("0111"), 21);
        console.SendCommand();
        // Two bytes against a threshold of 21 never make a reply, so only the timer can end the
        // wait.
        port.receive(hex("0111")); // a few bytes, below the threshold
        QVERIFY(timedOut.wait(1000));
        QCOMPARE(console.ErrorCount, 1);
        QCOMPARE(port.bytesWaiting(), 0);
        QTest::qWait(30);
        QCOMPARE(console.ErrorCount, 1); // one-shot
    }

    void onlyTheThresholdNotificationMeansAReply() {
        LinkState link;
        FakeSerialPort port;
        LinkSession session(link, port);
        port.portName = QStringLiteral("COM2");
        QSignalSpy replies(&session, &LinkSession::replyNotified);
        QSignalSpy lost(&session, &LinkSession::portLost);
        // Losing the device reaches the session as a port error, reported through portLost with
        // the port's name and reason, never as a reply.
        port.loseDevice(QStringLiteral("Resource temporarily unavailable"));
        QCOMPARE(replies.size(), 0);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost.first().first().toString(),
                 QStringLiteral("串口COM2已断开: Resource temporarily unavailable"));
    }

    void configureSetsPortSettingsAndBinaryInputWithoutOpening() {
        LinkState link;
        FakeSerialPort port;
        LinkSession session(link, port);
        // Only the name and settings are stored; the port stays closed until the first request
        // opens it.
        QVERIFY(session.configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1")));
        QCOMPARE(port.portName, QStringLiteral("COM1"));
        QCOMPARE(port.settingsText, QStringLiteral("9600,N,8,1"));
        QVERIFY(port.binaryInput);
        QVERIFY(!port.isOpen());
        // Settings text that cannot be parsed makes configure fail.
        QVERIFY(!session.configure(QStringLiteral("COM1"), QStringLiteral("fast")));
    }
};

QTEST_GUILESS_MAIN(LinkSessionTest)
#include "tst_linksession.moc"
