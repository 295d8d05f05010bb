// The trend's CSV export: read back, it gives the same times (to the
// millisecond) and values, with empty cells where a series has no value or
// is not shown.
#include "model/trendexport.h"

#include <QBuffer>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace qrx;

namespace {

using Values = TrendHistory::Values;
using Shown = std::bitset<TrendHistory::SeriesCount>;
// The no-value marker. The export writes it as an empty cell, and readBack turns an empty cell
// back into it.
constexpr qint32 None = TrendHistory::NoValue;

struct Row {
    qint64 time = 0;
    Values values{};
};

// Reads an export back; fails the test on anything out of form.
QList<Row> readBack(const QByteArray& csv) {
    QList<Row> rows;
    const QList<QByteArray> lines = csv.split('\n');
    if (lines.isEmpty() || lines.first() != trendCsvHeader().toLatin1() + '\r')
        qFatal("no header");
    if (!lines.last().isEmpty())
        qFatal("no line end at the end");
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (!line.endsWith('\r'))
            qFatal("a line without CR LF");
        line.chop(1);
        const QList<QByteArray> cells = line.split(',');
        // A data line holds the time plus nine values, one per series.
        if (cells.size() != 10)
            qFatal("%d cells", int(cells.size()));
        // The time is parsed as ISO 8601 with milliseconds and its offset, so toMSecsSinceEpoch()
        // gives the instant whatever the test machine's zone.
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(cells[0]), Qt::ISODateWithMs);
        if (!t.isValid())
            qFatal("bad time %s", cells[0].constData());
        Row r;
        r.time = t.toMSecsSinceEpoch();
        for (int s = 0; s < 9; ++s) {
            bool ok = true;
            r.values[size_t(s)] = cells[s + 1].isEmpty() ? None : cells[s + 1].toInt(&ok);
            if (!ok)
                qFatal("bad value %s", cells[s + 1].constData());
        }
        rows.append(r);
    }
    return rows;
}

// 25 readings 211 ms apart, starting 2 s before midnight, run past it (24 × 211 = 5064 ms). Values
// fall in −350..349, for example −350 for reading 0 of series 0. The list also includes the
// smallest 16-bit value and the largest 32-bit value.
TrendHistory sample() {
    TrendHistory h;
    const qint64 start = QDateTime(QDate(2026, 12, 12), QTime(23, 59, 58, 7)).toMSecsSinceEpoch();
    for (int i = 0; i < 25; ++i) {
        Values v;
        for (int s = 0; s < 9; ++s)
            v[size_t(s)] = (i * 37 + s * 101) % 700 - 350;
        if (i % 3 == 0)
            v[8] = None; // a reply without the cold junction
        if (i == 4)
            v[2] = -32768;
        if (i == 5)
            v[7] = 2147483647;
        h.append(start + i * 211, v); // across midnight, odd milliseconds
    }
    return h;
}

} // namespace

class TrendExportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data() {
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("to");
        // A std::bitset string puts series 8 leftmost. "011110101" therefore hides series 8, 3 and
        // 1.
        QTest::addColumn<QString>("shown"); // bits, series 8 first
        QTest::newRow("all readings, all series")
            << qsizetype(0) << qsizetype(25) << QStringLiteral("111111111");
        QTest::newRow("the readings in view")
            << qsizetype(3) << qsizetype(17) << QStringLiteral("111111111");
        QTest::newRow("hidden series are empty")
            << qsizetype(0) << qsizetype(25) << QStringLiteral("011110101");
        // from == to must give the header and no rows.
        QTest::newRow("nothing in view")
            << qsizetype(5) << qsizetype(5) << QStringLiteral("111111111");
        // The end is clamped to the history, so 20..99 writes readings 20 to 24.
        QTest::newRow("a range past the end")
            << qsizetype(20) << qsizetype(99) << QStringLiteral("111111111");
    }

    void roundTrip() {
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, to);
        QFETCH(QString, shown);
        const Shown bits(shown.toStdString());
        const TrendHistory h = sample();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QCOMPARE(writeTrendCsv(buffer, h, from, to, bits), QString());
        const QList<Row> rows = readBack(buffer.data());
        // Expected rows: end = min(to, size) and count = max(end − from, 0). For 20..99 that is 25
        // − 20 = 5, and for 5..5 it is 0.
        const qsizetype end = std::min(to, h.size());
        QCOMPARE(rows.size(), std::max<qsizetype>(end - from, 0));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].time, h.time(from + i));
            for (int s = 0; s < 9; ++s)
                QCOMPARE(rows[i].values[size_t(s)],
                         bits.test(size_t(s)) ? h.value(from + i, s) : None);
        }
    }

    void timesAreLocalWithMillisecondsAndOffset() {
        TrendHistory h;
        const QDateTime t(QDate(2026, 12, 12), QTime(9, 5, 7, 25));
        h.append(t.toMSecsSinceEpoch(), Values{1, 2, 3, 4, 5, 6, 7, 8, None});
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // Without the shown argument every series is written. Series 8 holds the no-value marker,
        // so the line ends with an empty cell before CR.
        QCOMPARE(writeTrendCsv(buffer, h, 0, 1), QString());
        const QList<QByteArray> lines = buffer.data().split('\n');
        QCOMPARE(lines[0], QByteArray("time,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,aux\r"));
        const QByteArray row = lines[1];
        QVERIFY2(row.startsWith("2026-12-12T09:05:07.025"), row.constData());
        QVERIFY2(row.endsWith(",1,2,3,4,5,6,7,8,\r"), row.constData());
        QCOMPARE(QString::fromLatin1(row.left(row.indexOf(','))),
                 trendCsvTime(t.toMSecsSinceEpoch()));
        // The same as Qt writes an ISO 8601 time with its offset.
        const QDateTime withOffset = t.toOffsetFromUtc(t.offsetFromUtc());
        QCOMPARE(QString::fromLatin1(row.left(row.indexOf(','))),
                 withOffset.toString(Qt::ISODateWithMs));
    }

    void toAFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trend.csv"));
        const TrendHistory h = sample();
        QCOMPARE(exportTrendCsv(path, h, 0, h.size()), QString());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(readBack(f.readAll()).size(), h.size());
        // An empty history gives the header alone.
        QCOMPARE(exportTrendCsv(path, TrendHistory(), 0, 0), QString());
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), trendCsvHeader().toLatin1() + "\r\n");
    }

    void aFileThatCannotBeWritten() {
        // A path in a missing directory must return a non-empty error, not an empty success
        // string.
        QVERIFY(!exportTrendCsv(QStringLiteral("/nonexistent/dir/trend.csv"), sample(), 0, 5)
                     .isEmpty());
    }
};

QTEST_GUILESS_MAIN(TrendExportTest)
#include "tst_trendexport.moc"
