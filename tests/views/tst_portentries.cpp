// The port list "串行口" as a person recognises it.
#include "transport/port.h"
#include "views/portentries.h"

#include <QTest>

using namespace qrx;

// Registers the list type with Qt's meta-type system, which QTest::addColumn and QFETCH need in
// order to carry the detected ports as a data column in entries_data.
Q_DECLARE_METATYPE(QList<qrx::SerialPortInfo>)

class PortEntriesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a port's path, description and maker, and the label portLabel is expected to
    // build from them. Extra details go in parentheses after the path, joined by a comma when both
    // are present.
    void labels_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("label");
        QTest::newRow("description") << "/dev/ttyUSB0"
                                     << "USB-Serial CH340"
                                     << ""
                                     << "/dev/ttyUSB0 (USB-Serial CH340)";
        QTest::newRow("description and maker")
            << "/dev/ttyUSB1"
            << "USB-Serial Controller"
            << "Prolific Technology Inc."
            << "/dev/ttyUSB1 (USB-Serial Controller, Prolific Technology Inc.)";
        // The maker is left out here because the description "FTDI FT232R" already holds "FTDI".
        QTest::newRow("the maker said already") << "/dev/ttyUSB2"
                                                << "FTDI FT232R"
                                                << "FTDI"
                                                << "/dev/ttyUSB2 (FTDI FT232R)";
        QTest::newRow("maker only") << "/dev/ttyACM0"
                                    << ""
                                    << "Acme"
                                    << "/dev/ttyACM0 (Acme)";
        QTest::newRow("nothing known") << "/dev/ttyS4"
                                       << ""
                                       << ""
                                       << "/dev/ttyS4";
        // A description equal to the last part of the path adds nothing, so the bare path is
        // expected.
        QTest::newRow("its own name as description") << "/dev/ttyS5"
                                                     << "ttyS5"
                                                     << ""
                                                     << "/dev/ttyS5";
        // Texts made only of blanks count as empty, which leaves the bare path.
        QTest::newRow("blanks only") << "/dev/ttyS6"
                                     << "  "
                                     << " "
                                     << "/dev/ttyS6";
    }
    void labels() {
        QFETCH(QString, path);
        QFETCH(QString, description);
        QFETCH(QString, maker);
        QFETCH(QString, label);
        // The brace list fills SerialPortInfo in the order path, description, maker, the same
        // order entries_data uses for its detected ports.
        QCOMPARE(portLabel({path, description, maker}), label);
    }

    // Every expected list starts with COM1 to COM4 and ends with "sim", the one extra name
    // entries() passes. Detected ports go between them: the labels column shows the full label,
    // while the names column keeps only the path.
    void entries_data() {
        QTest::addColumn<QList<SerialPortInfo>>("detected");
        QTest::addColumn<QString>("inUse");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("names");
        const QStringList numbered{"COM1", "COM2", "COM3", "COM4"};
        QTest::newRow("nothing detected")
            << QList<SerialPortInfo>{} << QString() << numbered + QStringList{"sim"}
            << numbered + QStringList{"sim"};
        QTest::newRow("an adapter")
            << QList<SerialPortInfo>{{"/dev/ttyUSB0", "USB-Serial CH340", ""}} << QString()
            << numbered + QStringList{"/dev/ttyUSB0 (USB-Serial CH340)", "sim"}
            << numbered + QStringList{"/dev/ttyUSB0", "sim"};
        // Ports whose device is the one deviceForPort gives for COM1 or COM4, or that are named
        // "COM3" outright, are taken as those numbered entries and add no row.
        QTest::newRow("the devices of COM1..COM4 are not listed twice")
            << QList<SerialPortInfo>{{deviceForPort("COM1"), "16550A", ""},
                                     {deviceForPort("COM4"), "", ""},
                                     {"COM3", "", ""}}
            << QString() << numbered + QStringList{"sim"} << numbered + QStringList{"sim"};
        // Two identical detected ports make a single entry.
        QTest::newRow("duplicates once")
            << QList<SerialPortInfo>{{"/dev/ttyUSB0", "A", ""}, {"/dev/ttyUSB0", "A", ""}}
            << QString() << numbered + QStringList{"/dev/ttyUSB0 (A)", "sim"}
            << numbered + QStringList{"/dev/ttyUSB0", "sim"};
        // A port in use that is no longer detected is still listed, after the detected ones and
        // before "sim", with its bare name as its label.
        QTest::newRow("a vanished port in use stays")
            << QList<SerialPortInfo>{{"/dev/ttyUSB1", "B", ""}} << QStringLiteral("/dev/ttyUSB0")
            << numbered + QStringList{"/dev/ttyUSB1 (B)", "/dev/ttyUSB0", "sim"}
            << numbered + QStringList{"/dev/ttyUSB1", "/dev/ttyUSB0", "sim"};
        // An in-use name that is already present, whether numbered or the extra name, adds
        // nothing.
        QTest::newRow("a port in use that is listed anyway")
            << QList<SerialPortInfo>{} << QStringLiteral("COM2") << numbered + QStringList{"sim"}
            << numbered + QStringList{"sim"};
        QTest::newRow("the simulated bus in use")
            << QList<SerialPortInfo>{} << QStringLiteral("sim") << numbered + QStringList{"sim"}
            << numbered + QStringList{"sim"};
    }
    void entries() {
        QFETCH(QList<SerialPortInfo>, detected);
        QFETCH(QString, inUse);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, names);
        QStringList gotLabels, gotNames;
        // Labels and names are gathered in the order portEntries returns them, so the two
        // comparisons check order as well as content.
        for (const PortEntry& e : portEntries(detected, {QStringLiteral("sim")}, inUse)) {
            gotLabels << e.label;
            gotNames << e.name;
        }
        QCOMPARE(gotLabels, labels);
        QCOMPARE(gotNames, names);
    }
};

QTEST_GUILESS_MAIN(PortEntriesTest)
#include "tst_portentries.moc"
