#pragma once

#include "controllers/filedialogs.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTreeWidget;

namespace qrx {

// "File Search": the drive, directory and file browser through which the
// parameter windows pick a file to restore or to put on many modules.
// Created once, then hidden and shown, so its directory, list selection and
// type text persist between uses.
class FileSearch final : public QWidget {
    Q_OBJECT
public:
    explicit FileSearch(QWidget* parent = nullptr);

    // Shows the chooser for `asker` (the window that wants a file), over it
    // the first time; the asker hides meanwhile and comes back when the
    // chooser is left. `answer` then gets the path chosen ("确  认"), or an
    // empty path ("取  消", Esc, the close box). A question still open is
    // answered with an empty path first, and its window comes back.
    void ask(QWidget* asker, FileDialogs::FileAnswer answer);

    // Type list entries and the file patterns they select.
    static QStringList typeEntries();
    static QStringList typePatterns();

    // What the user does, as the controls' handlers do it.
    void chooseDrive(int index);            // driveList
    void setDirectory(const QString& path); // directoryTree: a directory chosen
    void chooseType(int index);             // typeList: an entry chosen in its list
    void clickFile(const QString& name);    // fileList: a file clicked
    void setTypeText(const QString& text);  // typeList: a name typed
    void confirm();                         // "确  认"
    void quit();                            // "取  消"

    QString directory() const { return m_directory; } // directoryTree's path
    QString pattern() const { return m_pattern; }     // fileList's pattern
    QString typeText() const;                         // typeList's text
    QStringList drives() const;                       // driveList's entries
    QStringList listedFiles() const;                  // fileList's entries
    QStringList listedDirectories() const;            // directoryTree's entries (full paths)

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc cancels, as "取  消" does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setPattern(const QString& pattern);
    void fillDirectories();
    void fillFiles();
    void selectDriveFor(const QString& path);
    // Hides the chooser, brings the asker back and gives it `path`.
    void leave(const QString& path);

    QPointer<QWidget> m_asker;
    FileDialogs::FileAnswer m_answer;
    QString m_directory;
    QString m_pattern;

    QComboBox* driveList = nullptr;
    QTreeWidget* directoryTree = nullptr;
    QListWidget* fileList = nullptr;
    QComboBox* typeList = nullptr;
    QPushButton* confirmButton = nullptr;
    QPushButton* quitButton = nullptr;
};

} // namespace qrx
