// The fault-injection soak: the console polls a model-3 module at 38400 baud
// with the data log open while the line damages, drops, cuts short, delays
// and garbles replies. Afterwards the console's counters, its "CRC 校验错误"
// outcomes and the log agree exactly with what the simulator did.
//
// QRX_SOAK_MINUTES sets the simulated time (3 minutes by default, an hour in
// scripts/soak.sh); QRX_SOAK_SEED the faults' seed.
//
// How each fault ends at 38400 baud (Timer1 200 ms, timMscon 192 ms, a
// channel-data reply 29 bytes = 7.6 ms on the wire, delivered in pieces of 8):
// - none: one reply, decoded; a channel-data reply writes one record.
// - corrupt (one bit flipped): one reply, "CRC 校验错误" (CRC-16 and the LRC
//   catch every single-bit change).
// - drop: no reply; the time-out counts one error.
// - truncate (1 .. n-1 bytes): below the receive threshold, no reply; the
//   time-out counts one error and discards the bytes.
// - delay: the reply comes whole 187.5 ms after its normal moment, i.e. after
//   the time-out (one error) and before the next tick, so it makes one late
//   reply that is decoded as the reply it is, its request still the one in
//   flight: a late channel-data reply writes one record.
// - noise-before (1..6 stray bytes, then the reply): one reply over noise and
//   reply, "CRC 校验错误" (the check passes only if the noise leaves the CRC
//   register at its start value, which one byte never does and longer noise
//   does once in 65536; the seeds used are checked).
// So: ReplyCount = none + corrupt + delay + noise; ErrorCount = drop +
// truncate + delay; CRC errors = corrupt + noise; records = channel-data
// replies that went out undamaged (none or delay).
#include "protocol/texts.h"
#include "tests/reliability/soakline.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeport.h"
#include "tests/support/frames.h"

#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <map>

using namespace qrx;
using namespace qrx::test;

namespace {

constexpr int ModuleAddress = 5;
constexpr int Rate38400 = 5;

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

using Values = std::array<qint16, 9>;

// A model-3 channel-data reply as it left the module: address, 3, 24, then
// registers 0..11; the record holds registers 0..7 and 11.
std::optional<Values> channelData(const QByteArray& frame) {
    if (frame.size() != 29 || quint8(frame[1]) != 3 || quint8(frame[2]) != 24)
        return std::nullopt;
    auto reg = [&](int r) {
        return qint16(quint8(frame[3 + 2 * r]) << 8 | quint8(frame[4 + 2 * r]));
    };
    Values v{};
    for (int i = 0; i < 8; ++i)
        v[i] = reg(i);
    v[8] = reg(11);
    return v;
}

// A record as the log format lays it out, built from the window's boxes.
QString recordFor(const QDateTime& time, const QStringList& shown) {
    QString line = time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ");
    for (const QString& s : shown)
        line += (s.startsWith(QLatin1Char('-')) ? s : QLatin1Char(' ') + s) + QStringLiteral("   ");
    return line;
}

} // namespace

class SoakTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theReplyTimeOutExpiresOnlyWhileItRuns() {
        FakePorts ports;
        ModuleState module;
        ModuleDirectory modules;
        modules.entry(0).address = 1;
        ScriptedPrompts prompts;
        FakeClock clock;
        ConsoleController console({ports.factory, module, modules, prompts, clock});
        Master& master = console.master();
        FakePort& port = ports.port();
        auto send = [&] {
            Request r;
            r.address = 1;
            r.pdu = hex("0300000008");
            r.replyLength = 21;
            QVERIFY(master.send(r, false).ok);
        };
        // The line's time moves with nothing sent: nothing expires.
        ports.time.advanceMs(1000);
        QCOMPARE(console.errorCount(), 0);
        send();
        port.input = "\x01\x03";
        ports.time.advanceMs(287);
        QCOMPARE(console.errorCount(), 0);
        ports.time.advanceMs(1); // 288 ms: the time-out at 9600 baud
        QCOMPARE(console.errorCount(), 1);
        QVERIFY(port.input.isEmpty());
        QVERIFY(!master.timeoutRunning());
        ports.time.advanceMs(1000);
        QCOMPARE(console.errorCount(), 1);
        // A reply stops it: its moment passes with nothing to count.
        send();
        port.receive(QByteArray(21, '\0'));
        QCOMPARE(console.replyCount(), 1);
        ports.time.advanceMs(1000);
        QCOMPARE(console.errorCount(), 1);
        QCOMPARE(console.errorText(), QStringLiteral("1"));
    }

    void aFaultyLineIsCountedExactlyAndLogsOnlyWholeReplies() {
        const int minutes = envInt("QRX_SOAK_MINUTES", 3);
        const quint64 seed = quint64(envInt("QRX_SOAK_SEED", 1));
        const long rssAtStart = residentKiB();

        SoakLine line({ModuleAddress, sim::Protocol::Rtu, 38400, 3}, Rate38400);
        ConsoleController& console = line.console;
        QStringList found;
        QObject::connect(&console, &ConsoleController::moduleFound,
                         [&](const QString& entry) { found << entry; });

        line.scan();
        QCOMPARE(found, QStringList{QStringLiteral("MOD(%1)").arg(ModuleAddress)});
        auto* moduleList = line.window.findChild<QComboBox*>(QStringLiteral("ModNO"));
        QCOMPARE(moduleList->count(), 1);
        QCOMPARE(moduleList->itemText(0), QStringLiteral("MOD(%1)").arg(ModuleAddress));

        // The faults, from here on.
        sim::FaultSettings faults;
        faults[sim::Fault::Corrupt] = 0.02;
        faults[sim::Fault::Drop] = 0.02;
        faults[sim::Fault::Truncate] = 0.01;
        faults[sim::Fault::Delay] = 0.01;
        faults[sim::Fault::NoiseBefore] = 0.01;
        faults.delay = 187'500;
        faults.seed = seed;
        line.bus.setFaults(faults);
        line.bus.faults().resetCounters();
        const quint64 requestsBefore = line.bus.counters().requests;
        const qint32 repliesBefore = console.replyCount(); // the scan's one answer

        // Everything below is checked as it happens and then forgotten, so the
        // test's own memory stays flat and the RSS figures are the program's.
        // The channel-data replies that went out whole, not yet shown.
        std::deque<Values> wentOutWhole;
        qint64 wholeCount = 0;
        QObject::connect(&line.bus, &sim::SimBus::traffic, [&](const sim::BusEvent& e) {
            if (e.kind != sim::BusEvent::Kind::Reply || e.bytes.isEmpty())
                return;
            if (!e.note.isEmpty() && !e.note.endsWith(QLatin1String("delay")))
                return;
            if (const auto v = channelData(e.bytes)) {
                wentOutWhole.push_back(*v);
                ++wholeCount;
            }
        });
        // What the console made of each reply, once it has handled it: a
        // reading shown must be the next one that went out whole; its record
        // is then due in the log.
        int crcErrors = 0;
        qint64 shownCount = 0;
        int wrongReadings = 0;
        std::deque<QString> recordsDue;
        std::map<QString, int> otherOutcomes;
        int statusNotShown = 0;
        ValueBox* statusBox = line.box(QStringLiteral("Text2"));
        QObject::connect(&console.master(), &Master::replied, [&] {
            const QString status = console.status();
            statusNotShown += statusBox->text() != status;
            if (status == texts::crcError()) {
                ++crcErrors;
            } else if (status == QStringLiteral("取通道数据成功")) {
                const QStringList shown = line.shownReadings();
                const ModuleValues& m = line.app.module().values();
                Values v{};
                for (int i = 0; i < 9; ++i) {
                    v[i] = qint16(shown[i].toInt());
                    if (shown[i] != QString::number(i < 8 ? m.ChannelValue[i] : m.AuxValue))
                        ++wrongReadings;
                }
                if (!wentOutWhole.empty() && wentOutWhole.front() == v)
                    wentOutWhole.pop_front();
                else
                    ++wrongReadings;
                ++shownCount;
                recordsDue.push_back(recordFor(line.clock.now(), shown));
            } else {
                ++otherOutcomes[status];
            }
        });

        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("soak.DAT"));
        line.prompts.inputs.push_back(logPath);
        console.toggleLog();
        QVERIFY(console.isLogging());
        const QString openingLine = clockText(line.clock.now());

        // The log, read as it grows: the opening line, then each line the
        // next record due, whole and well formed.
        QFile logFile(logPath);
        QVERIFY(logFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QByteArray unread;
        qint64 linesRead = 0, recordsFound = 0, badLines = 0, logBytes = 0;
        QString firstBadLine;
        static const QRegularExpression wellFormed(
            QStringLiteral(R"(^\d\d:\d\d:\d\d  (?:[ -]\d+   ){9}$)"));
        auto readLog = [&] {
            const QByteArray more = logFile.readAll();
            logBytes += more.size();
            unread += more;
            qsizetype end;
            while ((end = unread.indexOf("\r\n")) >= 0) {
                const QString text = QString::fromUtf8(unread.left(end));
                unread.remove(0, end + 2);
                if (linesRead++ == 0) {
                    badLines += text != openingLine;
                    continue;
                }
                const bool good = !recordsDue.empty() && text == recordsDue.front() &&
                                  wellFormed.match(text).hasMatch();
                if (!recordsDue.empty())
                    recordsDue.pop_front();
                if (good) {
                    ++recordsFound;
                } else if (badLines++ == 0) {
                    firstBadLine = text;
                }
            }
        };

        line.run(0);
        QCOMPARE(line.app.module().values().DeviceModel, 3);
        QCOMPARE(console.pollInterval(), 200);
        QCOMPARE(console.master().timeout(), 192);
        const int ticks = minutes * 60 * 1000 / console.pollInterval();
        QList<long> rss; // after the first minute, then at each quarter
        for (int k = 1; k <= ticks; ++k) {
            line.tick();
            if (k % 50 == 0)
                readLog();
            if (k == 300 || (k > 300 && k % (ticks / 4) == 0))
                rss << residentKiB();
        }
        line.scheduler.advanceTo(line.nextTick); // the last late reply, if any
        readLog();

        const sim::FaultCounters& inj = line.bus.faultCounters();
        const auto n = [&](sim::Fault f) { return qint64(inj[f]); };
        const qint64 none = n(sim::Fault::None), corrupt = n(sim::Fault::Corrupt),
                     drop = n(sim::Fault::Drop), truncate = n(sim::Fault::Truncate),
                     late = n(sim::Fault::Delay), noise = n(sim::Fault::NoiseBefore);
        QStringList rssText;
        for (long r : rss)
            rssText << QString::number(r);
        qInfo("soak: %d simulated minutes, seed %llu, %d requests", minutes,
              static_cast<unsigned long long>(seed), ticks);
        qInfo("injected: none %lld, corrupt %lld, drop %lld, truncate %lld, late %lld, noise "
              "%lld",
              none, corrupt, drop, truncate, late, noise);
        qInfo("console: ReplyCount %d (%d before Run), ErrorCount %d, CRC errors %d",
              console.replyCount(), repliesBefore, console.errorCount(), crcErrors);
        qInfo("records: expected %lld (channel data sent whole), shown %lld, in the log %lld, "
              "bad lines %lld",
              wholeCount, shownCount, recordsFound, badLines);
        qInfo("RSS KiB: before the program %ld; after 1 minute, then each quarter: %s", rssAtStart,
              qPrintable(rssText.join(QStringLiteral(", "))));

        // Every request got one decision of the line, and the knobs fired.
        QCOMPARE(qint64(line.bus.counters().requests - requestsBefore), qint64(ticks));
        QCOMPARE(qint64(inj.replies), qint64(ticks));
        QCOMPARE(qint64(inj.total()), corrupt + drop + truncate + late + noise);
        if (minutes >= 3) {
            for (qint64 count : {corrupt, drop, truncate, late, noise})
                QVERIFY(count > 0);
        }

        QCOMPARE(qint64(console.replyCount() - repliesBefore), none + corrupt + late + noise);
        QCOMPARE(qint64(console.errorCount()), drop + truncate + late);
        QCOMPARE(qint64(crcErrors), corrupt + noise);
        QCOMPARE(statusNotShown, 0);
        QCOMPARE(line.box(QStringLiteral("Text3"))->text(), QString::number(console.errorCount()));
        QCOMPARE(line.box(QStringLiteral("Text4"))->text(), QString::number(console.replyCount()));
        // Apart from damage and channel data, only the start-up reads' own
        // outcomes: nothing was decoded as something it is not.
        const QStringList startUp{
            QStringLiteral("取系统信息成功"),       QStringLiteral("取通道传感器选择字"),
            QStringLiteral("取并口半字节输出时间"), QStringLiteral("取8通道工程校准成功"),
            QStringLiteral("取设备信息成功"),       QStringLiteral("取开关量输出成功"),
            QStringLiteral("取开关量输入成功"),     QString()};
        int startUpOutcomes = 0;
        for (const auto& [status, count] : otherOutcomes) {
            QVERIFY2(startUp.contains(status), qPrintable(status));
            startUpOutcomes += count;
        }
        QVERIFY(startUpOutcomes <= 8);

        // The window showed exactly the channel data that went out whole,
        // and the log holds one whole record for each and nothing else.
        QCOMPARE(wrongReadings, 0);
        QCOMPARE(shownCount, wholeCount);
        QVERIFY(wentOutWhole.empty());
        QVERIFY2(badLines == 0, qPrintable(firstBadLine));
        QCOMPARE(recordsFound, shownCount);
        QVERIFY(recordsDue.empty());
        QVERIFY(unread.isEmpty());

        // Still polling: a clean line gives the next reading at the next tick.
        QVERIFY(console.isPolling());
        line.bus.setFaults({});
        line.tick();
        QCOMPARE(console.status(), QStringLiteral("取通道数据成功"));
        QCOMPARE(statusBox->text(), QStringLiteral("取通道数据成功"));
        QCOMPARE(shownCount, wholeCount);
        readLog();
        QCOMPARE(recordsFound, shownCount);
        // Closed: the closing line, and nothing else, follows.
        console.toggleLog();
        QVERIFY(!console.isLogging());
        const QByteArray rest = unread + logFile.readAll();
        QCOMPARE(QString::fromUtf8(rest), clockText(line.clock.now()) + QStringLiteral("\r\n"));
        qInfo("log: %lld lines, %lld bytes", linesRead + 1, logBytes + rest.size());
    }
};

QTEST_MAIN(SoakTest)
#include "tst_soak.moc"
