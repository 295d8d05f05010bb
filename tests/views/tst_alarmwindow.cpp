// The alarm window as a view of its controller: names, captions, accessible
// names, buddies and first texts; edits and list choices reaching the
// controller's form, clicks reaching the controller, and what the controller
// shows appearing in the boxes and lists; the layout, the close box, and a
// chosen file restored.
#include "controllers/alarmwindowcontroller.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "tests/controllers/moduleresponder.h"
#include "tests/support/frames.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/tempfolder.h"
#include "views/alarmwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using qrx::test::hex;
using qrx::test::ModuleResponder;
using qrx::test::ScriptedPrompts;
using qrx::test::withCrc;

namespace {
// Object names of blocks 0 to 8 kept exactly as the window uses them, mixed case included; block 8
// is the control parameters.
const QStringList ReadButtons{"Read0", "Read1", "read2", "read3", "read4",
                              "read5", "read6", "read7", "Read8"};
// Write buttons for the same nine blocks, in the same order.
const QStringList WriteButtons{"Write0", "write1", "write2", "write3", "write4",
                               "write5", "write6", "write7", "Write8"};

// The window over a real controller, a module at address 1 behind a scripted
// port.
struct Rig {
    // Members are built in declaration order: ports before the controller that takes their
    // factory, the controller before the responder, window and spy that use it.
    test::FakePorts ports;
    ModuleDirectory modules;
    ModuleState module;
    ScriptedPrompts prompts;
    test::ScriptedDialogs files;
    AlarmWindowController c{ports.factory, modules, prompts, files, module};
    ModuleResponder bus{ports};
    AlarmWindow win{c};
    // The spy reaches the controller through ParameterWindowController's signal, so handedBack is
    // inherited from it.
    QSignalSpy handedBack{&c, &ParameterWindowController::handedBack};

    Rig() {
        // Directory entry 0 is the module at address 1, the one the responder answers for.
        modules.entry(0).address = 1;
        c.master().configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
    }

    QLineEdit* box(const QString& name) {
        auto* w = win.findChild<QLineEdit*>(name);
        // qFatal stops the run at once, naming the box, rather than letting a renamed control
        // crash on nullptr.
        if (!w)
            qFatal("no box %s", qPrintable(name));
        return w;
    }
    QString text(const QString& name) { return box(name)->text(); }
    QPushButton* button(const QString& name) { return win.findChild<QPushButton*>(name); }
    QComboBox* list(const QString& name) {
        auto* w = win.findChild<QComboBox*>(name);
        if (!w)
            qFatal("no list %s", qPrintable(name));
        return w;
    }
    test::FakePort& port() { return ports.port(); }
    // One tick of the read-all timer, whether or not it runs.
    void tick() { ports.time.advanceMs(c.readAllInterval()); }

    // Every grid box and the control frame hold values that can be sent.
    void fillValid() {
        for (int n = 0; n < 8; ++n) {
            // Upper 1000+n, lower -100-n, relative 50+n and pre-alarm 1 for each channel;
            // anEditReachesTheForm expects exactly these.
            box(QStringLiteral("InSel%1").arg(n))->setText(QString::number(1000 + n));
            box(QStringLiteral("SetVal%1").arg(n))->setText(QString::number(-100 - n));
            box(QStringLiteral("SamTime%1").arg(n))->setText(QString::number(50 + n));
            box(QStringLiteral("PreAlmCon%1").arg(n))->setText(QStringLiteral("1"));
        }
        // Chosen indices 1, 0 and 1 with COMMCtrl 5 and ChnlSelect 7 give the form control {1,
        // "5", "7", 0, 1}.
        list("PReqOut")->setCurrentIndex(1);
        box("COMMCtrl")->setText(QStringLiteral("5"));
        box("ChnlSelect")->setText(QStringLiteral("7"));
        list("StartCon")->setCurrentIndex(0);
        list("ModAddr")->setCurrentIndex(1);
    }

    // Registers of the nine blocks: channel n has upper 100+n, lower -(n+1),
    // pre-alarm n and relative 10+n; the control block reads 85 01, 00 01, 00 07.
    void loadModule() {
        for (int n = 0; n < 8; ++n) {
            // Three registers per channel from that channel's block start: upper, lower, and a
            // word holding both the pre-alarm and the relative value.
            const int s = alarmBlockStart(n);
            bus.registers[s] = quint16(100 + n);
            // 65536 - (n + 1) is -(n + 1) as a 16-bit two's complement word; for n = 0 it is
            // 65535, read back as -1.
            bus.registers[s + 1] = quint16(65536 - (n + 1));
            // n * 4096 puts n in the top four bits and 10 + n below; for n = 3 the word is 12301,
            // shown as pre-alarm 3 and relative 13.
            bus.registers[s + 2] = quint16(n * 4096 + 10 + n);
        }
        // The control block's three words, which the window must show as form control {1, "5",
        // "7", 1, 1}.
        bus.registers[504] = 0x8501;
        bus.registers[505] = 0x0001;
        bus.registers[506] = 0x0007;
    }

    // All box texts and list choices, to see that nothing changed.
    QStringList snapshot() {
        QStringList all;
        // Each box as name=text, so a comparison names the one that changed.
        for (auto* e : win.findChildren<QLineEdit*>())
            all << e->objectName() + "=" + e->text();
        // Lists keep both index and text, since an editable list can show text with no entry
        // chosen.
        for (auto* c : win.findChildren<QComboBox*>())
            all << c->objectName() + "=" + QString::number(c->currentIndex()) + c->currentText();
        // Sorted, so the order findChildren returns does not matter.
        all.sort();
        return all;
    }
};

// The label whose buddy is `w`, or nullptr.
QLabel* labelOf(QWidget* window, QWidget* w) {
    // The first label found whose buddy is w; buddies let the label's mnemonic reach the field.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy() == w)
            return label;
    return nullptr;
}
} // namespace

class AlarmWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test runs inside the folder entered here, so files saved by name are then found through
    // QDir::current().
    void init() { QVERIFY(m_folder.enter()); }
    void cleanup() { m_folder.leave(); }

    void controlsCarryTheirNamesCaptionsAndFirstTexts() {
        Rig r;
        // The window keeps its object name and Chinese title.
        QCOMPARE(r.win.objectName(), QStringLiteral("AlarmSet"));
        QCOMPARE(r.win.windowTitle(), QStringLiteral("报警参数设置"));
        for (int n = 0; n < 9; ++n) {
            QVERIFY2(r.button(ReadButtons[n]), qPrintable(ReadButtons[n]));
            QCOMPARE(r.button(ReadButtons[n])->text(), QStringLiteral("读  取"));
            QVERIFY2(r.button(WriteButtons[n]), qPrintable(WriteButtons[n]));
            QCOMPARE(r.button(WriteButtons[n])->text(), QStringLiteral("写  入"));
        }
        QCOMPARE(r.button("read2")->accessibleName(), QStringLiteral("读取 通道2"));
        QCOMPARE(r.button("Write8")->accessibleName(), QStringLiteral("写入 控制参数"));
        // Before any read, each grid box shows its field name as its first text; SetVal boxes show
        // "SetValue".
        QCOMPARE(r.text("InSel0"), QStringLiteral("InSel"));
        QCOMPARE(r.text("SetVal7"), QStringLiteral("SetValue"));
        QCOMPARE(r.text("SamTime3"), QStringLiteral("SamTime"));
        QCOMPARE(r.text("PreAlmCon5"), QStringLiteral("PreAlmCon"));
        QCOMPARE(r.box("InSel3")->accessibleName(), QStringLiteral("上限设置 通道3"));
        QCOMPARE(r.box("SetVal1")->accessibleName(), QStringLiteral("下限设置 通道1"));
        QCOMPARE(r.box("SamTime2")->accessibleName(), QStringLiteral("相对报警 通道2"));
        QCOMPARE(r.box("PreAlmCon6")->accessibleName(), QStringLiteral("预警控制 通道6"));
        for (int n = 0; n < 8; ++n)
            QCOMPARE(r.win.findChild<QLabel*>(QStringLiteral("ChnlName%1").arg(n))->text(),
                     QStringLiteral("通道%1").arg(n));
        QCOMPARE(r.text("COMMCtrl"), QStringLiteral("COMMCtrl"));
        QCOMPARE(r.text("ChnlSelect"), QStringLiteral("ChnlSelect"));
        for (auto [name, first, second] : {std::tuple{"PReqOut", "请求无效", "请求有效"},
                                           std::tuple{"StartCon", "启动控温", "请求控温"},
                                           std::tuple{"ModAddr", "地址不连续", "地址连续"}}) {
            QComboBox* list = r.list(QString::fromLatin1(name));
            // Each list is editable and starts with no entry chosen, its edit text showing its own
            // object name, and listIndex agrees at -1.
            QVERIFY(list->isEditable());
            QCOMPARE(list->currentIndex(), -1);
            QCOMPARE(list->currentText(), list->objectName());
            QCOMPARE(listIndex(list), -1);
            QCOMPARE(list->count(), 2);
            QCOMPARE(list->itemText(0), QString::fromUtf8(first));
            QCOMPARE(list->itemText(1), QString::fromUtf8(second));
        }
        QCOMPARE(r.list("PReqOut")->accessibleName(), QStringLiteral("请求输出"));
        QCOMPARE(r.list("ModAddr")->accessibleName(), QStringLiteral("寄存器"));
        // The register box starts at 28, the address the register buttons then use.
        QCOMPARE(r.text("text5"), QStringLiteral("28"));
        QCOMPARE(r.text("Text6"), QStringLiteral("0"));
        QCOMPARE(r.text("Text7"), QStringLiteral("0"));
        QCOMPARE(r.text("Text8"), QStringLiteral("0"));
        QCOMPARE(r.box("text5")->accessibleName(), QStringLiteral("寄存器地址"));
        QCOMPARE(r.box("Text8")->accessibleName(), QStringLiteral("单元内容"));
        QCOMPARE(r.button("GetRegister")->text(), QStringLiteral("读寄存器"));
        QCOMPARE(r.button("PutRegister")->text(), QStringLiteral("写寄存器"));
        QCOMPARE(r.button("Command2")->text(), QStringLiteral("读开关量"));
        QCOMPARE(r.button("Command3")->text(), QStringLiteral("写开关量"));
        QCOMPARE(r.button("SaveCmd")->text(), QStringLiteral("保存参数"));
        QCOMPARE(r.button("LoadCmd")->text(), QStringLiteral("恢复参数"));
        QCOMPARE(r.button("Command1")->text(), QStringLiteral("返  回"));
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(r.text(QStringLiteral("Text%1").arg(i)), QStringLiteral("Text%1").arg(i));
        QCOMPARE(r.box("Text4")->accessibleName(), QStringLiteral("通讯次数"));
        QCOMPARE(r.box("Text2")->accessibleName(), QStringLiteral("状态信息"));
        QCOMPARE(r.box("Text1")->accessibleName(), QStringLiteral("发送命令"));
        QCOMPARE(r.box("Text3")->accessibleName(), QStringLiteral("接收命令"));
    }

    // Captions as their labels show them; the field's accessible name is the same caption with
    // spaces removed.
    void everyFieldOutsideTheGridHasALabelForIt_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("PReqOut") << "PReqOut"
                                 << "请求输出";
        QTest::newRow("COMMCtrl") << "COMMCtrl"
                                  << "串口输出";
        QTest::newRow("ChnlSelect") << "ChnlSelect"
                                    << "测温通道";
        QTest::newRow("StartCon") << "StartCon"
                                  << "控温启动";
        QTest::newRow("ModAddr") << "ModAddr"
                                 << "寄 存 器";
        QTest::newRow("text5") << "text5"
                               << "寄存器地址";
        QTest::newRow("Text6") << "Text6"
                               << "寄存器内容";
        QTest::newRow("Text7") << "Text7"
                               << "内存地址";
        QTest::newRow("Text8") << "Text8"
                               << "单元内容";
        QTest::newRow("Text1") << "Text1"
                               << "发送命令";
        QTest::newRow("Text2") << "Text2"
                               << "状态信息";
        QTest::newRow("Text3") << "Text3"
                               << "接收命令";
        QTest::newRow("Text4") << "Text4"
                               << "通讯次数";
    }
    void everyFieldOutsideTheGridHasALabelForIt() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        Rig r;
        QWidget* field = r.win.findChild<QWidget*>(name);
        QVERIFY(field);
        QLabel* label = labelOf(&r.win, field);
        QVERIFY(label);
        QCOMPARE(label->text(), caption);
        // Spaces padding a caption such as "寄 存 器" are dropped from the spoken name.
        QCOMPARE(field->accessibleName(), QString(caption).remove(QLatin1Char(' ')));
    }

    void theWindowShowsEveryControlInsideIt() {
        Rig r;
        r.loadModule();
        // Opening shows the window and starts reading all blocks; each tick sends one request and
        // answer() replies.
        r.c.open(300, QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        QVERIFY(QTest::qWaitForWindowExposed(&r.win));
        for (int n = 0; n < 9; ++n) {
            r.tick();
            r.bus.answer();
        }
        r.box("PreAlmCon7")->setText("16");
        r.button("write7")->click();
        // Index 0 is the longest entry, so the list must be wide enough for it.
        r.list("ModAddr")->setCurrentIndex(0); // the longest entry
        const QRect inside = r.win.rect();
        for (QWidget* w : r.win.findChildren<QWidget*>()) {
            // Unnamed, hidden and top-level widgets are skipped; only named controls inside the
            // window are checked.
            if (w->objectName().isEmpty() || !w->isVisibleTo(&r.win) ||
                w->parentWidget() == nullptr)
                continue;
            const QRect at(w->mapTo(&r.win, QPoint(0, 0)), w->size());
            // Each control lies wholly inside the window rectangle.
            QVERIFY2(inside.contains(at), qPrintable(w->objectName()));
            // A negative minimum size hint means the widget gives none, and passes.
            QVERIFY2(w->width() >= w->minimumSizeHint().width() || w->minimumSizeHint().width() < 0,
                     qPrintable(w->objectName()));
        }
        // Saves a picture of the window only when the variable names a file.
        const QString shot = qEnvironmentVariable("QRX_SCREENSHOT");
        if (!shot.isEmpty())
            QVERIFY(r.win.grab().save(shot));
    }

    void theBlocksReadOnOpeningShowInTheBoxesAndLists() {
        Rig r;
        r.loadModule();
        r.c.open(300, QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        QVERIFY(r.win.isVisible());
        // Nine ticks and answers read the nine blocks, channels 0..7 then the control block.
        for (int n = 0; n < 9; ++n) {
            r.tick();
            r.bus.answer();
        }
        // A further tick after the last answer must not add a tenth exchange: the count stays at
        // 9.
        r.tick();
        QCOMPARE(r.text("Text4"), QStringLiteral("9"));
        // A clean read leaves no status message.
        QCOMPARE(r.text("Text2"), QString());
        QCOMPARE(r.text("Text3"), r.c.receivedFrame());
        QCOMPARE(r.text("Text1"), r.c.sentFrame());
        for (int n = 0; n < 8; ++n) {
            // Values match loadModule: upper 100+n, lower -(n+1), pre-alarm n, relative 10+n.
            QCOMPARE(r.text(QStringLiteral("InSel%1").arg(n)), QString::number(100 + n));
            QCOMPARE(r.text(QStringLiteral("SetVal%1").arg(n)), QString::number(-(n + 1)));
            QCOMPARE(r.text(QStringLiteral("PreAlmCon%1").arg(n)), QString::number(n));
            QCOMPARE(r.text(QStringLiteral("SamTime%1").arg(n)), QString::number(10 + n));
        }
        QCOMPARE(r.list("PReqOut")->currentIndex(), 1);
        QCOMPARE(r.list("PReqOut")->currentText(), QStringLiteral("请求有效"));
        QCOMPARE(r.text("COMMCtrl"), QStringLiteral("5"));
        QCOMPARE(r.text("ChnlSelect"), QStringLiteral("7"));
        QCOMPARE(r.list("StartCon")->currentIndex(), 1);
        QCOMPARE(r.list("ModAddr")->currentIndex(), 1);
        QCOMPARE(r.list("ModAddr")->currentText(), QStringLiteral("地址连续"));
        // The shown texts are the form's again.
        QCOMPARE(r.c.form().control, (ModuleControlFields{1, "5", "7", 1, 1}));
    }

    void registerAndCoilRepliesShowInTheirBoxes() {
        Rig r;
        // 0xFF9C is -100 as a signed 16-bit word, which is what Text6 must show.
        r.bus.registers[28] = 0xFF9C;
        r.bus.coils[5] = true;
        r.button("GetRegister")->click();
        // The request carries 001C, register 28, taken from text5's first text.
        QCOMPARE(r.port().written.last(), hex("0103001C000145CC"));
        r.bus.answer();
        QCOMPARE(r.text("Text6"), QStringLiteral("-100"));
        // Coil 5, which the request carries as 0005 and the responder has set.
        r.box("Text7")->setText(QStringLiteral("5"));
        r.button("Command2")->click();
        QCOMPARE(r.port().written.last(), hex("010100050001EDCB"));
        r.bus.answer();
        QCOMPARE(r.text("Text8"), QStringLiteral("1"));
    }

    void anEditReachesTheForm() {
        Rig r;
        r.fillValid();
        // Edits reach the form as they are typed; no button is pressed.
        const AlarmForm& f = r.c.form();
        for (int n = 0; n < 8; ++n)
            QCOMPARE(f.channels[n],
                     (ChannelFields{QString::number(1000 + n), QString::number(-100 - n),
                                    QString::number(50 + n), "1"}));
        QCOMPARE(f.control, (ModuleControlFields{1, "5", "7", 0, 1}));
        // Each register and coil box is bound to its own form member, checked through a member
        // pointer.
        for (auto [name, member] : {std::pair{"text5", &AlarmForm::registerAddress},
                                    std::pair{"Text6", &AlarmForm::registerValue},
                                    std::pair{"Text7", &AlarmForm::coilAddress},
                                    std::pair{"Text8", &AlarmForm::coilState}}) {
            r.box(QString::fromLatin1(name))->setText(QStringLiteral("42"));
            QCOMPARE(f.*member, QStringLiteral("42"));
        }
    }

    void aControlWriteWithoutSelectionsIsRefused() {
        Rig r;
        r.fillValid();
        // Clearing the choice and typing the list's own name leaves StartCon at -1, the unselected
        // value.
        r.list("StartCon")->setCurrentIndex(-1);
        r.list("StartCon")->setEditText("StartCon");
        QCOMPARE(r.c.form().control.StartCon, -1);
        r.button("Write8")->click();
        // A refused write sends nothing at all, and the status box names the first unselected
        // list.
        QCOMPARE(r.port().written, QByteArrayList{});
        QCOMPARE(r.text("Text2"), QStringLiteral("“控温启动”未选择，请求未发送"));
        // Text typed into a list that matches no entry is no selection either.
        r.list("StartCon")->setCurrentIndex(0);
        r.list("ModAddr")->setEditText("yes");
        QCOMPARE(r.c.form().control.ModAddr, -1);
        r.button("Write8")->click();
        QCOMPARE(r.port().written, QByteArrayList{});
        QCOMPARE(r.text("Text2"), QStringLiteral("“寄存器”未选择，请求未发送"));
        // Typing an entry's text selects it.
        r.list("ModAddr")->setEditText(QStringLiteral("地址连续"));
        QCOMPARE(r.c.form().control.ModAddr, 1);
    }

    void everyButtonReachesTheController_data() {
        QTest::addColumn<QString>("button");
        // Only the start of each request is compared, since values and checksum follow it.
        QTest::addColumn<QByteArray>("message"); // the request, without its CRC
        for (int n = 0; n < 9; ++n) {
            // Block start as four hex digits, padded with zeros: 28, for instance, would become
            // 001c.
            const QByteArray start =
                QByteArray::number(alarmBlockStart(n), 16).rightJustified(4, '0');
            QTest::newRow(qPrintable(ReadButtons[n]))
                << ReadButtons[n] << hex(QByteArray("0103" + start + "0003").constData());
            QTest::newRow(qPrintable(WriteButtons[n]))
                << WriteButtons[n] << hex(QByteArray("0110" + start + "000306").constData());
        }
        QTest::newRow("GetRegister") << "GetRegister" << hex("0103001C0001");
        QTest::newRow("PutRegister") << "PutRegister" << hex("0110001C000102");
        // Coil requests use Text7's first text 0 as the address; the write also uses Text8's 0 as
        // the state.
        QTest::newRow("Command2") << "Command2" << hex("010100000001");
        QTest::newRow("Command3") << "Command3" << hex("010500000000");
    }
    void everyButtonReachesTheController() {
        QFETCH(QString, button);
        QFETCH(QByteArray, message);
        Rig r;
        r.fillValid();
        QPushButton* b = r.button(button);
        QVERIFY(b);
        b->click();
        QCOMPARE(r.port().written.size(), 1);
        // Exactly one request per click.
        QCOMPARE(r.port().written[0].left(message.size()), message);
    }

    void theFileButtonsReachTheController() {
        Rig r;
        r.win.show();
        // An empty answer to the name prompt; the prompt still proposes DireRo.
        r.prompts.inputs = {QString()};
        r.button("SaveCmd")->click();
        QCOMPARE(r.prompts.proposals, QStringList{"DireRo"});
        r.button("LoadCmd")->click();
        QCOMPARE(r.files.asked, QList<ParameterFileKind>{ParameterFileKind::Alarm});
        // Loading asks only for an alarm parameter file, and leaves the chooser open for an
        // answer.
        QVERIFY(r.files.chooserOpen());
    }

    void returnHandsTheLineBackAndHidesTheWindow_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("返  回") << "button";
        QTest::newRow("close box") << "close";
    }
    void returnHandsTheLineBackAndHidesTheWindow() {
        QFETCH(QString, how);
        Rig r;
        r.c.open(300, QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        r.tick();
        r.tick();
        QVERIFY(r.port().opened);
        if (how == QLatin1String("button"))
            r.button("Command1")->click();
        else
            r.win.close();
        // Both ways hand the line back once at once, close the port, hide the window and stop
        // reading all from block 0.
        QCOMPARE(r.handedBack.size(), 1);
        QVERIFY(!r.port().opened);
        QVERIFY(r.win.isHidden());
        QVERIFY(!r.c.readingAll());
        QCOMPARE(r.c.readAllIndex(), qint16(0));
        // A further hand-back is still due; it comes after 100 ms of fake time.
        QVERIFY(r.c.handBackPending());
        r.ports.time.advanceMs(100);
        QCOMPARE(r.handedBack.size(), 2);
        QVERIFY(r.win.isHidden());
    }

    void aChosenFileFillsTheBoxes() {
        Rig r;
        r.fillValid();
        r.list("StartCon")->setCurrentIndex(1);
        // Saving under "set" writes set.ALM in the test's folder, from the boxes as filled.
        r.prompts.inputs = {"set"};
        r.button("SaveCmd")->click();
        const QStringList saved = r.snapshot();
        for (int n = 0; n < 8; ++n)
            r.box(QStringLiteral("InSel%1").arg(n))->setText("changed");
        r.box("COMMCtrl")->setText("x");
        r.list("PReqOut")->setCurrentIndex(0);
        // The window must be shown for the chooser to open.
        r.win.show();
        r.button("LoadCmd")->click();
        QVERIFY(r.files.chooseFile(QDir::current().absoluteFilePath("set.ALM")));
        // Every box and list is back as saved, the changed upper limits, COMMCtrl and PReqOut
        // included.
        QCOMPARE(r.snapshot(), saved);
        QCOMPARE(r.list("StartCon")->currentIndex(), 1);
        QCOMPARE(r.list("PReqOut")->currentText(), QStringLiteral("请求有效"));
        QCOMPARE(r.prompts.messages, QStringList{});
        // Restoring fills the boxes only and sends nothing to the module.
        QVERIFY(r.port().written.isEmpty());
    }

    void aRestoredControlLineWithoutSelectionsLeavesTheListsEmpty() {
        Rig r;
        // Saved before anything is filled, so the file holds the first texts and no list choices.
        r.prompts.inputs = {"fresh"};
        r.button("SaveCmd")->click();
        r.fillValid();
        r.button("LoadCmd")->click();
        QVERIFY(r.files.chooseFile(QDir::current().absoluteFilePath("fresh.ALM")));
        // Restored, each list is unselected again, with its name as text, even though fillValid
        // had chosen entries.
        for (const char* name : {"PReqOut", "StartCon", "ModAddr"}) {
            QComboBox* list = r.list(QString::fromLatin1(name));
            QCOMPARE(list->currentIndex(), -1);
            QCOMPARE(listIndex(list), -1);
            QCOMPARE(list->currentText(), list->objectName());
        }
        QCOMPARE(r.text("COMMCtrl"), QStringLiteral("COMMCtrl"));
        QCOMPARE(r.text("ChnlSelect"), QStringLiteral("ChnlSelect"));
        QCOMPARE(r.text("InSel2"), QStringLiteral("InSel"));
        QCOMPARE(r.text("SetVal2"), QStringLiteral("SetValue"));
    }

    void aFileThatCannotBeRestoredChangesNoBox() {
        Rig r;
        r.fillValid();
        const QStringList before = r.snapshot();
        r.button("LoadCmd")->click();
        // No such file: a message names its full path and no box changes.
        QVERIFY(r.files.chooseFile(QDir::current().absoluteFilePath("missing.ALM")));
        QCOMPARE(r.prompts.messages,
                 QStringList{QStringLiteral("文件：%1不存在")
                                 .arg(QDir::current().absoluteFilePath("missing.ALM"))});
        QCOMPARE(r.snapshot(), before);
    }

    void showingOrActivatingTheWindowRestoresNothing() {
        // A file comes only as the answer to "恢复参数".
        Rig r;
        r.prompts.inputs = {"other"};
        r.button("SaveCmd")->click();
        r.fillValid();
        const QStringList before = r.snapshot();
        r.win.show();
        QEvent activate(QEvent::WindowActivate);
        // A window activation is delivered directly, and pending events are handled, to show
        // neither restores a file.
        QCoreApplication::sendEvent(&r.win, &activate);
        QCoreApplication::processEvents();
        QCOMPARE(r.snapshot(), before);
        QVERIFY(r.files.asked.isEmpty());
    }

    void aCancelledChooserRestoresNothing() {
        Rig r;
        r.prompts.inputs = {"x"};
        r.button("SaveCmd")->click();
        r.fillValid();
        const QStringList before = r.snapshot();
        r.win.show();
        r.button("LoadCmd")->click();
        // A cancelled chooser leaves every box as it was and shows no message.
        QVERIFY(r.files.cancelChooser());
        QCOMPARE(r.snapshot(), before);
        QCOMPARE(r.prompts.messages, QStringList{});
    }

private:
    // Entered in init and left in cleanup around each test.
    test::CurrentFolder m_folder;
};

QTEST_MAIN(AlarmWindowTest)
#include "tst_alarmwindow.moc"
