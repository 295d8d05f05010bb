// The console and the poller on network lines: the Modbus TCP scan by unit
// id, the protocol list that does not apply there, the intervals that still
// follow the speed list, and what a line that cannot connect or drops does
// to polling, over real loopback sockets.
#include "controllers/modulescan.h"
#include "controllers/poller.h"
#include "protocol/consolerequests.h"
#include "tests/controllers/consolefixture.h"
#include "tests/support/tcppeer.h"
#include "transport/portfactory.h"

#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using namespace qrx::test;

namespace {
using Protocol = ModuleDirectory::Protocol;

// Builds an identification reply for one unit: its address byte, then the function byte 17 and a
// byte count of 16. The count covers the 14 text characters and the two version bytes that follow.
QByteArray identification(quint8 address) {
    return QByteArray(1, char(address)) + hex("1110") + QByteArray("CCIQRX5600CONM") + hex("0102");
}

// A Modbus TCP frame of a message.
QByteArray mbap(quint16 transaction, const QByteArray& message) {
    // Wraps the message in a Modbus TCP (MBAP) header that carries the given transaction id. The
    // tests pick the id so that it matches the one the console should use for that exchange.
    return frameMessage(Framing::Tcp, message, transaction);
}

// The console on real network lines.
struct NetConsole {
    // A PortFactory built as is, not the fixture's fake, so the lines these tests open are real
    // loopback sockets. The tests therefore wait on the event loop with the QTRY macros instead of
    // stepping a fake time.
    PortFactory ports;
    ModuleState module;
    ModuleDirectory modules;
    ScriptedPrompts prompts;
    FakeClock clock;
    // The controller takes references to the members above in one brace list. C++ builds members
    // in the order they are declared, so these members must stay declared before the console.
    ConsoleController console{{ports, module, modules, prompts, clock}};

    // Only the typed address is set; the other RunChoice fields keep their defaults.
    void run(const QString& address = QStringLiteral("1")) {
        ConsoleController::RunChoice choice;
        choice.typedAddress = address;
        console.run(choice);
    }
};

} // namespace

class ConsoleNetworkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---------------------------------------------------------------- the line's kind

    void theKindOfLineFollowsTheName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("modbusTcp");
        QTest::newRow("serial") << "COM1" << false << false;
        QTest::newRow("device") << "/dev/ttyUSB0" << false << false;
        QTest::newRow("gateway") << "tcp://10.0.0.7:4001" << true << false;
        QTest::newRow("modbus tcp") << "mbtcp://10.0.0.7:502" << true << true;
        // A leading blank and mixed letter case still mark a Modbus TCP line.
        QTest::newRow("modbus tcp, any case") << " MbTcp://h:502" << true << true;
    }
    void theKindOfLineFollowsTheName() {
        QFETCH(QString, name);
        QFETCH(bool, network);
        QFETCH(bool, modbusTcp);
        ConsoleFixture f;
        f.console.setPortName(name);
        QCOMPARE(f.console.lineIsNetwork(), network);
        QCOMPARE(f.console.lineCarriesModbusTcp(), modbusTcp);
    }

    void intervalsStillFollowTheSpeedListOnANetworkLine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("poll");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("scanTick");
        QTest::addColumn<int>("scanTimeout");
        // The expected values keep fixed ratios to the poll interval. The time-out is 23/24 of it,
        // rounded (300 → 287.5 → 288). The scan tick is 2/3 of it (200 → 133). The scan time-out
        // is 7/12 of it (200 → 116.7 → 117).
        QTest::newRow("gateway, 1200") << "tcp://h:4001" << 0 << 1200 << 1150 << 800 << 700;
        QTest::newRow("gateway, 9600") << "tcp://h:4001" << 3 << 300 << 288 << 200 << 175;
        QTest::newRow("modbus tcp, 38400") << "mbtcp://h:502" << 5 << 200 << 192 << 133 << 117;
    }
    void intervalsStillFollowTheSpeedListOnANetworkLine() {
        QFETCH(QString, name);
        QFETCH(int, rate);
        QFETCH(int, poll);
        QFETCH(int, timeout);
        QFETCH(int, scanTick);
        QFETCH(int, scanTimeout);
        ConsoleFixture f;
        f.console.setPortName(name);
        f.console.setRateIndex(rate);
        f.run(QStringLiteral("1"));
        QCOMPARE(f.console.pollInterval(), poll);
        QCOMPARE(f.console.master().timeout(), timeout);
        // The port is opened under the trimmed name.
        QCOMPARE(f.port().name(), name.trimmed());
        // Starting a scan puts the master on the scan's time-out, so this check sees a different
        // number from the one after Run.
        f.console.scan();
        QCOMPARE(f.console.scanInterval(), scanTick);
        QCOMPARE(f.console.master().timeout(), scanTimeout);
    }

    // ---------------------------------------------------------------- the Modbus TCP scan

    void theScanByUnitIdProbesEachOnceInOrderAndEndsOnTick256() {
        ModuleDirectory directory;
        ModuleScan scan;
        scan.start(directory, true);
        // The scan has 255 probe steps, for unit ids 1 to 255, and one more tick that ends it.
        QCOMPARE(scan.steps(), 255);
        QCOMPARE(scan.ticks(), 256);
        QList<int> probed;
        int ended = 0;
        // The bound of 300 keeps the loop finite if the scan never ends. The loop stops as soon as
        // Ended is seen.
        for (int tick = 1; tick <= 300 && !ended; ++tick) {
            switch (scan.tick(directory)) {
            case ModuleScan::Step::Probe:
                // Each probe writes the unit id under test into directory entry 0, always as RTU,
                // so this list records the probe order.
                probed << directory.entry(0).address;
                QCOMPARE(directory.entry(0).protocol, Protocol::Rtu);
                QCOMPARE(scan.ticksDone(), tick);
                break;
            case ModuleScan::Step::Ended:
                ended = tick;
                break;
            case ModuleScan::Step::Skip:
                QFAIL("a unit-id scan skips nothing");
            }
        }
        // The ending tick is tick 256 and is not counted as done, so ticksDone stays at 255.
        QCOMPARE(ended, 256);
        QCOMPARE(scan.ticksDone(), 255);
        QCOMPARE(probed.size(), 255);
        for (int i = 0; i < 255; ++i)
            QCOMPARE(probed[i], i + 1);
        QVERIFY(!scan.active());
    }

    void theConsoleScansAModbusTcpLineByUnitIdWith255Steps() {
        ConsoleFixture f;
        // The fixture's port factory reports Modbus TCP, which makes the console scan by unit id.
        f.ports.modbusTcp = true;
        f.console.setPortName(QStringLiteral("mbtcp://h:502"));
        QSignalSpy progress(&f.console, &ConsoleController::scanProgressChanged);
        QSignalSpy found(&f.console, &ConsoleController::moduleFound);
        f.console.scan();
        QVERIFY(f.console.isScanning());
        // The third progress argument is the step count: 255 for the unit-id scan.
        QCOMPARE(progress.last().at(2).toInt(), 255);
        QList<QByteArray> written;
        for (int tick = 1; tick <= 256; ++tick) {
            const qsizetype before = f.port().written.size();
            // Only ticks that write something add to the list, so its size counts the probes
            // actually sent.
            f.scanTick();
            if (f.port().written.size() > before)
                written << f.port().written.last();
            if (tick == 1) {
                QCOMPARE(progress.last().at(0).toBool(), true);
                QCOMPARE(progress.last().at(1).toInt(), 1);
                QCOMPARE(progress.last().at(2).toInt(), 255);
                // 255 ticks to go, of 200 ms at 9600.
                QCOMPARE(progress.last().at(3).toString(), QStringLiteral("地址1 TCP 剩余51秒"));
            }
            // The answer uses transaction 7, the transaction of the probe just sent.
            if (tick == 7) // the module at unit id 7 answers its probe
                f.port().receive(mbap(7, identification(7)));
            // On the last probe nothing remains, so the remaining time reads zero.
            if (tick == 255) {
                QCOMPARE(progress.last().at(1).toInt(), 255);
                QCOMPARE(progress.last().at(3).toString(), QStringLiteral("地址255 TCP 剩余0秒"));
            }
        }
        QVERIFY(!f.console.isScanning());
        QCOMPARE(progress.last().at(0).toBool(), false);
        QCOMPARE(written.size(), 255);
        for (int i = 0; i < 255; ++i) // MBAP: transaction i+1, length 2, unit id, function 17
            QCOMPARE(written[i], mbap(quint16(i + 1), QByteArray(1, char(i + 1)) + char(0x11)));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().first().toString(), QStringLiteral("MOD(7)"));
        // The one module found is stored at slot 0 as RTU, with model 2.
        QCOMPARE(f.modules.entry(0), (ModuleDirectory::Entry{7, Protocol::Rtu, 2}));
    }

    void theScanThroughAGatewayIsTheSerialScan() {
        ConsoleFixture f;
        f.console.setPortName(QStringLiteral("tcp://h:4001"));
        QSignalSpy progress(&f.console, &ConsoleController::scanProgressChanged);
        f.console.scan();
        // Through a gateway the step count is ModuleScan::Ticks, the serial scan's count, not 255.
        QCOMPARE(progress.last().at(2).toInt(), ModuleScan::Ticks);
        for (int i = 0; i < 3; ++i)
            f.scanTick();
        // The third tick's probe is an ASCII frame for address 1, so the serial scan's order of
        // addresses and protocols applies.
        QCOMPARE(f.port().written.last(), asciiFrame(hex("0111")));
        QCOMPARE(progress.last().at(3).toString(), QStringLiteral("地址1 ASCII 剩余102秒"));
    }

    void aTypedModuleOnModbusTcpIsAddressedByUnitId() {
        ConsoleFixture f;
        f.ports.modbusTcp = true;
        f.console.setPortName(QStringLiteral("mbtcp://h:502"));
        // Protocol index 1 means ASCII on a serial line. On Modbus TCP the current module still
        // gets RTU.
        f.run(QStringLiteral("17"), 1); // the protocol list says ASCII: no matter
        QCOMPARE(f.modules.current().protocol, Protocol::Rtu);
        QCOMPARE(f.tick(), mbap(1, hex("110301F80003")));
        // The shown frame is the whole MBAP frame in hex: transaction 0001, protocol id 0000,
        // length 0006, then the six request bytes.
        QCOMPARE(f.console.sentFrame(), QStringLiteral("000100000006110301F80003"));
        // The reply comes back in the same transaction 1 and is counted as one reply.
        f.port().receive(mbap(1, hex("110306000000000000")));
        QCOMPARE(f.console.replyCount(), 1);
    }

    // ---------------------------------------------------------------- real sockets

    void aLineThatRefusesStopsPollingWithOneMessageAndRunConnectsAgain() {
        // Nothing listens on this port yet, so the console's connection attempt is refused.
        const quint16 port = unusedPort();
        const QString name = QStringLiteral("mbtcp://127.0.0.1:%1").arg(port);
        NetConsole c;
        c.console.setPortName(name);
        c.run(); // the first tick, 300 ms on, connects
        // QTRY runs the event loop until the refusal has stopped polling.
        QTRY_VERIFY(!c.console.isPolling());
        QCOMPARE(c.console.status(),
                 QStringLiteral("网络线路%1无法打开: 连接被拒绝，通讯已停止").arg(name));
        // A refused connection is not counted as a communication error.
        QCOMPARE(c.console.errorCount(), 0);

        // The gateway is there now: Run connects again and the request goes out.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        // The console's connect happens during this Run, after the server has started listening.
        c.run();
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket* s = server.nextPendingConnection();
        // The request is 12 bytes: the 7-byte MBAP header (transaction, protocol id, length, unit
        // id) plus function, start and count, 5 bytes.
        QTRY_COMPARE(s->bytesAvailable(), qint64(12));
        // The module-control read, the first of Run, in transaction 2.
        QCOMPARE(s->readAll(), mbap(2, hex("010301F80003")));
        QVERIFY(c.console.isPolling());
    }

    void aConnectionThatDropsWhilePollingStopsWithOneMessage_data() {
        QTest::addColumn<bool>("modbusTcp");
        QTest::newRow("gateway") << false;
        QTest::newRow("modbus tcp") << true;
    }
    void aConnectionThatDropsWhilePollingStopsWithOneMessage() {
        QFETCH(bool, modbusTcp);
        TcpPeer peer;
        NetConsole c;
        c.console.setPortName(peer.url(modbusTcp));
        c.run(); // the first tick connects and sends, the next is 300 ms later
        QSignalSpy status(&c.console, &LineController::statusChanged);
        QVERIFY(peer.waitForClient());
        // A Modbus TCP request is 12 bytes. Through a gateway it is the 8-byte RTU request: 6
        // bytes plus the 2-byte CRC.
        QCOMPARE(peer.take(modbusTcp ? 12 : 8).size(), modbusTcp ? 12 : 8);
        QTest::qWait(20);
        peer.hangUp();
        QTRY_VERIFY(!c.console.isPolling());
        QCOMPARE(c.console.status(), QStringLiteral("网络线路%1已断开: 对方关闭了连接，通讯已停止")
                                         .arg(peer.url(modbusTcp)));
        // Waiting a further 100 ms shows that no second message follows the first one.
        QTest::qWait(100);
        QCOMPARE(status.size(), 2); // the request's status text, then the failure
        QCOMPARE(c.console.errorCount(), 0);
    }

    void aPeerThatNeverAnswersCountsTimeOuts() {
        TcpPeer peer;
        NetConsole c;
        c.console.setPortName(peer.url(true));
        c.console.setRateIndex(5); // 200 ms ticks, 192 ms time-out
        c.run();
        // Three time-outs are counted within 5 s, and polling goes on.
        QTRY_COMPARE_WITH_TIMEOUT(c.console.errorCount(), 3, 5000);
        QVERIFY(c.console.isPolling());
        QCOMPARE(c.console.errorText(), QStringLiteral("3"));
        // The time-outs do not reconnect: the peer has still accepted only one client.
        QCOMPARE(peer.accepted(), 1);
    }

    void thePollerTriesAnUnreachableLineEverySecondUntilItConnects() {
        const quint16 port = unusedPort();
        const QString name = QStringLiteral("mbtcp://127.0.0.1:%1").arg(port);
        PortFactory ports;
        FakeClock clock;
        LinePoller poller(ports, clock, QStringLiteral("gw"), name, 5, {{1, false}}, 100);
        QSignalSpy messages(&poller, &LinePoller::message);
        QString error;
        // start succeeds while the connection is still being made; the refusal arrives later, as a
        // message.
        QVERIFY(poller.start(&error)); // connecting
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(),
                 QStringLiteral("gw: 网络线路%1无法打开: "
                                "连接被拒绝，自动重试（先每秒一次，之后间隔渐长，最长30秒）")
                     .arg(name));
        // 1.3 s spans one more attempt, about a second after the first; that attempt adds no
        // message.
        QTest::qWait(1300); // a second try fails quietly
        QCOMPARE(messages.size(), 1);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        // Once the port listens, a later attempt connects, and the recovery note is the second
        // message.
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 3000);
        QCOMPARE(messages.last().first().toString(), QStringLiteral("gw: 线路已恢复，继续轮询"));
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket* s = server.nextPendingConnection();
        // Polling goes on: the identification, in an MBAP header.
        QTRY_VERIFY(s->bytesAvailable() >= 8);
        // mid(2) drops the 2-byte transaction id. What is left is protocol id 0, length 2, unit 1
        // and function 0x11.
        QCOMPARE(s->read(8).mid(2), hex("000000020111"));
        // Stopping the poller here means it holds no socket when the server goes out of scope.
        poller.stop();
    }
};

QTEST_GUILESS_MAIN(ConsoleNetworkTest)
#include "tst_console_network.moc"
