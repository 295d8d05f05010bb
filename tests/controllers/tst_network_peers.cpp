// A module behind each kind of network line, scanned, polled, written and
// logged by the console, read and written by both parameter windows and
// polled by the poller. The peers: pymodbus 3.0's TCP server, nobody's code
// here, as a Modbus TCP server and as a transparent gateway (RTU frames in
// TCP), and qrx-modsim's two gateways in front of its simulated line. A
// missing peer fails the test with the package to install; it is never
// skipped.
#include "controllers/alarmwindowcontroller.h"
#include "controllers/consolecontroller.h"
#include "controllers/controlwindowcontroller.h"
#include "controllers/poller.h"
#include "model/alarmparameters.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "protocol/consolereplies.h"
#include "protocol/consolerequests.h"
#include "sim/scheduler.h"
#include "tests/sim/modsimprocess.h"
#include "tests/support/fakeclock.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/scriptedprompts.h"
#include "transport/portfactory.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <set>

using namespace qrx;
using namespace qrx::test;
using Protocol = ModuleDirectory::Protocol;

namespace {

constexpr int ReplyWaitMs = 5000;

// A peer on a network line.
class Peer {
public:
    virtual ~Peer() = default;
    QString url;
    // The modules that answer, by address and protocol.
    std::set<std::pair<int, Protocol>> modules;
    // The peer holds the fixed register map of peer_pymodbus_tcp.py.
    bool fixedMap = false;
    // Line speed behind the gateway, as the console's speed list index.
    int rateIndex = 3;
    // How long the peer takes to give up on a module that does not answer.
    int silenceMs = 12;
};

// pymodbus 3.0's TCP server in a child process.
class PymodbusPeer final : public Peer {
public:
    bool start(bool modbusTcp, QString* error) {
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(QRX_TCP_PEER_SCRIPT),
                         modbusTcp ? QStringLiteral("socket") : QStringLiteral("rtu")});
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains('\n') && t.elapsed() < 15000 &&
               m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        if (!out.startsWith("port ")) {
            *error = QStringLiteral("pymodbus is missing or failed (%1): install the Debian "
                                    "package python3-pymodbus (scripts/deps.sh test)")
                         .arg(QString::fromUtf8(out.trimmed()));
            return false;
        }
        url = QStringLiteral("%1://127.0.0.1:%2")
                  .arg(modbusTcp ? QStringLiteral("mbtcp") : QStringLiteral("tcp"))
                  .arg(out.mid(5).trimmed().toInt());
        modules = {{1, Protocol::Rtu}, {200, Protocol::Rtu}};
        fixedMap = true;
        return true;
    }
    ~PymodbusPeer() override {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

private:
    QProcess m_process;
};

// qrx-modsim with both gateways, at 38400 baud behind them.
class ModsimPeer final : public Peer {
public:
    bool start(bool modbusTcp, QString* error) {
        if (!m_sim.start({"--tcp", "0", "--mbtcp", "0", "--baud", "38400", "--module", "1:rtu:2",
                          "--module", "17:ascii:3", "--module", "200:rtu:1"})) {
            *error = QStringLiteral("qrx-modsim did not start: %1").arg(m_sim.output());
            return false;
        }
        const auto match =
            QRegularExpression(modbusTcp ? QStringLiteral("mbtcp://127\\.0\\.0\\.1:\\d+")
                                         : QStringLiteral("\\btcp://127\\.0\\.0\\.1:\\d+"))
                .match(m_sim.output());
        if (!match.hasMatch()) {
            *error = QStringLiteral("qrx-modsim printed no gateway: %1").arg(m_sim.output());
            return false;
        }
        url = match.captured(0);
        // Modbus TCP reaches the RTU modules only.
        modules = {{1, Protocol::Rtu}, {200, Protocol::Rtu}};
        if (!modbusTcp)
            modules.insert({17, Protocol::Ascii});
        rateIndex = 5;
        // The Modbus TCP gateway waits for a reply before it takes the next
        // request from its queue.
        silenceMs = modbusTcp ? 45 : 12;
        return true;
    }

private:
    sim::test::ModsimProcess m_sim;
};

std::unique_ptr<Peer> startPeer(const QString& which, QString* error) {
    const bool modbusTcp = which.endsWith(QLatin1String("mbtcp"));
    if (which.startsWith(QLatin1String("pymodbus"))) {
        auto p = std::make_unique<PymodbusPeer>();
        return p->start(modbusTcp, error) ? std::move(p) : nullptr;
    }
    auto p = std::make_unique<ModsimPeer>();
    return p->start(modbusTcp, error) ? std::move(p) : nullptr;
}

void peers() {
    QTest::addColumn<QString>("which");
    QTest::newRow("pymodbus, modbus tcp") << QStringLiteral("pymodbus mbtcp");
    QTest::newRow("pymodbus, transparent gateway") << QStringLiteral("pymodbus tcp");
    QTest::newRow("qrx-modsim, modbus tcp") << QStringLiteral("qrx-modsim mbtcp");
    QTest::newRow("qrx-modsim, transparent gateway") << QStringLiteral("qrx-modsim tcp");
}

// The console on real ports; the test ticks it.
// The console on a real network line, its time in the test's hands: a tick
// comes when the test moves the time to it, and a probe nobody answers times
// out once the test has given the peer time to answer, without waiting out
// the console's intervals.
struct NetConsole {
    sim::ManualScheduler time;
    PortFactory ports = portsOn(time);
    ModuleState module;
    ModuleDirectory modules;
    ScriptedPrompts prompts;
    FakeClock clock;
    ConsoleController console{{ports, module, modules, prompts, clock}};

    static PortFactory portsOn(TimeSource& time) {
        PortFactory p;
        p.setTimeSource(time);
        return p;
    }
    // The next polling tick; true when its request was answered.
    bool exchange() {
        QSignalSpy replies(&console, &LineController::replyCountChanged);
        time.advanceMs(console.pollInterval());
        return replies.wait(ReplyWaitMs);
    }
    const ModuleValues& values() const { return module.values(); }
};

// Sends with `send` and waits for the reply of a parameter window.
template <typename Send> bool answered(LineController& c, Send send) {
    QSignalSpy replies(&c, &LineController::replyCountChanged);
    send();
    return replies.wait(ReplyWaitMs);
}

} // namespace

class NetworkPeersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theConsolePollsWritesAndLogs_data() { peers(); }
    void theConsolePollsWritesAndLogs() {
        QFETCH(QString, which);
        QString error;
        const auto peer = startPeer(which, &error);
        if (!peer)
            QFAIL(qPrintable(error));
        QTemporaryDir dir;
        NetConsole c;
        c.console.setPortName(peer->url);
        c.console.setRateIndex(peer->rateIndex);
        ConsoleController::RunChoice choice;
        choice.typedAddress = QStringLiteral("1");
        c.console.run(choice);

        // Run's reads, then the channel data.
        for (int i = 0; i < 9; ++i)
            QVERIFY2(c.exchange(),
                     qPrintable(QStringLiteral("read %1: %2").arg(i).arg(c.console.status())));
        QCOMPARE(c.console.status(), QStringLiteral("取通道数据成功"));
        QVERIFY(
            c.values().IdentificationText.startsWith(QStringLiteral("CCIQRX5600CONM  Version1.")));
        QCOMPARE(c.values().ChannelCount, 8);
        QCOMPARE(c.console.errorCount(), 0);
        if (peer->fixedMap) {
            for (int i = 0; i < 8; ++i)
                QCOMPARE(c.values().ChannelValue[i], 115 + 5 * i);
            QCOMPARE(c.values().SysSeries, quint16(4321));
            QCOMPARE(c.values().SysYear, quint16(2024));
            QCOMPARE(c.values().SysAdjAD590, qint16(-5));
            QCOMPARE(c.values().SensorCode, (std::array<qint16, 8>{4, 5, 6, 7, 8, 9, 10, 11}));
            QCOMPARE(c.console.calibration(),
                     (std::array<qint16, 8>{11, 12, 13, 14, 15, 16, 17, -18}));
            QCOMPARE(c.values().POutTimeText, pOutTimeText(120));
            QCOMPARE(c.values().DOState[1], quint8(1));
            QCOMPARE(c.values().DOState[2], quint8(0));
            QCOMPARE(c.values().DIState[0], quint8(1));
            QCOMPARE(c.values().DIState[17], quint8(1));
            QCOMPARE(c.values().ReqOutFlag, quint8(1));
            QCOMPARE(c.values().ChnlSelectCode, quint8(3));
        } else {
            for (int i = 0; i < 8; ++i) // the simulated readings, in tenths of a degree
                QVERIFY(c.values().ChannelValue[i] > 0);
        }

        // A switch output: written, then read back.
        const quint8 before = c.values().DOState[4];
        c.console.toggleOutput(4);
        QVERIFY(c.exchange());
        QCOMPARE(c.console.status(), QStringLiteral("置数字输出成功"));
        c.console.requestStack().push(code::GetDO);
        QVERIFY(c.exchange());
        QCOMPARE(c.values().DOState[4], quint8(before ? 0 : 1));

        // A channel's sensor and a calibration value, each read back.
        std::array<int, 8> sensors;
        sensors.fill(-1);
        sensors[2] = 13;
        c.console.writeChannelSensors(sensors);
        QVERIFY(c.exchange());
        QCOMPARE(c.console.status(), QStringLiteral("写系统参数成功"));
        QVERIFY(c.exchange());
        QCOMPARE(c.values().SensorCode[2], qint16(13));
        std::array<QString, 8> calibration;
        for (int i = 0; i < 8; ++i)
            calibration[i] = QString::number(c.console.calibration()[i]);
        calibration[0] = QStringLiteral("-7");
        c.console.writeCalibration(calibration);
        QVERIFY(c.exchange());
        QVERIFY(c.exchange());
        QCOMPARE(c.values().CalibValue[0], qint16(-7));

        // The data log takes the readings.
        const QString log = dir.filePath(QStringLiteral("net.DAT"));
        QVERIFY(c.console.startLog(log));
        QVERIFY(c.exchange());
        QVERIFY(c.exchange());
        c.console.stopLog();
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromLocal8Bit(f.readAll());
        const QString first = QString::number(c.values().ChannelValue[0]);
        QVERIFY2(text.contains(first), qPrintable(text));
        QCOMPARE(c.console.errorCount(), 0);
    }

    void theConsoleScansTheLine_data() { peers(); }
    void theConsoleScansTheLine() {
        QFETCH(QString, which);
        QString error;
        const auto peer = startPeer(which, &error);
        if (!peer)
            QFAIL(qPrintable(error));
        NetConsole c;
        c.console.setPortName(peer->url);
        c.console.setRateIndex(peer->rateIndex);
        QSignalSpy found(&c.console, &ConsoleController::moduleFound);
        QSignalSpy progress(&c.console, &ConsoleController::scanProgressChanged);
        c.console.scan();
        const bool modbusTcp = peer->url.startsWith(QLatin1String("mbtcp"));
        QCOMPARE(progress.last().at(2).toInt(), modbusTcp ? 255 : 513);
        int probes = 0;
        int absent = 0;
        sim::Micros tick = c.time.now();
        while (c.console.isScanning()) {
            const qint32 replies = c.console.replyCount();
            const qsizetype sent = c.console.master().counts().requests;
            tick += sim::millis(c.console.scanInterval());
            c.time.advanceTo(tick);
            if (qsizetype(c.console.master().counts().requests) == sent)
                continue; // address 0, or the end
            ++probes;
            const auto probe =
                std::make_pair(int(c.modules.address()), c.modules.current().protocol);
            if (peer->modules.count(probe)) {
                QTRY_VERIFY_WITH_TIMEOUT(c.console.replyCount() > replies, ReplyWaitMs);
            } else {
                // Nobody there: the request's time on the line, then its time-out.
                QTest::qWait(peer->silenceMs);
                c.time.advanceMs(c.console.master().timeout());
                ++absent;
            }
        }
        QCOMPARE(probes, modbusTcp ? 255 : 510);
        QStringList entries;
        for (const auto& f : found)
            entries << f.first().toString();
        QStringList expected;
        for (const auto& [address, protocol] : peer->modules)
            expected << QStringLiteral("MOD(%1)").arg(address);
        QCOMPARE(entries, expected);
        int slot = 0;
        for (const auto& [address, protocol] : peer->modules) {
            QCOMPARE(int(c.modules.entry(slot).address), address);
            QCOMPARE(c.modules.entry(slot).protocol, protocol);
            QCOMPARE(c.modules.entry(slot).model, address == 1 ? 2 : address == 17 ? 3 : 1);
            ++slot;
        }
        QCOMPARE(c.console.errorCount(), absent);
    }

    void theParameterWindowsReadAndWrite_data() { peers(); }
    void theParameterWindowsReadAndWrite() {
        QFETCH(QString, which);
        QString error;
        const auto peer = startPeer(which, &error);
        if (!peer)
            QFAIL(qPrintable(error));
        PortFactory ports;
        ModuleDirectory modules;
        modules.current().address = 1;
        ModuleState module;
        ScriptedPrompts prompts;
        test::ScriptedDialogs dialogs;
        const QString settings =
            peer->rateIndex == 5 ? QStringLiteral("38400,N,8,1") : QStringLiteral("9600,N,8,1");

        // The control-parameter window: its read-all, then a channel written
        // and read back.
        ControlWindowController control(ports, modules, prompts, dialogs);
        control.open(100, peer->url, settings);
        QTRY_COMPARE_WITH_TIMEOUT(control.replyCount(), 9, 3 * ReplyWaitMs);
        if (peer->fixedMap)
            for (int n = 0; n < 9; ++n)
                for (int k = 0; k < ControlWordCount; ++k)
                    QCOMPARE(control.records()[n][k], qint16(n * 10 + k));
        control.setField(FieldSetVal, 3, QStringLiteral("250"));
        QVERIFY(answered(control, [&] { control.writeChannel(3); }));
        QCOMPARE(control.status(), QStringLiteral("写通道3控制参数成功"));
        control.setField(FieldSetVal, 3, QStringLiteral("0"));
        QVERIFY(answered(control, [&] { control.readChannel(3); }));
        QCOMPARE(control.records()[3][2], qint16(250));
        QCOMPARE(control.field(FieldSetVal, 3), QStringLiteral("250"));
        control.returnToConsole();
        QVERIFY(!control.master().isOpen());

        // The alarm window: its read-all, a single register and a coil.
        AlarmWindowController alarms(ports, modules, prompts, dialogs, module);
        alarms.open(100, peer->url, settings);
        QTRY_COMPARE_WITH_TIMEOUT(alarms.replyCount(), 9, 3 * ReplyWaitMs);
        if (peer->fixedMap) {
            AlarmWords w{};
            QVERIFY(packAlarmValues(alarms.records()[0], w));
            QCOMPARE(w, (AlarmWords{300, 100, 5}));
            QCOMPARE(module.values().ChnlSelectCode, quint8(3)); // the control block
        }
        alarms.editForm().registerAddress = QStringLiteral("434");
        alarms.editForm().registerValue = QStringLiteral("-120");
        QVERIFY(answered(alarms, [&] { alarms.writeRegister(); }));
        alarms.editForm().registerValue = QStringLiteral("0");
        QVERIFY(answered(alarms, [&] { alarms.readRegister(); }));
        QCOMPARE(alarms.form().registerValue, QStringLiteral("-120"));
        alarms.editForm().coilAddress = QStringLiteral("6");
        alarms.editForm().coilState = QStringLiteral("1");
        QVERIFY(answered(alarms, [&] { alarms.writeCoil(); }));
        QCOMPARE(alarms.status(), QStringLiteral("写内存6开关量参数成功"));
        alarms.editForm().coilState = QStringLiteral("0");
        QVERIFY(answered(alarms, [&] { alarms.readCoil(); }));
        QCOMPARE(alarms.form().coilState, QStringLiteral("1"));
        alarms.returnToConsole();
    }

    void thePollerPollsEveryModule_data() { peers(); }
    void thePollerPollsEveryModule() {
        QFETCH(QString, which);
        QString error;
        const auto peer = startPeer(which, &error);
        if (!peer)
            QFAIL(qPrintable(error));
        PortFactory ports;
        FakeClock clock;
        QList<LinePoller::PolledModule> polled;
        for (const auto& [address, protocol] : peer->modules)
            polled << LinePoller::PolledModule{quint8(address), protocol == Protocol::Ascii};
        LinePoller poller(ports, clock, QStringLiteral("net"), peer->url, peer->rateIndex, polled,
                          60, 3);
        QSignalSpy readings(&poller, &LinePoller::reading);
        QSignalSpy finished(&poller, &LinePoller::finished);
        QVERIFY(poller.start(&error));
        QVERIFY(finished.wait(20000));
        poller.stop();
        QCOMPARE(readings.size(), 3 * int(polled.size()));
        for (int i = 0; i < poller.moduleCount(); ++i) {
            QCOMPARE(poller.counts(i).readings, quint64(3));
            QCOMPARE(poller.counts(i).timeouts, quint64(0));
            QVERIFY(poller.identified(i));
        }
        if (peer->fixedMap) {
            const auto r = readings.first().first().value<Reading>();
            QCOMPARE(r.line, QStringLiteral("net"));
            QCOMPARE(r.channels[0], r.address == 1 ? 115 : 20015);
        }
    }
};

QTEST_GUILESS_MAIN(NetworkPeersTest)
#include "tst_network_peers.moc"
