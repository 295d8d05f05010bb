#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <array>
#include <memory>

namespace qrx {

// One record of the data log: "hh:mm:ss", two blanks, then each value with
// its sign place (a blank or "-") and one trailing blank, followed by two
// blanks; the AuxValue only for a model-3 module; CR LF.
QString logRecord(const QDateTime& time, const std::array<qint32, 9>& channels, qint16 aux,
                  bool withAux);

class DiskSync;

// The data log: a text file in the system's code page, opened by Save and
// closed by Close. Every line is handed to the operating system, whole, as it
// is written, so a crash of the program loses nothing already written; a
// thread of the log's own syncs it to the disk right after (a sync takes a
// fraction of a millisecond on a solid-state disk, tens of milliseconds on a
// spinning disk or a network share, and the reply handling does not wait for
// it, at most once a second), so a power failure loses at most the lines of
// the last second or so.
class DataLog {
public:
    DataLog();
    ~DataLog();
    DataLog(const DataLog&) = delete;
    DataLog& operator=(const DataLog&) = delete;
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }

    // Replace: creates (or replaces) the file. Append: adds to the end of
    // the file (made if missing), on a line of its own.
    enum class Mode { Replace, Append };
    // Opens the file and writes the opening line. Returns an empty text, or
    // the message to show.
    QString open(const QString& path, const QDateTime& now, Mode mode = Mode::Replace);
    // Opens the file to append lines of another format (no opening or
    // closing line); finish() ends it.
    QString openToAppend(const QString& path);
    // Appends one line. Returns an empty text, or the message to show; after
    // a failure the log is closed. A failure to sync an earlier line to the
    // disk is reported here, at the next line.
    QString append(const QString& line);
    // Syncs to the disk since the file was opened (none once it is closed).
    quint64 syncCount() const;
    // Writes the closing line, waits until everything is on the disk and
    // closes the file.
    QString close(const QDateTime& now);
    // Closes without a closing line, once everything is on the disk; the
    // message of a failed sync, or an empty text.
    QString finish();
    // Closes without a closing line (the program ends); what was written is
    // synced first.
    void abandon();

private:
    QString openFile(const QString& path, Mode mode);
    QString writeLine(const QString& text);
    QString fail(const QString& reason);
    QFile m_file;
    std::unique_ptr<DiskSync> m_sync;
};

} // namespace qrx
