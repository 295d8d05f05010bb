// The data log survives the console being killed: a child process runs the
// console with its log open and reports every reading it shows; the test
// kills it with SIGKILL in the middle of logging. The file then holds every
// record the window had shown, in order, each line whole, and at most the one
// record that was written but not yet reported.
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class LogDurabilityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aKilledConsoleLeavesEveryShownRecordWhole_data() {
        QTest::addColumn<int>("recordsBeforeKill");
        QTest::addColumn<int>("extraMs"); // then this long before the kill
        QTest::newRow("early") << 20 << 0;
        QTest::newRow("after a few hundred") << 300 << 0;
        // Further kills at moments nobody chose.
        for (int i = 1; i <= 4; ++i)
            QTest::addRow("at a random moment, %d", i)
                << 50 * i << int(QRandomGenerator::global()->bounded(300));
    }
    void aKilledConsoleLeavesEveryShownRecordWhole() {
        QFETCH(int, recordsBeforeKill);
        QFETCH(int, extraMs);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("kill.DAT"));
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(QRX_LOGCHILD_PATH), {log, QString::number(recordsBeforeKill)});
        QVERIFY(child.waitForStarted(10000));
        QByteArray reported;
        QElapsedTimer t;
        t.start();
        while (reported.count('\n') < recordsBeforeKill && t.elapsed() < 60000 &&
               child.state() == QProcess::Running) {
            child.waitForReadyRead(200);
            reported += child.readAllStandardOutput();
        }
        QVERIFY2(reported.count('\n') >= recordsBeforeKill,
                 child.readAllStandardError().constData());
        if (extraMs > 0)
            QTest::qSleep(extraMs);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        reported += child.readAllStandardOutput();

        // What the child reported as shown, in order.
        QStringList shown;
        for (const QByteArray& line : reported.split('\n')) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> parts = line.split(' ');
            QCOMPARE(parts.value(0), QByteArray("shown"));
            QCOMPARE(parts.value(1).toInt(), shown.size() + 1);
            shown << QString::fromUtf8(line.mid(line.indexOf(' ', 6) + 1));
        }

        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY2(bytes.endsWith("\r\n"), bytes.right(60).constData()); // no line cut short
        QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        lines.removeLast();
        QVERIFY(lines.first().contains(QStringLiteral("年"))); // the opening line
        const QStringList records = lines.mid(1);
        static const QRegularExpression whole(
            QStringLiteral(R"(^\d\d:\d\d:\d\d  (?:[ -]\d+   ){9}$)"));
        for (const QString& r : records)
            QVERIFY2(whole.match(r).hasMatch(), qPrintable(r));
        QVERIFY(records.size() >= shown.size());
        QVERIFY(records.size() <= shown.size() + 1);
        QCOMPARE(records.mid(0, shown.size()), shown);
        qInfo("killed after %lld records shown; the log holds %lld records, %lld bytes",
              qlonglong(shown.size()), qlonglong(records.size()), qlonglong(bytes.size()));
    }
};

QTEST_GUILESS_MAIN(LogDurabilityTest)
#include "tst_logdurability.moc"
