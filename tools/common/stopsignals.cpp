/*
 * Turns SIGINT, SIGTERM and, unless it was ignored from the start, SIGHUP into the stopRequested
 * signal by way of a socket pair. The handler writes the signal number as one byte into one end. A
 * notifier on the other end wakes the event loop, which reads the byte and emits it. The pair is
 * file-scope state shared by the handler and the object, so the destructor puts the default
 * handlers back before it closes both ends.
 */
#include "tools/common/stopsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace qrx::tools {

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int signal) {
    const char c = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
}
} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char c = 0;
        if (::read(g_pipe[0], &c, 1) == 1)
            Q_EMIT stopRequested(int(c));
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // SIGHUP (the terminal or the desktop session ends) too, unless the
    // program was started to ignore it (nohup).
    struct sigaction hangUp {};
    // A null new action only reads the current SIGHUP disposition. The handler is installed, and
    // later reset, only when that disposition is not SIG_IGN.
    sigaction(SIGHUP, nullptr, &hangUp);
    m_hangUp = hangUp.sa_handler != SIG_IGN;
    if (m_hangUp)
        sigaction(SIGHUP, &action, nullptr);
}

StopSignals::~StopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (m_hangUp)
        std::signal(SIGHUP, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace qrx::tools
