#pragma once

#include "controllers/eventtracker.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>

#include <vector>

namespace qrx {
class Clock;

// The states an operator knows from plant alarm lists: an alarm that is
// active and not yet acknowledged, active and acknowledged, returned to
// normal but not yet acknowledged, and over (returned and acknowledged).
enum class AlarmState { ActiveUnacknowledged, ActiveAcknowledged, ReturnedUnacknowledged, Normal };

// "报警未确认", "报警已确认", "已恢复未确认", "已恢复".
QString alarmStateText(AlarmState state);

// One line of the journal: one change of a condition (an event), the alarm
// it belongs to (from its raise to its return) whose state it shows, and
// the alarm point it is a change of.
struct AlarmEntry {
    ModuleEvent event;
    int alarm = -1;       // index of its alarm
    int point = -1;       // index of its alarm point
    bool chatter = false; // its channel changed more than 3 times within a minute up to it
};

// One alarm: a condition of a module from the event that raised it to the
// one that cleared it, and when it was acknowledged.
struct Alarm {
    ModuleEvent raised; // time invalid when the list began with its return
    QDateTime returnedAt;
    QDateTime acknowledgedAt;
    int point = -1;
    bool active() const { return !returnedAt.isValid(); }
    bool acknowledged() const { return acknowledgedAt.isValid(); }
    AlarmState state() const;
};

// An alarm point: one condition of one module (its line, address, kind and
// channel), however often it came and went. Its state is the state of its
// alarms taken together: active while its latest alarm is, unacknowledged
// while any of them is; acknowledging the point acknowledges them all.
struct AlarmPoint {
    ModuleEvent condition;    // the point's first event (its line, address, kind, channel)
    QDateTime first;          // its first event
    QDateTime last;           // its latest event
    QDateTime acknowledgedAt; // its latest acknowledgement
    int changes = 0;          // its events
    int unacknowledged = 0;   // its alarms not yet acknowledged
    bool active = false;
    bool chatter = false; // one of its events was chatter
    bool sounded = false; // its sound was given since its last acknowledgement
    AlarmState state() const;
};

// "报警记录": the events of the modules' conditions as an alarm list: the
// journal (each change one line, each alarm with its state) and the alarm
// points (one per condition of a module, with its state, first and latest
// time and how often it changed); acknowledging, once per point; the count
// of active and unacknowledged points; a channel that chatters; the sound of
// a new alarm; and the day's file. Each event and each acknowledgement is appended to a CSV file of
// the day in `folder` as it happens, and flushed to the system at once, so that a program that dies
// loses nothing it has shown. A log opened from an earlier day's file is read-only.
class AlarmLog final : public QObject {
    Q_OBJECT
public:
    // Events of one channel within this span, more than ChatterChanges of them, are chatter.
    static constexpr qint64 ChatterSpanMs = 60000;
    static constexpr int ChatterChanges = 3;
    // Alarms within this span of the last sound make no sound of their own.
    static constexpr qint64 SoundGapMs = 1000;

    // `folder` empty: no file is written.
    AlarmLog(Clock& clock, const QString& folder, QObject* parent = nullptr);
    ~AlarmLog() override;

    // The folder of the daily files in the user's data folder.
    static QString defaultFolder();
    // The day's file in `folder`: "events-2026-12-13.csv".
    static QString dayFile(const QString& folder, const QDate& day);
    // The days that have a file in `folder`, newest first.
    static QList<QDate> days(const QString& folder);
    // Reads a day's file into a read-only log; false with a message for a
    // file that cannot be read (lines that are not events are skipped and
    // counted in `skipped`).
    bool load(const QString& path, QString* error, int* skipped = nullptr);

    const QString& folder() const { return m_folder; }
    bool readOnly() const { return m_readOnly; }
    // The file that takes the events of today (or was loaded).
    QString currentFile() const { return m_file.fileName(); }

    // A new event: a line of the list and of the day's file.
    void add(const ModuleEvent& event);

    int count() const { return int(m_entries.size()); }
    // Oldest first; the list shows them newest first.
    const AlarmEntry& entry(int index) const { return m_entries[size_t(index)]; }
    const Alarm& alarm(int index) const { return m_alarms[size_t(index)]; }
    AlarmState state(int entry) const { return alarm(this->entry(entry).alarm).state(); }

    // The alarm points in the order they first changed.
    int pointCount() const { return int(m_points.size()); }
    const AlarmPoint& point(int index) const { return m_points[size_t(index)]; }

    // Acknowledges the points of these entries: every alarm of each point
    // not yet acknowledged. Returns how many points that acknowledged.
    int acknowledge(const QList<int>& entries);
    int acknowledgePoints(const QList<int>& points);
    int acknowledgeAll();

    // Points active, and points with an alarm not yet acknowledged.
    int activeCount() const;
    int unacknowledgedCount() const;

    // A new alarm of a point that was not waiting for its acknowledgement
    // asks for a short sound, once: not again for that point until it is
    // acknowledged, nor for alarms within a second of the last sound, nor
    // while muted.
    void setMuted(bool muted) { m_muted = muted; }
    bool muted() const { return m_muted; }

    // The list as it is shown (entries in this order) as CSV; an empty text
    // or why it could not be written.
    QString exportCsv(const QString& path, const QList<int>& entries) const;
    // The points as shown (in this order) as CSV, the same way.
    QString exportPointsCsv(const QString& path, const QList<int>& points) const;

    // A last file error, said once when it happens (empty when none).
    const QString& fileError() const { return m_fileError; }

Q_SIGNALS:
    void added(int entry);
    // The states of these entries changed (acknowledged, or their alarm returned).
    void statesChanged(const QList<int>& entries);
    // A point seen for the first time, and a point whose state, times or
    // count changed; `raised` when an alarm of it came.
    void pointAdded(int point);
    void pointChanged(int point, bool raised);
    void countsChanged(int active, int unacknowledged);
    // A new alarm to be heard (see setMuted).
    void soundWanted();
    // The day's file could not be written: said once until it works again.
    void fileFailed(const QString& message);

private:
    int alarmFor(const ModuleEvent& event) const;
    int pointFor(const ModuleEvent& event);
    void acknowledgeAlarm(int alarm, const QDateTime& at);
    void take(const ModuleEvent& event, bool write);
    void write(const QByteArray& line, const QDate& day);
    QList<int> entriesOf(const QList<int>& alarms) const;

    Clock& m_clock;
    QString m_folder;
    bool m_readOnly = false;
    std::vector<AlarmEntry> m_entries;
    std::vector<Alarm> m_alarms;
    std::vector<AlarmPoint> m_points;
    bool m_muted = false;
    QDateTime m_soundedAt;
    QFile m_file;
    QDate m_fileDay;
    QString m_fileError;
};

// A file line of an event or an acknowledgement, and the header.
QByteArray alarmFileHeader();
QByteArray alarmFileLine(const ModuleEvent& event, const QDateTime& acknowledgedAt);

} // namespace qrx
