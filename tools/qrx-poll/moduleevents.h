#pragma once

#include "controllers/eventtracker.h"
#include "controllers/statereads.h"
#include "tools/qrx-poll/polloptions.h"
#include "tools/qrx-poll/staterecords.h"

#include <QFile>
#include <QObject>

#include <functional>
#include <map>

namespace qrx::poll {
class MqttPublisher;

// Where the modules' states and events go: the EventTracker fed with every
// state read and every loss and return of a module; each event to standard
// output in text records, to the events file (CSV) and to the broker
// (<prefix>/<line>/<address>/event); each changed state retained on
// <prefix>/<line>/<address>/state, and in text records the outputs and
// enables that changed.
class ModuleEvents final : public QObject {
    Q_OBJECT
public:
    using Print = std::function<void(const QString&)>;

    // `mqtt` may be null; `print` writes one line to standard output.
    ModuleEvents(Format format, MqttPublisher* mqtt, Print print, QObject* parent = nullptr);

    // Appends to `path` (CSV, with its header when the file is new or
    // empty); the reason when it cannot be opened. With `commandColumns`
    // (the plant may write), a new file has the two columns of commands
    // besides (value, reason); a file begun with them keeps them, one
    // begun without them stays so (`note` then says that the commands'
    // values and reasons are left out).
    QString openEventsFile(const QString& path, bool commandColumns = false,
                           QString* note = nullptr);
    // Closes the events file.
    void close();
    // Which modules' states and events go to the broker (all unless set):
    // those the poller speaks for (InstanceTopics).
    void setBrokerFilter(std::function<bool(const QString& line, quint8 address)> filter) {
        m_brokerFilter = std::move(filter);
    }

    void stateRead(const StateReading& state);
    void communication(const QDateTime& time, const QString& line, quint8 address, bool online);
    // A command of the plant: to standard output in text records, to the
    // events file and to the broker, as the other events.
    void command(const CommandEvent& event);
    // A module's set temperatures as JSON writes them (8, "null" while
    // unknown), read at `time`: its state carries them from now on,
    // published again now when they changed (with that time).
    void setpoints(const QDateTime& time, const QString& line, quint8 address,
                   const QList<QByteArray>& values);

    quint64 eventCount() const { return m_tracker.eventCount() + m_commands; }
    const EventTracker& tracker() const { return m_tracker; }

Q_SIGNALS:
    // A write to the events file failed (said once).
    void failed(const QString& text);

private:
    void onEvent(const ModuleEvent& event);
    void writeRow(const QString& row);
    void publishState(const StateReading& state);

    Format m_format;
    MqttPublisher* m_mqtt;
    std::function<bool(const QString&, quint8)> m_brokerFilter;
    Print m_print;
    EventTracker m_tracker;
    QFile m_file;
    bool m_fileFailed = false;
    bool m_commandColumns = false; // the file has the columns of commands
    quint64 m_commands = 0;
    std::map<std::pair<QString, quint8>, DiscreteState> m_last;
    std::map<std::pair<QString, quint8>, StateReading> m_lastRead;
    std::map<std::pair<QString, quint8>, QList<QByteArray>> m_setpoints;
};

} // namespace qrx::poll
