// The console as an engineer runs it on a serial device: the PC's serial
// port (QSerialPort) on a pseudo-terminal served by qrx-modsim, in real time.
#include "app/application.h"
#include "model/clock.h"
#include "tests/sim/modsimprocess.h"
#include "tests/support/scriptedprompts.h"
#include "transport/portfactory.h"
#include "views/consolewindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;

// Drives the whole application against a qrx-modsim child process over a pseudo-terminal, in real
// time, once per protocol row, through the window's own widgets rather than Form1's slots.
class ModsimLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the module string passed to the simulator as --module, the address typed into
    // the window, and whether the ASCII protocol is chosen; each row's address is the first field
    // of its module string.
    void theConsolePollsAModuleOnARealPseudoTerminal_data() {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("ascii");
        QTest::newRow("RTU") << QStringLiteral("1:rtu:2") << 1 << false;
        QTest::newRow("ASCII") << QStringLiteral("17:ascii:3") << 17 << true;
    }
    void theConsolePollsAModuleOnARealPseudoTerminal() {
        QFETCH(QString, module);
        QFETCH(int, address);
        QFETCH(bool, ascii);
        // The link lives inside this temporary directory and goes away with it when the test
        // returns.
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyQRX"));
        sim::test::ModsimProcess modsim;
        // On a failed start the simulator's own output becomes the failure message.
        QVERIFY2(modsim.start({QStringLiteral("--link"), link, QStringLiteral("--module"), module}),
                 qPrintable(modsim.output()));

        test::ScriptedPrompts prompts;
        SystemClock clock;
        const PortFactory ports; // serial ports only
        // PortSource lists ports through availableSerialPorts.
        Application app(prompts, clock, ports, PortSource{availableSerialPorts, {}});
        ConsoleWindow& window = app.consoleView();
        // Widgets are found by object name, so these lambdas depend on the window keeping the
        // names the tests use.
        auto box = [&](const char* name) {
            return window.findChild<QLineEdit*>(QString::fromLatin1(name));
        };
        // Reads the "text" property so one helper serves labels and line edits alike.
        auto shown = [&](const char* name) {
            return window.findChild<QWidget*>(QString::fromLatin1(name))
                ->property("text")
                .toString();
        };
        // The link path is typed as edit text because it is not among the combo's listed ports.
        window.findChild<QComboBox*>(QStringLiteral("ComPort"))->setEditText(link);
        box("Address")->setText(QString::number(address));
        // Index 1 is ASCII and 0 is RTU, the same order the unit tests rely on.
        window.findChild<QComboBox*>(QStringLiteral("Protocol"))->setCurrentIndex(ascii ? 1 : 0);
        window.findChild<QPushButton*>(QStringLiteral("Start"))->click();
        QCOMPARE(app.console().portName(), link);
        // The eight start-up reads, then the channel data.
        QTRY_VERIFY_WITH_TIMEOUT(!shown("Dis7").isEmpty(), 8000);
        // The data-read status can only appear after the eight start-up reads, hence the shorter
        // wait.
        QTRY_COMPARE_WITH_TIMEOUT(shown("Text2"), QStringLiteral("取通道数据成功"), 3000);
        // Text12 holds the identification reply, which the simulated module starts with "CC".
        QVERIFY(shown("Text12").startsWith(QStringLiteral("CC")));
        // Text6 is filled by the system-information read.
        QVERIFY(!box("Text6")->text().isEmpty());
        // Command7 is Stop, so the counts below no longer change under the checks.
        window.findChild<QPushButton*>(QStringLiteral("Command7"))->click();
        QCOMPARE(app.console().errorCount(), 0);
        // At least eight start-up replies plus one channel-data reply.
        QVERIFY(app.console().replyCount() >= 9);
        // The simulator must exit with status 0.
        QCOMPARE(modsim.stop(), 0);
    }
};

QTEST_MAIN(ModsimLineTest)
#include "tst_modsimline.moc"
