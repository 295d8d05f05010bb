// Number conversions and the intervals that follow the line speed.
#include "protocol/numbers.h"

#include <QTest>

using namespace qrx;

// Data-driven checks of the numeric helpers: each _data slot builds named rows and its partner
// slot fetches them, so a failure names the row that broke.
class NumbersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row expects the base divided by the rate index plus one, rounded half to even: for base
    // 1150 at index 3, 1150/4 = 287.5 gives 288, and at index 2, 1150/3 = 383.3 gives 383.
    void intervalsFollowTheLineSpeedIndex_data() {
        QTest::addColumn<int>("base");
        QTest::addColumn<QList<int>>("intervals"); // rate index 0..5: 1200 .. 38400 baud
        QTest::newRow("polling, base 1200") << 1200 << QList<int>{1200, 600, 400, 300, 240, 200};
        QTest::newRow("reply time-out, base 1150")
            << 1150 << QList<int>{1150, 575, 383, 288, 230, 192};
        QTest::newRow("scan step, base 800") << 800 << QList<int>{800, 400, 267, 200, 160, 133};
        QTest::newRow("scan time-out, base 700") << 700 << QList<int>{700, 350, 233, 175, 140, 117};
    }
    void intervalsFollowTheLineSpeedIndex() {
        QFETCH(int, base);
        QFETCH(QList<int>, intervals);
        // Checks indices 0 to 5, one for each entry of the row's list.
        for (int k = 0; k < 6; ++k)
            QCOMPARE(lineInterval(base, k), intervals[k]);
    }

    // Exact halves go to the even neighbour, so 5/2 = 2.5 drops to 2 while 7/2 = 3.5 rises to 4;
    // other fractions go to the nearest whole number.
    void divisionHalvesGoToEven_data() {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("divisor");
        QTest::addColumn<int>("result");
        QTest::newRow("5/2 -> 2") << 5 << 2 << 2;
        QTest::newRow("7/2 -> 4") << 7 << 2 << 4;
        QTest::newRow("1150/4 = 287.5 -> 288") << 1150 << 4 << 288;
        QTest::newRow("1150/3 = 383.3 -> 383") << 1150 << 3 << 383;
    }
    void divisionHalvesGoToEven() {
        QFETCH(int, base);
        QFETCH(int, divisor);
        QFETCH(int, result);
        QCOMPARE(divideHalfEven(base, divisor), result);
    }

    // Halves go to even on both signs, so -2.5 gives -2 and -3.5 gives -4, unlike rounding halves
    // away from zero.
    void roundingHalvesToEven_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("rounded");
        QTest::newRow("2.5") << 2.5 << 2.0;
        QTest::newRow("3.5") << 3.5 << 4.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        QTest::newRow("-3.5") << -3.5 << -4.0;
        QTest::newRow("2.4") << 2.4 << 2.0;
        QTest::newRow("2.6") << 2.6 << 3.0;
        QTest::newRow("-0.4") << -0.4 << 0.0;
    }
    void roundingHalvesToEven() {
        QFETCH(double, x);
        QFETCH(double, rounded);
        QCOMPARE(roundHalfEven(x), rounded);
    }

    // Accepted text may carry surrounding blanks, a sign, a leading dot or an exponent; rejected
    // are empty or blank text, trailing characters, hex, a comma decimal, infinity and a value
    // whose exponent overflows a double.
    void decimalText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << QStringLiteral("100") << true << 100.0;
        QTest::newRow("blanks around") << QStringLiteral("  -5 ") << true << -5.0;
        QTest::newRow("fraction") << QStringLiteral("1.50") << true << 1.5;
        QTest::newRow("leading dot") << QStringLiteral(".5") << true << 0.5;
        QTest::newRow("plus") << QStringLiteral("+7") << true << 7.0;
        QTest::newRow("exponent") << QStringLiteral("1e3") << true << 1000.0;
        QTest::newRow("empty") << QString() << false << 0.0;
        QTest::newRow("blank") << QStringLiteral("  ") << false << 0.0;
        QTest::newRow("word") << QStringLiteral("InSel") << false << 0.0;
        QTest::newRow("trailing junk") << QStringLiteral("12a") << false << 0.0;
        QTest::newRow("hex") << QStringLiteral("0x10") << false << 0.0;
        QTest::newRow("comma decimal") << QStringLiteral("1,5") << false << 0.0;
        QTest::newRow("inf") << QStringLiteral("inf") << false << 0.0;
        QTest::newRow("huge exponent") << QStringLiteral("1e999") << false << 0.0;
    }
    void decimalText() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        const auto parsed = parseDecimal(text);
        QCOMPARE(parsed.has_value(), valid);
        // Only valid rows compare the value; the 0.0 in a rejected row only fills the column.
        if (valid)
            QCOMPARE(*parsed, value);
    }

    // parseWhole rounds half to even before its range check: 255.4 rounds to 255 and passes, 255.5
    // rounds to 256 and falls outside 0..255, and -0.5 rounds to zero, inside the range. The
    // -32768 row shows the lower bound is inclusive.
    void wholeNumbersInRange() {
        QCOMPARE(parseWhole(QStringLiteral("2.5"), 0, 255), std::optional<qint64>(2));
        QCOMPARE(parseWhole(QStringLiteral("255.4"), 0, 255), std::optional<qint64>(255));
        QCOMPARE(parseWhole(QStringLiteral("255.5"), 0, 255), std::nullopt);
        QCOMPARE(parseWhole(QStringLiteral("-0.5"), 0, 255), std::optional<qint64>(0));
        QCOMPARE(parseWhole(QStringLiteral("-32768"), -32768, 32767),
                 std::optional<qint64>(-32768));
        // Text that is no number yields no value at all rather than zero.
        QCOMPARE(parseWhole(QStringLiteral("abc"), 0, 255), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(NumbersTest)
#include "tst_numbers.moc"
