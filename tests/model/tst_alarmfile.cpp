// The alarm parameter file (*.ALM): its lines, the list indexes, the fields
// that could not be saved, and reading the values back.
#include "model/alarmfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qrx;

namespace {
// Writes the raw bytes to path. A file that cannot be opened records a failure in the running
// test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class AlarmFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listIndexesAreWrittenWithTheirBlanks() {
        // Each index takes three characters: a sign column, the digit and a trailing blank. So 1
        // and 0 get a leading blank where -1 has its minus.
        QCOMPARE(listIndexText(1), QStringLiteral(" 1 "));
        QCOMPARE(listIndexText(0), QStringLiteral(" 0 "));
        QCOMPARE(listIndexText(-1), QStringLiteral("-1 "));
    }

    void fileLinesFollowTheFileOrder() {
        AlarmFileContent c;
        // Placeholder names fill every channel first; channel 0 and the control line then get
        // numbers, so the output mixes both kinds.
        c.channels.fill({"InSel", "SetValue", "SamTime", "PreAlmCon"});
        // The initializer order is upper, lower, relative, pre-alarm, but the file line runs
        // upper, relative, lower, pre-alarm. So 1000, 100, 50, 1 is written as "1000  50  100  1".
        c.channels[0] = {"1000", "100", "50", "1"};
        // Control fields run PReqOut, COMMCtrl, ChnlSelect, StartCon, ModAddr. The three list
        // indexes go through listIndexText and the two texts are written as given, all joined by
        // two spaces: " 1 ", "5", "7", " 0 ", " 1 ".
        c.control = {1, "5", "7", 0, 1};
        const QStringList lines = formatAlarmFile(c).split(QStringLiteral("\r\n"));
        // Eight channel lines and the control line each end in CR LF, so the split gives 10 pieces
        // and the last one is empty.
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines[0], QStringLiteral("1000  50  100  1"));
        QCOMPARE(lines[1], QStringLiteral("InSel  SamTime  SetValue  PreAlmCon"));
        QCOMPARE(lines[8], QStringLiteral(" 1   5  7   0    1 "));
        QCOMPARE(lines[9], QString()); // the last line ends with CR LF too
        // Once every CR LF is removed no LF is left, so no line ends in a bare LF.
        QVERIFY(!formatAlarmFile(c).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\n')));
    }

    void aControlLineWithoutSelectionsWritesMinusOnes() {
        AlarmFileContent c;
        c.channels.fill({"0", "0", "0", "0"});
        // With nothing selected, each list index is -1 and is written "-1 " with no leading blank;
        // the placeholder texts are kept.
        c.control = {-1, "COMMCtrl", "ChnlSelect", -1, -1};
        const QStringList lines = formatAlarmFile(c).split(QStringLiteral("\r\n"));
        QCOMPARE(lines[8], QStringLiteral("-1   COMMCtrl  ChnlSelect  -1   -1 "));
    }

    void fileValuesAreShownInPlainDecimalAndTextsStayAsTheyAre() {
        QStringList fields;
        // Fields come in file order: four per channel for 8 channels, then the 5 control values,
        // 37 in all.
        for (int n = 0; n < 8; ++n)
            fields << "007"
                   << "+50"
                   << "1.50"
                   << "InSel";
        fields << "1"
               << "05"
               << "ChnlSelect"
               << "-1"
               << "0";
        // Numbers are rewritten in plain decimal: 007 becomes 7, +50 becomes 50, 1.50 becomes 1.5
        // and 05 becomes 5. Text such as InSel is kept, and the file order is undone, so +50 from
        // the second place lands in relative.
        const AlarmFileRead read = alarmFileFromFields(fields, "x.ALM");
        QCOMPARE(read.error, QString());
        QCOMPARE(read.content.channels[7], (ChannelFields{"7", "1.5", "50", "InSel"}));
        QCOMPARE(read.content.control, (ModuleControlFields{1, "5", "ChnlSelect", -1, 0}));
    }

    void aListIndexThatIsNotMinusOneZeroOrOneIsRefused_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // Positions count from 0 in the field list, while the message counts from 1, so index 32
        // is the 33rd value. Positions 32, 35 and 36 hold the list indexes, and 2, -2, 0.5 or text
        // there is refused rather than rounded or clamped.
        QTest::newRow("PReqOut 2")
            << 32 << "2"
            << QStringLiteral(
                   "文件x.ALM第33个值“2”不是“请求输出”的列表序号（-1、0或1），参数未恢复");
        QTest::newRow("StartCon text")
            << 35 << "StartCon"
            << QStringLiteral(
                   "文件x.ALM第36个值“StartCon”不是“控温启动”的列表序号（-1、0或1），参数未恢复");
        QTest::newRow("ModAddr -2")
            << 36 << "-2"
            << QStringLiteral(
                   "文件x.ALM第37个值“-2”不是“寄存器”的列表序号（-1、0或1），参数未恢复");
        QTest::newRow("ModAddr 0.5")
            << 36 << "0.5"
            << QStringLiteral(
                   "文件x.ALM第37个值“0.5”不是“寄存器”的列表序号（-1、0或1），参数未恢复");
    }
    void aListIndexThatIsNotMinusOneZeroOrOneIsRefused() {
        QFETCH(int, position);
        QFETCH(QString, value);
        QFETCH(QString, message);
        QStringList fields;
        // The list holds 32 zeros for the channels and then a valid control line, so only the
        // value replaced at position keeps the file from reading.
        for (int i = 0; i < 32; ++i)
            fields << "0";
        fields << "1"
               << "5"
               << "7"
               << "0"
               << "1";
        fields[position] = value;
        QCOMPARE(alarmFileFromFields(fields, "x.ALM").error, message);
    }

    void fieldsThatWouldNotReadBackAreNotSaved_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // An empty value, a blank or a comma, more than 64 characters, or text that is not a
        // number is each refused with the field named.
        QTest::newRow("empty") << "" << QStringLiteral("“相对报警 通道2”为空，参数未保存");
        QTest::newRow("blank") << "1 0"
                               << QStringLiteral("“相对报警 通道2”含有空格或逗号，参数未保存");
        QTest::newRow("comma") << "1,0"
                               << QStringLiteral("“相对报警 通道2”含有空格或逗号，参数未保存");
        QTest::newRow("long") << QString(65, QLatin1Char('9'))
                              << QStringLiteral("“相对报警 通道2”过长（超过64个字符），参数未保存");
        // Saved, it could not be restored.
        QTest::newRow("not a number")
            << "abc" << QStringLiteral("“相对报警 通道2”不是数字，参数未保存");
    }
    void fieldsThatWouldNotReadBackAreNotSaved() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        AlarmFileContent c;
        c.channels.fill({"1", "2", "3", "4"});
        c.control = {-1, "COMMCtrl", "ChnlSelect", -1, -1};
        // The starting content passes, so any message after the change comes from the changed
        // field.
        QCOMPARE(unsaveableField(c), QString());
        c.channels[2].relative = text;
        QCOMPARE(unsaveableField(c), message);
        // The relative field is set back to a number first, so the earlier fault does not hide the
        // ChnlSelect check. The expected message is the same, with ChnlSelect's label in place of
        // the channel's.
        c.channels[2].relative = "3";
        c.control.ChnlSelect = text;
        QCOMPARE(unsaveableField(c), QString(message).replace(QStringLiteral("相对报警 通道2"),
                                                              QStringLiteral("测温通道")));
    }

    // A number outside its field's range is neither saved nor restored, the
    // field and its range named; the file is restored whole or not at all.
    void aNumberOutOfRangeIsNeitherSavedNorRestored_data() {
        QTest::addColumn<QString>("field"); // upper, lower, pre, relative, comm, channels
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fault"); // empty: in range
        QTest::addColumn<int>("position");  // of the value in the file, from 1
        // Channel 5 starts after 5 × 4 = 20 values, so in file order its upper limit is the 21st
        // value, its lower limit the 23rd and its pre-alarm the 24th. COMMCtrl is the 34th value
        // and ChnlSelect the 35th.
        QTest::newRow("upper 99999999") << "upper"
                                        << "99999999"
                                        << "“上限设置 通道5”超出范围（-32768~65535）" << 21;
        QTest::newRow("upper 70000") << "upper"
                                     << "70000"
                                     << "“上限设置 通道5”超出范围（-32768~65535）" << 21;
        QTest::newRow("lower -32769") << "lower"
                                      << "-32769"
                                      << "“下限设置 通道5”超出范围（-32768~65535）" << 23;
        // Pre-alarm and relative share one register as pre-alarm × 4096 + relative. 16 × 4096 =
        // 65536 overflows, and relative -32769 with pre-alarm 0 gives -32769, so both rows fault
        // on the sum.
        QTest::newRow("pre-alarm 16")
            << "pre"
            << "16"
            << "“预警控制×4096+相对报警 通道5”超出范围（-32768~65535）" << 24;
        QTest::newRow("relative -32769")
            << "relative"
            << "-32769"
            << "“预警控制×4096+相对报警 通道5”超出范围（-32768~65535）" << 24;
        QTest::newRow("串口输出 -1") << "comm"
                                     << "-1"
                                     << "“串口输出”超出范围（0~32767）" << 34;
        QTest::newRow("测温通道 256") << "channels"
                                      << "256"
                                      << "“测温通道”超出范围（0~255）" << 35;
        // The ends of each range are accepted; these rows expect no fault and an exact read-back.
        QTest::newRow("upper 65535") << "upper"
                                     << "65535"
                                     << "" << 0;
        QTest::newRow("lower -32768") << "lower"
                                      << "-32768"
                                      << "" << 0;
        QTest::newRow("测温通道 255") << "channels"
                                      << "255"
                                      << "" << 0;
    }
    void aNumberOutOfRangeIsNeitherSavedNorRestored() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, fault);
        QFETCH(int, position);
        AlarmFileContent c;
        c.channels.fill({"1000", "-100", "0", "0"}); // upper, lower, relative, pre-alarm
        c.control = {1, "5", "8", 0, 1};
        ChannelFields& ch = c.channels[5];
        // at points to the one member this row changes; every other value stays within its range.
        QString* at = field == "upper"      ? &ch.upper
                      : field == "lower"    ? &ch.lower
                      : field == "pre"      ? &ch.preAlarm
                      : field == "relative" ? &ch.relative
                      : field == "comm"     ? &c.control.COMMCtrl
                                            : &c.control.ChnlSelect;
        *at = text;
        QCOMPARE(unsaveableField(c),
                 fault.isEmpty() ? QString() : fault + QStringLiteral("，参数未保存"));
        // As an older program may have saved it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("range.ALM"));
        // The file is written directly, without unsaveableField, so the reader meets the
        // out-of-range value itself.
        writeFile(path, formatAlarmFile(c).toLatin1());
        const AlarmFileRead read = readAlarmFile(path);
        if (fault.isEmpty()) {
            QCOMPARE(read.error, QString());
            QCOMPARE(read.content, c);
            return;
        }
        // The sum is named by its pre-alarm code.
        const QString value = field == "relative" ? QStringLiteral("0") : text;
        QCOMPARE(read.error, QStringLiteral("文件%1第%2个值“%3”：%4，参数未恢复")
                                 .arg(path)
                                 .arg(position)
                                 .arg(value, fault));
        // On any fault the returned content is default-constructed, so nothing of a partly read
        // file is used.
        QCOMPARE(read.content, AlarmFileContent{});
    }

    void aSavedFileReadsBackAsItWasWritten() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        AlarmFileContent c;
        // Each channel gets its own numbers, so a swapped field would not compare equal. Channel 3
        // then holds placeholders, so texts are checked alongside numbers.
        for (int n = 0; n < 8; ++n)
            c.channels[n] = {QString::number(1000 + n), QString::number(-100 - n),
                             QString::number(50 + n), QStringLiteral("1")};
        c.channels[3] = {"InSel", "SetValue", "SamTime", "PreAlmCon"};
        c.control = {1, "5", "ChnlSelect", -1, 0};
        const QString path = dir.filePath(QStringLiteral("set.ALM"));
        // toLatin1 is enough here because every value is ASCII.
        writeFile(path, formatAlarmFile(c).toLatin1());
        const AlarmFileRead read = readAlarmFile(path);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.content, c);
    }

    void aFileThatCannotBeReadIsRefused_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("message");
        QByteArray good;
        for (int n = 0; n < 8; ++n)
            good += "1  2  3  4\r\n";
        // An empty content column means no file is written, so the path does not exist.
        QTest::newRow("missing") << QByteArray() << "文件：%1不存在";
        // The control line lacks its last value, which leaves 8 × 4 + 4 = 36 of the 37 values
        // needed.
        QTest::newRow("36 values")
            << QByteArray(good + " 1   5  7   0 \r\n") << "文件%1只有36个值，需要37个，参数未恢复";
        QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3)
                                << "文件%1不是参数文件（含有二进制数据），参数未恢复";
        // five sits in the 34th place, which is COMMCtrl, so the error names that position and
        // that value.
        QTest::newRow("a value that is not a number")
            << QByteArray(good + " 1   five  7   0    1 \r\n")
            << "文件%1第34个值“five”不是数字，参数未恢复";
    }
    void aFileThatCannotBeReadIsRefused() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("bad.ALM"));
        if (!content.isEmpty())
            writeFile(path, content);
        QCOMPARE(readAlarmFile(path).error, message.arg(path));
    }
};

QTEST_GUILESS_MAIN(AlarmFileTest)
#include "tst_alarmfile.moc"
