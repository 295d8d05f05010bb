#pragma once

#include "controllers/poller.h"
#include "tools/qrx-poll/polloptions.h"

#include <QByteArray>
#include <QString>

namespace qrx::poll {

// Local time with milliseconds and the UTC offset: "2026-12-12T22:05:01.123+08:00".
QString isoTime(const QDateTime& time);

// The CSV header line (without its line end).
QString csvHeader();

// One reading as a record of the format, without its line end.
QString record(Format format, const Reading& reading);

// {"time":…,"line":…,"address":…,"channels":[8 numbers],"aux":number or null}
QByteArray jsonRecord(const Reading& reading);

} // namespace qrx::poll
