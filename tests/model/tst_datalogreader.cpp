// The *.DAT reader: logs as the console writes them (models 1 to 3), a day
// boundary, clock lines in either encoding, malformed and cut-short lines and
// an empty file, each as a row of one table.
#include "model/datalog.h"
#include "model/datalogreader.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;

namespace {

using Values = std::array<qint32, 9>;
constexpr qint32 None = TrendHistory::NoValue;

QDateTime at(int day, int h, int m, int s) {
    return QDateTime(QDate(2026, 12, day), QTime(h, m, s));
}

// One reading of a module: its time and values.
struct Reading {
    QDateTime time;
    Values values;
};

// A log as the console writes it: the opening line at the first reading's
// time, a record per reading (with the cold junction for model 3), the
// closing line a second after the last.
QByteArray consoleLog(int model, const QList<Reading>& readings, bool close = true) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.DAT"));
    DataLog log;
    if (!log.open(path, readings.first().time).isEmpty())
        qFatal("log not opened");
    for (const Reading& r : readings)
        log.append(logRecord(r.time, r.values, qint16(r.values[8]), model == 3));
    if (close)
        log.close(readings.last().time.addSecs(1));
    else
        log.abandon();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("log not read");
    return f.readAll();
}

Values channels(std::initializer_list<qint32> eight, qint32 aux = None) {
    Values v;
    std::copy(eight.begin(), eight.end(), v.begin());
    v[8] = aux;
    return v;
}

Values withoutAux(Values v) {
    v[8] = None;
    return v;
}

QByteArray clockBytes(const QDateTime& t) {
    return QStringLiteral("%1\r\n")
        .arg(t.toString(QStringLiteral("yyyy年MM月dd日    HH:mm:ss")))
        .toUtf8();
}

} // namespace

Q_DECLARE_METATYPE(Values)

class DataLogReaderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsLogs_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qsizetype>("records");
        QTest::addColumn<qsizetype>("skipped");
        QTest::addColumn<bool>("aux");
        QTest::addColumn<QList<QDateTime>>("times");
        QTest::addColumn<QList<Values>>("values");

        const Values a = channels({215, 230, 231, 240, 249, 252, 262, 270}, 251);
        const Values b = channels({-15, 0, 32767, -32768, 1, -1, 100, 999}, -40);
        const Values c = channels({216, 231, 232, 241, 250, 253, 263, 271}, 252);

        // Models 1 and 2 log eight values, model 3 the cold junction too.
        for (int model : {1, 2, 3}) {
            const QList<Reading> r{
                {at(12, 9, 5, 7), a}, {at(12, 9, 5, 7), b}, {at(12, 9, 5, 8), c}};
            const bool aux = model == 3;
            QTest::addRow("model %d", model)
                << consoleLog(model, r) << qsizetype(3) << qsizetype(0) << aux
                << QList<QDateTime>{at(12, 9, 5, 7), at(12, 9, 5, 7), at(12, 9, 5, 8)}
                << (aux ? QList<Values>{a, b, c}
                        : QList<Values>{withoutAux(a), withoutAux(b), withoutAux(c)});
        }

        QTest::newRow("day boundary between records")
            << consoleLog(3, {{at(12, 23, 59, 58), a},
                              {at(12, 23, 59, 59), b},
                              {at(13, 0, 0, 0), c},
                              {at(13, 0, 0, 1), a}})
            << qsizetype(4) << qsizetype(0) << true
            << QList<QDateTime>{at(12, 23, 59, 58), at(12, 23, 59, 59), at(13, 0, 0, 0),
                                at(13, 0, 0, 1)}
            << QList<Values>{a, b, c, a};

        {
            // The log was opened a moment before midnight.
            QByteArray log = clockBytes(at(12, 23, 59, 59));
            log += logRecord(at(13, 0, 0, 0), a, 0, false).toUtf8();
            log += logRecord(at(13, 0, 0, 1), b, 0, false).toUtf8();
            QTest::newRow("day boundary after the opening line")
                << log << qsizetype(2) << qsizetype(0) << false
                << QList<QDateTime>{at(13, 0, 0, 0), at(13, 0, 0, 1)}
                << QList<Values>{withoutAux(a), withoutAux(b)};
        }

        {
            // Two logs one after the other: each opening line gives its date.
            const QByteArray log =
                consoleLog(1, {{at(12, 10, 0, 0), a}}) + consoleLog(1, {{at(14, 8, 0, 0), b}});
            QTest::newRow("each clock line gives the date")
                << log << qsizetype(2) << qsizetype(0) << false
                << QList<QDateTime>{at(12, 10, 0, 0), at(14, 8, 0, 0)}
                << QList<Values>{withoutAux(a), withoutAux(b)};
        }

        {
            QByteArray log = clockBytes(at(12, 9, 0, 0));
            log += logRecord(at(12, 9, 0, 1), a, 0, false).toUtf8();
            log += "hello\r\n";                                             // no record
            log += "09:00:02   1    2    3  \r\n";                          // too few values
            log += "25:00:02   1    2    3    4    5    6    7    8  \r\n"; // no such hour
            log += "09:60:02   1    2    3    4    5    6    7    8  \r\n"; // no such minute
            log += "09:00:02   1 2 3 4 5 6 7 8 9 10\r\n";                   // too many values
            log += "09:00:02   1    2    x    4    5    6    7    8  \r\n"; // not a number
            log += "09:00:02   1    2    3-   4    5    6    7    8  \r\n"; // not a number
            log += "09:00:02   1    2    3    4    5    6    7    99999999999\r\n"; // too big
            log += "09:00:02\r\n";                                                  // time alone
            log += "2026年13月01日    09:00:00\r\n";                                // no such month
            log += "2026年12月12日 09:00\r\n"; // half a clock line
            log += "\r\n   \r\n";              // blank: passed over
            log += logRecord(at(12, 9, 0, 3), b, 0, false).toUtf8();
            QTest::newRow("malformed lines are counted, the rest read")
                << log << qsizetype(2) << qsizetype(11) << false
                << QList<QDateTime>{at(12, 9, 0, 1), at(12, 9, 0, 3)}
                << QList<Values>{withoutAux(a), withoutAux(b)};
        }

        {
            // The program ended (or the disk filled) in the middle of a line.
            const QByteArray whole =
                consoleLog(3, {{at(12, 9, 0, 1), a}, {at(12, 9, 0, 2), b}}, false);
            const QByteArray cut = whole.left(whole.size() - 9);
            QTest::newRow("last record cut short")
                << cut << qsizetype(1) << qsizetype(1) << true << QList<QDateTime>{at(12, 9, 0, 1)}
                << QList<Values>{a};
            // Cut right after the last digit: the blank the log writes after
            // every value is missing.
            const QByteArray digits = whole.left(whole.size() - 5);
            QTest::newRow("last record cut after a digit")
                << digits << qsizetype(1) << qsizetype(1) << true
                << QList<QDateTime>{at(12, 9, 0, 1)} << QList<Values>{a};
            // Only the line end is missing: the record is whole.
            QTest::newRow("last record without its line end")
                << whole.left(whole.size() - 2) << qsizetype(2) << qsizetype(0) << true
                << QList<QDateTime>{at(12, 9, 0, 1), at(12, 9, 0, 2)} << QList<Values>{a, b};
            QTest::newRow("cut in the opening line")
                << whole.left(10) << qsizetype(0) << qsizetype(1) << false << QList<QDateTime>{}
                << QList<Values>{};
        }

        {
            // A log of which the opening line is lost: no date for its records.
            QByteArray log = logRecord(at(12, 9, 0, 1), a, 0, false).toUtf8();
            log += clockBytes(at(12, 9, 0, 2));
            log += logRecord(at(12, 9, 0, 2), b, 0, false).toUtf8();
            QTest::newRow("records before any clock line")
                << log << qsizetype(1) << qsizetype(1) << false << QList<QDateTime>{at(12, 9, 0, 2)}
                << QList<Values>{withoutAux(b)};
        }

        {
            // Written on a Chinese Windows: the clock lines in its code page,
            // lines ending in LF alone as an editor may leave them.
            QStringEncoder gbk("GB18030");
            QByteArray log = gbk(QStringLiteral("2026年12月12日    09:00:00\n"));
            log += logRecord(at(12, 9, 0, 1), a, qint16(a[8]), true).toUtf8().replace("\r\n", "\n");
            log += gbk(QStringLiteral("2026年12月12日    09:00:05\n"));
            QTest::newRow("clock lines in GB18030, LF line ends")
                << log << qsizetype(1) << qsizetype(0) << true << QList<QDateTime>{at(12, 9, 0, 1)}
                << QList<Values>{a};
        }

        QTest::newRow("empty file") << QByteArray() << qsizetype(0) << qsizetype(0) << false
                                    << QList<QDateTime>{} << QList<Values>{};
        QTest::newRow("only the opening and closing lines")
            << (clockBytes(at(12, 9, 0, 0)) + clockBytes(at(12, 9, 1, 0))) << qsizetype(0)
            << qsizetype(0) << false << QList<QDateTime>{} << QList<Values>{};
        QTest::newRow("not a log at all")
            << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << qsizetype(0) << qsizetype(3)
            << false << QList<QDateTime>{} << QList<Values>{};
    }

    void readsLogs() {
        QFETCH(QByteArray, content);
        QFETCH(qsizetype, records);
        QFETCH(qsizetype, skipped);
        QFETCH(bool, aux);
        QFETCH(QList<QDateTime>, times);
        QFETCH(QList<Values>, values);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("read.DAT"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();

        const DataLogContents log = readDataLog(path);
        QCOMPARE(log.error, QString());
        QVERIFY(!log.cancelled);
        QCOMPARE(log.records, records);
        QCOMPARE(log.skipped, skipped);
        QCOMPARE(log.aux, aux);
        QCOMPARE(log.history.size(), records);
        for (qsizetype i = 0; i < log.history.size(); ++i) {
            QCOMPARE(QDateTime::fromMSecsSinceEpoch(log.history.time(i)), times[i]);
            QCOMPARE(log.history.values(i), values[i]);
        }
    }

    // Files are read in blocks: a line across two blocks is read whole.
    void linesAcrossBlocksAreWhole() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.DAT"));
        QList<Reading> readings;
        const Values v = channels({-1, 22, -333, 4444, -5555, 6666, -7777, 8888}, -999);
        const QDateTime start = at(12, 0, 0, 0);
        constexpr int Count = 120000; // about 10 MB: three blocks
        for (int i = 0; i < Count; ++i)
            readings.append({start.addSecs(i), v});
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(consoleLog(3, readings));
        f.close();

        QList<std::pair<qint64, qint64>> steps;
        const DataLogContents log = readDataLog(path, [&](qint64 done, qint64 total) {
            steps.append({done, total});
            return true;
        });
        QCOMPARE(log.records, qsizetype(Count));
        QCOMPARE(log.skipped, qsizetype(0));
        QVERIFY(steps.size() >= 3);
        QCOMPARE(steps.last().first, steps.last().second);
        for (qsizetype i = 0; i < log.history.size(); i += 997) {
            QCOMPARE(log.history.values(i), v);
            QCOMPARE(log.history.time(i), start.addSecs(i).toMSecsSinceEpoch());
        }
        // A day and more: the second day's records have the next date.
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(log.history.lastTime()), start.addSecs(Count - 1));
    }

    void progressCanStopTheReading() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.DAT"));
        QList<Reading> readings;
        for (int i = 0; i < 100000; ++i)
            readings.append({at(12, 0, 0, 0).addSecs(i / 5), channels({1, 2, 3, 4, 5, 6, 7, 8})});
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(consoleLog(1, readings));
        f.close();
        const DataLogContents log = readDataLog(path, [](qint64, qint64) { return false; });
        QVERIFY(log.cancelled);
        QVERIFY(log.records < 100000);
    }

    void aMissingFileIsAnError() {
        const DataLogContents log = readDataLog(QStringLiteral("/nonexistent/dir/x.DAT"));
        QVERIFY(!log.error.isEmpty());
        QCOMPARE(log.records, qsizetype(0));
    }

    void clockLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("as the log writes it")
            << clockBytes(at(12, 9, 5, 7)).chopped(2) << at(12, 9, 5, 7);
        QTest::newRow("with its line end") << clockBytes(at(12, 9, 5, 7)) << at(12, 9, 5, 7);
        QTest::newRow("one blank")
            << QStringLiteral("2026年12月12日 09:05:07").toUtf8() << at(12, 9, 5, 7);
        QTest::newRow("no such day")
            << QStringLiteral("2026年02月30日    09:05:07").toUtf8() << QDateTime();
        QTest::newRow("no such time")
            << QStringLiteral("2026年12月12日    24:00:00").toUtf8() << QDateTime();
        QTest::newRow("other text") << QByteArray("2026-12-12 09:05:07") << QDateTime();
    }

    void clockLines() {
        QFETCH(QByteArray, line);
        QFETCH(QDateTime, time);
        const auto read = DataLogReader::clockLine(line.endsWith("\r\n") ? line.chopped(2) : line);
        QCOMPARE(read.value_or(QDateTime()), time);
    }
};

QTEST_GUILESS_MAIN(DataLogReaderTest)
#include "tst_datalogreader.moc"
