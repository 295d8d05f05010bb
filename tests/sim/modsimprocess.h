#pragma once

// qrx-modsim run as a child process by the tests.
#include <QElapsedTimer>
#include <QProcess>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>

namespace qrx::sim::test {

class ModsimProcess {
public:
    ~ModsimProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Starts it and waits until it says it runs; false if it ended instead.
    bool start(const QStringList& args, int timeoutMs = 10000) {
#ifdef Q_OS_LINUX
        // A test that crashes takes its simulator with it.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
        m_process.start(QStringLiteral(QRX_MODSIM_PATH), args);
        if (!m_process.waitForStarted(timeoutMs))
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_out.contains(QStringLiteral("运行中")) && t.elapsed() < timeoutMs) {
            if (m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(100);
            m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        }
        const auto match = QRegularExpression(QStringLiteral("^(伪终端|串口): (\\S+)$"),
                                              QRegularExpression::MultilineOption)
                               .match(m_out);
        if (match.hasMatch())
            m_path = match.captured(2);
        return m_out.contains(QStringLiteral("运行中"));
    }

    // Signals it and waits for the end; the exit code, or -1 if it crashed or hung.
    int stop(int signal = SIGINT) {
        ::kill(pid_t(m_process.processId()), signal);
        if (!m_process.waitForFinished(10000))
            return -1;
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Output so far (collects what is waiting).
    QString output() {
        m_process.waitForReadyRead(50);
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }
    qint64 processId() const {
        return m_process.processId();
    }
    QString path() const {
        return m_path;
    }

    // Runs it to its end with `args`: exit code, standard output and error.
    static int run(const QStringList& args, QString* out, QString* err) {
        QProcess p;
        p.start(QStringLiteral(QRX_MODSIM_PATH), args);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
    QString m_path;
};

} // namespace qrx::sim::test
