#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <array>

namespace qrx {

// One record of the data log: "hh:mm:ss", two blanks, then each value with
// its sign place (a blank or "-") and one trailing blank, followed by two
// blanks; the AuxValue only for a model-3 module; CR LF.
QString logRecord(const QDateTime& time, const std::array<qint32, 9>& channels, qint16 aux,
                  bool withAux);

// The data log: a text file in the system's code page, opened by Save and
// closed by Close. Every line is handed to the operating system and synced
// to the disk as it is written, so a crash loses nothing already written.
class DataLog {
public:
    ~DataLog();
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }

    // Creates (or replaces) the file and writes the opening line. Returns an
    // empty text, or the message to show.
    QString open(const QString& path, const QDateTime& now);
    // Appends one line. Returns an empty text, or the message to show; after
    // a failure the log is closed.
    QString append(const QString& line);
    // Writes the closing line and closes the file.
    QString close(const QDateTime& now);
    // Closes without a closing line (the program ends).
    void abandon();

private:
    QString writeLine(const QString& text);
    QFile m_file;
};

} // namespace qrx
