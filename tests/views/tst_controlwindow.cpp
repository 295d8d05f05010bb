// The control-parameter window as a view of its controller: names,
// captions, accessible names, buddies and tab order; edits reaching the
// controller's fields, clicks reaching the controller, and what the
// controller shows appearing in the boxes; the close box, a chosen file
// restored, and the way through the file chooser.
#include "controllers/controlwindowcontroller.h"
#include "model/moduledirectory.h"
#include "tests/controllers/scriptedmodule.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/tempfolder.h"
#include "views/controlwindow.h"
#include "views/filechooser.h"
#include "views/qtfiledialogs.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using qrx::test::ScriptedModule;
using qrx::test::ScriptedPrompts;

namespace {
// Object names of the per-channel read buttons, indexed by channel, exactly as the window names
// them. Their capitalisation differs from channel to channel, and find() stops the run on any name
// that does not match.
const QStringList ReadButtons{"Read0", "Read1", "read2", "read3", "read4",
                              "read5", "read6", "read7", "Read8"};
// The write buttons' object names, indexed by channel the same way; "write4" is the one the write
// tests click.
const QStringList WriteButtons{"Write0", "write1", "write2", "write3", "write4",
                               "write5", "write6", "write7", "Write8"};

// The window over a real controller, a module at address 1 behind a scripted
// port; the file dialogs scripted unless others are given.
struct Rig {
    // The scripted dialogs member is declared before files, so it is already built when files
    // binds to it here.
    explicit Rig(FileDialogs* others = nullptr) : files(others ? *others : dialogs) {
        // Entry 0 is given address 1; every expected frame in these tests starts with byte 01.
        modules.entry(0).address = 1;
        c.master().configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        // Channel ch's word k reads ch*10+k+1. For example, channel 3's words 0 to 6 become 31 to
        // 37, the values whatTheControllerShowsAppearsInTheBoxes expects after reading channel 3.
        for (int ch = 0; ch < ControlChannelCount; ++ch)
            for (int k = 0; k < ControlWordCount; ++k)
                module.registers[controlBlockStart(ch) + k] = quint16(ch * 10 + k + 1);
    }

    test::FakePorts ports;
    ModuleDirectory modules;
    ScriptedPrompts prompts;
    test::ScriptedDialogs dialogs;
    FileDialogs& files;
    // Members are built in declaration order, and each later one uses earlier ones. The controller
    // takes the ports' factory, the directory, prompts and files; the window and the spy take the
    // controller. Reordering them would pass unbuilt objects.
    ControlWindowController c{ports.factory, modules, prompts, files};
    ScriptedModule module;
    ControlWindow window{c};
    // Counts every handedBack over the rig's life, so a test can check both the immediate and the
    // delayed hand-back.
    QSignalSpy handedBack{&c, &ParameterWindowController::handedBack};

    // Looks a child up by object name anywhere under the window. If it is missing, the whole run
    // aborts with the name, so later lines never dereference a null widget.
    template <typename T = QLineEdit> T* find(const QString& name) {
        T* w = window.findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    // A box is named by its row's field name followed by the channel number; row SetVal on channel
    // 3 is "SetVal3".
    QLineEdit* box(int row, int channel) {
        return find<QLineEdit>(controlFieldNames()[row] + QString::number(channel));
    }
    QString text(const QString& name) { return find<QLineEdit>(name)->text(); }
    void click(const QString& name) { find<QPushButton>(name)->click(); }
    test::FakePort& port() { return ports.port(); }
    // The line's time up to the read-all's next tick.
    void tick() { ports.time.advanceMs(c.readAllInterval()); }
    // Reduces the frame last written on the port to its message bytes with the scripted module's
    // own decoder; tests compare slices of it.
    QByteArray lastMessage() { return ScriptedModule::messageOf(port().written.last()); }

    // The boxes, channel by channel.
    QStringList grid() {
        // Channel-major order: all rows of channel 0, then channel 1, so index ch *
        // ControlFieldCount + r is row r of channel ch.
        QStringList all;
        for (int ch = 0; ch < ControlChannelCount; ++ch)
            for (int r = 0; r < ControlFieldCount; ++r)
                all << box(r, ch)->text();
        return all;
    }
    // The inverse of grid(): item i goes to row i % ControlFieldCount of channel i /
    // ControlFieldCount, so setGrid(grid()) changes nothing. A shorter list fills only the first
    // boxes.
    void setGrid(const QStringList& texts) {
        for (int i = 0; i < texts.size(); ++i)
            box(i % ControlFieldCount, i / ControlFieldCount)->setText(texts[i]);
    }
};

// One copy of the placeholder row texts per channel, in grid() order, which is what a newly built
// window shows.
QStringList placeholderGrid() {
    QStringList all;
    for (int c = 0; c < ControlChannelCount; ++c)
        for (const QString& p : controlPlaceholders())
            all << p;
    return all;
}

// 81 consecutive numbers from start; numberedGrid(7) runs "7" to "87". Tests compare it with
// grid(), so channels times fields must come to 81.
QStringList numberedGrid(int start) {
    QStringList all;
    for (int i = 0; i < 81; ++i)
        all << QString::number(start + i);
    return all;
}

// The label whose buddy is `w`, or nullptr.
QLabel* labelOf(QWidget* window, QWidget* w) {
    // findChildren searches the whole widget tree, so nested labels are found too; the first label
    // with that buddy wins.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy() == w)
            return label;
    return nullptr;
}
} // namespace

class ControlWindowTest : public QObject {
    Q_OBJECT
    test::CurrentFolder m_folder;

private Q_SLOTS:
    // Each test runs inside the folder m_folder enters, where the controller saves and the chooser
    // lists files; cleanup leaves it.
    void init() { QVERIFY(m_folder.enter()); }
    void cleanup() { m_folder.leave(); }

    void theWindowStartsWithItsPlaceholders() {
        Rig rig;
        QCOMPARE(rig.window.objectName(), QStringLiteral("ControlSet"));
        QCOMPARE(rig.window.windowTitle(), QStringLiteral("控制参数设置"));
        QCOMPARE(rig.grid(), placeholderGrid());
        // The four status boxes start out showing their own object names, Text1 to Text4.
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(rig.text(QStringLiteral("Text%1").arg(i)), QStringLiteral("Text%1").arg(i));
        QCOMPARE(rig.find<QPushButton>("Command2")->text(), QStringLiteral("写设置温度"));
        QCOMPARE(rig.find<QPushButton>("Command1")->text(), QStringLiteral("返 回"));
        QCOMPARE(rig.find<QPushButton>("SaveCmd")->text(), QStringLiteral("保存参数"));
        QCOMPARE(rig.find<QPushButton>("LoadCmd")->text(), QStringLiteral("恢复参数"));
        // Building the window does not show it; the controller's open does, as
        // openingShowsTheWindow checks.
        QVERIFY(!rig.window.isVisible());
    }

    void everyBoxHasItsNameAndAccessibleName() {
        Rig rig;
        QCOMPARE(rig.find<QLineEdit>("SetVal3")->accessibleName(),
                 QStringLiteral("设置温度 通道3"));
        // Each channel has a caption label ChnlName0, ChnlName1 and so on. Each box's accessible
        // name is its row label, a space and that caption.
        for (int c = 0; c < ControlChannelCount; ++c) {
            QCOMPARE(rig.find<QLabel>(QStringLiteral("ChnlName%1").arg(c))->text(),
                     QStringLiteral("通道%1").arg(c));
            for (int r = 0; r < ControlFieldCount; ++r)
                QCOMPARE(rig.box(r, c)->accessibleName(),
                         controlRowLabels()[r] + QStringLiteral(" 通道%1").arg(c));
        }
        // Each row's label leads to the row's first box.
        for (int r = 0; r < ControlFieldCount; ++r) {
            // Only channel 0's box in each row is a label's buddy.
            QLabel* label = labelOf(&rig.window, rig.box(r, 0));
            QVERIFY2(label, qPrintable(controlFieldNames()[r]));
            QCOMPARE(label->text(), controlRowLabels()[r]);
        }
        const QList<std::pair<const char*, const char*>> boxes{{"Text1", "发送命令"},
                                                               {"Text2", "状态信息"},
                                                               {"Text3", "接收命令"},
                                                               {"Text4", "通讯次数"}};
        // The status boxes are read-only, and each is both named and labelled by the same caption.
        for (const auto& [name, caption] : boxes) {
            QLineEdit* box = rig.find<QLineEdit>(QString::fromLatin1(name));
            QVERIFY(box->isReadOnly());
            QCOMPARE(box->accessibleName(), QString::fromUtf8(caption));
            QVERIFY2(labelOf(&rig.window, box), name);
            QCOMPARE(labelOf(&rig.window, box)->text(), QString::fromUtf8(caption));
        }
        // The return button's accessible name drops the space its caption 返 回 has.
        QCOMPARE(rig.find<QPushButton>("Command1")->accessibleName(), QStringLiteral("返回"));
        QCOMPARE(rig.find<QPushButton>("Command2")->accessibleName(), QStringLiteral("写设置温度"));
    }

    void everyReadAndWriteButtonHasItsName() {
        Rig rig;
        for (int c = 0; c < ControlChannelCount; ++c) {
            auto* read = rig.find<QPushButton>(ReadButtons[c]);
            auto* write = rig.find<QPushButton>(WriteButtons[c]);
            QCOMPARE(read->text(), QStringLiteral("读取"));
            QCOMPARE(write->text(), QStringLiteral("写入"));
            QCOMPARE(read->accessibleName(), QStringLiteral("读取 通道%1").arg(c));
            QCOMPARE(write->accessibleName(), QStringLiteral("写入 通道%1").arg(c));
        }
    }

    void theTabOrderRunsColumnByColumnThenTheButtons() {
        Rig rig;
        // Expected order: channel 0's boxes in row order, then its read and write buttons, then
        // channel 1 and so on, ending with the four command buttons.
        QStringList expected;
        for (int c = 0; c < ControlChannelCount; ++c) {
            for (int r = 0; r < ControlFieldCount; ++r)
                expected << controlFieldNames()[r] + QString::number(c);
            expected << ReadButtons[c] << WriteButtons[c];
        }
        expected << "SaveCmd"
                 << "Command2"
                 << "LoadCmd"
                 << "Command1";
        QStringList chain;
        // Walks the focus chain from the StartStep box of channel 0, keeping only widgets that
        // take focus by Tab, until it has as many names as expected. A chain that wraps early
        // shows up as repeated names. The first name matches only if controlFieldNames()[0] is the
        // StartStep row.
        QWidget* w = rig.box(FieldStartStep, 0);
        while (chain.size() < expected.size()) {
            if (w->focusPolicy() & Qt::TabFocus)
                chain << w->objectName();
            w = w->nextInFocusChain();
        }
        QCOMPARE(chain, expected);
        // The first box also holds focus once the window is built.
        QCOMPARE(rig.window.focusWidget(), rig.box(FieldStartStep, 0));
    }

    // setText emits textChanged but not textEdited, so passing this means the window forwards
    // programmatic changes too. A "c.r" text also catches a swapped row or channel.
    void anEditInABoxReachesTheController() {
        Rig rig;
        for (int c = 0; c < ControlChannelCount; ++c)
            for (int r = 0; r < ControlFieldCount; ++r) {
                const QString text = QStringLiteral("%1.%2").arg(c).arg(r);
                rig.box(r, c)->setText(text);
                QCOMPARE(rig.c.field(r, c), text);
            }
    }

    void eachButtonReadsOrWritesItsOwnColumn() {
        Rig rig;
        for (int c = 0; c < ControlChannelCount; ++c) {
            // Each read makes its channel current, and bytes 2 and 3 of the message are 0x01 and
            // 18 * c + 2; channel 3 gives 0x01 0x38.
            rig.click(ReadButtons[c]);
            QCOMPARE(rig.c.currentChannel(), qint16(c));
            QCOMPARE(rig.lastMessage().mid(2, 2), QByteArray::fromHex("01") + char(18 * c + 2));
        }
        // A write needs a number in every box of its column (see
        // whatTheControllerShowsAppearsInTheBoxes), so all of channel 4 is set to 1 first.
        for (int r = 0; r < ControlFieldCount; ++r)
            rig.box(r, 4)->setText(QStringLiteral("1"));
        rig.click("write4");
        // Bytes 2 and 3 here are 01 4A, and 18 * 4 + 2 = 74 = 0x4A, the same pair a read of
        // channel 4 sends.
        QCOMPARE(rig.lastMessage().left(4), QByteArray::fromHex("0110014A"));
        QCOMPARE(rig.c.currentChannel(), qint16(4));
    }

    void theCommandButtonsReachTheController() {
        Rig rig;
        // Command2 writes the set values of all channels, so every SetVal box gets a number first.
        for (int c = 0; c < ControlChannelCount; ++c)
            rig.box(FieldSetVal, c)->setText(QStringLiteral("100"));
        rig.click("Command2");
        QCOMPARE(rig.lastMessage().left(4), QByteArray::fromHex("01100200"));

        // The scripted prompt answers the save's input request with an empty string; only the
        // proposed name, DireRo, is checked.
        rig.prompts.inputs = {QString()};
        rig.click("SaveCmd");
        QCOMPARE(rig.prompts.proposals, QStringList{"DireRo"});

        // LoadCmd asks the dialogs for a control-parameter file, and cancelChooser succeeds, so
        // the question was still open when the click returned.
        rig.click("LoadCmd");
        QCOMPARE(rig.dialogs.asked, QList<ParameterFileKind>{ParameterFileKind::Control});
        QVERIFY(rig.dialogs.cancelChooser());

        // Shown first so that the hide caused by Command1 can be seen.
        rig.window.show();
        rig.click("Command1");
        QCOMPARE(rig.handedBack.size(), 1);
        QVERIFY(!rig.window.isVisible());
    }

    void whatTheControllerShowsAppearsInTheBoxes() {
        Rig rig;
        rig.click("read3");
        // The read of channel 3 starts 01 03 01 38 00 07: 0x38 is 18 * 3 + 2, as in the read test,
        // and seven values, 31 to 37, come back below.
        QVERIFY(rig.c.sentFrame().startsWith(QStringLiteral("010301380007")));
        QCOMPARE(rig.text("Text1"), rig.c.sentFrame());
        // By the time the module's answer returns, the counter box shows one exchange, the status
        // box is empty and the received frame is shown.
        rig.module.answer(rig.port());
        QCOMPARE(rig.text("Text4"), QStringLiteral("1"));
        QCOMPARE(rig.text("Text2"), QString());
        QCOMPARE(rig.text("Text3"), rig.c.receivedFrame());
        // With nine boxes per channel, mid(27, 9) is channel 3: seven boxes show 31 to 37 and two
        // show 0. Channels 0 to 2 keep their placeholders.
        QCOMPARE(rig.grid().mid(27, 9),
                 (QStringList{"0", "31", "0", "32", "33", "34", "35", "36", "37"}));
        QCOMPARE(rig.grid().mid(0, 27), placeholderGrid().mid(0, 27));

        // Apart from this box, channel 4 still holds placeholders. The refusal names the StartStep
        // box, whose placeholder is not a number, rather than the SerD2 box just set.
        rig.box(FieldSerD2, 4)->setText(QStringLiteral("SeriesD0"));
        rig.click("write4");
        QCOMPARE(rig.text("Text2"), QStringLiteral("通道4未写入：启动顺序“StartStep”不是数字"));
    }

    void openingShowsTheWindow() {
        Rig rig;
        rig.c.open(300, QStringLiteral("COM2"), QStringLiteral("9600,N,8,1"));
        QVERIFY(rig.window.isVisible());
    }

    // Runs the return test twice: once through the 返 回 button, once through the window's close
    // box.
    void returnGivesTheLineBackToTheConsole_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("返 回") << "button";
        QTest::newRow("close box") << "close";
    }
    void returnGivesTheLineBackToTheConsole() {
        QFETCH(QString, how);
        Rig rig;
        rig.c.open(300, QStringLiteral("COM2"), QStringLiteral("9600,N,8,1"));
        // After two read-all ticks the port is open, so the return has a port to close.
        rig.tick();
        rig.tick();
        QVERIFY(rig.port().opened);
        if (how == QLatin1String("button"))
            rig.click("Command1");
        else
            rig.window.close();
        // The first pass at once closes the port, stops the read-all, resets its index and emits
        // one handedBack.
        QVERIFY(!rig.window.isVisible());
        QVERIFY(!rig.port().opened);
        QVERIFY(!rig.c.readingAll());
        QCOMPARE(rig.c.readAllIndex(), qint16(0));
        QCOMPARE(rig.handedBack.size(), 1);
        // The second pass 100 ms later.
        QVERIFY(rig.c.handBackPending());
        // On the line's clock, 99 ms brings no second handedBack and one more millisecond does.
        // The port, the index and the window stay as the first pass left them.
        rig.ports.time.advanceMs(99);
        QCOMPARE(rig.handedBack.size(), 1);
        rig.ports.time.advanceMs(1);
        QCOMPARE(rig.handedBack.size(), 2);
        QVERIFY(!rig.c.handBackPending());
        QVERIFY(!rig.port().opened);
        QCOMPARE(rig.c.readAllIndex(), qint16(0));
        QVERIFY(!rig.window.isVisible());
    }

    void reopeningRightAfterAReturnKeepsTheWindow() {
        Rig rig;
        rig.c.open(300, QStringLiteral("COM2"), QStringLiteral("9600,N,8,1"));
        // The return leaves its delayed second hand-back pending when the window is opened again.
        rig.click("Command1");
        rig.c.open(300, QStringLiteral("COM2"), QStringLiteral("9600,N,8,1"));
        rig.tick();
        // 150 ms of real events and one read-all tick pass, more than the 100 ms after which a
        // return's second pass fires, and the reopened window must still be shown.
        QTest::qWait(150);
        QVERIFY(rig.window.isVisible());
    }

    void aChosenFileFillsTheBoxesAtOnce() {
        Rig rig;
        // The numbers 7 to 87 are saved as DireRo.CON in the test folder, then the boxes go back
        // to placeholders so a load can be seen.
        rig.setGrid(numberedGrid(7));
        rig.click("SaveCmd");
        rig.setGrid(placeholderGrid());
        rig.click("LoadCmd");
        QCOMPARE(rig.grid(), placeholderGrid()); // until the file is chosen
        // Answering the scripted chooser loads the file at once, with no prompt or message.
        QVERIFY(rig.dialogs.chooseFile(QStringLiteral("DireRo.CON")));
        QCOMPARE(rig.grid(), numberedGrid(7));
        QVERIFY(rig.prompts.messages.isEmpty());
    }

    void showingOrActivatingTheWindowRestoresNothing() {
        // A file comes only as the answer to "恢复参数".
        Rig rig;
        // A file is saved, then the boxes change to 50 to 130; a load on show or activation would
        // bring back 3 to 83.
        rig.setGrid(numberedGrid(3));
        rig.click("SaveCmd");
        rig.setGrid(numberedGrid(50));
        rig.window.show();
        // The event is sent directly, then posted events are flushed, so activation work done at
        // once or deferred has run before the check.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&rig.window, &activate);
        QCoreApplication::processEvents();
        QCOMPARE(rig.grid(), numberedGrid(50));
        QVERIFY(rig.dialogs.asked.isEmpty());
        QVERIFY(rig.prompts.messages.isEmpty());
    }

    void restoringThroughTheChooserFillsTheGrid() {
        QWidget* asker = nullptr;
        // The widget the chooser is attached to is read when the chooser is used, so setting asker
        // after the rig is built still counts.
        QtFileDialogs files([&](ParameterFileKind kind) {
            return kind == ParameterFileKind::Control ? asker : nullptr;
        });
        Rig rig(&files);
        asker = &rig.window;
        // The same chooser the controller uses, driven directly below.
        FileSearch& chooser = files.parameterFileChooser();
        rig.setGrid(numberedGrid(7));
        rig.click("SaveCmd");
        // An .ALM file sits beside the saved .CON file; the chooser's first listing shows only the
        // .CON one.
        QFile other(QStringLiteral("other.ALM"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("alarm");
        other.close();

        rig.setGrid(placeholderGrid());
        rig.window.show();

        // Confirm without picking a file: the type text names no file.
        rig.click("LoadCmd");
        // While the chooser is open the parameter window is hidden; it comes back when the chooser
        // closes.
        QVERIFY(chooser.isVisible());
        QVERIFY(!rig.window.isVisible());
        QCOMPARE(chooser.listedFiles(), QStringList{"DireRo.CON"});
        chooser.confirm();
        QVERIFY(!chooser.isVisible());
        QVERIFY(rig.window.isVisible());
        QCOMPARE(rig.prompts.messages.size(), 1);
        // The chooser's directory joined with the bare type text names no file. The controller
        // reports it with native separators and leaves the boxes as they were.
        QCOMPARE(rig.prompts.messages[0],
                 QStringLiteral("文件：%1不存在")
                     .arg(QDir::toNativeSeparators(
                         QDir::current().filePath(QStringLiteral("控制参数文件*.CON")))));
        QCOMPARE(rig.grid(), placeholderGrid());

        // Cancel: nothing is loaded.
        rig.click("LoadCmd");
        // The clicked name goes into the type box, but quitting loads nothing and adds no message.
        chooser.clickFile(QStringLiteral("DireRo.CON"));
        chooser.quit();
        QVERIFY(rig.window.isVisible());
        QCOMPARE(rig.grid(), placeholderGrid());
        QCOMPARE(rig.prompts.messages.size(), 1);

        // Pick the file and confirm.
        rig.click("LoadCmd");
        // The chooser keeps the name clicked before the cancel, so confirming loads it without
        // another click.
        QCOMPARE(chooser.typeText(), QStringLiteral("DireRo.CON"));
        chooser.confirm();
        QCOMPARE(rig.grid(), numberedGrid(7));
        QCOMPARE(rig.prompts.messages.size(), 1);
        // Restoring only fills the boxes; nothing is written to the port.
        QVERIFY(rig.port().written.isEmpty());
    }
};

QTEST_MAIN(ControlWindowTest)
#include "tst_controlwindow.moc"
