// The console window: its controls, their names and labels, what a click
// asks of the controller, and how the controller's and the module's changes
// show.
#include "controllers/alarmwindowcontroller.h"
#include "controllers/consolecontroller.h"
#include "controllers/controlwindowcontroller.h"
#include "controllers/linehandover.h"
#include "model/linesetup.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "protocol/consolerequests.h"
#include "tests/controllers/consolefixture.h"
#include "tests/support/scripteddialogs.h"
#include "transport/port.h"
#include "views/consolewindow.h"
#include "views/indicator.h"
#include "views/portentries.h"
#include "views/valuebox.h"
#include "views/widgets.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace qrx;
using namespace qrx::test;

namespace {

// Counts the style changes of the widgets it watches.
class StyleChangeCounter final : public QObject {
public:
    // Keeps a pointer to a caller-owned counter, so the count stays readable after the filter is
    // gone; the counter must outlive every widget the filter is installed on.
    explicit StyleChangeCounter(int* count) : m_count(count) {}
    // Installed on each output and enable button; the watched object is ignored, so one total
    // covers all of them.
    bool eventFilter(QObject*, QEvent* event) override {
        // A style-sheet change on a widget delivers StyleChange, so this counts how many times the
        // buttons were actually restyled.
        if (event->type() == QEvent::StyleChange)
            ++*m_count;
        // Returning false lets the event reach the widget, so counting never changes what the
        // widget does.
        return false;
    }

private:
    // Not owned by the filter; it is incremented through the pointer.
    int* m_count;
};

// Counts the paint events of the widgets it watches, by object.
class PaintCounter final : public QObject {
public:
    // Unlike StyleChangeCounter, this keeps one count per watched object, so a test can tell a
    // box's own repaint from a repaint of its panel or of the window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only paint events that actually reach the widget are counted; a requested update that is
        // merged or skipped adds nothing.
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        // The event is passed on, so painting still happens as usual.
        return false;
    }
    // QHash::value on an object that never painted gives 0, which the tests compare against
    // directly.
    QHash<QObject*, int> paints;
};

// The console window on its controller, the two parameter-window controllers
// and the hand-over, all on fake ports.
struct WindowFixture {
    // Declared first because the controllers below take its factory; members are built in
    // declaration order, so moving a member above what it uses would hand it an object not yet
    // constructed.
    FakePorts ports;
    // The module's register values, shared by the console controller, the alarm-window controller
    // and the window; tests edit it directly through edit() to set a device model or an output
    // state.
    ModuleState module;
    // Holds the module entries and the current slot; the list box ModNO and the Run click both
    // work through it.
    ModuleDirectory modules;
    // Scripted answers for confirmations and text inputs; tests push inputs and read back the
    // messages and titles that were asked.
    ScriptedPrompts prompts;
    // Gives the console its wall-clock time, so the date-time label is predictable and can be
    // stepped.
    FakeClock clock;
    test::ScriptedDialogs dialogs;
    // Built from the fake port factory, so every request it sends ends up on a FakePort that tests
    // read through tick().
    ConsoleController console{{ports.factory, module, modules, prompts, clock}};
    ControlWindowController controlWindow{ports.factory, modules, prompts, dialogs};
    AlarmWindowController alarmWindow{ports.factory, modules, prompts, dialogs, module};
    // Needs the console and both parameter controllers, so it must come after all three.
    LineHandOver handOver{console, controlWindow, alarmWindow};
    // Declared last because its constructor takes references to the console, the module and the
    // hand-over.
    ConsoleWindow window;

    // An empty PortSource by default; the port-list test passes its own detector and fixed
    // entries.
    explicit WindowFixture(const PortSource& portList = {})
        : window(console, module, handOver, portList) {}

    // Looks a control up by object name anywhere under the window, so every test finds controls
    // the way a user script would, by name.
    template <typename T = QWidget> T* child(const QString& name) {
        T* w = window.findChild<T*>(name);
        // A missing name aborts the whole run at once instead of returning null and crashing later
        // on a dereference, and the message names the control.
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    // The typed helpers only cast; a control of another class under that name would come back null
    // from findChild and abort through child.
    QLineEdit* box(const QString& name) { return child<QLineEdit>(name); }
    QComboBox* list(const QString& name) { return child<QComboBox>(name); }
    QPushButton* button(const QString& name) { return child<QPushButton>(name); }
    // The text a box shows, an edit box or a read-only value box alike.
    QString text(const QString& name) { return child(name)->property("text").toString(); }
    // Writes the text property directly, bypassing the controller, so a test can preset what a box
    // shows and check that a reply leaves it alone.
    void setShown(const QString& name, const QString& t) { child(name)->setProperty("text", t); }

    // The cast assumes the factory made a FakePort; the tests also reach this port before Run, to
    // make it fail to open.
    FakePort& port() { return *static_cast<FakePort*>(console.master().port()); }
    // Run as pressed, with `address` typed in "软地址" (the module answers
    // at 1; 0 is the broadcast address, which is not polled).
    void run(const QString& address = QStringLiteral("1")) {
        // The address is typed before the click because the Start handler reads the box's text
        // when it runs.
        box(QStringLiteral("Address"))->setText(address);
        // Clicking, rather than calling the controller, goes through the same slot a user's press
        // does.
        button(QStringLiteral("Start"))->click();
    }
    // The line's time up to the console's next request (a polling interval
    // at most); the request, or an empty array.
    QByteArray tick() { return ports.nextWrite(port(), console.pollInterval()); }
    // Drains n requests one after another; the tests use counts like 4, 5 and 9 to reach a given
    // request of the start-up sequence before answering it.
    void ticks(int n) {
        for (int i = 0; i < n; ++i)
            tick();
    }
    // Appends the CRC so the reply passes the console's check; tests that need a damaged or
    // ASCII-framed reply call port().receive themselves.
    void answer(const QByteArray& message) { port().receive(withCrc(message)); }
    // The window on screen, running, its first channel data in (1 to 8).
    bool showWithAReading() {
        // Showing first matters for the paint tests: a hidden window gets no paint events to
        // count.
        window.show();
        // Returns false instead of failing here, because QVERIFY needs a void function; callers
        // wrap the call in QVERIFY.
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        run();
        // Nine ticks bring the console to its channel-data request, the same point the status test
        // reaches after nine ticks.
        ticks(9);
        // Eight registers answer the eight channels, so Dis0 to Dis7 then show 1 to 8.
        answer(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        return true;
    }
};

} // namespace

// The tests drive the window only through its named controls and the fake port, and check what the
// controller and the module then hold.
class ConsoleWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test builds its own fixture, so no state passes from one slot to the next.
    void startUpShowsTheDefaults() {
        WindowFixture f;
        QCOMPARE(f.window.objectName(), QStringLiteral("Form1"));
        QCOMPARE(f.window.windowTitle(), QStringLiteral("QRX5600/MVL1900模块测试设置程序"));
        // COM1 is chosen and the console's port name agrees, so the list and the controller start
        // in step.
        QCOMPARE(f.list(QStringLiteral("ComPort"))->currentText(), QStringLiteral("COM1"));
        QCOMPARE(f.list(QStringLiteral("ComPort"))->itemText(3), QStringLiteral("COM4"));
        QCOMPARE(f.list(QStringLiteral("CommRate"))->currentText(), QStringLiteral("9600"));
        QCOMPARE(f.list(QStringLiteral("Protocol"))->currentText(), QStringLiteral("RTU"));
        QCOMPARE(f.console.portName(), QStringLiteral("COM1"));
        // Rate index 3 is the "9600" entry, the fourth of the rate list checked in the next test.
        QCOMPARE(f.console.rateIndex(), 3);
        QCOMPARE(f.list(QStringLiteral("ModNO"))->count(), 0);
        QCOMPARE(f.text(QStringLiteral("Address")), QStringLiteral("0"));
        QCOMPARE(f.text(QStringLiteral("HardAddr")), QStringLiteral("0"));
        // The text comes from FakeClock's starting time, laid out as date, four spaces, then time.
        QCOMPARE(f.child<QLabel>(QStringLiteral("NowDis"))->text(),
                 QStringLiteral("2026年12月12日    09:05:07"));
        // The file name and its caption start disabled and are enabled only while a log is open,
        // as saveAndCloseShowTheLog checks.
        QVERIFY(!f.child(QStringLiteral("FileDis"))->isEnabled());
        QVERIFY(!f.child(QStringLiteral("Label39"))->isEnabled());
        QCOMPARE(f.button(QStringLiteral("Save"))->text(), QStringLiteral("Save"));
        QVERIFY(f.child(QStringLiteral("ScanProgress"))->isHidden());
        for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5"})
            QVERIFY2(f.text(QString::fromLatin1(name)).isEmpty(), name);
        // Ten output buttons and nine enable buttons, matching DOoutP0 to DOoutP9 and EnCon0 to
        // EnCon8 in the accessible-name table.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(ui::buttonColor(f.button(QStringLiteral("DOoutP%1").arg(i))), ui::OffColor);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(ui::buttonColor(f.button(QStringLiteral("EnCon%1").arg(i))), ui::OffColor);
        // Twenty indicators: eight high alarms, eight low alarms and four external inputs.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(f.child<Indicator>(QStringLiteral("DI%1").arg(i))->paletteIndex(),
                     ui::OffColor);
    }

    void theListsHoldTheirEntries() {
        WindowFixture f;
        // Sixteen system sensor names; their index is the sensor code, so code 12 is "K" as
        // sensorCodesOutsideTheListShowTheRawCode reads back.
        const QStringList sensors{"A/D", "V", "I", "PT01", "J", "E",     "N",    "T",
                                  "W",   "R", "S", "B",    "K", "PT100", "Cu50", "Cu100"};
        const QStringList rates{"1200", "2400", "4800", "9600", "19200", "38400"};
        // Collects the entries of a list in order, so each QCOMPARE checks both the texts and
        // their order.
        auto items = [&](const char* name) {
            QComboBox* box = f.list(QString::fromLatin1(name));
            QStringList texts;
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i);
            return texts;
        };
        QCOMPARE(items("SysSensor"), sensors);
        QCOMPARE(items("Filter"), (QStringList{"Yes", "No"}));
        QCOMPARE(items("Seperate"), (QStringList{"No", "Yes"}));
        QCOMPARE(items("Comp"), (QStringList{"No", "Yes"}));
        QCOMPARE(items("Request"), (QStringList{"No", "Yes"}));
        // The exact texts are compared, so the lower-case "yes" here has to stay as the list holds
        // it.
        QCOMPARE(items("OutByte"), (QStringList{"No", "yes"}));
        QCOMPARE(items("Baud"), rates);
        QCOMPARE(items("ProtocolSel"), (QStringList{"RTU", "ASCII"}));
        QCOMPARE(items("ComPort"), (QStringList{"COM1", "COM2", "COM3", "COM4"}));
        QCOMPARE(items("CommRate"), rates);
        QCOMPARE(items("Protocol"), (QStringList{"RTU", "ASCII"}));
        // Each channel list has twenty entries; entries 16 and 19 read the same, so a code's
        // index, not its text, decides what is chosen.
        for (int n = 0; n < 8; ++n) {
            QComboBox* box = f.list(QStringLiteral("ChnlSensor%1").arg(n));
            QCOMPARE(box->count(), 20);
            QCOMPARE(box->itemText(16), QStringLiteral("R200K"));
            QCOMPARE(box->itemText(17), QStringLiteral("R470K"));
            QCOMPARE(box->itemText(18), QStringLiteral("BA1"));
            QCOMPARE(box->itemText(19), QStringLiteral("R200K"));
            // Nothing is chosen before the module's sensors are read, so each list shows no entry
            // rather than its first.
            QCOMPARE(box->currentIndex(), -1);
        }
        for (const char* name : {"SysSensor", "Filter", "Seperate", "Comp", "Request", "OutByte",
                                 "Baud", "ProtocolSel"})
            QCOMPARE(f.list(QString::fromLatin1(name))->currentIndex(), -1);
        // Both lists are editable: ComPort takes a typed device path and ModNO takes a typed
        // module entry, as later tests use.
        QVERIFY(f.list(QStringLiteral("ComPort"))->isEditable());
        QVERIFY(f.list(QStringLiteral("ModNO"))->isEditable());
    }

    void thePortListFollowsTheAdaptersPluggedInAndPulledOut() {
        // One adapter with a description and no manufacturer; the display text leaves out the
        // empty part.
        QList<SerialPortInfo> detected{{"/dev/ttyUSB0", "USB-Serial CH340", ""}};
        // The detector lambda captures the local list by reference, so changes to `detected` show
        // on each refreshPorts call without building a new window.
        WindowFixture f(PortSource{[&] { return detected; }, {"sim"}});
        auto* ports = f.list(QStringLiteral("ComPort"));
        auto entries = [&] {
            QStringList shown;
            for (int i = 0; i < ports->count(); ++i)
                shown << ports->itemText(i);
            return shown;
        };
        // Fixed COM names first, then detected adapters as "path (description)", then the extra
        // fixed entry.
        QCOMPARE(entries(), (QStringList{"COM1", "COM2", "COM3", "COM4",
                                         "/dev/ttyUSB0 (USB-Serial CH340)", "sim"}));
        // Choosing an adapter uses its plain path.
        ports->setCurrentIndex(4);
        // The console gets only the device path, never the text with the description in brackets.
        QCOMPARE(f.console.portName(), QStringLiteral("/dev/ttyUSB0"));
        // Another is plugged in: it shows when the list is opened again.
        detected << SerialPortInfo{"/dev/ttyACM0", "USB Modem", "Acme"};
        f.window.refreshPorts();
        QCOMPARE(entries().size(), 7);
        // With a manufacturer, both parts show in the brackets, separated by a comma.
        QCOMPARE(ports->itemText(5), QStringLiteral("/dev/ttyACM0 (USB Modem, Acme)"));
        // Refreshing keeps the current choice on the same adapter even though entries were
        // inserted around it.
        QCOMPARE(ports->currentText(), QStringLiteral("/dev/ttyUSB0 (USB-Serial CH340)"));
        // The one in use is pulled out: it stays while it is the port in use.
        detected.removeFirst();
        f.window.refreshPorts();
        // The pulled adapter is kept as a bare path entry, without its description, so the port in
        // use is never dropped from under the console.
        QVERIFY(entries().contains(QStringLiteral("/dev/ttyUSB0")));
        QCOMPARE(f.console.portName(), QStringLiteral("/dev/ttyUSB0"));
        // Once another port is chosen, it goes.
        ports->setCurrentIndex(0);
        f.window.refreshPorts();
        // Joining the texts also catches a leftover entry carrying the description, not just the
        // bare path.
        QVERIFY(!entries().join(QLatin1Char(' ')).contains(QStringLiteral("ttyUSB0")));
        QCOMPARE(f.console.portName(), QStringLiteral("COM1"));
        // A typed path keeps working and stays as typed.
        ports->setEditText(QStringLiteral("/dev/ttyQRX"));
        f.window.refreshPorts();
        QCOMPARE(ports->currentText(), QStringLiteral("/dev/ttyQRX"));
        QCOMPARE(f.console.portName(), QStringLiteral("/dev/ttyQRX"));
    }

    // One row per control: its object name and the accessible name it must carry.
    void everyControlHasItsNameAndAccessibleName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("accessible");
        const QList<QPair<const char*, const char*>> fixed{
            {"Address", "软地址"},
            {"HardAddr", "硬地址"},
            {"Text6", "系列号"},
            {"MadeDate", "制造日期"},
            {"MadeTime", "制造时间"},
            {"SysSensor", "传感器"},
            {"Seperate", "单独设"},
            {"Filter", "滤波"},
            {"Comp", "补偿"},
            {"AdjAD590", "冷校准"},
            {"Baud", "波特率"},
            {"ProtocolSel", "协议"},
            {"Request", "请求输出"},
            {"OutByte", "字节输出"},
            {"POutTime", "并口时间"},
            {"Text12", "设备信息"},
            {"Command6", "写模块参数"},
            {"Command5", "扫描模块"},
            {"ScanProgress", "扫描进度"},
            {"ComPort", "串行口"},
            {"CommRate", "通信参数 波特率"},
            {"Protocol", "通信参数 协议"},
            {"ModNO", "模块号"},
            {"Command4", "设置通道传感器"},
            {"Command10", "刷新通道传感器"},
            {"NowDis", "日期时间"},
            {"FileDis", "数据文件名"},
            {"Command8", "工程校准"},
            {"Text5", "发送命令"},
            {"Text1", "接收命令"},
            {"Text2", "状态信息"},
            {"Text4", "通讯次数"},
            {"Text3", "出错次数"},
            {"Start", "运行"},
            {"Command7", "停止"},
            {"Command2", "控制参数"},
            {"Command3", "报警参数"},
            {"Save", "记录数据"},
            {"Command1", "结束"},
            {"OpenLineSetup", "打开线路设置"},
            {"SaveLineSetup", "保存线路设置"},
        };
        // The names are Latin-1 and the accessible names UTF-8, so each is converted with its own
        // codec.
        for (const auto& [name, accessible] : fixed)
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(accessible);
        // The per-channel controls number 0 to 7; Dis8 is the ninth reading box, for the cold
        // junction, added on its own.
        for (int n = 0; n < 8; ++n) {
            QTest::addRow("ChnlSensor%d", n) << QStringLiteral("ChnlSensor%1").arg(n)
                                             << QStringLiteral("通道传感器 通道%1").arg(n);
            QTest::addRow("Dis%d", n)
                << QStringLiteral("Dis%1").arg(n) << QStringLiteral("实时测量 通道%1").arg(n);
            QTest::addRow("EngCalb%d", n)
                << QStringLiteral("EngCalb%1").arg(n) << QStringLiteral("工程校准 通道%1").arg(n);
            QTest::addRow("Conv%d", n)
                << QStringLiteral("Conv%1").arg(n) << QStringLiteral("换算值 通道%1").arg(n);
        }
        QTest::newRow("Dis8") << QStringLiteral("Dis8") << QStringLiteral("实时测量 冷端温度");
        // Nine enable buttons and nine outputs numbered alike; the tenth output, DOoutP9, has its
        // own name and is added after the loop.
        for (int n = 0; n < 9; ++n) {
            QTest::addRow("EnCon%d", n)
                << QStringLiteral("EnCon%1").arg(n) << QStringLiteral("控温允许 EC%1").arg(n);
            QTest::addRow("DOoutP%d", n)
                << QStringLiteral("DOoutP%1").arg(n) << QStringLiteral("开关输出 DOut%1").arg(n);
        }
        QTest::newRow("DOoutP9") << QStringLiteral("DOoutP9") << QStringLiteral("开关输出 控温");
        // Indicators 0 to 7 are high alarms and 8 to 15 low alarms, both labelled by k from 0; 16
        // to 19 are the external inputs 0 to 3.
        for (int k = 0; k < 8; ++k) {
            QTest::addRow("DI%d", k)
                << QStringLiteral("DI%1").arg(k) << QStringLiteral("上限报警 %1").arg(k);
            QTest::addRow("DI%d", 8 + k)
                << QStringLiteral("DI%1").arg(8 + k) << QStringLiteral("下限报警 %1").arg(k);
        }
        for (int k = 0; k < 4; ++k)
            QTest::addRow("DI%d", 16 + k)
                << QStringLiteral("DI%1").arg(16 + k) << QStringLiteral("外部DI %1").arg(k);
    }
    // Checks that each name is unique under the window, so lookups by name can never pick the
    // wrong control.
    void everyControlHasItsNameAndAccessibleName() {
        QFETCH(QString, name);
        QFETCH(QString, accessible);
        WindowFixture f;
        const QList<QWidget*> found = f.window.findChildren<QWidget*>(name);
        // Exactly one: a duplicated name would make findChild in the other tests depend on child
        // order.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first()->accessibleName(), accessible);
    }

    void framesAndLabelsKeepTheirNames() {
        WindowFixture f;
        // Group-box titles, compared after UTF-8 conversion.
        const QList<QPair<const char*, const char*>> frames{
            {"Frame1", "模块信息"}, {"Frame5", "通信参数"}, {"Frame4", "通道传感器设置"},
            {"Frame2", "上限报警"}, {"Frame3", "下限报警"}, {"Frame6", "外部DI"}};
        for (const auto& [name, title] : frames)
            QCOMPARE(f.child<QGroupBox>(QString::fromLatin1(name))->title(),
                     QString::fromUtf8(title));
        // Eight channel titles are numbered, and the ninth column is titled for the cold junction.
        for (int i = 0; i < 9; ++i)
            QCOMPARE(f.child<QLabel>(QStringLiteral("Title%1").arg(i))->text(),
                     i < 8 ? QStringLiteral("通道%1").arg(i) : QStringLiteral("冷端温度"));
        QCOMPARE(f.child<QLabel>(QStringLiteral("Label39"))->text(), QStringLiteral("FileName:"));
        // Several buttons keep a space inside their caption; the texts are compared exactly,
        // spaces included.
        QCOMPARE(f.button(QStringLiteral("Command4"))->text(), QStringLiteral("设 置"));
        QCOMPARE(f.button(QStringLiteral("Command10"))->text(), QStringLiteral("刷 新"));
        QCOMPARE(f.button(QStringLiteral("Command8"))->text(), QStringLiteral("工程 校准"));
        QCOMPARE(f.button(QStringLiteral("Start"))->text(), QStringLiteral("运 行"));
        QCOMPARE(f.button(QStringLiteral("Command7"))->text(), QStringLiteral("停 止"));
        QCOMPARE(f.button(QStringLiteral("Command1"))->text(), QStringLiteral("结 束"));
        QCOMPARE(f.button(QStringLiteral("DOoutP9"))->text(), QStringLiteral("控温"));
    }

    // Each row pairs a label's text with the control it is buddy to, so a shortcut on the label
    // moves focus to that control.
    void labelsHaveTheirControlsAsBuddies_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("buddy");
        // Some texts keep inner double spaces, and they must match exactly.
        const QList<QPair<const char*, const char*>> pairs{
            {"软地址", "Address"},    {"硬地址", "HardAddr"},   {"系列号", "Text6"},
            {"制造日期", "MadeDate"}, {"制造时间", "MadeTime"}, {"传感器", "SysSensor"},
            {"单独设", "Seperate"},   {"滤  波", "Filter"},     {"补  偿", "Comp"},
            {"冷校准", "AdjAD590"},   {"请求输出", "Request"},  {"字节输出", "OutByte"},
            {"并口时间", "POutTime"}, {"设备信息", "Text12"},   {"串行口", "ComPort"},
            {"模块号", "ModNO"},      {"FileName:", "FileDis"}, {"实时测量", "Dis0"},
            {"工程校准", "EngCalb0"}, {"控温允许", "EnCon0"},   {"开关输出", "DOoutP0"},
            {"发送命令", "Text5"},    {"接收命令", "Text1"},    {"状态信息", "Text2"},
            {"通讯次数", "Text4"},    {"出错次数", "Text3"},
        };
        for (const auto& [label, buddy] : pairs)
            QTest::newRow(buddy) << QString::fromUtf8(label) << QString::fromLatin1(buddy);
        // Labels whose text two controls share.
        QTest::newRow("Baud") << QStringLiteral("波特率") << QStringLiteral("Baud");
        QTest::newRow("CommRate") << QStringLiteral("波特率") << QStringLiteral("CommRate");
        QTest::newRow("ProtocolSel") << QStringLiteral("协  议") << QStringLiteral("ProtocolSel");
        QTest::newRow("Protocol") << QStringLiteral("协  议") << QStringLiteral("Protocol");
        // The channel lists take their numbered labels as buddies.
        for (int n = 0; n < 8; ++n)
            QTest::addRow("ChnlSensor%d", n)
                << QStringLiteral("通道%1").arg(n) << QStringLiteral("ChnlSensor%1").arg(n);
    }
    // Scans every label in the window and counts those whose buddy is the control, so a second
    // label pointing at the same control also fails.
    void labelsHaveTheirControlsAsBuddies() {
        QFETCH(QString, label);
        QFETCH(QString, buddy);
        WindowFixture f;
        QWidget* control = f.child(buddy);
        int labels = 0;
        for (QLabel* l : f.window.findChildren<QLabel*>())
            if (l->buddy() == control) {
                ++labels;
                QCOMPARE(l->text(), label);
            }
        // Exactly one label per control; a missing buddy gives 0.
        QCOMPARE(labels, 1);
    }

    // The channel labels keep their own object names beside the buddy link checked above;
    // codesWithoutAListEntryShowTheRawCode disables them by that name.
    void theChannelSensorLabelsKeepTheirNames() {
        WindowFixture f;
        for (int n = 0; n < 8; ++n) {
            auto* label = f.child<QLabel>(QStringLiteral("chanl%1").arg(n));
            QCOMPARE(label->buddy(), f.child(QStringLiteral("ChnlSensor%1").arg(n)));
        }
    }

    // ---------------------------------------------------------------- clicks

    void runSendsToTheTypedAddress() {
        // Address "5" goes into the first byte of the frame; the rest matches the address-1
        // request the scan test sees after Run.
        WindowFixture f;
        f.run(QStringLiteral("5"));
        QVERIFY(f.console.isPolling());
        QCOMPARE(f.tick(), withCrc(hex("050301F80003")));
        // With no module listed, Run uses slot 1 of the directory for the typed address.
        QCOMPARE(f.modules.currentSlot(), 1);
    }

    // pressRun is the keyboard path to Run; it must move focus to Start as a mouse click would.
    void pressingRunTakesTheFocusAsAClickDoes() {
        // No caret left blinking in the address box while polling.
        WindowFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        auto* address = f.window.findChild<QLineEdit*>(QStringLiteral("Address"));
        address->setText(QStringLiteral("1"));
        address->setFocus();
        QCOMPARE(f.window.focusWidget(), address);
        // Called directly on the window, not through the button, so the focus change has to come
        // from pressRun itself.
        f.window.pressRun();
        QVERIFY(f.console.isPolling());
        QCOMPARE(f.window.focusWidget(), f.button(QStringLiteral("Start")));
    }

    void runTakesTheChosenProtocolAndSpeed() {
        WindowFixture f;
        // Index 1 of the protocol list is ASCII and index 5 of the rate list is 38400; the rate
        // index reaches the console before Run.
        f.list(QStringLiteral("Protocol"))->setCurrentIndex(1);
        f.list(QStringLiteral("CommRate"))->setCurrentIndex(5);
        QCOMPARE(f.console.rateIndex(), 5);
        f.run(QStringLiteral("17"));
        // Address 17 is hex 11. The last two digits are the ASCII-mode LRC, the two's complement
        // of the byte sum: 0x11+0x03+0x01+0xF8+0x00+0x03 is 0x110, whose low byte 0x10 negates to
        // 0xF0.
        QCOMPARE(f.tick(), QByteArray(":110301F80003F0\r\n"));
        QCOMPARE(f.console.pollInterval(), 200);
        // The port is opened with the chosen speed, no parity, eight data bits and one stop bit.
        QCOMPARE(f.port().settingsText(), QStringLiteral("38400,N,8,1"));
    }

    void aRefusedAddressShowsInTheStatusBox() {
        WindowFixture f;
        // Text that is no integer is refused before polling starts; the message is put in the
        // status box instead.
        f.run(QStringLiteral("abc"));
        QVERIFY(!f.console.isPolling());
        QCOMPARE(f.text(QStringLiteral("Text2")),
                 QStringLiteral("软地址必须是0到255之间的整数，未开始运行"));
    }

    void aTypedDevicePathIsThePort() {
        WindowFixture f;
        // A typed path reaches the console at once, without Run, and is the name the port is
        // opened with.
        f.list(QStringLiteral("ComPort"))->setEditText(QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(f.console.portName(), QStringLiteral("/dev/ttyUSB7"));
        f.run();
        QCOMPARE(f.port().portName, QStringLiteral("/dev/ttyUSB7"));
    }

    void stopStopsThePolling() {
        WindowFixture f;
        f.run();
        // Command7 is the stop button.
        f.button(QStringLiteral("Command7"))->click();
        QVERIFY(!f.console.isPolling());
    }

    void theWriteButtonsPassWhatTheControlsShow() {
        WindowFixture f;
        f.run(QStringLiteral("1"));
        // Five ticks reach the system-information request, which this reply answers.
        f.ticks(5);
        // A system reply whose sensor byte has bit 4 set, so the channel sensor frame and its
        // buttons are enabled for the clicks that follow.
        f.answer(registerReply({1234, 0x0003, 0x001C, 2007, 2, 27, 10, 5, 1, 0xFFFD}));
        f.ticks(4);
        RequestStack& stack = f.console.requestStack();
        // After the remaining four ticks the request stack is back at its base, so the pushes
        // below start from an empty stack.
        QCOMPARE(stack.topIndex, 0);

        // The click copies the box into the module's value before it queues the writes, as the
        // SysAdjAD590 check shows.
        f.box(QStringLiteral("AdjAD590"))->setText(QStringLiteral("127"));
        f.button(QStringLiteral("Command6"))->click();
        // The confirmation comes from the scripted prompts, which let the write go ahead.
        QCOMPARE(f.prompts.messages.last(), QStringLiteral("准备将系统参数写到模块中吗？"));
        // Four queued entries above the base, compared as raw codes.
        QCOMPARE(QList<qint16>(stack.entries.begin() + 1, stack.entries.begin() + 5),
                 (QList<qint16>{4, 0x601D, 0x6014, 0x6015}));
        QCOMPARE(f.module.values().SysAdjAD590, qint16(127));
        // Drains the four write requests so the stack is empty again for the next button.
        f.ticks(4);

        // Index 13 is both the chosen entry and the sensor code, so SensorCode[2] becomes 13.
        f.list(QStringLiteral("ChnlSensor2"))->setCurrentIndex(13);
        f.button(QStringLiteral("Command4"))->click();
        // The put for channel 2 is on top and goes out first; the read-back below it follows, so
        // the lists show what the module then holds.
        QCOMPARE(stack.topIndex, 2);
        QCOMPARE(stack.entries[1], code::GetChnlSensor);
        QCOMPARE(stack.entries[2], qint16(code::PutChnlSensor0 + 2));
        QCOMPARE(f.module.values().SensorCode[2], qint16(13));
        f.ticks(2);

        // Refresh only pushes the read, with no write.
        f.button(QStringLiteral("Command10"))->click();
        QCOMPARE(stack.top(), code::GetChnlSensor);
        f.ticks(1);

        // All eight boxes are zeroed first, so only channel 3 carries a value that differs.
        for (int n = 0; n < 8; ++n)
            f.box(QStringLiteral("EngCalb%1").arg(n))->setText(QStringLiteral("0"));
        f.box(QStringLiteral("EngCalb3"))->setText(QStringLiteral("-41"));
        f.button(QStringLiteral("Command8"))->click();
        QCOMPARE(stack.topIndex, 2);
        QCOMPARE(stack.entries[1], code::GetECalbData);
        // The put code for channel 3 is PutECalb0 plus 6, not plus 3.
        QCOMPARE(stack.entries[2], qint16(code::PutECalb0 + 6));
        // Function 06 writes one register; its value FFD7 is -41 in 16-bit two's complement
        // (0xFFD7 is 65495, and 65495 - 65536 is -41).
        QCOMPARE(f.tick().left(6), hex("01060088FFD7"));
    }

    void outputAndEnableButtonsToggle() {
        WindowFixture f;
        f.run(QStringLiteral("1"));
        // Nine ticks bring the console past its start-up reads, so each click's request is the
        // next one written.
        f.ticks(9);
        f.button(QStringLiteral("DOoutP3"))->click();
        // Function 05 writes one coil: FF00 turns it on, since the module's DOState[3] is still 0.
        QCOMPARE(f.tick().left(6), hex("01050003FF00"));
        // Only the module's state changes here, not the button; the next click sends off, so a
        // click inverts what the module holds, not what the button last sent.
        f.module.edit().DOState[3] = 1;
        f.button(QStringLiteral("DOoutP3"))->click();
        QCOMPARE(f.tick().left(6), hex("010500030000"));
        // The tenth output and each enable button write their own coil; the addresses are compared
        // as given.
        f.button(QStringLiteral("DOoutP9"))->click();
        QCOMPARE(f.tick().left(6), hex("01050030FF00"));
        f.button(QStringLiteral("EnCon5"))->click();
        QCOMPARE(f.tick().left(6), hex("01050029FF00"));
        f.button(QStringLiteral("EnCon8"))->click();
        QCOMPARE(f.tick().left(6), hex("0105002CFF00"));
    }

    // One row per parameter window: false for control parameters, true for alarm parameters.
    void theParameterButtonsHandTheLineOver_data() {
        QTest::addColumn<bool>("alarm");
        QTest::newRow("控制参数") << false;
        QTest::newRow("报警参数") << true;
    }
    void theParameterButtonsHandTheLineOver() {
        QFETCH(bool, alarm);
        WindowFixture f;
        // Shown first so the test can see the click hide the window.
        f.window.show();
        f.run();
        // One request goes out, so the line is busy polling when the button hands it over.
        f.tick();
        // Both controllers are reached through their common base, so the same checks run on
        // either.
        ParameterWindowController& target =
            alarm ? static_cast<ParameterWindowController&>(f.alarmWindow)
                  : static_cast<ParameterWindowController&>(f.controlWindow);
        QSignalSpy opened(&target, &ParameterWindowController::opened);
        f.button(alarm ? QStringLiteral("Command3") : QStringLiteral("Command2"))->click();
        QCOMPARE(opened.size(), 1);
        QVERIFY(f.window.isHidden());
        QVERIFY(!f.console.isPolling());
        // The console's clock keeps running during the control window and stops for the alarm
        // window.
        QCOMPARE(f.console.clockRunning(), !alarm);
        // The target starts reading all of its parameters at once, on the same port and speed the
        // console had.
        QVERIFY(target.readingAll());
        QCOMPARE(target.master().portName(), QStringLiteral("COM1"));
        QCOMPARE(target.master().settings(), QStringLiteral("9600,N,8,1"));
        // Returning shows the console window again and restarts polling and the clock.
        target.returnToConsole();
        QVERIFY(!f.window.isHidden());
        QVERIFY(f.console.isPolling());
        QVERIFY(f.console.clockRunning());
    }

    void saveAndCloseShowTheLog() {
        WindowFixture f;
        QTemporaryDir dir;
        const QString oldDir = QDir::currentPath();
        // The log file is created in the current directory, so it is switched to a temporary one
        // and restored at the end.
        QDir::setCurrent(dir.path());
        auto* save = f.button(QStringLiteral("Save"));
        auto* file = f.child<QLabel>(QStringLiteral("FileDis"));
        auto* caption = f.child<QLabel>(QStringLiteral("Label39"));
        // An empty input stands for Cancel: nothing is opened and the button and file name stay as
        // they were.
        f.prompts.inputs.push_back(QString()); // Cancel
        save->click();
        QCOMPARE(save->text(), QStringLiteral("Save"));
        QVERIFY(!file->isEnabled());
        QVERIFY(!caption->isEnabled());
        f.prompts.inputs.push_back(QStringLiteral("run3"));
        save->click();
        // The file name is asked for under this title.
        QCOMPARE(f.prompts.titles.last(), QStringLiteral("存储设置参数"));
        QVERIFY(f.console.isLogging());
        QCOMPARE(save->text(), QStringLiteral("Close"));
        QCOMPARE(save->accessibleName(), QStringLiteral("停止记录数据"));
        // ".DAT" is appended to the typed name.
        QCOMPARE(file->text(), QStringLiteral("run3.DAT"));
        QVERIFY(file->isEnabled());
        QVERIFY(caption->isEnabled());
        // The same button closes the log; the name stays shown but both it and the caption are
        // disabled.
        save->click();
        QVERIFY(!f.console.isLogging());
        QCOMPARE(save->text(), QStringLiteral("Save"));
        QCOMPARE(save->accessibleName(), QStringLiteral("记录数据"));
        QCOMPARE(file->text(), QStringLiteral("run3.DAT"));
        QVERIFY(!file->isEnabled());
        QVERIFY(!caption->isEnabled());
        QDir::setCurrent(oldDir);
    }

    // The file is made to fail on write by lowering the process's file-size limit, which only the
    // Linux branch can do.
    void aLogThatFailsKeepsItsNameShown() {
#ifdef Q_OS_LINUX
        WindowFixture f;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("limit.DAT"));
        f.run();
        // Eight ticks, so the next tick is the channel-data request whose reply is written to the
        // log.
        f.ticks(8);
        QVERIFY(f.console.startLog(path));
        // Used only to read the log's current size.
        QFile opened(path);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going over RLIMIT_FSIZE raises SIGXFSZ, whose default ends the process; ignored, the
        // write fails with an error the console can see.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // The soft limit is set ten bytes past what is already written, so the next record cannot
        // fit.
        small.rlim_cur = rlim_t(opened.size() + 10);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        f.tick();
        f.answer(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        // The old limit and handler come back before any check, so a failing check does not leave
        // the limit in place for later tests.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!f.console.isLogging());
        auto* file = f.child<QLabel>(QStringLiteral("FileDis"));
        // The file box keeps the path and appends the failure, and stays enabled so the message
        // can be read; the caption is disabled as after a normal close.
        QCOMPARE(file->text(), path + QStringLiteral("（写入失败，已停止记录）"));
        QVERIFY(file->isEnabled());
        QVERIFY(!f.child(QStringLiteral("Label39"))->isEnabled());
        QCOMPARE(f.button(QStringLiteral("Save"))->text(), QStringLiteral("Save"));
        // The status box ends with the same stop notice.
        QVERIFY(f.text(QStringLiteral("Text2")).endsWith(QStringLiteral("，已停止记录")));
#else
        QSKIP("needs a file size limit");
#endif
    }

    // Two fixtures in their own scopes: one ends through the close box, the other through the end
    // button and then the close box.
    void endAndTheCloseBoxEndTheProgramOnce() {
        {
            WindowFixture f;
            QSignalSpy end(&f.console, &ConsoleController::endRequested);
            f.run();
            f.tick();
            f.window.close();
            QCOMPARE(end.size(), 1);
            // Ending closes the port and stops polling, besides asking the program to end.
            QVERIFY(!f.port().isOpen());
            QVERIFY(!f.console.isPolling());
        }
        {
            WindowFixture f;
            QSignalSpy end(&f.console, &ConsoleController::endRequested);
            f.run();
            f.tick();
            f.button(QStringLiteral("Command1"))->click();
            QCOMPARE(end.size(), 1);
            QVERIFY(!f.port().isOpen());
            // A close after the end button must not emit endRequested a second time.
            f.window.close();
            QCOMPARE(end.size(), 1);
        }
    }

    // ---------------------------------------------------------------- what shows

    void theStatusBoxesShowEachRequestAndEachReply() {
        WindowFixture f;
        f.run(QStringLiteral("1"));
        f.ticks(9);
        // The start-up reads went unanswered, so the error count already holds their timeouts; the
        // check below is relative to it.
        const qint32 errors = f.console.errorCount(); // the start-up reads, unanswered
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("取测量实时数据"));
        // The request's text is shown in upper-case hex, CRC included.
        QCOMPARE(f.text(QStringLiteral("Text5")), QStringLiteral("010300000008440C"));
        const QByteArray reply = withCrc(registerReply({1, 2, 3, 4, 5, 6, 7, 0xFFF1}));
        f.port().receive(reply);
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("取通道数据成功"));
        // Register 8 is 0xFFF1, read signed: 65521 - 65536 is -15.
        QCOMPARE(f.text(QStringLiteral("Dis7")), QStringLiteral("-15"));
        // The count goes up per reply received; a damaged reply also counts, as the next test
        // shows.
        QCOMPARE(f.text(QStringLiteral("Text4")), QStringLiteral("1"));
        // The receive box shows every received byte, CRC included, in upper-case hex.
        QCOMPARE(f.text(QStringLiteral("Text1")), QString::fromLatin1(reply.toHex().toUpper()));
        f.tick();
        // No answer within the master's timeout adds one error.
        f.ports.time.advanceMs(f.console.master().timeout());
        QCOMPARE(f.text(QStringLiteral("Text3")), QString::number(errors + 1));
        // A new Run clears the error box to empty, not to zero.
        f.run(QStringLiteral("1"));
        QVERIFY(f.text(QStringLiteral("Text3")).isEmpty());
        // Run clears the channel readings, not the cold junction.
        for (int i = 0; i < 8; ++i)
            QVERIFY(f.text(QStringLiteral("Dis%1").arg(i)).isEmpty());
    }

    void aDamagedReplyOnlyCounts() {
        WindowFixture f;
        f.run();
        f.ticks(9);
        QByteArray reply = withCrc(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        // Byte 5 is a data byte; flipping its bit 4 without redoing the CRC makes the check fail.
        reply[5] = char(reply[5] ^ 0x10);
        f.port().receive(reply);
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("CRC 校验错误"));
        QCOMPARE(f.text(QStringLiteral("Text4")), QStringLiteral("1"));
        QCOMPARE(f.text(QStringLiteral("Text1")), QString::fromLatin1(reply.toHex().toUpper()));
        // A reply that fails the check updates no reading.
        QVERIFY(f.text(QStringLiteral("Dis0")).isEmpty());
    }

    void aModelThreeDataReplyRefreshesReadingsAndIndicators() {
        WindowFixture f;
        // Model 3 makes the data request read twelve registers: eight readings, the cold junction,
        // and words for inputs, outputs and enables.
        f.module.edit().DeviceModel = 3;
        f.run();
        f.ticks(9);
        f.answer(registerReply(
            {100, 200, 300, 400, 500, 600, 700, 800, 0x8325, 0x8001, 0x0201, 0xFF38}));
        QCOMPARE(f.text(QStringLiteral("Dis0")), QStringLiteral("100"));
        // Register 12 is 0xFF38, read signed: 65336 - 65536 is -200.
        QCOMPARE(f.text(QStringLiteral("Dis8")), QStringLiteral("-200"));
        QCOMPARE(f.text(QStringLiteral("HardAddr")), QStringLiteral("5"));
        auto di = [&](int i) { return f.child<Indicator>(QStringLiteral("DI%1").arg(i)); };
        // Palette indices are compared as raw numbers.
        QCOMPARE(di(16)->paletteIndex(), 10);
        QCOMPARE(di(17)->paletteIndex(), 7);
        QCOMPARE(di(19)->paletteIndex(), 10);
        // register 9 = 0x8001: high byte bit 7 is input 7, low byte bit 0 is input 8
        QCOMPARE(di(7)->paletteIndex(), 10);
        QCOMPARE(di(8)->paletteIndex(), 10);
        QCOMPARE(di(0)->paletteIndex(), 7);
        QCOMPARE(ui::buttonColor(f.button(QStringLiteral("DOoutP9"))), 14);
        QCOMPARE(ui::buttonColor(f.button(QStringLiteral("DOoutP0"))), 14);
        QCOMPARE(ui::buttonColor(f.button(QStringLiteral("DOoutP1"))), 7);
        QCOMPARE(ui::buttonColor(f.button(QStringLiteral("EnCon0"))), 10);
        QCOMPARE(ui::buttonColor(f.button(QStringLiteral("EnCon7"))), 7);
        QCOMPARE(ui::buttonColor(f.button(QStringLiteral("EnCon8"))), 10);
    }

    void aRunOnAnotherModuleClearsWhatTheLastOneShowed() {
        WindowFixture f;
        // The first run sets up a model-3 module so there is something to clear.
        f.module.edit().DeviceModel = 3;
        f.run();
        f.ticks(9);
        f.answer(
            registerReply({100, 200, 300, 400, 500, 600, 700, 800, 0x8325, 0x8001, 0x0201, 250}));
        QCOMPARE(f.text(QStringLiteral("Dis8")), QStringLiteral("250"));
        auto di = [&](int i) { return f.child<Indicator>(QStringLiteral("DI%1").arg(i)); };
        QCOMPARE(di(16)->paletteIndex(), 10);
        QCOMPARE(ui::buttonColor(f.button(QStringLiteral("DOoutP0"))), 14);
        // A model-2 module at another address: nothing of the first stays.
        f.run(QStringLiteral("2"));
        for (int i = 0; i < 9; ++i)
            QCOMPARE(f.text(QStringLiteral("Dis%1").arg(i)), QString());
        QCOMPARE(f.text(QStringLiteral("HardAddr")), QString());
        QCOMPARE(di(16)->paletteIndex(), 7);
        QCOMPARE(di(7)->paletteIndex(), 7);
        QCOMPARE(ui::buttonColor(f.button(QStringLiteral("DOoutP0"))), 7);
        QCOMPARE(ui::buttonColor(f.button(QStringLiteral("EnCon0"))), 7);
        // So after a run on a port that cannot be opened.
        f.run();
        f.ticks(9);
        f.answer(
            registerReply({100, 200, 300, 400, 500, 600, 700, 800, 0x8325, 0x8001, 0x0201, 250}));
        QCOMPARE(f.text(QStringLiteral("Dis8")), QStringLiteral("250"));
        // The next open fails, yet Run still clears what the previous module showed.
        f.port().failOpenWith = QStringLiteral("No such file or directory");
        f.run(QStringLiteral("2"));
        QCOMPARE(f.text(QStringLiteral("Dis8")), QString());
        QCOMPARE(di(16)->paletteIndex(), 7);
    }

    void convertedReadingsShowBesideTheRawOnes() {
        WindowFixture f;
        auto conv = [&](int i) { return f.child<ValueBox>(QStringLiteral("Conv%1").arg(i)); };
        f.run();
        f.ticks(9);
        f.answer(registerReply({251, 2, 3, 4, 5, 6, 7, 8}));
        // No scale nor unit known: no converted row.
        QVERIFY(conv(0)->isHidden());
        LineSetup line;
        // The setup is for the port the console uses, so taking it applies to this line.
        line.port = f.console.portName();
        ModuleSettings kiln;
        kiln.names[0] = QStringLiteral("炉顶");
        // Every channel scales by 0.1 with one decimal: 251 becomes 25.1, shown with the unit
        // after a space.
        kiln.scale.fill(0.1);
        kiln.converted = true;
        kiln.decimals = 1;
        kiln.unit = QStringLiteral("°C");
        line.modules = {kiln};
        f.console.takeLineSetup(line);
        f.run();
        f.ticks(9);
        f.answer(registerReply({251, 2, 3, 4, 5, 6, 7, 8}));
        QVERIFY(!conv(0)->isHidden());
        QCOMPARE(f.text(QStringLiteral("Dis0")), QStringLiteral("251"));
        QCOMPARE(conv(0)->text(), QStringLiteral("25.1 °C"));
        QCOMPARE(conv(7)->text(), QStringLiteral("0.8 °C"));
        // The channel's name from the setup goes into the tooltip.
        QCOMPARE(conv(0)->toolTip(), QStringLiteral("炉顶"));
        // Another module, of which the setup knows nothing: the row goes.
        f.run(QStringLiteral("2"));
        // At address 2 the setup gives no entry and the row hides again.
        QVERIFY(conv(0)->isHidden());
    }

    void aButtonIsRestyledOnlyWhenItsColourChanges() {
        // Every model-3 data reply carries the outputs and control enables;
        // restyling all nineteen buttons on each reply was the main cost of
        // the polling.
        WindowFixture f;
        // Without it the restyle counts would not show what happens once the window is on screen.
        f.window.show(); // a hidden, unpolished button defers its restyling
        f.module.edit().DeviceModel = 3;
        f.run();
        f.ticks(9);
        // Register 11 is 0x0201; with it DOoutP0 is on and EnCon0 uses the input-on colour.
        const QList<quint16> outputsOn{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0x0201, 0};
        f.answer(registerReply(outputsOn));
        QPushButton* out0 = f.button(QStringLiteral("DOoutP0"));
        QPushButton* en0 = f.button(QStringLiteral("EnCon0"));
        QCOMPARE(ui::buttonColor(out0), ui::OutputOnColor);
        QCOMPARE(ui::buttonColor(en0), ui::InputOnColor);
        int restyled = 0;
        // Installed only after the first reply, so the colours set when the window first showed
        // are not counted.
        StyleChangeCounter counter(&restyled);
        for (int i = 0; i < 10; ++i)
            f.button(QStringLiteral("DOoutP%1").arg(i))->installEventFilter(&counter);
        for (int i = 0; i < 9; ++i)
            f.button(QStringLiteral("EnCon%1").arg(i))->installEventFilter(&counter);
        f.tick();
        f.answer(registerReply(outputsOn));
        // The same reply again changes no colour, so no button gets a new style sheet.
        QCOMPARE(restyled, 0);
        f.tick();
        // Only register 11 changes, from 0x0201 to 0x0001, so exactly one button's colour changes.
        f.answer(registerReply({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0x0001, 0}));
        QCOMPARE(restyled, 1); // EnCon0 went off
        QCOMPARE(ui::buttonColor(en0), ui::OffColor);
        // The colour is applied through the style sheet, so its text is checked as well as the
        // stored colour.
        QVERIFY(en0->styleSheet().contains(ui::paletteColor(ui::OffColor).name()));
        QCOMPARE(ui::buttonColor(out0), ui::OutputOnColor);
        QVERIFY(out0->styleSheet().contains(ui::paletteColor(ui::OutputOnColor).name()));
    }

    void aReadingRepaintsItsBoxesNotTheWindowBehind() {
        // A value box paints every pixel of itself on the readings' panel:
        // a new reading repaints the boxes whose text changed, not the
        // panel and the window behind them.
        WindowFixture f;
        QVERIFY(f.showWithAReading());
        // Lets the first reading's paints finish before counting starts.
        QTest::qWait(50);
        auto* dis0 = f.window.findChild<QWidget*>(QStringLiteral("Dis0"));
        auto* dis1 = f.window.findChild<QWidget*>(QStringLiteral("Dis1"));
        QVERIFY(dis0 && dis1);
        // The box declares it paints every pixel, so Qt does not repaint what is behind it.
        QVERIFY(dis0->testAttribute(Qt::WA_OpaquePaintEvent));
        PaintCounter counter;
        // The window, the readings' panel and two boxes are watched, so a repaint reaching past
        // the box can be seen.
        for (QObject* watched :
             {static_cast<QObject*>(&f.window), static_cast<QObject*>(dis0->parentWidget()),
              static_cast<QObject*>(dis0), static_cast<QObject*>(dis1)})
            watched->installEventFilter(&counter);
        f.tick();
        // Only channel 0 changes, from 1 to 9; channel 1 keeps 2.
        f.answer(registerReply({9, 2, 3, 4, 5, 6, 7, 8}));
        // QTRY_VERIFY keeps processing events until the paint arrives or the default timeout runs
        // out.
        QTRY_VERIFY(counter.paints.value(dis0) > 0);
        // Gives any further paints time to arrive before the zero counts are taken.
        QTest::qWait(50);
        QCOMPARE(counter.paints.value(dis1), 0); // the same reading
        QCOMPARE(counter.paints.value(dis0->parentWidget()), 0);
        QCOMPARE(counter.paints.value(&f.window), 0);
        // A box on a group box's panel lets that panel show at its corners.
        auto* hard = f.window.findChild<QWidget*>(QStringLiteral("HardAddr"));
        // HardAddr lies on a group box and does not declare opaque painting, so its panel shows at
        // its corners.
        QVERIFY(hard && !hard->testAttribute(Qt::WA_OpaquePaintEvent));
    }

    void aRequestsTextIsDrawnOnlyIfItsReplyIsSlow() {
        // "状态信息" says the request's text at once (to assistive technology
        // and to copying), but draws it only if no reply has replaced it
        // within a tenth of a second: a fast line costs one paint of the box
        // an exchange, or none when the reply's text is the one shown.
        WindowFixture f;
        QVERIFY(f.showWithAReading());
        auto* status = f.child(QStringLiteral("Text2"));
        // Waits for the earlier reply's text, then for the delay to pass, so nothing is pending
        // when counting starts.
        QTRY_COMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("取通道数据成功"));
        QTest::qWait(ValueBox::PassingMs + 50);
        PaintCounter counter;
        status->installEventFilter(&counter);
        // The old-style signal is used so the spy works on whatever box class Text2 is.
        QSignalSpy said(status, SIGNAL(textChanged(QString)));
        f.tick();
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("取测量实时数据"));
        f.answer(registerReply({9, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("取通道数据成功"));
        // Two text changes, request then reply, though neither may be painted.
        QCOMPARE(said.size(), 2);
        QTest::qWait(ValueBox::PassingMs + 50);
        // The reply came well within the delay and its text equals what was drawn, so the box
        // needs no paint.
        QCOMPARE(counter.paints.value(status), 0);
        // No reply yet: the request's text is drawn.
        f.tick();
        QTRY_VERIFY(counter.paints.value(status) > 0);
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("取测量实时数据"));
        // Its reply is drawn at once.
        const int before = counter.paints.value(status);
        // A reply arriving after the delay is drawn at once, without waiting.
        f.answer(registerReply({8, 2, 3, 4, 5, 6, 7, 8}));
        QTRY_VERIFY(counter.paints.value(status) > before);
    }

    void sixteenDataBytesLeaveTheOtherBoxesAlone() {
        WindowFixture f;
        f.run();
        // Preset values, so it shows whether the short reply writes over them.
        f.setShown(QStringLiteral("HardAddr"), QStringLiteral("9"));
        f.setShown(QStringLiteral("Dis8"), QStringLiteral("33"));
        f.ticks(9);
        // Eight registers, sixteen data bytes: only the channel readings are written.
        f.answer(registerReply({1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(f.text(QStringLiteral("HardAddr")), QStringLiteral("9"));
        QCOMPARE(f.text(QStringLiteral("Dis8")), QStringLiteral("33"));
        QCOMPARE(f.text(QStringLiteral("Dis7")), QStringLiteral("8"));
    }

    void aSystemReadFillsTheModuleFrame() {
        WindowFixture f;
        f.run();
        f.ticks(5); // the fifth tick reads the system information
        // series 1234, comm byte: request yes, out byte no, ASCII, 9600; sensor byte: filter no,
        // comp yes, separate yes, K; 2007-2-27 10:05, address 17, adjustment -3
        f.answer(registerReply({1234, 0x004B, 0x00DC, 2007, 2, 27, 10, 5, 17, 0xFFFD}));
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("取系统信息成功"));
        QCOMPARE(f.text(QStringLiteral("Text6")), QStringLiteral("1234"));
        // Series, date and time boxes are read-only, filled only from the module.
        QVERIFY(!f.box(QStringLiteral("Text6"))->isEnabled());
        auto shown = [&](const char* name) {
            return f.list(QString::fromLatin1(name))->currentText();
        };
        QCOMPARE(shown("SysSensor"), QStringLiteral("K"));
        QCOMPARE(shown("Seperate"), QStringLiteral("Yes"));
        QCOMPARE(shown("Comp"), QStringLiteral("Yes"));
        QCOMPARE(shown("Filter"), QStringLiteral("No"));
        QCOMPARE(shown("Baud"), QStringLiteral("9600"));
        QCOMPARE(shown("ProtocolSel"), QStringLiteral("ASCII"));
        QCOMPARE(shown("Request"), QStringLiteral("Yes"));
        QCOMPARE(shown("OutByte"), QStringLiteral("No"));
        // The date and time start with a space and are not zero-padded: minute 5 shows as "5".
        QCOMPARE(f.text(QStringLiteral("MadeDate")), QStringLiteral(" 2007-2-27"));
        QCOMPARE(f.text(QStringLiteral("MadeTime")), QStringLiteral(" 10:5"));
        QVERIFY(!f.box(QStringLiteral("MadeDate"))->isEnabled());
        QVERIFY(!f.box(QStringLiteral("MadeTime"))->isEnabled());
        // The module's address overwrites the typed address.
        QCOMPARE(f.text(QStringLiteral("Address")), QStringLiteral("17"));
        QCOMPARE(f.text(QStringLiteral("AdjAD590")), QStringLiteral("-3"));
        QVERIFY(f.child(QStringLiteral("Frame4"))->isEnabled());
        QVERIFY(f.child(QStringLiteral("Command4"))->isEnabled());
        QVERIFY(f.child(QStringLiteral("ChnlSensor3"))->isEnabled());
    }

    void codesWithoutAListEntryShowTheRawCode() {
        WindowFixture f;
        f.run();
        f.ticks(5);
        // comm byte: protocol code 2, baud code 7; sensor byte bit 4 clear
        f.answer(registerReply({40000, 0x0017, 0x0000, 50000, 2, 27, 10, 5, 17, 0}));
        QCOMPARE(f.text(QStringLiteral("Text6")), QStringLiteral("40000"));
        QCOMPARE(f.text(QStringLiteral("MadeDate")), QStringLiteral(" 50000-2-27"));
        // A code past the end of a list leaves nothing chosen and shows the raw code as
        // placeholder text.
        QCOMPARE(f.list(QStringLiteral("ProtocolSel"))->currentIndex(), -1);
        QCOMPARE(f.list(QStringLiteral("ProtocolSel"))->placeholderText(), QStringLiteral("2"));
        QCOMPARE(f.list(QStringLiteral("Baud"))->currentIndex(), -1);
        QCOMPARE(f.list(QStringLiteral("Baud"))->placeholderText(), QStringLiteral("7"));
        // With sensor-byte bit 4 clear, the channel sensor frame, its buttons, lists and labels
        // are disabled.
        QVERIFY(!f.child(QStringLiteral("Frame4"))->isEnabled());
        QVERIFY(!f.child(QStringLiteral("Command4"))->isEnabled());
        QVERIFY(!f.child(QStringLiteral("Command10"))->isEnabled());
        QVERIFY(!f.child(QStringLiteral("ChnlSensor3"))->isEnabled());
        QVERIFY(!f.child(QStringLiteral("chanl3"))->isEnabled());
    }

    void sensorCodesOutsideTheListShowTheRawCode() {
        WindowFixture f;
        f.run();
        f.ticks(4); // the fourth tick reads the channel sensors
        // Codes 0, 12 and 19 have list entries; 20 is past the twenty entries, and 0xFFFF reads
        // signed as -1.
        f.answer(registerReply({0, 12, 19, 20, 0xFFFF, 3, 4, 5}));
        QCOMPARE(f.list(QStringLiteral("ChnlSensor0"))->currentText(), QStringLiteral("A/D"));
        QCOMPARE(f.list(QStringLiteral("ChnlSensor1"))->currentText(), QStringLiteral("K"));
        QCOMPARE(f.list(QStringLiteral("ChnlSensor2"))->currentText(), QStringLiteral("R200K"));
        QCOMPARE(f.list(QStringLiteral("ChnlSensor3"))->currentIndex(), -1);
        // Unlike the series number above, the sensor code is read signed, so 0xFFFF shows as -1.
        QCOMPARE(f.list(QStringLiteral("ChnlSensor3"))->placeholderText(), QStringLiteral("20"));
        QCOMPARE(f.list(QStringLiteral("ChnlSensor4"))->placeholderText(), QStringLiteral("-1"));
    }

    void parallelPortTimeAndCalibrationAreShown() {
        WindowFixture f;
        f.run();
        // The first request after Run is left unanswered.
        f.tick();
        f.tick(); // calibration
        f.answer(registerReply({1, 0xFFFF, 3, 4, 5, 6, 7, 8}));
        // Calibration values are read signed: 0xFFFF shows as -1.
        QCOMPARE(f.text(QStringLiteral("EngCalb1")), QStringLiteral("-1"));
        QCOMPARE(f.text(QStringLiteral("EngCalb7")), QStringLiteral("8"));
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("取8通道工程校准成功"));
        f.tick(); // parallel-port time
        f.answer(registerReply({0xDC00}));
        QCOMPARE(f.text(QStringLiteral("POutTime")), QStringLiteral("10000"));
        // The parallel-port time box is read-only.
        QVERIFY(!f.box(QStringLiteral("POutTime"))->isEnabled());
    }

    void identificationOutsideAScanOnlyShowsTheDevice() {
        WindowFixture f;
        f.module.edit().DeviceModel = 2;
        f.run();
        f.ticks(6);
        // Address 01 and function 11 hex report the device; the count 10 hex is sixteen bytes, the
        // fourteen-character name plus the two version bytes.
        f.answer(hex("011110") + QByteArray("CCEQRX5600MVLM") + hex("0102"));
        // The version bytes 01 and 02 show as "Version1.2" after two spaces.
        QCOMPARE(f.text(QStringLiteral("Text12")), QStringLiteral("CCEQRX5600MVLM  Version1.2"));
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("取设备信息成功"));
        // Outside a scan, an identification adds nothing to the module list.
        QCOMPARE(f.list(QStringLiteral("ModNO"))->count(), 0);
    }

    void aFailedPortShowsOneMessage() {
        WindowFixture f;
        // Set before Run, so the open on Run fails.
        f.port().failOpenWith = QStringLiteral("No such file or directory");
        f.run();
        f.tick();
        // One message names the port and the system's error text and says communication has
        // stopped.
        QCOMPARE(f.text(QStringLiteral("Text2")),
                 QStringLiteral("串口COM1无法打开: No such file or directory，通讯已停止"));
    }

    void theClockShowsTheTime() {
        WindowFixture f;
        // The fake time moves three seconds, but the label changes only when the clock's timer
        // fires.
        f.clock.time = f.clock.time.addSecs(3);
        // Advancing the fake timer one second fires it, and the label then shows the clock's new
        // time.
        f.ports.time.advanceMs(1000); // the clock's next second
        QCOMPARE(f.child<QLabel>(QStringLiteral("NowDis"))->text(),
                 QStringLiteral("2026年12月12日    09:05:10"));
    }

    void theScanShowsItsProgressAndTheModulesFound() {
        WindowFixture f;
        auto* bar = f.child<QProgressBar>(QStringLiteral("ScanProgress"));
        QComboBox* list = f.list(QStringLiteral("ModNO"));
        // Command5 starts a scan; no Run is needed first.
        f.button(QStringLiteral("Command5"))->click();
        QVERIFY(f.console.isScanning());
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 513);
        QCOMPARE(bar->value(), 0);
        // The bar's text carries the time left; before the first step it shows no address.
        QCOMPARE(bar->format(), QStringLiteral("剩余102秒"));
        for (int i = 0; i < 3; ++i)
            f.ports.time.advanceMs(f.console.scanInterval());
        // Three scan intervals, three steps: the value is the number of steps taken.
        QCOMPARE(bar->value(), 3);
        QCOMPARE(bar->format(), QStringLiteral("地址1 ASCII 剩余102秒"));
        QByteArray id = hex("011110") + QByteArray("CCIQRX5600CONM") + hex("0102");
        // Scan replies are fed ASCII-framed, since this step asks in ASCII.
        f.port().receive(asciiFrame(id));
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->itemText(0), QStringLiteral("MOD(1)"));
        // Each module found is added as "MOD(address)" and becomes the current entry.
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(f.text(QStringLiteral("Text2")), QStringLiteral("找到模块地址为:1"));
        for (int i = 0; i < 4; ++i) // to address 3, ASCII
            f.ports.time.advanceMs(f.console.scanInterval());
        id[0] = char(3);
        f.port().receive(asciiFrame(id));
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->itemText(1), QStringLiteral("MOD(3)"));
        // The second find is appended after the first and is chosen in turn.
        QCOMPARE(list->currentIndex(), 1);
        f.button(QStringLiteral("Command7"))->click();
        QVERIFY(bar->isHidden());
        // Stopping hides the bar but keeps what was found.
        QCOMPARE(list->count(), 2);

        // Run takes the module the list shows: its address and protocol show.
        list->setCurrentIndex(0);
        // Address 99 and RTU are set on purpose, so the checks show Run ignoring them in favour of
        // the chosen entry.
        f.box(QStringLiteral("Address"))->setText(QStringLiteral("99"));
        f.list(QStringLiteral("Protocol"))->setCurrentIndex(0);
        f.button(QStringLiteral("Start"))->click();
        // The entry's address and protocol are written back into the boxes.
        QCOMPARE(f.text(QStringLiteral("Address")), QStringLiteral("1"));
        QCOMPARE(f.list(QStringLiteral("Protocol"))->currentText(), QStringLiteral("ASCII"));
        // The request is ASCII-framed to address 1, not RTU to 99.
        QCOMPARE(f.tick(), asciiFrame(hex("010301F80003")));

        // Another scan empties the list.
        f.button(QStringLiteral("Command5"))->click();
        // A new scan empties the list before searching.
        QCOMPARE(list->count(), 0);
        QVERIFY(!bar->isHidden());
    }

    void typingAListedEntrySelectsItsModule() {
        WindowFixture f;
        // The directory entries are set directly, with the matching list texts added to ModNO
        // below.
        f.modules.entry(0) = {4, ModuleDirectory::Protocol::Rtu, 2};
        f.modules.entry(1) = {9, ModuleDirectory::Protocol::Rtu, 2};
        QComboBox* list = f.list(QStringLiteral("ModNO"));
        list->addItems({QStringLiteral("MOD(4)"), QStringLiteral("MOD(9)")});
        list->setCurrentIndex(0);
        // The line edit is cleared and typed into key by key, as a user would.
        list->lineEdit()->clear();
        QTest::keyClicks(list->lineEdit(), QStringLiteral("MOD(9)"));
        // Text equal to an entry selects that entry, its directory slot, and puts its address in
        // the address box.
        QCOMPARE(list->currentIndex(), 1);
        QCOMPARE(f.modules.currentSlot(), 1);
        QCOMPARE(f.text(QStringLiteral("Address")), QStringLiteral("9"));
    }

    void aTypedTextThatIsNoEntryRunsTheTypedAddress() {
        WindowFixture f;
        QComboBox* list = f.list(QStringLiteral("ModNO"));
        list->addItem(QStringLiteral("MOD(4)"));
        f.modules.entry(0) = {4, ModuleDirectory::Protocol::Rtu, 2};
        list->setCurrentIndex(0);
        // Text matching no entry leaves the list without a module, so Run uses the typed address.
        list->setEditText(QStringLiteral("something"));
        f.run(QStringLiteral("6"));
        // Slot 2 is used, not slot 0 of the listed entry.
        QCOMPARE(f.modules.currentSlot(), 2);
        QCOMPARE(f.tick(), withCrc(hex("060301F80003")));
    }

    void theWindowShowsEveryControlInsideIt() {
        WindowFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // The controls sit on a page that scrolls when the screen is too
        // small for it (tst_access checks the scrolling).
        auto* scroller = f.window.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(scroller);
        QWidget* page = scroller->widget();
        const QRect inside = page->rect();
        int checked = 0;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            // Unnamed widgets, widgets hidden in the window and Qt's own "qt_" children are
            // skipped.
            if (w->objectName().isEmpty() || !w->isVisibleTo(&f.window) ||
                w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            // The widget's rectangle is mapped into page coordinates, so nesting in frames is
            // taken into account.
            const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
            QVERIFY2(!r.isEmpty(), qPrintable(w->objectName()));
            // No control may be empty or stick out of the page, even in part.
            QVERIFY2(inside.contains(r), qPrintable(w->objectName()));
            ++checked;
        }
        // More than a hundred controls must have been checked, so a search that found almost
        // nothing cannot pass.
        QVERIFY(checked > 100);
        const QImage image = f.window.grab().toImage();
        QVERIFY(!image.isNull());
        // The grab is in device pixels, so its size is the window size times the device pixel
        // ratio.
        QCOMPARE(image.size(), f.window.size() * f.window.devicePixelRatio());
    }
};

// Builds the application object the widgets need and runs every private slot, each data row as its
// own run.
QTEST_MAIN(ConsoleWindowTest)
#include "tst_consolewindow.moc"
