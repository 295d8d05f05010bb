// The ports on the simulated bus: the in-process serial port with its receive
// threshold, the routing port that picks the simulated bus or the PC's port,
// the demonstration line and the two time sources.
#include "link/framecodec.h"
#include "link/linksession.h"
#include "sim/demobus.h"
#include "sim/routingserialport.h"
#include "sim/simserialport.h"
#include "tests/sim/simtest.h"
#include "tests/support/pty.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using namespace qrx::sim;
using namespace qrx::sim::test;

namespace {

struct Line {
    ManualScheduler clock;
    SimBus bus{clock};
    SimSerialPort port{bus};
    QList<qsizetype> notifiedAt; // bytes waiting at each notification
    Line() {
        addDemoModules(bus);
        QObject::connect(&port, &SerialPort::notification, &port, [this](SerialPort::Event e) {
            if (e == SerialPort::Event::ReceiveThreshold)
                notifiedAt << port.bytesWaiting();
        });
        port.setSettings(QStringLiteral("9600,N,8,1"));
    }
};

} // namespace

class SimPortTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theNameInThePortListIsFixed() {
        QCOMPARE(simulatedBusPortName(), QStringLiteral("模拟总线 (演示)"));
    }

    void theDemoLineHasThreeModules() {
        const QList<ModuleConfig> m = demoModules();
        QCOMPARE(m.size(), 3);
        QCOMPARE(m[0].address, 1);
        QCOMPARE(m[0].protocol, Protocol::Rtu);
        QCOMPARE(m[0].model, 2);
        QCOMPARE(m[1].address, 17);
        QCOMPARE(m[1].protocol, Protocol::Ascii);
        QCOMPARE(m[1].model, 3);
        QCOMPARE(m[2].address, 200);
        QCOMPARE(m[2].protocol, Protocol::Rtu);
        QCOMPARE(m[2].model, 1);
        for (const ModuleConfig& c : m)
            QCOMPARE(c.baud, 9600);

        ManualScheduler clock;
        const auto bus = makeDemoBus(clock);
        QCOMPARE(bus->moduleCount(), 3);
        QVERIFY(bus->findModule(17, Protocol::Ascii));
        QCOMPARE(bus->findModule(200, Protocol::Rtu)->idText(), QStringLiteral("CCIQRX2800CONM"));
    }

    void theThresholdIsRaisedWheneverArrivalsReachIt_data() {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QList<qsizetype>>("notified");
        // The 21-byte reply arrives as 8 + 8 + 5 bytes.
        QTest::newRow("off") << 0 << QList<qsizetype>{};
        QTest::newRow("8") << 8 << QList<qsizetype>{8, 16, 21};
        QTest::newRow("10") << 10 << QList<qsizetype>{16, 21};
        QTest::newRow("21") << 21 << QList<qsizetype>{21};
        QTest::newRow("22, never reached") << 22 << QList<qsizetype>{};
    }
    void theThresholdIsRaisedWheneverArrivalsReachIt() {
        QFETCH(int, threshold);
        QFETCH(QList<qsizetype>, notified);
        Line l;
        QVERIFY(l.port.open());
        QVERIFY(l.port.write(rtuFrame(hex("0111"))));
        l.port.discardInput();
        l.port.setReceiveThreshold(threshold);
        l.clock.advanceMs(100);
        QCOMPARE(l.notifiedAt, notified);
        QCOMPARE(l.port.bytesWaiting(), 21);
    }

    void readingAtTheNotificationEmptiesTheBuffer() {
        Line l;
        l.port.open();
        l.port.setReceiveThreshold(8);
        QByteArray got;
        QObject::connect(&l.port, &SerialPort::notification, &l.port,
                         [&] { got += l.port.readAll(); });
        l.port.write(rtuFrame(hex("0111")));
        l.clock.advanceMs(100);
        QCOMPARE(l.notifiedAt, (QList<qsizetype>{8, 8})); // the last 5 bytes stay below it
        QCOMPARE(got.size(), 16);
        QCOMPARE(l.port.bytesWaiting(), 5);
    }

    void anExceptionReplyStaysBelowTheConsolesThreshold() {
        Line l;
        l.port.open();
        l.port.write(rtuFrame(hex("010300320001")));
        l.port.setReceiveThreshold(7);
        l.clock.advanceMs(100);
        QVERIFY(l.notifiedAt.isEmpty());
        QCOMPARE(l.port.readAll(), rtuFrame(hex("018302")));
    }

    void thePortSpeaksAtTheSpeedOfItsSettings() {
        Line l;
        QVERIFY(l.port.setSettings(QStringLiteral("19200,N,8,1")));
        QCOMPARE(l.port.line().baud, 19200);
        l.port.open();
        l.port.setReceiveThreshold(21);
        l.port.write(rtuFrame(hex("0111")));
        l.clock.advanceMs(500);
        QCOMPARE(l.port.bytesWaiting(), 0);
        QVERIFY(!l.port.setSettings(QStringLiteral("fast")));
        QCOMPARE(l.port.settings(), QStringLiteral("19200,N,8,1"));
        QVERIFY(l.port.setSettings(QStringLiteral("9600,N,8,1")));
        l.port.write(rtuFrame(hex("0111")));
        l.clock.advanceMs(500);
        QCOMPARE(l.notifiedAt, QList<qsizetype>{21});
    }

    void aPortAtAnotherSpeedHearsNothingOfTheReply() {
        Line l;
        SimSerialPort other(l.bus);
        other.setSettings(QStringLiteral("4800,N,8,1"));
        other.open();
        l.port.open();
        l.port.write(rtuFrame(hex("0111")));
        l.clock.advanceMs(100);
        QCOMPARE(l.port.bytesWaiting(), 21);
        QCOMPARE(other.bytesWaiting(), 0);
    }

    void aClosedPortNeitherSendsNorReceives() {
        Line l;
        QVERIFY(!l.port.isOpen());
        QVERIFY(!l.port.write(rtuFrame(hex("0111"))));
        QVERIFY(!l.port.errorString().isEmpty());
        SimSerialPort talker(l.bus);
        talker.open();
        talker.write(rtuFrame(hex("0111")));
        l.clock.advanceMs(100);
        QCOMPARE(talker.bytesWaiting(), 21);
        QCOMPARE(l.port.bytesWaiting(), 0);
        l.port.open();
        talker.write(rtuFrame(hex("0111")));
        l.clock.advanceMs(20); // reply under way
        l.port.close();
        l.clock.advanceMs(100);
        QVERIFY(l.port.open());
        QCOMPARE(l.port.bytesWaiting(), 0);
    }

    void theConsoleLinkCompletesExchangesInBothProtocols() {
        Line l;
        LinkState link;
        ConsoleLink console(link, l.port);
        QVERIFY(console.configure(simulatedBusPortName(), QStringLiteral("9600,N,8,1")));
        int good = 0;
        QObject::connect(&console, &LinkSession::replyNotified, &console,
                         [&] { good += console.takeReply().good ? 1 : 0; });

        link.AddressTable[0] = 1;
        link.ProtocolTable[0] = 0;
        link.CurrentSlot = 0;
        link.FrameBuffer = hex("0103000000080000");
        link.RequestLength = 8;
        link.ExpectedReplyLength = 21;
        QVERIFY(console.SendCommand().sent);
        l.clock.advanceMs(100);
        QCOMPARE(good, 1);
        QCOMPARE(link.FrameBuffer.left(3), hex("010310"));

        link.AddressTable[1] = 17;
        link.ProtocolTable[1] = -1;
        link.CurrentSlot = 1;
        link.FrameBuffer = hex("11110000");
        link.RequestLength = 4;
        link.ExpectedReplyLength = 21;
        QVERIFY(console.SendCommand().sent);
        l.clock.advanceMs(200);
        QCOMPARE(good, 2);
        QCOMPARE(link.FrameBuffer.mid(3, 14), QByteArray("CCEQRX5600MVLM"));
    }

    void theRoutingPortTakesTheSimulatedBusByItsName() {
        Line l;
        RoutingSerialPort port(l.bus);
        QSignalSpy notified(&port, &SerialPort::notification);
        port.setPort(simulatedBusPortName());
        QVERIFY(port.usesSimulatedBus());
        QCOMPARE(port.port(), simulatedBusPortName());
        QVERIFY(port.setSettings(QStringLiteral("9600,N,8,1")));
        QVERIFY(port.open());
        QVERIFY(port.write(rtuFrame(hex("C811"))));
        port.discardInput();
        port.setReceiveThreshold(21);
        l.clock.advanceMs(100);
        QCOMPARE(notified.count(), 1);
        QCOMPARE(port.bytesWaiting(), 21);
        QCOMPARE(port.readAll().mid(3, 14), QByteArray("CCIQRX2800CONM"));
    }

    void theRoutingPortTakesThePCsPortForAnyOtherName() {
        Line l;
        RoutingSerialPort port(l.bus);
        port.setPort(QStringLiteral("/dev/qrx-no-such-port"));
        QVERIFY(!port.usesSimulatedBus());
        QVERIFY(!port.open());
        QVERIFY(!port.errorString().isEmpty());

        qrx::test::Pty pty;
        QVERIFY(pty.isValid());
        port.setPort(pty.path());
        QVERIFY(port.setSettings(QStringLiteral("9600,N,8,1")));
        QSignalSpy notified(&port, &SerialPort::notification);
        QVERIFY(port.open());
        QVERIFY(port.write(hex("0111C02C")));
        QCOMPARE(pty.receive(4), hex("0111C02C"));
        port.setReceiveThreshold(5);
        pty.send(hex("0102030405"));
        QTRY_COMPARE(notified.count(), 1);
        QCOMPARE(port.readAll(), hex("0102030405"));
        // The simulated bus heard none of it.
        QCOMPARE(l.bus.counters().requests + l.bus.counters().ignored, quint64(0));
        port.close();
    }

    void theRoutingPortKeepsItsSettingsAcrossAChangeOfPort() {
        Line l;
        RoutingSerialPort port(l.bus);
        port.setPort(QStringLiteral("COM1"));
        QVERIFY(port.setSettings(QStringLiteral("19200,N,8,1")));
        port.setReceiveThreshold(13);
        port.setPort(simulatedBusPortName());
        QCOMPARE(port.settings(), QStringLiteral("19200,N,8,1"));
        QCOMPARE(port.receiveThreshold(), 13);
        QVERIFY(!port.setSettings(QStringLiteral("19200;N")));
        QCOMPARE(port.settings(), QStringLiteral("19200,N,8,1"));
    }

    void changingThePortOfAnOpenRoutingPortClosesItFirst() {
        Line l;
        RoutingSerialPort port(l.bus);
        port.setPort(simulatedBusPortName());
        QVERIFY(port.open());
        port.setPort(QStringLiteral("/dev/qrx-no-such-port"));
        QVERIFY(!port.isOpen());
        port.setPort(simulatedBusPortName());
        QVERIFY(!port.isOpen()); // the simulated end was closed, not left open
    }

    void manualTimeRunsActionsInOrderOfTimeThenOfScheduling() {
        ManualScheduler clock;
        QStringList ran;
        clock.schedule(300, [&] { ran << QStringLiteral("c@%1").arg(clock.now()); });
        clock.schedule(100, [&] {
            ran << QStringLiteral("a@%1").arg(clock.now());
            clock.scheduleIn(50, [&] { ran << QStringLiteral("nested@%1").arg(clock.now()); });
        });
        clock.schedule(100, [&] { ran << QStringLiteral("b@%1").arg(clock.now()); });
        const auto cancelled = clock.schedule(200, [&] { ran << QStringLiteral("never"); });
        clock.cancel(cancelled);
        QVERIFY(!clock.isPending(cancelled));
        clock.advance(250);
        QCOMPARE(ran, (QStringList{"a@100", "b@100", "nested@150"}));
        QCOMPARE(clock.now(), 250);
        clock.runUntilIdle(10'000);
        QCOMPARE(ran.last(), QStringLiteral("c@300"));
        QCOMPARE(clock.pendingCount(), 0);
    }

    void onRealTimeAReplyComesNoSoonerThanTheWireAllows() {
        RealTimeScheduler clock;
        SimBus bus(clock);
        addDemoModules(bus);
        SimSerialPort port(bus);
        port.open();
        port.setReceiveThreshold(21);
        QSignalSpy notified(&port, &SerialPort::notification);
        QElapsedTimer elapsed;
        elapsed.start();
        port.write(rtuFrame(hex("0111")));
        QTRY_COMPARE_WITH_TIMEOUT(notified.count(), 1, 2000);
        // 8 + 3.5 + 21 characters at 9600 baud and 1 ms: just under 35 ms.
        QVERIFY(elapsed.elapsed() >= 34);
        QCOMPARE(port.readAll().mid(3, 14), QByteArray("CCIQRX5600CONM"));
    }
};

QTEST_GUILESS_MAIN(SimPortTest)
#include "tst_simport.moc"
