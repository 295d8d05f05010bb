// The request stack, the bus scan on its own, and the console's scan: its
// progress, the modules it finds and the model it keeps per slot.
#include "controllers/modulescan.h"
#include "controllers/requeststack.h"
#include "protocol/consolerequests.h"
#include "tests/controllers/consolefixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using namespace qrx::test;

namespace {
using Protocol = ModuleDirectory::Protocol;

// An identification reply of a module at `address`.
QByteArray identification(const char* id, quint8 address) {
    // Builds a reply without its framing: the address, the function byte 0x11, then 0x10. That is
    // 16, the length of a 14-character id plus the two trailing bytes, and every id used below has
    // 14 characters. Callers wrap it in asciiFrame or pass it to answer.
    QByteArray r;
    r.append(char(address)).append(char(0x11)).append(char(0x10));
    return r + QByteArray(id) + hex("0102");
}

// Adds one helper so that a test can jump straight to a given probe instead of counting ticks.
struct ScanFixture : ConsoleFixture {
    // Scan ticks until the one that probes `address` in `protocol`; returns
    // what that tick wrote.
    QByteArray tickUntilProbe(int address, Protocol protocol) {
        // A whole scan takes 513 ticks, so 600 lets the loop give up only after the scan is over.
        // An empty result then means the probe never came, and the callers check for that with
        // QVERIFY.
        for (int i = 0; i < 600; ++i) {
            // A tick counts as a probe only if the port gains a frame. Comparing the count before
            // and after passes over ticks that write nothing, such as the first two.
            const qsizetype before = port().written.size();
            scanTick();
            // The directory's address and protocol are read after the tick, so they describe the
            // probe that tick has just written.
            if (port().written.size() > before && modules.address() == address &&
                modules.current().protocol == protocol)
                return port().written.last();
        }
        return {};
    }
};
} // namespace

class ConsoleScanTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theStackRefusesWhatDoesNotFitWhole() {
        RequestStack s;
        // loadStartup leaves room for 22 more entries, and the checks below count down from there.
        s.loadStartup();
        QCOMPARE(s.room(), 22);
        // push takes the list in order, so its last element, 3, ends on top and the room drops by
        // three, from 22 to 19.
        QVERIFY(s.push({1, 2, 3}));
        QCOMPARE(s.top(), qint16(3));
        QCOMPARE(s.room(), 19);
        // Twenty entries exceed the 19 places left, so push returns false and pushes none of them,
        // as the unchanged room confirms.
        QVERIFY(!s.push(std::initializer_list<qint16>(
            {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})));
        QCOMPARE(s.room(), 19);
        // Forty pops are more than the stack holds, and topIndex stops at 0 instead of going below
        // it.
        for (int i = 0; i < 40; ++i)
            s.pop();
        QCOMPARE(s.topIndex, 0);
        QCOMPARE(s.top(), qint16(3));
    }

    // Drives ModuleScan and ModuleDirectory without a console. Each tick returns Probe, Skip or
    // Ended and leaves the probe's address and protocol in entry 0.
    void theScanProbesEveryAddressAsciiFirstAndEndsOnTick513() {
        ModuleDirectory directory;
        ModuleScan scan;
        scan.start(directory);
        QList<QPair<int, Protocol>> probes;
        int ended = 0;
        // The loop stops at the tick that returns Ended, so ended holds that tick's number. The
        // bound of 520 only matters for a scan that never ends.
        for (int tick = 1; tick <= 520 && !ended; ++tick) {
            switch (scan.tick(directory)) {
            case ModuleScan::Step::Probe:
                probes << qMakePair(int(directory.entry(0).address), directory.entry(0).protocol);
                break;
            case ModuleScan::Step::Ended:
                ended = tick;
                break;
            case ModuleScan::Step::Skip:
                // Only the first two ticks may be skips; the first probe, address 1, comes on tick
                // 3.
                QVERIFY(tick <= 2);
                break;
            }
            // ticksDone follows the tick number up to 512 and stays there on the ending tick,
            // which is not counted.
            QCOMPARE(scan.ticksDone(), ended ? 512 : tick);
        }
        // 255 addresses times two protocols give 510 probes. With the two skipped ticks that makes
        // 512, and tick 513 returns Ended.
        QCOMPARE(ended, 513);
        QCOMPARE(probes.size(), 510);
        // Each address is probed in ASCII before RTU, so probes 0 and 1 are address 1 and the last
        // is address 255 in RTU.
        QCOMPARE(probes.first(), qMakePair(1, Protocol::Ascii));
        QCOMPARE(probes[1], qMakePair(1, Protocol::Rtu));
        QCOMPARE(probes.last(), qMakePair(255, Protocol::Rtu));
        QVERIFY(!scan.active());
        // Nothing was recorded, so the slot the scan writes into is still 0 when it ends.
        QCOMPARE(directory.currentSlot(), 0);
    }

    void aRecognisedModuleTakesTheSlotAndTheNextProbeTheNext() {
        ModuleDirectory directory;
        ModuleScan scan;
        scan.start(directory);
        // Ticks 1 and 2 are skips, which is why three ticks are needed before entry 0 holds a
        // probe.
        for (int i = 0; i < 3; ++i)
            scan.tick(directory); // tick 3: address 1, ASCII
        // deviceModelFor maps an id string to a model number: 2 for this id, 0 for an id it does
        // not know.
        const int model = deviceModelFor(QStringLiteral("CCIQRX5600CONM"));
        QCOMPARE(model, 2);
        // record keeps the probe in the current slot together with the model, returns the text
        // shown in the list and advances to slot 1.
        QCOMPARE(scan.record(directory, model), std::optional<QString>(QStringLiteral("MOD(1)")));
        QCOMPARE(directory.entry(0).protocol, Protocol::Ascii);
        QCOMPARE(directory.entry(0).model, 2); // Run takes the model with the slot
        QCOMPARE(directory.currentSlot(), 1);
        const int unknown = deviceModelFor(QStringLiteral("SOMETHINGELSE!"));
        QCOMPARE(unknown, 0);
        // Model 0 means no known module: record returns nothing and the slot stays at 1, so the
        // next probe cannot overwrite the module already found.
        QCOMPARE(scan.record(directory, unknown), std::nullopt);
        QCOMPARE(directory.currentSlot(), 1);
        // The probe written by tick 4 takes slot 1, with model 0 until an answer is recorded.
        scan.tick(directory); // tick 4: address 1, RTU, in the next slot
        QCOMPARE(directory.entry(1), (ModuleDirectory::Entry{1, Protocol::Rtu, 0}));
    }

    void theScanEmptiesTheListAndShowsItsProgress() {
        ScanFixture f;
        // Polling is started first so that the checks below show that starting a scan ends it.
        f.run();
        QSignalSpy cleared(&f.console, &ConsoleController::moduleListCleared);
        QSignalSpy progress(&f.console, &ConsoleController::scanProgressChanged);
        // scan clears the list at once and emits the first progress signal itself, before any
        // tick.
        f.console.scan();
        QCOMPARE(cleared.size(), 1);
        QVERIFY(!f.console.isPolling());
        QVERIFY(f.console.isScanning());
        // The scan ticks every 200 ms with a 175 ms time-out, seven eighths of the interval.
        QCOMPARE(f.console.scanInterval(), 200);
        QCOMPARE(f.console.master().timeout(), 175);
        QCOMPARE(f.modules.currentSlot(), 0);
        const QList<QVariant> first = progress.takeFirst();
        // Progress carries active, ticks done, total ticks and a text. The seconds left are the
        // remaining ticks times 0.2 s, rounded down: 513 × 0.2 = 102.6 gives 102.
        QCOMPARE(first, (QList<QVariant>{true, 0, 513, QStringLiteral("剩余102秒")}));
        // Ticks 1 and 2 probe nothing, so their text names no address. At tick 4 the remaining 509
        // ticks make 101.8 s, shown as 101.
        const QStringList texts{QStringLiteral("剩余102秒"), QStringLiteral("剩余102秒"),
                                QStringLiteral("地址1 ASCII 剩余102秒"),
                                QStringLiteral("地址1 RTU 剩余101秒")};
        for (int tick = 1; tick <= 4; ++tick) {
            f.scanTick();
            // Each tick emits exactly one progress signal.
            QCOMPARE(progress.size(), 1);
            QCOMPARE(progress.takeFirst(), (QList<QVariant>{true, tick, 513, texts[tick - 1]}));
        }
    }

    void theProgressFollowsTheSpeed() {
        ScanFixture f;
        // Rate index 0 slows the scan to 800 ms a tick with a 700 ms time-out, again seven
        // eighths.
        f.console.setRateIndex(0);
        QSignalSpy progress(&f.console, &ConsoleController::scanProgressChanged);
        f.console.scan();
        QCOMPARE(f.console.scanInterval(), 800);
        QCOMPARE(f.console.master().timeout(), 700);
        // 513 ticks × 0.8 s = 410.4 s, shown as 410.
        QCOMPARE(progress.first().at(3).toString(), QStringLiteral("剩余410秒"));
    }

    void probesGoOutAsciiThenRtuToEachAddress() {
        ScanFixture f;
        f.console.scan();
        f.scanTick();
        f.scanTick();
        QVERIFY(f.port().written.isEmpty()); // address 0 is not probed
        f.scanTick();
        // Function 0x11 goes to address 1, first in ASCII framing, then as the same bytes with a
        // CRC for RTU on the next tick. Tick 5 moves on to address 2.
        QCOMPARE(f.port().written.last(), asciiFrame(hex("0111")));
        QCOMPARE(f.status(), QStringLiteral("取设备标识信息"));
        f.scanTick();
        QCOMPARE(f.port().written.last(), withCrc(hex("0111")));
        f.scanTick();
        QCOMPARE(f.port().written.last(), asciiFrame(hex("0211")));
    }

    void aLateIdentificationOfAnotherAddressIsNotAFind() {
        // Address 1 answers late, while address 2 is probed: address 2 is
        // found only by its own answer, and address 1 is not listed as 2.
        ScanFixture f;
        QSignalSpy found(&f.console, &ConsoleController::moduleFound);
        f.console.scan();
        // tickUntilProbe returns right after the RTU probe of address 2 is written, so the late
        // answer below arrives while address 2 is awaited.
        QVERIFY(!f.tickUntilProbe(2, Protocol::Rtu).isEmpty());
        // The reply names address 1, not the probed one. No module is found and DeviceModel stays
        // 0, though replyCount shows the reply was counted.
        f.answer(identification("CCIQRX5600CONM", 1));
        QCOMPARE(found.size(), 0);
        QCOMPARE(f.values().DeviceModel, 0);
        QCOMPARE(f.console.replyCount(), 1);
        f.answer(identification("CCEQRX5600MVLM", 2));
        QCOMPARE(found.size(), 1);
        // The matching reply records address 2 with its probe's protocol and model 3, in slot 0
        // because nothing was found before.
        QCOMPARE(f.modules.entry(0), (ModuleDirectory::Entry{2, Protocol::Rtu, 3}));
    }

    void foundModulesAreListedWithTheirModel() {
        ScanFixture f;
        QSignalSpy found(&f.console, &ConsoleController::moduleFound);
        f.console.scan();
        QVERIFY(!f.tickUntilProbe(1, Protocol::Ascii).isEmpty());
        // receive feeds the port an ASCII-framed reply, as a module would send in answer to the
        // ASCII probe.
        f.port().receive(asciiFrame(identification("CCIQRX5600CONM", 1)));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().first().toString(), QStringLiteral("MOD(1)"));
        QCOMPARE(f.status(), QStringLiteral("找到模块地址为:1"));
        // DeviceModel follows the id of the reply, and the entry keeps the model so that Run can
        // restore it later.
        QCOMPARE(f.values().DeviceModel, 2);
        QCOMPARE(f.modules.entry(0), (ModuleDirectory::Entry{1, Protocol::Ascii, 2}));
        QCOMPARE(f.modules.currentSlot(), 1);

        // Every identification during a scan sets the model, even one of no
        // known module; that one is not listed.
        QVERIFY(!f.tickUntilProbe(1, Protocol::Rtu).isEmpty());
        // This reply comes while the RTU probe is awaited. Its unknown id sets DeviceModel to 0
        // but does not advance the slot.
        f.answer(identification("SOMETHINGELSE!", 1));
        QCOMPARE(f.values().DeviceModel, 0);
        QCOMPARE(found.size(), 1);
        QCOMPARE(f.modules.currentSlot(), 1);

        QVERIFY(!f.tickUntilProbe(2, Protocol::Rtu).isEmpty());
        f.answer(identification("CCEQRX5600MVLM", 2));
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.last().first().toString(), QStringLiteral("MOD(2)"));
        QCOMPARE(f.status(), QStringLiteral("找到模块地址为:2"));
        QCOMPARE(f.modules.entry(1), (ModuleDirectory::Entry{2, Protocol::Rtu, 3}));
        QCOMPARE(f.modules.currentSlot(), 2);

        // Run with a listed module: its address, protocol and model.
        ConsoleController::RunChoice choice;
        // listSlot picks which of the listCount found entries Run uses.
        choice.listSlot = 0;
        choice.listCount = 2;
        f.console.run(choice);
        QVERIFY(!f.console.isScanning());
        QCOMPARE(f.values().DeviceModel, 2);
        // Slot 0 is address 1 in ASCII, so the first poll is an ASCII-framed function-3 read of
        // three registers from 0x01F8.
        QCOMPARE(f.tick(), asciiFrame(hex("010301F80003")));
        choice.listSlot = 1;
        f.console.run(choice);
        QCOMPARE(f.values().DeviceModel, 3);
        // Slot 1 switches to address 2 in RTU framing and to that entry's model 3.
        QCOMPARE(f.tick(), withCrc(hex("020301F80003")));
        // Eight more ticks reach the poll whose register count depends on the model.
        for (int i = 0; i < 8; ++i)
            f.tick();
        QCOMPARE(f.port().written.last(), withCrc(hex("02030000000C"))); // model 3: 12 registers
    }

    // The list is the line's it was found on: another line shows its own
    // (none yet), and the first line's comes back with its models.
    void theListBelongsToTheLineScanned() {
        ScanFixture f;
        // Each port name keeps its own list, so the line is named explicitly before scanning.
        f.console.setPortName(QStringLiteral("/dev/ttyUSB0"));
        f.console.scan();
        QVERIFY(!f.tickUntilProbe(8, Protocol::Rtu).isEmpty());
        f.answer(identification("CCEQRX5600MVLM", 8));
        // stop ends the scan but keeps the one module found.
        f.console.stop();
        QCOMPARE(f.modules.foundCount(), 1);
        QSignalSpy shown(&f.console, &ConsoleController::moduleListChanged);

        // Changing the port name emits moduleListChanged once with the new line's list, empty
        // here, and empties both the directory and lineSetup's modules.
        f.console.setPortName(QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.last().first().toStringList(), QStringList());
        QCOMPARE(f.modules.foundCount(), 0);
        QVERIFY(f.console.lineSetup().modules.isEmpty());

        // Switching back restores the list text and the entry with its model, so Run on that slot
        // sets DeviceModel to 3.
        f.console.setPortName(QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(shown.last().first().toStringList(), QStringList{QStringLiteral("MOD(8)")});
        QCOMPARE(f.modules.entry(0), (ModuleDirectory::Entry{8, Protocol::Rtu, 3}));
        ConsoleController::RunChoice choice;
        choice.listSlot = 0;
        choice.listCount = 1;
        f.console.run(choice);
        QCOMPARE(f.values().DeviceModel, 3);
    }

    void theScanEndsOnTick513() {
        ScanFixture f;
        f.console.scan();
        // The spy is created after scan, so it sees only the signals from ticks.
        QSignalSpy progress(&f.console, &ConsoleController::scanProgressChanged);
        for (int i = 0; i < 512; ++i)
            f.scanTick();
        QVERIFY(f.console.isScanning());
        // After 512 ticks the scan is still active, and the text shows the last probe with 0 s
        // left, since 1 × 0.2 s rounds down to 0.
        QCOMPARE(progress.last().at(1).toInt(), 512);
        QCOMPARE(progress.last().at(3).toString(), QStringLiteral("地址255 RTU 剩余0秒"));
        // 510 frames, one for each probe.
        QCOMPARE(f.port().written.size(), 510);
        // Tick 513 ends the scan: the last progress signal reports it inactive, and no frame
        // follows.
        f.scanTick();
        QVERIFY(!f.console.isScanning());
        QVERIFY(f.quietFor(5000)); // no probe after the end
        QCOMPARE(progress.last().first().toBool(), false);
        QCOMPARE(f.port().written.size(), 510);
    }

    void stopAndRunEndTheScan() {
        // The same checks run once ending with stop and once with Run. Only Run leaves the console
        // polling, and quietFor is checked only after stop because polling writes frames.
        for (const bool viaRun : {false, true}) {
            ScanFixture f;
            f.console.scan();
            f.scanTick();
            QSignalSpy progress(&f.console, &ConsoleController::scanProgressChanged);
            if (viaRun)
                f.run();
            else
                f.console.stop();
            QVERIFY(!f.console.isScanning());
            QCOMPARE(f.console.isPolling(), viaRun);
            if (!viaRun)
                QVERIFY(f.quietFor(5000)); // no probe after the end
            QCOMPARE(progress.last().first().toBool(), false);
        }
    }

    void aScanWithoutAPortDoesNotStart() {
        ScanFixture f;
        f.console.setPortName(QString());
        QSignalSpy cleared(&f.console, &ConsoleController::moduleListCleared);
        f.console.scan();
        // The list is cleared before the port name is checked, so even a scan that cannot start
        // empties it.
        QCOMPARE(cleared.size(), 1);
        QVERIFY(!f.console.isScanning());
        QCOMPARE(f.status(), QStringLiteral("请选择或输入串口"));
    }

    void aPortThatCannotOpenStopsTheScanWithOneMessage() {
        ScanFixture f;
        // failOpenWith makes the fake port refuse to open, giving this text as the reason.
        f.port().failOpenWith = QStringLiteral("Permission denied");
        f.console.scan();
        QSignalSpy progress(&f.console, &ConsoleController::scanProgressChanged);
        // Within three ticks the failed open ends the scan, and the status names the port, COM1
        // here, with the reason.
        for (int i = 0; i < 3; ++i)
            f.scanTick();
        QVERIFY(!f.console.isScanning());
        QVERIFY(f.quietFor(5000)); // no probe after the end
        QCOMPARE(f.status(), QStringLiteral("串口COM1无法打开: Permission denied，通讯已停止"));
        QCOMPARE(progress.last().first().toBool(), false);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, which is enough for the spies and
// timers used here.
QTEST_GUILESS_MAIN(ConsoleScanTest)
#include "tst_console_scan.moc"
