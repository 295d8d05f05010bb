// The console's command line reaching the window: the lists and the address
// box take the options as if chosen and typed, Run is pressed, and the data
// log starts as Save starts it, asking before an existing file is replaced.
#include "app/application.h"
#include "app/options.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeport.h"
#include "tests/support/scriptedprompts.h"
#include "views/consolewindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;
using namespace qrx::test;

namespace {

struct AppFixture {
    FakePorts ports;
    ScriptedPrompts prompts;
    FakeClock clock;
    // The Application is declared last so that the ports, prompts and clock it is handed are built
    // before it and destroyed after it. The second list in PortSource holds the one extra port
    // name, which the "sim" row expects `--port sim` to pick in the ComPort list.
    Application app{prompts, clock, ports.factory,
                    PortSource{{}, {QStringLiteral("模拟总线 (演示)")}}};

    // Finds a control by object name anywhere under the console view. qFatal ends the whole test
    // program, not just one row, so renaming a control stops every test that follows.
    template <typename T> T* child(const QString& name) {
        T* w = app.consoleView().findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    QString listText(const QString& name) { return child<QComboBox>(name)->currentText(); }
    // The console's options from a command line.
    ConsoleOptions parse(const QStringList& args) {
        ConsoleOptions o;
        QString error;
        // Help, Version and Error also end the run here, so every fixture line must be one that
        // parses to Run.
        if (parseConsoleArguments(args, o, &error) != ConsoleParse::Run)
            qFatal("%s", qPrintable(error));
        return o;
    }
};

} // namespace

class ApplyOptionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theLineOptionsAreChosenInTheWindow_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("controllerPort");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("address");
        // Columns: ComPort list text, the controller's port name, CommRate text, Protocol text and
        // Address text. With no options the window keeps its defaults of COM1, 9600, RTU and 0.
        QTest::newRow("nothing: the defaults") << QStringList{} << "COM1"
                                               << "COM1"
                                               << "9600"
                                               << "RTU"
                                               << "0";
        // "com3" in lower case is expected to land on the listed COM3 entry, so matching against
        // the list ignores case.
        QTest::newRow("a listed port, in any case") << QStringList{"--port", "com3"} << "COM3"
                                                    << "COM3"
                                                    << "9600"
                                                    << "RTU"
                                                    << "0";
        // A name not in the list is expected to appear in ComPort as typed and to reach the
        // controller unchanged.
        QTest::newRow("a device path is typed")
            << QStringList{"--port", "/dev/ttyUSB0"} << "/dev/ttyUSB0"
            << "/dev/ttyUSB0"
            << "9600"
            << "RTU"
            << "0";
        // "sim" is not shown as typed. It selects the extra name that the fixture gave PortSource.
        QTest::newRow("sim is the simulated bus")
            << QStringList{"--port", "sim"} << "模拟总线 (演示)"
            << "模拟总线 (演示)"
            << "9600"
            << "RTU"
            << "0";
        QTest::newRow("speed, protocol and address")
            << QStringList{"--baud", "38400", "--protocol", "ascii", "--address", "17"} << "COM1"
            << "COM1"
            << "38400"
            << "ASCII"
            << "17";
    }
    void theLineOptionsAreChosenInTheWindow() {
        QFETCH(QStringList, args);
        QFETCH(QString, port);
        QFETCH(QString, controllerPort);
        QFETCH(QString, rate);
        QFETCH(QString, protocol);
        QFETCH(QString, address);
        AppFixture f;
        // applyOptions only sets the controls and the controller's settings; nothing starts here.
        f.app.applyOptions(f.parse(args));
        QCOMPARE(f.listText(QStringLiteral("ComPort")), port);
        QCOMPARE(f.app.console().portName(), controllerPort);
        QCOMPARE(f.listText(QStringLiteral("CommRate")), rate);
        // The controller's settings are the chosen rate followed by ",N,8,1". For example, a rate
        // of 38400 gives "38400,N,8,1".
        QCOMPARE(f.app.console().portSettings(), rate + QStringLiteral(",N,8,1"));
        QCOMPARE(f.listText(QStringLiteral("Protocol")), protocol);
        QCOMPARE(f.child<QLineEdit>(QStringLiteral("Address"))->text(), address);
        // Nothing runs without --run.
        f.app.startFromOptions(f.parse(args));
        // With neither --run nor --log, startFromOptions leaves polling and logging off and shows
        // no message.
        QVERIFY(!f.app.console().isPolling());
        QVERIFY(!f.app.console().isLogging());
        QVERIFY(f.prompts.messages.isEmpty());
    }

    void runPressesRunWithTheOptions() {
        AppFixture f;
        const ConsoleOptions o =
            f.parse({"--port", "/dev/ttyUSB1", "--protocol", "ascii", "--address", "17", "--run"});
        f.app.applyOptions(o);
        // Polling must still be off between the two calls: applyOptions never presses Run.
        QVERIFY(!f.app.console().isPolling());
        f.app.startFromOptions(o);
        QVERIFY(f.app.console().isPolling());
        QCOMPARE(f.app.modules().address(), quint8(17));
        QVERIFY(f.app.modules().ascii());
        QCOMPARE(f.app.console().master().portName(), QStringLiteral("/dev/ttyUSB1"));
        // The first tick asks the module chosen, in ASCII.
        QCOMPARE(f.ports.nextWrite(f.ports.port(), f.app.console().pollInterval()).left(3),
                 QByteArray(":11"));
    }

    void logStartsTheDataLogAsSaveWould() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("day1.DAT"));
        AppFixture f;
        const ConsoleOptions o = f.parse({"--log", path});
        f.app.applyOptions(o);
        f.app.startFromOptions(o);
        QVERIFY(f.app.console().isLogging());
        // The path comes from --log, so Save's usual request for a file name is skipped.
        QVERIFY(f.prompts.prompts.isEmpty()); // no name asked for
        QVERIFY(f.prompts.messages.isEmpty());
        // With the log open, Save reads Close, and FileDis shows the path and is enabled.
        QCOMPARE(f.child<QPushButton>(QStringLiteral("Save"))->text(), QStringLiteral("Close"));
        QCOMPARE(f.child<QLabel>(QStringLiteral("FileDis"))->text(), path);
        QVERIFY(f.child<QLabel>(QStringLiteral("FileDis"))->isEnabled());
        QVERIFY(!f.app.console().isPolling());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Without --run nothing is polled, so the file holds only the opening line: the fake
        // clock's time, ended by CRLF.
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("2026年12月12日    09:05:07\r\n"));
    }

    void aLogNameWithoutExtensionGetsDatAsSaveGivesIt() {
        QTemporaryDir dir;
        // A dot in the directory part could be mistaken for an extension of "day2", so the test
        // requires a path without one.
        QVERIFY(!dir.path().contains(QLatin1Char('.')));
        AppFixture f;
        const ConsoleOptions o = f.parse({"--log", dir.filePath(QStringLiteral("day2"))});
        f.app.applyOptions(o);
        f.app.startFromOptions(o);
        QVERIFY(f.app.console().isLogging());
        // ".DAT" is added to a name without an extension, and that full name is the one displayed.
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("day2.DAT"))));
        QCOMPARE(f.child<QLabel>(QStringLiteral("FileDis"))->text(),
                 dir.filePath(QStringLiteral("day2.DAT")));
    }

    void anExistingLogIsReplacedOnlyWhenTheAnswerIsOk_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void anExistingLogIsReplacedOnlyWhenTheAnswerIsOk() {
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.DAT"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("kept\r\n");
        }
        AppFixture f;
        // A single answer is queued, and the replace question is expected to use it.
        f.prompts.answers.push_back(ok ? Prompts::Answer::Ok : Prompts::Answer::Cancel);
        const ConsoleOptions o =
            f.parse({"--log", path, "--run", "--port", "sim", "--address", "1"});
        f.app.applyOptions(o);
        f.app.startFromOptions(o);
        // Exactly one message is shown, naming the existing path.
        QCOMPARE(f.prompts.messages,
                 QStringList{QStringLiteral("文件%1已经存在，要替换吗").arg(path)});
        QCOMPARE(f.app.console().isLogging(), ok);
        // Run is pressed either way.
        QVERIFY(f.app.console().isPolling());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // OK rewrites the file with the new opening line, while Cancel leaves the old "kept\r\n"
        // content byte for byte.
        QCOMPARE(file.readAll(), ok ? QStringLiteral("2026年12月12日    09:05:07\r\n").toUtf8()
                                    : QByteArray("kept\r\n"));
    }
};

// QTEST_MAIN gives a full application object, which the console's widgets need.
QTEST_MAIN(ApplyOptionsTest)
#include "tst_applyoptions.moc"
