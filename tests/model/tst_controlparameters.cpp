// The control parameters: a channel's nine fields to its seven words, the
// words on the wire and back, the words as the fields show them, and the
// texts for a column that cannot be written.
#include "model/controlparameters.h"
#include "tests/support/frames.h"

#include <QTest>

using namespace qrx;
using qrx::test::hex;

namespace {
// A column of nine field texts, "0" except where given.
QStringList column(std::initializer_list<std::pair<int, QString>> given) {
    // Every field starts as "0" and the given pairs override it. If a field is given twice, the
    // later pair wins.
    QStringList texts(ControlFieldCount, QStringLiteral("0"));
    for (const auto& [field, text] : given)
        texts[field] = text;
    return texts;
}

// Only the first ControlFieldCount texts are copied, so the list must hold at least that many.
ControlFields fieldsOf(const QStringList& texts) {
    ControlFields fields;
    for (int i = 0; i < ControlFieldCount; ++i)
        fields[i] = texts[i];
    return fields;
}

QStringList listOf(const ControlFields& fields) {
    return QStringList(fields.begin(), fields.end());
}
} // namespace

class ControlParametersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Word 0 packs start order*256 + input channel, and word 1 packs phase*256 + sample time.
    // Words 2 to 6 hold the set value, D0, D1, D2 and the control range, one each. The bytes are
    // the word's two bytes, high byte first. "shown" is the column that fieldsFromWords gives,
    // which may differ from the texts typed.
    void aColumnPacksToTheWireAndReadsBackAlike_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("word");          // word that the case is about
        QTest::addColumn<int>("value");         // its value
        QTest::addColumn<QByteArray>("bytes");  // its two bytes in the block
        QTest::addColumn<QStringList>("shown"); // the column after a read of the block

        // 1*256+5 = 261, bytes 01 05.
        QTest::newRow("261 is start order 1, input channel 5")
            << column({{FieldStartStep, "1"}, {FieldInSel, "5"}}) << 0 << 261 << hex("0105")
            << column({{FieldStartStep, "1"}, {FieldInSel, "5"}});
        QTest::newRow("-1 is start order -1, input channel 255")
            << column({{FieldStartStep, "-1"}, {FieldInSel, "255"}}) << 0 << -1 << hex("FFFF")
            << column({{FieldStartStep, "-1"}, {FieldInSel, "255"}});
        // -1*256+10 = -246, which is FF0A in two's complement.
        QTest::newRow("start order -1 with input channel 10 is -246")
            << column({{FieldStartStep, "-1"}, {FieldInSel, "10"}}) << 0 << -246 << hex("FF0A")
            << column({{FieldStartStep, "-1"}, {FieldInSel, "10"}});
        QTest::newRow("-32768") << column({{FieldSetVal, "-32768"}}) << 2 << -32768 << hex("8000")
                                << column({{FieldSetVal, "-32768"}});
        QTest::newRow("32767") << column({{FieldCtrlArea, "32767"}}) << 6 << 32767 << hex("7FFF")
                               << column({{FieldCtrlArea, "32767"}});
        QTest::newRow("phase -128, sample time 0 is -32768")
            << column({{FieldPhase, "-128"}}) << 1 << -32768 << hex("8000")
            << column({{FieldPhase, "-128"}});
        // Halves go to the even neighbour: 2.5 to 2, 3.5 to 4, -2.5 to -2. The column shows the
        // rounded value, not the text typed.
        QTest::newRow("2.5 rounds to 2") << column({{FieldSerD0, "2.5"}}) << 3 << 2 << hex("0002")
                                         << column({{FieldSerD0, "2"}});
        QTest::newRow("3.5 rounds to 4") << column({{FieldSerD1, "3.5"}}) << 4 << 4 << hex("0004")
                                         << column({{FieldSerD1, "4"}});
        QTest::newRow("-2.5 rounds to -2") << column({{FieldSerD2, "-2.5"}}) << 5 << -2
                                           << hex("FFFE") << column({{FieldSerD2, "-2"}});
        // 1.5*256 = 384 = 0x0180. The fraction lands in the low byte, so the column reads back as
        // start order 1, input channel 128.
        QTest::newRow("start order 1.5 is 384")
            << column({{FieldStartStep, "1.5"}}) << 0 << 384 << hex("0180")
            << column({{FieldStartStep, "1"}, {FieldInSel, "128"}});
        // Blanks around the number are ignored, and the column shows it without them.
        QTest::newRow("blanks around a number") << column({{FieldSetVal, " 100 "}}) << 2 << 100
                                                << hex("0064") << column({{FieldSetVal, "100"}});
    }
    void aColumnPacksToTheWireAndReadsBackAlike() {
        QFETCH(QStringList, texts);
        QFETCH(int, word);
        QFETCH(int, value);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, shown);

        const ControlWordsRead read = wordsFromFields(fieldsOf(texts));
        QVERIFY(read.words);
        QCOMPARE(read.problem, ControlWordsRead::Problem::None);
        QCOMPARE(int((*read.words)[word]), value);

        // The block as the write request carries it: 14 bytes and no more.
        const Request write = controlWriteRequest(1, 0, *read.words);
        const QByteArray block = write.pdu.mid(6);
        QCOMPARE(block.size(), 14);
        QCOMPARE(quint8(write.pdu[5]), quint8(14));
        // Word n takes the bytes at 2n and 2n+1 of the block.
        QCOMPARE(block.mid(2 * word, 2), bytes);

        // The block as a read reply brings it: same words, same column.
        const auto back = controlWordsFrom(hex("01030E") + block);
        QVERIFY(back);
        QCOMPARE(*back, *read.words);
        // "shown" may differ from the texts, but turning it into words again must give the same
        // words, so a second round trip changes nothing.
        QCOMPARE(listOf(fieldsFromWords(*back)), shown);
        // ... and that column reads as the same words again.
        QCOMPARE(*wordsFromFields(fieldsFromWords(*back)).words, *read.words);
    }

    // Each row is a column that gives no words. The row tells which problem and which field must
    // be reported, and the text refusedFieldText gives for channel 3. A combined word's message
    // names both fields that share it. A text that is not a number is quoted, but an empty one is
    // called not filled in.
    void aColumnThatDoesNotFitIsRefused_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("problem"); // ControlWordsRead::Problem
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("message"); // for channel 3
        const int notANumber = int(ControlWordsRead::Problem::NotANumber);
        const int outOfRange = int(ControlWordsRead::Problem::OutOfRange);

        // 128*256+0 = 32768, one past the top.
        QTest::newRow("start order 128 with input channel 0 is 32768")
            << column({{FieldStartStep, "128"}}) << outOfRange << int(FieldStartStep)
            << "通道3未写入：启动顺序和输入通道合成的值超出-32768～32767";
        // -129*256 = -33024, below -32768.
        QTest::newRow("phase -129")
            << column({{FieldPhase, "-129"}}) << outOfRange << int(FieldPhase)
            << "通道3未写入：相位偏移和采样时间合成的值超出-32768～32767";
        QTest::newRow("32767.5 rounds to 32768")
            << column({{FieldSetVal, "32767.5"}}) << outOfRange << int(FieldSetVal)
            << "通道3未写入：设置温度超出-32768～32767";
        QTest::newRow("-32769") << column({{FieldCtrlArea, "-32769"}}) << outOfRange
                                << int(FieldCtrlArea) << "通道3未写入：控制范围超出-32768～32767";
        // A placeholder is only text, so it counts as not a number, not as empty.
        QTest::newRow("placeholder text")
            << column({{FieldSerD1, "SeriesD0"}}) << notANumber << int(FieldSerD1)
            << "通道3未写入：系数D1“SeriesD0”不是数字";
        QTest::newRow("empty field") << column({{FieldInSel, ""}}) << notANumber << int(FieldInSel)
                                     << "通道3未写入：输入通道没有填写";
        // Trailing text spoils the whole field. No leading number is taken from it.
        QTest::newRow("number with trailing text")
            << column({{FieldSamTime, "10s"}}) << notANumber << int(FieldSamTime)
            << "通道3未写入：采样时间“10s”不是数字";
        // 1e999 overflows to infinity, which counts as not a number rather than out of range.
        QTest::newRow("infinite") << column({{FieldSerD2, "1e999"}}) << notANumber
                                  << int(FieldSerD2) << "通道3未写入：系数D2“1e999”不是数字";
    }
    // A refused column gives no words at all, and refusedFieldText builds the message from the
    // channel number, the texts and the read result.
    void aColumnThatDoesNotFitIsRefused() {
        QFETCH(QStringList, texts);
        QFETCH(int, problem);
        QFETCH(int, field);
        QFETCH(QString, message);
        const ControlWordsRead read = wordsFromFields(fieldsOf(texts));
        QVERIFY(!read.words);
        QCOMPARE(int(read.problem), problem);
        QCOMPARE(read.field, field);
        QCOMPARE(refusedFieldText(3, fieldsOf(texts), read), message);
    }

    // Three parallel lists of nine: the names, the row labels used in messages, and the
    // placeholders. The three coefficient fields share the placeholder "SeriesD0".
    void theFieldsHaveTheirNamesLabelsAndPlaceholders() {
        QCOMPARE(listOf(controlFieldNames()),
                 (QStringList{"StartStep", "InSel", "Phase", "SamTime", "SetVal", "SerD0", "SerD1",
                              "SerD2", "CtrlArea"}));
        QCOMPARE(listOf(controlRowLabels()),
                 (QStringList{"启动顺序", "输入通道", "相位偏移", "采样时间", "设置温度", "系数D0",
                              "系数D1", "系数D2", "控制范围"}));
        QCOMPARE(listOf(controlPlaceholders()),
                 (QStringList{"StartStep", "InSel", "Phase", "SamTime", "SetValue", "SeriesD0",
                              "SeriesD0", "SeriesD0", "CtrlArea"}));
    }
};

// The tests run under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(ControlParametersTest)
#include "tst_controlparameters.moc"
