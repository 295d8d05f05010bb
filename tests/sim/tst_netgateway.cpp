// The simulated line's network gateways, in process, over real loopback
// sockets: frames through a transparent gateway with the line's wire timing,
// Modbus TCP requests in order with their transaction ids, requests in
// pieces and together, silent modules, bad headers; and masters on one line
// taking turns.
#include "protocol/framing.h"
#include "protocol/words.h"
#include "sim/modbusframe.h"
#include "sim/netgateway.h"
#include "sim/simbus.h"
#include "tests/sim/simtest.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace qrx;
using namespace qrx::sim;
using namespace qrx::sim::test;

namespace {

// Wraps a message (unit address first) in a Modbus TCP header carrying the given transaction id,
// using the shared framing code.
QByteArray mbap(quint16 transaction, const QByteArray& message) {
    return frameMessage(Framing::Tcp, message, transaction);
}

// A line at `baud` with a model-2 RTU module at 1 and a model-3 ASCII module
// at 17, and a gateway of `kind` in front of it.
struct GatewayLine {
    // The members are declared in dependency order, because initialization follows declaration
    // order: the bus needs the scheduler, and the gateway needs the bus.
    RealTimeScheduler scheduler;
    SimBus bus{scheduler};
    NetworkGateway gateway;
    // Both modules get the line's baud; the RTU module keeps ModuleConfig's defaults apart from
    // its address. Port 0 lets the system choose. The listen result is not checked here, so tests
    // that rely on it check port() instead.
    explicit GatewayLine(NetworkGateway::Kind kind, int baud = 9600)
        : gateway(bus, kind, line(baud)) {
        ModuleConfig rtu;
        rtu.address = 1;
        rtu.baud = baud;
        bus.addModule(rtu);
        ModuleConfig ascii;
        ascii.address = 17;
        ascii.protocol = Protocol::Ascii;
        ascii.model = 3;
        ascii.baud = baud;
        bus.addModule(ascii);
        QString error;
        gateway.listen(QHostAddress::LocalHost, 0, &error);
    }
    // A client connected to the gateway.
    std::unique_ptr<QTcpSocket> connectClient() {
        // Blocks for up to 3 s while connecting.
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, gateway.port());
        s->waitForConnected(3000);
        QTest::qWait(10); // the gateway takes it in
        return s;
    }
};

// Reads from `s` until `count` bytes have come or `ms` have passed.
QByteArray readBytes(QTcpSocket& s, qsizetype count, int ms = 3000) {
    // Polls every 2 ms through qWait, so the gateway and the bus run in the same event loop. It
    // returns whatever arrived even if that is short, so callers compare sizes. A count of 1 with
    // a small ms checks that nothing more came.
    QByteArray in;
    QElapsedTimer t;
    t.start();
    while (in.size() < count && t.elapsed() < ms) {
        QTest::qWait(2);
        in += s.readAll();
    }
    return in;
}

// A two-byte message to address 1 with function 0x11. Its reply is 19 bytes before framing:
// address, function, a byte count of 16 and 16 data bytes.
const QByteArray Identification = QByteArray::fromHex("0111");

} // namespace

class NetGatewayTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itListensAndNamesItself() {
        GatewayLine t(NetworkGateway::Kind::ModbusTcp);
        // Port 0 in GatewayLine must have turned into a real port.
        QVERIFY(t.gateway.port() > 0);
        QCOMPARE(t.gateway.url(), QStringLiteral("mbtcp://127.0.0.1:%1").arg(t.gateway.port()));
        GatewayLine g(NetworkGateway::Kind::Transparent);
        QCOMPARE(g.gateway.url(), QStringLiteral("tcp://127.0.0.1:%1").arg(g.gateway.port()));
        // The same port twice cannot be.
        RealTimeScheduler s;
        SimBus bus(s);
        NetworkGateway again(bus, NetworkGateway::Kind::Transparent, line(9600));
        QString error;
        // A second gateway on a port that is already listening must fail, and its error must name
        // the port.
        QVERIFY(!again.listen(QHostAddress::LocalHost, g.gateway.port(), &error));
        QVERIFY2(error.contains(QString::number(g.gateway.port())), qPrintable(error));
    }

    void rtuReplyLengths_data() {
        // Each row is the start of an RTU reply and the frame length expected from it; 0 means the
        // length is not known yet, or not at all.
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<int>("length");
        QTest::newRow("too short") << hex("01") << 0;
        QTest::newRow("read, no count yet") << hex("0103") << 0;
        // The byte count decides the length: a count of 6 gives 3 header bytes + 6 data + 2 CRC =
        // 11. A coil count of 2 gives 7, and an identification count of 0x10 gives 21.
        QTest::newRow("read 3 registers") << hex("010306") << 11;
        QTest::newRow("coils") << hex("010102") << 7;
        QTest::newRow("identification") << hex("011110") << 21;
        // Fixed-size replies need only the function: a write echo is 8 bytes (address, function,
        // two 2-byte fields, CRC), and an exception is 5 (address, function, code, CRC).
        QTest::newRow("write echo") << hex("0110") << 8;
        QTest::newRow("single coil echo") << hex("0105") << 8;
        QTest::newRow("exception") << hex("0183") << 5;
        QTest::newRow("unknown function") << hex("0141") << 0;
    }
    void rtuReplyLengths() {
        QFETCH(QByteArray, start);
        QFETCH(int, length);
        QCOMPARE(rtuReplyLength(start), length);
    }

    // ---------------------------------------------------------------- transparent

    void serialFramesGoThroughUnchangedInBothProtocols_data() {
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("ascii");
        QTest::newRow("rtu") << 1 << false;
        QTest::newRow("ascii") << 17 << true;
    }
    void serialFramesGoThroughUnchangedInBothProtocols() {
        QFETCH(int, address);
        QFETCH(bool, ascii);
        GatewayLine t(NetworkGateway::Kind::Transparent);
        auto client = t.connectClient();
        const Protocol p = ascii ? Protocol::Ascii : Protocol::Rtu;
        // The address and then function 0x11, framed by frameFor for the row's protocol.
        const QByteArray message = QByteArray(1, char(address)) + char(0x11);
        client->write(frameFor(p, message));
        // The RTU reply is 19 bytes + 2 CRC = 21. ASCII sends the 19 bytes as 38 hex characters,
        // plus a colon, two LRC characters and CR LF: 2*19+5 = 43.
        const int length = ascii ? 2 * 19 + 5 : 21;
        const QByteArray reply = readBytes(*client, length);
        QCOMPARE(reply.size(), length);
        const QByteArray decoded = ascii ? parseAscii(reply) : parseRtu(reply);
        // The address, function 0x11 and byte count 0x10 must come back unchanged.
        QCOMPARE(decoded.left(3), QByteArray(1, char(address)) + hex("1110"));
        QCOMPARE(readBytes(*client, 1, 50), QByteArray()); // nothing more
    }

    void theReplyTakesTheWireTimeOfTheLine() {
        // At 1200 baud the 8-byte request and the 21-byte reply take 242 ms
        // on the wire.
        GatewayLine t(NetworkGateway::Kind::Transparent, 1200);
        auto client = t.connectClient();
        QElapsedTimer clock;
        clock.start();
        // The RTU frame of the two-byte message is 4 bytes: address, function and CRC.
        client->write(rtuFrame(Identification).left(4));
        QCOMPARE(readBytes(*client, 21, 3000).size(), 21);
        // The lower bound allows 9 ms for each of the 4 request and 21 reply characters: 225 ms.
        QVERIFY2(clock.elapsed() >= 4 * 9 + 21 * 9, qPrintable(QString::number(clock.elapsed())));
    }

    void aRequestSplitByTheNetworkIsWholeOnTheLine() {
        GatewayLine t(NetworkGateway::Kind::Transparent);
        auto client = t.connectClient();
        // Reads 8 registers from address 1; the reply is 3 + 16 + 2 = 21 bytes.
        const QByteArray frame = rtuFrame(QByteArray::fromHex("010300000008"));
        // The split after three bytes means the gateway must join the pieces, not pass on a short
        // frame.
        client->write(frame.left(3));
        client->flush();
        QTest::qWait(1); // well within 3.5 characters at 9600 (3.6 ms)
        client->write(frame.mid(3));
        QCOMPARE(readBytes(*client, 21).size(), 21);
    }

    void eachClientGetsTheRepliesToItsOwnRequests() {
        GatewayLine t(NetworkGateway::Kind::Transparent);
        auto a = t.connectClient();
        auto b = t.connectClient();
        // Both connections must be accepted before anything is sent.
        QCOMPARE(t.gateway.clientCount(), 2);
        a->write(rtuFrame(Identification));
        QCOMPARE(readBytes(*a, 21).size(), 21);
        // Replies go only to the client that sent the request.
        QCOMPARE(readBytes(*b, 1, 50), QByteArray());
        // Both at once: they take turns on the line, and each gets its own.
        a->write(rtuFrame(Identification));
        // b asks module 17 in ASCII while a asks module 1 in RTU.
        b->write(asciiFrame(QByteArray::fromHex("1111")));
        QCOMPARE(parseRtu(readBytes(*a, 21)).left(2), Identification);
        QCOMPARE(parseAscii(readBytes(*b, 43)).left(2), QByteArray::fromHex("1111"));
        // The bus ignored no request as a collision, so the two went onto the line one after the
        // other.
        QCOMPARE(t.bus.counters().ignored, quint64(0));
    }

    void aClientThatGoesIsForgotten() {
        GatewayLine t(NetworkGateway::Kind::Transparent);
        // The spy exists before the client connects, so the disconnection is counted.
        QSignalSpy gone(&t.gateway, &NetworkGateway::clientDisconnected);
        auto a = t.connectClient();
        a->write(rtuFrame(Identification));
        a->flush();
        a->abort(); // before its reply
        QTRY_COMPARE(gone.size(), 1);
        QCOMPARE(t.gateway.clientCount(), 0);
        QTest::qWait(50); // the reply comes off the line to nobody
        auto b = t.connectClient();
        // A new client gets a reply to its own request, not the one left over from a.
        b->write(rtuFrame(Identification));
        QCOMPARE(readBytes(*b, 21).size(), 21);
    }

    // ---------------------------------------------------------------- Modbus TCP

    void aModbusTcpRequestIsAnsweredWithItsTransaction() {
        GatewayLine t(NetworkGateway::Kind::ModbusTcp);
        auto client = t.connectClient();
        client->write(mbap(0x1234, Identification));
        // The reply is 6 header bytes without the unit, then 19 bytes: unit, function, count and
        // 16 data bytes.
        const QByteArray reply = readBytes(*client, 6 + 19);
        // Transaction 0x1234 is echoed with protocol 0 and length 0x0013 = 19, which counts the
        // unit byte and the 18 bytes after it.
        QCOMPARE(reply.left(6), hex("123400000013"));
        QCOMPARE(reply.mid(6, 3), hex("011110"));
        // These are the first 14 of the 16 data bytes.
        QCOMPARE(reply.mid(9, 14), QByteArray("CCIQRX5600CONM"));
        QCOMPARE(t.gateway.counters().answered, quint64(1));
    }

    void requestsTogetherOrInPiecesAreAnsweredInOrder() {
        GatewayLine t(NetworkGateway::Kind::ModbusTcp);
        auto client = t.connectClient();
        // Transaction 7 is identification and 8 reads 8 registers. Each reply is 25 bytes: 6
        // header bytes plus unit, function, count and 16 data.
        const QByteArray two = mbap(7, Identification) + mbap(8, hex("010300000008"));
        client->write(two.left(5)); // inside the first header
        client->flush();
        // Gives the gateway time to see the partial header on its own.
        QTest::qWait(20);
        client->write(two.mid(5));
        const QByteArray replies = readBytes(*client, 25 + 25);
        QCOMPARE(replies.size(), 50);
        QCOMPARE(replies.left(2), hex("0007"));
        QCOMPARE(replies.mid(25, 2), hex("0008"));
        // The second reply's unit, function and count 0x10 start at 25 + 6 = 31.
        QCOMPARE(replies.mid(31, 3), hex("010310"));
    }

    void aSilentModuleGetsNoAnswerAndTheNextRequestGoesOn_data() {
        QTest::addColumn<QByteArray>("message");
        // The rows are an address with no module, the ASCII module that a Modbus TCP gateway does
        // not reach, and a single-coil write to unit 0, which is a broadcast.
        QTest::newRow("nobody at 5") << hex("0511");
        QTest::newRow("an ascii module") << hex("1111");
        QTest::newRow("a broadcast") << hex("000500000000");
    }
    void aSilentModuleGetsNoAnswerAndTheNextRequestGoesOn() {
        QFETCH(QByteArray, message);
        GatewayLine t(NetworkGateway::Kind::ModbusTcp);
        auto client = t.connectClient();
        // The silent request (transaction 1) and transaction 2 go in one write. Only 2 gets a
        // reply, and it comes first.
        client->write(mbap(1, message) + mbap(2, Identification));
        const QByteArray reply = readBytes(*client, 25);
        QCOMPARE(reply.left(2), hex("0002"));
        QCOMPARE(t.gateway.counters().unanswered, quint64(1));
        // Nothing arrives late for transaction 1 either.
        QCOMPARE(readBytes(*client, 1, 100), QByteArray());
    }

    void aRefusalComesBackAsAnExceptionReply() {
        GatewayLine t(NetworkGateway::Kind::ModbusTcp);
        auto client = t.connectClient();
        client->write(mbap(3, hex("01030FA00001"))); // no register 4000
        const QByteArray reply = readBytes(*client, 9);
        // Length 3 covers the unit, the function and the exception code, which makes the reply 9
        // bytes.
        QCOMPARE(reply.left(7), hex("00030000000301"));
        // 0x83 is function 3 with its high bit set, the Modbus exception form.
        QCOMPARE(quint8(reply[7]), quint8(0x83));
    }

    void aHeaderThatIsNotModbusTcpEndsTheConnection_data() {
        QTest::addColumn<QByteArray>("header");
        // The rows are a non-zero protocol id, a length of 1 that leaves no room for a function
        // code, and a length of 255 that must be refused.
        QTest::newRow("protocol 1") << hex("00010001000201");
        QTest::newRow("length 1") << hex("00010000000101");
        QTest::newRow("length 255") << hex("000100000"
                                           "0FF01");
    }
    void aHeaderThatIsNotModbusTcpEndsTheConnection() {
        QFETCH(QByteArray, header);
        GatewayLine t(NetworkGateway::Kind::ModbusTcp);
        auto client = t.connectClient();
        // Each header is followed by a function byte 0x11.
        client->write(header + hex("11"));
        QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
        // The bad header is counted once as malformed.
        QCOMPARE(t.gateway.counters().malformed, quint64(1));
        // After dropping one connection, the gateway still serves new ones.
        auto next = t.connectClient();
        next->write(mbap(1, Identification));
        QCOMPARE(readBytes(*next, 25).size(), 25);
    }

    // ---------------------------------------------------------------- masters taking turns

    void bothKindsOfGatewayServeTheLineAtOnce() {
        // The line with its transparent gateway and a Modbus TCP gateway
        // beside it, both busy: the transparent client reads module 17 in
        // ASCII (a long exchange), the Modbus TCP client asks module 1 at the
        // same moment, and its request waits for the line.
        GatewayLine t(NetworkGateway::Kind::Transparent);
        // A second gateway on the same bus, so both feed one simulated line.
        NetworkGateway modbus(t.bus, NetworkGateway::Kind::ModbusTcp, line(9600));
        QString error;
        QVERIFY2(modbus.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        auto serial = t.connectClient();
        QTcpSocket tcp;
        tcp.connectToHost(QHostAddress::LocalHost, modbus.port());
        QVERIFY(tcp.waitForConnected(3000));
        QTest::qWait(10);
        // Reads 12 registers from module 17. The reply has 27 bytes (address, function, count 0x18
        // = 24, and 24 data), which ASCII sends as 2*27+5 = 59 characters.
        const QByteArray asciiRead = asciiFrame(hex("11030000000C"));
        for (quint16 round = 1; round <= 4; ++round) {
            serial->write(asciiRead);
            serial->flush();
            // The TCP request follows 1 ms after the ASCII one, while the ASCII exchange still
            // holds the line.
            QTest::qWait(1);
            tcp.write(mbap(round, Identification));
            tcp.flush();
            const QByteArray data = parseAscii(readBytes(*serial, 2 * 27 + 5));
            QVERIFY2(data.startsWith(hex("110318")), qPrintable(QString::number(round)));
            const QByteArray reply = readBytes(tcp, 6 + 19);
            QVERIFY2(reply.size() == 25,
                     qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(reply.size())));
            // The transaction id equals the round number, so each reply is matched to its own
            // request.
            QCOMPARE(words::at(reply, 0), round);
            QCOMPARE(reply.mid(6, 3), hex("011110"));
        }
        QCOMPARE(modbus.counters().answered, quint64(4));
        QCOMPARE(modbus.counters().unanswered, quint64(0));
        // Over the four rounds, the bus dropped nothing as a collision.
        QCOMPARE(t.bus.counters().ignored, quint64(0));
    }

    void namedMastersTakeTurnsOnTheLine() {
        // ManualScheduler moves time only when told to, so the overlap below is exact.
        ManualScheduler s;
        SimBus bus(s);
        // A module with ModuleConfig's defaults; the Identification request sent to address 1 must
        // reach it.
        bus.addModule(ModuleConfig{});
        QObject a, b;
        QList<QPair<QObject*, QByteArray>> got;
        // Records each delivered chunk together with the master it is meant for.
        QObject::connect(
            &bus, &SimBus::delivered, &bus,
            [&](int, const QByteArray& bytes, QObject* to) { got << qMakePair(to, bytes); });
        const QByteArray request = rtuFrame(Identification);
        bus.transmit(line(9600), request, &a);
        s.advanceMs(2);
        bus.transmit(line(9600), request, &b); // a's request is still on the line
        // Runs all pending events, within 1000 ms of simulated time.
        s.runUntilIdle(millis(1000));
        QByteArray forA, forB;
        for (const auto& [to, bytes] : got)
            (to == &a ? forA : forB) += bytes;
        QCOMPARE(parseRtu(forA).left(2), Identification);
        QCOMPARE(parseRtu(forB).left(2), Identification);
        // Two requests were served and none was ignored, so b's request waited for the line.
        QCOMPARE(bus.counters().requests, quint64(2));
        QCOMPARE(bus.counters().ignored, quint64(0));
    }

    void unnamedMastersShareTheLineAsPlainWire() {
        ManualScheduler s;
        SimBus bus(s);
        bus.addModule(ModuleConfig{});
        const QByteArray request = rtuFrame(Identification);
        // With no sender object given, the bus cannot hold one request back, so the overlapping
        // bytes mix on the line.
        bus.transmit(line(9600), request);
        s.advanceMs(2);
        bus.transmit(line(9600), request); // collides
        s.runUntilIdle(millis(1000));
        // The mixed bytes form no valid request: none is served, and one is counted as ignored.
        QCOMPARE(bus.counters().requests, quint64(0));
        QCOMPARE(bus.counters().ignored, quint64(1));
    }
};

QTEST_GUILESS_MAIN(NetGatewayTest)
#include "tst_netgateway.moc"
