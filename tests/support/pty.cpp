/*
 * Opens a pseudo-terminal pair in raw mode for tests, keeping the slave descriptor open for the
 * object's lifetime and making the master non-blocking. send() loops until all bytes are written,
 * and receive() polls the master while pumping the Qt event loop so the program under test can run
 * in the same thread.
 */
#include "tests/support/pty.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace qrx::test {

Pty::Pty() {
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        // Both descriptors at -1 make isValid() false and turn send, receive and closeMaster into
        // no-ops.
        m_master = m_slave = -1;
        return;
    }
    termios tio{};
    for (int fd : {m_master, m_slave}) {
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_path = QString::fromLocal8Bit(name);
}

Pty::~Pty() {
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

void Pty::send(const QByteArray& bytes) {
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
}

QByteArray Pty::receive(int atLeast, int timeoutMs) {
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (m_master >= 0 && got.size() < atLeast && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        char buf[512];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
        else
            QThread::msleep(1);
    }
    return got;
}

void Pty::closeMaster() {
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

} // namespace qrx::test
