// The module list a batch is given: numbers and ranges as typed, blanks,
// duplicates, addresses out of range and text that is no list; and the list
// written back short.
#include "model/addresslist.h"

#include <QTest>

using namespace qrx;

class AddressListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesAList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("addresses");

        // Each row pairs typed text with the addresses expected back: in ascending order, each
        // address once, and ranges expanded with both ends included.
        QTest::newRow("numbers and a range") << "1,3,5-9" << QList<int>{1, 3, 5, 6, 7, 8, 9};
        QTest::newRow("one address") << "17" << QList<int>{17};
        QTest::newRow("a range of one") << "4-4" << QList<int>{4};
        // The full span 1 to 255 is built with a loop, and both ends of the bus are accepted.
        QTest::newRow("the whole bus") << "1-255" << [] {
            QList<int> all;
            for (int a = 1; a <= 255; ++a)
                all << a;
            return all;
        }();
        // Spaces and tabs around numbers, commas and the range dash are dropped.
        QTest::newRow("blanks around everything")
            << "  1 ,  3 , 5 - 9  " << QList<int>{1, 3, 5, 6, 7, 8, 9};
        QTest::newRow("tabs") << "\t2,\t3\t" << QList<int>{2, 3};
        // Empty items between or around commas are skipped rather than refused, as long as at
        // least one address remains.
        QTest::newRow("empty items") << "1,,3," << QList<int>{1, 3};
        QTest::newRow("leading comma") << ",200" << QList<int>{200};
        // Duplicates and overlaps collapse, so 3,3,1-4,2 gives 1 to 4, each once.
        QTest::newRow("duplicates kept once") << "3,3,1-4,2" << QList<int>{1, 2, 3, 4};
        QTest::newRow("overlapping ranges") << "5-9,7-10" << QList<int>{5, 6, 7, 8, 9, 10};
        QTest::newRow("ascending whatever the order") << "200,17,1" << QList<int>{1, 17, 200};
        // The full-width comma and the enumeration comma separate items like the ASCII comma, and
        // both the ASCII and the full-width tilde work as range marks.
        QTest::newRow("Chinese comma") << "1，3、5" << QList<int>{1, 3, 5};
        QTest::newRow("tilde ranges") << "1~3,7～8" << QList<int>{1, 2, 3, 7, 8};
        // Leading zeros are read as decimal, so 010 is ten.
        QTest::newRow("leading zeros") << "007,010" << QList<int>{7, 10};
        QTest::newRow("the ends of the range") << "1,255" << QList<int>{1, 255};
    }
    void parsesAList() {
        QFETCH(QString, text);
        QFETCH(QList<int>, addresses);
        const AddressList list = parseAddressList(text);
        // On failure the parser's own error text is printed as the diagnostic.
        QVERIFY2(list.ok(), qPrintable(list.error));
        QCOMPARE(list.addresses, addresses);
    }

    void refusesWhatIsNoList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");

        // Empty text, blanks only and bare commas all give the same error. An address outside 1 to
        // 255 is reported with the number and then the item as typed, so a range is quoted whole.
        QTest::newRow("nothing") << ""
                                 << "没有填写模块地址";
        QTest::newRow("blanks only") << "   "
                                     << "没有填写模块地址";
        QTest::newRow("commas only") << " , ,"
                                     << "没有填写模块地址";
        QTest::newRow("broadcast address") << "0"
                                           << "地址0超出1～255（“0”）";
        QTest::newRow("above the bus") << "1,256"
                                       << "地址256超出1～255（“256”）";
        QTest::newRow("range past the bus") << "250-300"
                                            << "地址300超出1～255（“250-300”）";
        QTest::newRow("range from zero") << "0-3"
                                         << "地址0超出1～255（“0-3”）";
        // A digit string as large as 99999999 gets the not-an-address message, not the range
        // message that 256 gets.
        QTest::newRow("huge") << "99999999"
                              << "“99999999”不是地址或地址范围";
        // A range whose start is greater than its end has its own error; it is not read as an
        // empty range.
        QTest::newRow("reversed range") << "9-5"
                                        << "范围“9-5”的起点大于终点";
        QTest::newRow("letters") << "1,a,3"
                                 << "“a”不是地址或地址范围";
        // Hexadecimal, fractions and a leading minus are not accepted forms of an address.
        QTest::newRow("hex") << "0x11"
                             << "“0x11”不是地址或地址范围";
        QTest::newRow("fraction") << "1.5"
                                  << "“1.5”不是地址或地址范围";
        QTest::newRow("negative") << "-3"
                                  << "“-3”不是地址或地址范围";
        // A dash with a missing end, a second dash, a blank between digits or a semicolon each
        // make the whole item unreadable.
        QTest::newRow("open range") << "5-"
                                    << "“5-”不是地址或地址范围";
        QTest::newRow("range of three ends") << "1-2-3"
                                             << "“1-2-3”不是地址或地址范围";
        QTest::newRow("blank inside a number") << "1 2"
                                               << "“1 2”不是地址或地址范围";
        QTest::newRow("semicolons") << "1;3"
                                    << "“1;3”不是地址或地址范围";
        // The error names the first bad item, even when good items come before it.
        QTest::newRow("good items before bad") << "1,3,x"
                                               << "“x”不是地址或地址范围";
    }
    void refusesWhatIsNoList() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        const AddressList list = parseAddressList(text);
        QVERIFY(!list.ok());
        QCOMPARE(list.error, error);
        // Nothing of a refused list is used.
        QVERIFY(list.addresses.isEmpty());
    }

    void writesAListShort_data() {
        QTest::addColumn<QList<int>>("addresses");
        QTest::addColumn<QString>("text");

        // Addresses are sorted and deduplicated first. A run of three or more consecutive
        // addresses becomes start-end, a run of two is written as two numbers, and an empty list
        // gives empty text.
        QTest::newRow("none") << QList<int>{} << "";
        QTest::newRow("one") << QList<int>{17} << "17";
        QTest::newRow("two in a row stay apart") << QList<int>{1, 2} << "1,2";
        QTest::newRow("three in a row make a range") << QList<int>{5, 6, 7} << "5-7";
        QTest::newRow("mixed") << QList<int>{1, 3, 5, 6, 7, 8, 9} << "1,3,5-9";
        // 9,1,8,7,1 sorts and deduplicates to 1,7,8,9, and its run 7,8,9 is three long, so it
        // becomes 7-9.
        QTest::newRow("unsorted with duplicates") << QList<int>{9, 1, 8, 7, 1} << "1,7-9";
    }
    void writesAListShort() {
        QFETCH(QList<int>, addresses);
        QFETCH(QString, text);
        QCOMPARE(addressListText(addresses), text);
        // What is written reads back as the same modules.
        if (!addresses.isEmpty()) {
            // The expected read-back is the input sorted and deduplicated, which is the form
            // parseAddressList returns.
            QList<int> sorted = addresses;
            std::sort(sorted.begin(), sorted.end());
            sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
            QCOMPARE(parseAddressList(text).addresses, sorted);
        }
    }

    // A line's modules as typed for the overview: each item may name its
    // protocol, as qrx-poll's modules do; "rtu"/"ascii" for the protocol
    // named, "-" for none.
    void parsesAModuleListWithProtocols_data() {
        // Both columns are compared on every row. An error row therefore expects no modules, and a
        // good row expects an empty error.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("modules");
        QTest::addColumn<QString>("error");
        // A protocol written after a range applies to each address in the range.
        QTest::newRow("a mixed line") << "1-4:rtu,17:ascii"
                                      << "1 rtu,2 rtu,3 rtu,4 rtu,17 ascii"
                                      << "";
        QTest::newRow("none named") << "3,1"
                                    << "1 -,3 -"
                                    << "";
        // Protocol names ignore case, the full-width colon works like ':', and blanks around the
        // colon are dropped.
        QTest::newRow("blanks, capitals and the Chinese colon") << " 5 : ASCII ，6：Rtu"
                                                                << "5 ascii,6 rtu"
                                                                << "";
        // A protocol given once is kept when the same address appears again without one, in either
        // order. Two different protocols for one address are refused.
        QTest::newRow("named once, given again unnamed") << "17:ascii,15-17"
                                                         << "15 -,16 -,17 ascii"
                                                         << "";
        QTest::newRow("unnamed first, named after") << "17,17:ascii"
                                                    << "17 ascii"
                                                    << "";
        QTest::newRow("two protocols for one address") << "1-4:rtu,4:ascii"
                                                       << ""
                                                       << "地址4写了两种协议（“4:ascii”）";
        QTest::newRow("not a protocol") << "17:tcp"
                                        << ""
                                        << "“17:tcp”的协议应为 rtu 或 ascii";
        // A second colon makes the item unreadable rather than giving a bad protocol.
        QTest::newRow("two colons") << "17:ascii:rtu"
                                    << ""
                                    << "“17:ascii:rtu”不是地址或地址范围";
        // The range error quotes only the address part, 0, not the whole item with its protocol.
        QTest::newRow("the broadcast address") << "0:rtu"
                                               << ""
                                               << "地址0超出1～255（“0”）";
        // A protocol with no address before it counts as no address given.
        QTest::newRow("a protocol without an address") << ":ascii"
                                                       << ""
                                                       << "没有填写模块地址";
        QTest::newRow("empty") << " , "
                               << ""
                               << "没有填写模块地址";
    }
    void parsesAModuleListWithProtocols() {
        QFETCH(QString, text);
        QFETCH(QString, modules);
        QFETCH(QString, error);
        const ModuleList list = parseModuleList(text);
        QCOMPARE(list.error, error);
        QStringList got;
        // m.ascii is unset when no protocol was named, true for ascii and false for rtu.
        for (const ModuleListItem& m : list.modules)
            got << QStringLiteral("%1 %2").arg(m.address).arg(!m.ascii   ? QStringLiteral("-")
                                                              : *m.ascii ? QStringLiteral("ascii")
                                                                         : QStringLiteral("rtu"));
        QCOMPARE(got.join(QLatin1Char(',')), modules);
    }
};

QTEST_GUILESS_MAIN(AddressListTest)
#include "tst_addresslist.moc"
