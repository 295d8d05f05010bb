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
    r.address = 1;
    r.pdu = pdu;
    r.replyLength = replyLength;
    return r;
}

// A master on a fake line "COM1" at 9600.
struct Line {
    FakePorts ports;
    Master master{ports.factory};
    Line() { master.configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1")); }
    test::FakePort& port() { return ports.port(); }
};

} // namespace

Q_DECLARE_METATYPE(qrx::Reply)
Q_DECLARE_METATYPE(qrx::Request)

class MasterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<Reply>();
        qRegisterMetaType<Request>();
    }

    void rtuRequestIsSentWithItsCrcAndThreshold() {
        Line line;
        line.master.setTimeout(288);
        const auto out = line.master.send(request(hex("030012000A"), 25), false);
        QVERIFY(out.ok);
        QCOMPARE(out.text, QStringLiteral("01030012000A65C8"));
        QCOMPARE(line.port().written, QByteArrayList{hex("01030012000A65C8")});
        QCOMPARE(line.master.expectedReplyBytes(), 25);
        QVERIFY(line.master.timeoutRunning());
        // open, write, then old input discarded
        QCOMPARE(line.port().calls, (QStringList{"open", "write", "discard"}));
    }

    void asciiRequestIsFramedAndShownAsCharacters() {
        Line line;
        const auto out = line.master.send(request(hex("030012000A"), 25), true);
        QVERIFY(out.ok);
        QCOMPARE(out.text, QStringLiteral(":01030012000AE0\r\n"));
        QCOMPARE(line.port().written, QByteArrayList{QByteArray(":01030012000AE0\r\n")});
        QCOMPARE(line.master.expectedReplyBytes(), 51);
        QVERIFY(!line.master.timeoutRunning()); // no time-out set
    }

    void identificationRequestLengths() {
        Line line;
        line.master.send(GetDeviceID(1), false);
        QCOMPARE(line.port().written.last(), hex("0111C02C"));
        QCOMPARE(line.master.expectedReplyBytes(), 21);
        line.master.send(GetDeviceID(1), true);
        QCOMPARE(line.port().written.last(), QByteArray(":0111EE\r\n"));
        QCOMPARE(line.master.expectedReplyBytes(), 43);
    }

    void anOpenPortIsNotOpenedAgain() {
        Line line;
        line.master.send(GetDeviceID(1), false);
        line.master.send(GetDeviceID(1), false);
        QCOMPARE(line.port().openCalls, 1);
        QCOMPARE(line.port().written.size(), 2);
    }

    void aPortThatCannotOpenDropsTheRequestWithItsReason() {
        FakePorts ports;
        Master master(ports.factory);
        master.configure(QStringLiteral("COM3"), QStringLiteral("9600,N,8,1"));
        master.setTimeout(288);
        ports.port().failOpenWith = QStringLiteral("No such file or directory");
        QSignalSpy sent(&master, &Master::sent);
        const auto out = master.send(GetDeviceID(1), false);
        QVERIFY(!out.ok);
        QCOMPARE(out.error, QStringLiteral("串口COM3无法打开: No such file or directory"));
        QCOMPARE(out.text, QStringLiteral("0111C02C")); // shown all the same
        QVERIFY(ports.port().written.isEmpty());
        QVERIFY(!master.timeoutRunning()); // nothing went out, nothing to time out
        QCOMPARE(sent.size(), 0);
        // The next request tries again.
        ports.port().failOpenWith.clear();
        QVERIFY(master.send(GetDeviceID(1), false).ok);
        QCOMPARE(ports.port().openCalls, 2);
    }

    void aFailedWriteClosesThePortSoTheNextRequestReopensIt() {
        FakePorts ports;
        Master master(ports.factory);
        master.configure(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("9600,N,8,1"));
        master.setTimeout(288);
        ports.port().failWriteWith = QStringLiteral("Input/output error");
        const auto out = master.send(GetDeviceID(1), false);
        QVERIFY(!out.ok);
        QCOMPARE(out.error, QStringLiteral("串口/dev/ttyUSB0写入失败: Input/output error"));
        QVERIFY(!ports.port().isOpen());
        QVERIFY(!master.timeoutRunning());
    }

    void aReplyIsGatheredAcrossPiecesThenCheckedOnce() {
        Line line;
        line.master.setTimeout(288);
        QSignalSpy replied(&line.master, &Master::replied);
        line.master.send(request(hex("0300000001"), 7), false);
        const QByteArray frame = withCrc(hex("0103020064"));
        line.port().receive(frame.left(1));
        line.port().receive(frame.mid(1, 2));
        QCOMPARE(replied.size(), 0);
        QVERIFY(line.master.timeoutRunning());
        line.port().receive(frame.mid(3));
        QCOMPARE(replied.size(), 1);
        const auto reply = replied.first().first().value<Reply>();
        QVERIFY(reply.good);
        QCOMPARE(reply.received, frame);
        QCOMPARE(reply.message, hex("0103020064"));
        QCOMPARE(reply.request.pdu, hex("0300000001"));
        QVERIFY(!line.master.timeoutRunning());
        QCOMPARE(line.master.counts().replies, quint64(1));
    }

    void moreBytesThanExpectedAreTakenWithTheReply() {
        Line line;
        QSignalSpy replied(&line.master, &Master::replied);
        line.master.send(request(hex("0300000001"), 7), false);
        // (A zero byte after a good frame would leave its CRC at 0.)
        line.port().receive(withCrc(hex("0103020064")) + hex("FF"));
        QCOMPARE(replied.size(), 1);
        const auto reply = replied.first().first().value<Reply>();
        QCOMPARE(reply.received.size(), 8);
        QVERIFY(!reply.good); // the check runs over every byte
    }

    void aDamagedReplyFailsItsCheckAndStillCounts() {
        Line line;
        line.master.setTimeout(288);
        QSignalSpy replied(&line.master, &Master::replied);
        line.master.send(request(hex("0300000001"), 7), false);
        QByteArray damaged = withCrc(hex("0103020064"));
        damaged[4] = 0x65;
        line.port().receive(damaged);
        QCOMPARE(replied.size(), 1);
        QVERIFY(!replied.first().first().value<Reply>().good);
        QVERIFY(!line.master.timeoutRunning());
        QCOMPARE(line.master.counts().checkErrors, quint64(1));
    }

    void anAsciiReplyUnframesToTheRtuLayout() {
        Line line;
        QSignalSpy replied(&line.master, &Master::replied);
        line.master.send(request(hex("0300000001"), 7), true);
        line.port().receive(":010302006496\r\n");
        QCOMPARE(replied.size(), 1);
        const auto reply = replied.first().first().value<Reply>();
        QVERIFY(reply.good);
        QCOMPARE(reply.received, QByteArray(":010302006496\r\n"));
        QCOMPARE(reply.message, hex("0103020064"));
        QCOMPARE(line.master.framing(), Framing::Ascii);
    }

    void aTimeOutCountsOnceAndDropsWhatHadArrived() {
        Line line;
        line.master.setTimeout(5);
        QSignalSpy timedOut(&line.master, &Master::timedOut);
        line.master.send(GetDeviceID(1), false);
        line.port().receive(hex("0111")); // a few bytes, below the threshold
        QVERIFY(timedOut.wait(1000));
        QCOMPARE(timedOut.first().at(1).value<qsizetype>(), qsizetype(2));
        QCOMPARE(timedOut.first().at(2).toByteArray(), hex("0111"));
        QVERIFY(line.port().input.isEmpty());
        QTest::qWait(30);
        QCOMPARE(timedOut.size(), 1); // one-shot
        QCOMPARE(line.master.counts().timeouts, quint64(1));
    }

    void aLateReplyStillAnswersTheRequestInFlight() {
        Line line;
        line.master.setTimeout(288);
        QSignalSpy replied(&line.master, &Master::replied);
        line.master.send(request(hex("0300000001"), 7), false);
        line.master.expireTimeout();
        QVERIFY(!line.master.timeoutRunning());
        line.port().receive(withCrc(hex("0103020064")));
        QCOMPARE(replied.size(), 1);
        QCOMPARE(replied.first().first().value<Reply>().request.pdu, hex("0300000001"));
        line.master.expireTimeout(); // not running: nothing happens
        QCOMPARE(line.master.counts().timeouts, quint64(1));
    }

    void anExchangeEndsOnceAndSaysWhenTheLineIsFree_data() {
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<bool>("held");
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
        int ended = 0;
        qsizetype repliedBefore = -1;
        connect(&line.master, &Master::exchangeEnded, [&] {
            ++ended;
            repliedBefore = replied.size();
        });
        line.master.send(request(hex("0300000001"), 7), ascii);
        const QByteArray reply = hex("0103020064");
        const QByteArray frame = ascii ? test::asciiFrame(reply) : withCrc(reply);
        line.port().receive(frame.left(3));
        QCOMPARE(ended, 0);
        const auto before = steady_clock::now();
        if (held)
            line.port().receiveHeld(frame.mid(3));
        else
            line.port().receive(frame.mid(3));
        const auto after = steady_clock::now();
        QCOMPARE(ended, 1);
        QCOMPARE(repliedBefore, 1); // after the reply's own signal
        QVERIFY(line.master.lineFreeAt() >= before + microseconds(silenceUs));
        QVERIFY(line.master.lineFreeAt() <= after + microseconds(silenceUs));
        // Nothing more for the same request.
        line.port().receive(frame);
        line.master.expireTimeout();
        QCOMPARE(ended, 1);
    }

    void anExchangeEndsAtARefusalOrTheTimeOutNotTwice() {
        Line line;
        line.master.setTimeout(288);
        QSignalSpy ended(&line.master, &Master::exchangeEnded);
        QSignalSpy timedOut(&line.master, &Master::timedOut);
        line.master.send(request(hex("0300800001"), 7), false);
        line.port().receive(withCrc(hex("018302")));
        QCOMPARE(ended.size(), 1);
        line.master.expireTimeout(); // the time-out after a refusal
        QCOMPARE(timedOut.size(), 1);
        QCOMPARE(ended.size(), 1);
        line.master.send(request(hex("0300800001"), 7), false);
        line.master.expireTimeout();
        QCOMPARE(ended.size(), 2);
        QVERIFY(line.master.lineFreeAt() <= std::chrono::steady_clock::now());
    }

    void anExchangeWhoseReplyHandlerSentTheNextRequestDoesNotEnd() {
        Line line;
        line.master.setTimeout(288);
        QSignalSpy ended(&line.master, &Master::exchangeEnded);
        bool again = true;
        connect(&line.master, &Master::replied, [&] {
            if (std::exchange(again, false))
                line.master.send(request(hex("0300000001"), 7), false);
        });
        line.master.send(request(hex("0300000001"), 7), false);
        line.port().receive(withCrc(hex("0103020064")));
        QCOMPARE(line.port().written.size(), 2);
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
        line.master.send(request(hex("0300800001"), 7), ascii);
        const QByteArray refusal = hex("018302");
        const QByteArray frame = ascii ? test::asciiFrame(refusal) : withCrc(refusal);
        line.port().receive(frame.left(frame.size() - 1));
        QCOMPARE(refused.size(), 0);
        line.port().receive(frame.right(1));
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().at(1).value<quint8>(), quint8(2));
        QCOMPARE(refused.first().at(2).toByteArray(), frame);
        // Below every reply threshold: no reply, and the time-out still comes.
        QCOMPARE(replied.size(), 0);
        QVERIFY(line.master.timeoutRunning());
        line.port().receive(hex("00"));
        QCOMPARE(refused.size(), 1); // once per request
    }

    void somethingThatOnlyLooksLikeARefusalIsNot_data() {
        QTest::addColumn<QByteArray>("bytes");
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
        ports.modbusTcp = true;
        Master master(ports.factory);
        master.configure(QStringLiteral("mbtcp://h:502"), QStringLiteral("9600,N,8,1"));
        QSignalSpy refused(&master, &Master::refused);
        QSignalSpy unexpected(&master, &Master::unexpected);
        master.send(request(hex("0300800001"), 7), false);
        ports.port().receive(hex("000900000003 018302")); // another transaction's
        QCOMPARE(refused.size(), 0);
        QCOMPARE(unexpected.size(), 1);
        ports.port().receive(hex("000100000003 018302"));
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().at(2).toByteArray(), hex("000100000003 018302"));
    }

    void bytesThatMadeNoReplyAreReportedAsTheNextRequestGoesOut_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QByteArray>("abandoned"); // empty: none reported
        QTest::newRow("nothing came") << QByteArrayList{} << QByteArray();
        QTest::newRow("the reply, whole")
            << QByteArrayList{withCrc(hex("0103020064"))} << QByteArray();
        QTest::newRow("cut short") << QByteArrayList{hex("010302")} << hex("010302");
        QTest::newRow("after the reply")
            << QByteArrayList{withCrc(hex("0103020064")), hex("00FF")} << hex("00FF");
        QTest::newRow("a refusal")
            << QByteArrayList{withCrc(hex("018302"))} << withCrc(hex("018302"));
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
        QCOMPARE(spy.size(), 0);
        line.master.send(request(hex("0300010001"), 7), false);
        QCOMPARE(spy.size(), abandoned.isEmpty() ? 0 : 1);
        if (!abandoned.isEmpty()) {
            QCOMPARE(spy.first().at(0).value<Request>().pdu, first.pdu);
            QCOMPARE(spy.first().at(1).toByteArray(), abandoned);
        }
        // Nothing else changes: the new request goes out as ever.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(line.port().calls.mid(line.port().calls.lastIndexOf("write")),
                 (QStringList{"write", "discard"}));
    }

    void bytesBeforeAnyRequestAreUnexpected() {
        Line line;
        QSignalSpy unexpected(&line.master, &Master::unexpected);
        QSignalSpy replied(&line.master, &Master::replied);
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
        master.send(GetDeviceID(1), false);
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
        QVERIFY(master.configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1")));
        QCOMPARE(ports.port().name(), QStringLiteral("COM1"));
        QCOMPARE(ports.port().settingsText(), QStringLiteral("9600,N,8,1"));
        QVERIFY(!ports.port().isOpen());
        QVERIFY(!master.configure(QStringLiteral("COM1"), QStringLiteral("fast")));
        QCOMPARE(ports.port().settingsText(), QStringLiteral("9600,N,8,1"));
        QCOMPARE(ports.made.size(), 1); // the same name keeps its port
    }

    void anotherNameMakesAnotherPortAndClosesTheOld() {
        FakePorts ports;
        Master master(ports.factory);
        master.configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        master.send(GetDeviceID(1), false);
        QVERIFY(ports.port().isOpen());
        master.configure(QStringLiteral("COM2"), QStringLiteral("19200,N,8,1"));
        QCOMPARE(ports.made.size(), 2);
        QVERIFY(!ports.made.first()); // dropped
        QCOMPARE(ports.port().name(), QStringLiteral("COM2"));
        QCOMPARE(ports.port().settings().baud, 19200);
    }

    void modbusTcpLinesCarryMbapAndMatchTheTransaction() {
        FakePorts ports;
        ports.modbusTcp = true;
        Master master(ports.factory);
        master.configure(QStringLiteral("mbtcp://h:502"), QStringLiteral("9600,N,8,1"));
        QSignalSpy replied(&master, &Master::replied);
        QSignalSpy unexpected(&master, &Master::unexpected);
        master.send(request(hex("0300000001"), 7), true); // ASCII does not apply
        QCOMPARE(master.framing(), Framing::Tcp);
        QCOMPARE(ports.port().written.last(), hex("000100000006 010300000001"));
        QCOMPARE(master.expectedReplyBytes(), 11);
        // Another transaction's reply and ours, split, in one stream.
        const QByteArray other = hex("0009000000050103020001");
        const QByteArray ours = hex("0001000000050103020064");
        ports.port().receive(other + ours.left(4));
        QCOMPARE(unexpected.size(), 1);
        QCOMPARE(replied.size(), 0);
        ports.port().receive(ours.mid(4));
        QCOMPARE(replied.size(), 1);
        const auto reply = replied.first().first().value<Reply>();
        QVERIFY(reply.good);
        QCOMPARE(reply.message, hex("0103020064"));
        QCOMPARE(master.counts().mismatched, quint64(1));
    }
};

QTEST_GUILESS_MAIN(MasterTest)
#include "tst_master.moc"
