// The poller's systemd units as the package installs them: systemd reads
// them without a complaint (systemd-analyze verify, with the built poller
// in ExecStart=), `systemd-analyze security` rates them 2.5 or better, and
// what keeps the poller working under that hardening is still there: the
// serial devices, the state folder, the password as a credential, the
// network, the notification and the watchdog, no restart after exit code 2.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString analyze() {
    QString found = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (found.isEmpty())
        found =
            QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"),
                                           {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return found;
}

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run run(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(analyze(), args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class ServiceUnitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void units_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("name");
        QTest::newRow("qrx-poll.service")
            << QStringLiteral(QRX_SOURCE_DIR "/docs/qrx-poll.service") << "qrx-poll.service";
        QTest::newRow("qrx-poll@.service")
            << QStringLiteral(QRX_TEMPLATE_UNIT) << "qrx-poll@.service";
    }

    void units() {
        QFETCH(QString, source);
        QFETCH(QString, name);
        if (analyze().isEmpty())
            QFAIL("systemd-analyze is missing: install the Debian package systemd "
                  "(scripts/deps.sh test does)");
        const QString unit = read(source);
        QVERIFY2(!unit.isEmpty(), qPrintable(source));

        // What the poller needs, under the hardening.
        for (const char* line :
             {"Type=notify", "ExecStart=/usr/bin/qrx-poll --config /etc/qrx-poll/",
              "Restart=on-failure", "RestartPreventExitStatus=2", "DynamicUser=yes",
              "SupplementaryGroups=dialout", "DeviceAllow=char-ttyUSB rw",
              "DeviceAllow=char-ttyACM rw", "StateDirectory=qrx-poll",
              "LoadCredential=mqtt-password:/etc/qrx-poll/mqtt-password",
              "ReadWritePaths=/run/lock", "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6",
              "StandardError=journal"})
            QVERIFY2(unit.contains(QStringLiteral("\n") + QLatin1String(line)), line);
        const auto watchdog =
            QRegularExpression(QStringLiteral("\nWatchdogSec=(\\d+)\n")).match(unit);
        QVERIFY(watchdog.hasMatch());
        // The poller pings every half of it, and its loop is never busy for long.
        QVERIFY(watchdog.captured(1).toInt() >= 10);
        QVERIFY(!unit.contains(QStringLiteral("\nPrivateNetwork=yes")));
        QVERIFY(!unit.contains(QStringLiteral("\nPrivateDevices=yes")));
        if (name.contains(QLatin1Char('@'))) {
            QVERIFY(
                unit.contains(QStringLiteral("--config /etc/qrx-poll/%i.conf --instance %i\n")));
            QVERIFY(unit.contains(QStringLiteral("\nStateDirectory=qrx-poll/%i\n")));
        }

        // The unit with the built poller in ExecStart=, where systemd-analyze
        // looks for it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString local = unit;
        local.replace(QStringLiteral("ExecStart=/usr/bin/qrx-poll"),
                      QStringLiteral("ExecStart=" QRX_POLL_PATH));
        {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(local.toUtf8());
        }
        const Run verify = run(
            dir.path(), {QStringLiteral("verify"), QStringLiteral("--man=no"), dir.filePath(name)});
        QVERIFY2(verify.code == 0 && verify.err.trimmed().isEmpty(),
                 qPrintable(verify.err + verify.out));

        // The rating, without a running systemd (as in a container).
        const Run rating = run(dir.path(), {QStringLiteral("security"),
                                            QStringLiteral("--offline=true"), dir.filePath(name)});
        QVERIFY2(rating.code == 0, qPrintable(rating.err + rating.out));
        const auto overall =
            QRegularExpression(QStringLiteral("Overall exposure level for \\S+: (\\d+\\.\\d)"))
                .match(rating.out);
        QVERIFY2(overall.hasMatch(), qPrintable(rating.out));
        const double exposure = overall.captured(1).toDouble();
        QVERIFY2(
            exposure <= 2.5,
            qPrintable(
                QStringLiteral("%1 rated %2:\n%3").arg(name, overall.captured(1), rating.out)));
    }
};

QTEST_GUILESS_MAIN(ServiceUnitTest)
#include "tst_serviceunit.moc"
