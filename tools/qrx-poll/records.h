#pragma once

#include "controllers/poller.h"
#include "tools/qrx-poll/polloptions.h"

#include <QByteArray>
#include <QString>

namespace qrx::poll {

// Local time with milliseconds and the UTC offset: "2026-12-12T22:05:01.123+08:00".
QString isoTime(const QDateTime& time);

// The CSV header line (without its line end); with the state's columns
// (staterecords.h) unless only readings are polled.
QString csvHeader(bool withState = false);

// One reading as a record of the format, without its line end. In text,
// the line's name takes `lineColumns` columns at least, so that the records
// of lines with names of different lengths stand under each other.
// In CSV, `stateColumns` adds the state's columns (empty while unknown);
// in JSON, a reading with a state has it as "state":{…}.
QString record(Format format, const Reading& reading, int lineColumns = 0,
               bool stateColumns = false);

// The columns a text takes on a terminal: two for a wide character (Chinese),
// none for a combining one, one for the others.
int displayWidth(const QString& text);
// The text with blanks after it (padRight) or before it (padLeft) to fill
// `columns` display columns; a wider text as it is.
QString padRight(const QString& text, int columns);
QString padLeft(const QString& text, int columns);

// {"time":…,"line":…,"address":…,"channels":[8 numbers],"aux":number or null}
// and "state":{…} when the reading has it.
QByteArray jsonRecord(const Reading& reading);
// The same with, after "aux", the converted "values":[8 numbers] and their
// "unit" when the module's settings convert its readings (a scale or an
// offset; the unit when one is given): what the broker gets.
QByteArray jsonRecord(const Reading& reading, const ModuleSettings* settings);

} // namespace qrx::poll
