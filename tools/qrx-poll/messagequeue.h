#pragma once

#include "tools/qrx-poll/journal.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qrx::poll {

// The messages the MQTT broker has not acknowledged yet (readings, states,
// events), oldest first, in an SQLite file of the poller instance's own, or
// in memory.
//
// Numbering: every message gets `seq`, one more than the message before it,
// written into its JSON payload as its last member ("seq":N). The counter
// lives in the file and goes on across restarts; a message is never given a
// number that another message had.
//
// Durability: an append is committed at once (the file's write-ahead log,
// no fsync), so a process killed at any moment loses nothing it had
// appended. Once a second, while anything waits for the broker, what was
// committed is synced to the disk: a power cut loses at most that second.
// Deliveries are committed once a second too, synced with the rest: those a
// power cut takes back go out again. The counter is reserved ahead on the disk
// (Reserve numbers at a time, synced before they are used): after a power
// cut the numbers go on after the reservation, a gap in place of a repeat.
//
// The bound: when the messages take more than maxBytes() (their topics and
// payloads, plus RowBytes each), the oldest readings that are not in flight
// go first, then states that a newer state of the same topic supersedes,
// then the oldest events; every one counted in dropped().
//
// A file that is damaged (not a database, not a queue, failing SQLite's
// check) is renamed aside (FILE.damaged-YYYYMMDD-HHMMSS), what can be read
// of it carried into a new file. A file that cannot be written (a folder
// without write permission, a full disk, a file another process holds) puts
// the queue in memory, bounded by MemoryMaxBytes; numbered from the
// microseconds since 1970 when the file could not be opened at all, above
// any number the file gave. Falling back while running leaves an empty
// FILE.in-memory beside the file: the next run then numbers from the clock
// too. Each is said once by message().
class MessageQueue final : public QObject {
    Q_OBJECT
public:
    enum class Kind { Reading = 0, State = 1, Event = 2 };
    struct Item {
        qint64 seq = 0;
        Kind kind = Kind::Reading;
        QByteArray topic;
        QByteArray payload;
        bool retain = false;
        // What it takes: its topic and payload.
        qint64 size() const { return topic.size() + payload.size(); }
    };

    static constexpr qint64 MiB = 1024 * 1024;
    static constexpr qint64 DefaultMaxBytes = 256 * MiB;
    static constexpr qint64 MemoryMaxBytes = 64 * MiB;
    // What a message costs beyond its topic and payload, in the file.
    static constexpr qint64 RowBytes = 64;
    static constexpr qint64 Reserve = 10000;
    // Messages kept in memory while writing behind, at most.
    static constexpr size_t PendingMax = 1000;
    static constexpr int SyncIntervalMs = 1000;

    // In memory, numbered from 1, until open().
    explicit MessageQueue(QObject* parent = nullptr);
    ~MessageQueue() override;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // The file of the queue (its folder made if need be), before the first
    // append. False when it cannot be used: the queue is then in memory.
    bool open(const QString& file);
    // Closes the file cleanly (everything synced); the destructor does too.
    // What is left in it waits for the next run.
    void close();

    void setMaxBytes(qint64 bytes);
    qint64 maxBytes() const { return m_maxBytes; }

    // Appends a message; `payload` is a JSON object, which gains its "seq".
    // Returns the message as queued.
    Item append(Kind kind, const QByteArray& topic, const QByteArray& payload, bool retain);
    // Up to `count` messages after `seq`, oldest first.
    QList<Item> after(qint64 seq, int count);
    // The broker has it: it leaves the queue (committed within a second).
    // `size` is the item's size().
    void remove(qint64 seq, qint64 size);
    // While the broker takes messages as they come: a new one goes to the
    // disk only if it is not acknowledged by the next second's end (or the
    // connection goes, or the queue is closed); one the broker acknowledges
    // before never touches the disk. A run killed meanwhile numbers on
    // after its reservation.
    void setWriteBehind(bool on);
    // Messages up to `seq` are in flight: never dropped at the bound.
    void setInFlightUpTo(qint64 seq) { m_inFlightUpTo = seq; }
    // Commits and syncs now (a timer does it every second).
    void sync();

    qsizetype size() const { return m_count - qsizetype(m_removed.size()); }
    qint64 bytes() const { return m_bytes; }
    qint64 nextSeq() const { return m_next; }
    // Messages dropped at the bound since the queue was opened, with those an
    // earlier run dropped and did not tell.
    quint64 dropped() const { return m_dropped; }
    // Dropped messages not told yet; they count as told from now on.
    quint64 takeUntold();
    bool onDisk() const { return m_onDisk; }
    const QString& file() const { return m_file; }

Q_SIGNALS:
    // For the operator: a damaged file set aside, the disk that cannot be
    // written, the bound reached (warnings); what waits from an earlier run.
    void message(const QString& text, qrx::poll::Priority priority = Priority::Warning);

private:
    enum class Opened { Ok, Damaged, Unusable };

    // Opens the file as the store; on Ok the counter and the figures are
    // those of the file.
    Opened tryOpen(const QString& file, QString* why);
    // Renames the damaged file aside and goes on with a new one, carrying
    // over what can be read.
    void setAside(const QString& why);
    // A new store in memory, numbered from `firstSeq`; `why` said.
    void toMemory(const QString& why, qint64 firstSeq);
    // The messages of another store that are plainly ours, oldest first,
    // until one cannot be read; returns how many.
    qsizetype copyFrom(sqlite3* source);
    bool prepare();
    void finalize();
    void closeDb();
    bool exec(const char* sql);
    // After a failed call: a damaged file is set aside, one that cannot be
    // written replaced by memory. True when the queue works again.
    bool failed(int rc);
    bool insert(const Item& item);
    // The messages kept in memory, to the disk; taken out of the figures.
    bool flushPending();
    std::deque<Item> takePending();
    bool dropDown();
    bool commitRemoved();
    bool writeMeta(const char* key, qint64 value);
    qint64 readMeta(const char* key, qint64 otherwise);
    QString reason(int rc) const;
    qint64 bound() const;
    static QString sizeText(qint64 bytes);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_after = nullptr;
    sqlite3_stmt* m_delete = nullptr;
    sqlite3_stmt* m_meta = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    bool m_onDisk = false;
    QString m_file;
    qint64 m_maxBytes = DefaultMaxBytes;
    qint64 m_next = 1;
    qint64 m_reserved = 0; // on disk: numbers below it may have been used
    qsizetype m_count = 0;
    qint64 m_bytes = 0;
    qint64 m_inFlightUpTo = 0;
    struct Removed {
        qint64 seq;
        qint64 size;
    };
    std::vector<Removed> m_removed; // delivered, not yet deleted
    std::deque<Item> m_pending;     // written behind: the newest, not on the disk
    bool m_behind = false;
    quint64 m_store = 0; // counts the stores, file or memory, made
    quint64 m_dropped = 0;
    quint64 m_untold = 0;
    bool m_dropping = false; // the bound reached, said
    bool m_dirty = false;    // committed since the last sync
    bool m_grown = false;    // large once since the last look at free pages
    QTimer m_syncTimer;
};

} // namespace qrx::poll
