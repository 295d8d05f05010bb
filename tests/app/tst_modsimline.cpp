// The console as an engineer runs it on a serial device: the PC's serial
// port (QSerialPort) on a pseudo-terminal served by qrx-modsim, in real time.
#include "app/application.h"
#include "console/form1.h"
#include "link/systemserialport.h"
#include "tests/sim/modsimprocess.h"
#include "tests/support/scripteddialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;

class ModsimLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyQRX"));
        sim::test::ModsimProcess modsim;
        QVERIFY2(modsim.start({QStringLiteral("--link"), link, QStringLiteral("--module"), module}),
                 qPrintable(modsim.output()));

        test::ScriptedDialogs dialogs;
        SystemClock clock;
        Application app(dialogs, clock, [] { return std::make_unique<SystemSerialPort>(); }, {});
        Form1& form = app.console();
        form.ComPort->setEditText(link);
        form.Address->setText(QString::number(address));
        form.Protocol->setCurrentIndex(ascii ? 1 : 0);
        form.Start_Click();
        // The eight start-up reads, then the channel data.
        QTRY_VERIFY_WITH_TIMEOUT(!form.Dis[7]->text().isEmpty(), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(form.Text2->text(), QStringLiteral("取通道数据成功"), 3000);
        QVERIFY(form.Text12->text().startsWith(QStringLiteral("CC")));
        QVERIFY(!form.Text6->text().isEmpty());
        form.Command7_Click();
        QCOMPARE(form.consoleLink().ErrorCount, 0);
        QVERIFY(form.consoleLink().replyCount() >= 9);
        QCOMPARE(modsim.stop(), 0);
    }
};

QTEST_MAIN(ModsimLineTest)
#include "tst_modsimline.moc"
