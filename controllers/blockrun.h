#pragma once

#include "controllers/blockkind.h"
#include "protocol/line.h"
#include "transport/timesource.h"

#include <QObject>

#include <functional>

namespace qrx {
class Master;

// A module a run talks to.
using RunTarget = ModuleTarget;

// What became of one module in a run.
struct ModuleReport {
    enum class Outcome {
        Pending,   // not reached yet
        Done,      // every block handled (failures, if any, are listed)
        Unfit,     // its model does not carry these blocks: skipped
        NoAnswer,  // it stopped answering: the rest of it was left alone
        Failed,    // its identification was refused or damaged: skipped
        Cancelled, // the user declined the writes
        Stopped,   // "停 止" came first
        Abandoned, // the line failed or went back to the console
    };
    RunTarget target;
    int model = 0;          // by its identification; 0 unknown or not asked
    QString identification; // the identification text, when it answered
    Outcome outcome = Outcome::Pending;
    QList<int> differing; // blocks found to differ from what is to be written
    QList<int> written;   // blocks whose write the module echoed
    QList<int> verified;  // blocks read back as written
    QStringList failures; // one line per block that went wrong
    QString note;         // why the module was skipped, stopped or left
    BlockImage module;    // the module's blocks as last read
};

// The engine of "对比模块", "全部写入" and "批量下发", for either kind of
// block: one exchange at a time on the window's line, each answered,
// refused or timed out before the next goes out after a short pause.
//
// Compare reads every block of one module. Write-all reads them, asks
// before it writes, writes each block that differs from what is to be
// written (and no other) and reads each back: a block counts as verified
// only when the registers read back are those written. Batch does the same
// for many modules without asking again, each after its identification: a
// module whose model does not carry the blocks is skipped. A module that
// stops answering is left there and the run goes on with the next; a block
// whose reply is damaged or refused is listed and the module goes on. Stop
// takes effect before the next write (a write already sent is read back
// first).
class BlockRun final : public QObject {
    Q_OBJECT
public:
    enum class Job { Compare, WriteAll, Batch };
    // Sends a request to the target in its protocol; false when the line
    // failed (the run has then been aborted by the failure's handling).
    using Send = std::function<bool(const Request&, bool ascii)>;
    // Asked by write-all once the module is read: the blocks about to be
    // written; false writes nothing.
    using Confirm = std::function<bool(const QList<int>& blocks)>;

    BlockRun(const BlockKind& kind, Master& master, Send send, QObject* parent = nullptr);

    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }
    // The master's reply time-out while a run lasts (the window's own
    // exchanges have none), and the pause between two exchanges.
    void setTiming(int replyTimeoutMs, int gapMs);
    int replyTimeout() const { return m_replyTimeout; }

    // Starts a job on `targets` (Compare and WriteAll take the first only).
    // WriteAll and Batch need every block of `desired`.
    void start(Job job, const QList<RunTarget>& targets, const BlockImage& desired);
    void stop();
    void abort(const QString& why);

    bool running() const { return m_running; }
    bool stopRequested() const { return m_stop; }
    Job job() const { return m_job; }
    const BlockKind& kind() const { return m_kind; }
    const BlockImage& desired() const { return m_desired; }
    const QList<ModuleReport>& reports() const { return m_reports; }

Q_SIGNALS:
    void started();
    void progressed(int done, int total, const QString& text);
    // The registers of a block, as a read or a read-back found them.
    void blockRead(const qrx::RunTarget& target, int block, const qrx::BlockWords& words);
    void finished();

private:
    enum class Phase { Identify, Read, Write, Verify };

    // The next exchange, once the pause after the last one is over.
    void step();
    void beginModule();
    void endModule(ModuleReport::Outcome outcome, const QString& note = QString());
    void afterRead();
    void finish();
    void stopHere();
    void exchange(const Request& request);
    void next();
    void report();
    void onReplied(const Reply& reply);
    void onRefused(const Request& request, quint8 code);
    void onTimedOut(const Request& request);
    bool awaiting(const Request& request) const;
    QString mismatchText(int block, const BlockWords& read) const;
    ModuleReport& current() { return m_reports[m_index]; }

    const BlockKind& m_kind;
    Master& m_master;
    Send m_send;
    Confirm m_confirm;
    Timer m_pace; // on the line's time
    int m_replyTimeout = 1150;
    int m_gap = 20;
    int m_savedTimeout = 0;

    Job m_job = Job::Compare;
    QList<RunTarget> m_targets;
    BlockImage m_desired;
    QList<ModuleReport> m_reports;
    bool m_running = false;
    bool m_stop = false;
    int m_index = 0;
    Phase m_phase = Phase::Read;
    QList<int> m_queue; // blocks still to read, or to write
    int m_block = 0;    // the block of the exchange in flight or last done
    std::optional<Request> m_awaiting;
    QString m_echoNote; // what was wrong with the last write's reply
};

// A module's line in the result table and the CSV file: address, model,
// channels written, verified, failures.
QStringList reportHeader();
QStringList reportRow(const BlockKind& kind, const ModuleReport& report);
// The table as CSV (comma separated, quoted where needed, CR LF).
QString reportCsv(const BlockKind& kind, const QList<ModuleReport>& reports);

} // namespace qrx
