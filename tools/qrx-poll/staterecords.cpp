/*
 * Writes the modules' discrete state and their events as JSON, CSV and Chinese text records. JSON
 * is put together by hand so the fields keep their documented order, and text values are quoted
 * through Qt's JSON writer. CSV state fields are strings of 0 and 1 in channel order. Command
 * events follow the layout of module events with value, reason and topic added, and the text
 * records of both kinds begin with textPrefix().
 */
#include "tools/qrx-poll/staterecords.h"

#include "tools/qrx-poll/records.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <map>

namespace qrx::poll {

namespace {

// Writes a one-element array compactly, such as ["x"], and drops its first and last byte, the
// brackets, leaving the string with its quotes and escapes.
QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Any nonzero byte counts as 1: {1,0,5} gives [1,0,1].
template <size_t N> QByteArray jsonBits(const std::array<quint8, N>& bits) {
    QByteArray out = "[";
    for (size_t i = 0; i < N; ++i) {
        if (i)
            out += ',';
        out += bits[i] ? '1' : '0';
    }
    return out + ']';
}

// The same bits as one string without separators, first element first: {1,0,5} gives "101".
template <size_t N> QString textBits(const std::array<quint8, N>& bits) {
    QString out;
    for (quint8 b : bits)
        out += b ? QLatin1Char('1') : QLatin1Char('0');
    return out;
}

// Quoted only for a comma or a quote, with inner quotes doubled: a"b becomes "a""b".
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

} // namespace

QByteArray stateJsonFields(const DiscreteState& s) {
    return "\"upper\":" + jsonBits(s.upper) + ",\"lower\":" + jsonBits(s.lower) +
           ",\"inputs\":" + jsonBits(s.inputs) + ",\"outputs\":" + jsonBits(s.outputs) +
           ",\"control\":" + (s.controlOutput ? "1" : "0") +
           ",\"enables\":" + (s.enables ? jsonBits(*s.enables) : QByteArray("null"));
}

QByteArray stateJson(const StateReading& r) {
    return "{\"time\":" + jsonString(isoTime(r.time)) + ",\"line\":" + jsonString(r.line) +
           ",\"address\":" + QByteArray::number(r.address) + "," + stateJsonFields(r.state) + "}";
}

QByteArray stateJson(const StateReading& r, const QList<QByteArray>& setpoints) {
    QByteArray out = stateJson(r);
    if (setpoints.isEmpty())
        return out;
    // Removing the closing brace of the plain record lets the setpoints array land inside the same
    // object before a new brace.
    out.chop(1);
    return out + ",\"setpoints\":[" + setpoints.join(',') + "]}";
}

QString stateCsvHeader() {
    return QStringLiteral(",upper,lower,inputs,outputs,enables");
}

QString stateCsvFields(const std::optional<DiscreteState>& s) {
    // Five empty fields, one for each column that stateCsvHeader() names.
    if (!s)
        return QStringLiteral(",,,,,");
    // The outputs column takes ten bits: the outputs copied from index 0 and the control output at
    // index 9.
    std::array<quint8, 10> outputs{};
    std::copy(s->outputs.begin(), s->outputs.end(), outputs.begin());
    outputs[9] = s->controlOutput;
    // A model without enables still gets the last field, left empty after its comma.
    return QLatin1Char(',') + textBits(s->upper) + QLatin1Char(',') + textBits(s->lower) +
           QLatin1Char(',') + textBits(s->inputs) + QLatin1Char(',') + textBits(outputs) +
           QLatin1Char(',') + (s->enables ? textBits(*s->enables) : QString());
}

QString stateChangeText(const DiscreteState& before, const DiscreteState& now) {
    QStringList changes;
    // Only outputs 0..8, the control output and enables are compared; the pieces are joined with a
    // full-width comma.
    for (size_t i = 0; i < 9; ++i)
        if (before.outputs[i] != now.outputs[i])
            changes << QStringLiteral("输出%1 %2")
                           .arg(i)
                           .arg(now.outputs[i] ? QStringLiteral("开") : QStringLiteral("关"));
    if (before.controlOutput != now.controlOutput)
        changes << QStringLiteral("控制输出 %1")
                       .arg(now.controlOutput ? QStringLiteral("开") : QStringLiteral("关"));
    // Enables are compared only when both states report them, so a state gaining or losing them
    // adds nothing.
    if (now.enables && before.enables)
        for (size_t i = 0; i < 9; ++i)
            if ((*before.enables)[i] != (*now.enables)[i])
                changes << QStringLiteral("通道%1控制使能 %2")
                               .arg(i)
                               .arg((*now.enables)[i] ? QStringLiteral("开")
                                                      : QStringLiteral("关"));
    return changes.join(QStringLiteral("，"));
}

QByteArray eventJson(const ModuleEvent& e) {
    // Kind and state names go in as Latin-1 between fixed quotes rather than through jsonString; a
    // negative channel is written null.
    return "{\"time\":" + jsonString(isoTime(e.time)) + ",\"line\":" + jsonString(e.line) +
           ",\"address\":" + QByteArray::number(e.address) + ",\"kind\":\"" +
           eventKindName(e.kind).toLatin1() + "\",\"channel\":" +
           (e.channel < 0 ? QByteArray("null") : QByteArray::number(e.channel)) + ",\"state\":\"" +
           eventStateName(e.raised).toLatin1() + "\"}";
}

QString eventCsvHeader() {
    return QStringLiteral("time,line,address,kind,channel,state");
}

QString eventCsv(const ModuleEvent& e) {
    // Chained arg() calls fill %1..%6 in order: time and line, address, then kind, channel (empty
    // when negative) and state.
    return QStringLiteral("%1,%2,%3,%4,%5,%6")
        .arg(isoTime(e.time), csvField(e.line))
        .arg(e.address)
        .arg(eventKindName(e.kind), e.channel < 0 ? QString() : QString::number(e.channel),
             eventStateName(e.raised));
}

QString eventText(const ModuleEvent& e) {
    QString what = eventKindText(e.kind);
    // An input event appends its channel straight to the kind's text; other kinds add " 通道n" only
    // for a channel of zero or more.
    if (e.kind == ModuleEvent::Kind::Input)
        what += QString::number(e.channel);
    else if (e.channel >= 0)
        what += QStringLiteral(" 通道%1").arg(e.channel);
    return textPrefix(e.time, e.line, e.address) +
           QStringLiteral("  %1 %2").arg(what, eventStateText(e.raised));
}

QString eventCsvHeaderWithCommands() {
    return eventCsvHeader() + QStringLiteral(",value,reason");
}

QByteArray eventJson(const CommandEvent& e) {
    return "{\"time\":" + jsonString(isoTime(e.time)) + ",\"line\":" + jsonString(e.line) +
           ",\"address\":" + QByteArray::number(e.address) + ",\"kind\":" + jsonString(e.kind) +
           ",\"channel\":" + (e.channel < 0 ? QByteArray("null") : QByteArray::number(e.channel)) +
           ",\"state\":" + jsonString(e.state) + ",\"value\":" + jsonString(e.value) +
           ",\"reason\":" + jsonString(e.reason) + ",\"topic\":" + jsonString(e.topic) + "}";
}

QString eventCsv(const CommandEvent& e, bool withCommandColumns) {
    QString out = QStringLiteral("%1,%2,%3,%4,%5,%6")
                      .arg(isoTime(e.time), csvField(e.line))
                      .arg(e.address)
                      .arg(e.kind, e.channel < 0 ? QString() : QString::number(e.channel), e.state);
    // Without command columns the record keeps the six columns of a file begun with
    // eventCsvHeader(); value and reason pass through csvField.
    if (withCommandColumns)
        out += QLatin1Char(',') + csvField(e.value) + QLatin1Char(',') + csvField(e.reason);
    return out;
}

QString eventText(const CommandEvent& e) {
    static const std::map<QString, QString> kinds{
        {QStringLiteral("output"), QStringLiteral("输出%1")},
        {QStringLiteral("enable"), QStringLiteral("通道%1控制使能")},
        {QStringLiteral("setpoint"), QStringLiteral("通道%1设定温度")}};
    static const std::map<QString, QString> states{
        {QStringLiteral("done"), QStringLiteral("完成")},
        {QStringLiteral("refused"), QStringLiteral("拒绝")},
        {QStringLiteral("not_allowed"), QStringLiteral("不允许")},
        {QStringLiteral("failed"), QStringLiteral("失败")},
        {QStringLiteral("timeout"), QStringLiteral("超时")}};
    const auto kind = kinds.find(e.kind);
    // A known kind with a channel uses its pattern, so "output" and 3 give 输出3; otherwise the
    // command is named by its topic.
    const QString what = kind != kinds.end() && e.channel >= 0
                             ? kind->second.arg(e.channel)
                             : QStringLiteral("命令 %1").arg(e.topic);
    const auto state = states.find(e.state);
    // An outcome missing from the map is shown as it came.
    return textPrefix(e.time, e.line, e.address) +
           QStringLiteral("  写 %1 %2：%3（%4）")
               .arg(what, e.value, state == states.end() ? e.state : state->second, e.reason);
}

QString textPrefix(const QDateTime& time, const QString& line, quint8 address) {
    return QStringLiteral("%1  %2  地址%3").arg(isoTime(time), line).arg(address);
}

} // namespace qrx::poll
