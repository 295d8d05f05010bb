// Writes through the headless poller: each goes at the next turn, before
// the next data read and never while an exchange is on the line, then what
// it changed is read back and compared; the module's refusal named; no
// answer, a damaged answer, a read-back that differs; the order of writes;
// a line that is down; the set temperatures read for a module that has
// them written. On a fake port, tick by tick and with the poller's own time.
#include "controllers/poller.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeport.h"
#include "tests/support/frames.h"
#include "transport/portfactory.h"

#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using namespace qrx::test;
using Write = LinePoller::Write;
using Outcome = LinePoller::WriteOutcome;
using Result = LinePoller::WriteResult;

Q_DECLARE_METATYPE(qrx::LinePoller::WriteOutcome)
Q_DECLARE_METATYPE(qrx::LinePoller::Write::Kind)

namespace {

const char* const ModelIds[] = {"", "CCIQRX2800CONM", "CCIQRX5600CONM", "CCEQRX5600MVLM"};

QByteArray identification(int model, quint8 address) {
    QByteArray r;
    r.append(char(address)).append(char(0x11)).append(char(0x10));
    r.append(ModelIds[model]).append(char(1)).append(char(2));
    return r;
}

QByteArray registers(const QList<quint16>& values, quint8 address) {
    QByteArray r;
    r.append(char(address)).append(char(3)).append(char(values.size() * 2));
    for (quint16 v : values)
        r.append(char(v >> 8)).append(char(v & 0xFF));
    return r;
}

QByteArray request(quint8 address, const char* pduHex) {
    return withCrc(QByteArray(1, char(address)) + hex(pduHex));
}

// A module's outputs and enables, as its replies say them.
struct ModuleBits {
    std::array<bool, 9> outputs{};
    std::array<bool, 9> enables{};
    quint16 setpoint = 300;

    // Coils 0..8: the console's output read.
    QByteArray outputsReply(quint8 address) const {
        int bits = 0;
        for (int i = 0; i < 9; ++i)
            bits |= int(outputs[size_t(i)]) << i;
        QByteArray r;
        r.append(char(address)).append(char(1)).append(char(2));
        r.append(char(bits & 0xFF)).append(char(bits >> 8));
        return r;
    }
    // Channel data of model 2: registers 0..10, the enables in 8 and 10.
    QByteArray dataReply(quint8 address) const {
        QList<quint16> v(11, 250);
        v[8] = quint16(int(enables[7]) << 14 | int(enables[8]) << 15);
        v[9] = 0;
        int word = 0;
        for (int i = 0; i < 9; ++i)
            word |= int(outputs[size_t(i)]) << i;
        for (int c = 0; c < 7; ++c)
            word |= int(enables[size_t(c)]) << (9 + c);
        v[10] = quint16(word);
        return registers(v, address);
    }
};

struct Fixture {
    FakePorts ports;
    FakeClock clock;
    std::unique_ptr<LinePoller> poller;
    QList<QPair<quint8, Result>> results;
    qsizetype taken = 0; // requests tick() returned

    explicit Fixture(const QList<LinePoller::PolledModule>& modules, int intervalMs = 0) {
        poller =
            std::make_unique<LinePoller>(ports.factory, clock, QStringLiteral("kiln"),
                                         QStringLiteral("/dev/ttyUSB0"), 3, modules, intervalMs);
        QObject::connect(poller.get(), &LinePoller::written,
                         [this](quint8 a, const Result& r) { results << qMakePair(a, r); });
    }
    FakePort& port() { return ports.port(); }
    // Starts polling as the program does: the first request goes out at once.
    bool start() {
        QString error;
        return poller->start(&error);
    }
    // The next request of the poller: one it wrote that no tick returned
    // yet, or the line's time up to the next it writes, at most a turn (the
    // interval, or the console's tick of 300 ms at 9600 baud; twice the reply
    // time-out where that is longer). Empty when nothing was written.
    QByteArray tick() {
        if (port().written.size() <= taken) {
            const int turn = poller->interval() > 0 ? poller->interval() : 300;
            ports.nextWrite(port(), qMax(turn, 2 * poller->master().timeout()));
        }
        return port().written.size() > taken ? port().written[taken++] : QByteArray();
    }
    void answer(const QByteArray& message) { port().receive(withCrc(message)); }
    void timeOut() { ports.time.advanceMs(poller->master().timeout()); }
    // Identification, system information and the first channel data.
    void startUp(quint8 address, int model) {
        QCOMPARE(tick(), request(address, "11"));
        answer(identification(model, address));
        QVERIFY(!tick().isEmpty());
        answer(registers(QList<quint16>(model == 1 ? 6 : 10, 0), address));
        QVERIFY(!tick().isEmpty());
        answer(registers(QList<quint16>(model == 2 ? 11 : model == 3 ? 12 : 8, 0), address));
    }
};

} // namespace

class PollerWritesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each kind of write, and what the module makes of it: the write and
    // its check as they go on the line, the outcome and its words.
    void aWriteIsCheckedByReadingItBack_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<Write::Kind>("kind");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("write"); // PDU in hex
        QTest::addColumn<QString>("echo");     // "echo", "refuse 02", "none", "damaged"
        QTest::addColumn<QByteArray>("check"); // PDU of the read-back, empty: none
        QTest::addColumn<QString>("holds");    // "asked", "other", "refuse 04", "none", "damaged"
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("reason");

        const Write::Kind out = Write::Kind::Output;
        const Write::Kind en = Write::Kind::Enable;
        const Write::Kind sp = Write::Kind::Setpoint;
        QTest::newRow("output 0 on")
            << 2 << out << 0 << 1 << QByteArray("050000FF00") << "echo" << QByteArray("0100000009")
            << "asked" << Outcome::Done << "已写入并回读核对";
        QTest::newRow("output 8 off, model 1")
            << 1 << out << 8 << 0 << QByteArray("0500080000") << "echo" << QByteArray("0100000009")
            << "asked" << Outcome::Done << "已写入并回读核对";
        QTest::newRow("output read back otherwise")
            << 2 << out << 3 << 1 << QByteArray("050003FF00") << "echo" << QByteArray("0100000009")
            << "other" << Outcome::Failed << "回读为 OFF，与所写 ON 不符";
        QTest::newRow("output refused by the module")
            << 2 << out << 5 << 1 << QByteArray("050005FF00") << "refuse 02" << QByteArray() << ""
            << Outcome::Refused << "模块拒绝：非法数据地址（异常码 02）";
        QTest::newRow("output busy")
            << 2 << out << 5 << 0 << QByteArray("0500050000") << "refuse 06" << QByteArray() << ""
            << Outcome::Refused << "模块拒绝：从站设备忙（异常码 06）";
        QTest::newRow("no answer, taken all the same")
            << 2 << out << 1 << 1 << QByteArray("050001FF00") << "none" << QByteArray("0100000009")
            << "asked" << Outcome::Done << "写入的应答未收到，回读与所写相符";
        QTest::newRow("no answer, not taken")
            << 2 << out << 1 << 1 << QByteArray("050001FF00") << "none" << QByteArray("0100000009")
            << "other" << Outcome::TimedOut << "模块无应答（超时），回读仍为 OFF：未写入";
        QTest::newRow("no answer at all")
            << 2 << out << 1 << 1 << QByteArray("050001FF00") << "none" << QByteArray("0100000009")
            << "none" << Outcome::TimedOut << "模块无应答（超时）";
        QTest::newRow("a damaged answer, taken")
            << 2 << out << 2 << 1 << QByteArray("050002FF00") << "damaged"
            << QByteArray("0100000009") << "asked" << Outcome::Done
            << "写入的应答校验错误，回读与所写相符";
        QTest::newRow("the read-back refused")
            << 2 << out << 2 << 1 << QByteArray("050002FF00") << "echo" << QByteArray("0100000009")
            << "refuse 04" << Outcome::Failed
            << "模块已确认写入，回读被拒绝（模块拒绝：从站设备故障（异常码 04）），未能核对";
        QTest::newRow("the read-back unanswered")
            << 2 << out << 2 << 1 << QByteArray("050002FF00") << "echo" << QByteArray("0100000009")
            << "none" << Outcome::TimedOut << "模块已确认写入，回读无应答（超时），未能核对";
        QTest::newRow("the read-back damaged")
            << 2 << out << 2 << 1 << QByteArray("050002FF00") << "echo" << QByteArray("0100000009")
            << "damaged" << Outcome::Failed << "回读的应答校验错误，未能核对";
        // Enables: coil 36 + N; read back from the channel data of model 2
        // (channels 0..6 in register 10, 7 and 8 in register 8).
        QTest::newRow("enable 0 on")
            << 2 << en << 0 << 1 << QByteArray("050024FF00") << "echo" << QByteArray("030000000B")
            << "asked" << Outcome::Done << "已写入并回读核对";
        QTest::newRow("enable 8 on")
            << 2 << en << 8 << 1 << QByteArray("05002CFF00") << "echo" << QByteArray("030000000B")
            << "asked" << Outcome::Done << "已写入并回读核对";
        QTest::newRow("enable 7 read back otherwise")
            << 2 << en << 7 << 1 << QByteArray("05002BFF00") << "echo" << QByteArray("030000000B")
            << "other" << Outcome::Failed << "回读为 OFF，与所写 ON 不符";
        // Model 1 reports no enables: the module's answer is all there is.
        QTest::newRow("enable on model 1")
            << 1 << en << 2 << 1 << QByteArray("050026FF00") << "echo" << QByteArray() << ""
            << Outcome::Done << "模块已确认写入（此型号不报告控制使能，无法回读核对）";
        QTest::newRow("enable on model 1, no answer")
            << 1 << en << 2 << 0 << QByteArray("0500260000") << "none" << QByteArray() << ""
            << Outcome::TimedOut << "模块无应答（超时）：写入未确认";
        // Set temperatures: register 0x0200 + N with function 6, read back.
        QTest::newRow("setpoint 3")
            << 2 << sp << 3 << 250 << QByteArray("06020300FA") << "echo" << QByteArray("0302030001")
            << "asked" << Outcome::Done << "已写入并回读核对";
        QTest::newRow("setpoint 7 negative")
            << 1 << sp << 7 << -5 << QByteArray("060207FFFB") << "echo" << QByteArray("0302070001")
            << "asked" << Outcome::Done << "已写入并回读核对";
        QTest::newRow("setpoint read back otherwise")
            << 2 << sp << 0 << 250 << QByteArray("06020000FA") << "echo" << QByteArray("0302000001")
            << "other" << Outcome::Failed << "回读为 300，与所写 250 不符";
        QTest::newRow("setpoint refused")
            << 2 << sp << 0 << 9999 << QByteArray("060200270F") << "refuse 03" << QByteArray() << ""
            << Outcome::Refused << "模块拒绝：非法数据值（异常码 03）";
    }
    void aWriteIsCheckedByReadingItBack() {
        QFETCH(int, model);
        QFETCH(Write::Kind, kind);
        QFETCH(int, index);
        QFETCH(int, value);
        QFETCH(QByteArray, write);
        QFETCH(QString, echo);
        QFETCH(QByteArray, check);
        QFETCH(QString, holds);
        QFETCH(Outcome, outcome);
        QFETCH(QString, reason);

        Fixture f({{1, false}});
        QVERIFY(f.start());
        f.startUp(1, model);
        ModuleBits module;
        QVERIFY(f.poller->queueWrite(1, Write{kind, index, qint16(value), 42}));
        QCOMPARE(f.poller->writesPending(), 1);
        // The write at the next tick, in place of the channel data.
        QCOMPARE(f.tick(), request(1, write.constData()));
        // An exception reply to a request (PDU in hex): "refuse 02".
        auto refusal = [](const QByteArray& pdu, const QString& what) {
            return QByteArray(1, char(1)) + char(quint8(hex(pdu.constData())[0]) | 0x80) +
                   char(what.section(' ', 1).toInt(nullptr, 16));
        };
        if (echo == QLatin1String("echo") || echo == QLatin1String("damaged")) {
            // The module takes the write: its state changes.
            if (kind == Write::Kind::Output)
                module.outputs[size_t(index)] = value != 0;
            else if (kind == Write::Kind::Enable)
                module.enables[size_t(index)] = value != 0;
            else
                module.setpoint = quint16(value);
            QByteArray reply = withCrc(QByteArray(1, char(1)) + hex(write.constData()));
            if (echo == QLatin1String("damaged"))
                reply[reply.size() - 1] = char(reply[reply.size() - 1] ^ 0x55);
            f.port().receive(reply);
        } else if (echo.startsWith(QLatin1String("refuse"))) {
            f.answer(refusal(write, echo));
        } else {
            // Taken all the same when the check finds it so.
            if (holds == QLatin1String("asked"))
                module.outputs[size_t(index)] = value != 0;
            f.timeOut();
        }
        if (!check.isEmpty()) {
            QVERIFY(f.results.isEmpty());
            QCOMPARE(f.tick(), request(1, check.constData()));
            QByteArray reply = kind == Write::Kind::Output   ? module.outputsReply(1)
                               : kind == Write::Kind::Enable ? module.dataReply(1)
                                                             : registers({module.setpoint}, 1);
            if (holds == QLatin1String("other")) {
                ModuleBits before;
                reply = kind == Write::Kind::Output   ? before.outputsReply(1)
                        : kind == Write::Kind::Enable ? before.dataReply(1)
                                                      : registers({before.setpoint}, 1);
            }
            if (holds == QLatin1String("none")) {
                f.timeOut();
            } else if (holds.startsWith(QLatin1String("refuse"))) {
                f.answer(refusal(check, holds));
            } else {
                QByteArray framed = withCrc(reply);
                if (holds == QLatin1String("damaged"))
                    framed[framed.size() - 1] = char(framed[framed.size() - 1] ^ 0x55);
                f.port().receive(framed);
            }
        }
        QCOMPARE(f.results.size(), 1);
        const Result r = f.results[0].second;
        QCOMPARE(f.results[0].first, quint8(1));
        QCOMPARE(r.write.id, quint64(42));
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(r.reason, reason);
        QCOMPARE(f.poller->writesPending(), 0);
        // The channel data again at the next tick.
        QCOMPARE(f.tick().mid(1, 3), hex("030000"));
    }

    // Writes go in the order they came, whichever module they are for, each
    // checked before the next; the modules' reads go on after them.
    void writesGoInTheOrderTheyCame() {
        Fixture f({{1, false}, {2, false}});
        QVERIFY(f.start());
        f.startUp(1, 2);
        f.startUp(2, 1);
        QVERIFY(f.poller->queueWrite(2, Write{Write::Kind::Output, 4, 1, 1}));
        QVERIFY(f.poller->queueWrite(1, Write{Write::Kind::Setpoint, 1, 200, 2}));
        QVERIFY(f.poller->queueWrite(2, Write{Write::Kind::Output, 4, 0, 3}));
        QVERIFY(!f.poller->queueWrite(9, Write{Write::Kind::Output, 0, 1, 4}));
        QCOMPARE(f.poller->writesPending(), 3);
        ModuleBits two;
        QCOMPARE(f.tick(), request(2, "050004FF00"));
        f.answer(QByteArray(1, char(2)) + hex("050004FF00"));
        two.outputs[4] = true;
        QCOMPARE(f.tick(), request(2, "0100000009"));
        f.answer(two.outputsReply(2));
        QCOMPARE(f.tick(), request(1, "06020100C8"));
        f.answer(QByteArray(1, char(1)) + hex("06020100C8"));
        QCOMPARE(f.tick(), request(1, "0302010001"));
        f.answer(registers({200}, 1));
        QCOMPARE(f.tick(), request(2, "0500040000"));
        f.answer(QByteArray(1, char(2)) + hex("0500040000"));
        two.outputs[4] = false;
        QCOMPARE(f.tick(), request(2, "0100000009"));
        f.answer(two.outputsReply(2));
        QCOMPARE(f.results.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(f.results[i].second.write.id, quint64(i + 1));
            QCOMPARE(f.results[i].second.outcome, Outcome::Done);
        }
        QCOMPARE(f.results[1].second.readBack, std::optional<qint16>(200));
        QCOMPARE(f.poller->setpoints(0)[1], std::optional<qint16>(200));
        // Then the turn goes on: both modules' channel data.
        QCOMPARE(f.tick().mid(1, 3), hex("030000"));
        QCOMPARE(f.tick().mid(1, 3), hex("030000"));
    }

    // On the line's own time: a write queued while a read is on the line
    // waits for its end, then goes at once, however long the interval.
    void aWriteWaitsForTheExchangeThenGoesAtOnce() {
        Fixture f({{1, false}}, 60000);
        QString error;
        QVERIFY2(f.poller->start(&error), qPrintable(error));
        QCOMPARE(f.port().written.value(0), request(1, "11"));
        f.answer(identification(2, 1));
        QVERIFY(!f.ports.nextWrite(f.port(), 1000).isEmpty());
        f.answer(registers(QList<quint16>(10, 0), 1));
        QVERIFY(!f.ports.nextWrite(f.port(), 1000).isEmpty());
        // The first channel data is on the line: the write waits.
        QVERIFY(f.poller->queueWrite(1, Write{Write::Kind::Output, 0, 1, 7}));
        f.ports.time.advanceMs(50);
        QCOMPARE(f.port().written.size(), 3);
        f.answer(ModuleBits{}.dataReply(1));
        // The next read is a minute away; the write goes now.
        QCOMPARE(f.ports.nextWrite(f.port(), 50), request(1, "050000FF00"));
        QCOMPARE(f.port().written.last(), request(1, "050000FF00"));
        f.answer(QByteArray(1, char(1)) + hex("050000FF00"));
        QCOMPARE(f.ports.nextWrite(f.port(), 50), request(1, "0100000009"));
        QCOMPARE(f.port().written.last(), request(1, "0100000009"));
        ModuleBits on;
        on.outputs[0] = true;
        f.answer(on.outputsReply(1));
        QCOMPARE(f.results.size(), 1);
        QCOMPARE(f.results[0].second.outcome, Outcome::Done);
        // And nothing more until the interval's read is due.
        f.ports.time.advanceMs(30000);
        QCOMPARE(f.port().written.size(), 5);
        f.poller->stop();
    }

    // A line that is down takes no write: answered at once, nothing
    // written; one lost with writes queued answers them all.
    void aLineDownSendsNoWrite() {
        Fixture f({{1, false}, {2, false}});
        QVERIFY(f.start());
        f.startUp(1, 2);
        f.startUp(2, 2);
        QVERIFY(f.poller->queueWrite(1, Write{Write::Kind::Output, 0, 1, 1}));
        QVERIFY(f.poller->queueWrite(2, Write{Write::Kind::Output, 0, 1, 2}));
        QCOMPARE(f.tick(), request(1, "050000FF00"));
        f.port().loseDevice(QStringLiteral("设备已拔出"));
        QVERIFY(QTest::qWaitFor([&] { return f.poller->lineDown(); }, 2000));
        QCOMPARE(f.results.size(), 2);
        QCOMPARE(f.results[0].second.outcome, Outcome::Failed);
        QCOMPARE(f.results[0].second.reason, QStringLiteral("线路断开，写入是否生效未知"));
        QCOMPARE(f.results[1].second.outcome, Outcome::NotSent);
        QCOMPARE(f.results[1].second.reason, QStringLiteral("线路断开"));
        const qsizetype written = f.port().written.size();
        QVERIFY(f.poller->lineDown());
        QVERIFY(f.poller->queueWrite(1, Write{Write::Kind::Enable, 0, 1, 3}));
        QVERIFY(f.tick().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return f.results.size() == 3; }, 2000));
        QCOMPARE(f.results[2].second.outcome, Outcome::NotSent);
        QCOMPARE(f.results[2].second.write.id, quint64(3));
        QCOMPARE(f.port().written.size(), written);
        QCOMPARE(f.poller->writesPending(), 0);
    }

    // A module whose set temperatures may be written has them read once it
    // has started, in its turn.
    void theSetTemperaturesAreReadInTheModulesTurn() {
        Fixture f({{1, false}});
        QSignalSpy read(f.poller.get(), &LinePoller::setpointsRead);
        f.poller->readSetpoints(1);
        QVERIFY(f.start());
        f.startUp(1, 2);
        QCOMPARE(f.tick(), request(1, "0302000008"));
        f.answer(registers({300, 325, 350, 375, 400, 425, 450, quint16(-20)}, 1));
        QCOMPARE(read.size(), 1);
        QCOMPARE(f.poller->setpoints(0)[1], std::optional<qint16>(325));
        QCOMPARE(f.poller->setpoints(0)[7], std::optional<qint16>(-20));
        // Then the channel data, the set temperatures again a minute on.
        QCOMPARE(f.tick().mid(1, 3), hex("030000"));
        f.answer(ModuleBits{}.dataReply(1));
        QCOMPARE(f.tick().mid(1, 3), hex("030000"));
    }
};

QTEST_GUILESS_MAIN(PollerWritesTest)
#include "tst_pollerwrites.moc"
