// The headless poller of one line: the start-up reads of each module, the
// turn across the modules, a module that stops answering, refusals, the count
// of readings, and a port that vanishes and comes back; on fake ports, on the
// simulated bus in virtual time, and on a pseudo-terminal.
#include "controllers/poller.h"
#include "model/clock.h"
#include "sim/demobus.h"
#include "sim/netgateway.h"
#include "sim/simbus.h"
#include "sim/simserialport.h"
#include "sim/ttyline.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeport.h"
#include "tests/support/frames.h"
#include "transport/portfactory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using namespace qrx::test;
using Status = LinePoller::Status;
using Polled = LinePoller::PolledModule;

namespace {

const char* const ModelIds[] = {"", "CCIQRX2800CONM", "CCIQRX5600CONM", "CCEQRX5600MVLM"};

// The identification reply of a module of `model` at `address`.
QByteArray identification(int model, quint8 address = 1) {
    QByteArray r;
    r.append(char(address)).append(char(0x11)).append(char(0x10));
    r.append(ModelIds[model]).append(char(1)).append(char(2));
    return r;
}

// A register read reply: address, function 3, byte count, the values.
QByteArray registers(const QList<quint16>& values, quint8 address = 1) {
    QByteArray r;
    r.append(char(address)).append(char(3)).append(char(values.size() * 2));
    for (quint16 v : values)
        r.append(char(v >> 8)).append(char(v & 0xFF));
    return r;
}

// A read request as written in RTU: address, function 3, start, count, CRC.
QByteArray readRequest(quint8 address, int start, int count) {
    QByteArray m;
    m.append(char(address)).append(char(3));
    m.append(char(start >> 8)).append(char(start & 0xFF));
    m.append(char(count >> 8)).append(char(count & 0xFF));
    return withCrc(m);
}

QByteArray identificationRequest(quint8 address) {
    return withCrc(QByteArray(1, char(address)) + hex("11"));
}

// Channel data of `count` registers: channel n reads 100 + n (channel 2
// negative), and register 11 (the cold junction) -200.
QList<quint16> dataValues(int count) {
    QList<quint16> v;
    for (int i = 0; i < count; ++i)
        v << quint16(i == 2 ? -15 : i == 11 ? -200 : 100 + i);
    return v;
}

quint8 addressOf(const QByteArray& frame) {
    return frame.isEmpty() ? 0 : quint8(frame[0]);
}

// A poller on a fake port, started as the program starts it; the test moves
// the line's time.
struct PollerFixture {
    FakePorts ports;
    FakeClock clock;
    std::unique_ptr<LinePoller> poller;
    QList<Reading> readings;
    QStringList messages;
    QList<QPair<quint8, Status>> statuses;
    int finished = 0;
    int rate = 3;
    qsizetype taken = 0; // requests tick() returned

    explicit PollerFixture(const QList<Polled>& modules, int intervalMs = 0, int count = 0,
                           int rateIndex = 3)
        : rate(rateIndex) {
        poller = std::make_unique<LinePoller>(ports.factory, clock, QStringLiteral("ttyUSB0"),
                                              QStringLiteral("/dev/ttyUSB0"), rateIndex, modules,
                                              intervalMs, count);
        QObject::connect(poller.get(), &LinePoller::reading,
                         [this](const Reading& r) { readings << r; });
        QObject::connect(poller.get(), &LinePoller::message,
                         [this](const QString& t) { messages << t; });
        QObject::connect(poller.get(), &LinePoller::statusChanged,
                         [this](quint8 a, Status s) { statuses << qMakePair(a, s); });
        QObject::connect(poller.get(), &LinePoller::finished, [this] { ++finished; });
    }
    FakePort& port() { return ports.port(); }
    // Starts polling as the program does: the first request goes out at once.
    bool start() {
        QString error;
        return poller->start(&error);
    }
    // The next request of the poller: one it wrote that no tick returned
    // yet, or the line's time up to the next it writes, at most a turn (the
    // interval, or the console's tick at the line's pace; twice the reply
    // time-out where that is longer). Empty when nothing was written.
    QByteArray tick() {
        if (port().written.size() <= taken)
            ports.nextWrite(port(), qMax(turnMs(), 2 * poller->master().timeout()));
        return port().written.size() > taken ? port().written[taken++] : QByteArray();
    }
    int turnMs() const {
        return poller->interval() > 0 ? poller->interval() : LineSpeed::atIndex(rate).pollTickMs();
    }
    void answer(const QByteArray& message) { port().receive(withCrc(message)); }
    // The line's time goes on by `ms`.
    void wait(int ms) { ports.time.advanceMs(ms); }
    // The line's time goes on by the reply time-out: the request in flight
    // times out unless it was answered.
    void timeOut() { wait(poller->master().timeout()); }
    // A started poller: the line's time up to its next request (within a
    // second), which is returned; `seen` requests had been written.
    QByteArray next(qsizetype& seen) {
        const sim::Micros limit = ports.time.now() + sim::millis(1000);
        while (port().written.size() <= seen) {
            const sim::Micros due = ports.time.nextDue();
            if (due < 0 || due > limit)
                return {};
            ports.time.advanceTo(due);
        }
        return port().written[seen++];
    }
    // Takes a module of `model` at `address` through its start-up reads.
    void startUp(quint8 address, int model) {
        QCOMPARE(tick(), identificationRequest(address));
        answer(identification(model, address));
        QCOMPARE(addressOf(tick()), address);
        answer(registers(QList<quint16>(model == 1 ? 6 : 10, 0), address));
    }
    int index(quint8 address) const {
        for (int i = 0; i < poller->moduleCount(); ++i)
            if (poller->address(i) == address)
                return i;
        return -1;
    }
    const LinePoller::Counts& counts(quint8 address) const {
        return poller->counts(index(address));
    }
};

} // namespace

class PollerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<Reading>(); }

    void eachModuleIsIdentifiedThenReadOnceThenPolledForData_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("systemRegisters");
        QTest::addColumn<int>("dataRegisters");
        QTest::addColumn<bool>("withAux");
        QTest::newRow("model 1") << 1 << 6 << 8 << false;
        QTest::newRow("model 2") << 2 << 10 << 11 << false;
        QTest::newRow("model 3") << 3 << 10 << 12 << true;
    }
    void eachModuleIsIdentifiedThenReadOnceThenPolledForData() {
        QFETCH(int, model);
        QFETCH(int, systemRegisters);
        QFETCH(int, dataRegisters);
        QFETCH(bool, withAux);
        PollerFixture f({Polled{5, false}});
        QVERIFY(f.start());
        QVERIFY(f.port().isOpen());
        QCOMPARE(f.port().settingsText(), QStringLiteral("9600,N,8,1"));
        // The first request goes out at once.
        QCOMPARE(f.port().written.size(), 1);

        QCOMPARE(f.tick(), identificationRequest(5));
        QVERIFY(!f.poller->identified(0));
        f.answer(identification(model, 5));
        QVERIFY(f.poller->identified(0));
        QCOMPARE(f.poller->model(0), model);
        QCOMPARE(f.poller->status(0), Status::Online);

        // The system information once, with the model's register count.
        QCOMPARE(f.tick(), readRequest(5, 18, systemRegisters));
        f.answer(registers(QList<quint16>(systemRegisters, 7), 5));

        // Then the channel data, for ever.
        for (int n = 1; n <= 3; ++n) {
            QCOMPARE(f.tick(), readRequest(5, 0, dataRegisters));
            f.clock.time = f.clock.time.addSecs(1);
            f.answer(registers(dataValues(dataRegisters), 5));
            QCOMPARE(f.readings.size(), n);
        }
        const Reading& r = f.readings.last();
        QCOMPARE(r.line, QStringLiteral("ttyUSB0"));
        QCOMPARE(r.address, quint8(5));
        QCOMPARE(r.model, model);
        QCOMPARE(r.time, f.clock.time);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(r.channels[size_t(i)], i == 2 ? -15 : 100 + i);
        QCOMPARE(r.aux.has_value(), withAux);
        if (withAux)
            QCOMPARE(*r.aux, qint16(-200));

        const LinePoller::Counts& c = f.poller->counts(0);
        QCOMPARE(c.requests, quint64(5));
        QCOMPARE(c.replies, quint64(5));
        QCOMPARE(c.readings, quint64(3));
        QCOMPARE(c.timeouts, quint64(0));
        QCOMPARE(c.checkErrors, quint64(0));
        QCOMPARE(c.refusals, quint64(0));
        QCOMPARE(f.statuses, (QList<QPair<quint8, Status>>{{5, Status::Online}}));
    }

    void aModuleThatIsNotIdentifiedIsAskedAgain() {
        PollerFixture f({Polled{1, false}});
        QVERIFY(f.start());
        QCOMPARE(f.tick(), identificationRequest(1));
        f.timeOut();
        QCOMPARE(f.tick(), identificationRequest(1));
        // A damaged reply is an answer, but not the identification.
        QByteArray damaged = withCrc(identification(3));
        damaged[5] = 'X';
        f.port().receive(damaged);
        QCOMPARE(f.poller->counts(0).checkErrors, quint64(1));
        QVERIFY(!f.poller->identified(0));
        QCOMPARE(f.tick(), identificationRequest(1));
        f.answer(identification(3));
        QCOMPARE(f.tick(), readRequest(1, 18, 10));
        QCOMPARE(f.poller->counts(0).timeouts, quint64(1));
        QCOMPARE(f.poller->counts(0).replies, quint64(2));
    }

    void anAsciiModuleIsAskedInAscii() {
        PollerFixture f({Polled{17, true}});
        QVERIFY(f.start());
        QCOMPARE(f.tick(), asciiFrame(hex("1111")));
        f.port().receive(asciiFrame(identification(3, 17)));
        QCOMPARE(f.tick(), asciiFrame(hex("11030012000A")));
        f.port().receive(asciiFrame(registers(QList<quint16>(10, 0), 17)));
        QCOMPARE(f.tick(), asciiFrame(hex("11030000000C")));
        f.port().receive(asciiFrame(registers(dataValues(12), 17)));
        QCOMPARE(f.readings.size(), 1);
        QCOMPARE(*f.readings[0].aux, qint16(-200));
    }

    void theModulesOfALineTakeItInTurn() {
        PollerFixture f({Polled{1, false}, Polled{2, false}, Polled{3, false}});
        QVERIFY(f.start());
        // Each tick asks the next module, whatever its phase.
        for (quint8 a : {1, 2, 3}) {
            QCOMPARE(f.tick(), identificationRequest(a));
            f.answer(identification(a, a));
        }
        for (quint8 a : {1, 2, 3}) {
            QCOMPARE(f.tick(), readRequest(a, 18, a == 1 ? 6 : 10));
            f.answer(registers(QList<quint16>(a == 1 ? 6 : 10, 0), a));
        }
        QList<quint8> order;
        for (int n = 0; n < 9; ++n) {
            const QByteArray request = f.tick();
            order << addressOf(request);
            const int count = quint8(request[5]);
            f.answer(registers(dataValues(count), addressOf(request)));
        }
        QCOMPARE(order, (QList<quint8>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
        QCOMPARE(f.readings.size(), 9);
        for (quint8 a : {1, 2, 3})
            QCOMPARE(f.counts(a).readings, quint64(3));
        // The model of each module sets its own register count.
        QCOMPARE(f.readings[0].model, 1);
        QCOMPARE(f.readings[1].model, 2);
        QCOMPARE(f.readings[2].model, 3);
        QVERIFY(!f.readings[1].aux);
        QVERIFY(f.readings[2].aux);
    }

    void threeTimeoutsInARowTakeAModuleOutOfTheTurn() {
        PollerFixture f({Polled{1, false}, Polled{2, false}, Polled{3, false}});
        QVERIFY(f.start());
        QCOMPARE(f.poller->interval(), 300);
        // 5 s of 300 ms ticks.
        QCOMPARE(f.poller->retryTicks(), quint64(17));
        // Modules 1 and 3 answer everything; module 2 never.
        auto round = [&](int ticks, QList<quint8>* asked) {
            for (int n = 0; n < ticks; ++n) {
                const QByteArray request = f.tick();
                if (request.isEmpty()) {
                    asked->append(0);
                    continue;
                }
                const quint8 a = addressOf(request);
                asked->append(a);
                if (a == 2) {
                    f.timeOut();
                } else if (quint8(request[1]) == 0x11) {
                    f.answer(identification(3, a));
                } else {
                    f.answer(registers(dataValues(quint8(request[5])), a));
                }
            }
        };
        QList<quint8> asked;
        round(9, &asked);
        // Module 2 had its turn every third tick until its third time-out.
        QCOMPARE(asked, (QList<quint8>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
        QCOMPARE(f.counts(2).timeouts, quint64(3));
        QCOMPARE(f.poller->status(f.index(2)), Status::Offline);
        QCOMPARE(f.statuses, (QList<QPair<quint8, Status>>{
                                 {1, Status::Online}, {3, Status::Online}, {2, Status::Offline}}));

        // Out of the turn: modules 1 and 3 share the line, module 2 is
        // asked once every 17 ticks (5.1 s); its try takes none of their
        // turns, so it is one request in 18.
        asked.clear();
        round(72, &asked);
        QCOMPARE(asked.count(2), 4);
        QCOMPARE(asked.count(0), 0);
        QList<int> at;
        for (int i = 0; i < asked.size(); ++i)
            if (asked[i] == 2)
                at << i;
        for (int k = 1; k < at.size(); ++k)
            QCOMPARE(at[k] - at[k - 1], 18);
        QCOMPARE(asked.count(1) + asked.count(3), 68);
        QVERIFY(qAbs(asked.count(1) - asked.count(3)) <= 1);
        // It stays offline without a second announcement.
        QCOMPARE(f.statuses.size(), 3);

        // It answers its next try, and is back in the turn.
        QList<quint8> next;
        for (int n = 0; n < 17; ++n) {
            const QByteArray request = f.tick();
            const quint8 a = addressOf(request);
            next << a;
            if (a == 2) {
                f.answer(identification(2, 2));
                break;
            }
            f.answer(registers(dataValues(quint8(request[5])), a));
        }
        QCOMPARE(next.last(), quint8(2));
        QCOMPARE(f.poller->status(f.index(2)), Status::Online);
        QCOMPARE(f.statuses.last(), qMakePair(quint8(2), Status::Online));
        asked.clear();
        round(6, &asked);
        // Its start-up (the system information, which the round leaves
        // unanswered) goes at the line's pace besides the others' turns.
        QCOMPARE(asked.count(2), 3);
    }

    void timeoutsThatAreNotInARowKeepAModuleInTheTurn() {
        PollerFixture f({Polled{1, false}});
        QVERIFY(f.start());
        f.startUp(1, 2);
        for (int n = 0; n < 10; ++n) {
            QCOMPARE(f.tick(), readRequest(1, 0, 11));
            if (n % 3 == 2)
                f.answer(registers(dataValues(11)));
            else
                f.timeOut();
        }
        QCOMPARE(f.poller->status(0), Status::Online);
        QCOMPARE(f.counts(1).timeouts, quint64(7));
    }

    void retryTicksAreFiveSecondsOfTicks_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("tick");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("retry");
        QTest::newRow("1200") << 0 << 0 << 1200 << 1150 << 4;
        QTest::newRow("9600") << 3 << 0 << 300 << 288 << 17;
        QTest::newRow("19200") << 4 << 0 << 240 << 230 << 21;
        QTest::newRow("38400") << 5 << 0 << 200 << 192 << 25;
        QTest::newRow("--interval 1000 at 9600") << 3 << 1000 << 1000 << 288 << 5;
        QTest::newRow("--interval 100 at 9600") << 3 << 100 << 100 << 288 << 50;
        QTest::newRow("--interval 10000") << 3 << 10000 << 10000 << 288 << 1;
        // At the line's pace a module out of the turn is tried after 5 s of
        // the console's ticks.
        QTest::newRow("line pace at 38400") << 5 << int(LinePoller::LinePace) << 0 << 192 << 25;
    }
    void retryTicksAreFiveSecondsOfTicks() {
        QFETCH(int, rate);
        QFETCH(int, interval);
        QFETCH(int, tick);
        QFETCH(int, timeout);
        QFETCH(int, retry);
        PollerFixture f({Polled{1, false}}, interval, 0, rate);
        QCOMPARE(f.poller->interval(), tick);
        QCOMPARE(f.poller->master().timeout(), timeout);
        QCOMPARE(f.poller->retryTicks(), quint64(retry));
    }

    void eachReplyIsTakenWholeWhenItsWireTimeIsUp_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<int>("holdUs");
        // The identification: 4 bytes out, 21 back in RTU (9 and 43 in
        // ASCII); RTU adds the silence of 3.5 characters (1.75 ms above 19200
        // baud) that the module waits for and the one after the reply before
        // the next request; then a millisecond for the module to turn
        // round. 10 bits a character.
        QTest::newRow("9600 RTU") << 3 << 0 << false
                                  << int(25 * 10e6 / 9600) + 2 * int(3.5 * 10e6 / 9600) + 1000;
        QTest::newRow("19200 RTU")
            << 4 << 0 << false << int(25 * 10e6 / 19200) + 2 * int(3.5 * 10e6 / 19200) + 1000;
        QTest::newRow("38400 RTU") << 5 << 0 << false << int(25 * 10e6 / 38400) + 2 * 1750 + 1000;
        QTest::newRow("1200 ASCII") << 0 << 0 << true << int(52 * 10e6 / 1200) + 1000;
        QTest::newRow("38400 ASCII") << 5 << 0 << true << int(52 * 10e6 / 38400) + 1000;
        // The interval has nothing to do with it.
        QTest::newRow("9600 RTU, --interval 30")
            << 3 << 30 << false << int(25 * 10e6 / 9600) + 2 * int(3.5 * 10e6 / 9600) + 1000;
    }
    void eachReplyIsTakenWholeWhenItsWireTimeIsUp() {
        QFETCH(int, rate);
        QFETCH(int, interval);
        QFETCH(bool, ascii);
        QFETCH(int, holdUs);
        PollerFixture f({Polled{1, ascii}}, interval, 0, rate);
        QVERIFY(f.start());
        f.tick();
        QCOMPARE(f.port().holds.size(), 1);
        QCOMPARE(f.port().holds[0].count(), qint64(holdUs));
    }

    void theReplyTimeOutFollowsTheLineNeverTheInterval_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("tooShort");
        // A model-3 module's channel data: 8 bytes out and 29 back in RTU
        // (17 and 59 in ASCII). 9600 ASCII: 81 ms on the wire; 9600 RTU:
        // 47 ms with the silences and the turnaround; 38400 ASCII: 21 ms.
        QTest::newRow("9600 ASCII --interval 50") << 3 << true << 50 << 288 << true;
        QTest::newRow("9600 RTU --interval 50") << 3 << false << 50 << 288 << false;
        QTest::newRow("9600 RTU --interval 40") << 3 << false << 40 << 288 << true;
        QTest::newRow("9600 ASCII at the console's tick")
            << 3 << true << int(LinePoller::ConsoleTick) << 288 << false;
        QTest::newRow("38400 RTU at the line's pace")
            << 5 << false << int(LinePoller::LinePace) << 192 << false;
        QTest::newRow("38400 RTU --interval 20") << 5 << false << 20 << 192 << false;
        QTest::newRow("38400 ASCII --interval 20") << 5 << true << 20 << 192 << true;
        QTest::newRow("19200 ASCII --interval 1000") << 4 << true << 1000 << 230 << false;
        // At 1200 baud an ASCII exchange takes 635 ms: twice that is more
        // than the console's 1150 ms.
        QTest::newRow("1200 ASCII at the console's tick")
            << 0 << true << int(LinePoller::ConsoleTick) << 1270 << false;
        QTest::newRow("1200 ASCII --interval 300") << 0 << true << 300 << 1270 << true;
    }
    void theReplyTimeOutFollowsTheLineNeverTheInterval() {
        QFETCH(int, rate);
        QFETCH(bool, ascii);
        QFETCH(int, interval);
        QFETCH(int, timeout);
        QFETCH(bool, tooShort);
        PollerFixture f({Polled{1, ascii}}, interval, 0, rate);
        QVERIFY(f.start());
        auto answer = [&](const QByteArray& message) {
            f.port().receive(ascii ? asciiFrame(message) : withCrc(message));
        };
        f.tick();
        answer(identification(3));
        f.tick();
        answer(registers(QList<quint16>(10, 0)));
        for (int n = 0; n < 3; ++n) {
            const QByteArray request = f.tick();
            QCOMPARE(request, ascii ? asciiFrame(hex("01030000000C")) : readRequest(1, 0, 12));
            QCOMPARE(f.poller->master().timeout(), timeout);
            answer(registers(dataValues(12)));
        }
        QCOMPARE(f.readings.size(), 3);
        // Said once, in words, when an exchange first outlasts the interval.
        const QStringList said{
            QStringLiteral("ttyUSB0: 间隔%1毫秒短于一次通讯所需，按线路速度轮询").arg(interval)};
        QCOMPARE(f.messages, tooShort ? said : QStringList());
    }

    void atTheLinePaceEveryReplyIsRead_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("tooShort");
        QTest::newRow("9600 ASCII --interval 50") << 3 << true << 50 << true;
        QTest::newRow("9600 RTU --interval 0") << 3 << false << int(LinePoller::LinePace) << false;
        QTest::newRow("9600 ASCII --interval 0") << 3 << true << int(LinePoller::LinePace) << false;
        QTest::newRow("19200 RTU --interval 0") << 4 << false << int(LinePoller::LinePace) << false;
        QTest::newRow("38400 RTU --interval 0") << 5 << false << int(LinePoller::LinePace) << false;
        QTest::newRow("38400 ASCII --interval 0")
            << 5 << true << int(LinePoller::LinePace) << false;
        QTest::newRow("38400 RTU --interval 5") << 5 << false << 5 << true;
        QTest::newRow("38400 RTU --interval 60") << 5 << false << 60 << false;
    }
    void atTheLinePaceEveryReplyIsRead() {
        // A model-3 module on a pseudo-terminal, answering with the wire's
        // timing: every request answered, every reply read and credited to
        // its own request, none timed out.
        QFETCH(int, rate);
        QFETCH(bool, ascii);
        QFETCH(int, interval);
        QFETCH(bool, tooShort);
        const int baud = QList<int>{1200, 2400, 4800, 9600, 19200, 38400}[rate];
        sim::RealTimeScheduler scheduler;
        sim::SimBus bus(scheduler);
        sim::ModuleConfig module;
        module.address = 1;
        module.protocol = ascii ? sim::Protocol::Ascii : sim::Protocol::Rtu;
        module.baud = baud;
        module.model = 3;
        bus.addModule(module);
        sim::TtyLine line(bus);
        QString error;
        QVERIFY2(line.openPty(baud, &error), qPrintable(error));

        PortFactory ports;
        SystemClock clock;
        constexpr int Count = 6;
        LinePoller poller(ports, clock, QStringLiteral("pty"), line.path(), rate,
                          {Polled{1, ascii}}, interval, Count);
        QCOMPARE(poller.interval(), qMax(0, interval));
        QStringList messages;
        QList<Reading> readings;
        connect(&poller, &LinePoller::message, [&](const QString& t) { messages << t; });
        connect(&poller, &LinePoller::reading, [&](const Reading& r) { readings << r; });
        QSignalSpy finished(&poller, &LinePoller::finished);
        QVERIFY2(poller.start(&error), qPrintable(error));
        QVERIFY(finished.wait(15000));
        poller.stop();

        const LinePoller::Counts& c = poller.counts(0);
        QCOMPARE(c.readings, quint64(Count));
        QCOMPARE(c.timeouts, quint64(0));
        QCOMPARE(c.checkErrors, quint64(0));
        QCOMPARE(c.refusals, quint64(0));
        QCOMPARE(c.requests, quint64(Count + 2));
        QCOMPARE(c.replies, c.requests);
        QCOMPARE(bus.counters().requests, c.requests);
        QCOMPARE(readings.size(), Count);
        for (const Reading& r : readings) {
            QCOMPARE(r.model, 3);
            QVERIFY(r.aux.has_value());
        }
        QCOMPARE(messages.size(), tooShort ? 1 : 0);
    }

    void aLateModuleNeverPassesForTheNext_data() {
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<int>("gapMs");
        // Module 1's late reply comes 10 ms before module 2's own (handed
        // over with it in one read), or 120 ms before it: both well inside
        // module 2's time-out of 288 ms.
        for (int gap : {10, 120}) {
            QTest::addRow("RTU, %d ms apart", gap) << false << false << gap;
            QTest::addRow("ASCII, %d ms apart", gap) << false << true << gap;
            QTest::addRow("tcp:// gateway, %d ms apart", gap) << true << false << gap;
        }
    }
    void aLateModuleNeverPassesForTheNext() {
        // Two modules at 9600 baud, module 1 slow: a third of its replies
        // come after its time-out, in module 2's window. Module 1's channels
        // read near 900.0 degrees, module 2's near 25.0.
        QFETCH(bool, gateway);
        QFETCH(bool, ascii);
        QFETCH(int, gapMs);
        sim::RealTimeScheduler scheduler;
        sim::SimBus bus(scheduler);
        sim::ModuleConfig config;
        config.protocol = ascii ? sim::Protocol::Ascii : sim::Protocol::Rtu;
        config.address = 1;
        config.model = 3;
        sim::SimModule& slow = bus.addModule(config);
        config.address = 2;
        config.model = 1;
        bus.addModule(config);
        for (int c = 0; c < 8; ++c)
            slow.setTemperature(c, 9000);
        sim::FaultSettings late;
        late[sim::Fault::Late] = 0.3;
        late.lateGap = sim::millis(gapMs);
        late.seed = 11;
        bus.faults(slow).configure(late);

        QString error;
        sim::TtyLine tty(bus);
        sim::NetworkGateway net(bus, sim::NetworkGateway::Kind::Transparent, {});
        if (gateway)
            QVERIFY2(net.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        else
            QVERIFY2(tty.openPty(9600, &error), qPrintable(error));
        PortFactory ports;
        SystemClock clock;
        LinePoller poller(ports, clock, QStringLiteral("late"), gateway ? net.url() : tty.path(), 3,
                          {Polled{1, ascii}, Polled{2, ascii}}, LinePoller::LinePace);
        QList<Reading> readings;
        connect(&poller, &LinePoller::reading, [&](const Reading& r) { readings << r; });
        QVERIFY2(poller.start(&error), qPrintable(error));
        QVERIFY(QTest::qWaitFor([&] { return poller.counts(1).readings >= 20; }, 30000));
        poller.stop();

        const LinePoller::Counts& one = poller.counts(0);
        const LinePoller::Counts& two = poller.counts(1);
        // Module 2 lost nothing: its own answer came each time, and was taken.
        QCOMPARE(two.timeouts, quint64(0));
        QCOMPARE(two.checkErrors, quint64(0));
        QCOMPARE(two.stale, quint64(0));
        QVERIFY(two.replies + 1 >= two.requests);
        // Every late reply of module 1 was seen as such, never taken.
        const quint64 injected = bus.faults(slow).counters()[sim::Fault::Late];
        QVERIFY2(one.stale >= 1 && one.stale <= injected && one.stale + 1 >= injected,
                 qPrintable(QStringLiteral("%1 stale, %2 late").arg(one.stale).arg(injected)));
        QCOMPARE(poller.master().counts().stale, one.stale);
        QVERIFY(one.timeouts >= one.stale);
        // No reading is another module's, and none is published twice.
        for (const Reading& r : readings) {
            for (int c = 0; c < 8; ++c) {
                const qint32 v = r.channels[size_t(c)];
                QVERIFY2(r.address == 1 ? v > 5000 : v < 1000,
                         qPrintable(QStringLiteral("module %1 channel %2 read %3")
                                        .arg(r.address)
                                        .arg(c)
                                        .arg(v)));
            }
        }
        QVERIFY(one.readings + 2 <= one.requests);
        QVERIFY(two.readings + 2 <= two.requests);
        QCOMPARE(quint64(readings.size()), one.readings + two.readings);
    }

    void aLateModuleOfPymodbusNeverPassesForTheNext_data() {
        QTest::addColumn<int>("gapMs");
        QTest::newRow("10 ms apart") << 10;
        QTest::newRow("120 ms apart") << 120;
    }
    void aLateModuleOfPymodbusNeverPassesForTheNext() {
        // Two modules of pymodbus on one RTU line behind a relay that holds
        // every third reply of module 1 and delivers it in module 2's window.
        QFETCH(int, gapMs);
        QProcess peer;
        peer.setStandardErrorFile(QProcess::nullDevice());
        peer.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(QRX_LATE_PEER_SCRIPT), QString::number(gapMs)});
        QByteArray out;
        QElapsedTimer started;
        started.start();
        while (!out.contains('\n') && started.elapsed() < 15000 &&
               peer.state() != QProcess::NotRunning) {
            peer.waitForReadyRead(100);
            out += peer.readAllStandardOutput();
        }
        QVERIFY2(out.startsWith("pty "),
                 qPrintable(QStringLiteral("pymodbus is missing or failed (%1): install the Debian "
                                           "package python3-pymodbus (scripts/deps.sh test)")
                                .arg(QString::fromUtf8(out.trimmed()))));
        const QString path = QString::fromUtf8(out.mid(4).trimmed());

        PortFactory ports;
        SystemClock clock;
        LinePoller poller(ports, clock, QStringLiteral("pymodbus"), path, 3,
                          {Polled{1, false}, Polled{2, false}}, LinePoller::LinePace);
        QList<Reading> readings;
        connect(&poller, &LinePoller::reading, [&](const Reading& r) { readings << r; });
        QString error;
        QVERIFY2(poller.start(&error), qPrintable(error));
        QVERIFY(QTest::qWaitFor([&] { return poller.counts(1).readings >= 15; }, 30000));
        poller.stop();
        peer.closeWriteChannel();
        QVERIFY(peer.waitForFinished(5000));
        const QByteArray said = peer.readAllStandardOutput().trimmed();
        QVERIFY2(said.startsWith("late "), said.constData());
        const quint64 late = said.mid(5).toULongLong();

        const LinePoller::Counts& one = poller.counts(0);
        const LinePoller::Counts& two = poller.counts(1);
        QVERIFY2(late >= 3, said.constData());
        QCOMPARE(one.stale, late);
        QCOMPARE(two.stale, quint64(0));
        QCOMPARE(two.timeouts, quint64(0));
        QCOMPARE(two.checkErrors, quint64(0));
        for (const Reading& r : readings)
            QVERIFY2(
                r.address == 1 ? r.channels[0] == 9001 : r.channels[0] == 252,
                qPrintable(QStringLiteral("module %1 read %2").arg(r.address).arg(r.channels[0])));
        QVERIFY(one.readings < one.requests);
        QVERIFY(two.readings < two.requests);
    }

    void aRefusalIsAnAnswer() {
        PollerFixture f({Polled{1, false}, Polled{2, false}});
        QVERIFY(f.start());
        // Module 1 refuses its identification: it is there, of no known
        // model, and goes on to its system information.
        QCOMPARE(f.tick(), identificationRequest(1));
        f.answer(hex("019101"));
        QVERIFY(!f.poller->master().timeoutRunning()); // the refusal ended the exchange
        f.timeOut();
        QCOMPARE(f.counts(1).refusals, quint64(1));
        QCOMPARE(f.counts(1).timeouts, quint64(0));
        QCOMPARE(f.poller->status(0), Status::Online);
        QVERIFY(!f.poller->identified(0));
        QCOMPARE(f.tick(), identificationRequest(2));
        f.answer(identification(2, 2));
        QCOMPARE(f.tick(), readRequest(1, 18, 10));
        f.answer(hex("018302"));
        QCOMPARE(f.tick(), readRequest(2, 18, 10));
        f.answer(registers(QList<quint16>(10, 0), 2));
        // The channel data of a module of unknown model: the eight channels.
        QCOMPARE(f.tick(), readRequest(1, 0, 8));
        // Refusals of the channel data give no reading; three of them in a
        // row do not take it out of the turn.
        for (int n = 0; n < 3; ++n) {
            if (n > 0) {
                QCOMPARE(f.tick(), readRequest(2, 0, 11));
                f.answer(registers(dataValues(11), 2));
                QCOMPARE(f.tick(), readRequest(1, 0, 8));
            }
            f.answer(hex("018304"));
            f.timeOut();
        }
        QCOMPARE(f.counts(1).refusals, quint64(5));
        QCOMPARE(f.counts(1).timeouts, quint64(0));
        QCOMPARE(f.counts(1).readings, quint64(0));
        QCOMPARE(f.poller->status(0), Status::Online);
        QVERIFY(!f.poller->polled(0));
        QVERIFY(f.poller->polled(1));
        // It gives data after all: a reading of eight channels.
        QCOMPARE(f.tick(), readRequest(2, 0, 11));
        f.answer(registers(dataValues(11), 2));
        QCOMPARE(f.tick(), readRequest(1, 0, 8));
        f.answer(registers(dataValues(8), 1));
        QCOMPARE(f.readings.last().address, quint8(1));
        QCOMPARE(f.readings.last().model, 0);
        QVERIFY(!f.readings.last().aux);
        QVERIFY(f.poller->polled(0));
    }

    void aCountEndsEachModuleAfterItsReadings() {
        PollerFixture f({Polled{1, false}, Polled{2, false}}, 0, 2);
        QVERIFY(f.start());
        for (quint8 a : {1, 2}) {
            QCOMPARE(f.tick(), identificationRequest(a));
            f.answer(identification(2, a));
        }
        for (quint8 a : {1, 2}) {
            QCOMPARE(f.tick(), readRequest(a, 18, 10));
            f.answer(registers(QList<quint16>(10, 0), a));
        }
        QCOMPARE(f.tick(), readRequest(1, 0, 11));
        f.answer(registers(dataValues(11), 1));
        QCOMPARE(f.tick(), readRequest(2, 0, 11));
        f.timeOut();
        QCOMPARE(f.tick(), readRequest(1, 0, 11));
        f.answer(registers(dataValues(11), 1));
        QCOMPARE(f.counts(1).readings, quint64(2));
        QVERIFY(!f.poller->done());
        // Module 1 has its count: module 2 gets every tick.
        QCOMPARE(f.tick(), readRequest(2, 0, 11));
        f.answer(registers(dataValues(11), 2));
        QCOMPARE(f.tick(), readRequest(2, 0, 11));
        QCOMPARE(f.finished, 0);
        f.answer(registers(dataValues(11), 2));
        QVERIFY(f.poller->done());
        QCOMPARE(f.finished, 1);
        QVERIFY(f.tick().isEmpty());
        QCOMPARE(f.readings.size(), 4);
        QCOMPARE(f.finished, 1);
    }

    void aCountCountsAModuleOutOfTheTurnAsDone() {
        PollerFixture f({Polled{1, false}, Polled{2, false}}, 0, 1);
        QVERIFY(f.start());
        for (int n = 0; n < 3; ++n) {
            QCOMPARE(f.tick(), identificationRequest(1));
            f.timeOut();
            if (n == 0) {
                QCOMPARE(f.tick(), identificationRequest(2));
                f.answer(identification(2, 2));
            } else if (n == 1) {
                QCOMPARE(f.tick(), readRequest(2, 18, 10));
                f.answer(registers(QList<quint16>(10, 0), 2));
            } else {
                QCOMPARE(f.finished, 0);
                QCOMPARE(f.tick(), readRequest(2, 0, 11));
                f.answer(registers(dataValues(11), 2));
            }
        }
        QCOMPARE(f.poller->status(0), Status::Offline);
        QVERIFY(f.poller->done());
        QCOMPARE(f.finished, 1);
        QVERIFY(!f.poller->polled(0));
    }

    // A port absent at the start is said once and tried again as one that
    // went away; only a name that can never be a line fails the start.
    void aPortAbsentAtTheStartIsTriedAgain() {
        FakePorts ports;
        FakeClock clock;
        LinePoller poller(ports.factory, clock, QStringLiteral("ttyUSB9"),
                          QStringLiteral("/dev/ttyUSB9"), 3, {Polled{1, false}});
        QStringList messages;
        connect(&poller, &LinePoller::message, [&](const QString& t) { messages << t; });
        ports.port().failOpenWith = QStringLiteral("No such file or directory");
        QString error;
        QVERIFY(poller.start(&error));
        QVERIFY(error.isEmpty());
        QVERIFY(poller.lineDown());
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith(QStringLiteral("ttyUSB9: ")), qPrintable(messages[0]));
        QVERIFY2(messages[0].contains(QStringLiteral("/dev/ttyUSB9")), qPrintable(messages[0]));
        QCOMPARE(poller.reopenInterval(), 1000);
        // Nothing is sent while it is away; once it is there, the first
        // request goes out at once.
        const int opens = ports.port().openCalls;
        ports.time.advanceMs(999);
        QVERIFY(ports.port().written.isEmpty());
        QVERIFY(poller.lineDown());
        ports.port().failOpenWith.clear();
        ports.time.advanceMs(1);
        QVERIFY(!poller.lineDown());
        QCOMPARE(ports.port().openCalls - opens, 1);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(ports.port().written.size(), 1);
        QCOMPARE(ports.port().written.first(), identificationRequest(1));
        poller.stop();
    }

    void aNameThatCanBeNoLineFailsTheStart_data() {
        QTest::addColumn<QString>("port");
        QTest::newRow("no host") << "tcp://";
        QTest::newRow("port beyond 65535") << "tcp://host:99999";
        QTest::newRow("a colon and no port") << "mbtcp://host:";
    }
    void aNameThatCanBeNoLineFailsTheStart() {
        QFETCH(QString, port);
        PortFactory ports;
        FakeClock clock;
        LinePoller poller(ports, clock, QStringLiteral("x"), port, 3, {Polled{1, false}});
        QSignalSpy messages(&poller, &LinePoller::message);
        QString error;
        QVERIFY(!poller.start(&error));
        QCOMPARE(error, lineNameFault(port));
        QVERIFY(!error.isEmpty());
        QVERIFY(messages.isEmpty());
        QVERIFY(!poller.lineDown());
    }

    void aLineThatStaysAwayIsTriedLessOften_data() {
        QTest::addColumn<int>("failedTries");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("went down") << 0 << 1000;
        QTest::newRow("fifth try") << 4 << 1000;
        QTest::newRow("sixth try") << 5 << 2000;
        QTest::newRow("then doubling") << 7 << 8000;
        QTest::newRow("up to 30 s") << 9 << 30000;
        QTest::newRow("and no more") << 1000 << 30000;
    }
    void aLineThatStaysAwayIsTriedLessOften() {
        QFETCH(int, failedTries);
        QFETCH(int, delayMs);
        QCOMPARE(LinePoller::reopenDelayMs(failedTries), delayMs);
    }

    void theStartUpGoesAtOnceAndTheIntervalPacesTheReadings() {
        // A minute between readings: the start-up does not wait for it. Each
        // module's identification, system information and first channel data
        // go as soon as the line is free, module 6 (silent) meanwhile tried
        // in its turn; then the interval holds the next read back.
        PollerFixture f({Polled{5, false}, Polled{6, false}}, 60000, 1);
        QString error;
        QVERIFY2(f.poller->start(&error), qPrintable(error));
        QCOMPARE(f.poller->interval(), 60000);
        qsizetype seen = 1;
        auto next = [&] { return f.next(seen); };
        QCOMPARE(f.port().written, QByteArrayList{identificationRequest(5)});
        f.answer(identification(1, 5));
        QCOMPARE(next(), identificationRequest(6));
        f.timeOut();
        QCOMPARE(next(), readRequest(5, 18, 6));
        f.answer(registers(QList<quint16>(6, 0), 5));
        QCOMPARE(next(), identificationRequest(6));
        f.timeOut();
        QCOMPARE(next(), readRequest(5, 0, 8));
        f.answer(registers(dataValues(8), 5));
        QCOMPARE(f.readings.size(), 1);
        // Module 6 has its third try; module 5 has its count.
        QCOMPARE(next(), identificationRequest(6));
        f.timeOut();
        QCOMPARE(f.poller->status(1), Status::Offline);
        QCOMPARE(f.finished, 1);
        f.poller->stop();

        // One module: its reading comes at once, the next a minute on.
        PollerFixture one({Polled{5, false}}, 60000);
        QVERIFY2(one.poller->start(&error), qPrintable(error));
        one.answer(identification(2, 5));
        seen = 1;
        QCOMPARE(one.next(seen), readRequest(5, 18, 10));
        one.answer(registers(QList<quint16>(10, 0), 5));
        QCOMPARE(one.next(seen), readRequest(5, 0, 11));
        one.answer(registers(dataValues(11), 5));
        QCOMPARE(one.readings.size(), 1);
        one.wait(59990);
        QCOMPARE(one.port().written.size(), 3); // the next waits for the interval
        one.wait(20);
        QCOMPARE(one.port().written.size(), 4);
        one.poller->stop();
    }

    void aVanishedPortIsTriedEverySecondUntilItIsBack() {
        PollerFixture f({Polled{1, false}});
        QVERIFY(f.start());
        f.startUp(1, 2);
        QCOMPARE(f.tick(), readRequest(1, 0, 11));
        f.port().failOpenWith = QStringLiteral("No such file or directory");
        f.port().loseDevice(QStringLiteral("设备已不存在"));
        QVERIFY(f.poller->lineDown());
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages[0].startsWith(QStringLiteral("ttyUSB0: ")), qPrintable(f.messages[0]));
        QVERIFY2(f.messages[0].contains(QStringLiteral("设备已不存在")), qPrintable(f.messages[0]));
        // The time-out of the request in flight does not count against the module.
        QVERIFY(!f.poller->master().timeoutRunning());
        // The module cannot answer now: its status says so at once.
        QCOMPARE(f.statuses.last(), qMakePair(quint8(1), Status::LineDown));
        QCOMPARE(f.poller->status(0), Status::LineDown);

        // Nothing goes out while the line is down; one try to open a second,
        // and no further message.
        const int opens = f.port().openCalls;
        const qsizetype written = f.port().written.size();
        f.wait(2500);
        QCOMPARE(f.port().openCalls - opens, 2);
        QCOMPARE(f.port().written.size(), written);
        QCOMPARE(f.messages.size(), 1);
        QCOMPARE(f.counts(1).timeouts, quint64(0));

        // The device is back: polling goes on where it was.
        f.port().failOpenWith.clear();
        f.wait(500);
        QVERIFY(!f.poller->lineDown());
        QCOMPARE(f.messages.size(), 2);
        QVERIFY(f.port().isOpen());
        QCOMPARE(f.tick(), readRequest(1, 0, 11));
        f.answer(registers(dataValues(11)));
        QCOMPARE(f.readings.size(), 1);
        QCOMPARE(f.statuses.last(), qMakePair(quint8(1), Status::Online));
    }

    void aFailedWriteIsALostLineToo() {
        PollerFixture f({Polled{1, false}});
        f.port().failWriteWith = QStringLiteral("Input/output error");
        QVERIFY(f.start()); // its first request cannot be written
        QVERIFY(f.poller->lineDown());
        QCOMPARE(f.messages.size(), 1);
        QCOMPARE(f.poller->counts(0).requests, quint64(0));
        // Down, it writes nothing and says nothing more.
        f.wait(500);
        QVERIFY(f.port().written.isEmpty());
        QCOMPARE(f.messages.size(), 1);
        f.port().failWriteWith.clear();
        f.wait(500);
        QVERIFY(!f.poller->lineDown());
        QCOMPARE(f.tick(), identificationRequest(1));
    }

    void theDemonstrationLineInVirtualTime() {
        // The console's simulated bus, with a module that is not on it.
        sim::ManualScheduler scheduler;
        const auto bus = sim::makeDemoBus(scheduler);
        PortFactory ports;
        sim::addSimulatedBus(ports, *bus);
        FakeClock clock;
        LinePoller poller(
            ports, clock, QStringLiteral("sim"), QStringLiteral("sim"), 3,
            {Polled{1, false}, Polled{17, true}, Polled{99, false}, Polled{200, false}});
        QList<Reading> readings;
        connect(&poller, &LinePoller::reading, [&](const Reading& r) { readings << r; });
        QString error;
        QVERIFY2(poller.start(&error), qPrintable(error));
        // A minute of ticks of 300 ms; a reply that has not come when the
        // time-out of 288 ms is up times out.
        scheduler.advanceMs(200 * 300);
        QCOMPARE(poller.status(2), Status::Offline);
        QCOMPARE(poller.counts(2).timeouts, poller.counts(2).requests);
        // 3 tries in the turn, then one every 17 ticks.
        QVERIFY2(poller.counts(2).requests >= 10 && poller.counts(2).requests <= 14,
                 qPrintable(QString::number(poller.counts(2).requests)));
        const int models[] = {2, 3, 0, 1};
        quint64 total = 0;
        for (int i : {0, 1, 3}) {
            QCOMPARE(poller.status(i), Status::Online);
            QCOMPARE(poller.model(i), models[i]);
            QCOMPARE(poller.counts(i).timeouts, quint64(0));
            QCOMPARE(poller.counts(i).checkErrors, quint64(0));
            QCOMPARE(poller.counts(i).replies, poller.counts(i).requests);
            QCOMPARE(poller.counts(i).readings, poller.counts(i).requests - 2);
            total += poller.counts(i).requests;
        }
        // The modules that answer have a request at every tick of the minute,
        // besides their start-ups (which go at the line's pace); the tries of
        // the missing one take none of their turns.
        QVERIFY2(total >= 200, qPrintable(QString::number(total)));
        int perModule[256] = {};
        for (const Reading& r : readings) {
            ++perModule[r.address];
            QCOMPARE(r.aux.has_value(), r.address == 17);
            // The simulated modules sit near room temperature, in tenths.
            for (int c = 0; c < 8; ++c)
                QVERIFY2(r.channels[size_t(c)] > 100 && r.channels[size_t(c)] < 400,
                         qPrintable(QString::number(r.channels[size_t(c)])));
        }
        // The three modules that answer share the line evenly.
        QVERIFY(qAbs(perModule[1] - perModule[17]) <= 1);
        QVERIFY(qAbs(perModule[1] - perModule[200]) <= 1);
    }

    void aPseudoTerminalThatVanishesAndComesBack() {
        // The simulator on a pseudo-terminal, reached through a link as a
        // udev rule would name an adapter.
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyQRX"));
        sim::RealTimeScheduler scheduler;
        const auto bus = sim::makeDemoBus(scheduler);
        auto line = std::make_unique<sim::TtyLine>(*bus);
        QString error;
        QVERIFY2(line->openPty(9600, &error), qPrintable(error));
        QVERIFY(QFile::link(line->path(), link));

        PortFactory ports; // a device path: the serial port
        SystemClock clock;
        LinePoller poller(ports, clock, QStringLiteral("ttyQRX"), link, 3, {Polled{1, false}}, 100);
        QList<Reading> readings;
        QStringList messages;
        connect(&poller, &LinePoller::reading, [&](const Reading& r) { readings << r; });
        connect(&poller, &LinePoller::message, [&](const QString& t) { messages << t; });
        QVERIFY2(poller.start(&error), qPrintable(error));
        QVERIFY(QTest::qWaitFor([&] { return readings.size() >= 3; }, 5000));

        // The other end closes and its name goes, as udev removes the link
        // of an adapter pulled out (a dangling link could meet another
        // program's new terminal of the same number): one message, and the
        // reading stops.
        line.reset();
        QFile::remove(link);
        QVERIFY(QTest::qWaitFor([&] { return poller.lineDown(); }, 3000));
        QTest::qWait(2200);
        QVERIFY2(messages.size() == 1, qPrintable(messages.join(QLatin1Char('\n'))));
        const qsizetype before = readings.size();
        QTest::qWait(300);
        QCOMPARE(readings.size(), before);

        // A new device appears under the same name: polling resumes.
        line = std::make_unique<sim::TtyLine>(*bus);
        QVERIFY2(line->openPty(9600, &error), qPrintable(error));
        QVERIFY(QFile::link(line->path(), link));
        QVERIFY(QTest::qWaitFor([&] { return !poller.lineDown(); }, 2000));
        QCOMPARE(messages.size(), 2);
        QVERIFY(QTest::qWaitFor([&] { return readings.size() >= before + 3; }, 3000));
        QCOMPARE(poller.counts(0).timeouts, quint64(0));
        poller.stop();
    }
};

QTEST_GUILESS_MAIN(PollerTest)
#include "tst_poller.moc"
