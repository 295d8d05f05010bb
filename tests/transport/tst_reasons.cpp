// Why a line failed, in words the user can act on.
#include "tests/support/pty.h"
#include "transport/errors.h"
#include "transport/serialport.h"

#include <QAbstractSocket>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qrx;

namespace {

// Runs `check` as an unprivileged user (nobody) when the test runs as root,
// so that file permissions apply; returns what it printed.
template <typename Check> QString asUnprivileged(Check check) {
    // Without root, file permissions already apply to this process, so the check runs in place and
    // no child is forked.
    if (::geteuid() != 0)
        return check();
    // The pipe carries the child's result back; the child writes to pipe[1] and the parent reads
    // pipe[0].
    int pipe[2];
    if (::pipe(pipe) != 0)
        return QStringLiteral("pipe failed");
    // Privileges are dropped only in a forked child, so the test process itself keeps root for the
    // checks that follow.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // The order is required: supplementary groups and the group id can only be changed while
        // the user id is still root, so setuid comes last. If any step fails, the child reports
        // that instead of running the check with root rights.
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        const QByteArray out = dropped ? check().toUtf8() : QByteArray("could not drop root");
        // _exit ends the child without running the exit handlers it inherited from the parent, so
        // the copied Qt state is never torn down twice.
        [[maybe_unused]] const ssize_t n = ::write(pipe[1], out.constData(), size_t(out.size()));
        ::_exit(0);
    }
    ::close(pipe[1]);
    // read returns 0 only once every write end is closed. The parent closed its own copy just
    // above; otherwise this loop would block even after the child has exited.
    QByteArray got;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    ::close(pipe[0]);
    // Waiting reaps the child so that it does not linger as a zombie. Its exit status is not
    // looked at: all that counts is the text it wrote.
    int status = 0;
    ::waitpid(child, &status, 0);
    // This is whatever the child printed, whether the check's result or the note that root could
    // not be dropped, which then fails the caller's comparison.
    return QString::fromUtf8(got);
}

// Looks up the name of the group that owns a path. Returns an empty string when stat fails or the
// group id has no entry.
QString groupOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // getgrgid returns null for a gid with no group entry, so the pointer is checked before it is
    // used.
    const struct group* g = ::getgrgid(st.st_gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}

// Builds the permission message the library is expected to produce. Both %1 markers receive the
// group, once in the sentence and once in the usermod command.
QString permissionText(const QString& group) {
    return QStringLiteral("没有权限打开该设备；请把当前用户加入 %1 组（sudo usermod -aG %1 "
                          "用户名），然后重新登录")
        .arg(group);
}

} // namespace

class ReasonsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each errno maps to one reason. The three "no such device" codes share one text, and EACCES
    // and EPERM both give the permission text for dialout, because the test passes dialout as the
    // group.
    void eachSystemErrorHasOneReason_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        const QString missing = QStringLiteral("设备不存在");
        QTest::newRow("ENOENT") << ENOENT << missing;
        QTest::newRow("ENODEV") << ENODEV << missing;
        QTest::newRow("ENXIO") << ENXIO << missing;
        QTest::newRow("EACCES") << EACCES << permissionText(QStringLiteral("dialout"));
        QTest::newRow("EPERM") << EPERM << permissionText(QStringLiteral("dialout"));
        QTest::newRow("EBUSY") << EBUSY << QStringLiteral("设备被其他程序占用");
        QTest::newRow("EISDIR") << EISDIR << QStringLiteral("不是串口设备");
        QTest::newRow("ENOTTY") << ENOTTY << QStringLiteral("不是串口设备");
        QTest::newRow("ENOTDIR") << ENOTDIR << QStringLiteral("不是串口设备");
        QTest::newRow("EIO") << EIO << QStringLiteral("设备输入输出错误（设备可能已被拔出）");
        // EINVAL has no translation of its own, so it falls back to the prefix plus the system
        // text supplied as the third argument. Passing that text in keeps the expectation
        // independent of the locale's strerror wording.
        QTest::newRow("anything else keeps the system's words")
            << EINVAL << QStringLiteral("系统错误：Invalid argument");
    }
    void eachSystemErrorHasOneReason() {
        QFETCH(int, error);
        QFETCH(QString, reason);
        // forError takes the errno, the device's group and the system's text. Only the rows that
        // need them use the group and the text.
        QCOMPARE(
            errors::forError(error, QStringLiteral("dialout"), QStringLiteral("Invalid argument")),
            reason);
    }

    // Files, devices and connections: the common causes in Chinese, from
    // the error number or from the system's own text of it.
    void theCommonCausesAreSaidInChinese_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("connection refused") << ECONNREFUSED << QStringLiteral("连接被拒绝");
        QTest::newRow("time-out") << ETIMEDOUT << QStringLiteral("连接超时");
        QTest::newRow("host unreachable") << EHOSTUNREACH << QStringLiteral("主机不可达");
        QTest::newRow("network unreachable") << ENETUNREACH << QStringLiteral("网络不可达");
        QTest::newRow("permission denied") << EACCES << QStringLiteral("没有权限");
        QTest::newRow("no space") << ENOSPC << QStringLiteral("磁盘空间不足");
        QTest::newRow("file not found") << ENOENT << QStringLiteral("文件或目录不存在");
        QTest::newRow("read-only") << EROFS << QStringLiteral("文件系统只读");
        QTest::newRow("a directory") << EISDIR << QStringLiteral("是一个目录");
        QTest::newRow("address in use") << EADDRINUSE << QStringLiteral("地址已被占用");
        QTest::newRow("reset") << ECONNRESET << QStringLiteral("连接被对方重置");
        // The expected text is built from strerror at run time, so it matches whatever wording the
        // local C library uses for EXDEV.
        QTest::newRow("without a translation: the system's text after the Chinese")
            << EXDEV << QStringLiteral("系统错误：") + QString::fromLocal8Bit(std::strerror(EXDEV));
    }
    void theCommonCausesAreSaidInChinese() {
        QFETCH(int, error);
        QFETCH(QString, reason);
        // Both ways in must agree: systemReason from the number, and translate from the system's
        // own text of that same number.
        QCOMPARE(errors::systemReason(error), reason);
        QCOMPARE(errors::translate(QString::fromLocal8Bit(std::strerror(error))), reason);
    }

    void aFileSaysWhyInChinese_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder")
            << QStringLiteral("/nonexistent-qrx/x.DAT") << QStringLiteral("文件或目录不存在");
        // Opening a directory for writing fails with EISDIR, so the same reason shows up here as
        // for the bare error number.
        QTest::newRow("a directory") << QStringLiteral("/tmp") << QStringLiteral("是一个目录");
    }
    void aFileSaysWhyInChinese() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QFile f(path);
        // The open has to fail first so that the QFile holds an error for forFile to turn into
        // words.
        QVERIFY(!f.open(QIODevice::WriteOnly));
        QCOMPARE(errors::forFile(f), reason);
    }

    void socketsAndBrokersSayWhyInChinese_data() {
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("reason");
        // The strings under test are computed while the data rows are built, so the test function
        // only compares two finished strings.
        QTest::newRow("socket refused")
            << errors::forSocket(QAbstractSocket::ConnectionRefusedError,
                                 QStringLiteral("Connection refused"))
            << QStringLiteral("连接被拒绝");
        QTest::newRow("socket host not found")
            << errors::forSocket(QAbstractSocket::HostNotFoundError,
                                 QStringLiteral("Host not found"))
            << QStringLiteral("找不到主机");
        QTest::newRow("socket time-out")
            << errors::forSocket(QAbstractSocket::SocketTimeoutError,
                                 QStringLiteral("Socket operation timed out"))
            << QStringLiteral("超时");
        QTest::newRow("port in use")
            << errors::forSocket(QAbstractSocket::AddressInUseError,
                                 QStringLiteral("The bound address is already in use"))
            << QStringLiteral("地址已被占用");
        QTest::newRow("port below 1024")
            << errors::forSocket(QAbstractSocket::SocketAccessError,
                                 QStringLiteral("The address is protected"))
            << QStringLiteral("没有权限（1024 以下的端口需要管理员权限）");
        // A socket error with no translation keeps the socket's own text after the same prefix
        // that system errors use.
        QTest::newRow("socket, untranslated")
            << errors::forSocket(QAbstractSocket::ProxyNotFoundError, QStringLiteral("Proxy"))
            << QStringLiteral("系统错误：Proxy");
        QTest::newRow("broker: connection lost")
            << errors::forMqttError(7, QStringLiteral("The connection was lost."))
            << QStringLiteral("与代理的连接已断开");
        QTest::newRow("broker: name lookup")
            << errors::forMqttError(15, QStringLiteral("Lookup error."))
            << QStringLiteral("找不到主机");
        QTest::newRow("broker: bad password")
            << errors::mqttRefusal(4,
                                   QStringLiteral("Connection Refused: bad user name or password."))
            << QStringLiteral("代理拒绝连接：用户名或密码错误");
        QTest::newRow("broker: not authorised")
            << errors::mqttRefusal(5, QStringLiteral("Connection Refused: not authorised."))
            << QStringLiteral("代理拒绝连接：未授权");
        // Refusals take the "broker refused the connection" prefix followed by the cause.
        QTest::newRow("broker: unavailable")
            << errors::mqttRefusal(3, QStringLiteral("Connection Refused: broker unavailable."))
            << QStringLiteral("代理拒绝连接：服务不可用");
        // A connection that speaks MQTT 5 is refused with its reason codes.
        QTest::newRow("broker, MQTT 5: not authorised")
            << errors::mqttRefusal(135, QStringLiteral("Not authorized"))
            << QStringLiteral("代理拒绝连接：未授权");
        QTest::newRow("broker, MQTT 5: bad password")
            << errors::mqttRefusal(134, QStringLiteral("Bad user name or password"))
            << QStringLiteral("代理拒绝连接：用户名或密码错误");
        // A refusal code with no translation keeps the broker's own text after the refusal prefix,
        // not the generic system-error prefix.
        QTest::newRow("broker: a code of its own")
            << errors::mqttRefusal(159, QStringLiteral("Connection rate exceeded"))
            << QStringLiteral("代理拒绝连接：Connection rate exceeded");
    }
    void socketsAndBrokersSayWhyInChinese() {
        QFETCH(QString, said);
        QFETCH(QString, reason);
        QCOMPARE(said, reason);
    }

    // The device's group goes into the message. An empty group falls back to dialout.
    void thePermissionTextNamesTheDevicesGroup() {
        QCOMPARE(errors::forError(EACCES, QStringLiteral("uucp"), QString()),
                 permissionText(QStringLiteral("uucp")));
        // Without a known group, the usual one.
        QCOMPARE(errors::forError(EACCES, QString(), QString()),
                 permissionText(QStringLiteral("dialout")));
    }

    // Both a directory and a regular file exist but are not serial ports, so they give the same
    // reason. Only a path that is absent gives the "device does not exist" text.
    void devicesThatAreNotSerialPorts() {
        QTemporaryDir dir;
        QCOMPARE(errors::forDevice(dir.path(), QStringLiteral("x")),
                 QStringLiteral("不是串口设备"));
        const QString file = dir.filePath(QStringLiteral("plain"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(errors::forDevice(file, QStringLiteral("x")), QStringLiteral("不是串口设备"));
        QCOMPARE(errors::forDevice(dir.filePath(QStringLiteral("none")), QStringLiteral("x")),
                 QStringLiteral("设备不存在"));
    }

    void aPseudoTerminalThatMayNotBeOpenedSaysHowToMendIt() {
        test::Pty pty;
        QVERIFY(pty.isValid());
        // Mode 0600 leaves access to the owner alone, so once the check runs without root the open
        // fails for lack of permission.
        QVERIFY(::chmod(QFile::encodeName(pty.path()).constData(), 0600) == 0);
        // The group is read from the pseudo-terminal itself, so the expected text names whatever
        // group the system gave it.
        const QString group = groupOf(pty.path());
        // The slave end belongs to root, so nobody may not open it.
        const QString said = asUnprivileged([&] {
            // When the test runs as root, this lambda runs in the forked child. The port is opened
            // and, where it applies, closed again inside that process.
            SerialPort port(pty.path());
            return port.open() ? QStringLiteral("opened") : port.errorString();
        });
        QCOMPARE(said, permissionText(group));
    }

    void aMissingDeviceAndADirectoryOpenWithTheirReasons() {
        SerialPort missing(QStringLiteral("/dev/qrx-no-such-port"));
        QVERIFY(!missing.open());
        // Opening a real port must give the same texts as forDevice gives for the same cases.
        QCOMPARE(missing.errorString(), QStringLiteral("设备不存在"));
        SerialPort directory(QDir::tempPath());
        QVERIFY(!directory.open());
        QCOMPARE(directory.errorString(), QStringLiteral("不是串口设备"));
    }
};

QTEST_GUILESS_MAIN(ReasonsTest)
#include "tst_reasons.moc"
