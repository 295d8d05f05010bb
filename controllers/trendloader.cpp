/*
 * Reads one log at a time on a worker thread and hands the result to the `Loaded` callback on the
 * loader's own thread. open() builds a Reading whose thread runs readDataLog. Its progress
 * callback stores the counts in atomics and asks to go on until `stop` is set. A 100 ms timer
 * polls those counts and reports progress only once half a second has passed. The thread's queued
 * finished signal then takes the result, hides the bar if it was shown, and calls the callback.
 */
#include "controllers/trendloader.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace qrx {

namespace {
// A reading shows its progress once it has taken this long.
constexpr int ProgressAfter = 500;
} // namespace

// A log read on a thread of its own; the thread only fills `result` and the
// counters, and the loader takes the result once the thread has ended.
class TrendLoader::Reading {
public:
    explicit Reading(const QString& path) : path(path) {
        // The lambda captures this, so the Reading must outlive its thread; the destructor sets
        // `stop`, which the progress callback returns as false, and waits for the thread to end.
        thread.reset(QThread::create([this] {
            result = readDataLog(this->path, [this](qint64 d, qint64 t) {
                done.store(d);
                total.store(t);
                return !stop.load();
            });
        }));
        started.start();
    }
    ~Reading() {
        stop.store(true);
        thread->wait();
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    int percent() const {
        const qint64 t = total.load();
        // For example, 250 done of 1000 gives 25; before any count arrives, total is 0 and so is
        // the percentage.
        return t > 0 ? int(done.load() * 100 / t) : 0;
    }

    const QString path;
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> stop{false};
    DataLogContents result;
    std::unique_ptr<QThread> thread;
    QElapsedTimer started;
};

TrendLoader::TrendLoader(Loaded loaded, QObject* parent)
    : QObject(parent), m_loaded(std::move(loaded)) {
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, &TrendLoader::step);
}

TrendLoader::~TrendLoader() = default;

bool TrendLoader::open(const QString& path) {
    if (isLoading())
        return false;
    m_reading = std::make_unique<Reading>(path);
    // Queued, so finished() runs on the loader's thread although QThread::finished is emitted from
    // the worker thread.
    connect(m_reading->thread.get(), &QThread::finished, this, &TrendLoader::finished,
            Qt::QueuedConnection);
    m_progressShown = false;
    m_progressTimer.start();
    // Connected before the start, so even a very quick reading cannot end unnoticed.
    m_reading->thread->start();
    return true;
}

void TrendLoader::step() {
    if (!m_reading || m_reading->started.elapsed() < ProgressAfter)
        return;
    m_progressShown = true;
    Q_EMIT progress(true, m_reading->percent());
}

void TrendLoader::finished() {
    if (!m_reading)
        return;
    m_progressTimer.stop();
    m_reading->thread->wait();
    // Moved out before the callback, so isLoading() is already false there and the callback may
    // open another log; the Reading is destroyed on return.
    const std::unique_ptr<Reading> reading = std::move(m_reading);
    if (m_progressShown)
        Q_EMIT progress(false, 100);
    m_progressShown = false;
    m_loaded(reading->path, std::move(reading->result));
}

} // namespace qrx
