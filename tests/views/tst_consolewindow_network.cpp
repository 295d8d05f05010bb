// The console window with network lines: typed into "串行口" and kept in its
// list, the note beside the speed list, the protocol list disabled on Modbus
// TCP, and the line handed to the parameter windows.
#include "controllers/alarmwindowcontroller.h"
#include "controllers/consolecontroller.h"
#include "controllers/controlwindowcontroller.h"
#include "controllers/linehandover.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "tests/controllers/consolefixture.h"
#include "tests/support/scripteddialogs.h"
#include "views/consolewindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace qrx;
using namespace qrx::test;

namespace {

// Members are initialised in declaration order, so the fakes come first and each controller is
// declared after everything it takes by reference.
struct WindowFixture {
    FakePorts ports;
    ModuleState module;
    ModuleDirectory modules;
    ScriptedPrompts prompts;
    FakeClock clock;
    test::ScriptedDialogs dialogs;
    ConsoleController console{{ports.factory, module, modules, prompts, clock}};
    ControlWindowController controlWindow{ports.factory, modules, prompts, dialogs};
    AlarmWindowController alarmWindow{ports.factory, modules, prompts, dialogs, module};
    // The hand-over holds the console and both parameter-window controllers, so it has to follow
    // all three.
    LineHandOver handOver{console, controlWindow, alarmWindow};
    ConsoleWindow window{console, module, handOver, PortSource{}};

    // findChild looks these widgets up by object name and returns null if no child has that name;
    // the first test checks the note this way before using it.
    QComboBox* portList() { return window.findChild<QComboBox*>(QStringLiteral("ComPort")); }
    QComboBox* protocolList() { return window.findChild<QComboBox*>(QStringLiteral("Protocol")); }
    QLabel* note() { return window.findChild<QLabel*>(QStringLiteral("RateNote")); }
    // Types a name into "串行口" and presses Enter.
    void typePort(const QString& name) {
        // lineEdit() is null unless the combo box is editable, so these tests rely on the port
        // list accepting typed text.
        QLineEdit* edit = portList()->lineEdit();
        // Selecting the whole text first makes the typed name replace the current entry instead of
        // being appended to it.
        edit->selectAll();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

} // namespace

class ConsoleWindowNetworkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In the default state "COM1" is chosen, the note is hidden and the protocol list is enabled;
    // the tooltip names both network schemes.
    void aSerialPortShowsNoNoteAndAllowsBothProtocols() {
        WindowFixture f;
        QVERIFY(f.note());
        QVERIFY(f.note()->isHidden());
        QVERIFY(f.protocolList()->isEnabled());
        QCOMPARE(f.console.portName(), QStringLiteral("COM1"));
        QVERIFY(f.portList()->toolTip().contains(QStringLiteral("tcp://")));
        QVERIFY(f.portList()->toolTip().contains(QStringLiteral("mbtcp://")));
    }

    void aNetworkLineShowsTheNoteBesideTheSpeedList_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("protocolEnabled");
        QTest::newRow("gateway") << "tcp://192.168.1.20:4001" << true;
        QTest::newRow("modbus tcp") << "mbtcp://192.168.1.20:502" << false;
    }
    void aNetworkLineShowsTheNoteBesideTheSpeedList() {
        QFETCH(QString, name);
        QFETCH(bool, protocolEnabled);
        WindowFixture f;
        f.typePort(name);
        QCOMPARE(f.console.portName(), name);
        QVERIFY(!f.note()->isHidden());
        QCOMPARE(f.note()->text(), QStringLiteral("网络线路PC端无波特率"));
        QVERIFY(f.note()->toolTip().contains(QStringLiteral("网关与模块之间的速率")));
        QCOMPARE(f.protocolList()->isEnabled(), protocolEnabled);
        // Back on a serial port.
        f.portList()->setCurrentIndex(0);
        QCOMPARE(f.console.portName(), QStringLiteral("COM1"));
        QVERIFY(f.note()->isHidden());
        QVERIFY(f.protocolList()->isEnabled());
    }

    void aNetworkLineTypedInStaysInTheListForTheSession() {
        WindowFixture f;
        // Counts are taken relative to the starting list, so the test does not depend on how many
        // ports the fixture offers.
        const int before = f.portList()->count();
        f.typePort(QStringLiteral("mbtcp://10.0.0.5:502"));
        // A kept line is appended at index before and becomes the current entry.
        QCOMPARE(f.portList()->count(), before + 1);
        QCOMPARE(f.portList()->itemText(before), QStringLiteral("mbtcp://10.0.0.5:502"));
        QCOMPARE(f.portList()->currentIndex(), before);
        // Typed again, it is the same entry.
        f.portList()->setCurrentIndex(1);
        // Retyping a name that is already listed selects that entry rather than adding a second
        // one, so the count stays at before + 1.
        f.typePort(QStringLiteral("mbtcp://10.0.0.5:502"));
        QCOMPARE(f.portList()->count(), before + 1);
        QCOMPARE(f.portList()->currentIndex(), before);
        QVERIFY(!f.protocolList()->isEnabled());
        // Chosen from the list later, it is the line again.
        f.portList()->setCurrentIndex(0);
        f.portList()->setCurrentIndex(before);
        QCOMPARE(f.console.portName(), QStringLiteral("mbtcp://10.0.0.5:502"));
        QVERIFY(!f.protocolList()->isEnabled());
    }

    void whatIsNoWellFormedNetworkLineIsNotKept_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("no port") << "tcp://10.0.0.5";
        QTest::newRow("device path") << "/dev/ttyUSB0";
    }
    void whatIsNoWellFormedNetworkLineIsNotKept() {
        QFETCH(QString, name);
        WindowFixture f;
        const int before = f.portList()->count();
        f.typePort(name);
        QCOMPARE(f.portList()->count(), before);
        // A name that is not kept still reaches the console as its port name.
        QCOMPARE(f.console.portName(), name);
    }

    void theCommandLinesLineIsKeptToo() {
        WindowFixture f;
        const int before = f.portList()->count();
        // choosePort follows the same keeping rule as typing: the line is appended and made
        // current.
        f.window.choosePort(QStringLiteral("mbtcp://127.0.0.1:5502"));
        QCOMPARE(f.portList()->count(), before + 1);
        QCOMPARE(f.portList()->currentText(), QStringLiteral("mbtcp://127.0.0.1:5502"));
        QCOMPARE(f.console.portName(), QStringLiteral("mbtcp://127.0.0.1:5502"));
        QVERIFY(!f.protocolList()->isEnabled());
    }

    void theParameterWindowsTakeTheNetworkLine() {
        WindowFixture f;
        f.typePort(QStringLiteral("tcp://10.0.0.9:4001"));
        // The hand-over gives each parameter window the console's current port; the control window
        // returns to the console before the alarm window takes over.
        f.handOver.toControlWindow();
        QCOMPARE(f.controlWindow.master().portName(), QStringLiteral("tcp://10.0.0.9:4001"));
        f.controlWindow.returnToConsole();
        f.handOver.toAlarmWindow();
        QCOMPARE(f.alarmWindow.master().portName(), QStringLiteral("tcp://10.0.0.9:4001"));
        // On a network line the alarm window's master is expected to report "9600,N,8,1" as its
        // settings.
        QCOMPARE(f.alarmWindow.master().settings(), QStringLiteral("9600,N,8,1"));
    }
};

// QTEST_MAIN supplies main(), and the .moc include is needed because the Q_OBJECT test class is
// declared in this .cpp file.
QTEST_MAIN(ConsoleWindowNetworkTest)
#include "tst_consolewindow_network.moc"
