// The master of a line: framing and sending a request, gathering its reply,
// the time-out, refusals, and ports that fail.
#include "protocol/consolerequests.h"
#include "tests/support/fakeport.h"
#include "tests/support/frames.h"
#include "transport/master.h"

#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using qrx::test::FakePorts;
using qrx::test::hex;
using qrx::test::withCrc;

namespace {

// A request as the builders make it, for slave 1.
Request request(const QByteArray& pdu, int replyLength) {
    Request r;
    // replyLength is the whole RTU reply, CRC included; the ASCII and TCP tests below expect the
    // master to derive their own lengths from it, as 25 becomes 51 in ASCII.
    r.address = 1;
    r.pdu = pdu;
    r.replyLength = replyLength;
    return r;
}

// The frame of a message in RTU or ASCII.
QByteArray framed(bool ascii, const QByteArray& message) {
    // Both framings wrap the same message, so one set of test data can run over RTU and ASCII:
    // withCrc appends two CRC bytes, asciiFrame gives the ':'-led text form ending in CRLF.
    return ascii ? test::asciiFrame(message) : withCrc(message);
}

// Module 2's channel data (model 1: eight registers) is asked for.
Request dataOfModule2() {
    Request r;
    r.address = 2;
    // Function 3, first register 0x0000, count 8; the reply length is left to replyLengthFor, so
    // it follows the protocol's rule rather than a number written here.
    r.pdu = hex("0300000008");
    r.replyLength = replyLengthFor(r.pdu);
    return r;
}

// A register-read reply of `address`: byte count, then 0x11, 0x22, ...
QByteArray registerReply(quint8 address, int registers) {
    QByteArray m;
    // Address, function 3, then the byte count at two per register: registerReply(2, 8) gives 02
    // 03 10 and sixteen data bytes, 21 bytes once a CRC is added; registerReply(1, 10) gives 25.
    m.append(char(address)).append(char(3)).append(char(2 * registers));
    // k % 15 + 1 runs from 1 to 15, so each byte is at most 0x11 × 15 = 0xFF and fits in eight
    // bits; at k = 15 it wraps back to 0x11.
    for (int k = 0; k < 2 * registers; ++k)
        m.append(char(0x11 * (k % 15 + 1)));
    return m;
}

// What a master said, in order: "reply", "bad reply", "refused 02",
// "stale 地址不符", "unexpected 帧外字符".
struct Heard {
    // Every signal lands in one list in arrival order, so a test compares the whole sequence,
    // stale and refusal events interleaved with replies, against one expected QStringList.
    QStringList said;
    // Only replied adds here, so this holds good and bad replies alike and nothing else.
    QList<Reply> replies;
    explicit Heard(Master& master) {
        // The lambdas capture this with no context object, so a Heard must stay alive for as long
        // as its master may emit; each test declares it after its Line or master, in the same
        // scope.
        QObject::connect(&master, &Master::replied, [this](const Reply& r) {
            said << (r.good ? QStringLiteral("reply") : QStringLiteral("bad reply"));
            replies << r;
        });
        QObject::connect(&master, &Master::refused, [this](const Request&, quint8 code) {
            // The code is padded to two decimal digits, so code 2 is said as "refused 02", as the
            // expected lists spell it.
            said << QStringLiteral("refused %1").arg(code, 2, 10, QLatin1Char('0'));
        });
        QObject::connect(&master, &Master::stale, [this](const Reply&, const QString& why) {
            said << QStringLiteral("stale ") + why;
        });
        QObject::connect(&master, &Master::unexpected,
                         [this](const QByteArray&, const QString& why) {
                             said << QStringLiteral("unexpected ") + why;
                         });
    }
};

// A master on a fake line "COM1" at 9600, the line's time in the test's hands.
struct Line {
    // ports is declared before master so it is built first: master's initializer reads
    // ports.factory, and members are initialized in declaration order.
    FakePorts ports;
    Master master{ports.factory};
    // configure only names the port and sets its settings; the first send opens it, as the
    // configure test below checks.
    Line() { master.configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1")); }
    test::FakePort& port() { return ports.port(); }
    // Time moves only through this call: the fake clock advances by ms, and a time-out that falls
    // due in that span fires.
    void wait(int ms) { ports.time.advanceMs(ms); }
};

} // namespace

// Declared at global scope so QVariant can hold Reply and Request; QSignalSpy keeps signal
// arguments as QVariants, and value<Reply>() below reads them back.
Q_DECLARE_METATYPE(qrx::Reply)
Q_DECLARE_METATYPE(qrx::Request)

class MasterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Runtime registration as well, done once before the first test function, so spied
        // arguments of these types can be stored and copied.
        qRegisterMetaType<Reply>();
        qRegisterMetaType<Request>();
    }

    // The pdu carries no address: the master prefixes slave 1 and appends the CRC, giving 01 03 00
    // 12 00 0A followed by 65 C8.
    void rtuRequestIsSentWithItsCrcAndThreshold() {
        Line line;
        line.master.setTimeout(288);
        const auto out = line.master.send(request(hex("030012000A"), 25), false);
        QVERIFY(out.ok);
        QCOMPARE(out.text, QStringLiteral("01030012000A65C8"));
        QCOMPARE(line.port().written, QByteArrayList{hex("01030012000A65C8")});
        // In RTU expectedReplyBytes is the given replyLength unchanged: address, function, count
        // byte, 20 data bytes for ten registers and two CRC bytes make 25.
        QCOMPARE(line.master.expectedReplyBytes(), 25);
        QVERIFY(line.master.timeoutRunning());
        // open, write, then old input discarded
        QCOMPARE(line.port().calls, (QStringList{"open", "write", "discard"}));
    }

    void asciiRequestIsFramedAndShownAsCharacters() {
        Line line;
        const auto out = line.master.send(request(hex("030012000A"), 25), true);
        QVERIFY(out.ok);
        // The LRC is the two's complement of the byte sum: 01+03+00+12+00+0A = 0x20, and 0x100 −
        // 0x20 = 0xE0.
        QCOMPARE(out.text, QStringLiteral(":01030012000AE0\r\n"));
        QCOMPARE(line.port().written, QByteArrayList{QByteArray(":01030012000AE0\r\n")});
        // The RTU length turns into ASCII: 25 less 2 CRC bytes is 23 message bytes, plus 1 LRC
        // byte is 24, written as 48 hex characters, plus ':' and CRLF makes 51.
        QCOMPARE(line.master.expectedReplyBytes(), 51);
        QVERIFY(!line.master.timeoutRunning()); // no time-out set
    }

    void identificationRequestLengths() {
        Line line;
        // getDeviceID's PDU is the single function byte 0x11, so the RTU frame is address,
        // function and CRC, four bytes.
        line.master.send(getDeviceID(1), false);
        QCOMPARE(line.port().written.last(), hex("0111C02C"));
        QCOMPARE(line.master.expectedReplyBytes(), 21);
        line.master.send(getDeviceID(1), true);
        // LRC: 0x01 + 0x11 = 0x12, and 0x100 − 0x12 = 0xEE.
        QCOMPARE(line.port().written.last(), QByteArray(":0111EE\r\n"));
        // 21 in RTU becomes 43 in ASCII by the same rule: (21 − 2 + 1) × 2 + 3.
        QCOMPARE(line.master.expectedReplyBytes(), 43);
    }

    void anOpenPortIsNotOpenedAgain() {
        Line line;
        line.master.send(getDeviceID(1), false);
        line.master.send(getDeviceID(1), false);
        // The second send finds the port already open and writes at once, so openCalls stays at
        // one while both frames are written.
        QCOMPARE(line.port().openCalls, 1);
        QCOMPARE(line.port().written.size(), 2);
    }

    void aPortThatCannotOpenDropsTheRequestWithItsReason() {
        FakePorts ports;
        Master master(ports.factory);
        master.configure(QStringLiteral("COM3"), QStringLiteral("9600,N,8,1"));
        master.setTimeout(288);
        // The fake's next open fails with this text, which the master puts after the port name in
        // its error.
        ports.port().failOpenWith = QStringLiteral("No such file or directory");
        QSignalSpy sent(&master, &Master::sent);
        const auto out = master.send(getDeviceID(1), false);
        QVERIFY(!out.ok);
        QCOMPARE(out.error, QStringLiteral("串口COM3无法打开: No such file or directory"));
        QCOMPARE(out.text, QStringLiteral("0111C02C")); // shown all the same
        QVERIFY(ports.port().written.isEmpty());
        QVERIFY(!master.timeoutRunning()); // nothing went out, nothing to time out
        // No sent signal either: a request that never reached the line is not reported as sent.
        QCOMPARE(sent.size(), 0);
        // The next request tries again.
        ports.port().failOpenWith.clear();
        QVERIFY(master.send(getDeviceID(1), false).ok);
        // The failed open leaves nothing that blocks a retry: the master opens again, so openCalls
        // reaches two.
        QCOMPARE(ports.port().openCalls, 2);
    }

    void aFailedWriteClosesThePortSoTheNextRequestReopensIt() {
        FakePorts ports;
        Master master(ports.factory);
        master.configure(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("9600,N,8,1"));
        master.setTimeout(288);
        // The open succeeds and the write fails; the master must then close the port and start no
        // time-out.
        ports.port().failWriteWith = QStringLiteral("Input/output error");
        const auto out = master.send(getDeviceID(1), false);
        QVERIFY(!out.ok);
        QCOMPARE(out.error, QStringLiteral("串口/dev/ttyUSB0写入失败: Input/output error"));
        // With the port closed, the next send goes through open again.
        QVERIFY(!ports.port().isOpen());
        QVERIFY(!master.timeoutRunning());
    }

    void aReplyIsGatheredAcrossPiecesThenCheckedOnce() {
        Line line;
        line.master.setTimeout(288);
        QSignalSpy replied(&line.master, &Master::replied);
        // replyLength 7 is address, function, count, one register's two bytes and the CRC.
        line.master.send(request(hex("0300000001"), 7), false);
        const QByteArray frame = withCrc(hex("0103020064"));
        // The seven-byte frame comes as pieces of 1, 2 and 4 bytes; nothing is emitted before the
        // seventh byte, and the time-out keeps running meanwhile.
        line.port().receive(frame.left(1));
        line.port().receive(frame.mid(1, 2));
        QCOMPARE(replied.size(), 0);
        QVERIFY(line.master.timeoutRunning());
        line.port().receive(frame.mid(3));
        QCOMPARE(replied.size(), 1);
        const auto reply = replied.first().first().value<Reply>();
        QVERIFY(reply.good);
        // received is the raw frame with its CRC, message is those bytes without it, and request
        // is the one that was in flight.
        QCOMPARE(reply.received, frame);
        QCOMPARE(reply.message, hex("0103020064"));
        QCOMPARE(reply.request.pdu, hex("0300000001"));
        QVERIFY(!line.master.timeoutRunning());
        QCOMPARE(line.master.counts().replies, quint64(1));
    }

    void moreBytesThanExpected_data() {
        // threshold picks the reception rule, taken is how many bytes the reply claims, and good
        // is the check's verdict on them.
        QTest::addColumn<bool>("threshold");
        QTest::addColumn<int>("taken");
        QTest::addColumn<bool>("good");
        // The frame ends where its header says; the byte after it is left
        // over (and dropped as the next request goes out).
        QTest::newRow("frames") << false << 7 << true;
        // The console's rule: everything waiting, the check over every byte.
        QTest::newRow("threshold") << true << 8 << false;
    }
    // The 7-byte frame is followed by one 0xFF in the same read. In frame mode the count byte 02
    // ends the frame at 3 + 2 + 2 = 7 and its CRC holds; under Threshold all 8 bytes are one reply
    // and the CRC over them fails.
    void moreBytesThanExpected() {
        QFETCH(bool, threshold);
        QFETCH(int, taken);
        QFETCH(bool, good);
        Line line;
        if (threshold)
            line.master.setReception(Master::Reception::Threshold);
        QSignalSpy replied(&line.master, &Master::replied);
        QSignalSpy abandoned(&line.master, &Master::abandoned);
        line.master.send(request(hex("0300000001"), 7), false);
        // (A zero byte after a good frame would leave its CRC at 0.)
        line.port().receive(withCrc(hex("0103020064")) + hex("FF"));
        QCOMPARE(replied.size(), 1);
        const auto reply = replied.first().first().value<Reply>();
        QCOMPARE(reply.received.size(), taken);
        QCOMPARE(reply.good, good);
        // In frame mode the next send reports the leftover 0xFF as abandoned; under Threshold that
        // byte was already taken into the reply, so nothing is left.
        line.master.send(request(hex("0300000001"), 7), false);
        QCOMPARE(abandoned.size(), threshold ? 0 : 1);
    }

    void aDamagedReplyFailsItsCheckAndStillCounts() {
        Line line;
        line.master.setTimeout(288);
        QSignalSpy replied(&line.master, &Master::replied);
        line.master.send(request(hex("0300000001"), 7), false);
        QByteArray damaged = withCrc(hex("0103020064"));
        // Byte 4 is the register's low byte, 0x64; making it 0x65 keeps the length right but
        // breaks the CRC.
        damaged[4] = 0x65;
        line.port().receive(damaged);
        QCOMPARE(replied.size(), 1);
        // A failed check still emits replied, with good false, and still ends the wait: the
        // time-out stops and checkErrors counts it.
        QVERIFY(!replied.first().first().value<Reply>().good);
        QVERIFY(!line.master.timeoutRunning());
        QCOMPARE(line.master.counts().checkErrors, quint64(1));
    }

    void anAsciiReplyUnframesToTheRtuLayout() {
        Line line;
        QSignalSpy replied(&line.master, &Master::replied);
        line.master.send(request(hex("0300000001"), 7), true);
        // LRC 0x96: 01+03+02+00+64 = 0x6A, and 0x100 − 0x6A = 0x96.
        line.port().receive(":010302006496\r\n");
        QCOMPARE(replied.size(), 1);
        const auto reply = replied.first().first().value<Reply>();
        QVERIFY(reply.good);
        QCOMPARE(reply.received, QByteArray(":010302006496\r\n"));
        // message drops the ':', the LRC and CRLF and turns the hex text into bytes, so it equals
        // what the RTU test above gets.
        QCOMPARE(reply.message, hex("0103020064"));
        QCOMPARE(line.master.framing(), Framing::Ascii);
    }

    void aTimeOutCountsOnceAndDropsWhatHadArrived() {
        Line line;
        // A 5 ms time-out; the two bytes that arrive stay below the 21 the identification reply
        // needs.
        line.master.setTimeout(5);
        QSignalSpy timedOut(&line.master, &Master::timedOut);
        line.master.send(getDeviceID(1), false);
        line.port().receive(hex("0111")); // a few bytes, below the threshold
        // After 4 ms nothing has fired; the fifth millisecond reaches the limit.
        line.wait(4);
        QCOMPARE(timedOut.size(), 0);
        line.wait(1);
        QCOMPARE(timedOut.size(), 1);
        // Argument 1 is how many bytes had come and argument 2 is those bytes; after the signal
        // the port's input is emptied.
        QCOMPARE(timedOut.first().at(1).value<qsizetype>(), qsizetype(2));
        QCOMPARE(timedOut.first().at(2).toByteArray(), hex("0111"));
        QVERIFY(line.port().input.isEmpty());
        line.wait(30);
        QCOMPARE(timedOut.size(), 1); // one-shot
        QCOMPARE(line.master.counts().timeouts, quint64(1));
    }

    void aLateReplyStillAnswersTheRequestInFlight() {
        Line line;
        line.master.setTimeout(288);
        QSignalSpy replied(&line.master, &Master::replied);
        line.master.send(request(hex("0300000001"), 7), false);
        // The full 288 ms pass, so the time-out fires and stops; the reply that comes afterwards
        // is still matched to the request in flight.
        line.wait(288);
        QVERIFY(!line.master.timeoutRunning());
        line.port().receive(withCrc(hex("0103020064")));
        QCOMPARE(replied.size(), 1);
        QCOMPARE(replied.first().first().value<Reply>().request.pdu, hex("0300000001"));
        line.wait(1000); // no time-out runs: nothing happens
        // The one time-out counted is the one before the reply; the late reply does not undo it.
        QCOMPARE(line.master.counts().timeouts, quint64(1));
    }

    void anExchangeEndsOnceAndSaysWhenTheLineIsFree_data() {
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<bool>("held");
        // 10e6 is ten bits per character times a million microseconds, so 3.5 characters at 9600
        // baud last 3.5 × 10e6 / 9600 = 3645.8 µs, which int() truncates to 3645.
        QTest::addColumn<int>("silenceUs");
        // 3.5 characters at 9600 baud after an RTU reply taken as it came;
        // none after one handed over at the end of its hold (the hold ran to
        // the end of that silence), nor after an ASCII frame.
        QTest::newRow("RTU, as it came") << false << false << int(3.5 * 10e6 / 9600);
        QTest::newRow("RTU, held to the end of its exchange") << false << true << 0;
        QTest::newRow("ASCII") << true << false << 0;
    }
    void anExchangeEndsOnceAndSaysWhenTheLineIsFree() {
        QFETCH(bool, ascii);
        QFETCH(bool, held);
        QFETCH(int, silenceUs);
        using namespace std::chrono;
        Line line;
        line.master.setTimeout(288);
        QSignalSpy replied(&line.master, &Master::replied);
        // The lambda takes a snapshot of the spy's count at the moment exchangeEnded fires, which
        // is how the test orders the two signals.
        int ended = 0;
        qsizetype repliedBefore = -1;
        connect(&line.master, &Master::exchangeEnded, [&] {
            ++ended;
            repliedBefore = replied.size();
        });
        line.master.send(request(hex("0300000001"), 7), ascii);
        const QByteArray reply = hex("0103020064");
        const QByteArray frame = ascii ? test::asciiFrame(reply) : withCrc(reply);
        // Three bytes are no frame; 20 ms then pass, well below the 288 ms time-out, so the
        // exchange is still open when the rest comes.
        line.port().receive(frame.left(3));
        QCOMPARE(ended, 0);
        line.wait(20);
        // now is read after the wait and before the rest arrives, so lineFreeAt is measured from
        // the moment the frame was completed.
        const Micros now = line.ports.time.now();
        if (held)
            line.port().receiveHeld(frame.mid(3));
        else
            line.port().receive(frame.mid(3));
        QCOMPARE(ended, 1);
        QCOMPARE(repliedBefore, 1); // after the reply's own signal
        QCOMPARE(line.master.lineFreeAt(), now + silenceUs);
        // Nothing more for the same request.
        line.port().receive(frame);
        line.wait(288);
        QCOMPARE(ended, 1);
    }

    void anExchangeEndsAtARefusalOrTheTimeOutNotTwice() {
        Line line;
        line.master.setTimeout(288);
        QSignalSpy ended(&line.master, &Master::exchangeEnded);
        QSignalSpy timedOut(&line.master, &Master::timedOut);
        // The reply fed in is a refusal: 01 83 02 is function 0x83, which is 0x03 with the high
        // bit set, and code 02.
        line.master.send(request(hex("0300800001"), 7), false);
        line.port().receive(withCrc(hex("018302")));
        QCOMPARE(ended.size(), 1);
        // A refusal answers the request: its time-out is over, and counts nothing.
        QVERIFY(!line.master.timeoutRunning());
        line.wait(288);
        QCOMPARE(timedOut.size(), 0);
        QCOMPARE(line.master.counts().timeouts, quint64(0));
        QCOMPARE(line.master.counts().refusals, quint64(1));
        QCOMPARE(ended.size(), 1);
        // The next request gets no answer at all; only its time-out ends it, and with no reply
        // read, no silence is added to the free time.
        line.master.send(request(hex("0300800001"), 7), false);
        line.wait(288);
        QCOMPARE(ended.size(), 2);
        QCOMPARE(line.master.lineFreeAt(), line.ports.time.now()); // free at once
    }

    void anExchangeWhoseReplyHandlerSentTheNextRequestDoesNotEnd() {
        Line line;
        line.master.setTimeout(288);
        QSignalSpy ended(&line.master, &Master::exchangeEnded);
        bool again = true;
        // std::exchange returns true only the first time and leaves again false, so the handler
        // sends a single follow-up request from inside the first reply's signal.
        connect(&line.master, &Master::replied, [&] {
            if (std::exchange(again, false))
                line.master.send(request(hex("0300000001"), 7), false);
        });
        line.master.send(request(hex("0300000001"), 7), false);
        line.port().receive(withCrc(hex("0103020064")));
        QCOMPARE(line.port().written.size(), 2);
        // A new request went out while the reply was being handled, so the first exchange is not
        // reported as ended; only the second reply ends one.
        QCOMPARE(ended.size(), 0);
        line.port().receive(withCrc(hex("0103020064")));
        QCOMPARE(ended.size(), 1);
    }

    void aRefusalIsReportedAsSoonAsItHasArrived_data() {
        QTest::addColumn<bool>("ascii");
        QTest::newRow("rtu") << false;
        QTest::newRow("ascii") << true;
    }
    void aRefusalIsReportedAsSoonAsItHasArrived() {
        QFETCH(bool, ascii);
        Line line;
        line.master.setTimeout(288);
        QSignalSpy refused(&line.master, &Master::refused);
        QSignalSpy replied(&line.master, &Master::replied);
        // The refusal comes all but its last byte first, then that byte; refused is emitted only
        // once the frame is whole, in RTU and ASCII alike.
        line.master.send(request(hex("0300800001"), 7), ascii);
        const QByteArray refusal = hex("018302");
        const QByteArray frame = ascii ? test::asciiFrame(refusal) : withCrc(refusal);
        line.port().receive(frame.left(frame.size() - 1));
        QCOMPARE(refused.size(), 0);
        line.port().receive(frame.right(1));
        QCOMPARE(refused.size(), 1);
        // Argument 1 is the refusal code and argument 2 the raw frame as received, framing and
        // all.
        QCOMPARE(refused.first().at(1).value<quint8>(), quint8(2));
        QCOMPARE(refused.first().at(2).toByteArray(), frame);
        // No reply; the exchange is over and its time-out with it.
        QCOMPARE(replied.size(), 0);
        QVERIFY(!line.master.timeoutRunning());
        // The same frame again is no second refusal, because the request was already answered.
        line.port().receive(frame);
        QCOMPARE(refused.size(), 1); // once per request
    }

    void somethingThatOnlyLooksLikeARefusalIsNot_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Each five-byte row fails in one way to be this request's refusal: a zeroed CRC, slave 2
        // instead of 1, or 0x81, which refuses function 1 rather than 3.
        QTest::newRow("damaged check") << hex("0183020000");
        QTest::newRow("another slave") << withCrc(hex("028302"));
        QTest::newRow("another function") << withCrc(hex("018102"));
    }
    void somethingThatOnlyLooksLikeARefusalIsNot() {
        QFETCH(QByteArray, bytes);
        Line line;
        QSignalSpy refused(&line.master, &Master::refused);
        line.master.send(request(hex("0300800001"), 7), false);
        line.port().receive(bytes);
        QCOMPARE(refused.size(), 0);
    }

    void aRefusalOnModbusTcpIsOfTheTransactionInFlight() {
        FakePorts ports;
        // With modbusTcp set, the master frames requests under an MBAP header (see the last test),
        // and the first request's transaction is 0x0001.
        ports.modbusTcp = true;
        Master master(ports.factory);
        master.configure(QStringLiteral("mbtcp://h:502"), QStringLiteral("9600,N,8,1"));
        QSignalSpy refused(&master, &Master::refused);
        QSignalSpy unexpected(&master, &Master::unexpected);
        master.send(request(hex("0300800001"), 7), false);
        // Transaction 0x0009 is not the one in flight, so this refusal is reported as unexpected
        // rather than refused.
        ports.port().receive(hex("000900000003 018302")); // another transaction's
        QCOMPARE(refused.size(), 0);
        QCOMPARE(unexpected.size(), 1);
        ports.port().receive(hex("000100000003 018302"));
        QCOMPARE(refused.size(), 1);
        // The refusal frame handed over keeps its six-byte MBAP header.
        QCOMPARE(refused.first().at(2).toByteArray(), hex("000100000003 018302"));
    }

    // Each row is what came after the first request and what the master should report as abandoned
    // when the second goes out: only bytes that formed no reply or refusal, so a whole reply or no
    // bytes report nothing.
    void bytesThatMadeNoReplyAreReportedAsTheNextRequestGoesOut_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QByteArray>("abandoned"); // empty: none reported
        QTest::newRow("nothing came") << QByteArrayList{} << QByteArray();
        QTest::newRow("the reply, whole")
            << QByteArrayList{withCrc(hex("0103020064"))} << QByteArray();
        QTest::newRow("cut short") << QByteArrayList{hex("010302")} << hex("010302");
        QTest::newRow("after the reply")
            << QByteArrayList{withCrc(hex("0103020064")), hex("00FF")} << hex("00FF");
        QTest::newRow("a refusal, then a byte")
            << QByteArrayList{withCrc(hex("018302")), hex("00")} << hex("00");
    }
    void bytesThatMadeNoReplyAreReportedAsTheNextRequestGoesOut() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QByteArray, abandoned);
        Line line;
        QSignalSpy spy(&line.master, &Master::abandoned);
        QSignalSpy sent(&line.master, &Master::sent);
        const Request first = request(hex("0300000001"), 7);
        line.master.send(first, false);
        for (const QByteArray& piece : pieces)
            line.port().receive(piece);
        // Waiting bytes are not reported on their own; only the next send reports them.
        QCOMPARE(spy.size(), 0);
        line.master.send(request(hex("0300010001"), 7), false);
        QCOMPARE(spy.size(), abandoned.isEmpty() ? 0 : 1);
        if (!abandoned.isEmpty()) {
            // The abandoned bytes belong to the first request: the spy's first argument is that
            // request and its second is the leftover bytes.
            QCOMPARE(spy.first().at(0).value<Request>().pdu, first.pdu);
            QCOMPARE(spy.first().at(1).toByteArray(), abandoned);
        }
        // Nothing else changes: the new request goes out as ever.
        QCOMPARE(sent.size(), 2);
        // From the last write on, the calls are write then discard, as for any send on an open
        // port.
        QCOMPARE(line.port().calls.mid(line.port().calls.lastIndexOf("write")),
                 (QStringList{"write", "discard"}));
    }

    void bytesBeforeAnyRequestAreUnexpected() {
        Line line;
        QSignalSpy unexpected(&line.master, &Master::unexpected);
        QSignalSpy replied(&line.master, &Master::replied);
        // With no request in flight, any bytes are reported as unexpected and never as a reply.
        line.port().receive(hex("0103"));
        QCOMPARE(unexpected.size(), 1);
        QCOMPARE(replied.size(), 0);
    }

    void aPortThatFailsUnderneathIsReportedOnce() {
        FakePorts ports;
        Master master(ports.factory);
        master.configure(QStringLiteral("COM2"), QStringLiteral("9600,N,8,1"));
        master.setTimeout(288);
        QSignalSpy replied(&master, &Master::replied);
        QSignalSpy lost(&master, &Master::lost);
        master.send(getDeviceID(1), false);
        // The device vanishes while a request is in flight; the master reports it once through
        // lost, with the port name in the text, and stops the time-out.
        ports.port().loseDevice(QStringLiteral("Resource temporarily unavailable"));
        QCOMPARE(replied.size(), 0);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost.first().first().toString(),
                 QStringLiteral("串口COM2已断开: Resource temporarily unavailable"));
        QVERIFY(!master.timeoutRunning());
    }

    void configureTakesNameAndSettingsWithoutOpening() {
        FakePorts ports;
        Master master(ports.factory);
        // configure returns whether it took the settings; it creates the port named COM1 but does
        // not open it.
        QVERIFY(master.configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1")));
        QCOMPARE(ports.port().name(), QStringLiteral("COM1"));
        QCOMPARE(ports.port().settingsText(), QStringLiteral("9600,N,8,1"));
        QVERIFY(!ports.port().isOpen());
        // Settings that cannot be parsed are refused and leave the previous ones in place; the
        // same name reuses the existing port, so made still has one entry.
        QVERIFY(!master.configure(QStringLiteral("COM1"), QStringLiteral("fast")));
        QCOMPARE(ports.port().settingsText(), QStringLiteral("9600,N,8,1"));
        QCOMPARE(ports.made.size(), 1); // the same name keeps its port
    }

    void anotherNameMakesAnotherPortAndClosesTheOld() {
        FakePorts ports;
        Master master(ports.factory);
        master.configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        master.send(getDeviceID(1), false);
        QVERIFY(ports.port().isOpen());
        // A new name makes a new port with the new settings; the old one, opened by the send, is
        // dropped, and its entry in made then tests false.
        master.configure(QStringLiteral("COM2"), QStringLiteral("19200,N,8,1"));
        QCOMPARE(ports.made.size(), 2);
        QVERIFY(!ports.made.first()); // dropped
        QCOMPARE(ports.port().name(), QStringLiteral("COM2"));
        QCOMPARE(ports.port().settings().baud, 19200);
    }

    // Module 2's channel data is in flight; what comes back, read by read.
    void aReplyAnswersItsRequestOrIsNotTheReply_data() {
        // ascii picks the framing, reads go in one receiveHeld at a time, said is the sequence
        // Heard must record, and answered is whether the time-out stopped.
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<bool>("answered"); // the time-out stopped
        // own is the 21-byte RTU reply module 2 should send, otherModule has the same length from
        // slave 1, and longerOfOther, ten registers from slave 1, is 25 bytes.
        const QByteArray own = registerReply(2, 8);
        const QByteArray otherModule = registerReply(1, 8);
        const QByteArray longerOfOther = registerReply(1, 10); // 25 bytes in RTU
        // Address 2 and function 0x11 with count 0x10, followed by sixteen payload bytes: the
        // right address with the wrong function.
        const QByteArray identification = hex("021110") + QByteArray("CCIQRX2800CONM\x01\x02");
        const QString reply = QStringLiteral("reply");
        const QString byAddress = QStringLiteral("stale 地址不符");
        const QString byFunction = QStringLiteral("stale 功能码不符");
        // Each row inside the loop runs once in RTU and once in ASCII, with f framing every
        // message the same way.
        for (bool ascii : {false, true}) {
            const char* p = ascii ? "ASCII" : "RTU";
            auto f = [ascii](const QByteArray& m) { return framed(ascii, m); };
            QTest::addRow("%s: the reply", p)
                << ascii << QByteArrayList{f(own)} << QStringList{reply} << true;
            QTest::addRow("%s: another address's frame, then the reply", p)
                << ascii << QByteArrayList{f(otherModule), f(own)} << QStringList{byAddress, reply}
                << true;
            QTest::addRow("%s: another function's frame, then the reply", p)
                << ascii << QByteArrayList{f(identification), f(own)}
                << QStringList{byFunction, reply} << true;
            // 018302 is slave 1's refusal of function 3: the function matches but the address does
            // not, so it is stale by address.
            QTest::addRow("%s: another module's refusal, then the reply", p)
                << ascii << QByteArrayList{f(hex("018302")), f(own)}
                << QStringList{byAddress, reply} << true;
            // 029101 is slave 2's refusal of function 0x11 (0x91 is 0x11 with the high bit set),
            // so it is stale by function.
            QTest::addRow("%s: a refusal of another function, then the reply", p)
                << ascii << QByteArrayList{f(hex("029101")), f(own)}
                << QStringList{byFunction, reply} << true;
            // Both frames come in a single read, so the master must split them where the first
            // frame ends.
            QTest::addRow("%s: two frames in one read", p)
                << ascii << QByteArrayList{f(otherModule) + f(own)} << QStringList{byAddress, reply}
                << true;
            // Enough bytes for the reply have come, but the frame they begin
            // says it goes on: it is waited for, not taken as a damaged reply.
            QTest::addRow("%s: a longer frame of another module, in pieces", p)
                << ascii
                << QByteArrayList{f(longerOfOther).left(f(own).size() + 1),
                                  f(longerOfOther).mid(f(own).size() + 1) + f(own)}
                << QStringList{byAddress, reply} << true;
            // Only a stale frame comes, so the request is still unanswered and its time-out keeps
            // running.
            QTest::addRow("%s: only another module's frame", p)
                << ascii << QByteArrayList{f(otherModule)} << QStringList{byAddress} << false;
            // 028302 is module 2's refusal of function 3, which answers the request and stops its
            // time-out.
            QTest::addRow("%s: the refusal", p)
                << ascii << QByteArrayList{f(hex("028302"))}
                << QStringList{QStringLiteral("refused 02")} << true;
            // Answered once: the second copy waits to be dropped.
            QTest::addRow("%s: the reply twice", p)
                << ascii << QByteArrayList{f(own) + f(own)} << QStringList{reply} << true;
        }
        // Noise glued to an RTU frame makes one damaged frame with it; an
        // ASCII frame begins at its ":", and what comes before it is no frame.
        QTest::newRow("RTU: noise before the reply")
            << false << QByteArrayList{hex("A713") + withCrc(own)}
            << QStringList{QStringLiteral("bad reply")} << true;
        // In ASCII the two noise bytes before ':' are reported on their own, and the frame after
        // them is still the reply.
        QTest::newRow("ASCII: noise before the reply")
            << true << QByteArrayList{hex("A713") + test::asciiFrame(own)}
            << QStringList{QStringLiteral("unexpected 帧外字符"), reply} << true;
        // A frame whose function gives no length ends at the line's silence:
        // here the end of a hold.
        QTest::newRow("RTU: another function without a length, then the reply")
            << false << QByteArrayList{withCrc(hex("0207FF")), withCrc(own)}
            << QStringList{byFunction, reply} << true;
    }
    void aReplyAnswersItsRequestOrIsNotTheReply() {
        QFETCH(bool, ascii);
        QFETCH(QByteArrayList, reads);
        QFETCH(QStringList, said);
        QFETCH(bool, answered);
        Line line;
        line.master.setTimeout(288);
        Heard heard(line.master);
        line.master.send(dataOfModule2(), ascii);
        for (const QByteArray& read : reads)
            line.port().receiveHeld(read);
        QCOMPARE(heard.said, said);
        QCOMPARE(line.master.timeoutRunning(), !answered);
        // Each stale entry in said must have raised the stale counter by one.
        const qsizetype stale = said.filter(QStringLiteral("stale")).size();
        QCOMPARE(line.master.counts().stale, quint64(stale));
        if (said.contains(QStringLiteral("reply"))) {
            QCOMPARE(heard.replies.size(), 1);
            // Whatever came first, the one reply taken is module 2's own and is tied to the
            // request for address 2.
            QCOMPARE(heard.replies[0].message, registerReply(2, 8));
            QCOMPARE(heard.replies[0].request.address, quint8(2));
        }
    }

    // other is the frame that comes before module 2's reply in one stream; the rows vary its
    // length against the reply's and include a refusal.
    void aStreamSplitAtEveryByteMakesTheSameFrames_data() {
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<QByteArray>("other");
        QTest::newRow("RTU, the same length") << false << registerReply(1, 8);
        QTest::newRow("RTU, longer") << false << registerReply(1, 10);
        QTest::newRow("RTU, a refusal") << false << hex("018302");
        QTest::newRow("ASCII, the same length") << true << registerReply(1, 8);
        QTest::newRow("ASCII, longer") << true << registerReply(1, 10);
    }
    void aStreamSplitAtEveryByteMakesTheSameFrames() {
        QFETCH(bool, ascii);
        QFETCH(QByteArray, other);
        const QByteArray stream = framed(ascii, other) + framed(ascii, registerReply(2, 8));
        // Every split point from 1 to size − 1 is tried, each with a fresh Line and Heard, so no
        // state carries over from an earlier split.
        for (qsizetype at = 1; at < stream.size(); ++at) {
            Line line;
            line.master.setTimeout(288);
            Heard heard(line.master);
            line.master.send(dataOfModule2(), ascii);
            // Plain receive is used here, unlike the held reads above, so the frames must be told
            // apart by their contents.
            line.port().receive(stream.left(at));
            line.port().receive(stream.mid(at));
            // The failure message names the split point and what was heard, so it shows which cut
            // broke the framing.
            QVERIFY2(
                heard.said ==
                    (QStringList{QStringLiteral("stale 地址不符"), QStringLiteral("reply")}),
                qPrintable(QStringLiteral("split at %1: %2").arg(at).arg(heard.said.join('|'))));
        }
    }

    void theConsolesRuleTakesWhatReachesTheThreshold_data() {
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<bool>("answered");
        // own is the 21-byte frame; the function-1 row below is also 19 bytes plus CRC, 21, so it
        // reaches the threshold and is taken as the reply.
        const QByteArray own = withCrc(registerReply(2, 8));
        // Another module's frame is never the reply, and the time-out runs on.
        QTest::newRow("another address") << QByteArrayList{withCrc(registerReply(1, 8))}
                                         << QStringList{QStringLiteral("stale 地址不符")} << false;
        QTest::newRow("another address, then the reply")
            << QByteArrayList{withCrc(registerReply(1, 8)), own}
            << QStringList{QStringLiteral("stale 地址不符"), QStringLiteral("reply")} << true;
        // The module's own answer, whatever its function: the console routes it.
        QTest::newRow("the module's other function")
            << QByteArrayList{withCrc(hex("0201020000") + hex("0000000000000000000000000000"))}
            << QStringList{QStringLiteral("reply")} << true;
        // Everything waiting is one reply, as a receive threshold has it.
        QTest::newRow("two frames in one read")
            << QByteArrayList{withCrc(registerReply(1, 8)) + own}
            << QStringList{QStringLiteral("bad reply")} << true;
        // A refusal from module 2 is still reported as refused under this rule.
        QTest::newRow("the refusal") << QByteArrayList{withCrc(hex("028302"))}
                                     << QStringList{QStringLiteral("refused 02")} << true;
    }
    void theConsolesRuleTakesWhatReachesTheThreshold() {
        QFETCH(QByteArrayList, reads);
        QFETCH(QStringList, said);
        QFETCH(bool, answered);
        Line line;
        // setReception comes before send, so the request in flight is gathered under the Threshold
        // rule.
        line.master.setReception(Master::Reception::Threshold);
        line.master.setTimeout(288);
        Heard heard(line.master);
        line.master.send(dataOfModule2(), false);
        for (const QByteArray& read : reads)
            line.port().receive(read);
        QCOMPARE(heard.said, said);
        QCOMPARE(line.master.timeoutRunning(), !answered);
    }

    void aGatewaysLateReplyUnderTheTransactionInFlightIsStale_data() {
        // Each message follows an MBAP header that carries transaction 1, the one in flight, so
        // any rejection comes from the unit or the function.
        QTest::addColumn<QByteArray>("message"); // under the transaction in flight
        QTest::addColumn<QString>("said");
        QTest::newRow("another unit") << hex("0203020009") << QStringLiteral("stale 地址不符");
        QTest::newRow("another function")
            << hex("01050005FF00") << QStringLiteral("stale 功能码不符");
        // A server that is no gateway may answer as unit 0 or 255.
        QTest::newRow("unit 255") << hex("FF03020009") << QStringLiteral("reply");
        QTest::newRow("unit 0") << hex("0003020009") << QStringLiteral("reply");
    }
    void aGatewaysLateReplyUnderTheTransactionInFlightIsStale() {
        QFETCH(QByteArray, message);
        QFETCH(QString, said);
        FakePorts ports;
        ports.modbusTcp = true;
        Master master(ports.factory);
        master.configure(QStringLiteral("mbtcp://h:502"), QStringLiteral("9600,N,8,1"));
        Heard heard(master);
        master.send(request(hex("0300000001"), 7), false);
        // Transaction 0x0001 and protocol 0, then the length as two bytes, high 0 and low the
        // message size: 0203020009 gives 0x0005.
        QByteArray mbap = hex("00010000");
        mbap.append(char(0)).append(char(message.size()));
        ports.port().receive(mbap + message);
        // Heard records exactly one entry per row.
        QCOMPARE(heard.said, QStringList{said});
    }

    void modbusTcpLinesCarryMbapAndMatchTheTransaction() {
        FakePorts ports;
        ports.modbusTcp = true;
        Master master(ports.factory);
        master.configure(QStringLiteral("mbtcp://h:502"), QStringLiteral("9600,N,8,1"));
        QSignalSpy replied(&master, &Master::replied);
        QSignalSpy unexpected(&master, &Master::unexpected);
        // The ascii flag does not apply on a TCP link, and framing() reports Tcp.
        master.send(request(hex("0300000001"), 7), true); // ASCII does not apply
        QCOMPARE(master.framing(), Framing::Tcp);
        // MBAP header: transaction 0001, protocol 0000, and length 0006 for the unit plus five PDU
        // bytes; then unit 01 and the PDU.
        QCOMPARE(ports.port().written.last(), hex("000100000006 010300000001"));
        // 11 bytes: the RTU length 7 less 2 CRC bytes is 5, plus the 6-byte MBAP header.
        QCOMPARE(master.expectedReplyBytes(), 11);
        // Another transaction's reply and ours, split, in one stream.
        const QByteArray other = hex("0009000000050103020001");
        const QByteArray ours = hex("0001000000050103020064");
        // The other transaction's 11-byte frame is whole, so it is reported as unexpected at once;
        // the first 4 bytes of ours wait, too few even for the header.
        ports.port().receive(other + ours.left(4));
        QCOMPARE(unexpected.size(), 1);
        QCOMPARE(replied.size(), 0);
        ports.port().receive(ours.mid(4));
        QCOMPARE(replied.size(), 1);
        const auto reply = replied.first().first().value<Reply>();
        QVERIFY(reply.good);
        QCOMPARE(reply.message, hex("0103020064"));
        // The other transaction's frame counts once as mismatched.
        QCOMPARE(master.counts().mismatched, quint64(1));
    }
};

// Runs the tests on a QCoreApplication with no GUI; the moc include below builds the meta-object
// that MasterTest's Q_OBJECT needs.
QTEST_GUILESS_MAIN(MasterTest)
#include "tst_master.moc"
