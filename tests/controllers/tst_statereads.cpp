// When a module's alarm bits, inputs and outputs are read besides its
// channel data: never for models 2 and 3 (their channel data carries them),
// for the others the console's three reads once an interval, each between
// two channel-data reads; what each reply makes known; the state as it is
// taken from the module state.
#include "controllers/statereads.h"
#include "protocol/consolerequests.h"

#include <QTest>

using namespace qrx;

namespace {

// The requests of successive turns at the given line times: "DI", "DO",
// "CE" or "data".
QStringList turns(StateReads& reads, int model, const QList<qint64>& times) {
    QStringList out;
    for (qint64 t : times) {
        const auto r = reads.next(7, model, t);
        if (!r) {
            out << QStringLiteral("data");
            continue;
        }
        out << (r->address != 7                        ? QStringLiteral("wrong address")
                : r->requestCode == code::GetDI        ? QStringLiteral("DI")
                : r->requestCode == code::GetDO        ? QStringLiteral("DO")
                : r->requestCode == code::GetControlEn ? QStringLiteral("CE")
                                                       : QStringLiteral("?"));
    }
    return out;
}

} // namespace

class TestStateReads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestsByModel_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<QStringList>("expected");
        const QStringList cycle{"DI", "data", "DO", "data", "CE", "data", "data", "data"};
        QTest::newRow("model 1") << 1 << 1000 << cycle;
        QTest::newRow("unknown model") << 0 << 1000 << cycle;
        QTest::newRow("model 2 carries it") << 2 << 1000 << QStringList(8, QStringLiteral("data"));
        QTest::newRow("model 3 carries it") << 3 << 1000 << QStringList(8, QStringLiteral("data"));
        QTest::newRow("readings only") << 1 << 0 << QStringList(8, QStringLiteral("data"));
    }
    void requestsByModel() {
        QFETCH(int, model);
        QFETCH(int, intervalMs);
        QFETCH(QStringList, expected);
        StateReads reads(intervalMs);
        QCOMPARE(turns(reads, model, {0, 100, 200, 300, 400, 500, 600, 700}), expected);
    }

    void onceAnInterval() {
        StateReads reads(1000);
        QCOMPARE(turns(reads, 1, {0, 10, 20, 30, 40, 50}),
                 (QStringList{"DI", "data", "DO", "data", "CE", "data"}));
        // Not before a second from the cycle's start, then again.
        QCOMPARE(turns(reads, 1, {999, 1000, 1001, 1002}),
                 (QStringList{"data", "DI", "data", "DO"}));
        // A cycle is finished even when its turns come late.
        QCOMPARE(turns(reads, 1, {5000, 9000, 9001}), (QStringList{"data", "CE", "data"}));
    }

    void whatTheRepliesMakeKnown() {
        StateReads reads(1000);
        QVERIFY(!reads.known());
        QVERIFY(!reads.took(decoded::Identification{}));
        QVERIFY(!reads.took(decoded::Inputs{}));
        QVERIFY(!reads.took(decoded::Outputs{}));
        QVERIFY(reads.took(decoded::ControlEnable{}));
        QVERIFY(reads.known());

        // Channel data with registers 8..10, and without.
        StateReads carried(1000);
        decoded::Measured channelsOnly;
        channelsOnly.channelCount = 8;
        QVERIFY(!carried.took(channelsOnly));
        decoded::Measured full = channelsOnly;
        full.status = decoded::StatusWord{};
        full.alarms = std::array<quint8, 16>{};
        full.outputs = decoded::OutputWord{};
        QVERIFY(carried.took(full));
    }

    void theStateFromTheModuleState() {
        ModuleValues v;
        v.DIState[2] = 1;  // upper alarm of channel 2
        v.DIState[15] = 1; // lower alarm of channel 7
        v.DIState[17] = 1; // input 1
        v.DOState[0] = 1;
        v.DOState[9] = 1; // the control output
        v.EnConState[8] = 1;
        const DiscreteState s = discreteState(v, true);
        QCOMPARE(s.upper, (std::array<quint8, 8>{0, 0, 1, 0, 0, 0, 0, 0}));
        QCOMPARE(s.lower, (std::array<quint8, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
        QCOMPARE(s.inputs, (std::array<quint8, 4>{0, 1, 0, 0}));
        QCOMPARE(s.outputs, (std::array<quint8, 9>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
        QCOMPARE(s.controlOutput, quint8(1));
        QVERIFY(s.enables);
        QCOMPARE((*s.enables)[8], quint8(1));
        QVERIFY(!discreteState(v, false).enables);
    }
};

QTEST_GUILESS_MAIN(TestStateReads)
#include "tst_statereads.moc"
