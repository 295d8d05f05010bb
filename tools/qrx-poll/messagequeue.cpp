#include "tools/qrx-poll/messagequeue.h"

#include "transport/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>

namespace qrx::poll {

namespace {

constexpr int ApplicationId = 0x51525851; // "QRXQ"
constexpr int Format = 1;
// The write-ahead log is cut back to this after a burst.
constexpr qint64 WalLimit = 4 * 1024 * 1024;
// Free pages left by a drained queue are given back above this, once it
// held more than GrownBytes.
constexpr int FreePagesKept = 256;
constexpr qint64 GrownBytes = 4 * 1024 * 1024;

// The payload with "seq" as its last member.
QByteArray withSeq(const QByteArray& payload, qint64 seq) {
    QByteArray out = payload;
    while (!out.isEmpty() && (out.back() == ' ' || out.back() == '\n'))
        out.chop(1);
    if (!out.endsWith('}'))
        return out; // not an object: as it is
    out.chop(1);
    const bool empty = out.trimmed() == "{";
    out += empty ? "\"seq\":" : ",\"seq\":";
    out += QByteArray::number(seq);
    out += '}';
    return out;
}

// This boot of the system: a queue left unclosed by another boot may have
// lost its last second.
QByteArray bootId() {
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().trimmed();
}

// A number above any the counter can have given: microseconds since 1970
// (the counter would have had to give more than one number a microsecond
// since it started).
qint64 clockFloor() {
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

// One prepared statement for one call, finalized at the end of the scope.
class Query {
public:
    Query(sqlite3* db, const char* sql) {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Query() { sqlite3_finalize(m_stmt); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    // SQLITE_ROW, SQLITE_DONE or the error.
    int step() { return m_rc == SQLITE_OK ? sqlite3_step(m_stmt) : m_rc; }
    sqlite3_stmt* get() const { return m_stmt; }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QByteArray text(int column) const {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, column)),
                          sqlite3_column_bytes(m_stmt, column));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

bool good(int rc) {
    return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// What a damaged file is: SQLite says so, or the file is not a queue.
bool damage(int rc) {
    return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
}

} // namespace

MessageQueue::MessageQueue(QObject* parent) : QObject(parent) {
    m_syncTimer.setInterval(SyncIntervalMs);
    connect(&m_syncTimer, &QTimer::timeout, this, &MessageQueue::sync);
    toMemory(QString(), 1);
}

MessageQueue::~MessageQueue() {
    close();
}

QString MessageQueue::reason(int rc) const {
    const int error = m_db ? sqlite3_system_errno(m_db) : 0;
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("正被另一个进程使用（同一实例名的另一个 qrx-poll？）");
    case SQLITE_CORRUPT:
        return QStringLiteral("内容不完整或被改写");
    case SQLITE_NOTADB:
        return QStringLiteral("不是 SQLite 数据库文件");
    case SQLITE_NOMEM:
        return QStringLiteral("内存不足");
    case SQLITE_FULL:
        return error ? errors::systemReason(error) : QStringLiteral("磁盘已满");
    case SQLITE_READONLY:
        return error ? errors::systemReason(error) : QStringLiteral("文件只读，无法写入");
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM:
        if (error)
            return errors::systemReason(error);
        break;
    default:
        break;
    }
    return QStringLiteral("SQLite 错误：%1").arg(QString::fromUtf8(sqlite3_errstr(rc)));
}

bool MessageQueue::exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool MessageQueue::prepare() {
    const auto one = [this](const char* sql, sqlite3_stmt** into) {
        return sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, into, nullptr) ==
               SQLITE_OK;
    };
    return one("INSERT INTO messages(seq, kind, topic, payload, retain) VALUES(?1, ?2, ?3, ?4, ?5)",
               &m_insert) &&
           one("SELECT seq, kind, topic, payload, retain FROM messages WHERE seq > ?1 "
               "ORDER BY seq LIMIT ?2",
               &m_after) &&
           one("DELETE FROM messages WHERE seq BETWEEN ?1 AND ?2", &m_delete) &&
           one("REPLACE INTO meta(key, value) VALUES(?1, ?2)", &m_meta) &&
           one("BEGIN IMMEDIATE", &m_begin) && one("COMMIT", &m_commit);
}

void MessageQueue::finalize() {
    for (sqlite3_stmt** s : {&m_insert, &m_after, &m_delete, &m_meta, &m_begin, &m_commit}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
}

void MessageQueue::closeDb() {
    finalize();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

namespace {
const char* const Schema =
    "CREATE TABLE IF NOT EXISTS messages(seq INTEGER PRIMARY KEY, kind INTEGER NOT NULL, "
    "topic BLOB NOT NULL, payload BLOB NOT NULL, retain INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;";
} // namespace

void MessageQueue::toMemory(const QString& why, qint64 firstSeq) {
    m_syncTimer.stop();
    closeDb();
    m_onDisk = false;
    m_count = 0;
    m_bytes = 0;
    m_removed.clear();
    m_next = firstSeq;
    if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK ||
        !exec(Schema) || !prepare()) {
        // Only a lack of memory comes here; the messages then go nowhere,
        // counted as dropped.
        closeDb();
    }
    ++m_store;
    m_syncTimer.start(); // deliveries are deleted once a second
    if (!why.isEmpty())
        Q_EMIT message(why);
}

MessageQueue::Opened MessageQueue::tryOpen(const QString& file, QString* why) {
    const QFileInfo info(file);
    if (info.isDir()) {
        *why = errors::systemReason(EISDIR);
        return Opened::Unusable;
    }
    errno = 0;
    if (!QDir().mkpath(info.absolutePath())) {
        *why = QStringLiteral("无法创建文件夹 %1（%2）")
                   .arg(info.absolutePath(), errors::systemReason(errno ? errno : EACCES));
        return Opened::Unusable;
    }
    closeDb();
    int rc =
        sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](int code) {
        *why = reason(code);
        closeDb();
        return damage(code) ? Opened::Damaged : Opened::Unusable;
    };
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_extended_result_codes(m_db, 1);
    // One process at a time (the lock is held from the first read on), and
    // then no shared-memory index is needed beside the log.
    exec("PRAGMA locking_mode=EXCLUSIVE");
    exec("PRAGMA auto_vacuum=INCREMENTAL"); // for a new file
    {
        Query mode(m_db, "PRAGMA journal_mode=WAL");
        rc = mode.step();
        if (rc != SQLITE_ROW)
            return fail(rc);
        if (mode.text(0) != "wal")
            return fail(SQLITE_READONLY);
    }
    exec("PRAGMA synchronous=NORMAL");
    const QByteArray limit = "PRAGMA journal_size_limit=" + QByteArray::number(WalLimit);
    exec(limit.constData());
    {
        Query check(m_db, "PRAGMA quick_check");
        rc = check.step();
        if (rc != SQLITE_ROW)
            return fail(rc);
        if (check.text(0) != "ok") {
            // Its first finding, on one line.
            QString finding = QString::fromUtf8(check.text(0)).simplified();
            finding.remove(QStringLiteral("*** in database main *** "));
            *why = QStringLiteral("SQLite 检查未通过：%1").arg(finding.left(120));
            closeDb();
            return Opened::Damaged;
        }
    }
    qint64 application = 0;
    qint64 version = 0;
    qint64 tables = 0;
    {
        Query a(m_db, "PRAGMA application_id");
        Query v(m_db, "PRAGMA user_version");
        Query t(m_db, "SELECT count(*) FROM sqlite_schema");
        if ((rc = a.step()) != SQLITE_ROW || (rc = v.step()) != SQLITE_ROW ||
            (rc = t.step()) != SQLITE_ROW)
            return fail(rc);
        application = a.integer(0);
        version = v.integer(0);
        tables = t.integer(0);
    }
    const bool fresh = application == 0 && tables == 0;
    if (!fresh && application != ApplicationId) {
        *why = QStringLiteral("不是 qrx-poll 的 MQTT 队列");
        closeDb();
        return Opened::Damaged;
    }
    if (!fresh && version != Format) {
        *why = QStringLiteral("队列格式 %1 不是本程序的格式 %2").arg(version).arg(Format);
        closeDb();
        return Opened::Damaged;
    }

    // The lock for writing is taken here, and kept.
    if ((rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK)
        return fail(rc);
    if (fresh) {
        const QByteArray setUp = "PRAGMA application_id=" + QByteArray::number(ApplicationId) +
                                 ";PRAGMA user_version=" + QByteArray::number(Format) + ";" +
                                 Schema;
        if ((rc = sqlite3_exec(m_db, setUp.constData(), nullptr, nullptr, nullptr)) != SQLITE_OK)
            return fail(rc);
    }
    if (!prepare())
        return fail(sqlite3_errcode(m_db));
    qint64 maxSeq = 0;
    {
        Query stats(m_db, "SELECT count(*), total(length(topic) + length(payload)), "
                          "ifnull(max(seq), 0) FROM messages");
        if ((rc = stats.step()) != SQLITE_ROW)
            return fail(rc);
        m_count = qsizetype(stats.integer(0));
        m_bytes = qint64(sqlite3_column_double(stats.get(), 1)) + m_count * RowBytes;
        maxSeq = stats.integer(2);
    }
    const qint64 next = readMeta("next", 1);
    const qint64 reserved = readMeta("reserved", 0);
    const bool clean = readMeta("clean", 1) != 0;
    QByteArray boot;
    {
        Query b(m_db, "SELECT value FROM meta WHERE key = 'boot'");
        if (b.step() == SQLITE_ROW)
            boot = b.text(0);
    }
    const QByteArray thisBoot = bootId();
    m_next = std::max(next, maxSeq + 1);
    // Left open by another boot: its last second may be lost, the counter
    // with it; the numbers go on after what was reserved.
    // Or left while it wrote behind: the numbers it gave in memory are not
    // in the file either.
    const bool behind = readMeta("behind", 0) != 0;
    if (!clean && (boot.isEmpty() || boot != thisBoot || behind))
        m_next = std::max(m_next, reserved);
    // The last run went on in memory, where the file could not follow its
    // counter: above any number it can have given.
    const QString inMemory = file + QStringLiteral(".in-memory");
    if (QFileInfo::exists(inMemory))
        m_next = std::max({m_next, reserved, clockFloor()});
    m_untold = quint64(std::max<qint64>(0, readMeta("untold", 0)));
    m_dropped = m_untold;
    m_reserved = m_next + Reserve;
    sqlite3_bind_text(m_meta, 1, "boot", -1, SQLITE_STATIC);
    sqlite3_bind_blob(m_meta, 2, thisBoot.constData(), int(thisBoot.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(m_meta);
    sqlite3_reset(m_meta);
    if (rc != SQLITE_DONE || !writeMeta("next", m_next) || !writeMeta("reserved", m_reserved) ||
        !writeMeta("clean", 0) || !writeMeta("behind", 0))
        return fail(rc != SQLITE_DONE ? rc : sqlite3_errcode(m_db));
    if ((rc = sqlite3_step(m_commit)) != SQLITE_DONE) {
        sqlite3_reset(m_commit);
        return fail(rc);
    }
    sqlite3_reset(m_commit);
    // The reservation on the disk before any number of it is used.
    if ((rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                        nullptr)) != SQLITE_OK)
        return fail(rc);
    QFile::remove(inMemory);
    ++m_store;
    m_onDisk = true;
    m_file = file;
    m_removed.clear();
    m_dirty = false;
    return Opened::Ok;
}

qint64 MessageQueue::readMeta(const char* key, qint64 otherwise) {
    Query q(m_db, "SELECT value FROM meta WHERE key = ?1");
    sqlite3_bind_text(q.get(), 1, key, -1, SQLITE_STATIC);
    return q.step() == SQLITE_ROW ? q.integer(0) : otherwise;
}

bool MessageQueue::writeMeta(const char* key, qint64 value) {
    sqlite3_bind_text(m_meta, 1, key, -1, SQLITE_STATIC);
    sqlite3_bind_int64(m_meta, 2, value);
    const int rc = sqlite3_step(m_meta);
    sqlite3_reset(m_meta);
    return rc == SQLITE_DONE;
}

bool MessageQueue::open(const QString& file) {
    m_file = file;
    QString why;
    switch (tryOpen(file, &why)) {
    case Opened::Ok:
        break;
    case Opened::Damaged:
        setAside(why);
        return m_onDisk;
    case Opened::Unusable:
        toMemory(QStringLiteral("无法使用 MQTT 队列文件 %1：%2。队列改在内存中（最多 %3 MB，"
                                "程序停止后丢失），轮询和记录照常")
                     .arg(file, why)
                     .arg(MemoryMaxBytes / MiB),
                 clockFloor());
        return false;
    }
    m_syncTimer.start();
    if (m_count > 0)
        Q_EMIT message(QStringLiteral("MQTT 队列 %1 中有 %2 条消息尚未送出，连接代理后按原顺序送出")
                           .arg(file)
                           .arg(m_count),
                       Priority::Info);
    return true;
}

void MessageQueue::setAside(const QString& why) {
    // What is known of the counter, while running; at the start, what the
    // damaged file still says.
    const qint64 knownNext = m_onDisk ? m_next : 0;
    const std::vector<Removed> removed = m_removed;
    closeDb();
    m_onDisk = false;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_file + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_file + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    bool renamed = QFile::rename(m_file, aside);
    for (const char* suffix : {"-wal", "-shm"})
        if (renamed && QFileInfo::exists(m_file + QLatin1String(suffix)))
            renamed = QFile::rename(m_file + QLatin1String(suffix), aside + QLatin1String(suffix));
    if (!renamed) {
        toMemory(
            QStringLiteral("MQTT 队列文件 %1 已损坏或无法识别（%2），且无法改名移开。队列改在内存中"
                           "（最多 %3 MB，程序停止后丢失），轮询和记录照常")
                .arg(m_file, why)
                .arg(MemoryMaxBytes / MiB),
            std::max(knownNext, clockFloor()));
        return;
    }

    // What can still be read of it, in a connection of its own.
    sqlite3* old = nullptr;
    qint64 oldNext = 0;
    if (sqlite3_open_v2(QFile::encodeName(aside).constData(), &old,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_exec(old, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
        for (const char* key : {"next", "reserved"}) {
            Query q(old, "SELECT value FROM meta WHERE key = ?1");
            sqlite3_bind_text(q.get(), 1, key, -1, SQLITE_STATIC);
            if (q.step() == SQLITE_ROW)
                oldNext = std::max(oldNext, q.integer(0));
        }
    }
    QString newWhy;
    if (tryOpen(m_file, &newWhy) != Opened::Ok) {
        toMemory(QString(), std::max({knownNext, oldNext, clockFloor()}));
        Q_EMIT message(
            QStringLiteral("MQTT 队列文件 %1 已损坏或无法识别（%2），已改名为 %3；新的队列文件也"
                           "无法使用（%4）。队列改在内存中（最多 %5 MB，程序停止后丢失），"
                           "轮询和记录照常")
                .arg(m_file, why, aside, newWhy)
                .arg(MemoryMaxBytes / MiB));
    }
    m_removed = removed;
    const qsizetype recovered = old ? copyFrom(old) : 0;
    m_removed.clear();
    if (old)
        sqlite3_close_v2(old);
    // The numbers go on above any the damaged file can have given.
    qint64 next = knownNext > 0 ? knownNext : oldNext > 0 ? oldNext : clockFloor();
    next = std::max(next, m_next);
    m_next = next;
    if (m_onDisk) {
        m_reserved = m_next + Reserve;
        writeMeta("next", m_next);
        writeMeta("reserved", m_reserved);
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        m_syncTimer.start();
        Q_EMIT message(
            QStringLiteral("MQTT 队列文件 %1 已损坏或无法识别（%2），已改名为 %3 留存，另起新的队列"
                           "（从中取回 %4 条消息）")
                .arg(m_file, why, aside)
                .arg(recovered));
    }
}

qsizetype MessageQueue::copyFrom(sqlite3* source) {
    Query rows(source, "SELECT seq, kind, topic, payload, retain FROM messages ORDER BY seq");
    qsizetype copied = 0;
    while (rows.step() == SQLITE_ROW) {
        Item item;
        item.seq = rows.integer(0);
        const qint64 kind = rows.integer(1);
        item.topic = rows.text(2);
        item.payload = rows.text(3);
        item.retain = rows.integer(4) != 0;
        // Only what is plainly a message of ours.
        if (item.seq <= 0 || kind < 0 || kind > 2 || item.topic.isEmpty() ||
            !item.payload.startsWith('{') || !item.payload.endsWith('}'))
            continue;
        if (std::any_of(m_removed.begin(), m_removed.end(),
                        [&](const Removed& r) { return r.seq == item.seq; }))
            continue;
        item.kind = Kind(kind);
        if (!insert(item))
            break;
        m_next = std::max(m_next, item.seq + 1);
        ++copied;
    }
    return copied;
}

void MessageQueue::setMaxBytes(qint64 bytes) {
    m_maxBytes = std::max<qint64>(1, bytes);
}

qint64 MessageQueue::bound() const {
    return m_onDisk ? m_maxBytes : std::min(m_maxBytes, MemoryMaxBytes);
}

bool MessageQueue::failed(int rc) {
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!m_onDisk) {
        Q_EMIT message(QStringLiteral("MQTT 队列（内存中）出错：%1").arg(reason(rc)));
        return false;
    }
    const QString why = reason(rc);
    // Not in the file: carried over to the next store as they are.
    const std::deque<Item> pending = takePending();
    auto carry = [&] {
        for (const Item& item : pending)
            insert(item);
    };
    if (damage(rc)) {
        setAside(why);
        carry();
        return m_db != nullptr;
    }
    // The disk cannot be written: what the file holds goes on in memory. An
    // empty file beside it (which a full disk still takes, as a rule) tells
    // the next run that the file's counter fell behind.
    QFile(m_file + QStringLiteral(".in-memory")).open(QIODevice::WriteOnly);
    sqlite3* disk = m_db;
    finalize();
    m_db = nullptr;
    const std::vector<Removed> removed = m_removed;
    toMemory(QStringLiteral("无法写入 MQTT 队列文件 %1：%2。队列改在内存中（最多 %3 MB，程序停止后"
                            "丢失），轮询和记录照常")
                 .arg(m_file, why)
                 .arg(MemoryMaxBytes / MiB),
             m_next);
    m_removed = removed;
    const qint64 next = m_next;
    copyFrom(disk);
    m_next = std::max(next, m_next);
    m_removed.clear();
    sqlite3_close_v2(disk);
    carry();
    return m_db != nullptr;
}

bool MessageQueue::insert(const Item& item) {
    if (!m_db)
        return false;
    const qint64 size = item.topic.size() + item.payload.size() + RowBytes;
    const bool over = m_bytes + size > bound();
    // What the transaction changes here, to be undone with it.
    const qint64 bytesBefore = m_bytes;
    const qsizetype countBefore = m_count;
    const quint64 droppedBefore = m_dropped;
    const quint64 untoldBefore = m_untold;
    const std::vector<Removed> removedBefore = m_removed;
    auto undo = [&](int rc) {
        if (rc == SQLITE_DONE || rc == SQLITE_OK || rc == SQLITE_ROW)
            rc = sqlite3_errcode(m_db);
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_bytes = bytesBefore;
        m_count = countBefore;
        m_dropped = droppedBefore;
        m_untold = untoldBefore;
        m_removed = removedBefore;
        return failed(rc) && insert(item);
    };
    int rc = SQLITE_DONE;
    if (over) {
        rc = sqlite3_step(m_begin);
        sqlite3_reset(m_begin);
        if (rc != SQLITE_DONE)
            return undo(rc);
    }
    sqlite3_bind_int64(m_insert, 1, item.seq);
    sqlite3_bind_int(m_insert, 2, int(item.kind));
    sqlite3_bind_blob(m_insert, 3, item.topic.constData(), int(item.topic.size()), SQLITE_STATIC);
    sqlite3_bind_blob(m_insert, 4, item.payload.constData(), int(item.payload.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int(m_insert, 5, item.retain ? 1 : 0);
    rc = sqlite3_step(m_insert);
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
    if (rc != SQLITE_DONE)
        return undo(rc);
    m_count += 1;
    m_bytes += size;
    m_grown = m_grown || m_bytes > GrownBytes;
    if (over) {
        // Delivered ones go first: they are no candidates for dropping.
        if (!commitRemoved() || !dropDown())
            return undo(sqlite3_errcode(m_db));
        if (m_onDisk && !writeMeta("untold", qint64(m_untold)))
            return undo(sqlite3_errcode(m_db));
        rc = sqlite3_step(m_commit);
        sqlite3_reset(m_commit);
        if (rc != SQLITE_DONE)
            return undo(rc);
    }
    m_dirty = true;
    return true;
}

bool MessageQueue::dropDown() {
    // The oldest readings; states a newer state of their topic supersedes;
    // the oldest events.
    static const char* const Candidates[] = {
        "SELECT seq, length(topic) + length(payload) FROM messages WHERE kind = 0 AND seq > ?1 "
        "ORDER BY seq LIMIT 64",
        "SELECT seq, length(topic) + length(payload) FROM messages AS a WHERE kind = 1 AND "
        "seq > ?1 AND EXISTS(SELECT 1 FROM messages AS b WHERE b.kind = 1 AND b.topic = a.topic "
        "AND b.seq > a.seq) ORDER BY seq LIMIT 64",
        "SELECT seq, length(topic) + length(payload) FROM messages WHERE kind = 2 AND seq > ?1 "
        "ORDER BY seq LIMIT 64",
    };
    for (const char* sql : Candidates) {
        while (m_bytes > bound()) {
            std::vector<std::pair<qint64, qint64>> found;
            {
                Query q(m_db, sql);
                sqlite3_bind_int64(q.get(), 1, m_inFlightUpTo);
                int rc;
                while ((rc = q.step()) == SQLITE_ROW && m_bytes > bound()) {
                    found.emplace_back(q.integer(0), q.integer(1) + RowBytes);
                    // Enough to come under the bound.
                    qint64 freed = 0;
                    for (const auto& f : found)
                        freed += f.second;
                    if (m_bytes - freed <= bound())
                        break;
                }
                if (!good(rc))
                    return false;
            }
            if (found.empty())
                break;
            for (const auto& [seq, size] : found) {
                sqlite3_bind_int64(m_delete, 1, seq);
                sqlite3_bind_int64(m_delete, 2, seq);
                const int rc = sqlite3_step(m_delete);
                sqlite3_reset(m_delete);
                if (rc != SQLITE_DONE)
                    return false;
                m_bytes -= size;
                m_count -= 1;
                ++m_dropped;
                ++m_untold;
            }
            if (!m_dropping) {
                m_dropping = true;
                Q_EMIT message(
                    QStringLiteral("MQTT 队列已满（%1），丢弃最早的读数").arg(sizeText(bound())));
            }
        }
    }
    return true;
}

QString MessageQueue::sizeText(qint64 bytes) {
    if (bytes % MiB == 0)
        return QStringLiteral("%1 MB").arg(bytes / MiB);
    return QStringLiteral("%1 MB").arg(double(bytes) / double(MiB), 0, 'g', 3);
}

MessageQueue::Item MessageQueue::append(Kind kind, const QByteArray& topic,
                                        const QByteArray& payload, bool retain) {
    Item item;
    item.seq = m_next;
    item.kind = kind;
    item.topic = topic;
    item.payload = withSeq(payload, item.seq);
    item.retain = retain;
    // The reservation runs out (only a burst faster than the syncs does
    // that): a new one, on the disk before its first number is used.
    if (m_onDisk && item.seq >= m_reserved) {
        m_reserved = item.seq + Reserve;
        if (!writeMeta("reserved", m_reserved) ||
            sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) !=
                SQLITE_OK)
            failed(sqlite3_errcode(m_db));
    }
    ++m_next;
    const qint64 size = item.size() + RowBytes;
    if (m_behind && m_onDisk && m_bytes + size <= bound() && m_pending.size() < PendingMax) {
        // Kept in memory for now: the broker will most likely have it
        // before the next second.
        m_pending.push_back(item);
        m_count += 1;
        m_bytes += size;
        return item;
    }
    if (!flushPending() || !insert(item)) {
        // Not even memory would take it.
        ++m_dropped;
        ++m_untold;
    }
    return item;
}

void MessageQueue::setWriteBehind(bool on) {
    if (on == m_behind)
        return;
    if (!on)
        flushPending();
    m_behind = on;
    // A run killed while writing behind may have given numbers the file
    // does not show: the next one goes on after the reservation.
    if (m_onDisk && !writeMeta("behind", on ? 1 : 0))
        failed(sqlite3_errcode(m_db));
}

std::deque<MessageQueue::Item> MessageQueue::takePending() {
    std::deque<Item> items;
    items.swap(m_pending);
    for (const Item& item : items) {
        m_count -= 1;
        m_bytes -= item.size() + RowBytes;
    }
    return items;
}

bool MessageQueue::flushPending() {
    if (m_pending.empty())
        return true;
    // One transaction for all of them; each is counted again as it goes in.
    std::deque<Item> items = takePending();
    const quint64 store = m_store;
    bool batch = m_onDisk && items.size() > 1;
    if (batch) {
        batch = sqlite3_step(m_begin) == SQLITE_DONE;
        sqlite3_reset(m_begin);
    }
    size_t done = 0;
    for (; done < items.size(); ++done) {
        // At the bound, the rest one by one, dropping as they go.
        if (batch && m_bytes + items[done].size() + RowBytes > bound())
            break;
        if (!insert(items[done]) || m_store != store)
            break;
    }
    auto again = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            insert(items[i]);
    };
    if (m_store != store) {
        // The batch went with the store it was written to; the one that
        // failed is in the new store already.
        again(0, done);
        again(done + 1, items.size());
        return m_db != nullptr;
    }
    if (batch) {
        const int rc = sqlite3_step(m_commit);
        sqlite3_reset(m_commit);
        if (rc != SQLITE_DONE) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            m_count -= qsizetype(done);
            for (size_t i = 0; i < done; ++i)
                m_bytes -= items[i].size() + RowBytes;
            if (!failed(rc))
                return false;
            again(0, done);
        }
    }
    again(done, items.size());
    return m_db != nullptr;
}

QList<MessageQueue::Item> MessageQueue::after(qint64 seq, int count) {
    QList<Item> items;
    if (!m_db || count <= 0)
        return items;
    if (!commitRemoved() && !failed(sqlite3_errcode(m_db)))
        return items;
    if (!flushPending() || !m_db)
        return items;
    sqlite3_bind_int64(m_after, 1, seq);
    sqlite3_bind_int(m_after, 2, count);
    int rc;
    while ((rc = sqlite3_step(m_after)) == SQLITE_ROW) {
        Item item;
        item.seq = sqlite3_column_int64(m_after, 0);
        item.kind = Kind(sqlite3_column_int(m_after, 1));
        item.topic = QByteArray(static_cast<const char*>(sqlite3_column_blob(m_after, 2)),
                                sqlite3_column_bytes(m_after, 2));
        item.payload = QByteArray(static_cast<const char*>(sqlite3_column_blob(m_after, 3)),
                                  sqlite3_column_bytes(m_after, 3));
        item.retain = sqlite3_column_int(m_after, 4) != 0;
        items << item;
    }
    sqlite3_reset(m_after);
    if (rc != SQLITE_DONE && failed(rc))
        return after(seq, count);
    return items;
}

void MessageQueue::remove(qint64 seq, qint64 size) {
    if (!m_pending.empty() && seq >= m_pending.front().seq) {
        // Acknowledged in time: it never goes to the disk. In order, as a
        // rule.
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
            if (it->seq == seq) {
                m_count -= 1;
                m_bytes -= it->size() + RowBytes;
                m_pending.erase(it);
                return;
            }
        return;
    }
    m_removed.push_back({seq, size});
}

bool MessageQueue::commitRemoved() {
    if (m_removed.empty() || !m_db)
        return true;
    const bool own = sqlite3_get_autocommit(m_db) != 0;
    int rc = SQLITE_DONE;
    if (own && (rc = sqlite3_step(m_begin)) != SQLITE_DONE) {
        sqlite3_reset(m_begin);
        return false;
    }
    sqlite3_reset(m_begin);
    // Acknowledgements come mostly in order: one statement for each run of
    // numbers.
    std::sort(m_removed.begin(), m_removed.end(),
              [](const Removed& a, const Removed& b) { return a.seq < b.seq; });
    qint64 freed = 0;
    qsizetype gone = 0;
    bool counted = true;
    for (size_t first = 0; first < m_removed.size() && rc == SQLITE_DONE;) {
        size_t last = first;
        qint64 size = m_removed[first].size;
        while (last + 1 < m_removed.size() && m_removed[last + 1].seq == m_removed[last].seq + 1)
            size += m_removed[++last].size;
        sqlite3_bind_int64(m_delete, 1, m_removed[first].seq);
        sqlite3_bind_int64(m_delete, 2, m_removed[last].seq);
        rc = sqlite3_step(m_delete);
        sqlite3_reset(m_delete);
        const qsizetype changes = sqlite3_changes(m_db);
        counted = counted && changes == qsizetype(last - first + 1);
        freed += size + changes * RowBytes;
        gone += changes;
        first = last + 1;
    }
    // The counter goes with the deletions: the file always knows the next
    // number, from its last message or from here.
    if (rc == SQLITE_DONE && m_onDisk && !writeMeta("next", m_next))
        rc = sqlite3_errcode(m_db);
    if (rc == SQLITE_DONE && own) {
        rc = sqlite3_step(m_commit);
        sqlite3_reset(m_commit);
    }
    if (rc != SQLITE_DONE) {
        if (own)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    m_removed.clear();
    m_count -= gone;
    m_bytes -= freed;
    if (!counted) {
        // One was not there (given twice): the figures again from the file.
        Query stats(m_db, "SELECT count(*), total(length(topic) + length(payload)) FROM messages");
        if (stats.step() == SQLITE_ROW) {
            m_count = qsizetype(stats.integer(0));
            m_bytes = qint64(sqlite3_column_double(stats.get(), 1)) + m_count * RowBytes;
        }
    }
    m_dirty = true;
    return true;
}

quint64 MessageQueue::takeUntold() {
    const quint64 n = m_untold;
    if (n == 0)
        return 0;
    m_untold = 0;
    m_dropping = false;
    if (m_onDisk && !writeMeta("untold", 0))
        failed(sqlite3_errcode(m_db));
    m_dirty = true;
    return n;
}

void MessageQueue::sync() {
    if (!m_db)
        return;
    // What the broker has not acknowledged within the second goes to the
    // disk.
    if (!flushPending())
        return;
    if (!commitRemoved() && !failed(sqlite3_errcode(m_db)))
        return;
    if (!m_onDisk)
        return;
    // A drained queue gives back what it took at its fullest.
    if (m_count == 0 && m_grown) {
        m_grown = false;
        Query free(m_db, "PRAGMA freelist_count");
        if (free.step() == SQLITE_ROW && free.integer(0) > FreePagesKept)
            exec("PRAGMA incremental_vacuum");
    }
    // Synced when something waits for the broker: what it has is not worth
    // an fsync (should a power cut bring some of it back, it goes out
    // again). With the broker keeping pace, that is seldom.
    bool needed = m_dirty && size() > 0;
    if (m_next + Reserve / 2 > m_reserved) {
        m_reserved = m_next + Reserve;
        if (!writeMeta("reserved", m_reserved)) {
            failed(sqlite3_errcode(m_db));
            return;
        }
        needed = true;
    }
    if (!needed)
        return;
    const int rc =
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        failed(rc);
        return;
    }
    m_dirty = false;
}

void MessageQueue::close() {
    m_syncTimer.stop();
    if (!m_db)
        return;
    flushPending();
    m_behind = false;
    commitRemoved();
    if (m_onDisk) {
        // Everything known exactly: the next run goes on from here.
        if (sqlite3_step(m_begin) == SQLITE_DONE) {
            sqlite3_reset(m_begin);
            if (writeMeta("next", m_next) && writeMeta("reserved", m_next) &&
                writeMeta("clean", 1) && writeMeta("behind", 0) &&
                sqlite3_step(m_commit) == SQLITE_DONE) {
                sqlite3_reset(m_commit);
            } else {
                sqlite3_reset(m_commit);
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
        sqlite3_reset(m_begin);
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    closeDb();
}

} // namespace qrx::poll
