#include "tools/qrx-poll/moduleevents.h"

#include "tools/qrx-poll/mqttpublisher.h"
#include "tools/qrx-poll/staterecords.h"

namespace qrx::poll {

ModuleEvents::ModuleEvents(Format format, MqttPublisher* mqtt, Print print, QObject* parent)
    : QObject(parent), m_format(format), m_mqtt(mqtt), m_print(std::move(print)) {
    connect(&m_tracker, &EventTracker::event, this, &ModuleEvents::onEvent);
}

QString ModuleEvents::openEventsFile(const QString& path) {
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return QStringLiteral("无法打开事件文件 %1：%2").arg(path, m_file.errorString());
    if (m_file.size() == 0)
        m_file.write((eventCsvHeader() + QLatin1Char('\n')).toUtf8());
    return {};
}

void ModuleEvents::close() {
    m_file.close();
}

void ModuleEvents::stateRead(const StateReading& s) {
    m_tracker.update(s.time, s.line, s.address, s.values, s.inputsRead);
    const auto key = std::make_pair(s.line, s.address);
    const auto last = m_last.find(key);
    const bool changed = last == m_last.end() || !(last->second == s.state);
    if (!changed)
        return;
    if (m_format == Format::Text && last != m_last.end()) {
        const QString text = stateChangeText(last->second, s.state);
        if (!text.isEmpty())
            m_print(textPrefix(s.time, s.line, s.address) + QStringLiteral("  ") + text);
    }
    m_last[key] = s.state;
    if (m_mqtt && (!m_brokerFilter || m_brokerFilter(s.line, s.address)))
        m_mqtt->publishState(s.line, s.address, stateJson(s));
}

void ModuleEvents::communication(const QDateTime& time, const QString& line, quint8 address,
                                 bool online) {
    m_tracker.communication(time, line, address, online);
}

void ModuleEvents::onEvent(const ModuleEvent& e) {
    if (m_format == Format::Text)
        m_print(eventText(e));
    if (m_file.isOpen() && !m_fileFailed) {
        const QByteArray line = (eventCsv(e) + QLatin1Char('\n')).toUtf8();
        if (m_file.write(line) != line.size()) {
            m_fileFailed = true;
            Q_EMIT failed(QStringLiteral("写事件文件 %1 失败：%2，已停止记录事件")
                              .arg(m_file.fileName(), m_file.errorString()));
        }
    }
    if (m_mqtt && (!m_brokerFilter || m_brokerFilter(e.line, e.address)))
        m_mqtt->publishEvent(e.line, e.address, eventJson(e));
}

} // namespace qrx::poll
