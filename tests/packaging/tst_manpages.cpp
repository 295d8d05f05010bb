// The manual pages in packaging/ against the programs they describe: each
// option a program's --help names has its entry under OPTIONS, no entry is
// left of an option the program no longer has, the page has the sections a
// manual page has, and groff renders it without a warning.
#include "tools/qrx-poll/pollconfig.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

namespace {

QString sourceFile(const QString& path) {
    QFile f(QStringLiteral(QRX_SOURCE_DIR "/") + path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString helpOf(const QString& program) {
    QProcess p;
    p.start(program, {QStringLiteral("--help")});
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The options a text names: every "--word", and a short "-x" given as
// another name of one ("--help, -h").
QSet<QString> optionsIn(const QString& text) {
    QSet<QString> options;
    static const QRegularExpression longOption(
        QStringLiteral("(?<![\\w-])--[a-z][a-z0-9]*(?:-[a-z0-9]+)*"));
    static const QRegularExpression shortOption(QStringLiteral("--[a-z-]+, (-[a-zA-Z])\\b"));
    for (auto it = longOption.globalMatch(text); it.hasNext();)
        options << it.next().captured(0);
    for (auto it = shortOption.globalMatch(text); it.hasNext();)
        options << it.next().captured(1);
    return options;
}

// A page's text with the roff escapes of hyphens and fonts taken out.
QString plain(const QString& roff) {
    QString text = roff;
    text.replace(QLatin1String("\\-"), QLatin1String("-"));
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    return text;
}

// The lines of a section, from its .SH to the next.
QString section(const QString& page, const QString& name) {
    const qsizetype start = page.indexOf(QStringLiteral("\n.SH ") + name + QLatin1Char('\n'));
    if (start < 0)
        return {};
    const qsizetype end = page.indexOf(QStringLiteral("\n.SH "), start + 1);
    return page.mid(start, end < 0 ? -1 : end - start);
}

// The options the OPTIONS section has entries for: the tag line after each .TP.
QSet<QString> documentedOptions(const QString& page) {
    const QStringList lines = plain(section(page, QStringLiteral("OPTIONS"))).split('\n');
    QSet<QString> options;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == QLatin1String(".TP"))
            options |= optionsIn(lines[i + 1] + QLatin1Char(' '));
    // A short name in a tag stands alone: ".BR \-\-help ", " \-h".
    static const QRegularExpression shortTag(QStringLiteral("(?:^|\\s)(-[a-zA-Z])(?=\\s|$)"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == QLatin1String(".TP"))
            for (auto it = shortTag.globalMatch(lines[i + 1]); it.hasNext();)
                options << it.next().captured(1);
    return options;
}

// The keys a configuration file's page has entries for under KEYS: the tag
// (".B key") after each .TP, with its table as its subsection names it
// (".SS [[line.module]]": "line.module.").
QSet<QString> documentedKeys(const QString& page) {
    const QStringList lines = plain(section(page, QStringLiteral("KEYS"))).split('\n');
    static const QRegularExpression table(QStringLiteral("^\\.SS \\[{1,2}([a-z.]+)\\]{1,2}$"));
    static const QRegularExpression tag(QStringLiteral("^\\.B ([a-z_]+)$"));
    QSet<QString> keys;
    QString prefix;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String(".SS "))) {
            const auto m = table.match(lines[i]);
            prefix = m.hasMatch() ? m.captured(1) + QLatin1Char('.') : QString();
        } else if (lines[i] == QLatin1String(".TP") && i + 1 < lines.size()) {
            const auto m = tag.match(lines[i + 1]);
            if (m.hasMatch())
                keys << prefix + m.captured(1);
        }
    }
    return keys;
}

QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

} // namespace

class ManPagesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pages_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("page");
        QTest::newRow("qrx-console")
            << QStringLiteral(QRX_CONSOLE_PATH) << "packaging/qrx-console.1";
        QTest::newRow("qrx-poll") << QStringLiteral(QRX_POLL_PATH) << "packaging/qrx-poll.1";
        QTest::newRow("qrx-modsim") << QStringLiteral(QRX_MODSIM_PATH) << "packaging/qrx-modsim.1";
    }

    void pages() {
        QFETCH(QString, program);
        QFETCH(QString, page);
        const QString roff = sourceFile(page);
        QVERIFY2(!roff.isEmpty(), qPrintable(page));

        // Every option the program accepts, and only those.
        const QString help = helpOf(program);
        QVERIFY2(!help.isEmpty(), qPrintable(program));
        const QSet<QString> accepted = optionsIn(help);
        QVERIFY(accepted.contains(QStringLiteral("--help")));
        const QSet<QString> documented = documentedOptions(roff);
        QVERIFY2((accepted - documented).isEmpty(),
                 qPrintable(QStringLiteral("%1 has no entry for %2")
                                .arg(page, sorted(accepted - documented).join(QLatin1Char(' ')))));
        QVERIFY2((documented - accepted).isEmpty(),
                 qPrintable(QStringLiteral("%1 describes options %2 has not: %3")
                                .arg(page, program,
                                     sorted(documented - accepted).join(QLatin1Char(' ')))));

        // The sections of a manual page, in their order.
        qsizetype at = 0;
        for (const char* name : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                 "FILES", "ENVIRONMENT", "EXAMPLES", "SEE ALSO"}) {
            const qsizetype found =
                roff.indexOf(QStringLiteral("\n.SH %1\n").arg(QLatin1String(name)), at);
            QVERIFY2(found >= 0, name);
            at = found + 1;
        }
        // Each exit status the page gives is a number with its meaning.
        QVERIFY(section(roff, QStringLiteral("EXIT STATUS")).contains(QStringLiteral(".B 0\n")));
        QVERIFY(section(roff, QStringLiteral("EXIT STATUS")).contains(QStringLiteral(".B 2\n")));

        // groff reads it without a warning.
        const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
        if (groff.isEmpty())
            QSKIP("groff is missing (Debian package groff-base)");
        QProcess render;
        render.start(groff, {"-man", "-Tutf8", "-Kutf8", "-ww", "-z",
                             QStringLiteral(QRX_SOURCE_DIR "/") + page});
        QVERIFY(render.waitForFinished(20000));
        QCOMPARE(render.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(render.readAllStandardError()), QString());
    }

    // The configuration file's page against the keys qrx-poll reads: an
    // entry for each, none for a key it does not read; the sections of a
    // page of section 5; groff renders it without a warning.
    void theConfigurationFilesPageNamesEveryKey() {
        const QString roff = sourceFile(QStringLiteral("packaging/qrx-poll.conf.5"));
        QVERIFY(!roff.isEmpty());
        const QStringList keys = qrx::poll::configKeys();
        const QSet<QString> read(keys.begin(), keys.end());
        QVERIFY(read.contains(QStringLiteral("line.module.deadband")));
        QVERIFY(read.contains(QStringLiteral("mqtt.cafile")));
        const QSet<QString> documented = documentedKeys(roff);
        QVERIFY2((read - documented).isEmpty(),
                 qPrintable(QStringLiteral("qrx-poll.conf.5 has no entry for %1")
                                .arg(sorted(read - documented).join(QLatin1Char(' ')))));
        QVERIFY2((documented - read).isEmpty(),
                 qPrintable(QStringLiteral("qrx-poll.conf.5 describes keys qrx-poll does not "
                                           "read: %1")
                                .arg(sorted(documented - read).join(QLatin1Char(' ')))));
        qsizetype at = 0;
        for (const char* name :
             {"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "FILES", "EXAMPLES", "SEE ALSO"}) {
            const qsizetype found =
                roff.indexOf(QStringLiteral("\n.SH %1\n").arg(QLatin1String(name)), at);
            QVERIFY2(found >= 0, name);
            at = found + 1;
        }
        const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
        if (groff.isEmpty())
            QSKIP("groff is missing (Debian package groff-base)");
        QProcess render;
        render.start(groff, {"-man", "-Tutf8", "-Kutf8", "-ww", "-z",
                             QStringLiteral(QRX_SOURCE_DIR "/packaging/qrx-poll.conf.5")});
        QVERIFY(render.waitForFinished(20000));
        QCOMPARE(render.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(render.readAllStandardError()), QString());
    }

    // The check of the keys itself: a key without an entry, an entry of a
    // key that is not read, and the tables that set the prefix.
    void aMissingOrStaleKeyIsFound() {
        const QString page = QStringLiteral("\n.SH KEYS\n.SS 顶层\n.TP\n.B interval\n"
                                            ".SS [mqtt]\n.TP\n.B host\n"
                                            ".SS [[line.module]]\n.TP\n.B scale\n.TP\n.B frob\n"
                                            ".SH FILES\n.TP\n.B other\n");
        QCOMPARE(sorted(documentedKeys(page)),
                 (QStringList{"interval", "line.module.frob", "line.module.scale", "mqtt.host"}));
    }

    // The example unit restarts qrx-poll after a failure but not after a
    // bad command line, which would only fail again.
    void theServiceUnitDoesNotRestartOnABadCommandLine() {
        const QString unit = sourceFile(QStringLiteral("docs/qrx-poll.service"));
        QVERIFY(unit.contains(QStringLiteral("\nRestart=on-failure\n")));
        QVERIFY(unit.contains(QStringLiteral("\nRestartPreventExitStatus=2\n")));
    }

    // The check itself: an option missing from a page, or one a page has
    // that the program does not, is found.
    void aMissingOrStaleEntryIsFound() {
        const QString help =
            QStringLiteral("  --port 端口   x\n  --help, -h   y\n  --mqtt-user 名\n");
        const QString page = QStringLiteral(".SH OPTIONS\n.TP\n.BI \\-\\-port \" 端口\"\n"
                                            ".TP\n.BR \\-\\-help \", \" \\-h\n"
                                            ".TP\n.B \\-\\-frob\n.SH EXIT STATUS\n");
        const QSet<QString> accepted = optionsIn(help);
        const QSet<QString> documented = documentedOptions(QLatin1Char('\n') + page);
        QCOMPARE(sorted(accepted), (QStringList{"--help", "--mqtt-user", "--port", "-h"}));
        QCOMPARE(sorted(accepted - documented), QStringList{"--mqtt-user"});
        QCOMPARE(sorted(documented - accepted), QStringList{"--frob"});
    }
};

QTEST_GUILESS_MAIN(ManPagesTest)
#include "tst_manpages.moc"
