// The console's routing of checked replies.
#include "protocol/consolereplies.h"

#include <QTest>

using namespace qrx;

// Registering Route as a metatype lets QTest::addColumn<Route> store it in test rows.
Q_DECLARE_METATYPE(qrx::Route)

class RoutingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Function 1 routes by byte count: two bytes to the digital outputs, one to the control
    // enable, any other count to CoilsIgnored. Function 3 routes by the current command, the start
    // address last asked for: 0, 18, 98, 114, 130 and 504 have a destination, others such as 36
    // and 800 give UnknownStartAddress. Functions 2, 4, 5, 6 and 17 route by code; the other codes
    // in these rows, the exception reply 0x83 and function 16 among them, give UnknownFunction.
    void repliesRouteByFunctionCodeByteCountAndCurrentCommand_data() {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("byteCount");
        QTest::addColumn<int>("currentCommand");
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("text");
        // Routes that need no status line give an empty routeText.
        const QString none;
        QTest::newRow("coils, 2 bytes") << 1 << 2 << 0 << Route::DigitalOutputs << none;
        QTest::newRow("coils, 1 byte") << 1 << 1 << 0 << Route::ControlEnable << none;
        QTest::newRow("coils, 3 bytes") << 1 << 3 << 0 << Route::CoilsIgnored << none;
        QTest::newRow("coils, 0 bytes") << 1 << 0 << 0 << Route::CoilsIgnored << none;
        QTest::newRow("inputs") << 2 << 3 << 0 << Route::DigitalInputs << none;
        QTest::newRow("registers from 0") << 3 << 24 << 0 << Route::MeasuredData << none;
        QTest::newRow("registers from 18") << 3 << 20 << 18 << Route::SystemInfo << none;
        QTest::newRow("registers from 98") << 3 << 16 << 98 << Route::ChannelSensors << none;
        QTest::newRow("registers from 114") << 3 << 2 << 114 << Route::POutTime << none;
        QTest::newRow("registers from 130") << 3 << 16 << 130 << Route::EngCalibration << none;
        QTest::newRow("registers from 504") << 3 << 6 << 504 << Route::ModuleControl << none;
        QTest::newRow("registers from 800")
            << 3 << 2 << 800 << Route::UnknownStartAddress << QStringLiteral("无此起始地址号");
        QTest::newRow("registers after a coil write (36)")
            << 3 << 2 << 36 << Route::UnknownStartAddress << QStringLiteral("无此起始地址号");
        QTest::newRow("input registers") << 4 << 18 << 0 << Route::InputRegisters << none;
        QTest::newRow("coil write echo")
            << 5 << 0 << 0 << Route::CoilWritten << QStringLiteral("置数字输出成功");
        QTest::newRow("register write echo")
            << 6 << 0 << 0 << Route::RegisterWritten << QStringLiteral("写系统参数成功");
        QTest::newRow("identification") << 17 << 16 << 0 << Route::Identification << none;
        QTest::newRow("exception 0x83")
            << 0x83 << 2 << 0 << Route::UnknownFunction << QStringLiteral("无此功能号");
        QTest::newRow("write multiple 16")
            << 16 << 0 << 0 << Route::UnknownFunction << QStringLiteral("无此功能号");
        QTest::newRow("function 0")
            << 0 << 0 << 0 << Route::UnknownFunction << QStringLiteral("无此功能号");
        QTest::newRow("function 255")
            << 255 << 0 << 0 << Route::UnknownFunction << QStringLiteral("无此功能号");
    }
    void repliesRouteByFunctionCodeByteCountAndCurrentCommand() {
        QFETCH(int, function);
        QFETCH(int, byteCount);
        QFETCH(int, currentCommand);
        QFETCH(Route, route);
        QFETCH(QString, text);
        // The casts narrow the int columns to the byte and 16-bit types routeReply takes.
        const Route got = routeReply(quint8(function), quint8(byteCount), qint16(currentCommand));
        QCOMPARE(got, route);
        QCOMPARE(routeText(got), text);
    }
};

QTEST_APPLESS_MAIN(RoutingTest)
#include "tst_routing.moc"
