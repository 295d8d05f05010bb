// The ports on the simulated bus: the in-process port that delivers the
// modules' replies in pieces at wire speed, the master that gathers them into
// replies, the port factory that picks the simulated bus or the PC's port by
// name, the demonstration line and the two time sources.
#include "sim/demobus.h"
#include "sim/simserialport.h"
#include "tests/sim/simtest.h"
#include "tests/support/pty.h"
#include "transport/errors.h"
#include "transport/master.h"
#include "transport/portfactory.h"
#include "transport/serialport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using namespace qrx::sim;
using namespace qrx::sim::test;

namespace {

// One simulated port on a bus of the demonstration modules, driven by a hand-advanced clock. The
// members must stay in this order, since the bus takes the clock by reference and the port takes
// the bus.
struct Line {
    ManualScheduler clock;
    SimBus bus{clock};
    SimSerialPort port{bus};
    QList<qsizetype> notifiedAt; // bytes waiting at each readyRead
    Line() {
        addDemoModules(bus);
        // The handler records how many bytes are waiting but reads none. Unless a test reads, the
        // recorded values therefore grow cumulatively, for example 8, 16, 21, rather than giving
        // the size of each piece.
        QObject::connect(&port, &Port::readyRead, &port,
                         [this] { notifiedAt << port.bytesWaiting(); });
        // 9600 baud matches every demonstration module. A port at another speed hears nothing, as
        // the 4800 baud test shows.
        port.setSettings(line(9600));
    }
};

// A master on the simulated bus, as the console has one.
struct MasterLine {
    // As in Line, declaration order matters: the bus needs the clock, and the master holds the
    // factory it was given.
    ManualScheduler clock;
    SimBus bus{clock};
    PortFactory ports;
    Master master{ports};
    QList<Reply> replies;
    MasterLine() {
        addDemoModules(bus);
        // Registering the bus with the factory is what lets configure with the simulated bus name
        // produce a SimSerialPort.
        addSimulatedBus(ports, bus);
        QObject::connect(&master, &Master::replied, &master,
                         [this](const Reply& r) { replies << r; });
    }
    // Returns null whenever the master's current port is not a simulated one, for instance after
    // configuring COM1.
    SimSerialPort* port() const { return qobject_cast<SimSerialPort*>(master.port()); }
};

// A request as the master sends it: the message and the RTU length of its reply.
Request request(quint8 address, const QByteArray& pdu, int replyLength) {
    // The master uses replyLength as its receive threshold, so expectedReplyBytes reports it back.
    // For example, 21 is the whole reply to the identification request.
    Request r;
    r.address = address;
    r.pdu = pdu;
    r.replyLength = replyLength;
    return r;
}

} // namespace

class SimPortTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The surrounding spaces around "sim" are accepted, but "simulator" is not, so the alias must
    // match as a whole name and not as a prefix.
    void theNameInThePortListIsFixed() {
        QCOMPARE(simulatedBusPortName(), QStringLiteral("模拟总线 (演示)"));
        QVERIFY(isSimulatedBusName(simulatedBusPortName()));
        QVERIFY(isSimulatedBusName(QStringLiteral("sim")));
        QVERIFY(isSimulatedBusName(QStringLiteral(" sim ")));
        QVERIFY(!isSimulatedBusName(QStringLiteral("COM1")));
        QVERIFY(!isSimulatedBusName(QStringLiteral("simulator")));
    }

    // The demonstration line has addresses 1, 17 and 200, with only 17 speaking ASCII, and all
    // three at 9600 baud.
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
        // Modules are found by both address and protocol. This id text is what the factory test
        // reads back from address 200.
        QCOMPARE(bus->findModule(200, Protocol::Rtu)->idText(), QStringLiteral("CCIQRX2800CONM"));
    }

    void everyPieceThatArrivesIsAnnounced() {
        // The 21-byte reply arrives as 8 + 8 + 5 bytes, each piece announced.
        Line l;
        QVERIFY(l.port.open());
        QVERIFY(l.port.write(rtuFrame(hex("0111"))));
        // Discarding input straight after the write loses nothing, because no reply byte arrives
        // until the clock is advanced.
        l.port.discardInput();
        l.clock.advanceMs(100);
        QCOMPARE(l.notifiedAt, (QList<qsizetype>{8, 16, 21}));
        QCOMPARE(l.port.bytesWaiting(), 21);
        // The byte-count byte 0x10 is 16, which is the 14 id characters plus two bytes. The three
        // header bytes, the 16 data bytes and the two RTU check bytes make the 21.
        QCOMPARE(l.port.readAll(), rtuFrame(hex("011110") + "CCIQRX5600CONM" + hex("0102")));
        QCOMPARE(l.port.bytesWaiting(), 0);
    }

    void readingAtTheAnnouncementEmptiesTheBuffer() {
        Line l;
        l.port.open();
        QByteArray got;
        // Qt runs slots in the order they were connected, so Line's recorder sees each count
        // before this handler reads. The first two pieces of 8 are taken, but the final 5 stay
        // below the 8-byte bar.
        QObject::connect(&l.port, &Port::readyRead, &l.port, [&] {
            if (l.port.bytesWaiting() >= 8)
                got += l.port.readAll();
        });
        l.port.write(rtuFrame(hex("0111")));
        l.clock.advanceMs(100);
        QCOMPARE(l.notifiedAt, (QList<qsizetype>{8, 8, 5}));
        QCOMPARE(got.size(), 16);
        QCOMPARE(l.port.bytesWaiting(), 5);
    }

    // The console's rule: the receive threshold is the wire length the
    // request expects, and a reply is complete when that many bytes are
    // waiting and takes them all.
    void theMasterCompletesAReplyWhenArrivalsReachItsThreshold_data() {
        // The master drains the port at every arrival and keeps the pieces itself. It completes a
        // reply once what it holds reaches the threshold. A threshold of 0 completes nothing, and
        // 22 is never reached because only 21 bytes come.
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QList<qsizetype>>("replies");
        QTest::newRow("off") << 0 << QList<qsizetype>{};
        QTest::newRow("8") << 8 << QList<qsizetype>{8, 8}; // the last 5 bytes stay below it
        // With a threshold of 10, the first piece (8) is too few. The second brings the total to
        // 16, and all 16 go into one reply.
        QTest::newRow("10") << 10 << QList<qsizetype>{16};
        QTest::newRow("21") << 21 << QList<qsizetype>{21};
        QTest::newRow("22, never reached") << 22 << QList<qsizetype>{};
    }
    void theMasterCompletesAReplyWhenArrivalsReachItsThreshold() {
        QFETCH(int, threshold);
        QFETCH(QList<qsizetype>, replies);
        MasterLine l;
        l.master.setReception(Master::Reception::Threshold);
        QVERIFY(l.master.configure(simulatedBusPortName(), QStringLiteral("9600,N,8,1")));
        // The false keeps RTU framing, while the ASCII exchange further down passes true.
        QVERIFY(l.master.send(request(1, hex("11"), threshold), false).ok);
        QCOMPARE(l.master.expectedReplyBytes(), threshold);
        l.clock.advanceMs(100);
        QList<qsizetype> sizes;
        for (const Reply& r : l.replies)
            sizes << r.received.size();
        QCOMPARE(sizes, replies);
        // This holds even when leftover bytes never form a reply, because the master has already
        // taken them off the port.
        QCOMPARE(l.port()->bytesWaiting(), 0); // the master took in every piece
    }

    void anExceptionReplyIsARefusalThatEndsTheExchange() {
        // On the port: the whole exception reply arrives, five bytes.
        {
            Line l;
            l.port.open();
            // This is a read request to which the module answers with a five-byte exception frame.
            l.port.write(rtuFrame(hex("010300320001")));
            l.clock.advanceMs(100);
            QCOMPARE(l.notifiedAt, QList<qsizetype>{5});
            QCOMPARE(l.port.readAll(), rtuFrame(hex("018302")));
        }
        // The master expecting seven bytes completes no reply: the refusal
        // answers the request and ends its exchange, time-out and all.
        MasterLine l;
        // The refused signal carries the exception code as its second argument, here 2.
        QSignalSpy refused(&l.master, &Master::refused);
        QSignalSpy timedOut(&l.master, &Master::timedOut);
        QVERIFY(l.master.configure(simulatedBusPortName(), QStringLiteral("9600,N,8,1")));
        l.master.setTimeout(1000);
        QVERIFY(l.master.send(request(1, hex("0300320001"), 7), false).ok);
        l.clock.advanceMs(100);
        QVERIFY(l.replies.isEmpty());
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.first().at(1).value<quint8>(), quint8(2));
        // The refusal stops the time-out. Advancing another second, past when it would have fired,
        // proves that no timedOut follows.
        QVERIFY(!l.master.timeoutRunning());
        l.clock.advanceMs(1000); // past the moment of its time-out
        QCOMPARE(timedOut.count(), 0);
        QCOMPARE(l.port()->bytesWaiting(), 0);
    }

    void thePortSpeaksAtTheSpeedOfItsSettings() {
        MasterLine l;
        QVERIFY(l.master.configure(simulatedBusPortName(), QStringLiteral("19200,N,8,1")));
        QCOMPARE(l.port()->settings().baud, 19200);
        QVERIFY(l.master.send(request(1, hex("11"), 21), false).ok);
        // At 19200 baud the port is out of step with the 9600 baud module, so half a second brings
        // neither bytes nor a reply.
        l.clock.advanceMs(500);
        QCOMPARE(l.port()->bytesWaiting(), 0);
        QVERIFY(l.replies.isEmpty());
        // Malformed settings are refused; the line keeps the ones it has.
        QVERIFY(!parseSettings(QStringLiteral("fast")));
        // A failed configure leaves both the master's settings text and the port's parsed settings
        // as they were.
        QVERIFY(!l.master.configure(simulatedBusPortName(), QStringLiteral("fast")));
        QCOMPARE(l.master.settings(), QStringLiteral("19200,N,8,1"));
        QCOMPARE(settingsText(l.port()->settings()), QStringLiteral("19200,N,8,1"));
        QVERIFY(l.master.configure(simulatedBusPortName(), QStringLiteral("9600,N,8,1")));
        QCOMPARE(l.port()->settings().baud, 9600);
        QVERIFY(l.master.send(request(1, hex("11"), 21), false).ok);
        l.clock.advanceMs(500);
        QCOMPARE(l.replies.size(), 1);
        QCOMPARE(l.replies.first().received.size(), 21);
    }

    void aPortAtAnotherSpeedHearsNothingOfTheReply() {
        Line l;
        SimSerialPort other(l.bus);
        // Both ports share one bus, but only the port whose speed matches the module receives the
        // reply.
        other.setSettings(line(4800));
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
        // A write on a closed port fails and sets errorString. It does not open the port.
        QCOMPARE(l.port.errorString(), errors::portNotOpen());
        SimSerialPort talker(l.bus);
        talker.open();
        talker.write(rtuFrame(hex("0111")));
        l.clock.advanceMs(100);
        // Another port's exchange is not delivered to a closed port, and no readyRead is emitted
        // on it.
        QCOMPARE(talker.bytesWaiting(), 21);
        QCOMPARE(l.port.bytesWaiting(), 0);
        QVERIFY(l.notifiedAt.isEmpty());
        l.port.open();
        talker.write(rtuFrame(hex("0111")));
        // At roughly 1 ms per character, the reply ends near 33 ms, so at 20 ms it is part way
        // through.
        l.clock.advanceMs(20); // reply under way
        l.port.close();
        l.clock.advanceMs(100);
        QVERIFY(l.port.open());
        // Closing mid-reply drops the rest of it: on reopening, nothing is waiting.
        QCOMPARE(l.port.bytesWaiting(), 0);
    }

    void theMasterCompletesExchangesInBothProtocols() {
        MasterLine l;
        QVERIFY(l.master.configure(simulatedBusPortName(), QStringLiteral("9600,N,8,1")));
        // This asks for eight registers, so the reply carries 16 data bytes after the 01 03 10
        // header, 21 bytes in all on the wire.
        QVERIFY(l.master.send(request(1, hex("0300000008"), 21), false).ok);
        l.clock.advanceMs(100);
        QCOMPARE(l.replies.size(), 1);
        QVERIFY(l.replies[0].good);
        QCOMPARE(l.replies[0].message.left(3), hex("010310"));

        // Passing true switches the master to ASCII framing for address 17. ASCII carries each
        // byte as two characters, so this exchange is given more time.
        QVERIFY(l.master.send(request(17, hex("11"), 21), true).ok);
        QCOMPARE(l.master.framing(), Framing::Ascii);
        l.clock.advanceMs(200);
        QCOMPARE(l.replies.size(), 2);
        QVERIFY(l.replies[1].good);
        QCOMPARE(l.replies[1].message.mid(3, 14), QByteArray("CCEQRX5600MVLM"));
    }

    void theFactoryTakesTheSimulatedBusByItsName_data() {
        QTest::addColumn<QString>("name");
        // Both the listed name and the short alias must give a simulated port.
        QTest::newRow("as listed") << simulatedBusPortName();
        QTest::newRow("sim") << QStringLiteral("sim");
    }
    void theFactoryTakesTheSimulatedBusByItsName() {
        QFETCH(QString, name);
        ManualScheduler clock;
        SimBus bus(clock);
        addDemoModules(bus);
        PortFactory ports;
        addSimulatedBus(ports, bus);
        // Only the listed name is offered; the alias is accepted but never listed.
        QCOMPARE(ports.offered(), QStringList{simulatedBusPortName()});
        const std::unique_ptr<Port> port = ports.make(name);
        QVERIFY(qobject_cast<SimSerialPort*>(port.get()));
        // The port keeps the exact name it was made with, whether that is the alias or the listed
        // one.
        QCOMPARE(port->name(), name);
        QSignalSpy notified(port.get(), &Port::readyRead);
        port->setSettings(*parseSettings(QStringLiteral("9600,N,8,1")));
        QVERIFY(port->open());
        // C8 is address 200, so the reply carries that module's id text.
        QVERIFY(port->write(rtuFrame(hex("C811"))));
        port->discardInput();
        clock.advanceMs(100);
        QCOMPARE(notified.count(), 3); // 8 + 8 + 5 bytes
        QCOMPARE(port->readAll().mid(3, 14), QByteArray("CCIQRX2800CONM"));
    }

    // Any name that is not the simulated bus yields a SerialPort. A missing device shows up only
    // when open fails with an error text, not when the port is made.
    void theFactoryTakesThePCsPortForAnyOtherName() {
        ManualScheduler clock;
        SimBus bus(clock);
        addDemoModules(bus);
        PortFactory ports;
        addSimulatedBus(ports, bus);
        const std::unique_ptr<Port> missing = ports.make(QStringLiteral("/dev/qrx-no-such-port"));
        QVERIFY(qobject_cast<SerialPort*>(missing.get()));
        QVERIFY(!missing->open());
        QVERIFY(!missing->errorString().isEmpty());

        qrx::test::Pty pty;
        QVERIFY(pty.isValid());
        const std::unique_ptr<Port> port = ports.make(pty.path());
        QVERIFY(qobject_cast<SerialPort*>(port.get()));
        QCOMPARE(port->name(), pty.path());
        port->setSettings(*parseSettings(QStringLiteral("9600,N,8,1")));
        QByteArray got;
        // The pty stands in for a device. Bytes written come out of its far end, and bytes sent
        // into it arrive through readyRead, which QTRY_COMPARE waits for while running the event
        // loop.
        QObject::connect(port.get(), &Port::readyRead, port.get(), [&] { got += port->readAll(); });
        QVERIFY(port->open());
        QVERIFY(port->write(hex("0111C02C")));
        QCOMPARE(pty.receive(4), hex("0111C02C"));
        pty.send(hex("0102030405"));
        QTRY_COMPARE(got, hex("0102030405"));
        // The simulated bus heard none of it.
        QCOMPARE(bus.counters().requests + bus.counters().ignored, quint64(0));
        port->close();
    }

    void theMasterKeepsItsSettingsAcrossAChangeOfPort() {
        MasterLine l;
        // Configuring COM1 succeeds without opening it, so the name need not exist on this
        // machine.
        QVERIFY(l.master.configure(QStringLiteral("COM1"), QStringLiteral("19200,N,8,1")));
        QVERIFY(qobject_cast<SerialPort*>(l.master.port()));
        QCOMPARE(settingsText(l.master.port()->settings()), QStringLiteral("19200,N,8,1"));
        // Passing the master's own settings text carries 19200 over to the new simulated port.
        QVERIFY(l.master.configure(simulatedBusPortName(), l.master.settings()));
        QVERIFY(l.port());
        QCOMPARE(l.master.settings(), QStringLiteral("19200,N,8,1"));
        QCOMPARE(settingsText(l.port()->settings()), QStringLiteral("19200,N,8,1"));
        // A malformed settings text is refused, and both the master and the port keep 19200.
        QVERIFY(!l.master.configure(simulatedBusPortName(), QStringLiteral("19200;N")));
        QCOMPARE(l.master.settings(), QStringLiteral("19200,N,8,1"));
        QCOMPARE(settingsText(l.port()->settings()), QStringLiteral("19200,N,8,1"));
    }

    void changingThePortOfAnOpenMasterClosesItFirst() {
        MasterLine l;
        QVERIFY(l.master.configure(simulatedBusPortName(), QStringLiteral("9600,N,8,1")));
        // Sending opens the port, which is why isOpen holds straight afterwards.
        QVERIFY(l.master.send(request(1, hex("11"), 21), false).ok);
        QVERIFY(l.master.isOpen());
        // The QPointer goes null when the port object is deleted. That shows reconfiguring
        // destroys the old simulated port rather than leaving it open.
        QPointer<Port> simulated = l.master.port();
        QVERIFY(l.master.configure(QStringLiteral("/dev/qrx-no-such-port"),
                                   QStringLiteral("9600,N,8,1")));
        QVERIFY(!simulated); // the simulated end is gone, not left open
        QVERIFY(!l.master.isOpen());
        QVERIFY(l.master.configure(simulatedBusPortName(), QStringLiteral("9600,N,8,1")));
        QVERIFY(!l.master.isOpen()); // a new end, not the one left open
        // Nothing of the old request reaches the new port.
        l.clock.advanceMs(100);
        QVERIFY(l.replies.isEmpty());
        QCOMPARE(l.port()->bytesWaiting(), 0);
    }

    void manualTimeRunsActionsInOrderOfTimeThenOfScheduling() {
        ManualScheduler clock;
        QStringList ran;
        // schedule takes an absolute time, while scheduleIn is relative to now, so the nested
        // action runs at 100 + 50 = 150.
        clock.schedule(300, [&] { ran << QStringLiteral("c@%1").arg(clock.now()); });
        clock.schedule(100, [&] {
            ran << QStringLiteral("a@%1").arg(clock.now());
            clock.scheduleIn(50, [&] { ran << QStringLiteral("nested@%1").arg(clock.now()); });
        });
        // Actions due at the same moment run in the order they were scheduled, so a runs before b
        // at 100.
        clock.schedule(100, [&] { ran << QStringLiteral("b@%1").arg(clock.now()); });
        const auto cancelled = clock.schedule(200, [&] { ran << QStringLiteral("never"); });
        clock.cancel(cancelled);
        QVERIFY(!clock.isPending(cancelled));
        // advance runs everything due up to and including 250. This includes actions scheduled
        // during the advance, such as the nested one, but leaves c at 300 pending.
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
        QByteArray got;
        QObject::connect(&port, &Port::readyRead, &port, [&] { got += port.readAll(); });
        QElapsedTimer elapsed;
        elapsed.start();
        port.write(rtuFrame(hex("0111")));
        // This waits on the real event loop until all 21 bytes have arrived, failing after two
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 21, 2000);
        // 8 + 3.5 + 21 characters at 9600 baud and 1 ms: just under 35 ms.
        QVERIFY(elapsed.elapsed() >= 34);
        QCOMPARE(got.mid(3, 14), QByteArray("CCIQRX5600CONM"));
    }
};

// A GUI-less main suffices, because the real-time clock and the pty notifications need only a core
// event loop.
QTEST_GUILESS_MAIN(SimPortTest)
#include "tst_simport.moc"
