/*
 * Provides one long-lived file chooser that several windows share, one question at a time. ask
 * stores the asking window and its answer callback, hides the asker and shows the chooser. The
 * navigation handlers update m_directory and m_pattern, and each change refills the directory tree
 * and file list from disk. confirm and quit both go through leave, which hides the chooser, brings
 * the asker back and calls the stored answer once, with a path or an empty string. Every showing
 * rereads the current directory.
 */
#include "views/filechooser.h"

#include "views/accessibility.h"
#include "views/placement.h"
#include "views/widgets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>

#include <utility>

namespace qrx {

namespace {
// Tree items keep their full path under this role, and the label shows only the last name.
constexpr int PathRole = Qt::UserRole;

// A "*.*" pattern means every file, as it always has on the systems these
// files come from, also for names without a dot.
QStringList nameFilterFor(const QString& pattern) {
    // Only the exact text "*.*" is widened to "*", so a file named "README" is listed too. Any
    // other pattern is passed to QDir unchanged.
    if (pattern == QLatin1String("*.*"))
        return {QStringLiteral("*")};
    return {pattern};
}

// The roots the drive list offers: the drives on Windows; "/" and the user's
// home elsewhere.
QStringList fileSystemRoots() {
    QStringList roots;
#ifdef Q_OS_WIN
    // Each drive is listed in native form, for example "C:\".
    for (const QFileInfo& drive : QDir::drives())
        roots << QDir::toNativeSeparators(drive.absolutePath());
#else
    roots << QStringLiteral("/");
    const QString home = QDir::homePath();
    // When home is "/", it is not listed twice.
    if (home != QLatin1String("/"))
        roots << home;
#endif
    return roots;
}

QString cleanPath(const QString& path) {
    // Resolves a relative path against the current directory and removes "." and ".." parts, so
    // "a/../b" becomes the current directory plus "/b".
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

QStringList FileSearch::typeEntries() {
    // Entries and patterns match by index: entry 0 selects "*.con", entry 1 "*.alm" and entry 2
    // "*.*". chooseType relies on this.
    return {QStringLiteral("控制参数文件*.CON"), QStringLiteral("报警参数文件*.ALM"),
            QStringLiteral("所有文件*.*")};
}

QStringList FileSearch::typePatterns() {
    return {QStringLiteral("*.con"), QStringLiteral("*.alm"), QStringLiteral("*.*")};
}

FileSearch::FileSearch(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FileSearch"));
    setWindowTitle(QStringLiteral("File Search"));

    driveList = new QComboBox(this);
    ui::name(driveList, QStringLiteral("Drive1"), QStringLiteral("驱动器"));
    driveList->addItems(fileSystemRoots());

    directoryTree = new QTreeWidget(this);
    directoryTree->setHeaderHidden(true);
    directoryTree->setRootIsDecorated(false);
    directoryTree->setIndentation(14);
    ui::name(directoryTree, QStringLiteral("Dir1"), QStringLiteral("目录"));
    fileList = new QListWidget(this);
    ui::name(fileList, QStringLiteral("File1"), QStringLiteral("文件"));
    typeList = new QComboBox(this);
    ui::name(typeList, QStringLiteral("FileType"), QStringLiteral("文件类型"));
    // The editable text holds either a type entry or the file name to confirm. confirm takes
    // currentText as the file name.
    typeList->setEditable(true);
    typeList->setInsertPolicy(QComboBox::NoInsert);
    typeList->setCompleter(nullptr); // a typed name is used as typed
    confirmButton = new QPushButton(QStringLiteral("确  认"), this);
    ui::name(confirmButton, QStringLiteral("Confirm"), QStringLiteral("确认"));
    quitButton = new QPushButton(QStringLiteral("取  消"), this);
    ui::name(quitButton, QStringLiteral("Quit"), QStringLiteral("取消"));
    // A default button responds to Enter when no other button has focus.
    confirmButton->setDefault(true);

    // Drive, directories and type box on the left; files on the right with
    // the two buttons under them.
    auto* layout = new QGridLayout(this);
    layout->addWidget(driveList, 0, 0);
    layout->addWidget(directoryTree, 1, 0);
    layout->addWidget(typeList, 2, 0);
    // The file list spans rows 0 and 1 of column 1.
    layout->addWidget(fileList, 0, 1, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(confirmButton);
    buttons->addWidget(quitButton);
    layout->addLayout(buttons, 2, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    directoryTree->setMinimumSize(220, 240);
    fileList->setMinimumSize(200, 240);

    // activated is emitted only by user choice, not by setCurrentIndex, so selectDriveFor can
    // change the selection without re-entering chooseDrive.
    connect(driveList, &QComboBox::activated, this, &FileSearch::chooseDrive);
    connect(directoryTree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
        setDirectory(item->data(0, PathRole).toString());
    });
    connect(typeList, &QComboBox::activated, this, &FileSearch::chooseType);
    connect(fileList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { clickFile(item->text()); });
    // A click picks the file in the same way.
    connect(fileList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Moving through the list with the keyboard picks the file too.
        if (item && fileList->hasFocus())
            clickFile(item->text());
    });
    connect(confirmButton, &QPushButton::clicked, this, &FileSearch::confirm);
    connect(quitButton, &QPushButton::clicked, this, &FileSearch::quit);
    ui::pressButtonsWithEnter(this);
    ui::leaveTablesWithTab(this);

    // First display: the three type entries, the first one chosen, and the
    // control parameter files listed.
    typeList->addItems(typeEntries());
    typeList->setCurrentIndex(0);
    // chooseType(0) selects "*.con" and shows entry 0's text. The next line then replaces the
    // pattern with "*.CON".
    chooseType(0);
    setPattern(QStringLiteral("*.CON"));
    // This first fill of the tree and list uses the process's current directory.
    setDirectory(QDir::currentPath());
}

QString FileSearch::typeText() const {
    return typeList->currentText();
}

void FileSearch::setTypeText(const QString& text) {
    typeList->setEditText(text);
}

QStringList FileSearch::drives() const {
    QStringList list;
    for (int i = 0; i < driveList->count(); ++i)
        list << driveList->itemText(i);
    return list;
}

QStringList FileSearch::listedFiles() const {
    QStringList list;
    for (int i = 0; i < fileList->count(); ++i)
        list << fileList->item(i)->text();
    return list;
}

QStringList FileSearch::listedDirectories() const {
    QStringList list;
    for (QTreeWidgetItemIterator it(directoryTree); *it; ++it)
        list << (*it)->data(0, PathRole).toString();
    return list;
}

void FileSearch::chooseDrive(int index) {
    if (index < 0 || index >= driveList->count())
        return;
    driveList->setCurrentIndex(index);
    // The drive text is turned into '/' form, so "C:\" becomes "C:/", as cleanPath and the tree
    // use.
    setDirectory(QDir::fromNativeSeparators(driveList->itemText(index)));
}

void FileSearch::setDirectory(const QString& path) {
    // A directory that has gone away gives way to the nearest one that is left.
    QString dir = cleanPath(path);
    // Climbs one parent at a time. For example, a missing "/a/b/c" tries "/a/b", then "/a", and so
    // on. It stops at a directory, or at a path whose parent is itself, even if that path is not a
    // directory.
    while (!QFileInfo(dir).isDir()) {
        const QString up = QFileInfo(dir).path();
        if (up == dir)
            break;
        dir = up;
    }
    m_directory = dir;
    // The drive box, tree and list are all refreshed from the one resolved directory.
    selectDriveFor(dir);
    fillDirectories();
    fillFiles();
}

void FileSearch::selectDriveFor(const QString& path) {
    // The longest root that holds the directory.
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < driveList->count(); ++i) {
        const QString root = QDir::fromNativeSeparators(driveList->itemText(i));
        // A trailing '/' is required, so the root "/home/u" holds "/home/u/x" but not
        // "/home/user2".
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        // The comparison ignores case, so "c:/data" is held by the root "C:/".
        const bool holds = path == root || path.startsWith(prefix, Qt::CaseInsensitive);
        // On systems other than Windows, a path under the home directory is held by both "/" and
        // home. The longer root, home, wins.
        if (holds && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    // When no root holds the path, the drive box keeps its current selection.
    if (best >= 0)
        driveList->setCurrentIndex(best);
}

void FileSearch::fillDirectories() {
    // The path from the root down, one level inside the other, and the
    // subdirectories of the current directory inside it.
    directoryTree->clear();
    QStringList chain;
    // Builds the chain from the current directory upward. For example, "/home/u/data" gives "/",
    // "/home", "/home/u", "/home/u/data".
    for (QString p = m_directory;;) {
        chain.prepend(p);
        const QString up = QFileInfo(p).path();
        // The loop ends at a root, or where a path is its own parent.
        if (up == p || QFileInfo(p).isRoot())
            break;
        p = up;
    }
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    QTreeWidgetItem* parent = nullptr;
    for (const QString& p : chain) {
        // Roots show their native form, for example "C:\". Other levels show only their own name.
        const QString label =
            QFileInfo(p).isRoot() ? QDir::toNativeSeparators(p) : QFileInfo(p).fileName();
        // Each level nests under the one before it, so the last item created is the current
        // directory.
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(directoryTree);
        item->setText(0, label);
        item->setIcon(0, open);
        item->setData(0, PathRole, p);
        parent = item;
    }
    const QDir dir(m_directory);
    // Subdirectories are sorted by name regardless of case and sit under the current directory's
    // item, with a closed icon.
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        auto* item = new QTreeWidgetItem(parent);
        item->setText(0, name);
        item->setIcon(0, closed);
        item->setData(0, PathRole, dir.filePath(name));
    }
    directoryTree->expandAll();
    // After refilling, the tree's current item is the current directory's item.
    directoryTree->setCurrentItem(parent);
}

void FileSearch::fillFiles() {
    // The file that was selected stays selected if it is still listed.
    const QSignalBlocker blocker(fileList);
    const QString selected = fileList->currentItem() ? fileList->currentItem()->text() : QString();
    fileList->clear();
    const QDir dir(m_directory);
    fileList->addItems(
        dir.entryList(nameFilterFor(m_pattern), QDir::Files, QDir::Name | QDir::IgnoreCase));
    if (!selected.isEmpty()) {
        // Only an exact name match restores the selection. Otherwise the list is left with no
        // current item.
        const auto found = fileList->findItems(selected, Qt::MatchExactly);
        if (!found.isEmpty())
            fileList->setCurrentItem(found.first());
    }
}

void FileSearch::setPattern(const QString& pattern) {
    m_pattern = pattern;
    fillFiles();
}

void FileSearch::chooseType(int index) {
    const QStringList patterns = typePatterns();
    // An index outside the type list is ignored, for example -1 when nothing is chosen.
    if (index < 0 || index >= patterns.size())
        return;
    setPattern(patterns[index]);
    // Puts back the entry's own text, which a clicked or typed file name may have replaced.
    typeList->setEditText(typeList->itemText(index));
}

void FileSearch::clickFile(const QString& name) {
    typeList->setEditText(name);
}

void FileSearch::ask(QWidget* asker, FileDialogs::FileAnswer answer) {
    // The new asker and answer are stored before anything is shown or answered, so a superseded
    // callback that calls ask again sees the new question.
    const QPointer<QWidget> previous = std::exchange(m_asker, asker);
    const FileDialogs::FileAnswer superseded = std::exchange(m_answer, std::move(answer));
    // A different window that was still waiting is shown again, because its question ends here.
    if (previous && previous != asker) {
        previous->show();
        previous->raise();
    }
    // The chooser is placed only when it is first shown, over the asker if the asker is visible,
    // and is left where it is otherwise.
    if (!isVisible())
        ui::placeOnScreen(this, asker && asker->isVisible() ? asker : nullptr);
    show();
    raise();
    // The asker is hidden only after the chooser is up, so one of the two is on screen throughout.
    if (asker)
        asker->hide();
    // The earlier question gets an empty path, as if it had been cancelled.
    if (superseded)
        superseded(QString());
}

void FileSearch::confirm() {
    // Joins the current directory with the typed or clicked name. QDir::filePath leaves an
    // absolute name as it is.
    leave(QDir::toNativeSeparators(QDir(m_directory).filePath(typeList->currentText())));
}

void FileSearch::quit() {
    leave(QString());
}

void FileSearch::leave(const QString& path) {
    // Both members are cleared before the answer runs, so an answer that calls ask again starts
    // with no open question.
    hide();
    const QPointer<QWidget> asker = std::exchange(m_asker, nullptr);
    const FileDialogs::FileAnswer answer = std::exchange(m_answer, nullptr);
    if (asker) {
        asker->show();
        asker->raise();
        asker->activateWindow();
    }
    if (answer)
        answer(path);
}

void FileSearch::showEvent(QShowEvent* event) {
    // Files may have come or gone since the last use (a file just saved).
    setDirectory(m_directory);
    QWidget::showEvent(event);
}

void FileSearch::closeEvent(QCloseEvent* event) {
    // The close box cancels: the window that asked comes back.
    event->ignore();
    quit();
}

void FileSearch::keyPressEvent(QKeyEvent* event) {
    // Only plain Esc cancels. Esc with a modifier goes to the default handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        quit();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace qrx
