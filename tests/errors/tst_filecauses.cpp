// Why a file could not be opened, read or written, in the user's words:
// the system's causes and the ones Qt words itself, in Chinese.
#include "errors/causes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <sys/stat.h>

using namespace qrx;

namespace {

// A file whose last failure the test words itself, as Qt would.
class WordedFile final : public QFile {
public:
    using QFile::QFile;
    // Exposes QFileDevice's protected setErrorString, so a test can give the file any last-failure
    // text without causing a real failure.
    void say(const QString& text) { setErrorString(text); }
};

// Qt's translations, as the console loads them: the texts Qt words itself
// come in Chinese.
class ChineseQt final : public QTranslator {
public:
    // Answers only the two QSaveFile source texts that errors::forFile must recognise in
    // translation; any other text gets a null string, which Qt treats as untranslated, so Qt keeps
    // its English words.
    QString translate(const char* context, const char* text, const char*, int) const override {
        if (qstrcmp(context, "QSaveFile") == 0 &&
            qstrcmp(text, "Filename refers to a directory") == 0)
            return QStringLiteral("文件名指向一个目录");
        if (qstrcmp(context, "QSaveFile") == 0 &&
            qstrcmp(text, "Existing file %1 is not writable") == 0)
            return QStringLiteral("现有文件 %1 不可写");
        return {};
    }
    bool isEmpty() const override { return false; }
};

} // namespace

class FileCausesTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase() {
        // Every test works under this temporary directory, which is removed when the test object
        // is destroyed; the subfolder made here is the existing directory that the folder rows try
        // to open as a file.
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    }

    // Each row names a way of failing and the Chinese cause forFile must give. The three folder
    // rows share one cause whether QFile or QSaveFile failed, and both missing-path rows share
    // another.
    void whatTheSystemAndQtSayIsSaidInChinese_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("cause");
        QTest::newRow("a missing file read") << "read missing"
                                             << "文件或目录不存在";
        QTest::newRow("a folder written as a file") << "write folder"
                                                    << "是一个目录";
        QTest::newRow("a folder read as a file") << "read folder"
                                                 << "是一个目录";
        QTest::newRow("a folder replaced by a saved file") << "save folder"
                                                           << "是一个目录";
        QTest::newRow("a file saved into a missing folder") << "save missing"
                                                            << "文件或目录不存在";
        QTest::newRow("a full disk") << "write full"
                                     << "磁盘空间不足";
    }
    void whatTheSystemAndQtSayIsSaidInChinese() {
        QFETCH(QString, how);
        QFETCH(QString, cause);
        QString said;
        if (how == QLatin1String("read missing")) {
            // The parent folder none is never made, so opening fails because the path does not
            // exist.
            QFile f(path(QStringLiteral("none/x.CON")));
            QVERIFY(!f.open(QIODevice::ReadOnly));
            said = errors::forFile(f);
        } else if (how == QLatin1String("write folder")) {
            QFile f(path(QStringLiteral("folder")));
            QVERIFY(!f.open(QIODevice::WriteOnly));
            said = errors::forFile(f);
        } else if (how == QLatin1String("read folder")) {
            QFile f(path(QStringLiteral("folder")));
            QVERIFY(!f.open(QIODevice::ReadOnly));
            said = errors::forFile(f);
        } else if (how == QLatin1String("save folder")) {
            // QSaveFile refuses a directory as its target at open time, and words that refusal
            // itself rather than passing on the system's words.
            QSaveFile f(path(QStringLiteral("folder")));
            QVERIFY(!f.open(QIODevice::WriteOnly));
            said = errors::forFile(f);
        } else if (how == QLatin1String("save missing")) {
            QSaveFile f(path(QStringLiteral("none/x.csv")));
            QVERIFY(!f.open(QIODevice::WriteOnly));
            said = errors::forFile(f);
        } else if (how == QLatin1String("write full")) {
            // The device only: never a file made or replaced in its place.
            struct stat st {};
            // Only a character device at this path is used; where the system has none, the row is
            // skipped rather than writing to a regular file.
            if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
                QSKIP("no /dev/full here");
            QFile f(QStringLiteral("/dev/full"));
            // ExistingOnly keeps open from creating a file, and Unbuffered sends the write
            // straight to the device, where a full device refuses it for lack of space.
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered));
            f.write("1234", 4);
            f.flush();
            QVERIFY(f.error() != QFileDevice::NoError);
            said = errors::forFile(f);
        }
        QCOMPARE(said, cause);
    }

    void aFileThatMayNotBeReplacedIsAPermissionMatter() {
        // QSaveFile's own words for an existing file it may not write (not
        // made here as root, who may write anything).
        WordedFile f(path(QStringLiteral("held.CON")));
        // The text names this file's own path, as QSaveFile's would, so forFile reads it as a
        // permission cause.
        f.say(QStringLiteral("Existing file %1 is not writable").arg(f.fileName()));
        QCOMPARE(errors::forFile(f), QStringLiteral("没有权限"));
        // Another file's name in the words is not this file's cause.
        f.say(QStringLiteral("Existing file /elsewhere is not writable"));
        // Words that are not recognised are kept after the generic system-error prefix.
        QCOMPARE(errors::forFile(f),
                 QStringLiteral("系统错误：Existing file /elsewhere is not writable"));
    }

    void qtsOwnWordsAreKnownInItsTranslationToo() {
        ChineseQt chinese;
        // Installed for this test only and removed at its end, so the other tests see Qt's English
        // texts.
        QVERIFY(QCoreApplication::installTranslator(&chinese));
        QSaveFile folder(path(QStringLiteral("folder")));
        QVERIFY(!folder.open(QIODevice::WriteOnly));
        // Confirms that the translator really reworded QSaveFile's text before forFile is asked to
        // recognise it.
        QCOMPARE(folder.errorString(), QStringLiteral("文件名指向一个目录"));
        QCOMPARE(errors::forFile(folder), QStringLiteral("是一个目录"));
        WordedFile held(path(QStringLiteral("held.CON")));
        held.say(QStringLiteral("现有文件 %1 不可写").arg(held.fileName()));
        QCOMPARE(errors::forFile(held), QStringLiteral("没有权限"));
        QCoreApplication::removeTranslator(&chinese);
    }

    void anythingElseKeepsTheWordsAfterTheChinese() {
        WordedFile f(path(QStringLiteral("x")));
        f.say(QStringLiteral("Something odd"));
        QCOMPARE(errors::forFile(f), QStringLiteral("系统错误：Something odd"));
        f.say(QStringLiteral("Unknown error"));
        // Qt's generic unknown-error text maps to its own Chinese cause instead of being kept
        // after the prefix.
        QCOMPARE(errors::forFile(f), QStringLiteral("未知错误"));
    }
};

QTEST_GUILESS_MAIN(FileCausesTest)
#include "tst_filecauses.moc"
