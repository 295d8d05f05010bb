// The control parameter file (*.CON): its nine lines of nine fields, the
// fields that could not be saved, and reading a file back.
#include "model/controlfile.h"
#include "tests/support/badcontrolfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;

namespace {
// 81 texts, channel by channel.
ControlGrid numberedGrid(int start) {
    // Cell i lands in channel i / ControlFieldCount at field i % ControlFieldCount, so with nine
    // fields and start 1, cell 18 is channel 2, field 0, holding "19", and channel 8 ends with
    // "81".
    ControlGrid grid;
    for (int i = 0; i < 81; ++i)
        grid[i / ControlFieldCount][i % ControlFieldCount] = QString::number(start + i);
    return grid;
}

// Every channel gets the same column of placeholder texts, so the grid holds no number at all.
ControlGrid placeholderGrid() {
    ControlGrid grid;
    grid.fill(controlPlaceholders());
    return grid;
}

// A failed open makes QVERIFY return from this helper only. The calling test goes on, but it
// already counts as failed.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

// Each test function, and each data row, works in a temporary directory of its own, made by init
// and removed by cleanup.
class ControlFileTest : public QObject {
    Q_OBJECT
    QTemporaryDir* m_dir = nullptr;

    QString path(const QString& name) const { return m_dir->filePath(name); }

private Q_SLOTS:
    // Qt Test calls init before every test function and every data row, so no file from one case
    // is seen by the next.
    void init() {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
    }
    // Deleting the QTemporaryDir removes the directory and the files written into it.
    void cleanup() {
        delete m_dir;
        m_dir = nullptr;
    }

    // The expected text is built here, apart from the code under test. Channel c, field r holds
    // c*9+r+1, as numberedGrid(1) gives. Fields are joined by two blanks, and every line, the last
    // included, ends in CRLF.
    void nineLinesOfNineFields() {
        ControlGrid grid = numberedGrid(1);
        // "1.50" keeps its trailing zero in the output, so the field text is written as it stands
        // and not turned back into a number.
        grid[0][FieldSetVal] = QStringLiteral("1.50");
        QString expected;
        for (int c = 0; c < 9; ++c) {
            QStringList line;
            for (int r = 0; r < 9; ++r)
                line << (c == 0 && r == FieldSetVal ? QStringLiteral("1.50")
                                                    : QString::number(c * 9 + r + 1));
            expected += line.join(QStringLiteral("  ")) + QStringLiteral("\r\n");
        }
        QCOMPARE(formatControlFile(grid), expected);
    }

    // Placeholders are not numbers, yet they are written. The first line is channel 0's column,
    // and exactly nine CRLFs mean one line per channel with nothing after the last.
    void placeholdersAreWrittenAsTheyAre() {
        QVERIFY(formatControlFile(placeholderGrid())
                    .startsWith("StartStep  InSel  Phase  SamTime  SetValue  SeriesD0  SeriesD0  "
                                "SeriesD0  CtrlArea\r\n"));
        QCOMPARE(formatControlFile(placeholderGrid()).count(QStringLiteral("\r\n")), 9);
    }

    // Each row puts one text into channel 2's SerD1 field of a placeholder grid. The row label
    // 系数D1 and channel 2 appear in the message. A 65-character text is one over the 64 allowed. It
    // is refused for its length before its value is looked at, although it would be out of range
    // too.
    void aGridThatCouldNotBeReadBackIsNotSaved_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty box") << ""
                                   << "参数未保存：通道2的系数D1为空";
        QTest::newRow("only blanks") << "   "
                                     << "参数未保存：通道2的系数D1为空";
        QTest::newRow("longer than any value")
            << QString(65, QLatin1Char('7'))
            << QStringLiteral("参数未保存：通道2的系数D1“%1”过长（超过64个字符）")
                   .arg(QString(65, QLatin1Char('7')));
        // A blank or a comma would split the text into two fields on reading, since
        // otherSeparatorsReadAlike shows that both separate fields.
        QTest::newRow("blank inside") << "1 2"
                                      << "参数未保存：通道2的系数D1“1 2”含有空格或逗号";
        QTest::newRow("comma inside") << "1,5"
                                      << "参数未保存：通道2的系数D1“1,5”含有空格或逗号";
        // Saved, it could not be restored.
        QTest::newRow("not a number") << "abc"
                                      << "参数未保存：通道2的系数D1“abc”不是数字";
        // A placeholder passes only in its own field. "InSel" in the SerD1 field is simply not a
        // number.
        QTest::newRow("another row's placeholder") << "InSel"
                                                   << "参数未保存：通道2的系数D1“InSel”不是数字";
    }
    void aGridThatCouldNotBeReadBackIsNotSaved() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        ControlGrid grid = placeholderGrid();
        // The untouched placeholder grid must pass, so the refusal below comes from the one
        // changed field alone.
        QCOMPARE(unsaveableControlField(grid), QString());
        grid[2][FieldSerD1] = text;
        QCOMPARE(unsaveableControlField(grid), message);
    }

    // A number outside its word's range is neither saved nor restored, the
    // channel and the field named; the file is restored whole or not at all.
    void aNumberOutOfRangeIsNeitherSavedNorRestored_data() {
        // Each row changes one field of channel 3 in a grid of "1"s. An empty fault marks a value
        // in range, which must both pass the check and read back unchanged.
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fault"); // after "通道3的"; empty: in range
        QTest::newRow("设置温度 99999999") << int(FieldSetVal) << "99999999"
                                           << "设置温度“99999999”超出-32768～32767";
        QTest::newRow("设置温度 70000") << int(FieldSetVal) << "70000"
                                        << "设置温度“70000”超出-32768～32767";
        QTest::newRow("系数D2 -32769") << int(FieldSerD2) << "-32769"
                                       << "系数D2“-32769”超出-32768～32767";
        // 32767.5 rounds to 32768, one past the top of a signed 16-bit word.
        QTest::newRow("控制范围 32767.5 rounds to 32768") << int(FieldCtrlArea) << "32767.5"
                                                          << "控制范围“32767.5”超出-32768～32767";
        // Start order and input channel share one word as start*256+input: 128*256+1 = 32769, too
        // big. The grid's "1" fills the input channel.
        QTest::newRow("启动顺序 128 with 输入通道 1")
            << int(FieldStartStep) << "128"
            << "启动顺序和输入通道合成的值超出-32768～32767";
        // Phase is the high part of its word: 1*256+32767 = 33023, too big.
        QTest::newRow("采样时间 32767 with 相位偏移 1")
            << int(FieldSamTime) << "32767"
            << "相位偏移和采样时间合成的值超出-32768～32767";
        QTest::newRow("32767") << int(FieldSetVal) << "32767"
                               << "";
        QTest::newRow("-32768") << int(FieldSerD0) << "-32768"
                                << "";
        // -128*256+1 = -32767, still in range.
        QTest::newRow("启动顺序 -128") << int(FieldStartStep) << "-128"
                                       << "";
    }
    void aNumberOutOfRangeIsNeitherSavedNorRestored() {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, fault);
        ControlGrid grid;
        // Every field is "1", so the field sharing a word with the changed one adds 1 to the
        // packed value.
        for (auto& channel : grid)
            channel.fill(QStringLiteral("1"));
        grid[3][field] = text;
        QCOMPARE(unsaveableControlField(grid),
                 fault.isEmpty() ? QString() : QStringLiteral("参数未保存：通道3的") + fault);
        // As an older program may have saved it.
        const QString file = path("range.CON");
        // formatControlFile writes the grid even when the check refuses it. This stands for a file
        // made without that check. The texts here are ASCII, so toLatin1 keeps them byte for byte.
        write(file, formatControlFile(grid).toLatin1());
        const ControlFileRead read = readControlFile(file);
        if (fault.isEmpty()) {
            QCOMPARE(read.error, QString());
            QCOMPARE(read.grid, grid);
            return;
        }
        QCOMPARE(read.error, QStringLiteral("文件%1未恢复：通道3的%2").arg(file, fault));
        // On any fault the grid comes back empty: no channel of the file is kept.
        QCOMPARE(read.grid, ControlGrid{});
    }

    void whatIsWrittenReadsBack_data() {
        // A negative start picks the placeholder grid. -40 gives numbers from -40 to 40, so minus
        // signs are read back too.
        QTest::addColumn<int>("start"); // -1: the placeholders
        QTest::newRow("numbers") << 0;
        QTest::newRow("negative numbers") << -40;
        QTest::newRow("placeholders") << -1;
    }
    void whatIsWrittenReadsBack() {
        QFETCH(int, start);
        const ControlGrid grid = start < 0 ? placeholderGrid() : numberedGrid(start);
        write(path("DireRo.CON"), formatControlFile(grid).toLatin1());
        const ControlFileRead read = readControlFile(path("DireRo.CON"));
        QCOMPARE(read.error, QString());
        QCOMPARE(read.grid, grid);
    }

    // The reader takes blanks, tabs, commas and line ends alike as field separators and needs no
    // fixed count per line. "commas" ends each line with a comma followed by CRLF, and that must
    // not add an empty field.
    void otherSeparatorsReadAlike_data() {
        QTest::addColumn<QByteArray>("separator"); // between fields
        QTest::addColumn<QByteArray>("lineEnd");   // after every ninth field
        QTest::newRow("single spaces") << QByteArray(" ") << QByteArray("\r\n");
        QTest::newRow("commas") << QByteArray(",") << QByteArray(",\r\n");
        QTest::newRow("comma and blank") << QByteArray(", ") << QByteArray("\n");
        QTest::newRow("all on one line") << QByteArray("  ") << QByteArray("  ");
        QTest::newRow("tabs, Unix line ends") << QByteArray("\t") << QByteArray("\n");
        QTest::newRow("one field per line") << QByteArray("\r\n") << QByteArray("\r\n");
    }
    // The values 0 to 80 in order must read as numberedGrid(0) whatever separates them.
    void otherSeparatorsReadAlike() {
        QFETCH(QByteArray, separator);
        QFETCH(QByteArray, lineEnd);
        QByteArray file;
        for (int c = 0; c < 9; ++c) {
            QByteArrayList fields;
            for (int r = 0; r < 9; ++r)
                fields << QByteArray::number(c * 9 + r);
            file += fields.join(separator) + lineEnd;
        }
        write(path("other.CON"), file);
        const ControlFileRead read = readControlFile(path("other.CON"));
        QCOMPARE(read.error, QString());
        QCOMPARE(read.grid, numberedGrid(0));
    }

    // The first eight fields use other forms of a number. On reading they lose leading zeros,
    // trailing zeros and a plus sign, -0 becomes 0, the exponent is written out and ".5" gains its
    // zero.
    void numbersAreShownInPlainDecimal() {
        QByteArray file = "007  1.50  +3  -0  1e3  -2.250  .5  0010.0  ";
        // Eight odd forms plus the numbers 8 to 80 make exactly 81 values, so grid[0][8] is "8"
        // and grid[8][8] is "80".
        for (int i = 8; i < 81; ++i)
            file += QByteArray::number(i) + "  ";
        // Text after the 81st value is passed over and causes no error.
        file += "\r\nextra text after the values is not read\r\n";
        write(path("forms.CON"), file);
        const ControlFileRead read = readControlFile(path("forms.CON"));
        QCOMPARE(read.error, QString());
        QCOMPARE(QStringList(read.grid[0].begin(), read.grid[0].end()),
                 (QStringList{"7", "1.5", "3", "0", "1000", "-2.25", "0.5", "10", "8"}));
        QCOMPARE(read.grid[8][8], QStringLiteral("80"));
    }

    void aFileThatCannotBeUsedIsRefused_data() { test::addUnusableControlFiles(); }
    void aFileThatCannotBeUsedIsRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString file = path("bad.CON");
        if (bytes != "<none>")
            write(file, bytes);
        QCOMPARE(readControlFile(file).error, message.arg(file));
    }

    // A directory gets a message of its own, not the one for a failed read.
    void aDirectoryIsNotAParameterFile() {
        const QString error = readControlFile(m_dir->path()).error;
        QCOMPARE(error, QStringLiteral("文件%1不是参数文件（是一个目录）").arg(m_dir->path()));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(ControlFileTest)
#include "tst_controlfile.moc"
