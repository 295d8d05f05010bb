#pragma once

#include <QByteArray>
#include <QString>

namespace qrx::poll {

// How much a message of the poller matters, as syslog and the journal
// number it: `journalctl -p warning` shows Error and Warning.
enum class Priority {
    Error = 3,   // a line lost, the broker refusing the poller, a file that fails
    Warning = 4, // time-outs, a full queue, a broker away and tried again
    Info = 6,    // the start, a line or the broker back, the summary
};

// True when standard error is the journal's stream: JOURNAL_STREAM names
// its device and inode ("DEV:INODE"), as systemd sets it for a service
// whose StandardError= is the journal. A terminal, a file or a pipe that
// merely inherited the variable is not.
bool standardErrorIsJournal();

// `text` as it goes to standard error: each of its lines with the
// priority's prefix ("<4>") when `journal`, as it is otherwise; a line end
// after each line.
QByteArray journalLines(const QString& text, Priority priority, bool journal);

} // namespace qrx::poll
