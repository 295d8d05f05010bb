// The simulated line: wire timing, which module answers what, bad input,
// settings that take effect after the reply, and fault injection.
#include "protocol/checks.h"
#include "sim/demobus.h"
#include "sim/simbus.h"
#include "tests/sim/simtest.h"

#include <QTest>

using namespace qrx::sim;
using qrx::crc16;
using namespace qrx::sim::test;

namespace {

// Address 1, function 0x11 (report slave id), with no CRC or LRC; rtuFrame or asciiFrame wraps it.
const QByteArray kIdRequest = hex("0111");

// Builds the unframed identification reply: address, 0x11, a byte count of 0x10, the text, then
// bytes 1 and 2. The count matches only for 14-character texts, which all the callers pass.
QByteArray idReply(quint8 address, const char* text) {
    return QByteArray(1, char(address)) + hex("1110") + text + hex("0102");
}

// Members are built in declaration order, so the bus gets a constructed clock and the listener a
// constructed bus; they are destroyed in reverse, listener first and clock last.
struct DemoLine {
    ManualScheduler clock;
    SimBus bus{clock};
    Listener heard{bus};
    DemoLine() { addDemoModules(bus); }

    // Sends and lets the line run for `ms`.
    void send(const QByteArray& frame, int baud = 9600, qint64 ms = 200, char parity = 'N') {
        // The transmit only schedules; advancing the manual clock is what delivers the request and
        // any reply timed within the window.
        bus.transmit(line(baud, parity), frame);
        clock.advanceMs(ms);
    }
};

} // namespace

class SimBusTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aReplyComesWhenItsLastByteWouldBeOffTheWire_data() {
        QTest::addColumn<int>("baud");
        for (const int b : kModuleBauds)
            QTest::addRow("%d", b) << b;
    }
    // A single module at the given baud answers an 8-register read, and the test pins the exact
    // microsecond each part of the 21-byte reply arrives.
    void aReplyComesWhenItsLastByteWouldBeOffTheWire() {
        QFETCH(int, baud);
        ManualScheduler clock;
        SimBus bus(clock);
        ModuleConfig c;
        c.baud = baud;
        bus.addModule(c);
        Listener heard(bus);

        const QByteArray request = rtuFrame(hex("010300000008"));
        bus.transmit(line(baud), request);
        const Micros ch = SimBus::charTime(baud);
        // Ten bits per character, rounded up to whole microseconds: at 9600 baud, (10,000,000 +
        // 9599) / 9600 = 1042 us.
        QCOMPARE(ch, Micros((10'000'000 + baud - 1) / baud));
        // Request on the wire, 3.5 characters of silence, 1 ms turnaround,
        // then 21 characters of reply.
        const Micros start = 8 * ch + 35 * ch / 10 + millis(1);
        // At 9600 baud: start = 8*1042 + 3647 + 1000 = 12983 us and end = 12983 + 21*1042 = 34865
        // us. The reply is 3 header bytes, 16 data bytes and 2 CRC bytes.
        const Micros end = start + 21 * ch;

        // The reply is delivered in pieces of eight bytes, each when its last byte would be off
        // the wire, so one microsecond before the first piece nothing is heard.
        clock.advanceTo(start + 8 * ch - 1);
        QVERIFY(heard.pieces.isEmpty());
        clock.advanceTo(end - 1);
        QCOMPARE(heard.all().size(), 16); // two pieces of eight so far
        clock.advanceTo(end);
        QCOMPARE(heard.all().size(), 21);
        // 21 bytes arrive as 8 + 8 + 5, the last piece exactly at end.
        QCOMPARE(heard.pieces.size(), 3);
        QCOMPARE(heard.lastAt(), end);
        // A Modbus CRC computed over a frame that includes its own CRC is zero, so this proves the
        // reply is intact.
        QCOMPARE(crc16(heard.all()), quint16(0));
        QCOMPARE(heard.all().left(3), hex("010310"));
        for (const auto& p : heard.pieces)
            QCOMPARE(p.baud, baud);
    }

    // Two transmits at the same instant join into one request on the wire; if they were taken as
    // two frames, neither would have a valid CRC and the request counter would not reach 1.
    void writesBackToBackQueueOnTheWire() {
        DemoLine d;
        const QByteArray request = rtuFrame(hex("010300000008"));
        // Two halves written at once still form one frame on the wire.
        d.bus.transmit(line(9600), request.left(3));
        d.bus.transmit(line(9600), request.mid(3));
        d.clock.advanceMs(100);
        QCOMPARE(d.heard.all().size(), 21);
        QCOMPARE(d.bus.counters().requests, quint64(1));
    }

    // Demo modules per these rows: 1 and 200 speak RTU and 17 speaks ASCII, all at 9600 baud with
    // no parity. A frame must match a module's address, framing, speed and parity, otherwise
    // nobody answers.
    void onlyTheModuleWithTheAddressProtocolAndSpeedAnswers_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("baud");
        QTest::addColumn<char>("parity");
        QTest::addColumn<QByteArray>("reply");

        QTest::newRow("RTU to 1") << rtuFrame(kIdRequest) << 9600 << 'N'
                                  << rtuFrame(idReply(1, "CCIQRX5600CONM"));
        QTest::newRow("ASCII to 17")
            << asciiFrame(hex("1111")) << 9600 << 'N' << asciiFrame(idReply(17, "CCEQRX5600MVLM"));
        QTest::newRow("RTU to 200")
            << rtuFrame(hex("C811")) << 9600 << 'N' << rtuFrame(idReply(200, "CCIQRX2800CONM"));
        QTest::newRow("RTU to 17, which speaks ASCII")
            << rtuFrame(hex("1111")) << 9600 << 'N' << QByteArray();
        QTest::newRow("ASCII to 1, which speaks RTU")
            << asciiFrame(kIdRequest) << 9600 << 'N' << QByteArray();
        QTest::newRow("RTU to 5, nobody there")
            << rtuFrame(hex("0511")) << 9600 << 'N' << QByteArray();
        QTest::newRow("RTU to 1 at 19200") << rtuFrame(kIdRequest) << 19200 << 'N' << QByteArray();
        QTest::newRow("ASCII to 17 at 4800")
            << asciiFrame(hex("1111")) << 4800 << 'N' << QByteArray();
        QTest::newRow("RTU to 1 with even parity")
            << rtuFrame(kIdRequest) << 9600 << 'E' << QByteArray();
    }
    void onlyTheModuleWithTheAddressProtocolAndSpeedAnswers() {
        QFETCH(QByteArray, frame);
        QFETCH(int, baud);
        QFETCH(char, parity);
        QFETCH(QByteArray, reply);
        DemoLine d;
        d.send(frame, baud, 2000, parity);
        QCOMPARE(d.heard.all(), reply);
        // A request nobody answers is counted as ignored exactly once; an answered one is not
        // counted.
        QCOMPARE(d.bus.counters().ignored, quint64(reply.isEmpty() ? 1 : 0));
    }

    void badInputIsIgnoredAndTheNextGoodFrameAnswered_data() {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QByteArray>("good");
        QTest::addColumn<QByteArray>("reply");
        // A one-register read from address 1; its truncated and damaged forms make several of the
        // bad inputs below.
        const QByteArray rtu = rtuFrame(hex("010300000001"));
        const QByteArray ascii = asciiFrame(hex("111100"));
        // The byte count is split into its own literal because "\x10CC..." would read the
        // following hex-digit letters into the escape.
        const QByteArray rtuReply = rtuFrame(hex("0111") +
                                             "\x10"
                                             "CCIQRX5600CONM" +
                                             hex("0102"));
        const QByteArray goodRtu = rtuFrame(kIdRequest);
        const QByteArray goodAscii = asciiFrame(hex("1111"));
        const QByteArray asciiReply = asciiFrame(idReply(17, "CCEQRX5600MVLM"));

        QTest::newRow("garbage") << hex("FF00A5C33C5A") << goodRtu << rtuReply;
        QTest::newRow("one byte") << hex("01") << goodRtu << rtuReply;
        QTest::newRow("half a frame") << rtu.left(5) << goodRtu << rtuReply;
        QByteArray badCrc = rtu;
        // The frame is six bytes plus two CRC bytes, so byte 7 is the last CRC byte; flipping its
        // low bit guarantees a mismatch.
        badCrc[7] = char(badCrc[7] ^ 0x01);
        QTest::newRow("wrong CRC") << badCrc << goodRtu << rtuReply;
        QTest::newRow("another address") << rtuFrame(hex("020300000001")) << goodRtu << rtuReply;
        // Address 0 is the broadcast address and broadcasts do not get replies, so a read to it is
        // ignored, as in the module tests.
        QTest::newRow("address 0 read") << rtuFrame(hex("000300000001")) << goodRtu << rtuReply;
        QTest::newRow("an ASCII frame on an RTU module")
            << asciiFrame(hex("010300000001")) << goodRtu << rtuReply;
        QByteArray badLrc = asciiFrame(hex("110300000001"));
        // size() - 3 is the last LRC digit before "\r\n"; it is swapped for a different digit so
        // the check always fails.
        badLrc[badLrc.size() - 3] = badLrc[badLrc.size() - 3] == '0' ? '1' : '0';
        QTest::newRow("wrong LRC") << badLrc << goodAscii << asciiReply;
        QTest::newRow("ASCII without its line end")
            << ascii.left(ascii.size() - 2) << goodAscii << asciiReply;
        QTest::newRow("ASCII half a frame") << ascii.left(6) << goodAscii << asciiReply;
        QTest::newRow("ASCII with an odd digit count")
            << QByteArray(":1111E\r\n") << goodAscii << asciiReply;
        QTest::newRow("ASCII with a non-hex digit")
            << QByteArray(":11G1DE\r\n") << goodAscii << asciiReply;
        QTest::newRow("ASCII noise") << QByteArray("hello\r\n") << goodAscii << asciiReply;
    }
    // Each bad input must produce no reply, one ignored count and a final Ignored event; the good
    // frame that follows must then get its full reply, showing nothing of the bad input remains on
    // the line.
    void badInputIsIgnoredAndTheNextGoodFrameAnswered() {
        QFETCH(QByteArray, bad);
        QFETCH(QByteArray, good);
        QFETCH(QByteArray, reply);
        DemoLine d;
        d.send(bad, 9600, 1500);
        QVERIFY(d.heard.pieces.isEmpty());
        QCOMPARE(d.bus.counters().ignored, quint64(1));
        QVERIFY(!d.heard.events.isEmpty());
        QCOMPARE(d.heard.events.back().kind, BusEvent::Kind::Ignored);
        d.send(good);
        QCOMPARE(d.heard.all(), reply);
    }

    // With no silence between them, the 0x55 byte and the request form one frame whose CRC fails;
    // after the 200 ms of silence in send, the same request on its own is answered.
    void garbageRightBeforeAFrameSpoilsThatFrame() {
        DemoLine d;
        d.send(hex("55") + rtuFrame(kIdRequest));
        QVERIFY(d.heard.pieces.isEmpty());
        d.send(rtuFrame(kIdRequest));
        QCOMPARE(d.heard.all(), rtuFrame(idReply(1, "CCIQRX5600CONM")));
    }

    void anASCIIFrameMayComeInPieces() {
        DemoLine d;
        const QByteArray frame = asciiFrame(hex("1111"));
        // The first four characters are followed by 50 ms of silence; an ASCII frame is still
        // assembled up to its line end, so the reply comes only after the rest.
        d.send(frame.left(4), 9600, 50); // a pause within an ASCII frame is allowed
        d.send(frame.mid(4));
        QCOMPARE(d.heard.all(), asciiFrame(idReply(17, "CCEQRX5600MVLM")));
    }

    void aWrittenAddressHoldsAfterTheReply() {
        DemoLine d;
        // Function 6 to register 0x1C (28) with value 5 writes the module's address; the echo
        // still comes from address 1.
        d.send(rtuFrame(hex("0106001C0005")));
        QCOMPARE(d.heard.all(), rtuFrame(hex("0106001C0005"))); // answered from address 1
        d.heard.clear();
        d.send(rtuFrame(kIdRequest));
        // Address 1 no longer answers; the same module now answers at 5 with its unchanged model-2
        // identity.
        QVERIFY(d.heard.pieces.isEmpty());
        d.send(rtuFrame(hex("0511")));
        QCOMPARE(d.heard.all(), rtuFrame(idReply(5, "CCIQRX5600CONM")));
    }

    void aWrittenSpeedHoldsAfterTheReply() {
        DemoLine d;
        // Register 0x14 (20) takes the communication byte. Per the module tests, the low three
        // bits are the baud code (4 for 19200) and bit 3 selects ASCII, so 0x04 means 19200 RTU.
        d.send(rtuFrame(hex("010600140004"))); // 19200, RTU
        QCOMPARE(d.heard.all(), rtuFrame(hex("010600140004")));
        // The echo still goes out at the old speed; the new speed applies only to later requests.
        QCOMPARE(d.heard.pieces.back().baud, 9600);
        d.heard.clear();
        d.send(rtuFrame(kIdRequest), 9600);
        QVERIFY(d.heard.pieces.isEmpty());
        d.send(rtuFrame(kIdRequest), 19200);
        QCOMPARE(d.heard.all(), rtuFrame(idReply(1, "CCIQRX5600CONM")));
        QCOMPARE(d.heard.pieces.back().baud, 19200);
    }

    void aWrittenProtocolHoldsAfterTheReply() {
        DemoLine d;
        // 0x0B is baud code 3 with the ASCII bit set; the echo still uses RTU framing.
        d.send(rtuFrame(hex("01060014000B"))); // 9600, ASCII
        QCOMPARE(d.heard.all(), rtuFrame(hex("01060014000B")));
        d.heard.clear();
        d.send(asciiFrame(kIdRequest));
        QCOMPARE(d.heard.all(), asciiFrame(idReply(1, "CCIQRX5600CONM")));
    }

    void aBroadcastWriteReachesEveryModuleOfItsProtocolSilently() {
        DemoLine d;
        // Function 6 to address 0 writes 100 to register 0x01A8 (424), which holds 800 by default.
        d.send(rtuFrame(hex("000601A80064")));
        QVERIFY(d.heard.pieces.isEmpty());
        QCOMPARE(d.bus.counters().broadcasts, quint64(1));
        QCOMPARE(d.bus.findModule(1, Protocol::Rtu)->holdingRegister(424),
                 std::optional<quint16>(100));
        QCOMPARE(d.bus.findModule(200, Protocol::Rtu)->holdingRegister(424),
                 std::optional<quint16>(100));
        // Module 17 speaks ASCII, so the RTU broadcast does not reach it and its default of 800
        // stays.
        QCOMPARE(d.bus.findModule(17, Protocol::Ascii)->holdingRegister(424),
                 std::optional<quint16>(800));
    }

    // Rows start at 1 and cover every other fault kind up to kFaultKinds.
    void eachFaultDoesWhatItSays_data() {
        QTest::addColumn<int>("fault");
        for (int f = 1; f < kFaultKinds; ++f)
            QTest::newRow(faultName(Fault(f))) << f;
    }
    void eachFaultDoesWhatItSays() {
        QFETCH(int, fault);
        const Fault f = Fault(fault);
        DemoLine d;
        // An 8-register read from 0x62 (98), the sensor selections, whose clean reply is 21 bytes.
        const QByteArray request = rtuFrame(hex("010300620008"));
        d.send(request);
        const QByteArray clean = d.heard.all();
        QCOMPARE(clean.size(), 21);
        const Micros cleanTime = d.heard.lastAt(); // 200 ms window started at 0
        d.heard.clear();

        // forceNext applies the fault to the next reply only; the clean reply above had none.
        d.bus.faults().forceNext(f);
        const Micros sentAt = d.clock.now();
        // Only 100 ms this time, half the clean window, so a delayed or late reply must still be
        // missing at the case checks.
        d.send(request, 9600, 100);
        const QByteArray got = d.heard.all();
        switch (f) {
        case Fault::Corrupt: {
            // Exactly one byte differs and the CRC no longer checks, so a master sees a damaged
            // frame of normal length.
            QCOMPARE(got.size(), clean.size());
            int differing = 0;
            for (int i = 0; i < got.size(); ++i)
                differing += got[i] != clean[i];
            QCOMPARE(differing, 1);
            QVERIFY(crc16(got) != 0);
            break;
        }
        case Fault::Drop:
            // Even 5 more seconds bring nothing: a dropped reply is never sent late.
            d.clock.advanceMs(5000);
            QVERIFY(d.heard.pieces.isEmpty());
            break;
        case Fault::Truncate:
            QVERIFY(!got.isEmpty());
            QVERIFY(got.size() < clean.size());
            // A truncated reply is a non-empty strict prefix of the clean one.
            QCOMPARE(got, clean.left(got.size()));
            break;
        case Fault::Delay:
            QVERIFY(got.isEmpty());
            // A delayed reply finishes exactly 1200 ms (the default delay) after the clean one
            // would have, counted from when the request was sent. One microsecond earlier it is
            // still incomplete.
            d.clock.advanceTo(sentAt + cleanTime + millis(1200) - 1);
            QVERIFY(d.heard.all().size() < clean.size());
            d.clock.advanceTo(sentAt + cleanTime + millis(1200));
            QCOMPARE(d.heard.all(), clean);
            break;
        case Fault::NoiseBefore:
            QVERIFY(got.size() > clean.size());
            QVERIFY(got.endsWith(clean));
            break;
        case Fault::NoiseAfter:
            QVERIFY(got.size() > clean.size());
            QVERIFY(got.startsWith(clean));
            {
                // The reply's last byte comes together with noise, so a master
                // that reads when the reply is complete reads noise too.
                QByteArray first;
                // Pieces are added until the reply's length is reached; if the piece that carries
                // the reply's last byte also carries noise, the sum exceeds the clean length.
                for (const auto& p : d.heard.pieces) {
                    first += p.bytes;
                    if (first.size() >= clean.size())
                        break;
                }
                QVERIFY(first.size() > clean.size());
            }
            break;
        case Fault::Exception:
            // 0x83 is function 3 with its exception bit set; code 6 is Modbus's slave-device-busy.
            QCOMPARE(got, rtuFrame(hex("018306")));
            break;
        case Fault::Duplicate:
            QCOMPARE(got, clean + clean);
            break;
        case Fault::Late: {
            // Nothing in its own window; it comes in the next request's,
            // before that request's reply, 10 ms of silence between them.
            d.clock.advanceMs(2000);
            QVERIFY(d.heard.pieces.isEmpty());
            const Micros asked = d.clock.now();
            d.send(request, 9600, 200);
            QCOMPARE(d.heard.all(), clean + clean);
            Micros lateEnd = 0;
            QByteArray first;
            for (const auto& p : d.heard.pieces) {
                first += p.bytes;
                if (first.size() == clean.size())
                    lateEnd = p.at;
            }
            // The late reply ends at the same offset from the new request as a clean reply would,
            // and the new request's own reply follows 10 ms later plus its wire time.
            QCOMPARE(lateEnd - asked, cleanTime);
            QCOMPARE(d.heard.lastAt() - lateEnd, millis(10) + SimBus::wireTime(9600, clean.size()));
            break;
        }
        case Fault::None:
            break;
        }
        const FaultCounters& c = d.bus.faultCounters();
        // Every reply is counted: the clean one and the faulted one, plus the second request's
        // reply in the Late case. Replies without an injected fault count under None; total()
        // counts only the injected fault.
        QCOMPARE(c.replies, quint64(f == Fault::Late ? 3 : 2));
        QCOMPARE(c[f], quint64(1));
        QCOMPARE(c[Fault::None], quint64(f == Fault::Late ? 2 : 1));
        QCOMPARE(c.total(), quint64(1));
    }

    // An 8-byte echo fits one delivery piece, yet the noise must arrive in that same piece, not in
    // a later one.
    void noiseAfterAnEightByteEchoStillComesWithItsLastByte() {
        DemoLine d;
        d.bus.faults().forceNext(Fault::NoiseAfter);
        const QByteArray echo = rtuFrame(hex("010601A80064"));
        d.send(echo);
        QVERIFY(d.heard.all().startsWith(echo));
        QVERIFY(d.heard.pieces.front().bytes.size() > echo.size());
    }

    void aBusyModuleDoesNotCarryOutTheWrite() {
        DemoLine d;
        d.bus.faults().forceNext(Fault::Exception);
        d.send(rtuFrame(hex("010601A80064")));
        QCOMPARE(d.heard.all(), rtuFrame(hex("018606")));
        // Under a forced Exception the write at 424 is refused, so module 0 (address 1) keeps its
        // default 800.
        QCOMPARE(d.bus.module(0).holdingRegister(424), std::optional<quint16>(800));
    }

    void aModuleMayHaveFaultsOfItsOwn() {
        // Module 1's replies are dropped; module 200 and the bus are not touched.
        DemoLine d;
        FaultSettings all;
        all[Fault::Drop] = 1.0;
        // Probability 1.0 on the module's own settings drops every reply from module 0; the
        // bus-wide settings and counters are left alone.
        d.bus.faults(d.bus.module(0)).configure(all);
        d.send(rtuFrame(kIdRequest));
        QVERIFY(d.heard.pieces.isEmpty());
        d.send(rtuFrame(hex("C811")));
        QCOMPARE(d.heard.all(), rtuFrame(idReply(200, "CCIQRX2800CONM")));
        QCOMPARE(d.bus.faults(d.bus.module(0)).counters()[Fault::Drop], quint64(1));
        // The drop is counted on the module's counters, and the bus-wide counters stay at zero.
        QCOMPARE(d.bus.faultCounters().total(), quint64(0));
        // A fault forced on the bus goes to the next module without its own.
        d.bus.faults().forceNext(Fault::Exception);
        d.heard.clear();
        // Module 200 has no faults of its own, so the forced bus fault lands on this read from
        // 0x01A8: C8 is 200 and 0x83 the read's exception reply.
        d.send(rtuFrame(hex("C80301A80001")));
        QCOMPARE(d.heard.all(), rtuFrame(hex("C88306")));
    }

    void aDroppedReplyToAnAddressWriteStillMovesTheModule() {
        DemoLine d;
        d.bus.faults().forceNext(Fault::Drop);
        // Writes 9 to the address register; the reply is dropped, but the new address still takes
        // effect.
        d.send(rtuFrame(hex("0106001C0009")));
        QVERIFY(d.heard.pieces.isEmpty());
        d.send(rtuFrame(hex("0911")));
        QCOMPARE(d.heard.all(), rtuFrame(idReply(9, "CCIQRX5600CONM")));
    }

    void anASCIICorruptionAlwaysBreaksTheCheckAndNeverTheLineEnd() {
        DemoLine d;
        const QByteArray request = asciiFrame(hex("110300000008"));
        // 200 runs make it likely that a corruption would hit every position of the frame at some
        // point. Each time, the line end must survive and the frame must fail to parse, so no
        // corrupted ASCII reply ever passes its LRC.
        for (int i = 0; i < 200; ++i) {
            d.heard.clear();
            d.bus.faults().forceNext(Fault::Corrupt);
            d.send(request, 9600, 150);
            const QByteArray got = d.heard.all();
            QVERIFY(got.endsWith("\r\n"));
            QVERIFY2(parseAscii(got).isEmpty(), got.constData());
        }
    }

    void faultsFollowTheSeed() {
        // Every fault kind gets 8 %, and every seventh request waits 2000 ms so delayed and late
        // replies can finish. The result is all heard bytes plus the counters.
        auto run = [](quint64 seed) {
            DemoLine d;
            FaultSettings s;
            for (int f = 1; f < kFaultKinds; ++f)
                s.probability[size_t(f)] = 0.08;
            s.seed = seed;
            d.bus.setFaults(s);
            for (int i = 0; i < 300; ++i)
                d.send(rtuFrame(hex("010300620008")), 9600, i % 7 == 0 ? 2000 : 60);
            d.clock.advanceMs(5000);
            return std::make_pair(d.heard.all(), d.bus.faultCounters());
        };
        const auto a = run(42);
        const auto b = run(42);
        const auto c = run(43);
        QCOMPARE(a.first, b.first);
        QCOMPARE(a.second.injected, b.second.injected);
        // Seed 43 must change at least one byte of the 300 exchanges; equal seeds must agree byte
        // for byte.
        QVERIFY(a.first != c.first);
        QCOMPARE(a.second.replies, quint64(300));
        // Each counted kind, None included, must occur at least once in 300 replies, or the
        // comparison above would not show that every kind follows the seed.
        for (int f = 0; f < kFaultKinds; ++f)
            QVERIFY2(a.second.injected[size_t(f)] > 0, faultName(Fault(f)));
    }

    // From these rows: kind=probability pairs separated by commas. Each probability must be in
    // 0..1 and their sum must not exceed 1 (eight at 0.1 give 0.8). delay-ms defaults to 1200, and
    // a negative late-gap-ms, an unknown kind or a missing or non-numeric value is rejected.
    void faultSettingsAreReadFromText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("corrupt");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("empty") << "" << true << 0.0 << 1200;
        QTest::newRow("two faults") << "corrupt=0.02,drop=0.02" << true << 0.02 << 1200;
        QTest::newRow("every kind")
            << "corrupt=0.1,drop=0.1,truncate=0.1,delay=0.1,noise-before=0.1,noise-after=0.1,"
               "exception=0.1,duplicate=0.1"
            << true << 0.1 << 1200;
        QTest::newRow("delay time") << "delay=0.5,delay-ms=3000" << true << 0.0 << 3000;
        QTest::newRow("late, far apart") << "late=0.5,late-gap-ms=120" << true << 0.0 << 1200;
        QTest::newRow("bad late gap") << "late=0.5,late-gap-ms=-1" << false << 0.0 << 0;
        QTest::newRow("unknown kind") << "flip=0.1" << false << 0.0 << 0;
        QTest::newRow("no value") << "corrupt" << false << 0.0 << 0;
        QTest::newRow("not a number") << "corrupt=lots" << false << 0.0 << 0;
        QTest::newRow("over 1") << "drop=1.5" << false << 0.0 << 0;
        QTest::newRow("negative") << "drop=-0.1" << false << 0.0 << 0;
        QTest::newRow("sum over 1") << "drop=0.6,corrupt=0.6" << false << 0.0 << 0;
        QTest::newRow("bad delay") << "delay-ms=soon" << false << 0.0 << 0;
    }
    void faultSettingsAreReadFromText() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, corrupt);
        QFETCH(int, delayMs);
        QString error;
        const auto s = parseFaults(text, &error);
        QCOMPARE(s.has_value(), valid);
        if (!valid) {
            // A rejected text must come with a non-empty, single-line error.
            QVERIFY(!error.isEmpty());
            QVERIFY(!error.contains(QLatin1Char('\n')));
            return;
        }
        QCOMPARE((*s)[Fault::Corrupt], corrupt);
        QCOMPARE(s->delay, millis(delayMs));
    }

    // At 9600 baud, the request's four characters, the silence and the turnaround put the reply's
    // start near 8.8 ms, and its first piece would arrive near 17.2 ms. At 13 ms that delivery is
    // still waiting on the clock.
    void pendingDeliveriesAreForgottenWithTheBus() {
        ManualScheduler clock;
        {
            SimBus bus(clock);
            addDemoModules(bus);
            bus.transmit(line(9600), rtuFrame(kIdRequest));
            clock.advanceMs(13); // the reply is under way
            QVERIFY(clock.pendingCount() > 0);
        }
        // Destroying the bus must remove its scheduled deliveries from the clock; advancing
        // afterwards would otherwise call into freed memory.
        QCOMPARE(clock.pendingCount(), 0);
        clock.advanceMs(100); // nothing left to call into a dead bus
    }
};

QTEST_GUILESS_MAIN(SimBusTest)
#include "tst_simbus.moc"
