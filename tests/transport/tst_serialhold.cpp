// The serial port holding its input while a reply is on the wire: the
// pieces that come meanwhile are handed over at once when the hold is up.
#include "tests/support/pty.h"
#include "transport/serialport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace qrx;
using namespace qrx::test;
using namespace std::chrono_literals;

class SerialHoldTest : public QObject {
    Q_OBJECT
private:
    // The peer answers in three pieces, 15 ms apart; the bytes the port
    // handed over, and in how many deliveries.
    struct Delivery {
        QByteArray bytes;
        int deliveries = 0;
        qint64 firstMs = -1;
    };
    Delivery exchange(SerialPort& port, Pty& pty, std::chrono::microseconds hold) {
        Delivery d;
        QElapsedTimer clock;
        connect(&port, &Port::readyRead, this, [&] {
            if (d.deliveries++ == 0)
                d.firstMs = clock.elapsed();
            d.bytes += port.readAll();
        });
        clock.start();
        port.write(QByteArray("\x01\x03", 2));
        if (hold.count() > 0)
            port.holdInput(hold);
        for (const char* piece : {"01030C", "0001000200030004", "00050006B0A2"}) {
            pty.send(QByteArray::fromHex(piece));
            QTest::qWait(15);
        }
        (void)QTest::qWaitFor([&] { return d.bytes.size() >= 17 && clock.elapsed() > 80; }, 2000);
        port.disconnect(this);
        return d;
    }

private Q_SLOTS:
    void piecesComeAsTheyArriveWithoutAHold() {
        Pty pty;
        QVERIFY(pty.isValid());
        SerialPort port(pty.path());
        QVERIFY(port.open());
        const Delivery d = exchange(port, pty, 0us);
        QCOMPARE(d.bytes.toHex(), QByteArray("01030c0001000200030004"
                                             "00050006b0a2"));
        QVERIFY2(d.deliveries >= 2, qPrintable(QString::number(d.deliveries)));
        QVERIFY(d.firstMs < 15);
    }

    void aHoldHandsThemOverAtOnce() {
        Pty pty;
        QVERIFY(pty.isValid());
        SerialPort port(pty.path());
        QVERIFY(port.open());
        const Delivery d = exchange(port, pty, 60ms);
        QCOMPARE(d.bytes.toHex(), QByteArray("01030c0001000200030004"
                                             "00050006b0a2"));
        QCOMPARE(d.deliveries, 1);
        QVERIFY2(d.firstMs >= 58, qPrintable(QString::number(d.firstMs)));
        // The request went out at once.
        QCOMPARE(pty.receive(2, 500), QByteArray("\x01\x03", 2));
        // After the hold, bytes come as they arrive again.
        QSignalSpy ready(&port, &Port::readyRead);
        pty.send("x");
        QVERIFY(ready.wait(1000));
    }

    void closingEndsAHold() {
        Pty pty;
        SerialPort port(pty.path());
        QVERIFY(port.open());
        port.holdInput(10s);
        port.close();
        QVERIFY(port.open());
        QSignalSpy ready(&port, &Port::readyRead);
        pty.send("y");
        QVERIFY(ready.wait(1000));
        QCOMPARE(port.readAll(), QByteArray("y"));
    }
};

QTEST_GUILESS_MAIN(SerialHoldTest)
#include "tst_serialhold.moc"
