/*
 * Keeps an alarm list built from module events, and writes each event and acknowledgement as a CSV
 * line to a file per day. add() passes each event to take(), which records three things: a journal
 * entry, the alarm that runs from raise to return, and the alarm point (one per line, address,
 * kind and channel). It then judges chatter and sound, writes the file line and emits signals.
 * Acknowledgement works per point and writes one line for each alarm it acknowledges. load()
 * replays a day's file through take() without writing anything, matches acknowledgement lines to
 * their raises and leaves the log read-only. cell() and cells() quote and split cells so that
 * written lines read back the same.
 */
#include "controllers/alarmlog.h"

#include "errors/causes.h"
#include "errors/files.h"
#include "model/clock.h"
#include "model/trendexport.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

namespace qrx {

namespace {

const char* const FilePrefix = "events-";

// A CSV cell: quoted when it holds a comma, a quote or a line end.
QByteArray cell(const QString& text) {
    // The test runs on the UTF-8 bytes. All four characters are ASCII, so it gives the same answer
    // as a test on the characters.
    QByteArray b = text.toUtf8();
    if (!b.contains(',') && !b.contains('"') && !b.contains('\n') && !b.contains('\r'))
        return b;
    // Quotes inside are doubled, then the whole cell is wrapped: a"b becomes "a""b".
    b.replace("\"", "\"\"");
    return '"' + b + '"';
}

// The cells of one CSV line (quoted cells as cell() writes them).
QStringList cells(const QString& line) {
    QStringList out;
    QString current;
    bool quoted = false;
    // Traced on "a,b",c: the comma inside the quotes is kept, giving a,b and c; "x""y" gives x"y.
    // A quote in the middle of an unquoted cell also starts quoting.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                current += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            out << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last cell is added even when empty, so an event line ending in a comma still gives seven
    // cells.
    out << current;
    return out;
}

QString timeCell(const QDateTime& t) {
    // An invalid time, such as that of a raise that was never seen, gives an empty cell.
    return t.isValid() ? trendCsvTime(t.toMSecsSinceEpoch()) : QString();
}

// This is the inverse of eventKindName over the four kinds. An unknown name gives nullopt, and
// load() then counts the line as bad.
std::optional<ModuleEvent::Kind> kindNamed(const QString& name) {
    for (auto k : {ModuleEvent::Kind::UpperAlarm, ModuleEvent::Kind::LowerAlarm,
                   ModuleEvent::Kind::Input, ModuleEvent::Kind::Communication})
        if (eventKindName(k) == name)
            return k;
    return std::nullopt;
}

bool sameCondition(const ModuleEvent& a, const ModuleEvent& b) {
    // Time and raised are left out, so the raise and the return of the same condition match each
    // other.
    return a.address == b.address && a.kind == b.kind && a.channel == b.channel && a.line == b.line;
}

} // namespace

QString alarmStateText(AlarmState state) {
    switch (state) {
    case AlarmState::ActiveUnacknowledged:
        return QStringLiteral("报警未确认");
    case AlarmState::ActiveAcknowledged:
        return QStringLiteral("报警已确认");
    case AlarmState::ReturnedUnacknowledged:
        return QStringLiteral("已恢复未确认");
    case AlarmState::Normal:
        // Normal falls through to the text after the switch.
        break;
    }
    return QStringLiteral("已恢复");
}

AlarmState Alarm::state() const {
    if (active())
        return acknowledged() ? AlarmState::ActiveAcknowledged : AlarmState::ActiveUnacknowledged;
    // A returned alarm counts as Normal only after it has been acknowledged.
    return acknowledged() ? AlarmState::Normal : AlarmState::ReturnedUnacknowledged;
}

AlarmState AlarmPoint::state() const {
    if (active)
        return unacknowledged > 0 ? AlarmState::ActiveUnacknowledged
                                  : AlarmState::ActiveAcknowledged;
    return unacknowledged > 0 ? AlarmState::ReturnedUnacknowledged : AlarmState::Normal;
}

QByteArray alarmFileHeader() {
    return "time,line,address,channel,kind,state,acknowledged\r\n";
}

QByteArray alarmFileLine(const ModuleEvent& e, const QDateTime& acknowledgedAt) {
    QByteArray b;
    b += cell(timeCell(e.time)) + ',' + cell(e.line) + ',' + QByteArray::number(e.address) + ',';
    if (e.channel >= 0)
        b += QByteArray::number(e.channel);
    // The kind and state names are written unquoted. The channel cell before them is empty when
    // the channel is -1.
    b += ',' + eventKindName(e.kind).toLatin1() + ',' + eventStateName(e.raised).toLatin1() + ',';
    b += cell(timeCell(acknowledgedAt)) + "\r\n";
    return b;
}

AlarmLog::AlarmLog(Clock& clock, const QString& folder, QObject* parent)
    : QObject(parent), m_clock(clock), m_folder(folder) {}

AlarmLog::~AlarmLog() = default;

QString AlarmLog::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/events");
}

QString AlarmLog::dayFile(const QString& folder, const QDate& day) {
    return QDir(folder).filePath(QLatin1String(FilePrefix) +
                                 day.toString(QStringLiteral("yyyy-MM-dd")) +
                                 QStringLiteral(".csv"));
}

QList<QDate> AlarmLog::days(const QString& folder) {
    // The wildcard below also admits names such as events-x.csv. This pattern and the date parse
    // drop those.
    static const QRegularExpression name(QStringLiteral("^events-(\\d{4}-\\d{2}-\\d{2})\\.csv$"));
    QList<QDate> out;
    for (const QString& f : QDir(folder).entryList({QStringLiteral("events-*.csv")}, QDir::Files)) {
        const auto m = name.match(f);
        const QDate d =
            m.hasMatch() ? QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd")) : QDate();
        if (d.isValid())
            out << d;
    }
    std::sort(out.begin(), out.end(), std::greater<>());
    return out;
}

bool AlarmLog::load(const QString& path, QString* error, int* skipped) {
    // This is set before the open, so a log whose load failed is still read-only.
    m_readOnly = true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = errors::cannotReadAlarmFile(path, errors::forFile(f));
        return false;
    }
    // The file is named but not opened, so currentFile() reports it. The replay calls take() with
    // writing off, so nothing is appended to it.
    m_file.setFileName(path);
    int bad = 0;
    bool first = true;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        // Only the very first line may be the header. std::exchange clears the flag whether or not
        // it was one.
        if (std::exchange(first, false) && line.startsWith(QStringLiteral("time,")))
            continue;
        if (line.isEmpty())
            continue;
        const QStringList c = cells(line);
        ModuleEvent e;
        bool ok = c.size() == 7;
        if (ok) {
            e.time = QDateTime::fromString(c[0], Qt::ISODateWithMs);
            e.line = c[1];
            const int address = c[2].toInt(&ok);
            // The address is stored truncated before the range check, but an out-of-range value
            // then makes the line bad.
            e.address = quint8(address);
            ok = ok && address >= 0 && address <= 255 && e.time.isValid();
            e.channel = c[3].isEmpty() ? -1 : c[3].toInt();
            const auto kind = kindNamed(c[4]);
            ok = ok && kind && (c[5] == eventStateName(true) || c[5] == eventStateName(false));
            if (kind)
                e.kind = *kind;
            e.raised = c[5] == eventStateName(true);
        }
        if (!ok) {
            ++bad;
            continue;
        }
        // An empty seventh cell marks an event line. It is replayed without writing and without
        // sound.
        if (c[6].isEmpty()) {
            take(e, false);
            continue;
        }
        // An acknowledgement: the alarm raised by that event.
        const QDateTime at = QDateTime::fromString(c[6], Qt::ISODateWithMs);
        // An acknowledgement line repeats its raising event. Every unacknowledged alarm with the
        // same raise time and condition takes the time from the seventh cell. This works because
        // the raise line always comes earlier in the file.
        for (size_t i = 0; i < m_alarms.size(); ++i) {
            const Alarm& a = m_alarms[i];
            if (a.raised.time == e.time && sameCondition(a.raised, e) && !a.acknowledged())
                acknowledgeAlarm(int(i), at);
        }
    }
    if (skipped)
        *skipped = bad;
    // One count signal is sent for the whole file, besides those that take() sent line by line.
    Q_EMIT countsChanged(activeCount(), unacknowledgedCount());
    return true;
}

int AlarmLog::alarmFor(const ModuleEvent& e) const {
    // The search runs newest first, so it finds the latest active alarm of the condition, or -1.
    for (int i = int(m_alarms.size()) - 1; i >= 0; --i)
        if (m_alarms[size_t(i)].active() && sameCondition(m_alarms[size_t(i)].raised, e))
            return i;
    return -1;
}

int AlarmLog::pointFor(const ModuleEvent& e) {
    for (int i = int(m_points.size()) - 1; i >= 0; --i)
        if (sameCondition(m_points[size_t(i)].condition, e))
            return i;
    AlarmPoint p;
    p.condition = e;
    // A point is created on its first event, even a return. Its condition is stored as a raise.
    // Points are only ever appended, so indices stay valid.
    p.condition.raised = true;
    m_points.push_back(p);
    return int(m_points.size()) - 1;
}

void AlarmLog::add(const ModuleEvent& event) {
    if (m_readOnly)
        return;
    take(event, true);
}

void AlarmLog::take(const ModuleEvent& e, bool writeIt) {
    AlarmEntry entry;
    entry.event = e;
    // The size before pointFor() tells whether a new point was appended, which decides between
    // pointAdded and pointChanged.
    const int pointsBefore = pointCount();
    entry.point = pointFor(e);
    AlarmPoint& point = m_points[size_t(entry.point)];
    QList<int> returned;
    if (e.raised) {
        Alarm a;
        a.raised = e;
        a.point = entry.point;
        m_alarms.push_back(a);
        entry.alarm = int(m_alarms.size()) - 1;
        point.active = true;
        ++point.unacknowledged;
    } else if (const int i = alarmFor(e); i >= 0) {
        m_alarms[size_t(i)].returnedAt = e.time;
        entry.alarm = i;
        returned << i;
        point.active = false;
    } else {
        // A return whose raise is not in the list: nothing to acknowledge.
        Alarm a;
        a.raised = e;
        a.raised.time = QDateTime();
        a.raised.raised = true;
        a.returnedAt = e.time;
        a.acknowledgedAt = e.time;
        a.point = entry.point;
        m_alarms.push_back(a);
        entry.alarm = int(m_alarms.size()) - 1;
        point.active = false;
    }
    // Chatter: more than ChatterChanges changes of this channel within the span up to this one.
    int changes = 1;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->event.time.msecsTo(e.time) >= ChatterSpanMs)
            break;
        if (sameCondition(it->event, e))
            ++changes;
    }
    entry.chatter = changes > ChatterChanges;
    if (!point.first.isValid())
        point.first = e.time;
    point.last = e.time;
    ++point.changes;
    point.chatter = point.chatter || entry.chatter;
    // Heard once, until the point is acknowledged; alarms coming together
    // make one sound.
    bool sound = false;
    if (e.raised && writeIt && !point.sounded) {
        // The flag is set even when muted or inside the gap, so the point stays silent until it is
        // acknowledged.
        point.sounded = true;
        const bool soundedJustNow =
            m_soundedAt.isValid() && qAbs(m_soundedAt.msecsTo(e.time)) < SoundGapMs;
        if (!m_muted && !soundedJustNow) {
            m_soundedAt = e.time;
            sound = true;
        }
    }
    m_entries.push_back(entry);
    if (writeIt)
        write(alarmFileLine(e, QDateTime()), e.time.date());
    // The new entry is the last one.
    Q_EMIT added(count() - 1);
    // This covers every entry of the returned alarm, its raise as well as its return.
    if (!returned.isEmpty())
        Q_EMIT statesChanged(entriesOf(returned));
    if (pointCount() > pointsBefore)
        Q_EMIT pointAdded(entry.point);
    else
        Q_EMIT pointChanged(entry.point, e.raised);
    Q_EMIT countsChanged(activeCount(), unacknowledgedCount());
    if (sound)
        Q_EMIT soundWanted();
}

QList<int> AlarmLog::entriesOf(const QList<int>& alarms) const {
    // A set makes lookup quick; the result stays in entry order.
    const QSet<int> wanted(alarms.begin(), alarms.end());
    QList<int> out;
    for (int i = 0; i < count(); ++i)
        if (wanted.contains(m_entries[size_t(i)].alarm))
            out << i;
    return out;
}

void AlarmLog::acknowledgeAlarm(int alarm, const QDateTime& at) {
    Alarm& a = m_alarms[size_t(alarm)];
    a.acknowledgedAt = at;
    AlarmPoint& p = m_points[size_t(a.point)];
    p.acknowledgedAt = at;
    // The count never goes below zero. At zero the point may sound again on its next raise.
    if (p.unacknowledged > 0)
        --p.unacknowledged;
    if (p.unacknowledged == 0)
        p.sounded = false;
}

int AlarmLog::acknowledge(const QList<int>& entries) {
    QList<int> points;
    for (int e : entries)
        if (e >= 0 && e < count())
            points << m_entries[size_t(e)].point;
    return acknowledgePoints(points);
}

int AlarmLog::acknowledgePoints(const QList<int>& points) {
    if (m_readOnly)
        return 0;
    QSet<int> wanted;
    // Indices out of range, duplicates and points with nothing to acknowledge are dropped. The
    // return value counts the distinct points that remain.
    for (int p : points)
        if (p >= 0 && p < pointCount() && m_points[size_t(p)].unacknowledged > 0)
            wanted.insert(p);
    if (wanted.isEmpty())
        return 0;
    // One time stamp serves every alarm acknowledged in this call.
    const QDateTime now = m_clock.now();
    // Every alarm of the points, each with its own line in the file.
    QList<int> done;
    for (int i = 0; i < int(m_alarms.size()); ++i) {
        const Alarm& a = m_alarms[size_t(i)];
        if (a.acknowledged() || !wanted.contains(a.point))
            continue;
        acknowledgeAlarm(i, now);
        done << i;
        // The line goes to the file of the alarm's raise day, so write() may switch files. Alarms
        // without a raise time are already acknowledged and never get here.
        write(alarmFileLine(a.raised, now), a.raised.time.date());
    }
    Q_EMIT statesChanged(entriesOf(done));
    QList<int> sorted(wanted.begin(), wanted.end());
    // Sorting gives the pointChanged signals a fixed order.
    std::sort(sorted.begin(), sorted.end());
    for (int p : sorted)
        Q_EMIT pointChanged(p, false);
    Q_EMIT countsChanged(activeCount(), unacknowledgedCount());
    return int(sorted.size());
}

int AlarmLog::acknowledgeAll() {
    QList<int> all;
    for (int i = 0; i < pointCount(); ++i)
        all << i;
    return acknowledgePoints(all);
}

int AlarmLog::activeCount() const {
    int n = 0;
    for (const AlarmPoint& p : m_points)
        n += p.active ? 1 : 0;
    return n;
}

int AlarmLog::unacknowledgedCount() const {
    int n = 0;
    for (const AlarmPoint& p : m_points)
        n += p.unacknowledged > 0 ? 1 : 0;
    return n;
}

void AlarmLog::write(const QByteArray& line, const QDate& day) {
    if (m_folder.isEmpty())
        return;
    QString problem;
    // The file is reopened when the day changes. Acknowledging yesterday's alarm writes to
    // yesterday's file, and the next event of today reopens today's file.
    if (!m_file.isOpen() || m_fileDay != day) {
        m_file.close();
        m_fileDay = day;
        if (!QDir().mkpath(m_folder)) {
            problem = errors::folderNotMade();
        } else {
            m_file.setFileName(dayFile(m_folder, day));
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
                problem = errors::forFile(m_file);
            else if (m_file.size() == 0 && m_file.write(alarmFileHeader()) < 0)
                problem = errors::forFile(m_file);
        }
    }
    // Flushed at once: what the list shows is in the file should the program die.
    if (problem.isEmpty() && (m_file.write(line) != line.size() || !m_file.flush()))
        problem = errors::forFile(m_file);
    if (problem.isEmpty()) {
        m_fileError.clear();
        return;
    }
    // Closing after a failure makes the next write try to open the file again.
    m_file.close();
    const QString message = errors::cannotWriteAlarmFile(dayFile(m_folder, day), problem);
    // A repeated message is not emitted again. Success clears it, so a later failure is reported
    // anew.
    if (message == m_fileError)
        return;
    m_fileError = message;
    Q_EMIT fileFailed(message);
}

QString AlarmLog::exportCsv(const QString& path, const QList<int>& entries) const {
    // QSaveFile replaces the target only on commit, so a failed export leaves any existing file
    // untouched.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return errors::cannotWriteFile(path, errors::forFile(f));
    QByteArray text = "time,line,address,channel,kind,state,alarm_state,chatter,acknowledged\r\n";
    for (int i : entries) {
        if (i < 0 || i >= count())
            continue;
        const AlarmEntry& e = m_entries[size_t(i)];
        const Alarm& a = m_alarms[size_t(e.alarm)];
        QByteArray line = alarmFileLine(e.event, QDateTime());
        // This removes the trailing ",\r\n". Each appended cell brings its own leading comma.
        line.chop(3); // the empty acknowledgement and the line end
        line += ',' + cell(alarmStateText(a.state())) + ',' + (e.chatter ? "1" : "0") + ',' +
                cell(timeCell(a.raised.time.isValid() ? a.acknowledgedAt : QDateTime())) + "\r\n";
        text += line;
    }
    if (f.write(text) != text.size() || !f.commit())
        return errors::cannotWriteFile(path, errors::forFile(f));
    return {};
}

QString AlarmLog::exportPointsCsv(const QString& path, const QList<int>& points) const {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return errors::cannotWriteFile(path, errors::forFile(f));
    QByteArray text = "line,address,channel,kind,alarm_state,first,last,changes,chatter,"
                      "acknowledged\r\n";
    for (int i : points) {
        if (i < 0 || i >= pointCount())
            continue;
        const AlarmPoint& p = m_points[size_t(i)];
        const ModuleEvent& c = p.condition;
        // As in the journal, the channel cell is empty when the channel is -1.
        text += cell(c.line) + ',' + QByteArray::number(c.address) + ',';
        if (c.channel >= 0)
            text += QByteArray::number(c.channel);
        text += ',' + eventKindName(c.kind).toLatin1() + ',' + cell(alarmStateText(p.state())) +
                ',' + cell(timeCell(p.first)) + ',' + cell(timeCell(p.last)) + ',' +
                QByteArray::number(p.changes) + ',' + (p.chatter ? "1" : "0") + ',' +
                cell(timeCell(p.acknowledgedAt)) + "\r\n";
    }
    if (f.write(text) != text.size() || !f.commit())
        return errors::cannotWriteFile(path, errors::forFile(f));
    return {};
}

} // namespace qrx
