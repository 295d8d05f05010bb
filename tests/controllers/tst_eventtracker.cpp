// The event tracker: a module's first state as its baseline, each change of
// an alarm bit or input as one event, loss and return of communication,
// modules kept apart, the conditions in force, and the bits as the console's
// own decoder puts them into the module state.
#include "controllers/eventtracker.h"
#include "protocol/consolereplies.h"
#include "tests/support/frames.h"

#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using namespace qrx::test;
using Kind = ModuleEvent::Kind;

namespace {

const QString Line = QStringLiteral("ttyUSB0");
const QDateTime T0 = QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0));

// A state whose DIState has the given bits set.
ModuleValues withBits(std::initializer_list<int> bits) {
    ModuleValues v;
    for (int b : bits)
        v.DIState[size_t(b)] = 1;
    return v;
}

// What the tracker said, as "kind channel state" per event.
struct Heard {
    EventTracker tracker;
    QList<ModuleEvent> events;
    Heard() {
        QObject::connect(&tracker, &EventTracker::event,
                         [this](const ModuleEvent& e) { events << e; });
    }
    QStringList take() {
        QStringList out;
        for (const ModuleEvent& e : std::as_const(events))
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(e.address)
                       .arg(eventKindName(e.kind))
                       .arg(e.channel)
                       .arg(eventStateName(e.raised));
        events.clear();
        return out;
    }
};

} // namespace

class TestEventTracker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void baselineRaisesWhatIsActive_data();
    void baselineRaisesWhatIsActive();
    void eachChangeIsOneEvent();
    void stateWithoutInputsChangesNothing();
    void communication();
    void silentModuleKeepsItsBits();
    void modulesAreKeptApart();
    void activeConditions();
    void decodedReplyBits_data();
    void decodedReplyBits();
    void names();
};

void TestEventTracker::baselineRaisesWhatIsActive_data() {
    QTest::addColumn<QList<int>>("bits");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("nothing active") << QList<int>{} << QStringList{};
    QTest::newRow("upper alarm of channel 0") << QList<int>{0} << QStringList{"1 upper 0 raised"};
    QTest::newRow("lower alarm of channel 7") << QList<int>{15} << QStringList{"1 lower 7 raised"};
    QTest::newRow("input 3") << QList<int>{19} << QStringList{"1 input 3 raised"};
    QTest::newRow("several, in bit order")
        << QList<int>{16, 3, 11}
        << QStringList{"1 upper 3 raised", "1 lower 3 raised", "1 input 0 raised"};
}

void TestEventTracker::baselineRaisesWhatIsActive() {
    QFETCH(QList<int>, bits);
    QFETCH(QStringList, events);
    Heard h;
    ModuleValues v;
    for (int b : bits)
        v.DIState[size_t(b)] = 1;
    h.tracker.update(T0, Line, 1, v, true);
    QCOMPARE(h.take(), events);
    // The same state again is no news.
    h.tracker.update(T0.addSecs(1), Line, 1, v, true);
    QCOMPARE(h.take(), QStringList{});
    QCOMPARE(h.tracker.eventCount(), quint64(events.size()));
}

void TestEventTracker::eachChangeIsOneEvent() {
    Heard h;
    h.tracker.update(T0, Line, 1, withBits({2}), true);
    h.take();
    h.tracker.update(T0.addSecs(1), Line, 1, withBits({2, 9, 17}), true);
    QCOMPARE(h.take(), (QStringList{"1 lower 1 raised", "1 input 1 raised"}));
    h.tracker.update(T0.addSecs(2), Line, 1, withBits({9}), true);
    QCOMPARE(h.take(), (QStringList{"1 upper 2 cleared", "1 input 1 cleared"}));
    // The time is the reply's, the line and address the module's.
    h.tracker.update(T0.addSecs(3), Line, 1, withBits({}), true);
    QCOMPARE(h.events.size(), 1);
    QCOMPARE(h.events[0].time, T0.addSecs(3));
    QCOMPARE(h.events[0].line, Line);
    QCOMPARE(h.events[0].kind, Kind::LowerAlarm);
    QCOMPARE(h.events[0].channel, 1);
    QVERIFY(!h.events[0].raised);
    // A value other than 1 in the state counts as set, and no change.
    h.take();
    ModuleValues odd;
    odd.DIState[4] = 0xFF;
    h.tracker.update(T0.addSecs(4), Line, 1, odd, true);
    QCOMPARE(h.take(), QStringList{"1 upper 4 raised"});
    ModuleValues one;
    one.DIState[4] = 1;
    h.tracker.update(T0.addSecs(5), Line, 1, one, true);
    QCOMPARE(h.take(), QStringList{});
}

void TestEventTracker::stateWithoutInputsChangesNothing() {
    Heard h;
    // Before any inputs: not a baseline either.
    h.tracker.update(T0, Line, 1, withBits({0}), false);
    QCOMPARE(h.take(), QStringList{});
    h.tracker.update(T0, Line, 1, withBits({1}), true);
    QCOMPARE(h.take(), QStringList{"1 upper 1 raised"});
    // A channel-only reply of a model 1 module leaves DIState as it was.
    h.tracker.update(T0, Line, 1, withBits({}), false);
    QCOMPARE(h.take(), QStringList{});
    QCOMPARE(h.tracker.active().size(), 1);
}

void TestEventTracker::communication() {
    Heard h;
    // A first answer is no event.
    h.tracker.communication(T0, Line, 1, true);
    QCOMPARE(h.take(), QStringList{});
    h.tracker.communication(T0.addSecs(1), Line, 1, false);
    QCOMPARE(h.take(), QStringList{"1 communication -1 raised"});
    h.tracker.communication(T0.addSecs(2), Line, 1, false);
    QCOMPARE(h.take(), QStringList{});
    h.tracker.communication(T0.addSecs(3), Line, 1, true);
    QCOMPARE(h.take(), QStringList{"1 communication -1 cleared"});
    // A module that never answered: its first news is a loss.
    h.tracker.communication(T0, Line, 2, false);
    QCOMPARE(h.take(), QStringList{"2 communication -1 raised"});
    QCOMPARE(h.tracker.active().size(), 1);
    QCOMPARE(h.tracker.active()[0].time, T0);
}

void TestEventTracker::silentModuleKeepsItsBits() {
    Heard h;
    h.tracker.update(T0, Line, 1, withBits({0, 16}), true);
    h.tracker.communication(T0.addSecs(1), Line, 1, false);
    h.take();
    // Back with input 0 still on, the upper alarm gone, a lower alarm new.
    h.tracker.communication(T0.addSecs(2), Line, 1, true);
    h.tracker.update(T0.addSecs(2), Line, 1, withBits({8, 16}), true);
    QCOMPARE(h.take(),
             (QStringList{"1 communication -1 cleared", "1 upper 0 cleared", "1 lower 0 raised"}));
}

void TestEventTracker::modulesAreKeptApart() {
    Heard h;
    h.tracker.update(T0, Line, 1, withBits({0}), true);
    h.tracker.update(T0, Line, 2, withBits({0}), true);
    h.tracker.update(T0, QStringLiteral("other"), 1, withBits({0}), true);
    QCOMPARE(h.events.size(), 3);
    QCOMPARE(h.events[2].line, QStringLiteral("other"));
    h.take();
    // Module 2 clearing its bit says nothing about module 1.
    h.tracker.update(T0.addSecs(1), Line, 2, withBits({}), true);
    QCOMPARE(h.take(), QStringList{"2 upper 0 cleared"});
    h.tracker.update(T0.addSecs(1), Line, 1, withBits({0}), true);
    QCOMPARE(h.take(), QStringList{});
}

void TestEventTracker::activeConditions() {
    Heard h;
    h.tracker.update(T0, Line, 3, withBits({18}), true);
    h.tracker.update(T0, Line, 1, withBits({5}), true);
    h.tracker.update(T0.addSecs(4), Line, 1, withBits({5, 12}), true);
    h.tracker.communication(T0.addSecs(6), Line, 1, false);
    const QList<ModuleEvent> active = h.tracker.active();
    QCOMPARE(active.size(), 4);
    // By address, then upper, lower, inputs, communication; each with the
    // time it was raised.
    QCOMPARE(active[0].address, quint8(1));
    QCOMPARE(active[0].kind, Kind::UpperAlarm);
    QCOMPARE(active[0].channel, 5);
    QCOMPARE(active[0].time, T0);
    QCOMPARE(active[1].kind, Kind::LowerAlarm);
    QCOMPARE(active[1].channel, 4);
    QCOMPARE(active[1].time, T0.addSecs(4));
    QCOMPARE(active[2].kind, Kind::Communication);
    QCOMPARE(active[2].time, T0.addSecs(6));
    QCOMPARE(active[3].address, quint8(3));
    QCOMPARE(active[3].kind, Kind::Input);
    QCOMPARE(active[3].channel, 2);
    // A module forgotten leaves the list and starts from a new baseline.
    h.tracker.forget(Line, 1);
    QCOMPARE(h.tracker.active().size(), 1);
    h.take();
    h.tracker.update(T0.addSecs(7), Line, 1, withBits({5}), true);
    QCOMPARE(h.take(), QStringList{"1 upper 5 raised"});
}

void TestEventTracker::decodedReplyBits_data() {
    // Channel data of a model 3 module (12 registers) as it comes off the
    // line, with registers 8 and 9 set; the events of its first state.
    QTest::addColumn<quint16>("reg8");
    QTest::addColumn<quint16>("reg9");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("none") << quint16(0x0005) << quint16(0) << QStringList{};
    // Register 9: high byte = upper alarms 0..7, low byte = lower alarms.
    QTest::newRow("upper 0") << quint16(0) << quint16(0x0100) << QStringList{"9 upper 0 raised"};
    QTest::newRow("upper 7, lower 1")
        << quint16(0) << quint16(0x8002) << QStringList{"9 upper 7 raised", "9 lower 1 raised"};
    // Register 8: inputs 0..2 in bits 5..7, input 3 in bit 8.
    QTest::newRow("inputs 0 and 3")
        << quint16(0x0125) << quint16(0) << QStringList{"9 input 0 raised", "9 input 3 raised"};
    QTest::newRow("input 2") << quint16(0x0080) << quint16(0) << QStringList{"9 input 2 raised"};
}

void TestEventTracker::decodedReplyBits() {
    QFETCH(quint16, reg8);
    QFETCH(quint16, reg9);
    QFETCH(QStringList, events);
    QByteArray reply = hex("090318");
    for (int r = 0; r < 12; ++r) {
        const quint16 v = r == 8 ? reg8 : r == 9 ? reg9 : quint16(200 + r);
        reply.append(char(v >> 8)).append(char(v & 0xFF));
    }
    const ConsoleReply decoded = decodeConsoleReply(reply, 0, 3);
    ModuleState state;
    const unsigned what = state.apply(decoded.value);
    Heard h;
    h.tracker.update(T0, Line, 9, state.values(), what & ModuleState::Inputs);
    QCOMPARE(h.take(), events);
}

void TestEventTracker::names() {
    QCOMPARE(eventKindName(Kind::UpperAlarm), QStringLiteral("upper"));
    QCOMPARE(eventKindName(Kind::LowerAlarm), QStringLiteral("lower"));
    QCOMPARE(eventKindName(Kind::Input), QStringLiteral("input"));
    QCOMPARE(eventKindName(Kind::Communication), QStringLiteral("communication"));
    QCOMPARE(eventKindText(Kind::UpperAlarm), QStringLiteral("上限报警"));
    QCOMPARE(eventKindText(Kind::Communication), QStringLiteral("通信中断"));
    QCOMPARE(eventStateName(true), QStringLiteral("raised"));
    QCOMPARE(eventStateName(false), QStringLiteral("cleared"));
    QCOMPARE(eventStateText(false), QStringLiteral("消除"));
}

QTEST_GUILESS_MAIN(TestEventTracker)
#include "tst_eventtracker.moc"
