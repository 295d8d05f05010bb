// Network lines over real loopback sockets: the names, connecting in the
// background, the master's framing through a transparent gateway and over
// Modbus TCP, replies in pieces and glued together, other transactions, a
// peer that never answers, a connection that drops, and connections that
// cannot be made.
#include "protocol/consolerequests.h"
#include "tests/support/frames.h"
#include "tests/support/tcppeer.h"
#include "transport/master.h"
#include "transport/networkport.h"
#include "transport/portfactory.h"
#include "transport/serialport.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using qrx::test::hex;
using qrx::test::TcpPeer;
using qrx::test::withCrc;

namespace {

// The identification reply of a model-2 module at address 1 (RTU layout).
QByteArray identification() {
    return hex("011110") + QByteArray("CCIQRX5600CONM") + hex("0102");
}

// A Modbus TCP frame: transaction, protocol 0, length, then the message.
QByteArray mbap(quint16 transaction, const QByteArray& message) {
    return frameMessage(Framing::Tcp, message, transaction);
}

// A master on a network line to `peer`.
struct NetLine {
    PortFactory factory;
    Master master{factory};
    QSignalSpy replied{&master, &Master::replied};
    QSignalSpy lost{&master, &Master::lost};
    QSignalSpy unexpected{&master, &Master::unexpected};
    QSignalSpy timedOut{&master, &Master::timedOut};
    // A network line carries no speed, but configure takes serial settings all the same, so a
    // fixed string is passed.
    explicit NetLine(const QString& name) { master.configure(name, QStringLiteral("9600,N,8,1")); }
    // Takes the first argument of the i-th replied emission; only call it once that many replies
    // have been spied.
    Reply reply(int i = 0) const { return replied.at(i).first().value<Reply>(); }
    // Gives an empty string when nothing was lost, so a comparison fails plainly instead of
    // indexing an empty spy.
    QString lostText() const { return lost.isEmpty() ? QString() : lost.last().first().toString(); }
};

// A network port connected to `peer`, the peer's end accepted.
struct ConnectedPort {
    TcpPeer peer;
    // url(false) names the transparent-gateway scheme; the Modbus TCP tests pass true.
    NetworkPort port{peer.url(false)};
    QSignalSpy lost{&port, &Port::lost};
    bool connect() {
        QSignalSpy opened(&port, &Port::opened);
        // Short-circuits: if open() fails, nothing is waited for, and the peer must accept within
        // its own wait as well.
        return port.open() && opened.wait(2000) && peer.waitForClient();
    }
};

} // namespace

// The spies store signal arguments in QVariant, so both types must be declared here and registered
// before any spy is built.
Q_DECLARE_METATYPE(qrx::Reply)
Q_DECLARE_METATYPE(qrx::Request)

class NetworkPortTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<Reply>();
        qRegisterMetaType<Request>();
    }

    // ---------------------------------------------------------------- names

    void networkAddresses_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("modbusTcp");
        QTest::addColumn<QString>("detail");
        // Valid rows leave detail empty; invalid rows leave host and port unused, since only the
        // error text is compared.
        QTest::newRow("gateway") << "tcp://192.168.1.20:4001" << true << "192.168.1.20" << 4001
                                 << false << "";
        QTest::newRow("modbus tcp")
            << "mbtcp://plc.local:1502" << true << "plc.local" << 1502 << true << "";
        QTest::newRow("modbus tcp, port 502 by default")
            << "mbtcp://10.0.0.5" << true << "10.0.0.5" << 502 << true << "";
        // Scheme and host are matched without regard to case and the surrounding blanks are
        // trimmed, so the host comes back lower-cased.
        QTest::newRow("any case, blanks around")
            << "  TCP://Host:7  " << true << "host" << 7 << false << "";
        // The brackets around an IPv6 host are not part of the host that is returned.
        QTest::newRow("ipv6") << "mbtcp://[::1]:5020" << true << "::1" << 5020 << true << "";
        QTest::newRow("a slash at the end")
            << "tcp://127.0.0.1:502/" << true << "127.0.0.1" << 502 << false << "";
        QTest::newRow("gateway without port")
            << "tcp://127.0.0.1" << false << "" << 0 << false << "缺少端口";
        QTest::newRow("a colon without port")
            << "mbtcp://10.0.0.5:" << false << "" << 0 << false << "缺少端口";
        QTest::newRow("a colon without port, then a slash")
            << "mbtcp://10.0.0.5:/" << false << "" << 0 << false << "缺少端口";
        // Port 0 is reported the same way as an absent port, not as an unrecognised one.
        QTest::newRow("port 0") << "tcp://127.0.0.1:0" << false << "" << 0 << false << "缺少端口";
        // One above the largest 16-bit port gives a different reason than a missing port.
        QTest::newRow("port too high")
            << "tcp://127.0.0.1:65536" << false << "" << 0 << false << "无法识别";
        QTest::newRow("no host") << "tcp://:502" << false << "" << 0 << false << "缺少主机";
        QTest::newRow("a path") << "tcp://h:502/x" << false << "" << 0 << false
                                << "主机和端口之外还有其他内容";
        QTest::newRow("a user") << "tcp://me@h:502" << false << "" << 0 << false
                                << "主机和端口之外还有其他内容";
        QTest::newRow("serial") << "COM1" << false << "" << 0 << false << "不是网络线路";
    }
    void networkAddresses() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, modbusTcp);
        QFETCH(QString, detail);
        QString error;
        // The error string is only compared for invalid names; each reason is inserted into the
        // same fixed sentence.
        const auto a = parseNetworkAddress(name, &error);
        QCOMPARE(a.has_value(), valid);
        if (valid) {
            QCOMPARE(a->host, host);
            QCOMPARE(int(a->port), port);
            QCOMPARE(a->modbusTcp, modbusTcp);
        } else {
            QCOMPARE(
                error,
                QStringLiteral("地址应为 tcp://主机:端口 或 mbtcp://主机:端口（%1）").arg(detail));
        }
    }

    void theFactoryMakesNetworkLinesForTheirSchemes() {
        PortFactory factory;
        const auto gateway = factory.make(QStringLiteral("tcp://127.0.0.1:4001"));
        QVERIFY(qobject_cast<NetworkPort*>(gateway.get()));
        QVERIFY(!gateway->carriesModbusTcp());
        const auto mbtcp = factory.make(QStringLiteral("MBTCP://127.0.0.1:502"));
        QVERIFY(qobject_cast<NetworkPort*>(mbtcp.get()));
        QVERIFY(mbtcp->carriesModbusTcp());
        // Malformed names are still network lines, so their message says why.
        QVERIFY(qobject_cast<NetworkPort*>(factory.make(QStringLiteral("tcp://nowhere")).get()));
        QVERIFY(qobject_cast<SerialPort*>(factory.make(QStringLiteral("COM1")).get()));
        QVERIFY(qobject_cast<SerialPort*>(factory.make(QStringLiteral("/dev/ttyUSB0")).get()));
        // Leading blanks do not stop the scheme from being recognised.
        QVERIFY(isNetworkLine(QStringLiteral(" tcp://h:1")));
        QVERIFY(!isModbusTcpLine(QStringLiteral("tcp://h:1")));
        QVERIFY(isModbusTcpLine(QStringLiteral("mbtcp://h:1")));
        // A path that merely contains tcp is not a network line; only the scheme prefix counts.
        QVERIFY(!isNetworkLine(QStringLiteral("/dev/tcp")));
    }

    void theSettingsAreKeptButNeedNoSpeed() {
        NetworkPort port(QStringLiteral("tcp://127.0.0.1:4001"));
        LineSettings s;
        s.baud = 1200;
        // The baud rate is stored and returned unchanged even though a socket never uses it.
        port.setSettings(s);
        QCOMPARE(port.settings().baud, 1200);
    }

    // ---------------------------------------------------------------- connecting

    void aWriteWhileConnectingGoesOutOnceConnected() {
        TcpPeer peer;
        NetworkPort port(peer.url(false));
        QSignalSpy opened(&port, &Port::opened);
        // open() returns true at once and the port counts as open while the connection is still
        // being made in the background.
        QVERIFY(port.open());
        QVERIFY(port.isOpen());
        QVERIFY(port.isOpening());
        // The master's one request in flight: a later one replaces an earlier.
        QVERIFY(port.write(hex("0103000000084")));
        QVERIFY(port.write(withCrc(hex("0111"))));
        QVERIFY(peer.waitForClient());
        // Only the second frame arrives, its 2 bytes plus a 2-byte CRC, so take(4) reads exactly
        // that write.
        QCOMPARE(peer.take(4), withCrc(hex("0111")));
        QTRY_COMPARE(opened.size(), 1);
        QVERIFY(!port.isOpening());
        QVERIFY(port.open()); // already open: nothing happens
        // The second open() made no new connection, and nothing more arrives within 50 ms, so the
        // first write was dropped, not sent late.
        QCOMPARE(peer.accepted(), 1);
        QCOMPARE(peer.takeAll(50), QByteArray());
    }

    void closingWhileConnectingSendsNothingAndReportsNothing() {
        TcpPeer peer;
        NetworkPort port(peer.url(false));
        QSignalSpy opened(&port, &Port::opened);
        QSignalSpy failed(&port, &Port::openFailed);
        QSignalSpy lost(&port, &Port::lost);
        QVERIFY(port.open());
        QVERIFY(port.write(withCrc(hex("0111"))));
        // Closing before the connection is made must cancel the pending write and suppress opened,
        // openFailed and lost alike.
        port.close();
        QVERIFY(!port.isOpen());
        QTest::qWait(100);
        QCOMPARE(peer.takeAll(0), QByteArray());
        QCOMPARE(opened.size() + failed.size() + lost.size(), 0);
        // After close, writes fail with a not-connected error instead of queueing for a new
        // connection.
        QVERIFY(!port.write(hex("00")));
        QCOMPARE(port.errorString(), QStringLiteral("未连接"));
    }

    void aRefusedConnectionFailsTheOpenWithItsReason() {
        // A port with no listener makes the loopback connection be refused quickly.
        const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(test::unusedPort());
        NetLine line(name);
        line.master.setTimeout(1000);
        // send reports success and gives the framed request text before the connection exists; the
        // failure only comes later through lost.
        const Master::Sent out = line.master.send(getDeviceID(1), false);
        QVERIFY(out.ok); // it connects in the background
        QCOMPARE(out.text, QStringLiteral("0111C02C"));
        QTRY_COMPARE(line.lost.size(), 1);
        QCOMPARE(line.lostText(), QStringLiteral("网络线路%1无法打开: 连接被拒绝").arg(name));
        QVERIFY(!line.master.isOpen());
        // The request never went out, so no reply timer is running and no time-out may follow.
        QVERIFY(!line.master.timeoutRunning()); // the request never left
        // Waiting a little longer shows that the failure is reported only once and never turns
        // into a time-out.
        QTest::qWait(50);
        QCOMPARE(line.lost.size(), 1);
        QCOMPARE(line.timedOut.size(), 0);
    }

    void aHostThatCannotBeFoundFailsTheOpen() {
        const QString host = QStringLiteral("no-such-gateway.invalid");
        const QString name = QStringLiteral("mbtcp://%1:502").arg(host);
        // How long the system's resolver takes to say it does not know the name.
        QElapsedTimer lookup;
        lookup.start();
        // Resolving the name beforehand measures how long the resolver takes here, so the limits
        // below scale with it.
        const QHostInfo info = QHostInfo::fromName(host);
        const int lookupMs = int(lookup.elapsed());
        QVERIFY(info.addresses().isEmpty());
        NetLine line(name);
        // The connect limit exceeds the lookup time by 5 s, so it is the failed lookup, not the
        // connect time-out, that ends the open.
        static_cast<NetworkPort*>(line.master.port())->setConnectTimeout(lookupMs + 5000);
        QVERIFY(line.master.send(getDeviceID(1), false).ok);
        // Allows twice the measured lookup plus 10 s, since the port does its own lookup after the
        // one above.
        QTRY_COMPARE_WITH_TIMEOUT(line.lost.size(), 1, 2 * lookupMs + 10000);
        // Whatever the resolver answered, the socket calls it "host not found".
        QCOMPARE(line.lostText(), QStringLiteral("网络线路%1无法打开: 找不到主机").arg(name));
    }

    void aConnectionThatDoesNotComeInTimeFailsTheOpen() {
        // A listener whose queue of connections is full: the next one
        // hangs as if the host did not answer.
        QTcpServer full;
        // A backlog of 0 together with four filler clients fills the listener's queue; the loop
        // does not check whether each filler actually connected.
        full.setListenBacklogSize(0);
        QVERIFY(full.listen(QHostAddress::LocalHost, 0));
        std::vector<std::unique_ptr<QTcpSocket>> fillers;
        for (int i = 0; i < 4; ++i) {
            fillers.push_back(std::make_unique<QTcpSocket>());
            fillers.back()->connectToHost(QHostAddress::LocalHost, full.serverPort());
            fillers.back()->waitForConnected(300);
        }
        const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(full.serverPort());
        NetLine line(name);
        // 300 ms is the value the lost message must quote back.
        static_cast<NetworkPort*>(line.master.port())->setConnectTimeout(300);
        QVERIFY(line.master.send(getDeviceID(1), false).ok);
        // Right after send the line is still opening because the connection hangs.
        QVERIFY(line.master.isOpening());
        QTRY_COMPARE_WITH_TIMEOUT(line.lost.size(), 1, 5000);
        QCOMPARE(line.lostText(),
                 QStringLiteral("网络线路%1无法打开: 连接超时（300毫秒）").arg(name));
        QVERIFY(!line.master.isOpen());
    }

    void aMalformedNameFailsAtOnce() {
        // No port is given, so the name fails to parse and send fails at once, its error prefixed
        // with the line's name.
        NetLine line(QStringLiteral("tcp://127.0.0.1"));
        const Master::Sent out = line.master.send(getDeviceID(1), false);
        QVERIFY(!out.ok);
        QCOMPARE(out.error, QStringLiteral("网络线路tcp://127.0.0.1无法打开: 地址应为 "
                                           "tcp://主机:端口 或 mbtcp://主机:端口（缺少端口）"));
    }

    // ---------------------------------------------------------------- a transparent gateway

    void serialFramesGoThroughAGatewayUnchanged_data() {
        QTest::addColumn<bool>("ascii");
        QTest::newRow("rtu") << false;
        QTest::newRow("ascii") << true;
    }
    void serialFramesGoThroughAGatewayUnchanged() {
        QFETCH(bool, ascii);
        TcpPeer peer;
        NetLine line(peer.url(false));
        // On a gateway the ascii flag of the first send picks ASCII or RTU framing, and the master
        // reports that choice.
        const Framing framing = ascii ? Framing::Ascii : Framing::Rtu;
        QVERIFY(line.master.send(getDeviceID(1), ascii).ok);
        QCOMPARE(line.master.framing(), framing);
        QVERIFY(peer.waitForClient());
        const QByteArray request = frameMessage(framing, hex("0111"));
        QCOMPARE(peer.take(request.size()), request);
        // The reply in three segments, as the gateway takes it off the line.
        const QByteArray reply = frameMessage(framing, identification());
        // Pieces of 3, 9 and the rest, 10 ms apart, must be put back together into a single reply.
        peer.sendInPieces({reply.left(3), reply.mid(3, 9), reply.mid(12)}, 10);
        QTRY_COMPARE(line.replied.size(), 1);
        QVERIFY(line.reply().good);
        QCOMPARE(line.reply().message, identification());
        // received holds the whole frame as sent, framing included; message holds only the
        // unframed part.
        QCOMPARE(line.reply().received, reply);
    }

    void aReplyHoldsItsOwnBytesOnly() {
        // As on a serial port: the socket's read buffer chunk is not handed
        // over with the few bytes of a reply.
        TcpPeer peer;
        NetLine line(peer.url(false));
        QVERIFY(line.master.send(getDeviceID(1), false).ok);
        QVERIFY(peer.waitForClient());
        // Discards the 4-byte request so the peer's buffer is empty before the reply is sent.
        peer.take(4);
        const QByteArray reply = frameMessage(Framing::Rtu, identification());
        peer.sendInPieces({reply}, 0);
        QTRY_COMPARE(line.replied.size(), 1);
        QCOMPARE(line.reply().received, reply);
        // 1024 is an upper bound; the reply is 21 bytes, so any buffer this large or larger means
        // more than its own bytes are being kept.
        QVERIFY2(line.reply().received.capacity() < 1024,
                 qPrintable(QString::number(line.reply().received.capacity())));
    }

    void aHoldHandsTheGatewaysPiecesOverAtOnce_data() {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<int>("deliveries"); // at most
        // 99 is just a cap that does not limit; without a hold, the lower bound of two deliveries
        // is checked further down.
        QTest::newRow("no hold: as they come") << 0 << 99;
        QTest::newRow("held: at once when the hold is up") << 60 << 1;
    }
    void aHoldHandsTheGatewaysPiecesOverAtOnce() {
        QFETCH(int, holdMs);
        QFETCH(int, deliveries);
        ConnectedPort line;
        QVERIFY(line.connect());
        // References into the fixture, so the lambda below sees the live port.
        auto& [peer, port, lost] = line;
        QByteArray got;
        int count = 0;
        qint64 firstMs = -1;
        bool whole = false;
        QElapsedTimer clock;
        // The lambda records the time of the first delivery and whether that first delivery was a
        // held handover, then keeps appending every delivery.
        connect(&port, &Port::readyRead, this, [&] {
            if (count++ == 0) {
                firstMs = clock.elapsed();
                whole = port.handingOverHeldInput();
            }
            got += port.readAll();
        });
        clock.start();
        // The hold starts right after the clock, so firstMs counts from the start of the hold.
        port.holdInput(std::chrono::milliseconds(holdMs));
        // Three pieces 15 ms apart span about 30 ms, well inside the 60 ms hold, so with the hold
        // all of them come in one delivery.
        peer.sendInPieces({hex("01030c00010002"), hex("0003000400050006"), hex("b0a2")}, 15);
        QTRY_COMPARE(got.toHex(), QByteArray("01030c000100020003000400050006b0a2"));
        QVERIFY2(count <= deliveries, qPrintable(QString::number(count)));
        if (holdMs > 0) {
            // Allows 2 ms of timer slack: with a 60 ms hold the first delivery must come at 58 ms
            // or later.
            QVERIFY2(firstMs >= holdMs - 2, qPrintable(QString::number(firstMs)));
            QVERIFY(whole);
        } else {
            // Without a hold, pieces 15 ms apart must come in at least two deliveries, and none of
            // them is flagged as held.
            QVERIFY(count >= 2);
            QVERIFY(!whole);
        }
        // Afterwards bytes come as they arrive.
        QSignalSpy ready(&port, &Port::readyRead);
        // Once the hold has been handed over, a lone byte triggers readyRead on its own.
        peer.send("x");
        QVERIFY(ready.wait(1000));
    }

    void aReplyLaterThanTheHoldComesAsItArrivesOnTheSameConnection() {
        // A gateway whose module is slower than the line's time: the hold
        // ends with nothing there, the connection stands, and the reply is
        // handed over when it comes, not as a held one.
        ConnectedPort line;
        QVERIFY(line.connect());
        auto& [peer, port, lost] = line;
        QByteArray got;
        bool whole = true;
        connect(&port, &Port::readyRead, this, [&] {
            // whole stays true only if every delivery was a held handover.
            whole = whole && port.handingOverHeldInput();
            got += port.readAll();
        });
        // A 10 ms hold followed by a 40 ms wait lets the hold run out with nothing received before
        // the peer answers.
        port.holdInput(std::chrono::milliseconds(10));
        QTest::qWait(40);
        peer.send(hex("0103020001"));
        QTRY_COMPARE(got, hex("0103020001"));
        QVERIFY(!whole);
        QCOMPARE(lost.size(), 0);
        QVERIFY(port.isOpen());
        // The expired hold closed nothing: still one accepted connection and no loss.
        QCOMPARE(peer.accepted(), 1);
    }

    void aConnectionDroppedDuringAHoldIsLostOnce() {
        ConnectedPort line;
        QVERIFY(line.connect());
        auto& [peer, port, lost] = line;
        port.holdInput(std::chrono::milliseconds(30));
        // The peer hangs up while the hold is pending; the loss must be reported once, not once
        // for the drop and again when the hold ends.
        peer.hangUp();
        QTRY_COMPARE(lost.size(), 1);
        QVERIFY(!port.isOpen());
        QTest::qWait(50);
        QCOMPARE(lost.size(), 1);
    }

    void twoRepliesInOneSegmentAreTwoFrames() {
        // A gateway passes bytes as they come: two frames in one segment are
        // two frames, each as long as its header says. The first answers the
        // request; the second is no reply of it.
        TcpPeer peer;
        NetLine line(peer.url(false));
        // The RTU request is 2 bytes plus CRC, hence the take(4) that follows.
        line.master.send(getDeviceID(1), false);
        QVERIFY(peer.waitForClient());
        peer.take(4);
        peer.send(withCrc(identification()) + withCrc(identification()));
        QTRY_COMPARE(line.replied.size(), 1);
        QVERIFY(line.reply().good);
        // identification() is 3 + 14 + 2 = 19 bytes and withCrc adds 2, so 21 bytes means only the
        // first frame was taken.
        QCOMPARE(line.reply().received.size(), 21);
        QTest::qWait(20);
        QCOMPARE(line.replied.size(), 1);
        // The second frame is cut off by its own length, so no CRC failure is counted for a merged
        // frame.
        QCOMPARE(line.master.counts().checkErrors, quint64(0));
    }

    // ---------------------------------------------------------------- Modbus TCP

    void modbusTcpCarriesTheMessageInAnMbapHeader() {
        TcpPeer peer;
        NetLine line(peer.url(true));
        // Asking for ASCII is ignored on an mbtcp line; the framing stays Tcp.
        QVERIFY(line.master.send(getDeviceID(7), true).ok); // no ASCII on Modbus TCP
        QCOMPARE(line.master.framing(), Framing::Tcp);
        QVERIFY(peer.waitForClient());
        // The 6-byte header holds transaction 1, protocol 0 and length 2, followed by the 2
        // message bytes, 8 in all.
        QCOMPARE(peer.take(8), hex("0001000000020711"));
        line.master.send(getData(7, 2), false);
        // The next request uses transaction 2 and a length of 6 for its 6 message bytes, 12 bytes
        // in all.
        QCOMPARE(peer.take(12), hex("000200000006 07030000000B"));
    }

    void aReplySplitAcrossSegmentsIsCompleteByItsLength() {
        TcpPeer peer;
        NetLine line(peer.url(true));
        line.master.send(getDeviceID(1), false);
        QVERIFY(peer.waitForClient());
        peer.take(8);
        const QByteArray reply = mbap(1, identification());
        // Cut inside the header, at its end, and inside the message.
        peer.sendInPieces({reply.left(4), reply.mid(4, 3), reply.mid(7, 5), reply.mid(12)}, 15);
        QTRY_COMPARE(line.replied.size(), 1);
        QVERIFY(line.reply().good);
        QCOMPARE(line.reply().message, identification());
        QCOMPARE(line.unexpected.size(), 0);
    }

    void aReplyToAnotherTransactionIsDiscardedAndCounted() {
        TcpPeer peer;
        NetLine line(peer.url(true));
        // A 2 s time-out keeps the request waiting while the mismatched frame is handled.
        line.master.setTimeout(2000);
        line.master.send(getDeviceID(1), false); // transaction 1
        QVERIFY(peer.waitForClient());
        peer.take(8);
        peer.send(mbap(9, identification()));
        QTRY_COMPARE(line.unexpected.size(), 1);
        // The second argument of unexpected carries the reason, here the transaction mismatch.
        QCOMPARE(line.unexpected.first().at(1).toString(), QStringLiteral("事务号不符"));
        QCOMPARE(line.replied.size(), 0);
        QVERIFY(line.master.timeoutRunning()); // still waiting for its own
        // A mismatch is counted but leaves the pending request and its timer untouched until
        // transaction 1 answers.
        QCOMPARE(line.master.counts().mismatched, quint64(1));
        peer.send(mbap(1, identification()));
        QTRY_COMPARE(line.replied.size(), 1);
        QVERIFY(!line.master.timeoutRunning());
    }

    void aLateReplyGluedToTheAnswerIsDiscarded() {
        // The reply to the previous transaction came after its time-out, in
        // the same segment as the reply to this one.
        TcpPeer peer;
        NetLine line(peer.url(true));
        // 50 ms lets the first request, transaction 1, time out quickly, so the second one carries
        // transaction 2.
        line.master.setTimeout(50);
        line.master.send(getDeviceID(1), false);
        QVERIFY(peer.waitForClient());
        peer.take(8);
        QTRY_COMPARE(line.timedOut.size(), 1);
        line.master.send(getDeviceID(1), false);
        peer.take(8);
        // Transaction 1's late reply comes first in the segment: it is counted as mismatched and
        // only transaction 2's reply is delivered.
        peer.send(mbap(1, identification()) + mbap(2, identification()));
        QTRY_COMPARE(line.replied.size(), 1);
        QCOMPARE(line.unexpected.size(), 1);
        QCOMPARE(line.master.counts().mismatched, quint64(1));
        QCOMPARE(line.master.counts().replies, quint64(1));
        QTest::qWait(20);
        QCOMPARE(line.replied.size(), 1);
    }

    void aRefusalFromAnotherTransactionIsNotThisRequests() {
        TcpPeer peer;
        NetLine line(peer.url(true));
        QSignalSpy refused(&line.master, &Master::refused);
        line.master.send(getDeviceID(1), false);
        QVERIFY(peer.waitForClient());
        peer.take(8);
        // A refusal carrying another transaction number is reported as unexpected, not as this
        // request's refusal.
        peer.send(mbap(5, hex("019101")));
        QTRY_COMPARE(line.unexpected.size(), 1);
        QCOMPARE(refused.size(), 0);
        peer.send(mbap(1, hex("019101")));
        QTRY_COMPARE(refused.size(), 1);
        // The second argument of refused is the refusal code from the peer's message.
        QCOMPARE(refused.first().at(1).value<quint8>(), quint8(1));
        // It answers the request: no reply besides.
        QCOMPARE(line.replied.size(), 0);
    }

    // ---------------------------------------------------------------- failures

    void aPeerThatNeverAnswersTimesOut_data() {
        QTest::addColumn<bool>("modbusTcp");
        QTest::newRow("gateway") << false;
        QTest::newRow("modbus tcp") << true;
    }
    void aPeerThatNeverAnswersTimesOut() {
        QFETCH(bool, modbusTcp);
        TcpPeer peer;
        NetLine line(peer.url(modbusTcp));
        // A 100 ms time-out; each request, on either kind of line, must time out without closing
        // the connection.
        line.master.setTimeout(100);
        line.master.send(getDeviceID(1), false);
        QVERIFY(peer.waitForClient());
        QTRY_COMPARE(line.timedOut.size(), 1);
        QCOMPARE(line.lost.size(), 0);
        QVERIFY(line.master.isOpen()); // the connection stands
        line.master.send(getDeviceID(1), false);
        QTRY_COMPARE(line.timedOut.size(), 2);
        // Both requests went over the one accepted connection.
        QCOMPARE(peer.accepted(), 1);
        QCOMPARE(line.master.counts().timeouts, quint64(2));
    }

    void aConnectionThatDropsInAPollIsLostOnceAndTheNextRequestConnectsAgain_data() {
        QTest::addColumn<bool>("modbusTcp");
        QTest::newRow("gateway") << false;
        QTest::newRow("modbus tcp") << true;
    }
    void aConnectionThatDropsInAPollIsLostOnceAndTheNextRequestConnectsAgain() {
        QFETCH(bool, modbusTcp);
        TcpPeer peer;
        NetLine line(peer.url(modbusTcp));
        // A 1 s time-out, longer than the hang-up below, so the loss and not a time-out ends the
        // poll.
        line.master.setTimeout(1000);
        line.master.send(getData(1, 2), false);
        QVERIFY(peer.waitForClient());
        // The read-data request is 8 bytes through a gateway (6 + CRC) and 12 on Modbus TCP (6 +
        // header).
        QVERIFY(!peer.take(modbusTcp ? 12 : 8).isEmpty());
        // Half the reply, then the connection goes.
        peer.send(modbusTcp ? mbap(1, hex("010316")).left(8) : hex("010316"));
        QTest::qWait(20);
        peer.hangUp();
        QTRY_COMPARE(line.lost.size(), 1);
        QCOMPARE(line.lostText(),
                 QStringLiteral("网络线路%1已断开: 对方关闭了连接").arg(peer.url(modbusTcp)));
        QVERIFY(!line.master.isOpen());
        // The loss stops the reply timer and drops the partial reply, so no time-out or reply
        // follows.
        QVERIFY(!line.master.timeoutRunning());
        QCOMPARE(line.replied.size(), 0);
        QTest::qWait(50);
        QCOMPARE(line.lost.size(), 1);
        // The next request opens the line again.
        QVERIFY(line.master.send(getDeviceID(1), false).ok);
        QVERIFY(peer.waitForClient(1));
        QCOMPARE(peer.take(modbusTcp ? 8 : 4).size(), modbusTcp ? 8 : 4);
        // The transaction number carries on after reconnecting, so the reply must carry 2.
        peer.send(modbusTcp ? mbap(2, identification()) : withCrc(identification()));
        QTRY_COMPARE(line.replied.size(), 1);
        QVERIFY(line.reply().good);
    }

    void closingTheLineReportsNothing() {
        TcpPeer peer;
        NetLine line(peer.url(true));
        line.master.send(getDeviceID(1), false);
        QVERIFY(peer.waitForClient());
        // Waits until the connection is made so that close() shuts down an established link, not
        // one still being made.
        QTRY_VERIFY(!line.master.isOpening());
        line.master.close();
        QVERIFY(!line.master.isOpen());
        QTest::qWait(50);
        // Closing on purpose is not a loss, even with a request outstanding.
        QCOMPARE(line.lost.size(), 0);
    }
};

// Runs the tests with a non-GUI event loop, which the sockets, timers and QTRY waits need.
QTEST_GUILESS_MAIN(NetworkPortTest)
#include "tst_networkport.moc"
