#include "model/datalog.h"

#include "errors/causes.h"
#include "errors/files.h"
#include "model/clock.h"

#include <QStringEncoder>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qrx {

// Syncs one open file to the disk on a thread of its own, so that the reply
// handling never waits for the disk. It runs at the normal priority: the
// sync mostly waits for the disk, and a line must reach the disk promptly
// even while other programs keep the processors busy. The reply handling
// takes the thread's lock only to say that there is more to sync, and wakes
// the thread only when it is idle; a failure, rare, is handed over under a
// lock of its own.
//
// Syncs are at least a second apart: a record comes every 200 to 300 ms,
// and each sync is a write of the file's metadata to the disk (on this kind
// of virtual disk an eighth of the console's processor time; on a spinning
// disk or a network share tens of milliseconds of the disk's time for every
// record). A request made while a sync runs, or during the second after
// it, is served by the next sync, so a power failure loses at most the lines
// of the last second and a bit. Closing the log syncs at once.
class DiskSync {
public:
    explicit DiskSync(int fd) : m_fd(fd), m_thread(QThread::create([this] { run(); })) {
        m_thread->start();
    }
    ~DiskSync() { finish(); }
    DiskSync(const DiskSync&) = delete;
    DiskSync& operator=(const DiskSync&) = delete;

    // Everything written to the file so far is to go to the disk.
    void request() {
        const std::lock_guard lock(m_mutex);
        m_wanted = true;
        if (m_idle)
            m_wake.notify_one();
    }

    quint64 syncs() const { return m_syncs.load(); }

    // The reason of a failed sync since the last call, or an empty text.
    QString takeError() {
        if (!m_failed.load())
            return {};
        const std::lock_guard lock(m_errorMutex);
        m_failed.store(false);
        return std::exchange(m_error, QString());
    }

    // Waits until everything requested is on the disk and ends the thread;
    // returns the reason of a failed sync not taken yet, or an empty text.
    QString finish() {
        if (!m_thread->isFinished()) {
            {
                const std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            m_wake.notify_one();
            m_thread->wait();
        }
        return takeError();
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (std::exchange(m_wanted, false)) {
                lock.unlock();
                sync();
                lock.lock();
                // The spacing; a request to finish ends it.
                m_wake.wait_until(lock, std::chrono::steady_clock::now() + Spacing,
                                  [this] { return m_stop; });
                continue;
            }
            if (m_stop)
                return; // everything asked for is synced
            m_idle = true;
            m_wake.wait(lock, [this] { return m_wanted || m_stop; });
            m_idle = false;
        }
    }

    void sync() {
#ifdef Q_OS_WIN
        const bool failed = _commit(m_fd) != 0;
#else
        // A file that cannot be synced (a pipe, a terminal) is fine as it is.
        const bool failed = ::fsync(m_fd) != 0 && errno != EINVAL;
#endif
        m_syncs.fetch_add(1);
        if (!failed)
            return;
        const QString reason = errors::systemReason(errno);
        const std::lock_guard lock(m_errorMutex);
        if (m_error.isEmpty())
            m_error = reason;
        m_failed.store(true);
    }

    static constexpr std::chrono::seconds Spacing{1};

    const int m_fd;
    std::mutex m_mutex; // guards the three flags below
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stop = false;
    bool m_idle = false; // waiting for a request, to be woken by it
    std::atomic<bool> m_failed{false};
    std::atomic<quint64> m_syncs{0};
    std::mutex m_errorMutex;
    QString m_error;
    const std::unique_ptr<QThread> m_thread; // started by the constructor
};

namespace {
QString field(qint64 value) {
    const QString digits = QString::number(value < 0 ? -value : value);
    return (value < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + digits + QStringLiteral(" ");
}
} // namespace

QString logRecord(const QDateTime& time, const std::array<qint32, 9>& channels, qint16 aux,
                  bool withAux) {
    QString line = timeText(time) + QStringLiteral("  ");
    for (int n = 0; n < 8; ++n)
        line += field(channels[n]) + QStringLiteral("  ");
    if (withAux)
        line += field(aux) + QStringLiteral("  ");
    return line + QStringLiteral("\r\n");
}

DataLog::DataLog() = default;

quint64 DataLog::syncCount() const {
    return m_sync ? m_sync->syncs() : 0;
}

DataLog::~DataLog() {
    abandon();
}

QString DataLog::openFile(const QString& path, Mode mode) {
    abandon();
    m_file.setFileName(path);
    // Unbuffered: each line goes to the system as one write, and nothing is
    // left behind in the program to be written after a failure.
    const QIODevice::OpenMode how =
        mode == Mode::Append ? QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered
                             : QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered;
    if (!m_file.open(how)) {
        const QString reason = errors::forFile(m_file);
        return mode == Mode::Append ? errors::cannotOpenDataLog(path, reason)
                                    : errors::cannotCreateDataLog(path, reason);
    }
    m_sync = std::make_unique<DiskSync>(m_file.handle());
    if (mode == Mode::Append && m_file.size() > 0) {
        // A file cut off in the middle of a line (a power failure) goes on
        // on a line of its own.
        char last = 0;
        if (m_file.seek(m_file.size() - 1) && m_file.getChar(&last) && last != '\n')
            return writeLine(QStringLiteral("\r\n"));
    }
    return {};
}

QString DataLog::open(const QString& path, const QDateTime& now, Mode mode) {
    const QString failed = openFile(path, mode);
    if (!failed.isEmpty())
        return failed;
    return writeLine(clockText(now) + QStringLiteral("\r\n"));
}

QString DataLog::openToAppend(const QString& path) {
    return openFile(path, Mode::Append);
}

QString DataLog::finish() {
    if (!m_file.isOpen())
        return {};
    const QString reason = m_sync ? m_sync->finish() : QString();
    if (!reason.isEmpty())
        return fail(reason);
    abandon();
    return {};
}

QString DataLog::append(const QString& line) {
    return writeLine(line);
}

QString DataLog::close(const QDateTime& now) {
    if (!m_file.isOpen())
        return {};
    const QString error = writeLine(clockText(now) + QStringLiteral("\r\n"));
    if (!error.isEmpty())
        return error;
    const QString reason = m_sync ? m_sync->finish() : QString();
    if (!reason.isEmpty())
        return fail(reason);
    abandon();
    return {};
}

void DataLog::abandon() {
    m_sync.reset(); // waits for a sync under way: the file stays open until then
    if (m_file.isOpen())
        m_file.close();
}

QString DataLog::writeLine(const QString& text) {
    if (!m_file.isOpen())
        return errors::dataLogNotOpen();
    QStringEncoder encode(QStringConverter::System);
    const QByteArray bytes = encode(text);
    const qint64 start = m_file.pos();
    QString reason;
    // A short write (the disk filled up) is followed by one that says why.
    for (qint64 done = 0; done < bytes.size() && reason.isEmpty();) {
        const qint64 n = m_file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            reason = errors::forFile(m_file);
        else
            done += n;
    }
    if (reason.isEmpty() && !m_file.flush())
        reason = errors::forFile(m_file);
    if (!reason.isEmpty()) {
        // A full disk may have taken part of the line: cut it off, so the
        // file holds whole lines only.
        if (m_file.pos() > start)
            m_file.resize(start);
        return fail(reason);
    }
    if (m_sync) {
        const QString syncError = m_sync->takeError(); // an earlier line did not reach the disk
        if (!syncError.isEmpty())
            return fail(syncError);
        m_sync->request();
    }
    return {};
}

QString DataLog::fail(const QString& reason) {
    const QString message = errors::dataLogWriteFailed(m_file.fileName(), reason);
    abandon();
    return message;
}

} // namespace qrx
