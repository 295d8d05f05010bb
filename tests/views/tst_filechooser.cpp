// The file chooser: drives, directories, files by type, the type box, and the
// answer to the window that asked.
#include "tests/support/tempfolder.h"
#include "views/filechooser.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <utility>

using namespace qrx;

namespace {
// Opening for writing creates an empty file at path; a failure to open is recorded as a failed
// check.
void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

using Answer = std::pair<QString, QString>; // who asked, the path it got

// The chooser and the two windows that may ask for a file.
struct Rig {
    // The two asking windows are bare widgets; the chooser only hides and shows them.
    QWidget control;
    QWidget alarm;
    FileSearch chooser;
    // Every answer the chooser gives, in order, as who asked and the path.
    QList<Answer> answers;

    // A window on the screen asks for a file, as the restore buttons do.
    void openFor(int requester) {
        // 0 picks the control window, anything else the alarm window. The asker is shown first so
        // the tests can see the chooser hide it and show it again.
        QWidget& asker = requester == 0 ? control : alarm;
        asker.show();
        const QString who = requester == 0 ? QStringLiteral("control") : QStringLiteral("alarm");
        // The callback records the requester's name with the path; an empty path marks a cancelled
        // question.
        chooser.ask(&asker, [this, who](const QString& path) { answers << Answer{who, path}; });
    }
};
} // namespace

class FileSearchTest : public QObject {
    Q_OBJECT
    test::CurrentFolder m_folder;
    QString m_path;

private Q_SLOTS:
    void init() {
        // Before each test: six files with extensions of either case, one with no dot, and a
        // subdirectory holding one .CON file.
        QVERIFY(m_folder.enter());
        m_path = m_folder.path();
        for (const char* name : {"a.CON", "b.con", "c.ALM", "d.alm", "e.txt", "noext"})
            touch(QString::fromLatin1(name));
        QDir().mkdir(QStringLiteral("sub"));
        touch(QStringLiteral("sub/inner.CON"));
    }
    void cleanup() { m_folder.leave(); }

    void theWindowHasItsControls() {
        Rig rig;
        QCOMPARE(rig.chooser.windowTitle(), QStringLiteral("File Search"));
        for (const char* name : {"Drive1", "Dir1", "File1", "FileType", "Confirm", "Quit"})
            QVERIFY2(rig.chooser.findChild<QWidget*>(QString::fromLatin1(name)), name);
        // The captions have two spaces between their characters.
        QCOMPARE(rig.chooser.findChild<QPushButton*>("Confirm")->text(), QStringLiteral("确  认"));
        QCOMPARE(rig.chooser.findChild<QPushButton*>("Quit")->text(), QStringLiteral("取  消"));
        auto* type = rig.chooser.findChild<QComboBox*>("FileType");
        QVERIFY(type->isEditable());
        // The type box is editable and has three entries; the third is for all files.
        QCOMPARE(type->count(), 3);
        QCOMPARE(type->itemText(2), QStringLiteral("所有文件*.*"));
    }

    void askingHidesTheWindowThatAsks() {
        Rig rig;
        rig.openFor(0);
        QVERIFY(rig.chooser.isVisible());
        QVERIFY(!rig.control.isVisible());
        QVERIFY(rig.answers.isEmpty()); // until the chooser is left
    }

    void theFirstUseShowsControlParameterFilesOnly() {
        Rig rig;
        rig.openFor(0);
        // The pattern is the part of the entry text from the asterisk on. Matching ignores case,
        // so b.con is listed beside a.CON, and the subdirectory is not listed.
        QCOMPARE(rig.chooser.typeText(), QStringLiteral("控制参数文件*.CON"));
        QCOMPARE(rig.chooser.pattern(), QStringLiteral("*.CON"));
        QCOMPARE(rig.chooser.directory(), m_path);
        QCOMPARE(rig.chooser.listedFiles(), (QStringList{"a.CON", "b.con"}));
    }

    void aTypeEntryListsItsFiles_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("files");
        // After choosing an entry the pattern is lower case, "*.con", and still matches names in
        // either case.
        QTest::newRow("control") << 0 << "*.con" << QStringList{"a.CON", "b.con"};
        QTest::newRow("alarm") << 1 << "*.alm" << QStringList{"c.ALM", "d.alm"};
        // "*.*" also lists noext, so a name needs no dot to match.
        QTest::newRow("all, names without a dot too")
            << 2 << "*.*" << QStringList{"a.CON", "b.con", "c.ALM", "d.alm", "e.txt", "noext"};
    }
    void aTypeEntryListsItsFiles() {
        QFETCH(int, entry);
        QFETCH(QString, pattern);
        QFETCH(QStringList, files);
        Rig rig;
        // The alarm window asks here, so the entry chosen, not the requester, decides the listing.
        rig.openFor(1);
        rig.chooser.chooseType(entry);
        QCOMPARE(rig.chooser.pattern(), pattern);
        QCOMPARE(rig.chooser.typeText(), FileSearch::typeEntries()[entry]);
        QCOMPARE(rig.chooser.listedFiles(), files);
    }

    void choosingATypeReplacesAClickedName() {
        Rig rig;
        rig.openFor(0);
        // Clicking a file puts its name in the type box; choosing a type then puts the entry's
        // text back.
        rig.chooser.clickFile(QStringLiteral("b.con"));
        QCOMPARE(rig.chooser.typeText(), QStringLiteral("b.con"));
        rig.chooser.chooseType(1);
        QCOMPARE(rig.chooser.typeText(), QStringLiteral("报警参数文件*.ALM"));
    }

    void clickingAListedFileTakesItsName() {
        Rig rig;
        rig.openFor(0);
        auto* files = rig.chooser.findChild<QListWidget*>("File1");
        // Row 1 is b.con, the second name listed; a real mouse click on its centre has the same
        // effect as clickFile.
        const QRect where = files->visualItemRect(files->item(1));
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, where.center());
        QCOMPARE(rig.chooser.typeText(), QStringLiteral("b.con"));
    }

    void confirmHandsBackTheDirectoryAndTheTypeText_data() {
        QTest::addColumn<QString>("name"); // clicked or typed; empty: neither
        QTest::addColumn<QString>("path");
        // path is a template whose %1 becomes the test folder; it is compared after native
        // separators.
        QTest::newRow("nothing picked") << ""
                                        << "%1/控制参数文件*.CON";
        QTest::newRow("a file clicked") << "a.CON"
                                        << "%1/a.CON";
        QTest::newRow("a name typed") << "plant.txt"
                                      << "%1/plant.txt";
        // Blanks around and inside a typed name are kept as typed.
        QTest::newRow("a name with blanks, as typed") << " x y "
                                                      << "%1/ x y ";
    }
    void confirmHandsBackTheDirectoryAndTheTypeText() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        Rig rig;
        rig.openFor(0);
        if (!name.isEmpty())
            rig.chooser.setTypeText(name);
        // The answer is the directory joined with the type text as it stands. The chooser hides
        // and the requester is shown again, while the alarm window, never shown, stays hidden.
        rig.chooser.confirm();
        QCOMPARE(rig.answers,
                 (QList<Answer>{{"control", QDir::toNativeSeparators(path.arg(m_path))}}));
        QVERIFY(!rig.chooser.isVisible());
        QVERIFY(rig.control.isVisible());
        QVERIFY(!rig.alarm.isVisible());
    }

    void theRootIsJoinedWithOneSeparator() {
        Rig rig;
        rig.openFor(0);
        // Drive 0 is the root.
        rig.chooser.chooseDrive(0);
        QCOMPARE(rig.chooser.directory(), QStringLiteral("/"));
        rig.chooser.setTypeText(QStringLiteral("x.CON"));
        // Joining "/" with x.CON gives "/x.CON", not "//x.CON".
        rig.chooser.confirm();
        QCOMPARE(rig.answers,
                 (QList<Answer>{{"control", QDir::toNativeSeparators(QStringLiteral("/x.CON"))}}));
    }

    void quitLoadsNothingAndShowsTheRequester_data() {
        QTest::addColumn<int>("requester");
        QTest::newRow("control window") << 0;
        QTest::newRow("alarm window") << 1;
    }
    void quitLoadsNothingAndShowsTheRequester() {
        QFETCH(int, requester);
        Rig rig;
        rig.openFor(requester);
        // Quit discards the clicked name and answers with an empty path.
        rig.chooser.clickFile(QStringLiteral("a.CON"));
        rig.chooser.quit();
        QCOMPARE(rig.answers, (QList<Answer>{{requester == 0 ? "control" : "alarm", ""}}));
        QVERIFY(!rig.chooser.isVisible());
        // Only the window that asked is shown again.
        QCOMPARE(rig.control.isVisible(), requester == 0);
        QCOMPARE(rig.alarm.isVisible(), requester == 1);
    }

    void theCloseBoxCancels() {
        Rig rig;
        rig.openFor(1);
        // Closing the chooser's window works as quit: an empty answer, and the requester comes
        // back.
        rig.chooser.close();
        QVERIFY(!rig.chooser.isVisible());
        QCOMPARE(rig.answers, (QList<Answer>{{"alarm", ""}}));
        QVERIFY(rig.alarm.isVisible());
    }

    void aSecondQuestionCancelsTheFirst() {
        // The alarm window asks, then the control window before the user
        // answers: the alarm window is answered with nothing and comes back,
        // and the file chosen goes to the control window alone.
        Rig rig;
        rig.openFor(1);
        rig.openFor(0);
        QCOMPARE(rig.answers, (QList<Answer>{{"alarm", ""}}));
        QVERIFY(rig.alarm.isVisible());
        QVERIFY(!rig.control.isVisible());
        QVERIFY(rig.chooser.isVisible());
        rig.chooser.clickFile(QStringLiteral("a.CON"));
        rig.chooser.confirm();
        QCOMPARE(rig.answers,
                 (QList<Answer>{{"alarm", ""}, {"control", QDir(m_path).filePath("a.CON")}}));
        QVERIFY(rig.control.isVisible());
    }

    void eachQuestionIsAnsweredOnce() {
        Rig rig;
        rig.openFor(0);
        // The question's one answer goes out here.
        rig.chooser.confirm();
        // Shown again without a question: leaving it answers no one.
        rig.control.hide();
        // The control window was hidden just before, so the final check also shows that leaving
        // without a question shows no requester.
        rig.chooser.show();
        rig.chooser.confirm();
        rig.chooser.show();
        rig.chooser.quit();
        QCOMPARE(rig.answers.size(), 1);
        QVERIFY(!rig.control.isVisible());
    }

    void anAnswerMayAskAgain() {
        // A window that asks again as it is answered (a file it cannot use)
        // gets the chooser back with its new question open.
        Rig rig;
        rig.control.show();
        int asked = 0;
        // answer is captured by reference so the lambda can pass itself to ask again. asked counts
        // calls, so only the first answer asks again.
        std::function<void(const QString&)> answer = [&](const QString& path) {
            rig.answers << Answer{"control", path};
            if (++asked < 2)
                rig.chooser.ask(&rig.control, answer);
        };
        rig.chooser.ask(&rig.control, answer);
        // The first quit answers empty and the answer asks again, so the chooser stays open and
        // the control window is hidden again.
        rig.chooser.quit();
        QVERIFY(rig.chooser.isVisible());
        QVERIFY(!rig.control.isVisible());
        // The second answer does not ask again, so the chooser closes and the control window
        // returns.
        rig.chooser.quit();
        QCOMPARE(rig.answers, (QList<Answer>{{"control", ""}, {"control", ""}}));
        QVERIFY(!rig.chooser.isVisible());
        QVERIFY(rig.control.isVisible());
    }

    void aWindowGoneMeanwhileIsStillAnswered() {
        Rig rig;
        auto asker = std::make_unique<QWidget>();
        asker->show();
        QString got = QStringLiteral("<none>");
        rig.chooser.ask(asker.get(), [&](const QString& path) { got = path; });
        // The asker is destroyed while its question is open; the chooser still calls the callback
        // and hides itself.
        asker.reset();
        rig.chooser.clickFile(QStringLiteral("b.con"));
        rig.chooser.confirm();
        QCOMPARE(got, QDir(m_path).filePath("b.con"));
        QVERIFY(!rig.chooser.isVisible());
    }

    void directoriesAreBrowsed() {
        Rig rig;
        rig.openFor(0);
        auto* dirs = rig.chooser.findChild<QTreeWidget*>("Dir1");
        // The path from the root down, then the subdirectories.
        const QStringList listed = rig.chooser.listedDirectories();
        QCOMPARE(listed.first(), QStringLiteral("/"));
        QCOMPARE(listed.last(), QDir(m_path).filePath(QStringLiteral("sub")));
        QVERIFY(listed.contains(m_path));
        // The current item keeps its full path in Qt::UserRole and has one child, the sub folder.
        QCOMPARE(dirs->currentItem()->data(0, Qt::UserRole).toString(), m_path);
        QCOMPARE(dirs->currentItem()->childCount(), 1);

        // itemActivated is emitted directly, as a double-click or Enter on the item would.
        // Entering sub lists its one file under the *.CON type.
        Q_EMIT dirs->itemActivated(dirs->currentItem()->child(0), 0);
        QCOMPARE(rig.chooser.directory(), QDir(m_path).filePath(QStringLiteral("sub")));
        QCOMPARE(rig.chooser.listedFiles(), QStringList{"inner.CON"});

        // Up again through the parent's entry.
        Q_EMIT dirs->itemActivated(dirs->currentItem()->parent(), 0);
        QCOMPARE(rig.chooser.directory(), m_path);
    }

    void theDrivesAreTheRootAndTheHome() {
        Rig rig;
        // Two drives: the root and the user's home, in that order.
        QCOMPARE(rig.chooser.drives(), (QStringList{"/", QDir::homePath()}));
        rig.chooser.chooseDrive(1);
        QCOMPARE(rig.chooser.directory(), QDir::homePath());
        rig.chooser.chooseDrive(0);
        QCOMPARE(rig.chooser.directory(), QStringLiteral("/"));
        // After choosing the root, the directory tree starts at "/".
        QCOMPARE(rig.chooser.listedDirectories().first(), QStringLiteral("/"));
    }

    void theSecondUseStartsWhereTheFirstEnded() {
        Rig rig;
        rig.openFor(0);
        // A relative directory is resolved against the current folder; directory() returns it
        // absolute.
        rig.chooser.setDirectory(QStringLiteral("sub"));
        rig.chooser.chooseType(2);
        auto* files = rig.chooser.findChild<QListWidget*>("File1");
        files->setCurrentRow(0);
        rig.chooser.clickFile(QStringLiteral("inner.CON"));
        rig.chooser.confirm();

        touch(QStringLiteral("sub/new.CON")); // saved in between
        // The alarm window now asks. Directory, type text and pattern carry over from the first
        // use, and the listing is read again, so the file saved in between appears.
        rig.openFor(1);
        QCOMPARE(rig.chooser.directory(), QDir(m_path).filePath(QStringLiteral("sub")));
        QCOMPARE(rig.chooser.typeText(), QStringLiteral("inner.CON"));
        QCOMPARE(rig.chooser.pattern(), QStringLiteral("*.*"));
        QCOMPARE(rig.chooser.listedFiles(), (QStringList{"inner.CON", "new.CON"}));
        // The list's current item is the remembered name.
        QCOMPARE(files->currentItem()->text(), QStringLiteral("inner.CON"));
    }

    void aVanishedDirectoryGivesWayToItsParent() {
        Rig rig;
        rig.openFor(0);
        // The chooser remembers sub when it quits.
        rig.chooser.setDirectory(QStringLiteral("sub"));
        rig.chooser.quit();
        QVERIFY(QDir(QStringLiteral("sub")).removeRecursively());
        // sub is gone, so the chooser falls back to its parent, the test folder, with the *.CON
        // listing.
        rig.openFor(0);
        QCOMPARE(rig.chooser.directory(), m_path);
        QCOMPARE(rig.chooser.listedFiles(), (QStringList{"a.CON", "b.con"}));
    }
};

QTEST_MAIN(FileSearchTest)
#include "tst_filechooser.moc"
