// qrx-modsim: the simulated module bus on a pseudo-terminal or a serial
// device, and behind network gateways.
#include "sim/modsimoptions.h"
#include "sim/netgateway.h"
#include "sim/scheduler.h"
#include "sim/simbus.h"
#include "sim/ttyline.h"
#include "transport/errors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace qrx::sim;

namespace {

// The signal handler writes one byte to end 1, and the notifier on end 0 quits the event loop. The
// byte's value is never looked at.
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Flushes after every line, so output piped into a log shows up line by line instead of when the
// buffer fills.
void print(FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// A frame is shown as text only when it starts with ':' and every byte is CR, LF or printable
// ASCII. For example, ':01\r\n' prints as ':01\r\n' with the line ends spelled out, while the
// bytes 01 03 print as '01 03' in upper-case hex.
QString frameText(const QByteArray& bytes) {
    // ASCII frames read best as text, everything else as hex.
    bool text = bytes.startsWith(':');
    for (const char c : bytes)
        if (!(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F)))
            text = false;
    if (text) {
        QString s = QString::fromLatin1(bytes);
        s.replace(QLatin1String("\r"), QLatin1String("\\r"));
        s.replace(QLatin1String("\n"), QLatin1String("\\n"));
        return s;
    }
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// One log line: the wall-clock time to the millisecond, one of three marks chosen by the event
// kind (request, reply, anything else), the baud rate, an optional note, then the frame or a
// placeholder when it has no bytes.
QString eventText(const BusEvent& e) {
    const char* kind = e.kind == BusEvent::Kind::Request ? "收"
                       : e.kind == BusEvent::Kind::Reply ? "发"
                                                         : "弃";
    QString line = QStringLiteral("%1 %2 %3")
                       .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                            QString::fromUtf8(kind))
                       .arg(e.baud);
    if (!e.note.isEmpty())
        line += QLatin1Char(' ') + e.note;
    line +=
        QStringLiteral(": ") + (e.bytes.isEmpty() ? QStringLiteral("(无)") : frameText(e.bytes));
    return line;
}

// An existing symbolic link is replaced, but a regular file or directory at that path is refused.
// isSymLink is tested alongside exists because exists follows the link and is false for a dangling
// one, which must still be removed before symlink can succeed.
bool makeLink(const QString& link, const QString& target, QString* error) {
    const QFileInfo info(link);
    if (info.exists() || info.isSymLink()) {
        if (!info.isSymLink()) {
            *error = QStringLiteral("%1 已存在且不是符号链接, 不覆盖").arg(link);
            return false;
        }
        ::unlink(link.toLocal8Bit().constData());
    }
    if (::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()) != 0) {
        *error =
            QStringLiteral("无法建立符号链接 %1: %2").arg(link, qrx::errors::systemReason(errno));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ModsimOptions options;
    QString error;
    const QStringList args = app.arguments().mid(1);
    // Help and version print to stdout and exit with 0. A parse error prints the message and the
    // usage to stderr and exits with 2.
    switch (parseModsimArguments(args, options, &error)) {
    case ModsimParse::Help:
        std::fputs(modsimUsage().toLocal8Bit().constData(), stdout);
        return 0;
    case ModsimParse::Version:
        print(stdout, QStringLiteral("qrx-modsim %1").arg(QStringLiteral(QRX_VERSION)));
        return 0;
    case ModsimParse::Error:
        print(stderr, QStringLiteral("qrx-modsim: %1").arg(error));
        std::fputs(modsimUsage().toLocal8Bit().constData(), stderr);
        return 2;
    case ModsimParse::Run:
        break;
    }

    // One simulator per link: a lock file beside it holds the owner's
    // process id. A second simulator leaves a running one its link; the
    // lock of one that was killed is stale and taken over with the link.
    std::unique_ptr<QLockFile> linkLock;
    if (!options.link.isEmpty()) {
        linkLock = std::make_unique<QLockFile>(options.link + QStringLiteral(".lock"));
        linkLock->setStaleLockTime(0); // stale only when its process is gone
        // tryLock(0) does not wait. A LockFailedError whose lock info can be read means another
        // live process holds the link, and its process id is reported. Any other failure means the
        // lock file could not be made. Either way the program exits with 1.
        if (!linkLock->tryLock(0)) {
            qint64 pid = 0;
            if (linkLock->error() == QLockFile::LockFailedError &&
                linkLock->getLockInfo(&pid, nullptr, nullptr))
                print(stderr, QStringLiteral("qrx-modsim: 链接 %1已由进程 %2 使用")
                                  .arg(options.link)
                                  .arg(pid));
            else
                print(stderr,
                      QStringLiteral("qrx-modsim: 无法建立锁文件 %1.lock").arg(options.link));
            return 1;
        }
    }

    RealTimeScheduler scheduler;
    SimBus bus(scheduler);
    for (const ModuleConfig& m : options.modules)
        bus.addModule(m);
    bus.setFaults(options.faults);
    // Bus-wide faults are set first. Each per-address fault setting then goes to every module with
    // that address; an address no module has is passed over.
    for (const auto& [address, faults] : options.moduleFaults)
        for (qsizetype i = 0; i < bus.moduleCount(); ++i)
            if (bus.module(i).address() == address)
                bus.faults(bus.module(i)).configure(faults);

    // The alarm test, on and off by turns.
    QTimer alarmCycle;
    bool alarmOn = false;
    // Each timeout flips alarmOn for every module at once. With alarmCycleMs at 500, for example,
    // the alarm test is on for 500 ms and then off for 500 ms. At 0 or below the timer never
    // starts and the test stays off.
    QObject::connect(&alarmCycle, &QTimer::timeout, &app, [&] {
        alarmOn = !alarmOn;
        for (qsizetype i = 0; i < bus.moduleCount(); ++i)
            bus.module(i).setAlarmTest(alarmOn);
    });
    if (options.alarmCycleMs > 0)
        alarmCycle.start(options.alarmCycleMs);

    TtyLine line(bus);
    // An empty device means a pseudo-terminal, whose path is known only once it is open. That is
    // why the link below is made after this step, from line.path().
    const bool ok = options.device.isEmpty()
                        ? line.openPty(options.baud, &error)
                        : line.openDevice(options.device, options.baud, &error);
    if (!ok) {
        print(stderr, QStringLiteral("qrx-modsim: %1").arg(error));
        return 1;
    }
    // Bytes from a USB adapter come in late chunks; a pseudo-terminal hands
    // over whole writes at once.
    bus.setMinimumFrameGap(options.device.isEmpty() ? millis(2) : millis(15));
    // A failure here exits with 1, and the lock is then released as linkLock goes out of scope.
    if (!options.link.isEmpty() && !makeLink(options.link, line.path(), &error)) {
        print(stderr, QStringLiteral("qrx-modsim: %1").arg(error));
        return 1;
    }

    // The gateways: the same bus, at the line speed, next to the terminal.
    std::vector<std::unique_ptr<NetworkGateway>> gateways;
    // Each of the two listen options that is wanted yields one gateway of its kind. The gateway
    // gets only the line's baud in its settings, so it runs at the same speed as the terminal. A
    // listen failure ends the program with 1.
    for (const auto& [listen, kind] : {std::pair{options.tcp, NetworkGateway::Kind::Transparent},
                                       std::pair{options.mbtcp, NetworkGateway::Kind::ModbusTcp}}) {
        if (!listen.wanted())
            continue;
        qrx::LineSettings serial;
        serial.baud = options.baud;
        auto gateway = std::make_unique<NetworkGateway>(bus, kind, serial);
        if (!gateway->listen(QHostAddress(listen.host), quint16(listen.port), &error)) {
            print(stderr, QStringLiteral("qrx-modsim: %1").arg(error));
            return 1;
        }
        // The connect and disconnect messages are printed only in verbose mode; the gateways run
        // the same either way.
        if (options.verbose) {
            QObject::connect(
                gateway.get(), &NetworkGateway::clientConnected, &app,
                [](const QString& peer) { print(stdout, QStringLiteral("连接: %1").arg(peer)); });
            QObject::connect(
                gateway.get(), &NetworkGateway::clientDisconnected, &app,
                [](const QString& peer) { print(stdout, QStringLiteral("断开: %1").arg(peer)); });
        }
        gateways.push_back(std::move(gateway));
    }

    // The handlers below are installed only after this pair exists, so a signal arriving before
    // that still ends the program the default way.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        print(stderr, QStringLiteral("qrx-modsim: 无法建立信号通道"));
        return 1;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a closed log pipe must not end the line

    // Every bus event goes to stdout only when verbose, through eventText.
    if (options.verbose)
        QObject::connect(&bus, &SimBus::traffic, &app,
                         [](const BusEvent& e) { print(stdout, eventText(e)); });

    print(stdout, QStringLiteral("%1: %2").arg(options.device.isEmpty() ? QStringLiteral("伪终端")
                                                                        : QStringLiteral("串口"),
                                               line.path()));
    if (!options.link.isEmpty())
        print(stdout, QStringLiteral("链接: %1 -> %2").arg(options.link, line.path()));
    for (const auto& g : gateways)
        print(stdout, QStringLiteral("%1: %2 (%3 波特)")
                          .arg(g->kind() == NetworkGateway::Kind::Transparent
                                   ? QStringLiteral("透明网关")
                                   : QStringLiteral("Modbus TCP 网关"),
                               g->url())
                          .arg(options.baud));
    // One line per module with its address, protocol, baud, model and identification text, as the
    // bus holds them after addModule.
    for (qsizetype i = 0; i < bus.moduleCount(); ++i) {
        const SimModule& m = bus.module(i);
        print(stdout, QStringLiteral("模块: 地址 %1, %2, %3 波特, 型号 %4 (%5)")
                          .arg(m.address())
                          .arg(QLatin1String(protocolName(m.protocol())))
                          .arg(m.baud())
                          .arg(m.model())
                          .arg(m.idText()));
    }
    // Only fault kinds from index 1 up with a probability above zero are listed, together with the
    // seed, so that a run can be repeated.
    if (options.faults.any()) {
        QStringList parts;
        for (int i = 1; i < kFaultKinds; ++i)
            if (options.faults.probability[size_t(i)] > 0)
                parts << QStringLiteral("%1=%2")
                             .arg(QLatin1String(faultName(Fault(i))))
                             .arg(options.faults.probability[size_t(i)]);
        print(stdout, QStringLiteral("故障注入: %1, 种子 %2")
                          .arg(parts.join(QLatin1Char(',')))
                          .arg(options.seed));
    }
    for (const auto& [address, faults] : options.moduleFaults) {
        QStringList parts;
        for (int i = 1; i < kFaultKinds; ++i)
            if (faults.probability[size_t(i)] > 0)
                parts << QStringLiteral("%1=%2")
                             .arg(QLatin1String(faultName(Fault(i))))
                             .arg(faults.probability[size_t(i)]);
        print(stdout, QStringLiteral("地址 %1 的模块故障注入: %2")
                          .arg(address)
                          .arg(parts.join(QLatin1Char(','))));
    }
    print(stdout, QStringLiteral("运行中, 按 Ctrl-C 停止。"));

    // exec returns once the signal notifier has called quit, and its code becomes the exit status.
    const int rc = app.exec();

    // The link is removed on a normal stop. The lock file goes with linkLock when main returns.
    if (!options.link.isEmpty())
        ::unlink(options.link.toLocal8Bit().constData());
    // The totals start from the bus-wide counters. The counters of each module that has its own
    // fault setting are then added, replies and every kind from index 0. Modules without their own
    // setting are skipped.
    FaultCounters f = bus.faultCounters();
    for (qsizetype m = 0; m < bus.moduleCount(); ++m) {
        bool own = false;
        for (const auto& mf : options.moduleFaults)
            own = own || mf.first == bus.module(m).address();
        if (!own)
            continue;
        const FaultCounters& c = bus.faults(bus.module(m)).counters();
        f.replies += c.replies;
        for (int i = 0; i < kFaultKinds; ++i)
            f.injected[size_t(i)] += c.injected[size_t(i)];
    }
    QStringList injected;
    for (int i = 1; i < kFaultKinds; ++i)
        injected << QStringLiteral("%1 %2")
                        .arg(QLatin1String(faultName(Fault(i))))
                        .arg(f.injected[size_t(i)]);
    // Requests and ignored frames come from the bus, and replies come from the fault totals added
    // up above. Only kinds from index 1 are printed, each with its count.
    print(stdout, QStringLiteral("已停止: 请求 %1, 应答 %2, 忽略 %3; 故障 %4")
                      .arg(bus.counters().requests)
                      .arg(f.replies)
                      .arg(bus.counters().ignored)
                      .arg(injected.join(QStringLiteral(", "))));
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return rc;
}
