// A module's refusal (a Modbus exception reply) said in words in "状态信息",
// as soon as it has come: on the console, where it ends the exchange and
// counts in "出错次数" as its time-out always did, on the simulated line's
// exception fault, and in the control and alarm windows. Nothing else
// changes on the wire or in the counters, and a damaged frame that only looks
// like a refusal is not one.
#include "controllers/alarmwindowcontroller.h"
#include "controllers/controlwindowcontroller.h"
#include "protocol/exceptions.h"
#include "sim/demobus.h"
#include "sim/simserialport.h"
#include "tests/controllers/consolefixture.h"
#include "tests/support/scripteddialogs.h"

#include <QSignalSpy>
#include <QTest>

#include <tuple>
#include <type_traits>

using namespace qrx;
using namespace qrx::test;

namespace {

// The first request after Run is the module-control read, "取模块控制参数".
const QString FirstStatus = QStringLiteral("取模块控制参数");

// The console run on address 1; the first request written.
QByteArray runAndTick(ConsoleFixture& f, int protocol = 0) {
    f.run(QStringLiteral("1"), protocol);
    return f.tick();
}

// A parameter window's engine on fake ports, the line handed over for
// module 1.
template <typename Controller> struct WindowFixture {
    FakePorts ports;
    ModuleState module;
    ModuleDirectory modules;
    ScriptedPrompts prompts;
    test::ScriptedDialogs dialogs;
    Controller controller = make();

    WindowFixture() {
        modules.current().address = 1;
        // The read-all waits for the line's time, which does not move here.
        controller.open(300, QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
    }
    Controller make() {
        if constexpr (std::is_same_v<Controller, AlarmWindowController>)
            return Controller(ports.factory, modules, prompts, dialogs, module);
        else
            return Controller(ports.factory, modules, prompts, dialogs);
    }
    FakePort& port() { return *static_cast<FakePort*>(controller.master().port()); }
};

} // namespace

class RefusalsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theConsoleSaysARefusalAtOnce_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<quint8>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("RTU 02") << 0 << quint8(0x02)
                                << QStringLiteral("模块拒绝：非法数据地址（异常码 02）");
        QTest::newRow("RTU 06") << 0 << quint8(0x06)
                                << QStringLiteral("模块拒绝：从站设备忙（异常码 06）");
        QTest::newRow("RTU 0B") << 0 << quint8(0x0B)
                                << QStringLiteral("模块拒绝：网关目标设备无响应（异常码 0B）");
        QTest::newRow("ASCII 01") << 1 << quint8(0x01)
                                  << QStringLiteral("模块拒绝：非法功能（异常码 01）");
        QTest::newRow("ASCII 08") << 1 << quint8(0x08)
                                  << QStringLiteral("模块拒绝：存储奇偶性差错（异常码 08）");
    }
    void theConsoleSaysARefusalAtOnce() {
        QFETCH(int, protocol);
        QFETCH(quint8, code);
        QFETCH(QString, text);
        ConsoleFixture f;
        runAndTick(f, protocol);
        QCOMPARE(f.status(), FirstStatus);
        QSignalSpy status(&f.console, &LineController::statusChanged);
        QByteArray refusal = hex("0183");
        refusal.append(char(code));
        const QByteArray frame = protocol ? asciiFrame(refusal) : withCrc(refusal);
        // Not before the last byte.
        f.port().receive(frame.left(frame.size() - 1));
        QCOMPARE(f.status(), FirstStatus);
        f.port().receive(frame.right(1));
        QCOMPARE(f.status(), text);
        QCOMPARE(status.size(), 1);
        // The reply counter does not move and nothing is shown as received;
        // the refusal ends the exchange, its time-out with it, and counts as
        // the time-out always counted it, leaving the refusal readable.
        QCOMPARE(f.console.replyCount(), 0);
        QVERIFY(f.console.receivedFrame().isEmpty());
        QVERIFY(!f.console.master().timeoutRunning());
        QCOMPARE(f.console.errorText(), QStringLiteral("1"));
        QCOMPARE(f.console.errorCount(), 1);
        f.timeOut();
        QCOMPARE(f.console.errorCount(), 1);
        QCOMPARE(f.status(), text);
        QCOMPARE(f.console.replyCount(), 0);
        // Until the next request goes out with its own text.
        f.tick();
        QCOMPARE(f.status(), QStringLiteral("取工程校准数据"));
    }

    void aRefusalChangesNothingElse() {
        // The same run twice: the module refuses every request, or is silent.
        auto frames = [](bool refuse) {
            ConsoleFixture f;
            QByteArrayList written{runAndTick(f)};
            for (int i = 0; i < 14; ++i) {
                if (refuse)
                    f.port().receive(withCrc(
                        QByteArray::fromHex("01") +
                        char(ConsoleFixture::functionOf(written.last()) | 0x80) + char(0x04)));
                f.timeOut();
                written << f.tick();
            }
            return std::make_tuple(written, f.console.errorCount(), f.console.replyCount(),
                                   f.console.master().counts().requests);
        };
        const auto [refusedFrames, refusedErrors, refusedReplies, refusedRequests] = frames(true);
        const auto [silentFrames, silentErrors, silentReplies, silentRequests] = frames(false);
        QCOMPARE(refusedFrames, silentFrames);
        QCOMPARE(refusedErrors, silentErrors);
        QCOMPARE(refusedErrors, 14);
        QCOMPARE(refusedReplies, 0);
        QCOMPARE(silentReplies, 0);
        QCOMPARE(refusedRequests, silentRequests);
    }

    void aDamagedFrameThatLooksLikeARefusalIsNotOne_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("check code") << hex("0183020000");
        QTest::newRow("another slave") << withCrc(hex("028302"));
        QTest::newRow("another function") << withCrc(hex("018102"));
        QTest::newRow("ASCII check code") << QByteArray(":01830279\r\n");
    }
    void aDamagedFrameThatLooksLikeARefusalIsNotOne() {
        QFETCH(QByteArray, bytes);
        ConsoleFixture f;
        runAndTick(f, bytes.startsWith(':') ? 1 : 0);
        f.port().receive(bytes);
        QCOMPARE(f.status(), FirstStatus);
        f.timeOut();
        QCOMPARE(f.console.errorCount(), 1);
        QCOMPARE(f.status(), FirstStatus);
        QCOMPARE(f.console.replyCount(), 0);
    }

    void aGoodReplyAfterARefusalIsHandledAsEver() {
        ConsoleFixture f;
        runAndTick(f);
        f.answer(hex("018302"));
        f.timeOut();
        f.tick(); // 取工程校准数据
        f.answer(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(f.console.replyCount(), 1);
        QCOMPARE(f.status(), QStringLiteral("取8通道工程校准成功"));
        QCOMPARE(f.console.calibration()[7], qint16(8));
    }

    void theSimulatedLinesExceptionFaultIsSaidInWords_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("protocol");
        QTest::newRow("RTU module 1") << QStringLiteral("1") << 0;
        QTest::newRow("ASCII module 17") << QStringLiteral("17") << 1;
    }
    void theSimulatedLinesExceptionFaultIsSaidInWords() {
        QFETCH(QString, address);
        QFETCH(int, protocol);
        sim::ManualScheduler scheduler;
        sim::SimBus bus(scheduler);
        sim::addDemoModules(bus);
        PortFactory ports;
        sim::addSimulatedBus(ports, bus);
        ModuleState module;
        ModuleDirectory modules;
        ScriptedPrompts prompts;
        FakeClock clock;
        ConsoleController console({ports, module, modules, prompts, clock});
        console.setPortName(sim::simulatedBusPortName());
        ConsoleController::RunChoice choice;
        choice.typedAddress = address;
        choice.protocolIndex = protocol;
        console.run(choice);
        // A good exchange first: the first tick 300 ms after Run, its reply.
        scheduler.advanceMs(300 + 280);
        QCOMPARE(console.replyCount(), 1);
        QCOMPARE(console.status(), QString()); // the module-control read says nothing more
        // Then the module is busy.
        bus.faults().forceNext(sim::Fault::Exception);
        scheduler.advanceMs(20); // the next tick
        QCOMPARE(console.status(), QStringLiteral("取工程校准数据"));
        scheduler.advanceMs(280);
        QCOMPARE(bus.faultCounters()[sim::Fault::Exception], quint64(1));
        QCOMPARE(console.status(), QStringLiteral("模块拒绝：从站设备忙（异常码 06）"));
        QCOMPARE(console.replyCount(), 1);
        QCOMPARE(console.errorText(), QStringLiteral("1"));
        QVERIFY(!console.master().timeoutRunning());
        scheduler.advanceMs(10); // past the moment of its time-out
        QCOMPARE(console.errorText(), QStringLiteral("1"));
        QCOMPARE(console.status(), QStringLiteral("模块拒绝：从站设备忙（异常码 06）"));
        // The next exchange goes as ever.
        scheduler.advanceMs(10 + 280);
        QCOMPARE(console.replyCount(), 2);
        QCOMPARE(console.errorText(), QStringLiteral("1"));
    }

    void theControlWindowSaysARefusal() {
        WindowFixture<ControlWindowController> w;
        w.controller.readChannel(2);
        QCOMPARE(w.port().written.last(), withCrc(hex("010301260007")));
        w.port().receive(withCrc(hex("018302")));
        QCOMPARE(w.controller.status(), QStringLiteral("模块拒绝：非法数据地址（异常码 02）"));
        QCOMPARE(w.controller.replyCount(), 0);
        QVERIFY(w.controller.receivedFrame().isEmpty());
        // No time-out here: it stays through the next request, until a reply.
        w.controller.readChannel(3);
        QCOMPARE(w.controller.status(), QStringLiteral("模块拒绝：非法数据地址（异常码 02）"));
        w.port().receive(withCrc(hex("01030E0001000200030004000500060007")));
        QCOMPARE(w.controller.replyCount(), 1);
        QCOMPARE(w.controller.status(), QString());
        QCOMPARE(w.controller.records()[3][6], qint16(7));
    }

    void theAlarmWindowSaysARefusal_data() {
        QTest::addColumn<int>("action"); // 0 register read, 1 coil write, 2 block read
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<QString>("text");
        QTest::newRow("register read")
            << 0 << hex("018302") << QStringLiteral("模块拒绝：非法数据地址（异常码 02）");
        QTest::newRow("coil write")
            << 1 << hex("018504") << QStringLiteral("模块拒绝：从站设备故障（异常码 04）");
        QTest::newRow("block read")
            << 2 << hex("018303") << QStringLiteral("模块拒绝：非法数据值（异常码 03）");
    }
    void theAlarmWindowSaysARefusal() {
        QFETCH(int, action);
        QFETCH(QByteArray, refusal);
        QFETCH(QString, text);
        WindowFixture<AlarmWindowController> w;
        if (action == 0)
            w.controller.readRegister();
        else if (action == 1)
            w.controller.writeCoil();
        else
            w.controller.readBlock(4);
        const qsizetype written = w.port().written.size();
        w.port().receive(withCrc(refusal));
        QCOMPARE(w.controller.status(), text);
        QCOMPARE(w.controller.replyCount(), 0);
        QCOMPARE(w.port().written.size(), written);
    }

    void aRefusalAnswersTheRequestOnce() {
        // A coil read waits for 6 bytes: a refusal answers it, and a byte
        // after it makes no reply of its own (it is dropped as the next
        // request goes out).
        WindowFixture<AlarmWindowController> w;
        w.controller.readCoil();
        w.port().receive(withCrc(hex("018102")));
        QCOMPARE(w.controller.status(), QStringLiteral("模块拒绝：非法数据地址（异常码 02）"));
        w.port().receive(hex("FF"));
        QCOMPARE(w.controller.replyCount(), 0);
        QCOMPARE(w.controller.status(), QStringLiteral("模块拒绝：非法数据地址（异常码 02）"));
        QSignalSpy abandoned(&w.controller.master(), &Master::abandoned);
        w.controller.readCoil();
        QCOMPARE(abandoned.size(), 1);
        QCOMPARE(abandoned.first().at(1).toByteArray(), hex("FF"));
    }
};

QTEST_GUILESS_MAIN(RefusalsTest)
#include "tst_refusals.moc"
