// The traffic monitor's table: rows joining in batches, the bound on the
// rows kept, the gaps between rows, the filters, and the rows as text and CSV.
#include "model/trafficlog.h"
#include "protocol/exceptions.h"
#include "protocol/trafficdescription.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;

namespace {

// Each row's time is this local moment plus its offset in ms. It is built from a local QDateTime,
// so the time column reads 09:05:07 plus the offset whatever the machine's zone.
const qint64 Start = QDateTime(QDate(2026, 12, 12), QTime(9, 5, 7)).toMSecsSinceEpoch();

// Every row gets the same line text and four raw bytes, and tests change fields afterwards. The
// offset is added to Start, so row(kind, 1, 24) is timed 24 ms after row(kind, 1, 0).
TrafficRow row(TrafficRow::Kind kind, int address, qint64 atMs = 0, bool error = false) {
    TrafficRow r;
    r.time = Start + atMs;
    r.kind = kind;
    r.address = address;
    r.line = QStringLiteral("控制台 COM1");
    r.bytes = QByteArray::fromHex("0111C02C");
    r.error = error;
    return r;
}

// The n-th request, n ms after the start.
TrafficRow numbered(int n) {
    return row(TrafficRow::Kind::Request, 1, n);
}

} // namespace

// Each slot builds its own TrafficLog, so no state carries between tests. Most tests call flush()
// directly instead of waiting for the log's batch timer; only the two timing tests let it run.
class TrafficLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsWaitForTheirBatch() {
        TrafficLog log;
        QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
        for (int n = 0; n < 3; ++n)
            log.append(numbered(n));
        // append() only queues a row. The row stays out of rowCount() until a flush, while
        // pendingCount() and batchPending() report what is queued.
        QCOMPARE(log.rowCount(), 0);
        QCOMPARE(log.pendingCount(), qsizetype(3));
        QVERIFY(log.batchPending());
        log.flush();
        QCOMPARE(log.rowCount(), 3);
        QCOMPARE(log.pendingCount(), qsizetype(0));
        QVERIFY(!log.batchPending());
        // One update for the three.
        QCOMPARE(inserted.size(), 1);
        // rowsInserted carries (parent, first, last), so a single signal spanning rows 0 to 2
        // shows the three rows joined as one insert.
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(inserted.first().at(2).toInt(), 2);
        log.flush(); // nothing waiting: no update
        QCOMPARE(inserted.size(), 1);
    }

    void theBatchComesByItself() {
        TrafficLog log;
        QVERIFY(TrafficLog::BatchIntervalMs >= 100); // at most ten updates a second
        log.append(numbered(0));
        // Nothing calls flush(): the row can only appear through the log's own batch, which
        // QTRY_COMPARE waits for while running the event loop, for up to 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 1, 5000);
    }

    void aBusyLineUpdatesAViewAtMostTenTimesASecond() {
        TrafficLog log;
        QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
        QElapsedTimer clock;
        clock.start();
        int n = 0;
        // Rows are appended for about 2.5 s. The short waits let the batch timer fire in between,
        // and n counts every append so the final row count proves none were lost.
        while (clock.elapsed() < 2500) {
            log.append(numbered(n++)); // a frame every 2 ms or so
            QTest::qWait(2);
        }
        const qint64 elapsed = clock.elapsed();
        log.flush();
        QCOMPARE(log.rowCount(), n);
        // Worked bound: with elapsed = 2500 ms the limit is 1 + 10 * 2500 / 1000 = 26 insert
        // signals. The extra one allows for the closing flush.
        QVERIFY2(
            inserted.size() <= 1 + 10 * elapsed / 1000,
            qPrintable(QStringLiteral("%1 updates in %2 ms").arg(inserted.size()).arg(elapsed)));
        QVERIFY(inserted.size() >= 2); // and not only at the end
    }

    void theOldestRowsGoFirst() {
        TrafficLog log;
        QSignalSpy removed(&log, &QAbstractItemModel::rowsRemoved);
        // More in one batch than the table holds: the oldest never show.
        for (int n = 0; n < TrafficLog::Capacity + 5; ++n)
            log.append(numbered(n));
        // Capacity + 5 rows arrive in one batch and only the newest Capacity are inserted. The
        // first row held is numbered(5) at Start + 5, and rowsRemoved stays silent because the
        // five oldest never entered the table.
        log.flush();
        QCOMPARE(log.rowCount(), TrafficLog::Capacity);
        QCOMPARE(log.row(0).time, Start + 5);
        // Serials count every append from 1, including rows dropped before showing: numbered(5)
        // was the sixth append, so its serial is 6.
        QCOMPARE(log.serial(0), quint64(6));
        // The first held row's gap is measured against numbered(4), which never showed. It is
        // therefore 1 ms, not empty.
        QCOMPARE(log.text(0, TrafficLog::Gap), QStringLiteral("1"));
        QCOMPARE(removed.size(), 0);
        // Then each batch pushes out as many of the oldest as it brings.
        for (int n = TrafficLog::Capacity + 5; n < TrafficLog::Capacity + 8; ++n)
            log.append(numbered(n));
        log.flush();
        QCOMPARE(log.rowCount(), TrafficLog::Capacity);
        // Three more rows push out the three oldest in one rowsRemoved covering rows 0 to 2. Row 0
        // is then numbered(8), and the last row is numbered(Capacity + 7) with serial Capacity +
        // 8.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 0);
        QCOMPARE(removed.first().at(2).toInt(), 2);
        QCOMPARE(log.row(0).time, Start + 8);
        QCOMPARE(log.row(TrafficLog::Capacity - 1).time, Start + TrafficLog::Capacity + 7);
        QCOMPARE(log.serial(TrafficLog::Capacity - 1), quint64(TrafficLog::Capacity + 8));
        QCOMPARE(TrafficLog::Capacity, 100000);
    }

    void aRowKeepsItsFrameAndLittleElse() {
        // A row is kept for hours (a hundred thousand of them): its frame's
        // bytes go into the log's one store, whatever buffer they came in,
        // and go with the row; its texts are made when shown.
        TrafficLog log;
        // Each frame is 1 to 40 bytes filled with its index's low byte and carries a 16 KiB
        // reserve. Rows that kept the buffer as handed in would therefore hold far more memory
        // than their bytes.
        auto frame = [](int n) {
            QByteArray bytes(1 + n % 40, char(n));
            bytes.reserve(16384);
            return bytes;
        };
        qsizetype total = 0;
        // Capacity + 300 replies go in with a flush every 1000 rows. Later batches keep pushing
        // rows out, and in the end the first 300 frames are gone.
        for (int n = 0; n < TrafficLog::Capacity + 300; ++n) {
            TrafficRow r = row(TrafficRow::Kind::Reply, n % 7, n);
            r.bytes = frame(n);
            log.append(r);
            if (n % 1000 == 999)
                log.flush(); // rows go in batches, the oldest at the front
        }
        log.flush();
        QCOMPARE(log.rowCount(), TrafficLog::Capacity);
        // The expected total is the sizes of the frames still held, 300 through Capacity + 299.
        // storedBytes() must count no dropped row.
        for (int n = 300; n < TrafficLog::Capacity + 300; ++n)
            total += frame(n).size();
        QCOMPARE(log.storedBytes(), total);
        QCOMPARE(log.bytes(0), frame(300));
        QCOMPARE(log.bytes(1), frame(301));
        QCOMPARE(log.bytes(TrafficLog::Capacity - 1), frame(TrafficLog::Capacity + 299));
        // What bytes() returns does not carry the 16 KiB reserve: a frame of at most 40 bytes must
        // come back with capacity under 64.
        QVERIFY(log.bytes(0).capacity() < 64);
        QCOMPARE(log.text(0, TrafficLog::Bytes), trafficBytesText(Framing::Rtu, frame(300)));
        log.clear();
        // clear() must release every stored byte, not just hide the rows.
        QCOMPARE(log.storedBytes(), qsizetype(0));
    }

    // Each row gives a kind, a framing, the unframed message, the request PDU a reply is read
    // against, a note, and the meaning the log must show. Where a describer exists
    // (describeRequest, describeReply, refusalText), the expected meaning comes from it.
    void theMeaningIsMadeWhenShown_data() {
        using K = TrafficRow::Kind;
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("framing");
        QTest::addColumn<QByteArray>("message"); // framed below
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("meaning");
        Request coil;
        coil.address = 1;
        coil.pdu = QByteArray::fromHex("050030FF00");
        // The same request under RTU, ASCII and TCP must give one meaning, so the framing has to
        // come off before the message is described.
        QTest::newRow("a request") << int(K::Request) << int(Framing::Rtu) << coil.message()
                                   << QByteArray() << QString() << describeRequest(coil);
        QTest::newRow("a request in ASCII")
            << int(K::Request) << int(Framing::Ascii) << coil.message() << QByteArray() << QString()
            << describeRequest(coil);
        QTest::newRow("a request in Modbus TCP")
            << int(K::Request) << int(Framing::Tcp) << coil.message() << QByteArray() << QString()
            << describeRequest(coil);
        // A reply reads against its request: registers from 114.
        Reply reply;
        reply.request.address = 1;
        reply.request.pdu = QByteArray::fromHex("0300720002");
        reply.message = QByteArray::fromHex("010304FFFB0007");
        reply.good = true;
        QTest::newRow("a reply") << int(K::Reply) << int(Framing::Rtu) << reply.message
                                 << reply.request.pdu << QString() << describeReply(reply);
        QTest::newRow("a reply in ASCII") << int(K::Reply) << int(Framing::Ascii) << reply.message
                                          << reply.request.pdu << QString() << describeReply(reply);
        Reply coils;
        coils.request.pdu = QByteArray::fromHex("0100100005");
        coils.message = QByteArray::fromHex("01010115");
        coils.good = true;
        QTest::newRow("coils") << int(K::Reply) << int(Framing::Rtu) << coils.message
                               << coils.request.pdu << QString() << describeReply(coils);
        // Here the request PDU given is a single byte and the expected meaning is literal text,
        // not a describer's output.
        QTest::newRow("an identification")
            << int(K::Reply) << int(Framing::Rtu) << QByteArray::fromHex("01110343435A")
            << QByteArray::fromHex("11") << QString() << QStringLiteral("从站标识：CCZ");
        QTest::newRow("a refusal")
            << int(K::Refusal) << int(Framing::Rtu) << QByteArray::fromHex("018302") << QByteArray()
            << QString() << refusalText(2);
        QTest::newRow("a refusal in ASCII")
            << int(K::Refusal) << int(Framing::Ascii) << QByteArray::fromHex("018306")
            << QByteArray() << QString() << refusalText(6);
        // The byte counts in these meanings are of framed bytes. Under RTU the expected text gives
        // 4 for a two-byte message and 3 for a one-byte message, so framing adds two.
        QTest::newRow("a time-out")
            << int(K::TimeOut) << int(Framing::Rtu) << QByteArray::fromHex("0103") << QByteArray()
            << QString() << QStringLiteral("超时，已收 4 字节");
        QTest::newRow("abandoned")
            << int(K::Abandoned) << int(Framing::Rtu) << QByteArray::fromHex("01") << QByteArray()
            << QString() << QStringLiteral("未成应答的 3 字节，发下一请求时丢弃");
        // An unexpected row's meaning is its note, the separator, and then the byte count.
        QTest::newRow("unexpected")
            << int(K::Unexpected) << int(Framing::Rtu) << QByteArray::fromHex("0102")
            << QByteArray() << QStringLiteral("无请求") << QStringLiteral("无请求：收到 4 字节");
        // A lost port has no bytes, and its meaning is its note unchanged.
        QTest::newRow("a port lost") << int(K::Lost) << int(Framing::Rtu) << QByteArray()
                                     << QByteArray() << QStringLiteral("端口COM1出错: 设备已不存在")
                                     << QStringLiteral("端口COM1出错: 设备已不存在");
    }
    void theMeaningIsMadeWhenShown() {
        QFETCH(int, kind);
        QFETCH(int, framing);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, asked);
        QFETCH(QString, note);
        QFETCH(QString, meaning);
        TrafficLog log;
        // Rows before and after, to see that each keeps its own.
        log.append(row(TrafficRow::Kind::Unexpected, -1, 0));
        TrafficRow r = row(TrafficRow::Kind(kind), 1, 1);
        r.framing = Framing(framing);
        // An empty message stays empty rather than being framed, so the lost-port row has no
        // bytes. Any other message is framed for the row's framing.
        r.bytes = message.isEmpty() ? QByteArray() : frameMessage(r.framing, message, 7);
        r.asked = asked;
        r.note = note;
        log.append(r);
        log.append(row(TrafficRow::Kind::Lost, -1, 2));
        log.flush();
        QCOMPARE(log.text(1, TrafficLog::Meaning), meaning);
        QCOMPARE(log.text(1, TrafficLog::Bytes), trafficBytesText(r.framing, r.bytes));
        // Row 0 is an unexpected row with no note and row()'s four raw bytes. Its meaning is the
        // bare separator followed by a count of 4.
        QCOMPARE(log.text(0, TrafficLog::Meaning), QStringLiteral("：收到 4 字节"));
        // Row 2 is a lost port with neither note nor framed message, so its meaning is empty.
        QCOMPARE(log.text(2, TrafficLog::Meaning), QString());
    }

    // A gap is a row's time minus the previous row's: 24 − 0 = 24, then 300 − 24 = 276, even
    // though a flush separates them. After clear() there is no previous row, so the next gap is
    // empty although 900 ms passed.
    void eachRowKnowsTheGapToTheOneBefore() {
        TrafficLog log;
        log.append(row(TrafficRow::Kind::Request, 1, 0));
        log.append(row(TrafficRow::Kind::Reply, 1, 24));
        log.flush();
        log.append(row(TrafficRow::Kind::Request, 1, 300)); // across batches too
        log.flush();
        QCOMPARE(log.text(0, TrafficLog::Gap), QString());
        QCOMPARE(log.text(1, TrafficLog::Gap), QStringLiteral("24"));
        QCOMPARE(log.text(2, TrafficLog::Gap), QStringLiteral("276"));
        log.clear();
        log.append(row(TrafficRow::Kind::Request, 1, 900));
        log.flush();
        QCOMPARE(log.text(0, TrafficLog::Gap), QString());
    }

    void cellsAndHeaders() {
        TrafficLog log;
        TrafficRow sent = row(TrafficRow::Kind::Request, 1, 5);
        TrafficRow reply = row(TrafficRow::Kind::Reply, 17, 30);
        reply.framing = Framing::Ascii;
        reply.bytes = ":1111DE\r\n";
        reply.check = TrafficRow::Check::Bad;
        TrafficRow lost = row(TrafficRow::Kind::Lost, -1, 40, true);
        lost.bytes.clear();
        lost.note = QStringLiteral("端口COM1出错: 设备已不存在");
        log.append(sent);
        log.append(reply);
        log.append(lost);
        log.flush();
        // Nine columns in this order. The Time, Gap and Bytes constants used elsewhere index into
        // them.
        const QStringList headers{"时间", "间隔 ms", "方向", "线路", "地址",
                                  "协议", "字节",    "校验", "含义"};
        QCOMPARE(log.columnCount(), headers.size());
        for (int c = 0; c < headers.size(); ++c)
            QCOMPARE(log.headerData(c, Qt::Horizontal).toString(), headers[c]);
        auto cells = [&](int r) {
            QStringList out;
            for (int c = 0; c < log.columnCount(); ++c)
                out << log.data(log.index(r, c)).toString();
            return out;
        };
        // The first row has an empty gap. A request shows the send direction, and a check left
        // unset shows as an empty cell.
        QCOMPARE(cells(0), (QStringList{"09:05:07.005", "", "发", "控制台 COM1", "1", "RTU",
                                        "01 11 C0 2C", "", "报告从站标识（11）"}));
        // Gap 30 − 5 = 25. In ASCII bytes the CR and LF are spelled out as <CR><LF>, and a Bad
        // check under ASCII names the LRC.
        QCOMPARE(cells(1), (QStringList{"09:05:07.030", "25", "收", "控制台 COM1", "17", "ASCII",
                                        ":1111DE<CR><LF>", "LRC 错误", "报告从站标识（11）"}));
        // A lost port shows no direction, no address for −1, and no bytes. Its gap is 40 − 30 =
        // 10, and its meaning is the note.
        QCOMPARE(cells(2), (QStringList{"09:05:07.040", "10", "", "控制台 COM1", "", "RTU", "", "",
                                        "端口COM1出错: 设备已不存在"}));
        // The date shows where the time is pointed at.
        QCOMPARE(log.data(log.index(0, TrafficLog::Time), Qt::ToolTipRole).toString(),
                 QStringLiteral("2026-12-12 09:05:07.005"));
    }

    // The addresses come only from shown rows, sorted, with −1 left out: 17 was appended before 1,
    // yet the list is {1, 17}. addressesChanged fires once for a flush that brings a new address
    // and once for clear().
    void theAddressesSeenAreListed() {
        TrafficLog log;
        QSignalSpy changed(&log, &TrafficLog::addressesChanged);
        log.append(row(TrafficRow::Kind::Request, 17));
        log.append(row(TrafficRow::Kind::Request, 1));
        log.append(row(TrafficRow::Kind::Unexpected, -1, 0, true));
        QCOMPARE(log.addresses(), QList<int>{}); // not before they show
        log.flush();
        QCOMPARE(log.addresses(), (QList<int>{1, 17}));
        QCOMPARE(changed.size(), 1);
        log.append(row(TrafficRow::Kind::Reply, 17));
        log.flush();
        QCOMPARE(changed.size(), 1); // nothing new
        log.clear();
        QCOMPARE(log.addresses(), QList<int>{});
        QCOMPARE(changed.size(), 2);
    }

    void clearEmptiesTheTableAndWhatWaits() {
        TrafficLog log;
        // One row is flushed and one is left queued, so clear() is seen to empty both the table
        // and the pending queue and to cancel the batch. It does this with a single modelReset.
        log.append(numbered(0));
        log.flush();
        log.append(numbered(1));
        QSignalSpy reset(&log, &QAbstractItemModel::modelReset);
        log.clear();
        QCOMPARE(reset.size(), 1);
        QCOMPARE(log.rowCount(), 0);
        QCOMPARE(log.pendingCount(), qsizetype(0));
        QVERIFY(!log.batchPending());
    }

    // In these rows, direction 0 shows every row, 1 only requests and 2 only replies, refusals,
    // time-outs and unexpected bytes. Address −1 means any address, and errorsOnly keeps the rows
    // built with error set.
    void filters_data() {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("errorsOnly");
        QTest::addColumn<QList<int>>("shown"); // rows of the log
        // Rows: 0 request to 1, 1 reply from 1, 2 request to 2, 3 refusal from 2,
        // 4 time-out of 2, 5 bytes nothing asked for, 6 a port lost.
        QTest::newRow("all") << 0 << -1 << false << QList<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("sent") << 1 << -1 << false << QList<int>{0, 2};
        // The lost port (row 6) counts as neither sent nor received, so it appears only when the
        // direction is 0.
        QTest::newRow("received") << 2 << -1 << false << QList<int>{1, 3, 4, 5};
        QTest::newRow("address 2") << 0 << 2 << false << QList<int>{2, 3, 4};
        QTest::newRow("errors") << 0 << -1 << true << QList<int>{3, 4, 5, 6};
        QTest::newRow("received errors of 2") << 2 << 2 << true << QList<int>{3, 4};
        QTest::newRow("sent errors") << 1 << -1 << true << QList<int>{};
        QTest::newRow("an address not seen") << 0 << 5 << false << QList<int>{};
    }
    void filters() {
        QFETCH(int, direction);
        QFETCH(int, address);
        QFETCH(bool, errorsOnly);
        QFETCH(QList<int>, shown);
        using K = TrafficRow::Kind;
        TrafficLog log;
        // The filter takes the log as its source; logRow() maps a filtered row back to its row in
        // the log.
        TrafficFilter filter(log);
        for (const TrafficRow& r : {row(K::Request, 1), row(K::Reply, 1), row(K::Request, 2),
                                    row(K::Refusal, 2, 0, true), row(K::TimeOut, 2, 0, true),
                                    row(K::Unexpected, -1, 0, true), row(K::Lost, -1, 0, true)})
            log.append(r);
        log.flush();
        filter.setDirection(TrafficFilter::Direction(direction));
        filter.setAddress(address);
        filter.setErrorsOnly(errorsOnly);
        QList<int> got;
        for (int r = 0; r < filter.rowCount(); ++r)
            got << filter.logRow(r);
        QCOMPARE(got, shown);
        // Rows that come later are filtered as they join.
        log.append(row(K::Reply, 2, 0, true));
        log.flush();
        // The late reply from 2 has error set, so it passes every filter except sent-only or an
        // address other than 2. For example, "received errors of 2" goes from 2 rows to 3.
        const bool takes = direction != 1 && (address < 0 || address == 2);
        QCOMPARE(filter.rowCount(), int(shown.size()) + (takes ? 1 : 0));
    }

    void rowsAsTextAndCsv() {
        TrafficLog log;
        TrafficRow a = row(TrafficRow::Kind::Request, 1, 5);
        TrafficRow b = row(TrafficRow::Kind::Reply, 1, 30);
        b.line = QStringLiteral("控制台 \"COM1\",2");
        b.check = TrafficRow::Check::Good;
        b.bytes = QByteArray::fromHex("0103020005"
                                      "7847");
        b.asked = QByteArray::fromHex("0300720001");
        log.append(a);
        log.append(b);
        log.flush();
        // As Text, cells are joined with tabs and each line ends in LF. The time cell gains the
        // date, and true asks for the header line first.
        QCOMPARE(trafficRowsText(log, {0, 1}, TrafficFormat::Text, true),
                 QStringLiteral("时间\t间隔 ms\t方向\t线路\t地址\t协议\t字节\t校验\t含义\n"
                                "2026-12-12 09:05:07.005\t\t发\t控制台 COM1\t1\tRTU\t01 11 C0 "
                                "2C\t\t报告从站标识（11）\n"
                                "2026-12-12 09:05:07.030\t25\t收\t控制台 \"COM1\",2\t1\tRTU\t01 "
                                "03 02 00 05 78 47\tCRC 正确\t保持寄存器 114：5\n"));
        // In CSV, cells are joined with commas and lines end in CRLF. A cell holding a quote or
        // comma is quoted, and its quotes are doubled.
        QCOMPARE(trafficRowsText(log, {1}, TrafficFormat::Csv, false),
                 QStringLiteral("2026-12-12 09:05:07.030,25,收,\"控制台 \"\"COM1\"\",2\",1,RTU,01 "
                                "03 02 00 05 78 47,CRC 正确,保持寄存器 114：5\r\n"));
        // With no rows and no header, the result is an empty string.
        QCOMPARE(trafficRowsText(log, {}, TrafficFormat::Text, false), QString());
    }

    void savingWritesUtf8ThatSpreadsheetsRead() {
        TrafficLog log;
        log.append(row(TrafficRow::Kind::Request, 1, 5));
        log.flush();
        QTemporaryDir dir;
        // The file name is not ASCII, so the save must carry such paths through.
        const QString path = dir.filePath(QStringLiteral("通讯记录.csv"));
        // saveTrafficRows returns an empty string on success and an error message otherwise.
        QCOMPARE(saveTrafficRows(path, log, {0}, TrafficFormat::Csv), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file starts with the three-byte UTF-8 byte order mark.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // After the mark comes the CSV header line, then exactly what trafficRowsText gives for
        // the same rows.
        QCOMPARE(QString::fromUtf8(bytes.mid(3)),
                 QStringLiteral("时间,间隔 ms,方向,线路,地址,协议,字节,校验,含义\r\n") +
                     trafficRowsText(log, {0}, TrafficFormat::Csv, false));
        // A folder cannot be written over.
        const QString error = saveTrafficRows(dir.path(), log, {0}, TrafficFormat::Text);
        // Saving over a directory fails. The message begins with the fixed words and the path.
        QVERIFY(
            error.startsWith(QStringLiteral("文件") + dir.path() + QStringLiteral("无法写入: ")));
    }
};

// No GUI is needed: the tests run under a core application.
QTEST_GUILESS_MAIN(TrafficLogTest)
#include "tst_trafficlog.moc"
