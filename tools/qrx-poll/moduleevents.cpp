/*
 * Fans each module's readings out to standard output, a CSV events file and the MQTT publisher.
 * Every state read and every loss or return of a module goes to the EventTracker, whose events
 * come back through onEvent. Per line and address, the last state and last reading are remembered.
 * A changed state is printed as a difference in text records and published, carrying any set
 * temperatures stored by setpoints. openEventsFile must run before rows reach the file. The first
 * failed write stops all later rows and emits failed.
 */
#include "tools/qrx-poll/moduleevents.h"

#include "tools/qrx-poll/mqttpublisher.h"

namespace qrx::poll {

ModuleEvents::ModuleEvents(Format format, MqttPublisher* mqtt, Print print, QObject* parent)
    : QObject(parent), m_format(format), m_mqtt(mqtt), m_print(std::move(print)) {
    // Tracker events reach the file, output and broker only through this connection.
    connect(&m_tracker, &EventTracker::event, this, &ModuleEvents::onEvent);
}

// The existing header is read through a separate read-only handle, because m_file is opened
// append-only and cannot read it. Returns an empty string on success.
QString ModuleEvents::openEventsFile(const QString& path, bool commandColumns, QString* note) {
    // The header of a file begun earlier says its columns.
    QString header;
    {
        QFile earlier(path);
        if (earlier.open(QIODevice::ReadOnly))
            header = QString::fromUtf8(earlier.readLine()).trimmed();
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return QStringLiteral("无法打开事件文件 %1：%2").arg(path, m_file.errorString());
    // Only a new or empty file takes its column layout from the argument. A file with content
    // keeps the layout its first line shows. For example, a file begun with the six-column header
    // stays at six columns even when commandColumns is true.
    if (m_file.size() == 0) {
        m_commandColumns = commandColumns;
        m_file.write(
            ((commandColumns ? eventCsvHeaderWithCommands() : eventCsvHeader()) + QLatin1Char('\n'))
                .toUtf8());
    } else {
        m_commandColumns = header == eventCsvHeaderWithCommands();
        if (commandColumns && !m_commandColumns && note)
            *note = QStringLiteral("事件文件 %1 是六列的格式：写入命令的值和原因不记入其中"
                                   "（换一个新文件即有 value、reason 两列）")
                        .arg(path);
    }
    return {};
}

void ModuleEvents::close() {
    m_file.close();
}

// The tracker sees every reading, changed or not. m_lastRead is overwritten every time, so
// setpoints can republish the newest reading.
void ModuleEvents::stateRead(const StateReading& s) {
    m_tracker.update(s.time, s.line, s.address, s.values, s.inputsRead);
    const auto key = std::make_pair(s.line, s.address);
    m_lastRead[key] = s;
    const auto last = m_last.find(key);
    // A module seen for the first time counts as changed. It is published, but not printed,
    // because there is no earlier state to compare against.
    const bool changed = last == m_last.end() || !(last->second == s.state);
    if (!changed)
        return;
    if (m_format == Format::Text && last != m_last.end()) {
        const QString text = stateChangeText(last->second, s.state);
        if (!text.isEmpty())
            m_print(textPrefix(s.time, s.line, s.address) + QStringLiteral("  ") + text);
    }
    m_last[key] = s.state;
    publishState(s);
}

void ModuleEvents::publishState(const StateReading& s) {
    if (!m_mqtt || (m_brokerFilter && !m_brokerFilter(s.line, s.address)))
        return;
    const auto setpoints = m_setpoints.find(std::make_pair(s.line, s.address));
    m_mqtt->publishState(s.line, s.address,
                         setpoints == m_setpoints.end() ? stateJson(s)
                                                        : stateJson(s, setpoints->second));
}

void ModuleEvents::setpoints(const QDateTime& time, const QString& line, quint8 address,
                             const QList<QByteArray>& values) {
    const auto key = std::make_pair(line, address);
    // operator[] inserts an empty list for a new module. So an empty first list equals it and
    // returns without republishing.
    QList<QByteArray>& known = m_setpoints[key];
    if (known == values)
        return;
    known = values;
    // Published with the state, once there is one.
    const auto last = m_lastRead.find(key);
    // Nothing is published before the module's first state read. Once one exists, m_last holds the
    // matching state, because stateRead stores both maps together.
    if (last != m_lastRead.end()) {
        StateReading s = last->second;
        s.time = time;
        s.state = m_last[key];
        publishState(s);
    }
}

void ModuleEvents::command(const CommandEvent& e) {
    // Counted here because the tracker never sees commands; eventCount adds the two.
    ++m_commands;
    if (m_format == Format::Text)
        m_print(eventText(e));
    writeRow(eventCsv(e, m_commandColumns));
    // Answered by this poller (PlantCommands chose), so its event too.
    if (m_mqtt)
        m_mqtt->publishEvent(e.line, e.address, eventJson(e));
}

void ModuleEvents::writeRow(const QString& row) {
    if (!m_file.isOpen() || m_fileFailed)
        return;
    const QByteArray line = (row + QLatin1Char('\n')).toUtf8();
    // A short write counts as a failure. m_fileFailed then blocks every later row, so failed is
    // emitted only once.
    if (m_file.write(line) != line.size()) {
        m_fileFailed = true;
        Q_EMIT failed(QStringLiteral("写事件文件 %1 失败：%2，已停止记录事件")
                          .arg(m_file.fileName(), m_file.errorString()));
    }
}

void ModuleEvents::communication(const QDateTime& time, const QString& line, quint8 address,
                                 bool online) {
    m_tracker.communication(time, line, address, online);
}

void ModuleEvents::onEvent(const ModuleEvent& e) {
    if (m_format == Format::Text)
        m_print(eventText(e));
    // The columns of commands stay empty.
    writeRow(m_commandColumns ? eventCsv(e) + QStringLiteral(",,") : eventCsv(e));
    if (m_mqtt && (!m_brokerFilter || m_brokerFilter(e.line, e.address)))
        m_mqtt->publishEvent(e.line, e.address, eventJson(e));
}

} // namespace qrx::poll
