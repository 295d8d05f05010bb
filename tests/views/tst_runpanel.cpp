// The windows' side of "对比模块", "全部写入" and "批量下发": the buttons and
// the run panel by name, caption and accessible name; a click reaching the
// controller; the window disabled while a run lasts but for "停 止"; the
// differing fields marked and unmarked; the module picker (ticks and typed
// list as one text); the file through the file chooser; and the result
// table with its CSV.
#include "model/controlfile.h"
#include "model/textfiles.h"
#include "tests/controllers/simline.h"
#include "tests/support/tempfolder.h"
#include "views/alarmwindow.h"
#include "views/controlwindow.h"
#include "views/filechooser.h"
#include "views/modulepicker.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace qrx;
using qrx::test::SimLine;

namespace {

// Gives every channel different values so that a difference can be placed in one channel alone.
// Channel c holds c%3, c, 0, 10+c, 100+10c, 20, 5, c and 50 in field order. For channel 3 the
// fifth value is 100+10*3 = 130, the module value the comparison test expects in the tooltip of
// channel 3's SetVal box.
ControlGrid controlSet() {
    ControlGrid grid;
    for (int c = 0; c < ControlChannelCount; ++c) {
        const std::array<int, ControlFieldCount> v{c % 3, c, 0, 10 + c, 100 + 10 * c, 20, 5, c, 50};
        for (int f = 0; f < ControlFieldCount; ++f)
            grid[c][f] = QString::number(v[size_t(f)]);
    }
    return grid;
}

// One simulated line, with both parameter windows bound to its control and alarm controllers. The
// members are built in declaration order, so the line exists before either window takes a
// reference into it.
struct Rig {
    SimLine line;
    ControlWindow control{line.control};
    AlarmWindow alarm{line.alarm};

    // A missing child ends the run through qFatal, naming both the window and the child, instead
    // of returning a null pointer.
    template <typename T = QWidget> static T* find(QWidget& w, const QString& name) {
        T* c = w.findChild<T*>(name);
        if (!c)
            qFatal("%s has no %s", qPrintable(w.objectName()), qPrintable(name));
        return c;
    }
    QLineEdit* controlBox(int row, int channel) {
        // Boxes are named by their field's name followed by the channel number, as in "SetVal3".
        // So controlBox takes the field first and the channel second, the reverse of ControlGrid's
        // [channel][field] indexing.
        return find<QLineEdit>(control, controlFieldNames()[row] + QString::number(channel));
    }
    void showGrid(const ControlGrid& grid) {
        for (int c = 0; c < ControlChannelCount; ++c)
            for (int f = 0; f < ControlFieldCount; ++f)
                controlBox(f, c)->setText(grid[c][f]);
    }
    // Writes the grid straight into module m's memory without going through the window. Each
    // channel's texts become words through wordsFromFields and are poked at that channel's block
    // start. The signed words are cast to quint16, keeping their bits.
    void holdControl(sim::SimModule& m, const ControlGrid& grid) {
        for (int c = 0; c < ControlChannelCount; ++c) {
            const auto words = wordsFromFields(grid[c]);
            BlockWords w;
            for (qint16 v : *words.words)
                w << quint16(v);
            line.poke(m, controlBlockStart(c), w);
        }
    }
};

// Reads the dynamic property the windows set on a differing control; a control without that
// property reads as false.
bool marked(QWidget* w) {
    return w->property("differsFromModule").toBool();
}

} // namespace

class RunPanelTest : public QObject {
    Q_OBJECT
    test::CurrentFolder m_folder;

private Q_SLOTS:
    // Every test enters m_folder before it runs and leaves it afterwards, so relative files such
    // as plant.CON and batch.CSV are made there.
    void init() { QVERIFY(m_folder.enter()); }
    void cleanup() { m_folder.leave(); }

    // Both windows must carry the same run controls. Each accessible name is the caption with its
    // spaces taken out, so "停 止" is announced as "停止". While idle, Stop is disabled and the run
    // panel stays hidden even after the window is shown.
    void controlsCarryTheirNamesAndCaptions() {
        Rig r;
        for (QWidget* w : std::initializer_list<QWidget*>{&r.control, &r.alarm}) {
            const QList<std::pair<QString, QString>> buttons{{"CompareCmd", "对比模块"},
                                                             {"WriteAllCmd", "全部写入"},
                                                             {"BatchCmd", "批量下发"},
                                                             {"StopCmd", "停 止"},
                                                             {"SaveResultCmd", "保存结果"}};
            for (const auto& [name, caption] : buttons) {
                auto* b = Rig::find<QPushButton>(*w, name);
                QCOMPARE(b->text(), caption);
                QCOMPARE(b->accessibleName(), QString(caption).remove(QLatin1Char(' ')));
            }
            QVERIFY(!Rig::find<QPushButton>(*w, "StopCmd")->isEnabled());
            auto* table = Rig::find<QTableWidget>(*w, "RunResult");
            QStringList headers;
            for (int c = 0; c < table->columnCount(); ++c)
                headers << table->horizontalHeaderItem(c)->text();
            QCOMPARE(headers, (QStringList{"地址", "型号", "写入通道", "核对通过", "失败"}));
            QCOMPARE(Rig::find<QProgressBar>(*w, "RunProgress")->accessibleName(),
                     QStringLiteral("进度"));
            w->show();
            QVERIFY(!Rig::find(*w, "RunPanel")->isVisible());
            QVERIFY(Rig::find(*w, "CompareCmd")->isVisible());
            w->hide();
        }
    }

    // Pressing Escape, first in a field and then in the window, must neither close the window nor
    // hand control back to the console while a comparison is running.
    void escapeDuringARunLeavesItRunning() {
        Rig r;
        r.control.show();
        QSignalSpy handedBack(&r.line.control, &ParameterWindowController::handedBack);
        Rig::find<QPushButton>(r.control, "CompareCmd")->click();
        QVERIFY(r.line.control.isRunning());
        QTest::keyClick(Rig::find(r.control, "SetVal3"), Qt::Key_Escape);
        QTest::keyClick(&r.control, Qt::Key_Escape);
        QVERIFY(r.line.control.isRunning());
        QVERIFY(r.control.isVisible());
        QCOMPARE(handedBack.size(), 0);
    }

    void aRunDisablesTheWindowButStopAndShowsItsProgress() {
        Rig r;
        r.control.show();
        QSignalSpy started(&r.line.control, &ParameterWindowController::runStarted);
        Rig::find<QPushButton>(r.control, "CompareCmd")->click();
        QCOMPARE(started.size(), 1);
        QVERIFY(r.line.control.isRunning());
        QVERIFY(Rig::find(r.control, "RunPanel")->isVisible());
        auto* stop = Rig::find<QPushButton>(r.control, "StopCmd");
        QVERIFY(stop->isEnabled());
        // Every command and field control is disabled for the run, while Text2, the line where
        // results are written, stays enabled.
        for (const char* name : {"CompareCmd", "WriteAllCmd", "BatchCmd", "Write0", "read4",
                                 "SaveCmd", "LoadCmd", "Command1", "Command2", "SetVal3"})
            QVERIFY2(!Rig::find(r.control, name)->isEnabled(), name);
        QVERIFY(Rig::find(r.control, "Text2")->isEnabled());
        // A comparison has no result table.
        QVERIFY(!Rig::find(r.control, "RunResult")->isVisible());

        auto* bar = Rig::find<QProgressBar>(r.control, "RunProgress");
        QCOMPARE(bar->value(), 0);
        r.line.scheduler.advanceMs(100); // the first read goes out, its reply comes
        QVERIFY(bar->value() > 0);
        QVERIFY(Rig::find<QLabel>(r.control, "RunProgressText")
                    ->text()
                    .startsWith(QStringLiteral("读取通道")));

        // Stop only requests the end of the run. finish then drives the simulated line until the
        // run is over, after which the controls come back and the bar is full.
        stop->click();
        QVERIFY(r.line.control.run().stopRequested());
        QVERIFY(r.line.finish(r.line.control));
        QVERIFY(!stop->isEnabled());
        for (const char* name : {"CompareCmd", "WriteAllCmd", "BatchCmd", "Write0", "SetVal3"})
            QVERIFY2(Rig::find(r.control, name)->isEnabled(), name);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // The module holds controlSet, while the window shows the same grid with channel 3's SetVal
    // changed to 999. The comparison must therefore mark that box alone, give it the module's
    // value 130 as its tooltip and the difference colour, and report one differing field in
    // channel 3.
    void differingFieldsAreMarkedUntilTheyChange() {
        Rig r;
        const ControlGrid grid = controlSet();
        r.holdControl(r.line.m1, grid);
        ControlGrid shown = grid;
        shown[3][FieldSetVal] = QStringLiteral("999");
        r.showGrid(shown);
        Rig::find<QPushButton>(r.control, "CompareCmd")->click();
        QVERIFY(r.line.finish(r.line.control));

        QLineEdit* box = r.controlBox(FieldSetVal, 3);
        QVERIFY(marked(box));
        QCOMPARE(box->toolTip(), QStringLiteral("模块中为：130"));
        QCOMPARE(box->palette().color(QPalette::Base), ParameterWindow::differenceColor());
        QVERIFY(!marked(r.controlBox(FieldSetVal, 2)));
        QVERIFY(r.controlBox(FieldSetVal, 2)->toolTip().isEmpty());
        QCOMPARE(Rig::find<QLineEdit>(r.control, "Text2")->text(),
                 QStringLiteral("对比完成：1个字段不同，在通道3"));
        // The user types: the mark goes.
        box->setText(QStringLiteral("130"));
        QVERIFY(!marked(box));
        QVERIFY(box->toolTip().isEmpty());
        QVERIFY(box->palette().color(QPalette::Base) != ParameterWindow::differenceColor());
        // A new comparison finds nothing.
        Rig::find<QPushButton>(r.control, "CompareCmd")->click();
        QVERIFY(r.line.finish(r.line.control));
        QVERIFY(!marked(box));
    }

    // Compared with the module's first values, the window's placeholders and empty lists all
    // differ: an upper box, a list and ChnlSelect are marked, and each tooltip names the module's
    // value. Picking list entry 0 clears that list's mark only and leaves the box marked.
    void theAlarmWindowMarksItsBoxesAndLists() {
        Rig r;
        r.alarm.show();
        // The module holds its first values; the window shows its placeholders
        // and the lists nothing.
        Rig::find<QPushButton>(r.alarm, "CompareCmd")->click();
        QVERIFY(r.line.finish(r.line.alarm));
        auto* upper = Rig::find<QLineEdit>(r.alarm, "InSel2");
        QVERIFY(marked(upper));
        QCOMPARE(upper->toolTip(), QStringLiteral("模块中为：800"));
        auto* list = Rig::find<QComboBox>(r.alarm, "PReqOut");
        QVERIFY(marked(list));
        QCOMPARE(list->toolTip(), QStringLiteral("模块中为：请求无效"));
        QVERIFY(marked(Rig::find(r.alarm, "ChnlSelect")));
        list->setCurrentIndex(0);
        QVERIFY(!marked(list));
        QVERIFY(marked(upper));
    }

    // The batch button asks the dialogs for a control file. A real FileSearch then answers that
    // question, passing its chosen path to dialogs.chooseFile, and the control window is hidden
    // while the chooser is open.
    void theBatchGoesThroughTheChooserAndThePicker() {
        Rig r;
        const ControlGrid grid = controlSet();
        QVERIFY(writeTextFile(QStringLiteral("plant.CON"), formatControlFile(grid)).isEmpty());
        r.control.show();
        Rig::find<QPushButton>(r.control, "BatchCmd")->click();
        QCOMPARE(r.line.dialogs.asked, QList<ParameterFileKind>{ParameterFileKind::Control});
        // The program's chooser answers the question, over the window.
        FileSearch chooser;
        chooser.ask(&r.control,
                    [&](const QString& path) { QVERIFY(r.line.dialogs.chooseFile(path)); });
        QVERIFY(chooser.isVisible());
        QVERIFY(!r.control.isVisible());
        chooser.clickFile(QStringLiteral("plant.CON"));
        chooser.confirm();
        QVERIFY(r.control.isVisible());
        ModulePicker* picker = nullptr;
        // The picker appears only after later events, so QTRY_VERIFY keeps the event loop turning
        // until the picker is found.
        QTRY_VERIFY((picker = r.control.findChild<ModulePicker*>()) != nullptr);
        QVERIFY(picker->isVisible());
        // The file chosen for the batch was not restored into the grid.
        QCOMPARE(r.controlBox(FieldStartStep, 0)->text(), QStringLiteral("StartStep"));
        QVERIFY(
            Rig::find<QLabel>(*picker, "BatchFile")->text().endsWith(QStringLiteral("plant.CON")));

        auto* found = Rig::find<QListWidget>(*picker, "FoundModules");
        QStringList entries;
        for (int i = 0; i < found->count(); ++i)
            entries << found->item(i)->text();
        // The picker lists the modules the simulated line answers for, each with its mode and
        // model; here the rows run by address 1, 17, 200.
        QCOMPARE(entries, (QStringList{"MOD(1)  RTU  型号2", "MOD(17)  ASCII  型号3",
                                       "MOD(200)  RTU  型号1"}));
        auto* typed = Rig::find<QLineEdit>(*picker, "ModuleAddresses");
        auto* ok = Rig::find<QPushButton>(*picker, "ModulesOk");
        QVERIFY(!ok->isEnabled()); // nothing chosen yet
        // Ticks go by row: row 2 is address 200 and row 0 is address 1. The typed text comes out
        // in address order, "1,200", even though 200 was ticked first.
        picker->tick(2, true);
        picker->tick(0, true);
        QCOMPARE(typed->text(), QStringLiteral("1,200"));
        picker->tick(2, false);
        QCOMPARE(typed->text(), QStringLiteral("1"));
        // Text that is neither an address nor a range disables OK and puts the reason in the count
        // label.
        typed->setText(QStringLiteral("x"));
        QVERIFY(!ok->isEnabled());
        QCOMPARE(Rig::find<QLabel>(*picker, "ModuleCount")->text(),
                 QStringLiteral("“x”不是地址或地址范围"));
        // "1-2,17,200" expands to 1, 2, 17 and 200, which is four modules. All three found rows
        // become ticked, and address 2, though not found, still counts.
        typed->setText(QStringLiteral("1-2,17,200"));
        QVERIFY(ok->isEnabled());
        QCOMPARE(Rig::find<QLabel>(*picker, "ModuleCount")->text(), QStringLiteral("共4个模块"));
        QCOMPARE(found->item(0)->checkState(), Qt::Checked);
        QCOMPARE(found->item(1)->checkState(), Qt::Checked);
        QCOMPARE(found->item(2)->checkState(), Qt::Checked);

        ok->click();
        // Starting asks for one confirmation that names the four addresses. The result table,
        // hidden during a comparison, is shown for a batch.
        QCOMPARE(r.line.prompts.messages.size(), 1);
        QVERIFY(r.line.prompts.messages[0].contains(QStringLiteral("4个模块：1,2,17,200")));
        QVERIFY(r.line.control.isRunning());
        QVERIFY(Rig::find(r.control, "RunResult")->isVisible());
        QVERIFY(!Rig::find(r.control, "BatchCmd")->isEnabled());
        QVERIFY(r.line.finish(r.line.control));

        auto* table = Rig::find<QTableWidget>(r.control, "RunResult");
        QCOMPARE(table->rowCount(), 4);
        QStringList addresses;
        for (int row = 0; row < 4; ++row)
            addresses << table->item(row, 0)->text();
        // There is one row per address, in the typed order, and 17 is marked with its mode.
        // Address 2 gave no reply and 200 is a model the file does not suit, so both are skipped
        // and the summary counts 2 done out of 4.
        QCOMPARE(addresses, (QStringList{"1", "2", "17 ASCII", "200"}));
        QCOMPARE(table->item(1, 4)->text(), QStringLiteral("无应答，跳过"));
        QCOMPARE(table->item(3, 4)->text(),
                 QStringLiteral("型号1不适用*.CON文件（适用型号2和型号3），跳过"));
        QCOMPARE(Rig::find<QLabel>(r.control, "RunProgressText")->text(),
                 QStringLiteral("批量下发结束：4个模块中2个完成并核对，2个未完成"));

        // The table to a CSV file.
        auto* save = Rig::find<QPushButton>(r.control, "SaveResultCmd");
        QVERIFY(save->isEnabled());
        // The scripted prompt answers the file-name question with "batch", and the window adds the
        // .CSV ending. The file holds five line ends for the four result rows.
        r.line.prompts.inputs = {QStringLiteral("batch")};
        save->click();
        QFile csv(QStringLiteral("batch.CSV"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll().count('\n'), 5);
        QCOMPARE(r.line.control.master().timeout(), 0);
    }

    // Calling startBatch directly and answering the dialog through chooseFile skips the chooser
    // window. Cancel in the picker must then leave no run, nothing sent on the line, and a cancel
    // message in Text2.
    void cancellingThePickerCancelsTheBatch() {
        Rig r;
        QVERIFY(
            writeTextFile(QStringLiteral("plant.CON"), formatControlFile(controlSet())).isEmpty());
        r.control.show();
        r.line.control.startBatch();
        QVERIFY(r.line.dialogs.chooseFile(QStringLiteral("plant.CON")));
        auto* picker = r.control.findChild<ModulePicker*>();
        QVERIFY(picker);
        Rig::find<QPushButton>(*picker, "ModulesCancel")->click();
        QVERIFY(!r.line.control.isRunning());
        QVERIFY(r.line.sent.isEmpty());
        QCOMPARE(Rig::find<QLineEdit>(r.control, "Text2")->text(),
                 QStringLiteral("批量下发已取消"));
    }
};

// Unlike the guiless form used for the port list, QTEST_MAIN provides the widget application that
// these shown windows need.
QTEST_MAIN(RunPanelTest)
#include "tst_runpanel.moc"
