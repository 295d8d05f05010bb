/*
 * Serves the simulated bus on a Unix terminal: either a new pseudo-terminal pair or an opened
 * serial device, switched to raw mode. A socket notifier on the read side drains every byte that
 * has arrived and hands it to the bus with the line settings read at that moment. Bytes the bus
 * delivers for this line, or for no particular recipient, are written back with a short retry
 * loop. Both descriptors belong to the object and are closed in the destructor after the notifier
 * is gone.
 */
#include "sim/ttyline.h"

#include "transport/errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace qrx::sim {

namespace {

struct Speed {
    int baud;
    speed_t code;
};
// Only these speeds can be set; any other baud maps to B0 and is treated as unsupported.
constexpr Speed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

speed_t speedCode(int baud) {
    for (const Speed& s : kSpeeds)
        if (s.baud == baud)
            return s.code;
    // B0 is the not-found answer; no entry in the table maps to it.
    return B0;
}

int speedBaud(speed_t code) {
    for (const Speed& s : kSpeeds)
        if (s.code == code)
            return s.baud;
    // 0 means the code is not in the table, and line() then keeps its fallback baud.
    return 0;
}

bool makeRaw(int fd, int baud) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    // cfmakeraw turns off echo, line-end translation and signal characters. The flags then ignore
    // modem lines, enable the receiver and force one stop bit, no parity and no hardware flow
    // control.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    // VMIN and VTIME of zero make read() return at once with whatever is there, which the drain
    // loop in onReadable depends on.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t code = speedCode(baud);
    // An unknown baud leaves the current speed as it is; openDevice rejects such bauds before this
    // point, openPty does not.
    if (code != B0) {
        cfsetispeed(&tio, code);
        cfsetospeed(&tio, code);
    }
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

QString systemError() {
    return errors::systemReason(errno);
}

} // namespace

TtyLine::TtyLine(SimBus& bus, QObject* parent) : QObject(parent), m_bus(bus) {
    connect(&bus, &SimBus::delivered, this, &TtyLine::onDelivered);
}

TtyLine::~TtyLine() {
    // The notifier goes first, so it never watches a descriptor that has already been closed.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_slave >= 0)
        ::close(m_slave);
}

bool TtyLine::openPty(int baud, QString* error) {
    char name[256] = {};
    if (openpty(&m_fd, &m_slave, name, nullptr, nullptr) != 0) {
        if (error)
            *error = QStringLiteral("无法建立伪终端: %1").arg(systemError());
        // Both descriptors are reset so that the destructor closes nothing after a failed open.
        m_fd = m_slave = -1;
        return false;
    }
    // A fresh pseudo-terminal echoes and translates line ends: make both
    // sides raw before anyone talks.
    makeRaw(m_fd, baud);
    makeRaw(m_slave, baud);
    // Only the side this object reads is made non-blocking; the slave descriptor is only held
    // open.
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_baud = baud;
    m_path = QString::fromLocal8Bit(name);
    // The notifier calls onReadable whenever the program on the other side has written.
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TtyLine::onReadable);
    return true;
}

bool TtyLine::openDevice(const QString& device, int baud, QString* error) {
    // Checked first, so an unsupported speed fails without opening the device.
    if (speedCode(baud) == B0) {
        if (error)
            *error = QStringLiteral("串口不支持波特率 %1").arg(baud);
        return false;
    }
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps open
    // and read from waiting.
    m_fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("无法打开 %1: %2").arg(device, systemError());
        return false;
    }
    if (!makeRaw(m_fd, baud)) {
        if (error)
            *error = QStringLiteral("无法设置 %1: %2").arg(device, systemError());
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // Drops anything already queued on the device before the bus starts listening.
    tcflush(m_fd, TCIOFLUSH);
    m_baud = baud;
    m_path = device;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TtyLine::onReadable);
    return true;
}

LineSettings TtyLine::line() const {
    LineSettings s;
    s.baud = m_baud;
    // m_slave stays -1 after openDevice, so only a pseudo-terminal has its settings read back.
    if (m_slave < 0)
        return s; // a device runs at the speed it was given
    // On a pseudo-terminal the program on the other side sets the format.
    termios tio{};
    if (tcgetattr(m_slave, &tio) != 0)
        return s;
    // A speed outside kSpeeds gives 0, and m_baud is kept.
    if (const int b = speedBaud(cfgetospeed(&tio)))
        s.baud = b;
    if (tio.c_cflag & PARENB)
        s.parity = (tio.c_cflag & PARODD) ? 'O' : 'E';
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        s.dataBits = 5;
        break;
    case CS6:
        s.dataBits = 6;
        break;
    case CS7:
        s.dataBits = 7;
        break;
    default:
        s.dataBits = 8;
        break;
    }
    s.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return s;
}

void TtyLine::onReadable() {
    QByteArray bytes;
    char buf[512];
    // Reads until read() would block or reports end, and retries only interrupted reads, so one
    // notification hands the bus everything that has arrived.
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // The settings are read for each batch, so a master that changes its speed between requests is
    // heard at the new speed.
    if (!bytes.isEmpty())
        m_bus.received(line(), bytes, this);
}

// The bus baud argument is not used; the terminal carries the bytes whatever speed they were
// delivered at.
void TtyLine::onDelivered(int, const QByteArray& bytes, QObject* to) {
    // Replies to another master on the bus (a network client) are not ours.
    if (to && to != this)
        return;
    qsizetype done = 0;
    int stalls = 0;
    // At most 50 stalls of 1 ms each, about 50 ms over the whole reply, before the rest of it is
    // dropped. Any other write error or a zero write ends the loop at once.
    while (m_fd >= 0 && done < bytes.size() && stalls < 50) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            ++stalls; // nobody reads the other side: give up after a moment
            ::usleep(1000);
        } else {
            break;
        }
    }
}

} // namespace qrx::sim
