// Why a line failed, in words the user can act on.
#include "tests/support/pty.h"
#include "transport/errors.h"
#include "transport/serialport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qrx;

namespace {

// Runs `check` as an unprivileged user (nobody) when the test runs as root,
// so that file permissions apply; returns what it printed.
template <typename Check> QString asUnprivileged(Check check) {
    if (::geteuid() != 0)
        return check();
    int pipe[2];
    if (::pipe(pipe) != 0)
        return QStringLiteral("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        const QByteArray out = dropped ? check().toUtf8() : QByteArray("could not drop root");
        [[maybe_unused]] const ssize_t n = ::write(pipe[1], out.constData(), size_t(out.size()));
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray got;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QString::fromUtf8(got);
}

QString groupOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const struct group* g = ::getgrgid(st.st_gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}

QString permissionText(const QString& group) {
    return QStringLiteral("没有权限打开该设备；请把当前用户加入 %1 组（sudo usermod -aG %1 "
                          "用户名），然后重新登录")
        .arg(group);
}

} // namespace

class ReasonsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        QTest::newRow("anything else keeps the system's words")
            << EINVAL << QStringLiteral("系统错误：Invalid argument");
    }
    void eachSystemErrorHasOneReason() {
        QFETCH(int, error);
        QFETCH(QString, reason);
        QCOMPARE(
            errors::forError(error, QStringLiteral("dialout"), QStringLiteral("Invalid argument")),
            reason);
    }

    void thePermissionTextNamesTheDevicesGroup() {
        QCOMPARE(errors::forError(EACCES, QStringLiteral("uucp"), QString()),
                 permissionText(QStringLiteral("uucp")));
        // Without a known group, the usual one.
        QCOMPARE(errors::forError(EACCES, QString(), QString()),
                 permissionText(QStringLiteral("dialout")));
    }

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
        QVERIFY(::chmod(QFile::encodeName(pty.path()).constData(), 0600) == 0);
        const QString group = groupOf(pty.path());
        // The slave end belongs to root, so nobody may not open it.
        const QString said = asUnprivileged([&] {
            SerialPort port(pty.path());
            return port.open() ? QStringLiteral("opened") : port.errorString();
        });
        QCOMPARE(said, permissionText(group));
    }

    void aMissingDeviceAndADirectoryOpenWithTheirReasons() {
        SerialPort missing(QStringLiteral("/dev/qrx-no-such-port"));
        QVERIFY(!missing.open());
        QCOMPARE(missing.errorString(), QStringLiteral("设备不存在"));
        SerialPort directory(QDir::tempPath());
        QVERIFY(!directory.open());
        QCOMPARE(directory.errorString(), QStringLiteral("不是串口设备"));
    }
};

QTEST_GUILESS_MAIN(ReasonsTest)
#include "tst_reasons.moc"
