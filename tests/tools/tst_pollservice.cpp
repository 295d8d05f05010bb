// qrx-poll as a service among others: the priorities of its lines in the
// journal, what it tells systemd (ready, status, the watchdog's pings from
// its own loop, stopping) through a socket the test binds, one poller per
// instance on a host, the stats, and the exit code 2 for a log or events
// file that can never be written.
#include "tests/tools/processes.h"
#include "tools/qrx-poll/instancelock.h"
#include "tools/qrx-poll/journal.h"
#include "tools/qrx-poll/stats.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qrx::poll;
using namespace qrx::test;

namespace {

// Path of the qrx-poll binary under test, fixed at build time through the QRX_POLL_PATH define;
// every child process below starts it.
const QString Poll = QStringLiteral(QRX_POLL_PATH);

// "DEV:INODE" of a file, as systemd names the journal's stream.
QByteArray streamOf(const QString& path) {
    // Zero-initialised so nothing is left unset. On a failed stat the function returns an empty
    // array, and JOURNAL_STREAM is then set to an empty value that matches no file.
    struct stat s {};
    if (::stat(QFile::encodeName(path).constData(), &s) != 0)
        return {};
    // Both fields are widened to qulonglong because dev_t and ino_t differ in width between
    // platforms. The numbers are joined in decimal, as in "2049:131077".
    return QByteArray::number(qulonglong(s.st_dev)) + ':' +
           QByteArray::number(qulonglong(s.st_ino));
}

// Returns an empty string when the file cannot be opened, so later checks see no text rather than
// an error.
QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A datagram socket at a path, as systemd's notification socket is.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path) : m_path(path) {
        // Non-blocking, so recv in take() returns -1 once the queue is drained, and that ends its
        // loop. CLOEXEC keeps the descriptor out of the pollers the test starts.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // At most 100 bytes are copied. The zeroed sockaddr leaves the rest of sun_path as the
        // terminator.
        std::memcpy(a.sun_path, name.constData(), size_t(qMin<qsizetype>(name.size(), 100)));
        // The result is kept rather than asserted, so each test can QVERIFY it and report the
        // failure itself.
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // Closing leaves the socket file in place. The QTemporaryDir, declared before the socket in
    // each test, outlives it and removes the file with its directory.
    ~NotifySocket() { ::close(m_fd); }
    bool bound() const { return m_bound; }
    // Every datagram that came, each "KEY=VALUE" line of it one entry.
    QStringList take() {
        char buffer[4096];
        for (;;) {
            // A datagram longer than the buffer is cut at 4096 bytes. Each call reads one datagram
            // until none is left.
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 0)
                break;
            // Skipping empty parts means a trailing newline, as in "READY=1\n", adds no blank
            // entry.
            for (const QString& line :
                 QString::fromUtf8(buffer, int(n)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                m_got << line;
        }
        return m_got;
    }
    // Drains the socket first, then counts exact matches over the history. For example,
    // count("READY=1") == 1 means exactly one READY since the last clear.
    int count(const QString& what) {
        int n = 0;
        for (const QString& line : take())
            n += line == what ? 1 : 0;
        return n;
    }
    // Reads what is already queued before forgetting it. Without that, datagrams sent before the
    // clear would still be counted afterwards.
    void clear() {
        take();
        m_got.clear();
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    QStringList m_got;
};

// Starts from the test's own environment. Names in unset are removed before set is applied, so a
// name in both lists ends up set. With set {WATCHDOG_PID=1} and unset {WATCHDOG_PID}, the child
// gets WATCHDOG_PID=1.
QProcessEnvironment environment(const QList<QPair<QString, QString>>& set,
                                const QStringList& unset = {}) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& name : unset)
        e.remove(name);
    for (const auto& [name, value] : set)
        e.insert(name, value);
    return e;
}

} // namespace

// Qt Test slots run in order of declaration. Those named _data supply rows to the slot of the same
// name without the suffix.
class PollServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void journalLinesCarryTheirPriority_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("priority");
        QTest::addColumn<bool>("journal");
        QTest::addColumn<QByteArray>("out");
        // Priorities are syslog levels: 3 error, 4 warning, 6 info. Each line gets the "<N>"
        // prefix only when writing to the journal.
        QTest::newRow("an error") << "线路断开" << 3 << true << QByteArray("<3>线路断开\n");
        QTest::newRow("a warning") << "超时" << 4 << true << QByteArray("<4>超时\n");
        QTest::newRow("on a terminal") << "超时" << 4 << false << QByteArray("超时\n");
        // A trailing newline does not add a prefixed empty line: two lines of text give exactly
        // two "<3>" lines.
        QTest::newRow("each line of several") << "用法:\n  --port\n"
                                              << 3 << true << QByteArray("<3>用法:\n<3>  --port\n");
        // Empty text still gives one line, so an empty message reaches the journal as "<6>\n".
        QTest::newRow("an empty line") << "" << 6 << true << QByteArray("<6>\n");
    }
    void journalLinesCarryTheirPriority() {
        QFETCH(QString, text);
        QFETCH(int, priority);
        QFETCH(bool, journal);
        QFETCH(QByteArray, out);
        // The int column is cast back to the Priority enum, since the table stores plain ints.
        QCOMPARE(journalLines(text, Priority(priority), journal), out);
    }

    // Standard error is the journal only when JOURNAL_STREAM names it: not
    // when the variable was inherited by a program whose standard error is
    // something else.
    void standardErrorIsTheJournalWhenTheStreamNamesIt_data() {
        // "own" and "other" are replaced at run time by the dev:inode of a real file. The
        // remaining rows put their value into JOURNAL_STREAM as written.
        QTest::addColumn<QString>("stream"); // "own": standard error's; "other": another file's
        QTest::addColumn<bool>("journal");
        QTest::newRow("its own") << "own" << true;
        QTest::newRow("another file's") << "other" << false;
        QTest::newRow("unset") << "" << false;
        // Malformed values, which must be rejected rather than parsed loosely.
        QTest::newRow("not numbers") << "a:b" << false;
        QTest::newRow("no inode") << "12" << false;
    }
    void standardErrorIsTheJournalWhenTheStreamNamesIt() {
        QFETCH(QString, stream);
        QFETCH(bool, journal);
        QTemporaryDir dir;
        const QString own = dir.filePath(QStringLiteral("stderr"));
        const QString other = dir.filePath(QStringLiteral("other"));
        // The other file must exist so that it has a device and inode to name.
        QFile(other).open(QIODevice::WriteOnly);
        // Standard error is saved, then pointed at a temporary file. This gives it a known
        // dev:inode to compare with JOURNAL_STREAM.
        const int saved = ::dup(STDERR_FILENO);
        const int file = ::open(QFile::encodeName(own).constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(saved >= 0 && file >= 0);
        ::dup2(file, STDERR_FILENO);
        if (stream == QLatin1String("own"))
            qputenv("JOURNAL_STREAM", streamOf(own));
        else if (stream == QLatin1String("other"))
            qputenv("JOURNAL_STREAM", streamOf(other));
        else if (stream.isEmpty())
            qunsetenv("JOURNAL_STREAM");
        else
            qputenv("JOURNAL_STREAM", stream.toUtf8());
        // Checked while the redirect is still in place. Standard error is restored before QCOMPARE
        // so failure output reaches the real terminal. The variable is cleared so later tests do
        // not inherit it.
        const bool is = standardErrorIsJournal();
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(file);
        qunsetenv("JOURNAL_STREAM");
        QCOMPARE(is, journal);
    }

    // The poller itself with its standard error as the journal: the start,
    // a lost line (error), a silent module (warning), the summary (info).
    void thePollersLinesInTheJournal() {
        QTemporaryDir dir;
        const QString err = dir.filePath(QStringLiteral("journal"));
        // Created before the start so its inode can go into JOURNAL_STREAM. QProcess truncates the
        // file when opening it for the child, and that keeps the same inode.
        QFile(err).open(QIODevice::WriteOnly);
        QProcess poll;
        poll.setStandardErrorFile(err);
        poll.setStandardOutputFile(QProcess::nullDevice());
        // NOTIFY_SOCKET is removed so that a test run inside a service cannot message the real
        // systemd.
        poll.setProcessEnvironment(environment(
            {{"JOURNAL_STREAM", QString::fromLatin1(streamOf(err))}}, {"NOTIFY_SOCKET"}));
        // Two lines are polled: the simulated one, with modules 1 and 99, and one on a port that
        // does not exist. --duration makes the run end on its own.
        poll.start(Poll, {"--port", "sim", "--name", "kiln", "--module", "1", "--module", "99",
                          "--interval", "50", "--port", "/dev/qrx-no-such-port", "--name", "gone",
                          "--module", "1", "--duration", "3"});
        QVERIFY(poll.waitForFinished(20000));
        QCOMPARE(poll.exitCode(), 1); // "gone" and 99 gave nothing
        const QStringList lines = fileText(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        // Every line, without exception, must carry one of the three prefixes; the failing line is
        // printed.
        for (const QString& line : lines)
            QVERIFY2(QRegularExpression(QStringLiteral("^<[346]>")).match(line).hasMatch(),
                     qPrintable(line));
        // Gives the first three characters of the first line containing the text, or an empty
        // string when none does. An empty result shows up plainly in the QCOMPARE message.
        auto priorityOf = [&](const QString& part) {
            for (const QString& line : lines)
                if (line.contains(part))
                    return line.left(3);
            return QString();
        };
        QCOMPARE(priorityOf(QStringLiteral("开始轮询")), QStringLiteral("<6>"));
        QCOMPARE(priorityOf(QStringLiteral("gone: ")), QStringLiteral("<3>"));
        QCOMPARE(priorityOf(QStringLiteral("地址99 连续3次超时")), QStringLiteral("<4>"));
        QCOMPARE(priorityOf(QStringLiteral("线路      地址")), QStringLiteral("<6>"));
        QCOMPARE(priorityOf(QStringLiteral("未读到数据")), QStringLiteral("<4>"));

        // The same with a JOURNAL_STREAM inherited from elsewhere: no
        // prefixes, and no start line on a terminal's run.
        const QString other = dir.filePath(QStringLiteral("other"));
        QFile(other).open(QIODevice::WriteOnly);
        QProcess plain;
        // The same file is reused. QProcess truncates it, so lines from the first run cannot
        // satisfy these checks.
        plain.setStandardErrorFile(err);
        plain.setStandardOutputFile(QProcess::nullDevice());
        plain.setProcessEnvironment(environment(
            {{"JOURNAL_STREAM", QString::fromLatin1(streamOf(other))}}, {"NOTIFY_SOCKET"}));
        plain.start(Poll, {"--port", "sim", "--module", "1", "--count", "1"});
        QVERIFY(plain.waitForFinished(20000));
        QCOMPARE(plain.exitCode(), 0);
        const QString text = fileText(err);
        // The absence of any '<' proves that no line was prefixed.
        QVERIFY2(!text.contains(QLatin1Char('<')), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("开始轮询")));
    }

    // What systemd is told, through a socket the test binds: READY=1 once,
    // STATUS= with the figures, WATCHDOG=1 from the poller's loop at half
    // the watchdog's interval (none while the process is stopped, as a hung
    // loop would be), STOPPING=1 at the end.
    void systemdIsToldReadyStatusWatchdogAndStopping() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notify"));
        NotifySocket socket(path);
        QVERIFY(socket.bound());
        Child poll;
        // WATCHDOG_USEC of 400000 µs means 400 ms, so pings are expected every 200 ms.
        // WATCHDOG_PID is removed so the watchdog applies to the poller itself.
        poll.setEnvironment(environment({{"NOTIFY_SOCKET", path}, {"WATCHDOG_USEC", "400000"}},
                                        {"WATCHDOG_PID", "JOURNAL_STREAM"}));
        QVERIFY(poll.start(
            Poll, {"--port", "sim", "--name", "一号窑", "--module", "1", "--module", "17:ascii"}));
        // On timeout the message shows every line received and the poller's standard error.
        QVERIFY2(
            QTest::qWaitFor([&] { return socket.count(QStringLiteral("READY=1")) == 1; }, 5000),
            qPrintable(socket.take().join(' ') + poll.err()));
        // Pings every 200 ms.
        QVERIFY(
            QTest::qWaitFor([&] { return socket.count(QStringLiteral("WATCHDOG=1")) >= 5; }, 5000));
        // The STATUS text must begin with the figures for one line with two of two modules online.
        // It may take several polls before both modules have answered.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const QString& line : socket.take())
                             if (line.startsWith(QStringLiteral("STATUS=1 条线路，2/2 个模块在线")))
                                 return true;
                         return false;
                     },
                     10000),
                 qPrintable(socket.take().join(QLatin1Char('\n'))));
        // The count covers the whole run so far, so READY must have been sent only once.
        QCOMPARE(socket.count(QStringLiteral("READY=1")), 1);
        // The start is said in the journal of a service.
        QVERIFY(poll.err().contains(QStringLiteral("开始轮询")));

        // A process that does not run sends nothing; once it runs again, it
        // pings again.
        ::kill(pid_t(poll.pid()), SIGSTOP);
        // Waiting lets a ping sent just before the stop arrive, so that clear() then discards it.
        QTest::qWait(300);
        socket.clear();
        // One second is five 200 ms intervals. A loop still pinging while stopped would show about
        // five pings here.
        QTest::qWait(1000);
        QCOMPARE(socket.count(QStringLiteral("WATCHDOG=1")), 0);
        ::kill(pid_t(poll.pid()), SIGCONT);
        QVERIFY(
            QTest::qWaitFor([&] { return socket.count(QStringLiteral("WATCHDOG=1")) >= 2; }, 3000));

        // SIGTERM must end the poller cleanly; stop is expected to report exit code 0.
        QCOMPARE(poll.stop(SIGTERM), 0);
        QCOMPARE(socket.count(QStringLiteral("STOPPING=1")), 1);
        const QStringList all = socket.take();
        // STOPPING must be the very last thing sent, after every STATUS and ping.
        QCOMPARE(all.last(), QStringLiteral("STOPPING=1"));
    }

    // A watchdog meant for another process (WATCHDOG_PID), or none: no pings;
    // no socket: nothing at all, and the poller runs as before.
    void noPingsForAnotherProcessesWatchdog_data() {
        QTest::addColumn<QString>("watchdogPid");
        QTest::addColumn<QString>("watchdogUsec");
        // PID 1 is never the poller, so this watchdog belongs to another process and must be
        // ignored.
        QTest::newRow("another process's") << "1"
                                           << "200000";
        QTest::newRow("no watchdog") << ""
                                     << "";
    }
    void noPingsForAnotherProcessesWatchdog() {
        QFETCH(QString, watchdogPid);
        QFETCH(QString, watchdogUsec);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notify"));
        NotifySocket socket(path);
        QVERIFY(socket.bound());
        QList<QPair<QString, QString>> set{{"NOTIFY_SOCKET", path}};
        if (!watchdogPid.isEmpty())
            set << qMakePair(QStringLiteral("WATCHDOG_PID"), watchdogPid);
        if (!watchdogUsec.isEmpty())
            set << qMakePair(QStringLiteral("WATCHDOG_USEC"), watchdogUsec);
        Child poll;
        // Inherited watchdog variables are removed first; only the row's own values are put back.
        poll.setEnvironment(environment(set, {"WATCHDOG_PID", "WATCHDOG_USEC"}));
        QVERIFY(poll.start(Poll, {"--port", "sim", "--module", "1"}));
        QVERIFY(
            QTest::qWaitFor([&] { return socket.count(QStringLiteral("READY=1")) == 1; }, 5000));
        // With 200000 µs, an honoured watchdog would have pinged about ten times in this second.
        QTest::qWait(1000);
        QCOMPARE(socket.count(QStringLiteral("WATCHDOG=1")), 0);
        QCOMPARE(poll.stop(SIGTERM), 0);
    }

    // One poller per instance: the lock is taken, held against a second,
    // free for another name and again once the first lets go.
    void oneLockPerInstance() {
        QTemporaryDir dir;
        // Lock files go into the temporary directory instead of the default place.
        qputenv("QRX_POLL_LOCK_DIR", QFile::encodeName(dir.path()));
        // A strict umask is set so the later check shows the lock file's mode is set explicitly,
        // not taken from the umask.
        const mode_t mask = ::umask(077);
        QString why;
        {
            // The block scope releases all three locks when it ends, through their destructors.
            InstanceLock first;
            QCOMPARE(first.take(QStringLiteral("kiln-gw"), &why), InstanceLock::Result::Taken);
            InstanceLock second;
            QCOMPARE(second.take(QStringLiteral("kiln-gw"), &why), InstanceLock::Result::Held);
            // The holder is this very process, so the reason names its own PID.
            QCOMPARE(why, QStringLiteral("PID %1").arg(::getpid()));
            InstanceLock other;
            QCOMPARE(other.take(QStringLiteral("一号窑"), &why), InstanceLock::Result::Taken);
            // The lock's file name is "qrx-poll.<instance>.lock", with the name used as given, CJK
            // characters included.
            QVERIFY(QFile::exists(dir.filePath(QStringLiteral("qrx-poll.一号窑.lock"))));
            // Whatever the umask, others may open it to look.
            struct stat s {};
            QCOMPARE(
                ::stat(
                    QFile::encodeName(InstanceLock::pathFor(QStringLiteral("kiln-gw"))).constData(),
                    &s),
                0);
            // 0644 even under umask 077, so other users can read who holds the lock.
            QCOMPARE(int(s.st_mode & 0777), 0644);
        }
        ::umask(mask);
        // Taken again because every earlier holder was destroyed at the end of the block.
        InstanceLock again;
        QCOMPARE(again.take(QStringLiteral("kiln-gw"), &why), InstanceLock::Result::Taken);
        // A lock directory that does not exist must give Failed, with the system's reason carried
        // in why.
        qputenv("QRX_POLL_LOCK_DIR", QFile::encodeName(dir.filePath(QStringLiteral("gone"))));
        InstanceLock nowhere;
        QCOMPARE(nowhere.take(QStringLiteral("x"), &why), InstanceLock::Result::Failed);
        QVERIFY2(why.contains(QStringLiteral("文件或目录不存在")), qPrintable(why));
        // Cleared so later tests use the default lock directory.
        qunsetenv("QRX_POLL_LOCK_DIR");
    }

    // Two pollers of one instance publishing: the second says so, names
    // --instance and ends with 2; another instance runs; without a broker
    // the instance is not taken at all.
    void aSecondPollerOfAnInstanceExitsTwo() {
        QTemporaryDir dir;
        // freePort gives a port nobody listens on, so publishing never connects. The lock must
        // still be taken.
        const QString broker = QStringLiteral("127.0.0.1:%1").arg(freePort()); // nobody listens
        const QProcessEnvironment env =
            environment({{"QRX_POLL_LOCK_DIR", dir.path()}}, {"NOTIFY_SOCKET", "JOURNAL_STREAM"});
        Child first;
        first.setEnvironment(env);
        QVERIFY(first.start(Poll, {"--port", "sim", "--module", "1", "--mqtt", broker}));
        // Waiting for the first output ensures the first poller holds the lock before the second
        // starts.
        QVERIFY(first.waitFor([&] { return !first.outLines().isEmpty(); }, 10000));
        Child second;
        second.setEnvironment(env);
        QVERIFY(second.start(Poll, {"--port", "sim", "--module", "1", "--mqtt", broker}));
        QVERIFY(second.waitForEnd(10000));
        QCOMPARE(second.exitCode(), 2);
        QVERIFY2(second.err().contains(QStringLiteral("已在本机运行（PID %1）").arg(first.pid())),
                 qPrintable(second.err()));
        QVERIFY(second.err().contains(QStringLiteral("--instance")));
        // The second poller ends before polling anything at all.
        QVERIFY(second.outLines().isEmpty());
        Child other;
        other.setEnvironment(env);
        // A different --instance name takes a different lock, so this poller runs beside the
        // first.
        QVERIFY(other.start(Poll, {"--port", "sim", "--module", "1", "--mqtt", broker, "--instance",
                                   "one-off", "--count", "2"}));
        QVERIFY(other.waitForEnd(20000));
        QCOMPARE(other.exitCode(), 0);
        Child plain;
        plain.setEnvironment(env);
        // Without --mqtt no instance lock is taken, so this poller runs too.
        QVERIFY(plain.start(Poll, {"--port", "sim", "--module", "1", "--count", "2"}));
        QVERIFY(plain.waitForEnd(20000));
        QCOMPARE(plain.exitCode(), 0);
        QCOMPARE(first.stop(SIGTERM), 0);
    }

    // A log or events file that can never be written ends the run at once
    // with 2 (a service is not restarted for it), saying why.
    void aFileThatCanNeverBeWrittenExitsTwo_data() {
        // "DIR" stands for the temporary directory and is replaced in both the arguments and the
        // expected message.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("asUser"); // needs a user without the right (not root)
        QTest::newRow("a log in no folder")
            << QStringList{"--log", "DIR/missing/kiln.DAT"}
            << QStringLiteral("--log：无法建立 DIR/missing/kiln.DAT：文件夹 DIR/missing 不存在")
            << false;
        QTest::newRow("a log in a file")
            << QStringList{"--log", "DIR/file/kiln.csv"}
            << QStringLiteral("--log：无法建立 DIR/file/kiln.csv：DIR/file 不是文件夹") << false;
        QTest::newRow("a log that is a folder")
            << QStringList{"--log", "DIR/folder.DAT"}
            << QStringLiteral("--log：DIR/folder.DAT 是文件夹") << false;
        // With two modules, each gets its own log name derived from --log. The error names
        // kiln-1.DAT, not kiln.DAT.
        QTest::newRow("each module's log")
            << QStringList{"--module", "17:ascii", "--log", "DIR/missing/kiln.DAT"}
            << QStringLiteral("--log：无法建立 DIR/missing/kiln-1.DAT：文件夹 DIR/missing 不存在")
            << false;
        QTest::newRow("events in no folder")
            << QStringList{"--events", "DIR/missing/events.csv"}
            << QStringLiteral(
                   "--events：无法建立 DIR/missing/events.csv：文件夹 DIR/missing 不存在")
            << false;
        QTest::newRow("a log in a folder without the right")
            << QStringList{"--log", "DIR/locked/kiln.DAT"}
            << QStringLiteral("--log：无法在文件夹 DIR/locked 中建立 kiln.DAT：没有权限") << true;
    }
    void aFileThatCanNeverBeWrittenExitsTwo() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QFETCH(bool, asUser);
        // Root ignores directory permissions, so the "locked" row could not fail as expected.
        if (asUser && ::geteuid() == 0)
            QSKIP("root may write in any folder");
        QTemporaryDir dir;
        // These fixtures cover a directory where a file is expected, a directory without write
        // permission, and a regular file where a directory is expected.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.DAT")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        QFile::setPermissions(dir.filePath(QStringLiteral("locked")),
                              QFile::ReadOwner | QFile::ExeOwner);
        QFile(dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
        for (QString& a : args)
            a.replace(QStringLiteral("DIR"), dir.path());
        said.replace(QStringLiteral("DIR"), dir.path());
        Child poll;
        QVERIFY(poll.start(Poll, QStringList{"--port", "sim", "--module", "1"} + args));
        QVERIFY(poll.waitForEnd(10000));
        QCOMPARE(poll.exitCode(), 2);
        // The whole of standard error must be exactly this one message with the program's prefix.
        QCOMPARE(poll.err(), QStringLiteral("qrx-poll: %1\n").arg(said));
        QVERIFY(poll.outLines().isEmpty());
    }

    // The stats as JSON, in their order, and read back for the modules.
    void theStatsInTheirOrder() {
        // The second line keeps every default, so its figures show as zeros and its module list as
        // empty.
        PollerStats s;
        s.queue = 3;
        s.dropped = 1;
        s.uptimeS = 3600;
        LineStats kiln;
        kiln.name = QStringLiteral("一号窑");
        kiln.requests = 100;
        kiln.replies = 97;
        kiln.timeouts = 2;
        kiln.checkErrors = 1;
        kiln.stale = 4;
        kiln.refusals = 0;
        kiln.readings = 90;
        kiln.published = 9;
        kiln.online = 2;
        kiln.modules = {1, 2, 17};
        LineStats sim;
        // The quotes in the name must come out escaped as JSON.
        sim.name = QStringLiteral("sim \"2\"");
        s.lines = {kiln, sim};
        // The +08:00 offset and the milliseconds must both appear in the "time" field.
        const QDateTime at(QDate(2026, 12, 12), QTime(22, 5, 1, 123), Qt::OffsetFromUTC, 8 * 3600);
        const QByteArray json = statsJson(s, at, QStringLiteral("kiln-gw"));
        QCOMPARE(json,
                 QByteArray("{\"time\":\"2026-12-12T22:05:01.123+08:00\",\"instance\":"
                            "\"kiln-gw\",\"uptime_s\":3600,\"queue\":3,\"dropped\":1,"
                            "\"lines\":{\"一号窑\":{\"requests\":100,\"replies\":97,"
                            "\"timeouts\":2,\"check_errors\":1,\"stale\":4,\"refusals\":0,"
                            "\"readings\":90,\"published\":9,\"online\":2,\"modules\":[1,2,17]},"
                            "\"sim \\\"2\\\"\":{\"requests\":0,\"replies\":0,\"timeouts\":0,"
                            "\"check_errors\":0,\"stale\":0,\"refusals\":0,\"readings\":0,"
                            "\"published\":0,\"online\":0,\"modules\":[]}}}"));
        QVERIFY(!QJsonDocument::fromJson(json).isNull());
        const auto modules = statsModules(json);
        QCOMPARE(modules.size(), size_t(2));
        QCOMPARE(modules.at(QStringLiteral("一号窑")), (QList<quint8>{1, 2, 17}));
        QVERIFY(modules.at(QStringLiteral("sim \"2\"")).isEmpty());
        QVERIFY(statsModules("not json").empty());
        // Entries that are 0, above 255 or not a number are dropped; only 5 survives.
        QVERIFY(statsModules("{\"lines\":{\"a\":{\"modules\":[0,256,\"x\",5]}}}")
                    .at(QStringLiteral("a")) == QList<quint8>{5});
        // Sums over all lines. Here 2 of 3 modules are online: kiln's 2 online of its 3, plus the
        // empty line's 0 of 0. The request and other counts come from kiln alone, since the other
        // line is zero.
        QCOMPARE(statsLine(s),
                 QStringLiteral("2 条线路，2/3 个模块在线；请求 100，应答 97，超时 2，"
                                "校验错 1，过时 4，拒绝 0，读数 90；队列 3，丢弃 1"));
        const QStringList table = lineTable(s);
        QCOMPARE(table.size(), 3);
        // The figures under their headings, whatever the names are.
        QCOMPARE(table[0],
                 QStringLiteral("线路     请求  应答  超时  校验错  过时  拒绝  读数  发布"));
        // Columns align by display width, with a CJK character counting two. "一号窑" is 6 columns
        // plus 4 spaces plus "100" = 13. "sim \"2\"" is 7 plus 5 spaces plus "0" = 13. Both match
        // the header's 4+5+4.
        QCOMPARE(table[1],
                 QStringLiteral("一号窑    100    97     2       1     4     0    90     9"));
        QCOMPARE(table[2],
                 QStringLiteral("sim \"2\"     0     0     0       0     0     0     0     0"));
        // With false, the table leaves out its final column.
        QCOMPARE(lineTable(s, false)[0],
                 QStringLiteral("线路     请求  应答  超时  校验错  过时  拒绝  读数"));
    }
};

// A QCoreApplication without GUI is enough for the event loop that QProcess and qWaitFor rely on.
QTEST_GUILESS_MAIN(PollServiceTest)
#include "tst_pollservice.moc"
