// The control parameter file: saving the grid to a *.CON file and restoring
// it through the file chooser, including files that cannot be used.
#include "control/controlset.h"
#include "filechooser/filehandback.h"
#include "filechooser/filesearch.h"
#include "tests/control/scriptedmodule.h"
#include "tests/support/fakeconsoleline.h"
#include "tests/support/scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using qrx::test::FakeSerialPort;
using qrx::test::ScriptedDialogs;
using qrx::test::ScriptedModule;

namespace {
// The members the ControlSet window takes by reference are declared before it, so they are
// constructed first. The window's chooser callback calls through showChooser, so a test can swap
// in its own function after the window exists.
struct Rig {
    LinkState link;
    FakeSerialPort port;
    test::FakeConsoleLine console;
    ScriptedDialogs dialogs;
    ControlRecords records{};
    FileHandBack handBack;
    ScriptedModule module;
    std::function<void()> showChooser = [] {};
    ControlSet window{link, port, console, dialogs, records, handBack, [this] { showChooser(); }};

    // Gives slot 0 the address 1.
    Rig() { link.AddressTable[0] = 1; }

    // Field boxes are found by object name: the field's name from controlFieldNames() followed by
    // the channel number.
    QLineEdit* box(int row, int channel) {
        return window.findChild<QLineEdit*>(controlFieldNames()[row] + QString::number(channel));
    }
    void click(const QString& name) { window.findChild<QPushButton*>(name)->click(); }
    // Lists the texts channel by channel, nine fields at a time, which is the same order the
    // file's lines use. Index 36 is therefore field 0 of channel 4.
    QStringList grid() {
        QStringList all;
        for (int c = 0; c < ControlChannelCount; ++c)
            for (int r = 0; r < ControlFieldCount; ++r)
                all << window.fieldText(r, c);
        return all;
    }
    void setGrid(const QStringList& texts) {
        // Index i goes to field i % ControlFieldCount of channel i / ControlFieldCount. For
        // example, i = 23 gives field 5 of channel 2.
        for (int i = 0; i < texts.size(); ++i)
            box(i % ControlFieldCount, i / ControlFieldCount)->setText(texts[i]);
    }
    // Reads all nine channels from the module, as on opening.
    void readAll() {
        // Each channel's read request is answered by the scripted module before the next one is
        // sent.
        for (int c = 0; c < ControlChannelCount; ++c) {
            window.readChannel(qint16(c));
            module.answer(port);
        }
    }
    // The chooser handed back `path`; the window is shown and activated.
    void handBackFile(const QString& path) {
        // The window takes up a handed-back file when it is shown, so it is hidden first and the
        // hand-back is set before showing it again.
        window.hide();
        handBack.FileChosen = true;
        handBack.ChosenFilePath = path;
        window.show();
        // Waits until the window has cleared FileChosen, which shows the hand-back has been
        // consumed.
        QTRY_VERIFY(!handBack.FileChosen);
    }
};

// The grid a fresh window shows: the nine placeholder texts repeated for each channel.
QStringList placeholderGrid() {
    QStringList all;
    for (int c = 0; c < ControlChannelCount; ++c)
        for (const QString& p : controlPlaceholders())
            all << p;
    return all;
}

// 81 texts, channel by channel.
QStringList numberedGrid(int start) {
    QStringList all;
    for (int i = 0; i < 81; ++i)
        all << QString::number(start + i);
    return all;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    // Returns "<missing>" when the file cannot be opened, so a comparison fails visibly instead of
    // matching empty contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

class ControlFileTest : public QObject {
    Q_OBJECT
    QTemporaryDir* m_dir = nullptr;
    QString m_previous;

private Q_SLOTS:
    // Each test runs in its own temporary directory made current. Relative names such as
    // "DireRo.CON" land there, and a directory listing sees only what the test wrote.
    void init() {
        m_previous = QDir::currentPath();
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        QDir::setCurrent(m_dir->path());
    }
    void cleanup() {
        // The previous directory is restored before the temporary one is deleted, because deleting
        // it removes the directory.
        QDir::setCurrent(m_previous);
        delete m_dir;
        m_dir = nullptr;
    }

    // Saves a grid of 1..81 with channel 0's set value typed as "1.50", and checks the prompts and
    // the exact bytes written.
    void savingWritesNineLinesOfNineFields() {
        Rig rig;
        rig.setGrid(numberedGrid(1));
        // The file must hold "1.50" as typed; saving does not reformat numbers, while restoring
        // does.
        rig.box(FieldSetVal, 0)->setText(QStringLiteral("1.50"));
        rig.click("SaveCmd");
        QCOMPARE(rig.dialogs.prompts,
                 QStringList{"存储文件名：(如果文件名没有扩展名，则自动加扩展名.CON)"});
        QCOMPARE(rig.dialogs.titles, QStringList{"存储设置参数"});
        QCOMPARE(rig.dialogs.proposals, QStringList{"DireRo"});
        QVERIFY(rig.dialogs.messages.isEmpty());
        QByteArray expected;
        // Each channel is one line of its nine fields joined by two blanks and ended by CR LF. For
        // example, channel 1, field 0 is 1 * 9 + 0 + 1 = 10.
        for (int c = 0; c < 9; ++c) {
            QByteArrayList line;
            for (int r = 0; r < 9; ++r)
                line << (c == 0 && r == FieldSetVal ? QByteArray("1.50")
                                                    : QByteArray::number(c * 9 + r + 1));
            expected += line.join("  ") + "\r\n";
        }
        QCOMPARE(contents("DireRo.CON"), expected);
        // Saving writes only the file and sends nothing over the port.
        QVERIFY(rig.port.written.isEmpty());
    }

    // .CON is added only when the typed name has no dot. A dot anywhere counts, even one in a
    // directory part, as "old.d/b" shows.
    void theNameTypedDecidesTheExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file");
        QTest::newRow("default name") << "DireRo"
                                      << "DireRo.CON";
        QTest::newRow("plant.txt as typed") << "plant.txt"
                                            << "plant.txt";
        QTest::newRow("a becomes a.CON") << "a"
                                         << "a.CON";
        QTest::newRow("a dot in the directory") << "old.d/b"
                                                << "old.d/b";
    }
    void theNameTypedDecidesTheExtension() {
        QFETCH(QString, typed);
        QFETCH(QString, file);
        // Makes the directory so that the "old.d/b" row has somewhere to write.
        QDir().mkdir(QStringLiteral("old.d"));
        Rig rig;
        rig.dialogs.inputs = {typed};
        rig.click("SaveCmd");
        // An untouched window saves its placeholders, and the first placeholder is "StartStep".
        QCOMPARE(contents(file).left(11), QByteArray("StartStep  "));
        // When .CON is appended, no file under the bare typed name may appear as well.
        QVERIFY(typed == file || !QFile::exists(typed));
    }

    // Cancel on the replace question must leave the existing file as it was.
    void savingOverAnExistingFileAsksFirst() {
        write(QStringLiteral("DireRo.CON"), "old");
        Rig rig;
        rig.setGrid(numberedGrid(0));
        rig.dialogs.answers = {Dialogs::Answer::Cancel};
        rig.click("SaveCmd");
        QCOMPARE(rig.dialogs.messages, QStringList{"文件DireRo.CON已经存在，要替换吗"});
        QCOMPARE(contents("DireRo.CON"), QByteArray("old"));

        rig.click("SaveCmd"); // OK this time
        QCOMPARE(rig.dialogs.messages.size(), 2);
        // The second save replaces the file with the numbered grid, one line per channel.
        QVERIFY(contents("DireRo.CON").startsWith("0  1  2  3  4  5  6  7  8\r\n9  10"));
        // Exactly nine CR LF line ends, one per channel.
        QCOMPARE(contents("DireRo.CON").count("\r\n"), 9);
    }

    // An empty name silently aborts: no file and no message.
    void anEmptyNameWritesNothing() {
        Rig rig;
        rig.dialogs.inputs = {QString()};
        rig.click("SaveCmd");
        QVERIFY(QDir().entryList(QDir::Files).isEmpty());
        QVERIFY(rig.dialogs.messages.isEmpty());
    }

    // The grid is checked before any name is asked for, and a bad field stops the save. Each
    // refused form could not be read back, since blanks and commas separate values on restore and
    // no value is longer than 64 characters.
    void aGridThatCouldNotBeReadBackIsNotSaved_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty box") << ""
                                   << "参数未保存：通道2的系数D1为空";
        QTest::newRow("only blanks") << "   "
                                     << "参数未保存：通道2的系数D1为空";
        QTest::newRow("longer than any value")
            << QString(65, QLatin1Char('7'))
            << QStringLiteral("参数未保存：通道2的系数D1“%1”过长（超过64个字符）")
                   .arg(QString(65, QLatin1Char('7')));
        QTest::newRow("blank inside") << "1 2"
                                      << "参数未保存：通道2的系数D1“1 2”含有空格或逗号";
        QTest::newRow("comma inside") << "1,5"
                                      << "参数未保存：通道2的系数D1“1,5”含有空格或逗号";
    }
    void aGridThatCouldNotBeReadBackIsNotSaved() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        Rig rig;
        // Every case edits channel 2's D1 box, which is the channel and coefficient the messages
        // name.
        rig.box(FieldSerD1, 2)->setText(text);
        rig.click("SaveCmd");
        QCOMPARE(rig.dialogs.messages, QStringList{message});
        // No name prompt appears, because the check comes first.
        QVERIFY(rig.dialogs.prompts.isEmpty());
        QVERIFY(QDir().entryList(QDir::Files).isEmpty());
    }

    // "nowhere/x" names a directory that does not exist in the temporary directory. The message
    // shows the name with .CON added and then a reason.
    void aFileThatCannotBeWrittenIsReported() {
        Rig rig;
        rig.dialogs.inputs = {QStringLiteral("nowhere/x")};
        rig.click("SaveCmd");
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY2(rig.dialogs.messages[0].startsWith(QStringLiteral("文件nowhere/x.CON无法写入: ")),
                 qPrintable(rig.dialogs.messages[0]));
        // The window stays usable.
        rig.dialogs.inputs = {QStringLiteral("here")};
        // After the failed save, a second save with a plain name succeeds.
        rig.click("SaveCmd");
        QVERIFY(QFile::exists(QStringLiteral("here.CON")));
    }

    // Reads every channel from scripted registers, saves, overwrites the grid, restores, and
    // expects the identical texts.
    void whatWasSavedAfterReadingComesBackTheSame() {
        Rig rig;
        for (int c = 0; c < ControlChannelCount; ++c) {
            const int base = controlBlockStart(c);
            // Channel 4's first word 0xFF0A must show as start order -1 and input channel 10. The
            // other channels use 0x0100 + c.
            rig.module.registers[base] = quint16(c == 4 ? 0xFF0A : 0x0100 + c); // -1, 10
            // 0x800A splits into phase -128 and sample time 10.
            rig.module.registers[base + 1] = quint16(0x800A);                   // -128, 10
            rig.module.registers[base + 2] = quint16(100 + c);
            rig.module.registers[base + 3] = quint16(-20 - c);
            rig.module.registers[base + 6] = 32767;
        }
        rig.readAll();
        const QStringList read = rig.grid();
        // Channel 4's column: 100 + 4 = 104, -20 - 4 = -24, and words 4 and 5 left at zero.
        QCOMPARE(read.mid(36, 9),
                 (QStringList{"-1", "10", "-128", "10", "104", "-24", "0", "0", "32767"}));
        rig.click("SaveCmd");
        const int sent = rig.port.written.size();

        // Placeholders replace the read values, so the restore has to bring them back.
        rig.setGrid(placeholderGrid());
        rig.handBackFile(QDir::current().filePath(QStringLiteral("DireRo.CON")));
        QCOMPARE(rig.grid(), read);
        QVERIFY(rig.dialogs.messages.isEmpty());
        // Restoring only fills the grid and sends no request.
        QCOMPARE(rig.port.written.size(), sent); // restoring sends nothing
    }

    // Placeholder texts are saved and restored as they are, each in its own field. A placeholder
    // in another field's place is refused (see the bad-file rows).
    void placeholdersComeBackAsTheSameTexts() {
        Rig rig;
        rig.click("SaveCmd");
        QVERIFY(contents("DireRo.CON")
                    .startsWith("StartStep  InSel  Phase  SamTime  SetValue  SeriesD0  SeriesD0  "
                                "SeriesD0  CtrlArea\r\n"));
        rig.setGrid(numberedGrid(0));
        rig.handBackFile(QStringLiteral("DireRo.CON"));
        QCOMPARE(rig.grid(), placeholderGrid());
        QVERIFY(rig.dialogs.messages.isEmpty());
    }

    // Restore accepts blanks, commas, tabs and any line ends between values, a trailing comma, and
    // everything on one line.
    void otherSeparatorsRestoreAlike_data() {
        QTest::addColumn<QByteArray>("separator"); // between fields
        QTest::addColumn<QByteArray>("lineEnd");   // after every ninth field
        QTest::newRow("single spaces") << QByteArray(" ") << QByteArray("\r\n");
        QTest::newRow("commas") << QByteArray(",") << QByteArray(",\r\n");
        QTest::newRow("comma and blank") << QByteArray(", ") << QByteArray("\n");
        QTest::newRow("all on one line") << QByteArray("  ") << QByteArray("  ");
        QTest::newRow("tabs, Unix line ends") << QByteArray("\t") << QByteArray("\n");
        QTest::newRow("one field per line") << QByteArray("\r\n") << QByteArray("\r\n");
    }
    void otherSeparatorsRestoreAlike() {
        QFETCH(QByteArray, separator);
        QFETCH(QByteArray, lineEnd);
        QByteArray file;
        for (int c = 0; c < 9; ++c) {
            QByteArrayList fields;
            for (int r = 0; r < 9; ++r)
                fields << QByteArray::number(c * 9 + r);
            file += fields.join(separator) + lineEnd;
        }
        write(QStringLiteral("other.CON"), file);
        Rig rig;
        rig.handBackFile(QStringLiteral("other.CON"));
        QCOMPARE(rig.grid(), numberedGrid(0));
    }

    void numbersAreShownInPlainDecimal() {
        // Each form must come back in plain decimal: "007" becomes 7, "+3" becomes 3, "-0" becomes
        // 0, "1e3" becomes 1000, ".5" becomes 0.5 and "0010.0" becomes 10.
        QByteArray file = "007  1.50  +3  -0  1e3  -2.250  .5  0010.0  ";
        for (int i = 8; i < 81; ++i)
            file += QByteArray::number(i) + "  ";
        // Only the first 81 values are taken, so text after them is ignored.
        file += "\r\nextra text after the values is not read\r\n";
        write(QStringLiteral("forms.CON"), file);
        Rig rig;
        rig.handBackFile(QStringLiteral("forms.CON"));
        QCOMPARE(rig.grid().mid(0, 9),
                 (QStringList{"7", "1.5", "3", "0", "1000", "-2.25", "0.5", "10", "8"}));
        QCOMPARE(rig.grid().last(), QStringLiteral("80"));
    }

    // Each unusable file gives exactly one message with the path filled in, and leaves the grid as
    // it was.
    void aFileThatCannotBeUsedLeavesTheGridUntouched_data() {
        QTest::addColumn<QByteArray>("bytes"); // the file, or "<none>"
        QTest::addColumn<QString>("message");  // %1 is the path
        QByteArray eighty;
        for (int i = 0; i < 80; ++i)
            eighty += "1  ";
        QByteArray badAt20;
        // The value at index 23 is "abc": 23 / 9 = 2 and 23 % 9 = 5, that is, channel 2's first D0
        // coefficient, which the message names.
        for (int i = 0; i < 81; ++i)
            badAt20 += (i == 23 ? QByteArray("abc") : QByteArray::number(i)) + " ";
        // "InSel" is a valid placeholder, but at index 0 it sits in the start-order field of
        // channel 0, so it is refused as not a number.
        QByteArray wrongPlaceholder = "InSel";
        for (int i = 1; i < 81; ++i)
            wrongPlaceholder += " 0";

        QTest::newRow("missing") << QByteArray("<none>") << "文件：%1不存在";
        QTest::newRow("empty") << QByteArray() << "文件%1只有0个值，需要81个";
        QTest::newRow("80 values") << eighty << "文件%1只有80个值，需要81个";
        QTest::newRow("not a number") << badAt20 << "文件%1未恢复：通道2的系数D0“abc”不是数字";
        QTest::newRow("another row's placeholder")
            << wrongPlaceholder << "文件%1未恢复：通道0的启动顺序“InSel”不是数字";
        // The zero byte marks the file as binary, and this is reported instead of a value count.
        QTest::newRow("binary") << QByteArray("1 2 3\0\x01\x02", 8)
                                << "文件%1不是参数文件（含有二进制数据）";
    }
    void aFileThatCannotBeUsedLeavesTheGridUntouched() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = QDir::current().filePath(QStringLiteral("bad.CON"));
        // The "missing" row writes nothing, so the path does not exist.
        if (bytes != "<none>")
            write(path, bytes);
        Rig rig;
        // A grid of 100..180 that no case's file holds, so any change would show.
        rig.setGrid(numberedGrid(100));
        rig.handBackFile(path);
        QCOMPARE(rig.dialogs.messages, QStringList{message.arg(path)});
        QCOMPARE(rig.grid(), numberedGrid(100));
        // FileChosen is cleared even when the file is refused.
        QVERIFY(!rig.handBack.FileChosen);
    }

    // A directory handed back is refused as not a parameter file, and the grid stays as it was.
    void aDirectoryIsNotAParameterFile() {
        Rig rig;
        rig.setGrid(numberedGrid(5));
        rig.handBackFile(QDir::currentPath());
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY(rig.dialogs.messages[0].contains(QStringLiteral("不是参数文件")));
        QCOMPARE(rig.grid(), numberedGrid(5));
    }

    // Showing the window with FileChosen false must not load anything, even though the path holds
    // the chooser's pattern text.
    void anActivationWithoutAChosenFileChangesNothing() {
        Rig rig;
        rig.setGrid(numberedGrid(3));
        rig.handBack.FileChosen = false;
        rig.handBack.ChosenFilePath = QStringLiteral("控制参数文件*.CON");
        rig.window.show();
        // Gives any handling queued by show() a chance to run before the grid is checked.
        QCoreApplication::processEvents();
        QCOMPARE(rig.grid(), numberedGrid(3));
        QVERIFY(rig.dialogs.messages.isEmpty());
    }

    // The load button hands control to the chooser: it calls showChooser once, sets FileRequester
    // to 0 and hides the window.
    void restoreAsksTheChooser() {
        Rig rig;
        int asked = 0;
        rig.showChooser = [&] { ++asked; };
        rig.handBack.FileRequester = 1;
        rig.window.show();
        rig.click("LoadCmd");
        QCOMPARE(asked, 1);
        QCOMPARE(rig.handBack.FileRequester, qint16(0));
        QVERIFY(!rig.window.isVisible());
    }

    // Drives the real FileSearch chooser through three rounds: confirming the bare pattern,
    // cancelling, and picking the saved file.
    void restoringThroughTheChooserFillsTheGrid() {
        Rig rig;
        rig.setGrid(numberedGrid(7));
        rig.click("SaveCmd");
        // The .ALM file shows that the chooser lists only *.CON files.
        write(QStringLiteral("other.ALM"), "alarm");

        // The chooser finds the window to return to by FileRequester, and 0 maps to this window.
        FileSearch chooser(
            rig.handBack, [&](qint16 who) -> QWidget* { return who == 0 ? &rig.window : nullptr; });
        rig.showChooser = [&] { chooser.show(); };
        rig.setGrid(placeholderGrid());
        rig.window.show();

        // Confirm without picking a file: the type text names no file.
        rig.click("LoadCmd");
        QVERIFY(chooser.isVisible());
        QCOMPARE(chooser.listedFiles(), QStringList{"DireRo.CON"});
        // With no file picked, the type text still holds the pattern, and confirming hands that
        // back as a path in the current directory.
        chooser.confirm();
        QVERIFY(!chooser.isVisible());
        QVERIFY(rig.window.isVisible());
        // Waits, since the window only handles the hand-back once it has been shown again.
        QTRY_COMPARE(rig.dialogs.messages.size(), 1);
        QCOMPARE(rig.dialogs.messages[0],
                 QStringLiteral("文件：%1不存在")
                     .arg(QDir::toNativeSeparators(
                         QDir::current().filePath(QStringLiteral("控制参数文件*.CON")))));
        QCOMPARE(rig.grid(), placeholderGrid());

        // Cancel: nothing is loaded.
        rig.click("LoadCmd");
        chooser.clickFile(QStringLiteral("DireRo.CON"));
        // Quitting after a click hands nothing back, and the grid keeps its placeholders.
        chooser.quit();
        QVERIFY(rig.window.isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(rig.grid(), placeholderGrid());

        // Pick the file and confirm.
        rig.click("LoadCmd");
        // The type text still holds the name clicked in the cancelled round.
        QCOMPARE(chooser.typeText(), QStringLiteral("DireRo.CON"));
        chooser.confirm();
        QTRY_COMPARE(rig.grid(), numberedGrid(7));
        QVERIFY(!rig.handBack.FileChosen);
        // Still only the message from the first round; the successful load adds none.
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY(rig.port.written.isEmpty());
    }
};

QTEST_MAIN(ControlFileTest)
#include "tst_controlfile.moc"
