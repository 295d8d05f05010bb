#pragma once

#include "controllers/eventtracker.h"
#include "controllers/statereads.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The records of the modules' discrete state and of their events.
namespace qrx::poll {

// The state's JSON fields, in this order: "upper":[8 × 0|1],"lower":[8],
// "inputs":[4],"outputs":[9],"control":0|1,"enables":[9] or null (models
// that do not report them).
QByteArray stateJsonFields(const DiscreteState& state);
// {"time":…,"line":…,"address":…, and the fields above}: the retained
// <prefix>/<line>/<address>/state.
QByteArray stateJson(const StateReading& reading);
// The same with "setpoints":[8 values or null] after the fields, for a
// module whose set temperatures are read (`setpoints`: the values as JSON
// writes them).
QByteArray stateJson(const StateReading& reading, const QList<QByteArray>& setpoints);

// The CSV columns after a reading's: upper, lower, inputs, outputs,
// enables, each as a string of 0 and 1, the first channel, input or output
// first (outputs: 0..8, then the control output); empty while unknown.
QString stateCsvHeader();
QString stateCsvFields(const std::optional<DiscreteState>& state);

// What changed between two states, for the text records: "上限报警3 出现，
// 输出2 开"; empty when nothing did. Alarm bits and inputs are said by
// their events, so only outputs and enables are here.
QString stateChangeText(const DiscreteState& before, const DiscreteState& now);

// {"time":…,"line":…,"address":…,"kind":"upper|lower|input|communication",
// "channel":n or null,"state":"raised|cleared"}
QByteArray eventJson(const ModuleEvent& event);
QString eventCsvHeader(); // time,line,address,kind,channel,state
QString eventCsv(const ModuleEvent& event);
// "<time>  <line>  地址1  上限报警 通道3 出现"
QString eventText(const ModuleEvent& event);
// A command of the plant (a write to a module, or its refusal), as an
// event: `kind` "output", "enable" or "setpoint" ("command" for a topic
// that names none), `channel` its number (-1 when there is none), `state`
// the outcome ("done", "refused", "not_allowed", "failed", "timeout").
struct CommandEvent {
    QDateTime time;
    QString line;
    quint8 address = 0;
    QString kind;
    int channel = -1;
    QString state;
    QString value;  // the payload, as it came
    QString reason; // in words
    QString topic;
};
// The events file's header with the columns of commands: time,line,address,
// kind,channel,state,value,reason. A file begun with eventCsvHeader() keeps
// its six columns.
QString eventCsvHeaderWithCommands();
// {"time":…,"line":…,"address":…,"kind":…,"channel":n or null,"state":…,
// "value":…,"reason":…,"topic":…}
QByteArray eventJson(const CommandEvent& event);
// Its CSV record, in eight columns or in six (value and reason left out).
QString eventCsv(const CommandEvent& event, bool withCommandColumns = true);
// "<time>  <line>  地址1  写 输出3 ON：完成（已写入并回读核对）"
QString eventText(const CommandEvent& event);

// "<time>  <line>  地址1": how the text lines of a module begin.
QString textPrefix(const QDateTime& time, const QString& line, quint8 address);

} // namespace qrx::poll
