#pragma once

// Programs the tools' tests run as child processes: qrx-poll, qrx-modsim on
// a pseudo-terminal, and a mosquitto broker of their own.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qrx::test {

// A child whose standard output and error are gathered as they come.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { kill(SIGKILL); }

    bool start(const QString& program, const QStringList& args) {
        m_out.clear();
        m_err.clear();
        m_outDecoder.resetState();
        m_errDecoder.resetState();
        // qrx-poll's MQTT queue goes to a folder of this child's own, kept
        // over its restarts, unless the test says where.
        QProcessEnvironment environment = m_process.processEnvironment();
        if (environment.isEmpty())
            environment = QProcessEnvironment::systemEnvironment();
        if (!environment.contains(QStringLiteral("STATE_DIRECTORY"))) {
            environment.insert(QStringLiteral("STATE_DIRECTORY"), m_stateDir.path());
            m_process.setProcessEnvironment(environment);
        }
        m_process.start(program, args);
        return m_process.waitForStarted(10000);
    }
    // For the next start().
    void setEnvironment(const QProcessEnvironment& environment) {
        m_process.setProcessEnvironment(environment);
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }

    // Output so far.
    QString out() {
        gather();
        return m_out;
    }
    QString err() {
        gather();
        return m_err;
    }
    QStringList outLines() { return out().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // Waits until `ready` holds, gathering output meanwhile.
    template <typename F> bool waitFor(F ready, int timeoutMs) {
        return QTest::qWaitFor(
            [&] {
                gather();
                return ready();
            },
            timeoutMs);
    }
    // Sends a signal and waits for the end: the exit code, or -1 when the
    // child did not end normally in time.
    int stop(int signal = SIGTERM, int timeoutMs = 10000) {
        if (!running())
            return exitCode();
        ::kill(pid_t(m_process.processId()), signal);
        if (!waitForEnd(timeoutMs))
            return -1;
        return exitCode();
    }
    void kill(int signal) {
        if (!running())
            return;
        ::kill(pid_t(m_process.processId()), signal);
        waitForEnd(10000);
    }
    bool waitForEnd(int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (running() && t.elapsed() < timeoutMs) {
            m_process.waitForFinished(50);
            gather();
        }
        gather();
        return !running();
    }
    int exitCode() const {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    // Decoded as it comes: a character may be split between two reads.
    void gather() {
        m_out += m_outDecoder(m_process.readAllStandardOutput());
        m_err += m_errDecoder(m_process.readAllStandardError());
    }
    QProcess m_process;
    QString m_out;
    QString m_err;
    QStringDecoder m_outDecoder{QStringDecoder::Utf8};
    QStringDecoder m_errDecoder{QStringDecoder::Utf8};
    QTemporaryDir m_stateDir;
};

// qrx-modsim serving modules on a new pseudo-terminal.
class Modsim {
public:
    // `modules` as its --module takes them ("1:rtu:2"); `link` a symbolic
    // link to make to the terminal, if wanted.
    bool start(const QStringList& modules, const QString& link = {}, const QStringList& more = {}) {
        QStringList args = more;
        for (const QString& m : modules)
            args << QStringLiteral("--module") << m;
        if (!link.isEmpty())
            args << QStringLiteral("--link") << link;
        if (!m_child.start(QStringLiteral(QRX_MODSIM_PATH), args))
            return false;
        if (!m_child.waitFor([&] { return m_child.out().contains(QStringLiteral("运行中")); },
                             10000))
            return false;
        const auto match = QRegularExpression(QStringLiteral("^伪终端: (\\S+)$"),
                                              QRegularExpression::MultilineOption)
                               .match(m_child.out());
        m_path = match.captured(1);
        return !m_path.isEmpty();
    }
    QString path() const { return m_path; }
    int stop() { return m_child.stop(SIGINT); }

private:
    Child m_child;
    QString m_path;
};

// A loopback port nobody listens on just now.
inline int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// True when something accepts connections on the loopback port.
inline bool listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Debian's mosquitto broker on a loopback port of its own, without
// persistence (a restart forgets every retained message), or with it: then
// a restart keeps the retained messages and the sessions of persistent
// subscribers, whose queues have no limit.
class Broker {
public:
    static QString program() {
        QString found = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                                   {QStringLiteral("/usr/sbin")});
        return found;
    }
    static QString missing() {
        return QStringLiteral("mosquitto is not installed: install the Debian package "
                              "mosquitto (scripts/deps.sh test does)");
    }

    // Starts it on `port` (a free one when 0), with `extra` lines of
    // configuration (e.g. "log_type all\n"); false if it did not come up.
    bool start(int port = 0, bool persistent = false, const QByteArray& extra = {}) {
        if (port == 0)
            port = freePort();
        m_port = port;
        const QString config = m_dir.filePath(QStringLiteral("mosquitto.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n").arg(port).toUtf8());
        if (persistent)
            f.write(QStringLiteral("persistence true\npersistence_location %1/\n"
                                   "max_queued_messages 0\n")
                        .arg(m_dir.path())
                        .toUtf8());
        else
            f.write("persistence false\n");
        f.write(extra);
        f.close();
        if (!m_child.start(program(), {QStringLiteral("-c"), config}))
            return false;
        return QTest::qWaitFor([&] { return !m_child.running() || listening(port); }, 10000) &&
               m_child.running();
    }
    void stop() { m_child.stop(SIGTERM); }
    int port() const { return m_port; }
    QString log() { return m_child.err() + m_child.out(); }

private:
    QTemporaryDir m_dir;
    Child m_child;
    int m_port = 0;
};

} // namespace qrx::test
