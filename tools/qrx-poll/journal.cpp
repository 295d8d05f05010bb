/*
 * Checks whether standard error is the journal by comparing JOURNAL_STREAM's device and inode with
 * fstat of standard error, and formats text for standard error, prefixing each line with "<N>"
 * (the priority number) when it is.
 */
#include "tools/qrx-poll/journal.h"

#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace qrx::poll {

bool standardErrorIsJournal() {
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    // No colon (-1) or nothing before it (0): not a journal stream.
    if (colon <= 0)
        return false;
    bool devOk = false;
    bool inodeOk = false;
    const qulonglong device = stream.left(colon).toULongLong(&devOk);
    const qulonglong inode = stream.mid(colon + 1).toULongLong(&inodeOk);
    struct stat s {};
    if (!devOk || !inodeOk || ::fstat(STDERR_FILENO, &s) != 0)
        return false;
    return qulonglong(s.st_dev) == device && qulonglong(s.st_ino) == inode;
}

QByteArray journalLines(const QString& text, Priority priority, bool journal) {
    const QByteArray prefix =
        journal ? "<" + QByteArray::number(int(priority)) + ">" : QByteArray();
    QByteArray out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A text ending in a line end has no line after it.
        if (i == lines.size() - 1 && lines[i].isEmpty() && i > 0)
            break;
        out += prefix + lines[i].toLocal8Bit() + '\n';
    }
    return out;
}

} // namespace qrx::poll
