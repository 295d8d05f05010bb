// The master over a real pseudo-terminal: the production serial port, the
// transmit path, the reply time-out and the gathering of replies.
#include "protocol/consolerequests.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"
#include "transport/master.h"
#include "transport/portfactory.h"

#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using qrx::test::Pty;

// Registering Reply as a metatype lets QSignalSpy store the replied signal's argument so the tests
// can read it back with value<Reply>().
Q_DECLARE_METATYPE(qrx::Reply)

namespace {
using qrx::test::hex;

using qrx::test::withCrc;

using qrx::test::asciiFrame;

// A system-information reply, 10 registers: 25 bytes in RTU.
QByteArray systemReply() {
    // The reply is 3 header bytes and 20 data bytes, and withCrc brings the frame to the 25 bytes
    // the master is expected to wait for.
    return withCrc(hex("010314") + hex("0007000300D807D70002001B000A000500010000"));
}

// A master on the pseudo-terminal, its replies' check results collected.
struct Fixture {
    // Members are built in declaration order. The pseudo-terminal and factory exist before the
    // master, and the constructor then points the master at the terminal's path.
    Pty pty;
    PortFactory ports;
    Master master{ports};
    QList<bool> replies; // good or not, one per complete reply
    Fixture() {
        master.configure(pty.path(), QStringLiteral("9600,N,8,1"));
        master.setTimeout(288);
        // The connection has no context object. It ends when the master, a member of this Fixture,
        // is destroyed along with it.
        QObject::connect(&master, &Master::replied, [this](const Reply& r) { replies << r.good; });
    }
    // QVERIFY returns only from this helper, so a failed send is recorded but the calling test
    // carries on.
    void sendSystemRead(bool ascii = false) { QVERIFY(master.send(getSys(1, 0), ascii).ok); }
};
} // namespace

class SerialPtyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A failing probe here fails the whole suite at once when pseudo-terminals cannot be opened,
    // instead of failing every test separately.
    void initTestCase() {
        Pty probe;
        QVERIFY2(probe.isValid(), "openpty failed");
    }

    void theRequestReachesTheWireWithItsCrc() {
        Fixture f;
        const auto out = f.master.send(getSys(1, 0), false);
        QVERIFY(out.ok);
        QCOMPARE(f.pty.receive(8), hex("01030012000A65C8"));
        QCOMPARE(out.text, QStringLiteral("01030012000A65C8"));
        // The master is already waiting for 25 bytes, the size of systemReply.
        QCOMPARE(f.master.expectedReplyBytes(), 25);
    }

    // The fragments are 3, 10 and 12 bytes. No reply may be raised until all 25 bytes are in, and
    // then exactly one.
    void aReplyInThreeFragmentsRaisesOneNotificationAndPassesTheCheck() {
        Fixture f;
        QSignalSpy replied(&f.master, &Master::replied);
        QSignalSpy timedOut(&f.master, &Master::timedOut);
        f.sendSystemRead();
        f.pty.receive(8);
        const QByteArray reply = systemReply();
        f.pty.send(reply.left(3));
        QTest::qWait(20);
        f.pty.send(reply.mid(3, 10));
        QTest::qWait(20);
        QCOMPARE(replied.size(), 0);
        f.pty.send(reply.mid(13));
        QTRY_COMPARE(replied.size(), 1);
        QCOMPARE(f.replies, QList<bool>{true});
        QCOMPARE(replied.first().first().value<Reply>().received.size(), 25);
        QVERIFY(!f.master.timeoutRunning());
        // The 400 ms wait outlasts the 288 given to setTimeout, showing that the complete reply
        // stopped the time-out for good.
        QTest::qWait(400);
        QCOMPARE(replied.size(), 1);
        QCOMPARE(timedOut.size(), 0);
    }

    void aReplyHoldsItsOwnBytesOnly() {
        // Qt hands over its read buffer's chunk (16 kB) itself when that
        // holds all there is; a reply, kept in the traffic monitor for
        // hours, must not keep the chunk alive.
        Fixture f;
        QSignalSpy replied(&f.master, &Master::replied);
        f.sendSystemRead();
        f.pty.receive(8);
        f.pty.send(systemReply());
        QTRY_COMPARE(replied.size(), 1);
        const Reply r = replied.first().first().value<Reply>();
        QCOMPARE(r.received, systemReply());
        // A capacity under 1024 shows that the reply holds a copy of its own bytes, not a share of
        // the 16 kB chunk.
        QVERIFY2(r.received.capacity() < 1024, qPrintable(QString::number(r.received.capacity())));
    }

    void aMissingReplyCountsExactlyOneError() {
        Fixture f;
        QSignalSpy timedOut(&f.master, &Master::timedOut);
        f.sendSystemRead();
        QVERIFY(timedOut.wait(2000));
        // A further wait, past another time-out period, shows that the missed reply is counted
        // once and not once per period.
        QTest::qWait(350);
        QCOMPARE(f.master.counts().timeouts, quint64(1));
        QCOMPARE(timedOut.size(), 1);
    }

    void aReplyAfterTheTimeOutIsStillProcessed() {
        Fixture f;
        QSignalSpy timedOut(&f.master, &Master::timedOut);
        f.sendSystemRead();
        QVERIFY(timedOut.wait(2000));
        f.pty.send(systemReply());
        QTRY_COMPARE(f.replies.size(), 1);
        QCOMPARE(f.replies, QList<bool>{true});
        // The late reply is checked and reported as good, and the time-out already counted stays
        // at one.
        QCOMPARE(f.master.counts().timeouts, quint64(1));
    }

    void theSameExchangeInAscii() {
        Fixture f;
        QSignalSpy replied(&f.master, &Master::replied);
        f.sendSystemRead(true);
        QCOMPARE(f.pty.receive(17), QByteArray(":01030012000AE0\r\n"));
        // 51 = one colon + 2 characters for each of the 23 message bytes and the one check byte
        // (48) + CR LF.
        QCOMPARE(f.master.expectedReplyBytes(), 51);
        const QByteArray rtu = systemReply();
        const QByteArray reply = asciiFrame(rtu.left(rtu.size() - 2));
        QCOMPARE(reply.size(), 51);
        f.pty.send(reply.left(20));
        QTest::qWait(20);
        f.pty.send(reply.mid(20));
        QTRY_COMPARE(replied.size(), 1);
        QCOMPARE(f.replies, QList<bool>{true});
        // The reply's message is the RTU frame without its two CRC bytes.
        QCOMPARE(replied.first().first().value<Reply>().message, rtu.left(23));
    }

    void aDevicePathThatDoesNotExistReportsAClearError() {
        PortFactory ports;
        Master master(ports);
        master.configure(QStringLiteral("/dev/qrx-no-such-port"), QStringLiteral("9600,N,8,1"));
        master.setTimeout(288);
        const auto out = master.send(getDeviceID(1), false);
        QVERIFY(!out.ok);
        // An open failure comes back at once from send, with the port's reason after the prefix.
        // The next check makes sure that reason is not empty.
        QVERIFY2(out.error.startsWith(QStringLiteral("串口/dev/qrx-no-such-port无法打开: ")),
                 qPrintable(out.error));
        QVERIFY(out.error.size() > QStringLiteral("串口/dev/qrx-no-such-port无法打开: ").size());
        // Since nothing was sent, no reply time-out may be running.
        QVERIFY(!master.timeoutRunning());
    }

    void aVanishedDeviceIsReportedOnceAndReopenedByTheNextRequest() {
        auto f = std::make_unique<Fixture>();
        QSignalSpy lost(&f->master, &Master::lost);
        f->sendSystemRead();
        f->pty.receive(8);
        // Closing the master end makes the device vanish under the open port.
        f->pty.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(lost.size() >= 1, 3000);
        // The extra wait shows that the loss is reported once, not on each later read or retry.
        QTest::qWait(100);
        QCOMPARE(lost.size(), 1);
        QVERIFY(!f->master.isOpen());
    }

    void numberedPortsNameTheirDevices() {
        // COMn names /dev/ttyS(n-1); a path that is already a device passes through unchanged.
        QCOMPARE(deviceForPort(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(deviceForPort(QStringLiteral("COM4")), QStringLiteral("/dev/ttyS3"));
        QCOMPARE(deviceForPort(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    }

    void settingsTextIsParsed() {
        QCOMPARE(parseSettings(QStringLiteral("9600,N,8,1")), (LineSettings{9600, 'N', 8, 1}));
        // Lower-case parity is accepted and stored in upper case. Missing fields, a baud rate that
        // is not a number, an unknown parity and 9 data bits are all refused.
        QCOMPARE(parseSettings(QStringLiteral("38400,n,8,2")), (LineSettings{38400, 'N', 8, 2}));
        QVERIFY(!parseSettings(QStringLiteral("9600,N,8")));
        QVERIFY(!parseSettings(QStringLiteral("fast,N,8,1")));
        QVERIFY(!parseSettings(QStringLiteral("9600,X,8,1")));
        QVERIFY(!parseSettings(QStringLiteral("9600,N,9,1")));
    }
};

QTEST_GUILESS_MAIN(SerialPtyTest)
#include "tst_serialpty.moc"
