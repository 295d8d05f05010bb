// qrx-poll against a broker as a plant has it (mosquitto with users and
// passwords, TLS listeners with certificates made here): the right
// password and a trusted CA connect; a wrong password, an unknown user, an
// untrusted certificate and another host's certificate are each refused in
// words, once, while polling goes on; the password comes from a file, the
// environment or a systemd credential and never shows on the command line;
// a configuration file with an error stops the program before it polls.
#include "tests/tools/processes.h"
#include "tests/tools/securebroker.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx::test;

namespace {

// Runs the built qrx-poll as a child process against one SecureBroker, which is started once for
// the whole test case and gives a plain port, a TLS port, a port whose certificate names another
// host, and a trusted and an untrusted CA file. For each row, the data-driven case picks a broker
// address and a password source. It waits until stderr shows a connection or a refusal, then
// checks that CSV lines kept coming and how often the refusal was put in words. Other cases read
// /proc to check the command line, check the warning for a readable password file, and check that
// bad settings end with exit code 2 and no output. initTestCase must start the broker before any
// case reads its ports or CA files.
const QString Poll = QStringLiteral(QRX_POLL_PATH);
// The blank inside the password checks that a file, the environment and a credential each carry it
// whole. Its prefix "s3cret" is both the wrong password and the text searched for in /proc and in
// the output, so even a partial leak is caught.
const QByteArray Password = "s3cret pass";

// Fails rather than skips when the broker program or openssl is missing. The do/while(false) makes
// the macro one statement. QFAIL returns from the calling function, so the macro only works inside
// a void test function.
#define REQUIRE_TOOLS()                                                                            \
    do {                                                                                           \
        if (Broker::program().isEmpty())                                                           \
            QFAIL(qPrintable(Broker::missing()));                                                  \
        if (SecureBroker::openssl().isEmpty())                                                     \
            QFAIL("openssl is not installed: install the Debian package openssl "                  \
                  "(scripts/deps.sh test does)");                                                  \
    } while (false)

// Writes text into a fresh or truncated file and returns its path, so callers can pass the call
// straight into an argument list.
QString writeFile(const QString& path, const QByteArray& text,
                  QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    f.close();
    // The permissions are set after the file exists. The default of owner read and write keeps
    // every other case free of the readable-file warning.
    f.setPermissions(p);
    return path;
}

} // namespace

class PollAccessTest : public QObject {
    Q_OBJECT

    SecureBroker* m_broker = nullptr;
    QTemporaryDir m_dir;

private Q_SLOTS:
    // One broker serves every row and case. When the start fails, the broker's log is printed so
    // the reason shows.
    void initTestCase() {
        REQUIRE_TOOLS();
        m_broker = new SecureBroker;
        QVERIFY2(m_broker->start(), qPrintable(m_broker->log()));
    }
    // When REQUIRE_TOOLS failed, m_broker is still null and deleting it does nothing.
    void cleanupTestCase() { delete m_broker; }

    void connectsOrIsRefusedInWords_data() {
        // Besides the values listed, "plain-tls" speaks TLS to the plain port and "tls-ip" reaches
        // the TLS port by 127.0.0.1. Any value that matches nothing, such as "closed", gets a free
        // port where nobody listens.
        QTest::addColumn<QString>("broker");   // "plain", "tls", "wrong-name", "closed"
        // The arguments CA and OTHER-CA are replaced in the test body by the paths of the broker's
        // trusted and untrusted CA files.
        QTest::addColumn<QStringList>("args"); // after --mqtt
        QTest::addColumn<QString>("source");   // the password: file, env, credential, none
        QTest::addColumn<QByteArray>("password");
        // When not empty, this is the text that must follow "不可用：" on stderr.
        QTest::addColumn<QString>("said"); // "" for a connection
        const QStringList qrx{"--mqtt-user", "qrx"};
        QTest::newRow("right password") << "plain" << qrx << "file" << Password << QString();
        QTest::newRow("right password from the environment")
            << "plain" << qrx << "env" << Password << QString();
        QTest::newRow("right password as a systemd credential")
            << "plain" << qrx << "credential" << Password << QString();
        QTest::newRow("TLS with a trusted CA")
            << "tls" << qrx + QStringList{"--mqtt-cafile", "CA"} << "file" << Password << QString();
        // A connection is expected here, so the certificate check must pass when the host is given
        // as an IP address.
        QTest::newRow("TLS to the broker's address")
            << "tls-ip" << qrx + QStringList{"--mqtt-cafile", "CA"} << "file" << Password
            << QString();
        QTest::newRow("wrong password") << "plain" << qrx << "file" << QByteArray("s3cret")
                                        << "代理拒绝连接：未授权（用户 qrx）";
        QTest::newRow("unknown user") << "plain" << QStringList{"--mqtt-user", "nobody"} << "env"
                                      << Password << "代理拒绝连接：未授权（用户 nobody）";
        // With source "none", neither a user nor a password is passed, and the expected text has
        // no user in parentheses.
        QTest::newRow("no user") << "plain" << QStringList{} << "none" << QByteArray()
                                 << "代理拒绝连接：未授权";
        QTest::newRow("untrusted certificate")
            << "tls" << qrx + QStringList{"--mqtt-cafile", "OTHER-CA"} << "file" << Password
            << "证书校验失败：代理 localhost 的证书";
        // Without --mqtt-cafile, only the system's CAs are used, and they give the same
        // verification failure as an untrusted CA.
        QTest::newRow("the system's CAs do not know the test's")
            << "tls" << qrx << "file" << Password << "证书校验失败：代理 localhost 的证书";
        QTest::newRow("another host's certificate")
            << "wrong-name" << qrx + QStringList{"--mqtt-cafile", "CA"} << "file" << Password
            << "证书校验失败：代理 localhost 的证书";
        // A TLS handshake against the plain listener is expected to read as a failure to connect,
        // not as a certificate error.
        QTest::newRow("TLS to a plain listener")
            << "plain-tls" << qrx + QStringList{"--mqtt-cafile", "CA"} << "file" << Password
            << "无法连接";
        QTest::newRow("nobody listens") << "closed" << qrx + QStringList{"--mqtt-cafile", "CA"}
                                        << "file" << Password << "无法连接";
    }
    void connectsOrIsRefusedInWords() {
        QFETCH(QString, broker);
        QFETCH(QStringList, args);
        QFETCH(QString, source);
        QFETCH(QByteArray, password);
        QFETCH(QString, said);
        QVERIFY(m_broker);
        // Each row gets its own directory for the password file, and the directory is removed when
        // the row ends.
        QTemporaryDir dir;
        QString mqtt;
        if (broker == QLatin1String("plain"))
            mqtt = QStringLiteral("127.0.0.1:%1").arg(m_broker->plainPort());
        else if (broker == QLatin1String("plain-tls"))
            mqtt = QStringLiteral("mqtts://localhost:%1").arg(m_broker->plainPort());
        else if (broker == QLatin1String("tls"))
            mqtt = QStringLiteral("mqtts://localhost:%1").arg(m_broker->tlsPort());
        else if (broker == QLatin1String("tls-ip"))
            mqtt = QStringLiteral("mqtts://127.0.0.1:%1").arg(m_broker->tlsPort());
        else if (broker == QLatin1String("wrong-name"))
            mqtt = QStringLiteral("mqtts://localhost:%1").arg(m_broker->wrongNamePort());
        else
            mqtt = QStringLiteral("mqtts://localhost:%1").arg(freePort());
        // The anchored pattern replaces only an argument that is exactly CA. OTHER-CA does not
        // match it and gets its own replacement.
        args.replaceInStrings(QRegularExpression(QStringLiteral("^CA$")), m_broker->caFile());
        args.replaceInStrings(QRegularExpression(QStringLiteral("^OTHER-CA$")),
                              m_broker->untrustedCaFile());
        // Both variables are removed so an inherited value cannot supply a password. Without this,
        // a "file" or "none" row could connect through a QRX_MQTT_PASSWORD set in the parent's
        // environment.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QRX_MQTT_PASSWORD"));
        env.remove(QStringLiteral("CREDENTIALS_DIRECTORY"));
        // The file form is written with a trailing newline, and the right-password row still
        // expects a connection, so the program must drop that newline. The credential form is
        // written without one, under the name mqtt-password, and CREDENTIALS_DIRECTORY points at
        // its directory.
        if (source == QLatin1String("file"))
            args << QStringLiteral("--mqtt-password-file")
                 << writeFile(dir.filePath(QStringLiteral("pw")), password + "\n");
        else if (source == QLatin1String("env"))
            env.insert(QStringLiteral("QRX_MQTT_PASSWORD"), QString::fromUtf8(password));
        else if (source == QLatin1String("credential"))
            env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"),
                       QFileInfo(writeFile(dir.filePath(QStringLiteral("mqtt-password")), password))
                           .path());

        Child poll;
        poll.setEnvironment(env);
        // The simulated port with module 1 polls without hardware, so each CSV line on stdout
        // counts as one poll.
        QVERIFY(poll.start(
            Poll, QStringList{"--port", "sim", "--module", "1", "--format", "csv", "--mqtt", mqtt} +
                      args));
        // Long enough for a few tries of a refused connection.
        const bool settled = poll.waitFor(
            [&] {
                // A connection is awaited as "已连接", a refusal as "不可用". The 15 s limit leaves room
                // for slow refusals.
                return poll.err().contains(said.isEmpty() ? QStringLiteral("已连接")
                                                          : QStringLiteral("不可用"));
            },
            15000);
        // On failure, both the program's stderr and the broker's log are shown.
        QVERIFY2(settled, qPrintable(poll.err() + m_broker->log()));
        // Compared after 3.5 s: at least three more lines show that polling did not stop while the
        // broker was unreachable or refusing.
        const qsizetype before = poll.outLines().size();
        QTest::qWait(3500);
        // Polling went on all the while.
        QVERIFY2(poll.outLines().size() >= before + 3, qPrintable(poll.out()));
        // SIGTERM is expected to end the program with exit code 0, which also makes it write the
        // summary checked below.
        QCOMPARE(poll.stop(SIGTERM), 0);
        const QString err = poll.err();
        if (said.isEmpty()) {
            QVERIFY2(err.contains(QStringLiteral("已连接 MQTT 代理")), qPrintable(err));
            QVERIFY2(!err.contains(QStringLiteral("不可用")), qPrintable(err));
            // The summary must not report zero messages delivered, so a connection with nothing
            // published fails.
            QVERIFY2(!err.contains(QStringLiteral("MQTT: 已送达 0，")), qPrintable(err));
            return;
        }
        // Said once in words, though tried again meanwhile, and in the summary.
        QVERIFY2(err.contains(QStringLiteral("不可用：") + said), qPrintable(err));
        // Exactly two: the first refusal, and the summary line "MQTT: 代理不可用：…", which also
        // contains "不可用：". Retries during the 3.5 s wait must add none.
        QCOMPARE(err.count(QStringLiteral("不可用：")), 2);
        QVERIFY2(err.contains(QStringLiteral("MQTT: 代理不可用：") + said), qPrintable(err));
        QVERIFY(!err.contains(QStringLiteral("已连接")));
    }

    // Linux-only: /proc/<pid>/cmdline holds the NUL-separated arguments of the running process. It
    // must name the file but hold neither the password nor its prefix.
    void thePasswordIsNeverOnTheCommandLine() {
        QVERIFY(m_broker);
        QTemporaryDir dir;
        const QString pw = writeFile(dir.filePath(QStringLiteral("pw")), Password + "\n");
        Child poll;
        QVERIFY(poll.start(Poll, {"--port", "sim", "--module", "1", "--mqtt",
                                  QStringLiteral("mqtts://localhost:%1").arg(m_broker->tlsPort()),
                                  "--mqtt-cafile", m_broker->caFile(), "--mqtt-user", "qrx",
                                  "--mqtt-password-file", pw}));
        // Waiting for the connection ensures the password has been read and the process is still
        // alive when /proc is read.
        QVERIFY2(poll.waitFor([&] { return poll.err().contains(QStringLiteral("已连接")); }, 15000),
                 qPrintable(poll.err()));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(poll.pid()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray line = cmdline.readAll();
        QVERIFY(line.contains("--mqtt-password-file"));
        QVERIFY(!line.contains(Password));
        QVERIFY(!line.contains("s3cret"));
        QCOMPARE(poll.stop(SIGTERM), 0);
        QVERIFY(!poll.err().contains(QLatin1String("s3cret")));
        QVERIFY(!poll.out().contains(QLatin1String("s3cret")));
    }

    // Mode 0644 draws a warning but does not stop the program. --count 1 lets it finish on its
    // own, and exit code 0 shows the warning is not an error.
    void aPasswordFileOthersMayReadDrawsAWarning() {
        QTemporaryDir dir;
        const QString pw =
            writeFile(dir.filePath(QStringLiteral("pw")), Password + "\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        Child poll;
        QVERIFY(poll.start(Poll, {"--port", "sim", "--module", "1", "--count", "1", "--mqtt",
                                  QStringLiteral("127.0.0.1:%1").arg(m_broker->plainPort()),
                                  "--mqtt-user", "qrx", "--mqtt-password-file", pw}));
        QVERIFY(poll.waitForEnd(20000));
        QCOMPARE(poll.exitCode(), 0);
        QVERIFY2(
            poll.err().contains(QStringLiteral("警告：密码文件 %1 除属主外他人也可读取").arg(pw)),
            qPrintable(poll.err()));
    }

    void unusableSettingsStopBeforePolling_data() {
        QTest::addColumn<QByteArray>("config"); // the configuration file, if any
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::newRow("an unknown key")
            << QByteArray("[[line]]\nport = \"sim\"\nmodules = [1]\nbaudrate = 9600\n")
            << QStringList{} << QStringLiteral("qrx.conf:4: line[1].baudrate：未知的键");
        QTest::newRow("a value") << QByteArray("[[line]]\nport = \"sim\"\nmodules = [1]\n"
                                               "[mqtt]\nhost = \"b\"\nport = 70000\n")
                                 << QStringList{}
                                 << QStringLiteral("qrx.conf:6: mqtt.port：端口“70000”应为");
        // An empty config means these rows use the command line alone.
        QTest::newRow("a password file that is not there")
            << QByteArray()
            << QStringList{"--mqtt",         "b", "--mqtt-user", "u", "--mqtt-password-file",
                           "/nonexistent/pw"}
            << QStringLiteral("无法读取密码文件 /nonexistent/pw");
        QTest::newRow("a CA file that is not there")
            << QByteArray()
            << QStringList{"--mqtt", "mqtts://b", "--mqtt-cafile", "/nonexistent/ca"}
            << QStringLiteral("--mqtt-cafile /nonexistent/ca 不存在或不可读");
    }
    // With a config, only --config and its path are passed. Otherwise the simulated port and
    // module 1 are prepended so that the only error is the one under test.
    void unusableSettingsStopBeforePolling() {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QTemporaryDir dir;
        if (!config.isEmpty())
            args << QStringLiteral("--config")
                 << writeFile(dir.filePath(QStringLiteral("qrx.conf")), config);
        else
            args = QStringList{"--port", "sim", "--module", "1"} + args;
        Child poll;
        QVERIFY(poll.start(Poll, args));
        QVERIFY(poll.waitForEnd(10000));
        // Exit code 2 with empty stdout shows that the program stopped before the first poll. The
        // absence of "用法" shows that the error is not followed by the usage text.
        QCOMPARE(poll.exitCode(), 2);
        QVERIFY2(poll.err().contains(said), qPrintable(poll.err()));
        QCOMPARE(poll.out(), QString()); // nothing polled
        QVERIFY(!poll.err().contains(QStringLiteral("用法")));
    }
};

QTEST_GUILESS_MAIN(PollAccessTest)
#include "tst_pollaccess.moc"
