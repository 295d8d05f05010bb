// qrx-modsim checked by Modbus masters that nobody here wrote: mbpoll
// (libmodbus, RTU) and pymodbus (RTU and ASCII). A missing peer fails the
// test with the package to install; it is never skipped.
#include "tests/sim/modsimprocess.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx::sim::test;

namespace {

// Absolute interpreter path; the pymodbus test checks that it is executable before running the
// peer script with it, and fails rather than skips when it is not.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Outcome of one peer run: code stays -1 when the peer timed out or did not exit normally, so
// neither case can pass a check for 0; out holds stdout and stderr merged.
struct Result {
    int code = -1;
    QString out;
};

// Runs a peer to completion with a 20 s limit. On timeout the process is killed and waited for
// before the QProcess goes out of scope, and out becomes "(timed out)" instead of partial output.
// The exit code is taken only on a normal exit, so a crashed peer reports -1 and never 0.
Result runPeer(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        r.out = QStringLiteral("(timed out)");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

// mbpoll's RTU options for the module line, 0-based addresses, one poll.
QStringList mbpoll(const QString& path, const QStringList& what) {
    // The what-options come before the device path and anything appended after the call follows
    // it. The write tests rely on that order, because mbpoll takes the values to write after the
    // device.
    return QStringList{"-m", "rtu", "-P", "none", "-b", "9600", "-0", "-1", "-o", "3"} + what +
           QStringList{path};
}

// The "[ref]: value" lines of an mbpoll read.
QMap<int, int> values(const QString& out) {
    // Maps each reference to its value, for example "[444]:  1234" becomes 444 -> 1234. Headers
    // and error text do not match and are skipped, and a repeated reference keeps its last value.
    QMap<int, int> v;
    // MultilineOption makes ^ match at the start of every output line, not only the first; the
    // value may carry a minus sign.
    static const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(-?\\d+)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        v.insert(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return v;
}

// A value that is not an array yields an empty list, and a non-numeric element becomes 0, so a
// missing or mistyped JSON key fails the length or content comparison instead of crashing.
QList<int> ints(const QJsonValue& v) {
    QList<int> out;
    for (const QJsonValue& x : v.toArray())
        out << x.toInt();
    return out;
}

} // namespace

class PeersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The steps run in order on one simulator: the register 444 and coil 3 writes are read back by
    // later polls, so reordering them changes what those polls see.
    void mbpollReadsAndWritesTheModule() {
        // findExecutable returns an empty string when mbpoll is not on PATH, which turns into a
        // failure naming the package.
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        if (tool.isEmpty())
            QFAIL("mbpoll is missing: install the Debian package mbpoll (scripts/deps.sh test)");
        // The temporary directory is removed when the test ends, which takes the simulator's link
        // with it.
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyQRX"));
        ModsimProcess sim;
        QVERIFY(sim.start({"--link", link, "--module", "1:rtu:2"}));

        // Type 4 is holding registers: registers 0..7 are the eight channel readings in tenths of
        // a degree, so 150..320 accepts 15.0 to 32.0.
        Result r = runPeer(tool, mbpoll(link, {"-a", "1", "-t", "4", "-r", "0", "-c", "8"}));
        QVERIFY2(r.code == 0, qPrintable(r.out));
        QMap<int, int> v = values(r.out);
        QCOMPARE(v.keys(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        for (const int t : v)
            QVERIFY2(t > 150 && t < 320, qPrintable(r.out)); // near room temperature

        r = runPeer(tool, mbpoll(link, {"-a", "1", "-t", "4", "-r", "504", "-c", "3"}));
        QVERIFY2(r.code == 0, qPrintable(r.out));
        // Defaults of the module-control block 504..506, the same 0, 0, 7 the pymodbus script must
        // report as "control".
        QCOMPARE(values(r.out), (QMap<int, int>{{504, 0}, {505, 0}, {506, 7}}));

        // A single value after the device path makes mbpoll write register 444 instead of reading
        // it; success is recognised only by mbpoll's own summary line.
        r = runPeer(tool, mbpoll(link, {"-a", "1", "-t", "4", "-r", "444"}) << "1234");
        QVERIFY2(r.code == 0 && r.out.contains(QStringLiteral("Written 1 references")),
                 qPrintable(r.out));
        r = runPeer(tool, mbpoll(link, {"-a", "1", "-t", "4", "-r", "444", "-c", "1"}));
        QCOMPARE(values(r.out), (QMap<int, int>{{444, 1234}}));

        // Type 0 is coils; this switches coil 3 on, which the coil read and register 10 must then
        // reflect.
        r = runPeer(tool, mbpoll(link, {"-a", "1", "-t", "0", "-r", "3"}) << "1");
        QVERIFY2(r.code == 0 && r.out.contains(QStringLiteral("Written 1 references")),
                 qPrintable(r.out));
        r = runPeer(tool, mbpoll(link, {"-a", "1", "-t", "0", "-r", "0", "-c", "9"}));
        v = values(r.out);
        QCOMPARE(v.size(), 9);
        for (int k = 0; k < 9; ++k)
            QCOMPARE(v[k], k == 3 ? 1 : 0);
        r = runPeer(tool, mbpoll(link, {"-a", "1", "-t", "4", "-r", "10", "-c", "1"}));
        // Register 10 carries the output coils as bits, so coil 3 alone gives 1 << 3 = 8.
        QCOMPARE(values(r.out), (QMap<int, int>{{10, 8}})); // output 3 in register 10

        // Type 1 is discrete inputs; 16..35 are twenty mapped inputs, and only their count is
        // checked because their states are not fixed here.
        r = runPeer(tool, mbpoll(link, {"-a", "1", "-t", "1", "-r", "16", "-c", "20"}));
        QCOMPARE(values(r.out).size(), 20);

        // -u asks for the report-slave-id reply; its byte count of 16 is the 14 identity
        // characters plus two trailing bytes.
        r = runPeer(tool, mbpoll(link, {"-a", "1", "-u"}));
        QVERIFY2(r.out.contains(QStringLiteral("Length: 16")) &&
                     r.out.contains(QStringLiteral("IQRX5600CONM")),
                 qPrintable(r.out));

        // Register 50 is not mapped, so the module answers exception 2, which mbpoll prints as an
        // illegal data address.
        r = runPeer(tool, mbpoll(link, {"-a", "1", "-t", "4", "-r", "50", "-c", "1"}));
        QVERIFY2(r.out.contains(QStringLiteral("Illegal data address")), qPrintable(r.out));
        // A zero exit from the simulator shows it ran through every request above without failing
        // itself.
        QCOMPARE(sim.stop(), 0);
    }

    void pymodbusTalksToTheModule_data() {
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("slave");
        QTest::addColumn<QString>("id");
        // The third module field goes with the identity text: "1:rtu:2" answers the same identity
        // as a model-2 module in the module tests, and "17:ascii:3" as model 3.
        QTest::newRow("RTU") << "rtu"
                             << "1:rtu:2" << 1 << "CCIQRX5600CONM";
        QTest::newRow("ASCII") << "ascii"
                               << "17:ascii:3" << 17 << "CCEQRX5600MVLM";
    }
    void pymodbusTalksToTheModule() {
        QFETCH(QString, framing);
        QFETCH(QString, module);
        QFETCH(int, slave);
        QFETCH(QString, id);
        if (!QFileInfo(kPython).isExecutable())
            QFAIL("/usr/bin/python3 is missing: install the Debian package python3");
        ModsimProcess sim;
        QVERIFY(sim.start({"--module", module}));
        // The script gets the simulator's device path, the framing and the slave address, and
        // prints one JSON object on success.
        const Result r = runPeer(kPython, {QStringLiteral(QRX_PEER_SCRIPT), sim.path(), framing,
                                           QString::number(slave)});
        // The simulator is stopped and its exit checked before any verdict on the peer, so a
        // failing peer does not leave the module's own failure unreported.
        QCOMPARE(sim.stop(), 0);
        // Exit code 3 is how the peer script reports that it could not load pymodbus; it is turned
        // into a failure naming the packages to install.
        if (r.code == 3)
            QFAIL(qPrintable(QStringLiteral("pymodbus is missing: install the Debian packages "
                                            "python3-pymodbus and python3-serial "
                                            "(scripts/deps.sh test): ") +
                             r.out));
        QVERIFY2(r.code == 0, qPrintable(r.out));
        // Output that is not JSON parses to a null document whose object is empty, so the next
        // check fails and prints the raw output.
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QVERIFY2(!o.isEmpty(), qPrintable(r.out));

        const QList<int> channels = ints(o[QStringLiteral("channels")]);
        QCOMPARE(channels.size(), 8);
        for (const int t : channels)
            QVERIFY(t > 150 && t < 320);
        QCOMPARE(ints(o[QStringLiteral("control")]), (QList<int>{0, 0, 7}));
        QCOMPARE(ints(o[QStringLiteral("outputs")]), QList<int>(9, 0));
        QCOMPARE(ints(o[QStringLiteral("inputs")]), QList<int>(20, 0));
        // 434 and 3 are taken here as the start address and count the script's write-multiple
        // reply echoed.
        QCOMPARE(ints(o[QStringLiteral("written")]), (QList<int>{434, 3}));
        // Read back as unsigned 16-bit words: 1000 is 0x03E8, 65436 is 0xFF9C, the
        // two's-complement form of -100, and 8292 is 0x2064.
        QCOMPARE(ints(o[QStringLiteral("readBack")]), (QList<int>{1000, 65436, 8292}));
        QCOMPARE(o[QStringLiteral("identityCount")].toInt(), 16);
        QList<int> expectedId;
        // The identity bytes are the characters of the expected text as codes, followed by the
        // bytes 1 and 2 that also end idReply in the bus tests; 14 characters plus 2 make the
        // identityCount of 16.
        for (const QChar c : id)
            expectedId << c.unicode();
        expectedId << 1 << 2;
        QCOMPARE(ints(o[QStringLiteral("identity")]), expectedId);
        // Exception 2 is the illegal-data-address answer to a read of an unmapped register.
        QCOMPARE(o[QStringLiteral("exception")].toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(PeersTest)
#include "tst_peers.moc"
