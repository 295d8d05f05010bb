#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTreeWidget;

namespace qrx {
struct FileHandBack;

// "File Search": the drive, directory and file browser through which the
// parameter windows pick a file to restore. It only hands the chosen path
// back (FileHandBack) and shows the window that asked; that window loads the
// file when it is activated. Created once, then hidden and shown, so its
// directory, list selection and type text persist between uses.
class FileSearch final : public QWidget {
    Q_OBJECT
public:
    // The window that asked for a file, by FileRequester (0 = control
    // parameters, 1 = alarms); nullptr for any other code.
    using RequesterWindow = std::function<QWidget*(qint16 requester)>;

    FileSearch(FileHandBack& handBack, RequesterWindow requesterWindow, QWidget* parent = nullptr);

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
    void leave();

    FileHandBack& m_handBack;
    RequesterWindow m_requesterWindow;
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
