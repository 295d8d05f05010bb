// A serial device that vanishes while the console (or a parameter window)
// polls it and comes back: a real pseudo-terminal served by a qrx-modsim
// process behind a fixed link name, as a USB adapter keeps its device name.
// Killing the process takes the device away; a new one under the same name
// brings it back. The console uses the production serial port and its own
// timers.
#include "app/application.h"
#include "model/clock.h"
#include "model/moduledirectory.h"
#include "tests/sim/modsimprocess.h"
#include "tests/support/fakeport.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/scriptedprompts.h"
#include "transport/portfactory.h"
#include "views/consolewindow.h"
#include "views/controlwindow.h"

#include "views/valuebox.h"
#include <QComboBox>
#include <QFile>

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace qrx;
using namespace qrx::test;
using qrx::sim::test::ModsimProcess;

namespace {

// The failure texts a port that went away can give.
bool isPortFailure(const QString& text) {
    return text.contains(QStringLiteral("已断开")) || text.contains(QStringLiteral("无法打开")) ||
           text.contains(QStringLiteral("写入失败"));
}

// The reason names the device's absence, not an error left over from an
// earlier call ("Inappropriate ioctl for device" on a pseudo-terminal).
bool isClearReason(const QString& message) {
    return message.contains(QStringLiteral("设备已不存在")) ||
           message.contains(QStringLiteral("No such file or directory"));
}

QStringList logLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
}

// Every line of a log read while it is open: the opening line, then whole
// records of eight values, the last one ended too.
void verifyOpenLog(const QStringList& lines) {
    static const QRegularExpression record(
        QStringLiteral(R"(^\d\d:\d\d:\d\d  (?:[ -]\d+   ){8}$)"));
    QVERIFY(lines.size() >= 2);
    QVERIFY(lines.last().isEmpty()); // the file ends with CR LF
    QVERIFY(lines.first().contains(QStringLiteral("年")));
    for (int i = 1; i < lines.size() - 1; ++i)
        QVERIFY2(record.match(lines[i]).hasMatch(), qPrintable(lines[i]));
}

struct Line {
    QTemporaryDir dir;
    QString device = dir.filePath(QStringLiteral("ttyQRX"));
    ModsimProcess modsim;
    std::unique_ptr<ModsimProcess> again;
    bool start() {
        return modsim.start({QStringLiteral("--link"), device, QStringLiteral("--module"),
                             QStringLiteral("5:rtu:3:38400")});
    }
    // The device goes away at once, as an adapter pulled out: no goodbye.
    void pull() { modsim.stop(SIGKILL); }
    bool plugBackIn() {
        again = std::make_unique<ModsimProcess>();
        return again->start({QStringLiteral("--link"), device, QStringLiteral("--module"),
                             QStringLiteral("5:rtu:3:38400")});
    }
};

struct Console {
    ScriptedPrompts prompts;
    SystemClock clock;
    PortFactory ports; // serial ports only
    Application app{prompts, clock, ports, PortSource{availableSerialPorts, {}}};
    ConsoleController& console = app.console();
    ConsoleWindow& window = app.consoleView();
    ValueBox* status = window.findChild<ValueBox*>(QStringLiteral("Text2"));
    QStringList statuses; // every text the status box showed

    explicit Console(const QString& device) {
        QObject::connect(status, &ValueBox::textChanged,
                         [this](const QString& t) { statuses << t; });
        window.findChild<QComboBox*>(QStringLiteral("ComPort"))->setEditText(device);
        window.findChild<QComboBox*>(QStringLiteral("CommRate"))->setCurrentIndex(5); // 38400
        box(QStringLiteral("Address"))->setText(QStringLiteral("5"));
        window.findChild<QComboBox*>(QStringLiteral("Protocol"))->setCurrentIndex(0);
    }
    QLineEdit* box(const QString& name) const { return window.findChild<QLineEdit*>(name); }
    // The text a read-only box of the console shows ("Text3", "Dis0").
    QString shown(const QString& name) const { return window.findChild<ValueBox*>(name)->text(); }
    void click(const QString& name) { window.findChild<QPushButton*>(name)->click(); }
    QStringList readings() const {
        QStringList r;
        for (int i = 0; i < 9; ++i)
            r << shown(QStringLiteral("Dis%1").arg(i));
        return r;
    }
    int failures(qsizetype from = 0) const {
        int n = 0;
        for (qsizetype i = from; i < statuses.size(); ++i)
            n += isPortFailure(statuses[i]);
        return n;
    }
};

} // namespace

class VanishingPortTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPortFailureStopsAParameterWindowsReadAllWithOneMessage_data() {
        QTest::addColumn<bool>("lostWhileOpen"); // else: it cannot be opened again
        QTest::addColumn<QString>("message");
        QTest::newRow("the device vanishes under the open port")
            << true << "串口COM1已断开: Input/output error，读取已停止";
        QTest::newRow("the port cannot be opened for the next block")
            << false << "串口COM1无法打开: No such file or directory，读取已停止";
    }
    void aPortFailureStopsAParameterWindowsReadAllWithOneMessage() {
        QFETCH(bool, lostWhileOpen);
        QFETCH(QString, message);
        FakePorts ports;
        ModuleDirectory modules;
        modules.entry(0).address = 1;
        ScriptedPrompts prompts;
        test::ScriptedDialogs dialogs;
        ControlWindowController w(ports.factory, modules, prompts, dialogs);
        w.open(300, QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        w.readAllStep();
        QVERIFY(w.readingAll());
        FakePort& port = ports.port();
        if (lostWhileOpen) {
            port.loseDevice(QStringLiteral("Input/output error"));
        } else {
            port.close();
            port.failOpenWith = QStringLiteral("No such file or directory");
            w.readAllStep();
        }
        QCOMPARE(w.status(), message);
        QVERIFY(!w.readingAll());
        QCOMPARE(port.written.size(), 1);
        // With the port back, a read button sends again.
        port.failOpenWith.clear();
        w.readChannel(4);
        QCOMPARE(port.written.size(), 2);
    }

    void theConsoleStopsWithOneMessageKeepsEverythingAndPollsAgainAfterRun() {
        Line line;
        QVERIFY(line.start());
        Console c(line.device);
        const QString log = line.dir.filePath(QStringLiteral("vanish.DAT"));
        c.prompts.inputs.push_back(log);
        c.click(QStringLiteral("Save"));
        QVERIFY(c.console.isLogging());
        c.click(QStringLiteral("Start"));
        QTRY_VERIFY_WITH_TIMEOUT(logLines(log).size() >= 8, 20000);
        QVERIFY(c.console.isPolling());

        line.pull();
        QTRY_VERIFY_WITH_TIMEOUT(c.failures() >= 1, 10000);
        const QStringList shown = c.readings();
        const QString message = c.status->text();
        const QStringList logAtLoss = logLines(log);
        const QString errors = c.shown(QStringLiteral("Text3"));
        const qsizetype statusesAtLoss = c.statuses.size();
        // Ten polling intervals later: still the one message, nothing sent,
        // nothing counted, every value and the log as they were.
        QTest::qWait(2000);
        QCOMPARE(c.failures(), 1);
        QCOMPARE(c.statuses.size(), statusesAtLoss); // not a word more
        QVERIFY2(message.endsWith(QStringLiteral("，通讯已停止")), qPrintable(message));
        QVERIFY2(message.contains(line.device), qPrintable(message));
        QVERIFY2(isClearReason(message), qPrintable(message));
        qInfo("%s", qUtf8Printable(message));
        QCOMPARE(c.status->text(), message);
        QCOMPARE(c.console.status(), message);
        QVERIFY(!c.console.isPolling());
        QCOMPARE(c.readings(), shown);
        QCOMPARE(c.shown(QStringLiteral("Text3")), errors);
        QVERIFY(c.console.isLogging());
        QCOMPARE(logLines(log), logAtLoss);
        verifyOpenLog(logAtLoss);
        // The last record holds the readings the window still shows.
        const QStringList last =
            logAtLoss[logAtLoss.size() - 2].mid(10).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(last, shown.mid(0, 8));

        // Back under the same name: Run polls again and the log goes on.
        QVERIFY(line.plugBackIn());
        const qsizetype statusesBefore = c.statuses.size();
        c.click(QStringLiteral("Start"));
        QTRY_VERIFY_WITH_TIMEOUT(logLines(log).size() >= logAtLoss.size() + 5, 20000);
        QCOMPARE(c.failures(statusesBefore), 0);
        QVERIFY(c.console.isPolling());
        QTRY_COMPARE_WITH_TIMEOUT(c.status->text(), QStringLiteral("取通道数据成功"), 5000);
        const QStringList after = logLines(log);
        QCOMPARE(after.mid(0, logAtLoss.size() - 1), logAtLoss.mid(0, logAtLoss.size() - 1));
        verifyOpenLog(after);
        qInfo("records before the loss %lld, after Run %lld; failure messages 1; status texts "
              "during the outage 0",
              qlonglong(logAtLoss.size() - 2), qlonglong(after.size() - 2));
        c.click(QStringLiteral("Command7"));
    }

    void aParameterWindowThatOwnsTheLineStopsWithOneMessageAndReadsAgain() {
        Line line;
        QVERIFY(line.start());
        Console c(line.device);
        c.click(QStringLiteral("Start"));
        QTRY_COMPARE_WITH_TIMEOUT(c.status->text(), QStringLiteral("取通道数据成功"), 20000);
        c.click(QStringLiteral("Command2"));
        ControlWindowController& w = c.app.controlWindow();
        ControlWindow& view = c.app.controlView();
        QVERIFY(view.isVisible());
        auto* status = view.findChild<QLineEdit*>(QStringLiteral("Text2"));
        QStringList statuses;
        QObject::connect(status, &QLineEdit::textChanged, [&](const QString& t) { statuses << t; });
        // The line goes while the window reads its nine blocks (handed over
        // again with a slower read-all tick, so that a loaded machine still
        // kills in the middle of them).
        w.open(700, w.master().portName(), w.master().settings());
        QTRY_VERIFY_WITH_TIMEOUT(w.replyCount() >= 2, 20000);
        QVERIFY(w.readingAll());
        line.pull();
        QTRY_VERIFY_WITH_TIMEOUT(isPortFailure(status->text()), 10000);
        const ControlGrid grid = w.fields();
        QStringList shownGrid;
        for (const QLineEdit* b : view.findChildren<QLineEdit*>())
            if (!b->objectName().startsWith(QLatin1String("Text")))
                shownGrid << b->text();
        const QString message = status->text();
        QTest::qWait(2500); // three more read-all ticks
        int failures = 0;
        for (const QString& s : statuses)
            failures += isPortFailure(s);
        QVERIFY2(failures == 1, qPrintable(statuses.join(QLatin1Char('\n'))));
        QCOMPARE(status->text(), message);
        QVERIFY(!w.readingAll());
        QCOMPARE(w.fields(), grid);
        QStringList shownAfter;
        for (const QLineEdit* b : view.findChildren<QLineEdit*>())
            if (!b->objectName().startsWith(QLatin1String("Text")))
                shownAfter << b->text();
        QCOMPARE(shownAfter, shownGrid);
        QVERIFY2(message.endsWith(QStringLiteral("，读取已停止")), qPrintable(message));
        QVERIFY2(isClearReason(message), qPrintable(message));
        qInfo("%s", qUtf8Printable(message));

        // Back: a channel's read button reads it again.
        QVERIFY(line.plugBackIn());
        const qint32 replies = w.replyCount();
        w.readChannel(3);
        QTRY_VERIFY_WITH_TIMEOUT(w.replyCount() == replies + 1, 5000);
        QVERIFY(!isPortFailure(status->text()));
        // And the console polls again once the window returns the line.
        view.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        QVERIFY(c.window.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(c.status->text(), QStringLiteral("取通道数据成功"), 10000);
        c.click(QStringLiteral("Command7"));
    }
};

QTEST_MAIN(VanishingPortTest)
#include "tst_vanishingport.moc"
