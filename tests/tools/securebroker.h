/*
 * Starts a mosquitto broker on loopback for tests, with all of its files kept in a temporary
 * folder. start() first makes the certificates with openssl and the password file with
 * mosquitto_passwd, then picks three free ports, writes a config that names those files, launches
 * the broker through Child and waits until every port answers. The port and path accessors are
 * meaningful only after start() has returned true. log() joins the broker's output with any
 * openssl errors gathered while the files were made.
 */
#pragma once

// A mosquitto broker as a plant has it: users with passwords, and TLS
// listeners whose certificates the test makes with openssl (a throw-away CA,
// a server certificate for localhost and 127.0.0.1, one for another name,
// and a second CA nobody trusts). Three listeners on loopback ports:
// plain with passwords, TLS, and TLS with the certificate of another host.
#include "tests/tools/processes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace qrx::test {

class SecureBroker {
public:
    static QString openssl() { return QStandardPaths::findExecutable(QStringLiteral("openssl")); }

    // The broker's users: "qrx" with "s3cret pass", "reader" with "r3ad".
    bool start() {
        // Started by root, mosquitto runs as its own user: it reads its
        // files in the folder.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::ExeOther);
        // The config written below names these files, so they must exist before the broker reads
        // it.
        if (!makeCertificates() || !makePasswords())
            return false;
        m_plain = freePort();
        m_tls = freePort();
        m_wrongName = freePort();
        QFile f(path(QStringLiteral("mosquitto.conf")));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // Each arg call fills the lowest-numbered markers still left, so the call order fixes the
        // mapping: the three-string call fills %4, %5 and %6, and both %4 markers get caFile().
        // The listener given no certfile stays plain; per_listener_settings false makes the
        // password rules hold on all three.
        f.write(QStringLiteral("per_listener_settings false\n"
                               "allow_anonymous false\n"
                               "password_file %1\n"
                               "persistence false\n"
                               "listener %2 127.0.0.1\n"
                               "listener %3 127.0.0.1\n"
                               "cafile %4\ncertfile %5\nkeyfile %6\n"
                               "listener %7 127.0.0.1\n"
                               "cafile %4\ncertfile %8\nkeyfile %9\n")
                    .arg(path("passwd"))
                    .arg(m_plain)
                    .arg(m_tls)
                    .arg(caFile(), path("server.crt"), path("server.key"))
                    .arg(m_wrongName)
                    .arg(path("other-host.crt"), path("other-host.key"))
                    .toUtf8());
        f.close();
        if (!m_child.start(Broker::program(), {QStringLiteral("-c"), f.fileName()}))
            return false;
        // Polls for up to 10 s and stops early if the broker exits. It succeeds only if all three
        // ports are listening and the broker is still running afterwards.
        return QTest::qWaitFor(
                   [&] {
                       return !m_child.running() ||
                              (listening(m_plain) && listening(m_tls) && listening(m_wrongName));
                   },
                   10000) &&
               m_child.running();
    }

    int plainPort() const { return m_plain; }
    int tlsPort() const { return m_tls; }
    int wrongNamePort() const { return m_wrongName; }
    QString caFile() const { return path(QStringLiteral("ca.crt")); }
    QString untrustedCaFile() const { return path(QStringLiteral("other-ca.crt")); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Broker stderr, then stdout, then openssl's stderr from any failed run().
    QString log() { return m_child.err() + m_child.out() + m_made; }

private:
    // Runs openssl in the temporary folder, so the relative file names in args land there.
    bool run(const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(openssl(), args);
        // A timeout, a start failure or a nonzero exit all count as failure, and stderr is kept
        // for log().
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            m_made += QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
        return true;
    }
    // A CA, and a certificate it signs for `subjectAltName`.
    bool makeCa(const QString& name) {
        // Self-signed, with an unencrypted key, valid for two days; it writes name.key and
        // name.crt.
        return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=qrx test " + name, "-keyout", name + ".key", "-out", name + ".crt"});
    }
    bool makeServer(const QString& name, const QString& altNames) {
        QFile ext(path(name + ".ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=" + altNames.toUtf8() + "\n");
        ext.close();
        // Always signed by "ca", never by "other-ca". -CAcreateserial writes a serial file beside
        // ca.crt.
        const bool ok = run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name,
                             "-keyout", name + ".key", "-out", name + ".csr"}) &&
                        run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey",
                             "ca.key", "-CAcreateserial", "-days", "2", "-extfile", name + ".ext",
                             "-out", name + ".crt"});
        // The broker may run as another user: it reads its key.
        QFile::setPermissions(path(name + ".key"), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ReadGroup | QFile::ReadOther);
        return ok;
    }
    bool makeCertificates() {
        // Short-circuits at the first failure. Both CAs come first because each makeServer signs
        // with ca.key.
        return makeCa(QStringLiteral("ca")) && makeCa(QStringLiteral("other-ca")) &&
               makeServer(QStringLiteral("server"), QStringLiteral("DNS:localhost,IP:127.0.0.1")) &&
               makeServer(QStringLiteral("other-host"), QStringLiteral("DNS:other.example"));
    }
    bool makePasswords() {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("mosquitto_passwd"));
        for (const auto& [user, password, create] :
             {std::tuple{"qrx", "s3cret pass", true}, std::tuple{"reader", "r3ad", false}}) {
            QStringList args;
            if (create)
                args << QStringLiteral("-c");
            args << QStringLiteral("-b") << path("passwd") << QLatin1String(user)
                 << QLatin1String(password);
            // execute returns a negative value when the tool cannot start or crashes, so either
            // ends the loop with false.
            if (QProcess::execute(tool, args) != 0)
                return false;
        }
        QFile::setPermissions(path("passwd"), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadGroup | QFile::ReadOther);
        return true;
    }

    // Removed with its contents when the broker object is destroyed.
    QTemporaryDir m_dir;
    Child m_child;
    QString m_made;
    // The ports stay 0 until start() picks them.
    int m_plain = 0;
    int m_tls = 0;
    int m_wrongName = 0;
};

} // namespace qrx::test
