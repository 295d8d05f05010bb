// The MQTT queue on its own, with real files: the numbering across runs and
// after a power cut, what the bound drops and in which order, a damaged
// file, a folder or disk that cannot be written, and a queue two processes
// would share.
#include "tools/qrx-poll/messagequeue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <sys/resource.h>

using namespace qrx::poll;
using Kind = MessageQueue::Kind;

namespace {

QByteArray record(int n) {
    return QStringLiteral("{\"time\":\"2026-12-12T09:00:%1.000+08:00\",\"line\":\"kiln\","
                          "\"address\":1,\"channels\":[%2,2,3,4,5,6,7,8],\"aux\":null}")
        .arg(n % 60, 2, 10, QLatin1Char('0'))
        .arg(n % 60 + 10)
        .toUtf8();
}

qint64 seqOf(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object().value(QStringLiteral("seq")).toInteger(-1);
}

QList<qint64> seqs(const QList<MessageQueue::Item>& items) {
    QList<qint64> out;
    for (const auto& item : items)
        out << item.seq;
    return out;
}

QStringList texts(const QSignalSpy& spy) {
    QStringList out;
    for (const auto& args : spy)
        out << args.at(0).toString();
    return out;
}

// SQL on a queue file that no queue holds open (what a crash or a power cut
// leaves, as the test makes it).
bool sql(const QString& file, const char* statements) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, statements, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        qWarning("%s", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

} // namespace

class MessageQueueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachPayloadCarriesItsSeqAndTheCounterGoesOnAcrossRuns() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a/b/q.sqlite")); // folders made
        {
            MessageQueue q;
            QSignalSpy said(&q, &MessageQueue::message);
            QVERIFY(q.open(file));
            QVERIFY(q.onDisk());
            const auto first = q.append(Kind::Reading, "qrx/kiln/1/reading", record(1), false);
            QCOMPARE(first.seq, 1);
            // The record as it was, "seq" its last member.
            QCOMPARE(first.payload, record(1).chopped(1) + ",\"seq\":1}");
            QCOMPARE(q.append(Kind::Event, "qrx/kiln/1/event", "{}", false).payload,
                     QByteArray("{\"seq\":2}"));
            q.append(Kind::State, "qrx/kiln/1/state", "{\"a\":1}", true);
            q.remove(1, first.size()); // delivered
            QCOMPARE(q.size(), 2);
            QCOMPARE(said.size(), 0);
        }
        {
            // The next run: what was not delivered, and the numbers go on.
            MessageQueue q;
            QSignalSpy said(&q, &MessageQueue::message);
            QVERIFY(q.open(file));
            QCOMPARE(q.size(), 2);
            QCOMPARE(said.size(), 1);
            QVERIFY2(said[0][0].toString().contains(QStringLiteral("2 条消息尚未送出")),
                     qPrintable(said[0][0].toString()));
            const auto waiting = q.after(0, 10);
            QCOMPARE(seqs(waiting), (QList<qint64>{2, 3}));
            QCOMPARE(waiting[1].kind, Kind::State);
            QVERIFY(waiting[1].retain);
            QCOMPARE(waiting[1].topic, QByteArray("qrx/kiln/1/state"));
            const auto fourth = q.append(Kind::Reading, "t", record(4), false);
            QCOMPARE(fourth.seq, 4);
            // Delivered in this run too: the counter is not taken from the
            // messages left.
            for (const auto& item : waiting + QList<MessageQueue::Item>{fourth})
                q.remove(item.seq, item.size());
            QCOMPARE(q.size(), 0);
            q.sync();
            QCOMPARE(q.size(), 0);
            QCOMPARE(q.bytes(), 0);
        }
        MessageQueue q;
        QVERIFY(q.open(file));
        QCOMPARE(q.size(), 0);
        QCOMPARE(q.append(Kind::Reading, "t", record(5), false).seq, 5);
    }

    // A process killed leaves the file unclosed, and the system has all it
    // wrote: the numbers go on exactly. After a power cut (another boot),
    // the last second may be gone, the counter's last state with it: the
    // numbers go on after the reservation on the disk, never repeating one.
    void aQueueLeftOpenGoesOnFromItsCounterOrAfterAPowerCutFromItsReservation_data() {
        QTest::addColumn<QByteArray>("leftBy");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("a killed process") << QByteArray("this boot") << qint64(11);
        QTest::newRow("a power cut") << QByteArray("another boot") << qint64(100000 + 5);
        // Numbers given to messages kept in memory are in no file.
        QTest::newRow("a process killed while writing behind")
            << QByteArray("behind") << qint64(100000 + 5);
    }
    void aQueueLeftOpenGoesOnFromItsCounterOrAfterAPowerCutFromItsReservation() {
        QFETCH(QByteArray, leftBy);
        QFETCH(qint64, expected);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("q.sqlite"));
        {
            MessageQueue q;
            QVERIFY(q.open(file));
            for (int n = 1; n <= 10; ++n) {
                const auto item = q.append(Kind::Reading, "t", record(n), false);
                q.remove(item.seq, item.size());
            }
        }
        // What the file held when it was left: numbers 1..10 given and
        // delivered; of the counter only 5 reached the disk in time, and the
        // reservation made when the run began (from 5 on).
        QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        QVERIFY(boot.open(QIODevice::ReadOnly));
        const QByteArray thisBoot = boot.readAll().trimmed();
        const QByteArray bootSql = leftBy != "another boot"
                                       ? "REPLACE INTO meta VALUES('boot', '" + thisBoot + "');"
                                       : QByteArray("REPLACE INTO meta VALUES('boot', 'x');");
        QVERIFY(sql(file, "REPLACE INTO meta VALUES('clean', 0);"
                          "REPLACE INTO meta VALUES('next', 11);"
                          "REPLACE INTO meta VALUES('reserved', 100005);"));
        QVERIFY(sql(file, bootSql.constData()));
        if (leftBy == "another boot")
            QVERIFY(sql(file, "REPLACE INTO meta VALUES('next', 5);"));
        if (leftBy == "behind")
            QVERIFY(sql(file, "REPLACE INTO meta VALUES('behind', 1);"));
        MessageQueue q;
        QVERIFY(q.open(file));
        QCOMPARE(q.append(Kind::Reading, "t", record(1), false).seq, expected);
    }

    // While the broker keeps pace, what it acknowledges within the second
    // never touches the disk; what it does not is written at the second's
    // end, and waits there for the next run like the rest.
    void writingBehind() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("q.sqlite"));
        {
            MessageQueue q;
            QVERIFY(q.open(file));
            q.append(Kind::Reading, "t", record(1), false); // before: on the disk
            q.setWriteBehind(true);
            QList<MessageQueue::Item> items;
            for (int n = 2; n <= 5; ++n)
                items << q.append(Kind::Reading, "t", record(n), false);
            QCOMPARE(q.size(), 5);
            const qint64 fiveInFile = q.bytes();
            q.remove(items[0].seq, items[0].size());
            q.remove(items[2].seq, items[2].size());
            QCOMPARE(q.size(), 3);
            QVERIFY(q.bytes() < fiveInFile);
            q.sync(); // the second's end: 3 and 5 to the disk
            QCOMPARE(seqs(q.after(0, 10)), (QList<qint64>{1, 3, 5}));
            q.setWriteBehind(false);
        }
        MessageQueue q;
        QVERIFY(q.open(file));
        QCOMPARE(seqs(q.after(0, 10)), (QList<qint64>{1, 3, 5}));
        QCOMPARE(q.append(Kind::Reading, "t", record(6), false).seq, 6);
    }

    // The bound: the oldest readings go first, then states a newer one of
    // their topic supersedes, then the oldest events; messages in flight
    // never. Each one counted, the bound said once.
    void theBoundDropsInItsOrder_data() {
        QTest::addColumn<QList<int>>("kinds"); // in the order made: 0 reading, 1 state, 2 event
        QTest::addColumn<int>("inFlight");     // the first this many are in flight
        QTest::addColumn<int>("room");         // messages the bound has room for
        QTest::addColumn<QList<qint64>>("kept");
        QTest::newRow("the oldest readings")
            << QList<int>{0, 2, 0, 1, 0, 0, 2, 0} << 0 << 6 << QList<qint64>{2, 4, 5, 6, 7, 8};
        QTest::newRow("a reading, the newest too, before any state")
            << QList<int>{1, 1, 0, 2} << 0 << 3 << QList<qint64>{1, 2, 4};
        QTest::newRow("then superseded states, the latest kept")
            << QList<int>{1, 2, 1, 1, 2} << 0 << 3 << QList<qint64>{2, 4, 5};
        QTest::newRow("then the oldest events")
            << QList<int>{2, 2, 1, 2, 2} << 0 << 3 << QList<qint64>{3, 4, 5};
        QTest::newRow("never what is in flight")
            << QList<int>{0, 0, 0, 0, 0, 0} << 3 << 4 << QList<qint64>{1, 2, 3, 6};
    }
    void theBoundDropsInItsOrder() {
        QFETCH(QList<int>, kinds);
        QFETCH(int, inFlight);
        QFETCH(int, room);
        QFETCH(QList<qint64>, kept);
        QTemporaryDir dir;
        MessageQueue q;
        QSignalSpy said(&q, &MessageQueue::message);
        QVERIFY(q.open(dir.filePath(QStringLiteral("q.sqlite"))));
        // Every message of the same size: one topic length, one payload.
        const qint64 each = 22 + qint64(record(1).size()) + 8 + MessageQueue::RowBytes;
        q.setMaxBytes(room * each + each / 2);
        for (int i = 0; i < kinds.size(); ++i) {
            const Kind kind = Kind(kinds[i]);
            const QByteArray topic = kind == Kind::Reading ? "qrx/kiln/1/readingxxxx"
                                     : kind == Kind::State ? "qrx/kiln/1/statexxxxxx"
                                                           : "qrx/kiln/1/eventxxxxxx";
            q.append(kind, topic, record(i), kind == Kind::State);
            if (i + 1 == inFlight)
                q.setInFlightUpTo(inFlight);
        }
        QCOMPARE(seqs(q.after(0, 100)), kept);
        QCOMPARE(q.dropped(), quint64(kinds.size() - kept.size()));
        QVERIFY(q.bytes() <= q.maxBytes());
        QCOMPARE(texts(said).filter(QStringLiteral("队列已满")).size(), 1);
        // Said once, counted until told; a count carried into the next run.
        q.close();
        MessageQueue next;
        QVERIFY(next.open(dir.filePath(QStringLiteral("q.sqlite"))));
        QCOMPARE(next.dropped(), quint64(kinds.size() - kept.size()));
        QCOMPARE(next.takeUntold(), quint64(kinds.size() - kept.size()));
        QCOMPARE(next.takeUntold(), quint64(0));
    }

    // A file that is damaged is set aside with a message, never a crash; the
    // queue goes on in a new file with what could be read of the old one,
    // numbered above any number the old one can have given.
    void aDamagedFileIsSetAside_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("why");
        QTest::addColumn<bool>("someRecovered");
        QTest::newRow("not a database")
            << "text" << QStringLiteral("不是 SQLite 数据库文件") << false;
        QTest::newRow("cut short") << "cut" << QStringLiteral("内容不完整或被改写") << false;
        QTest::newRow("a page overwritten")
            << "page" << QStringLiteral("SQLite 检查未通过") << true;
        QTest::newRow("another program's database")
            << "foreign" << QStringLiteral("不是 qrx-poll 的 MQTT 队列") << false;
        QTest::newRow("a later format") << "format" << QStringLiteral("队列格式 9") << true;
    }
    void aDamagedFileIsSetAside() {
        QFETCH(QString, damage);
        QFETCH(QString, why);
        QFETCH(bool, someRecovered);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("q.sqlite"));
        {
            MessageQueue q;
            QVERIFY(q.open(file));
            // Long enough to take many pages.
            for (int n = 1; n <= 400; ++n)
                q.append(Kind::Reading, "qrx/kiln/1/reading", record(n), false);
        }
        QFile f(file);
        if (damage == QLatin1String("text")) {
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("time,line,address\n2026-12-12T09:00:00,kiln,1\n");
        } else if (damage == QLatin1String("cut")) {
            QVERIFY(f.resize(f.size() / 2 + 100));
        } else if (damage == QLatin1String("page")) {
            // A page in the middle of the messages' tree.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(f.size() / 2 / 4096 * 4096));
            f.write(QByteArray(4096, '\x5a'));
        } else if (damage == QLatin1String("foreign")) {
            QVERIFY(f.remove());
            QVERIFY(sql(file, "CREATE TABLE readings(x); INSERT INTO readings VALUES(1);"));
        } else {
            QVERIFY(sql(file, "PRAGMA user_version=9;"));
        }
        f.close();

        MessageQueue q;
        QSignalSpy said(&q, &MessageQueue::message);
        QVERIFY(q.open(file));
        QVERIFY(q.onDisk());
        QCOMPARE(said.size(), 1);
        const QString text = said[0][0].toString();
        QVERIFY2(text.contains(file) && text.contains(why) &&
                     text.contains(QStringLiteral("改名为")),
                 qPrintable(text));
        const QStringList aside =
            QDir(dir.path()).entryList({QStringLiteral("q.sqlite.damaged-*")}, QDir::Files);
        QVERIFY2(aside.size() == 1 || (aside.size() == 2 && aside[1].endsWith("-wal")),
                 qPrintable(aside.join(' ')));
        QVERIFY2(text.contains(aside[0]), qPrintable(text));
        // What could be read of it is still to be delivered, the numbers go on
        // above it.
        const qsizetype recovered = q.size();
        QCOMPARE(recovered > 0, someRecovered);
        QVERIFY(recovered < 400 || damage == QLatin1String("format"));
        const qint64 next = q.append(Kind::Reading, "t", record(1), false).seq;
        QVERIFY2(next > 400, qPrintable(QString::number(next)));
        const auto items = q.after(0, 1000);
        QCOMPARE(items.last().seq, next);
        for (qsizetype i = 0; i + 1 < items.size(); ++i) {
            QVERIFY(items[i].seq < items[i + 1].seq);
            QCOMPARE(seqOf(items[i].payload), items[i].seq);
        }
        // The new file is a good one.
        q.close();
        MessageQueue again;
        QSignalSpy saidAgain(&again, &MessageQueue::message);
        QVERIFY(again.open(file));
        QCOMPARE(again.size(), recovered + 1);
        QVERIFY(texts(saidAgain).filter(QStringLiteral("损坏")).isEmpty());
    }

    // A folder that cannot be made or written, a file another poller of
    // the same instance holds: said once, and the queue goes on in memory,
    // numbered above anything the disk can have given.
    void aQueueThatCannotBeOnTheDiskGoesOnInMemory_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("why");
        QTest::newRow("a folder that is a file")
            << "file/q.sqlite" << QStringLiteral("无法创建文件夹");
        QTest::newRow("a folder in its place") << "folder" << QStringLiteral("是一个目录");
        QTest::newRow("held by another process") << "held" << QStringLiteral("正被另一个进程使用");
    }
    void aQueueThatCannotBeOnTheDiskGoesOnInMemory() {
        QFETCH(QString, where);
        QFETCH(QString, why);
        QTemporaryDir dir;
        QFile(dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
        QDir(dir.path()).mkdir(QStringLiteral("folder"));
        MessageQueue holder;
        if (where == QLatin1String("held"))
            QVERIFY(holder.open(dir.filePath(where)));
        MessageQueue q;
        QSignalSpy said(&q, &MessageQueue::message);
        const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
        QVERIFY(!q.open(dir.filePath(where)));
        QVERIFY(!q.onDisk());
        QCOMPARE(said.size(), 1);
        const QString text = said[0][0].toString();
        QVERIFY2(text.contains(why) && text.contains(QStringLiteral("队列改在内存中")),
                 qPrintable(text));
        const auto item = q.append(Kind::Reading, "t", record(1), false);
        QVERIFY(item.seq >= now);
        QCOMPARE(q.append(Kind::Reading, "t", record(2), false).seq, item.seq + 1);
        QCOMPARE(seqs(q.after(0, 10)), (QList<qint64>{item.seq, item.seq + 1}));
        QCOMPARE(said.size(), 1);
    }

    // The disk fills while the broker is away (the process's file-size
    // limit stands in for it): said once; what the file held and all that
    // comes after go on in memory, in order, none lost.
    void aDiskThatFillsMovesTheQueueToMemory() {
        QTemporaryDir dir;
        MessageQueue q;
        QSignalSpy said(&q, &MessageQueue::message);
        QVERIFY(q.open(dir.filePath(QStringLiteral("q.sqlite"))));
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit before{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
        rlimit small = before;
        small.rlim_cur = 64 * 1024;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        for (int n = 1; n <= 1000; ++n)
            q.append(Kind::Reading, "qrx/kiln/1/reading", record(n), false);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!q.onDisk());
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0][0].toString().contains(QStringLiteral("无法写入 MQTT 队列文件")),
                 qPrintable(said[0][0].toString()));
        QCOMPARE(q.size(), 1000);
        QCOMPARE(q.dropped(), quint64(0));
        QList<qint64> expected;
        for (qint64 s = 1; s <= 1000; ++s)
            expected << s;
        QCOMPARE(seqs(q.after(0, 2000)), expected);
        // The next run: the file's counter fell behind the numbers given in
        // memory, and the marker beside it says so: above them all.
        q.close();
        const QString file = dir.filePath(QStringLiteral("q.sqlite"));
        QVERIFY(QFileInfo::exists(file + ".in-memory"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
        MessageQueue next;
        QVERIFY(next.open(file));
        QVERIFY(next.append(Kind::Reading, "t", record(1), false).seq >= now);
        QVERIFY(!QFileInfo::exists(file + ".in-memory"));
    }
};

QTEST_GUILESS_MAIN(MessageQueueTest)
#include "tst_messagequeue.moc"
