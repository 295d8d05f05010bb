// Malformed parameter files and log targets. A *.CON or *.ALM file that is
// empty, cut short, binary, huge, holds something other than numbers, is in
// another encoding or has overlong lines is refused with one message and the
// window keeps every field; a data log that cannot be created or written
// says so and polling goes on.
#include "model/alarmfile.h"
#include "model/controlfile.h"
#include "tests/reliability/soakline.h"
#include "views/alarmwindow.h"
#include "views/controlwindow.h"
#include "views/filechooser.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace qrx;
using namespace qrx::test;

namespace {

constexpr qint64 HundredMB = 100LL * 1024 * 1024;

// Nine CRLF-ended lines of nine values each, 81 values in all; the first value of each line counts
// 1 to 9, so the "one short" case leaves 80 values.
QByteArray validControlFile() {
    QByteArray f;
    for (int c = 0; c < 9; ++c)
        f += QByteArray::number(c + 1) + "  0  0  10  100  20  5  0  50\r\n";
    return f;
}

// Eight lines of four values, with the first value running 1000 to 1007, then a closing line of
// five values: 37 values in all, so the "one short" case leaves 36.
QByteArray validAlarmFile() {
    QByteArray f;
    for (int c = 0; c < 8; ++c)
        f += QByteArray::number(1000 + c) + "  50  100  1\r\n";
    return f + " 1   5  7   0    1 \r\n";
}

// The file with its sixth value replaced.
QByteArray withSixthValue(const QByteArray& file, const QByteArray& value) {
    // Splitting on '\n' leaves the '\r' on each line; trimmed() drops it, and removeAll discards
    // the empty pieces that the double spaces leave.
    QList<QByteArray> lines = file.split('\n');
    QList<QByteArray> first = lines[0].trimmed().split(' ');
    first.removeAll(QByteArray());
    // The alarm file's first line has four values, so the file's sixth value is the second value
    // of its second line (4 + 2 = 6).
    if (first.size() < 6) { // the alarm file: the sixth value is on line 2
        QList<QByteArray> second = lines[1].trimmed().split(' ');
        second.removeAll(QByteArray());
        second[1] = value;
        // The '\r' that the split kept is put back, so the line still ends in CRLF once the lines
        // are joined again.
        lines[1] = second.join("  ") + '\r';
    } else {
        first[5] = value;
        lines[0] = first.join("  ") + '\r';
    }
    // The empty piece after the final '\n' is still in the list, so the joined file keeps its
    // closing CRLF.
    return lines.join('\n');
}

// Writes the malformed file of `kind` at `path`, built from the valid file.
bool makeFile(const QString& path, const QString& kind, const QByteArray& valid) {
    // A directory stands where the file would be, so restoring has to fail at opening it.
    if (kind == QLatin1String("directory"))
        return QDir().mkpath(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Writes whole 1 MiB chunks until at least `bytes` have gone out, so the size is rounded up to
    // a whole MiB; for example, 2 << 20 takes exactly two chunks. Any short write makes it return
    // false.
    auto fill = [&](char c, qint64 bytes) {
        const QByteArray chunk(1 << 20, c);
        for (qint64 done = 0; done < bytes; done += chunk.size())
            if (f.write(chunk) != chunk.size())
                return false;
        return true;
    };
    // Growing the file with resize() writes no data: the file reads as 100 MB of zero bytes,
    // sparse where the file system allows it.
    if (kind == QLatin1String("sparse"))
        return f.resize(HundredMB);
    if (kind == QLatin1String("digits"))
        return fill('7', HundredMB);
    // The content before the blanks parses as a good file, so only the size check can refuse it.
    if (kind == QLatin1String("valid+blanks"))
        return f.write(valid) == valid.size() && fill(' ', HundredMB);
    // 2 MiB of spaces come before the first value, so the first line alone is 2 MiB long.
    if (kind == QLatin1String("long line"))
        return fill(' ', 2 << 20) && f.write(valid) == valid.size();
    if (kind.startsWith(QLatin1String("bytes:"))) {
        // The hex after "bytes:" is turned into raw bytes and written as they are.
        const QByteArray bytes = QByteArray::fromHex(kind.mid(6).toLatin1());
        return f.write(bytes) == bytes.size();
    }
    if (kind.startsWith(QLatin1String("value:")))
        return f.write(withSixthValue(valid, kind.mid(6).toUtf8())) > 0;
    if (kind == QLatin1String("empty"))
        return true;
    // Half the bytes, which cuts the file in the middle of a line.
    if (kind == QLatin1String("half"))
        return f.write(valid.left(valid.size() / 2)) > 0;
    if (kind == QLatin1String("one short")) {
        // trimmed() drops the final CRLF, and lastIndexOf(' ') finds the space before the last
        // value; cutting there drops only that value. For example, "9  0  0  10  100  20  5  0
        // 50" loses its "50".
        const QByteArray cut = valid.left(valid.trimmed().lastIndexOf(' ')) + "\r\n";
        return f.write(cut) == cut.size();
    }
    // Each Latin-1 byte becomes one UTF-16 code unit, so the data is valid.size() * 2 bytes, as
    // stored in memory, after the FF FE byte-order mark.
    if (kind == QLatin1String("utf16")) {
        const QByteArray utf16(reinterpret_cast<const char*>(QString::fromLatin1(valid).utf16()),
                               valid.size() * 2);
        return f.write("\xFF\xFE") == 2 && f.write(utf16) == utf16.size();
    }
    if (kind == QLatin1String("utf16 without mark")) {
        const QByteArray utf16(reinterpret_cast<const char*>(QString::fromLatin1(valid).utf16()),
                               valid.size() * 2);
        return f.write(utf16) == utf16.size();
    }
    // An unknown kind writes nothing and returns false, so QVERIFY(makeFile(...)) fails rather
    // than testing an empty file.
    return false;
}

// The parameter windows of the program and its file chooser.
struct Windows {
    // Members are built in the order they are declared, so `line` has to come first: the
    // references below bind to windows that its app owns.
    SoakLine line{{1, sim::Protocol::Rtu, 9600, 2}, 3};
    QTemporaryDir dir;
    ControlWindowController& control = line.app.controlWindow();
    AlarmWindowController& alarm = line.app.alarmWindow();
    ControlWindow& controlView = line.app.controlView();
    AlarmWindow& alarmView = line.app.alarmView();

    // "恢复参数" in the window, and `path` chosen in the file chooser.
    void restore(QWidget& window, const QString& path) {
        // The button opens the file chooser; the check confirms it opened before any path is typed
        // into it.
        window.findChild<QPushButton*>(QStringLiteral("LoadCmd"))->click();
        FileSearch& chooser = line.app.fileChooser();
        QVERIFY(chooser.isVisible());
        // The directory and the file name are set apart, then confirmed, as a user would fill the
        // chooser.
        chooser.setDirectory(QFileInfo(path).path());
        chooser.setTypeText(QFileInfo(path).fileName());
        chooser.confirm();
    }
    // Renders the alarm form as file text, so one comparison covers every channel and every
    // control value.
    QString alarmFields() const {
        const AlarmForm& f = alarm.form();
        return formatAlarmFile({f.channels, f.control});
    }
    // Every box the two windows show, but their status, frame and counter boxes.
    QStringList shown() const {
        QStringList texts;
        for (const QWidget* w :
             {static_cast<const QWidget*>(&controlView), static_cast<const QWidget*>(&alarmView)}) {
            for (const QLineEdit* box : w->findChildren<QLineEdit*>())
                if (!box->objectName().startsWith(QLatin1String("Text")))
                    texts << box->objectName() + QLatin1Char('=') + box->text();
            for (const QComboBox* list : w->findChildren<QComboBox*>())
                texts << list->objectName() + QLatin1Char('=') + list->currentText();
        }
        return texts;
    }
};

} // namespace

class MalformedFilesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // By default SIGXFSZ ends the process. Ignoring it makes a write past RLIMIT_FSIZE fail with
    // an error instead, which the disk-fill test depends on.
    void initTestCase() {
        // A write past the size limit must fail, not end the process.
        std::signal(SIGXFSZ, SIG_IGN);
    }

    void aMalformedParameterFileIsRefusedAndChangesNothing_data() {
        QTest::addColumn<QString>("kind");
        // Each reason is a regular expression matched against the message; for example,
        // "只有(80|36)个值" matches the control file's 80 and the alarm file's 36.
        QTest::addColumn<QString>("reason"); // a pattern of the message
        QTest::newRow("empty") << "empty"
                               << "只有0个值";
        QTest::newRow("cut in the middle") << "half"
                                           << "只有\\d+个值";
        QTest::newRow("one value short") << "one short"
                                         << "只有(80|36)个值";
        QTest::newRow("binary, with zero bytes") << "bytes:7f454c4602010100"
                                                 << "含有二进制数据";
        QTest::newRow("binary, without zero bytes") << "bytes:c3a9ff80fe8131323320"
                                                    << "文字编码无法识别";
        QTest::newRow("huge: 100 MB of zeros (sparse)") << "sparse"
                                                        << "大于1 MB";
        QTest::newRow("huge: 100 MB of digits") << "digits"
                                                << "大于1 MB";
        QTest::newRow("huge: a good file and 100 MB of blanks") << "valid+blanks"
                                                                << "大于1 MB";
        QTest::newRow("a word") << "value:abc"
                                << "“abc”不是数字";
        QTest::newRow("a letter O for a zero") << "value:1O0"
                                               << "“1O0”不是数字";
        QTest::newRow("hexadecimal") << "value:0x10"
                                     << "“0x10”不是数字";
        QTest::newRow("not a number") << "value:NaN"
                                      << "“NaN”不是数字";
        QTest::newRow("infinity") << "value:inf"
                                  << "“inf”不是数字";
        QTest::newRow("full-width digits") << "value:１２"
                                           << "“１２”不是数字";
        QTest::newRow("a Chinese word") << "value:上限"
                                        << "“上限”不是数字";
        QTest::newRow("a number too long to show") << "value:1e250"
                                                   << "“1e250”数值过大";
        QTest::newRow("UTF-16 with a byte-order mark") << "utf16"
                                                       << "含有二进制数据";
        QTest::newRow("UTF-16 without a byte-order mark") << "utf16 without mark"
                                                          << "含有二进制数据";
        QTest::newRow("GBK") << "bytes:c9cfcfde2020313020"
                             << "文字编码无法识别";
        QTest::newRow("Latin-1") << "bytes:3235b0202031"
                                 << "文字编码无法识别";
        // A single value of 100000 nines in place of the sixth value.
        QTest::newRow("a value of 100000 digits")
            << QStringLiteral("value:") + QString(100000, QLatin1Char('9')) << "值过长";
        QTest::newRow("a line of 2 MB") << "long line"
                                        << "大于1 MB";
        QTest::newRow("a directory") << "directory"
                                     << "目录|无法打开";
    }
    void aMalformedParameterFileIsRefusedAndChangesNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Both good files are restored first, so every field holds a known value that a refused
        // file could overwrite.
        Windows w;
        // Both windows hold a restored file first.
        const QString good = w.dir.filePath(QStringLiteral("good"));
        // The same "good" path is truncated and rewritten for each window.
        for (auto [window, valid] :
             {std::pair<QWidget*, QByteArray>{&w.controlView, validControlFile()},
              std::pair<QWidget*, QByteArray>{&w.alarmView, validAlarmFile()}}) {
            QFile f(good);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(valid);
            f.close();
            w.restore(*window, good);
        }
        // No message means both good files were accepted.
        QCOMPARE(w.line.prompts.messages, QStringList{});
        QCOMPARE(w.control.field(FieldSetVal, 8), QStringLiteral("100"));
        QCOMPARE(w.controlView.findChild<QLineEdit*>(QStringLiteral("SetVal8"))->text(),
                 QStringLiteral("100"));
        QCOMPARE(w.alarm.form().channels[7].upper, QStringLiteral("1007"));
        QCOMPARE(w.alarmView.findChild<QLineEdit*>(QStringLiteral("InSel7"))->text(),
                 QStringLiteral("1007"));
        // Snapshots of the model and of every box on screen, taken before any bad file.
        const QString controlBefore = formatControlFile(w.control.fields());
        const QString alarmBefore = w.alarmFields();
        const QStringList shownBefore = w.shown();

        const QRegularExpression pattern(reason);
        for (auto [window, valid, extension] :
             {std::tuple<QWidget*, QByteArray, QString>{&w.controlView, validControlFile(),
                                                        QStringLiteral(".CON")},
              std::tuple<QWidget*, QByteArray, QString>{&w.alarmView, validAlarmFile(),
                                                        QStringLiteral(".ALM")}}) {
            // bad.CON for the control window and bad.ALM for the alarm window.
            const QString path = w.dir.filePath(QStringLiteral("bad") + extension);
            QVERIFY(makeFile(path, kind, valid));
            // Cleared so that only the messages of this one restore are counted.
            w.line.prompts.messages.clear();
            w.restore(*window, path);
            // The chooser closes whether or not the file was accepted.
            QVERIFY(!w.line.app.fileChooser().isVisible());
            QCOMPARE(w.line.prompts.messages.size(), 1);
            const QString message = w.line.prompts.messages.first();
            // The path may appear with either separator style.
            QVERIFY2(message.contains(path) || message.contains(QDir::toNativeSeparators(path)),
                     qPrintable(message));
            QVERIFY2(pattern.match(message).hasMatch(), qPrintable(message));
            // The temporary directory is replaced by "<dir>", so the printed message reads the
            // same on every run.
            qInfo("%s",
                  qUtf8Printable(QString(message).replace(w.dir.path(), QStringLiteral("<dir>"))));
            QCOMPARE(formatControlFile(w.control.fields()), controlBefore);
            QCOMPARE(w.alarmFields(), alarmBefore);
            QCOMPARE(w.shown(), shownBefore);
            // The bad file is removed before the next window's turn; the directory kind needs
            // removeRecursively().
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
        QVERIFY(w.line.bus.counters().requests == 0); // restoring sends nothing
    }

    // `asNormalUserOnly` marks cases that depend on permission bits, which the superuser bypasses.
    void aDataLogThatCannotBeWrittenSaysSoAndPollingGoesOn_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("asNormalUserOnly");
        QTest::newRow("a directory") << "directory"
                                     << "无法创建" << false;
        QTest::newRow("a read-only file") << "read-only file"
                                          << "无法创建" << true;
        QTest::newRow("in a read-only directory") << "read-only directory"
                                                  << "无法创建" << true;
        QTest::newRow("a file nobody may write (/proc/version)") << "/proc/version"
                                                                 << "写入失败" << false;
        QTest::newRow("a full disk (/dev/full)") << "/dev/full"
                                                 << "写入失败" << false;
    }
    void aDataLogThatCannotBeWrittenSaysSoAndPollingGoesOn() {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QFETCH(bool, asNormalUserOnly);
        if (asNormalUserOnly && geteuid() == 0)
            QSKIP("the superuser writes read-only files and directories");
        SoakLine line({1, sim::Protocol::Rtu, 9600, 2}, 3);
        QTemporaryDir dir;
        QString name = dir.filePath(QStringLiteral("log.DAT"));
        if (target == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(name));
        } else if (target == QLatin1String("read-only file")) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            // Owner read only, so opening the existing file for writing is refused.
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner));
        } else if (target == QLatin1String("read-only directory")) {
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("ro"))));
            name = dir.filePath(QStringLiteral("ro/log.DAT"));
            // Read and search only: the directory can be listed, but no file can be created in it.
            QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("ro")),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            if (!QFile::exists(target))
                QSKIP("this system has no such device");
            // A symlink in the temporary directory points at the device or file, so the console
            // opens it through an ordinary path.
            QVERIFY(QFile::link(target, name));
        }
        line.runAddress(QStringLiteral("1"));
        line.tick();
        // The queued input answers the file-name prompt; the queued Ok answers the question about
        // replacing a file that already exists.
        line.prompts.inputs.push_back(name);
        line.prompts.answers.push_back(Prompts::Answer::Ok); // replace it
        line.console.toggleLog();
        // The failed open leaves logging off, and the button keeps its "Save" text.
        QVERIFY(!line.console.isLogging());
        QCOMPARE(line.window.findChild<QPushButton*>(QStringLiteral("Save"))->text(),
                 QStringLiteral("Save"));
        QVERIFY(!line.prompts.messages.isEmpty());
        const QString message = line.prompts.messages.last();
        // The message names both the cause and the path that was chosen.
        QVERIFY2(message.contains(reason) && message.contains(name), qPrintable(message));
        qInfo("%s", qUtf8Printable(QString(message).replace(dir.path(), QStringLiteral("<dir>"))));
        // Polling goes on.
        QVERIFY(line.console.isPolling());
        // Ten more polls with the log closed must still read channel data.
        for (int i = 0; i < 10; ++i)
            line.tick();
        QCOMPARE(line.console.status(), QStringLiteral("取通道数据成功"));
        QCOMPARE(line.box(QStringLiteral("Text2"))->text(), QStringLiteral("取通道数据成功"));
    }

    void aDiskThatFillsWhileLoggingLeavesOnlyWholeLinesAndPollingGoesOn() {
        SoakLine line({1, sim::Protocol::Rtu, 9600, 2}, 3);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("full.DAT"));
        line.runAddress(QStringLiteral("1"));
        line.prompts.inputs.push_back(name);
        line.console.toggleLog();
        // Opened normally: the size limit is set only after this point.
        QVERIFY(line.console.isLogging());
        // The disk has room for a little over twenty records from here on:
        // the process may not make a file larger than that.
        QStringList failures; // what the status box said about the log
        // Collects every status text that mentions a failed write; exactly one is expected.
        QObject::connect(line.box(QStringLiteral("Text2")), &ValueBox::textChanged,
                         [&](const QString& t) {
                             if (t.contains(QStringLiteral("写入失败")))
                                 failures << t;
                         });
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        // 1500-byte soft limit on the size of any file the process writes; since SIGXFSZ is
        // ignored, writes past it fail instead of ending the process.
        small.rlim_cur = 1500;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // Forty polls write more records than the limit allows.
        for (int i = 0; i < 40; ++i)
            line.tick();
        // Restored before any check can return early, so the limit cannot linger for later tests.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
        QVERIFY(!line.console.isLogging());
        QCOMPARE(line.window.findChild<QPushButton*>(QStringLiteral("Save"))->text(),
                 QStringLiteral("Save"));
        const QLabel* fileShown = line.window.findChild<QLabel*>(QStringLiteral("FileDis"));
        // The file label and the console's log-file text agree, and both report the failed write.
        QCOMPARE(fileShown->text(), line.console.logFileText());
        QVERIFY2(fileShown->text().contains(QStringLiteral("写入失败")),
                 qPrintable(fileShown->text()));
        QCOMPARE(failures.size(), 1);
        // The one failure message says that logging stopped.
        QVERIFY2(failures.first().endsWith(QStringLiteral("，已停止记录")),
                 qPrintable(failures.first()));
        qInfo("%s", qUtf8Printable(
                        QString(failures.first()).replace(dir.path(), QStringLiteral("<dir>"))));
        qInfo("%s", qUtf8Printable(
                        QString(fileShown->text()).replace(dir.path(), QStringLiteral("<dir>"))));
        // Polling went on past the failure.
        QVERIFY(line.console.isPolling());
        QCOMPARE(line.console.status(), QStringLiteral("取通道数据成功"));
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The file stays within the 1500-byte limit.
        QVERIFY(bytes.size() <= 1500);
        // It ends in CRLF, so no record was cut short.
        QVERIFY2(bytes.endsWith("\r\n"), bytes.right(40).constData());
        const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        static const QRegularExpression record(
            QStringLiteral(R"(^\d\d:\d\d:\d\d  (?:[ -]\d+   ){8}$)"));
        // The split leaves the opening line first and an empty piece after the final CRLF; the
        // loop skips both. More than ten pieces means at least nine records.
        QVERIFY(lines.size() > 10);
        for (int i = 1; i < lines.size() - 1; ++i)
            QVERIFY2(record.match(lines[i]).hasMatch(), qPrintable(lines[i]));
    }
};

// QTEST_MAIN rather than the GUI-less form, since these tests create widgets.
QTEST_MAIN(MalformedFilesTest)
#include "tst_malformedfiles.moc"
