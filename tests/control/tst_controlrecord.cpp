// The control record: fields to words, words to the register image and back,
// and the request bytes.
#include "control/controlrecord.h"
#include "link/framecodec.h"
#include "tests/support/frames.h"

#include <QTest>

using namespace qrx;

namespace {
// A column of nine field texts, "0" except where given.
QStringList column(std::initializer_list<std::pair<int, QString>> given) {
    // All nine texts start as "0", so a column is valid unless a case overrides a field.
    QStringList texts(ControlFieldCount, QStringLiteral("0"));
    for (const auto& [field, text] : given)
        texts[field] = text;
    return texts;
}

ControlFields fieldsOf(const QStringList& texts) {
    ControlFields fields;
    for (int i = 0; i < ControlFieldCount; ++i)
        fields[i] = texts[i];
    return fields;
}

QStringList listOf(const ControlFields& fields) {
    return QStringList(fields.begin(), fields.end());
}

using qrx::test::withCrc;
} // namespace

class ControlRecordTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a column, the index of the word it is about with its value and its two image
    // bytes, and the column expected after reading that image back.
    void aColumnPacksToTheWireAndReadsBackAlike_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("word");          // word that the case is about
        QTest::addColumn<int>("value");         // its value
        QTest::addColumn<QByteArray>("bytes");  // its two bytes in the image
        QTest::addColumn<QStringList>("shown"); // the column after a read of the image

        // Start order fills the high byte and input channel the low byte: 1 * 256 + 5 = 261 =
        // 0x0105.
        QTest::newRow("261 is start order 1, input channel 5")
            << column({{FieldStartStep, "1"}, {FieldInSel, "5"}}) << 0 << 261
            << QByteArray::fromHex("0105") << column({{FieldStartStep, "1"}, {FieldInSel, "5"}});
        QTest::newRow("-1 is start order -1, input channel 255")
            << column({{FieldStartStep, "-1"}, {FieldInSel, "255"}}) << 0 << -1
            << QByteArray::fromHex("FFFF") << column({{FieldStartStep, "-1"}, {FieldInSel, "255"}});
        // -1 * 256 + 10 = -246, which is 0xFF0A as two bytes.
        QTest::newRow("start order -1 with input channel 10 is -246")
            << column({{FieldStartStep, "-1"}, {FieldInSel, "10"}}) << 0 << -246
            << QByteArray::fromHex("FF0A") << column({{FieldStartStep, "-1"}, {FieldInSel, "10"}});
        QTest::newRow("-32768") << column({{FieldSetVal, "-32768"}}) << 2 << -32768
                                << QByteArray::fromHex("8000") << column({{FieldSetVal, "-32768"}});
        QTest::newRow("32767") << column({{FieldCtrlArea, "32767"}}) << 6 << 32767
                               << QByteArray::fromHex("7FFF") << column({{FieldCtrlArea, "32767"}});
        // -128 * 256 + 0 = -32768: phase takes the signed high byte of word 1.
        QTest::newRow("phase -128, sample time 0 is -32768")
            << column({{FieldPhase, "-128"}}) << 1 << -32768 << QByteArray::fromHex("8000")
            << column({{FieldPhase, "-128"}});
        // Halves go to the even neighbour, as this row and the next two show: 2.5 becomes 2, 3.5
        // becomes 4 and -2.5 becomes -2.
        QTest::newRow("2.5 rounds to 2")
            << column({{FieldSerD0, "2.5"}}) << 3 << 2 << QByteArray::fromHex("0002")
            << column({{FieldSerD0, "2"}});
        QTest::newRow("3.5 rounds to 4")
            << column({{FieldSerD1, "3.5"}}) << 4 << 4 << QByteArray::fromHex("0004")
            << column({{FieldSerD1, "4"}});
        QTest::newRow("-2.5 rounds to -2")
            << column({{FieldSerD2, "-2.5"}}) << 5 << -2 << QByteArray::fromHex("FFFE")
            << column({{FieldSerD2, "-2"}});
        // The word is 1.5 * 256 = 384 = 0x0180, computed before rounding, so the half spills into
        // the low byte and reads back as start 1, input 128.
        QTest::newRow("start order 1.5 is 384")
            << column({{FieldStartStep, "1.5"}}) << 0 << 384 << QByteArray::fromHex("0180")
            << column({{FieldStartStep, "1"}, {FieldInSel, "128"}});
        QTest::newRow("blanks around a number")
            << column({{FieldSetVal, " 100 "}}) << 2 << 100 << QByteArray::fromHex("0064")
            << column({{FieldSetVal, "100"}});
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
        // wordsFromFields returns the words only when every field is accepted.
        QCOMPARE(int((*read.words)[word]), value);

        ControlRecord record;
        record.setWords(*read.words);
        PackControlRecord(record);
        // The first 14 bytes of WireImage are the seven words, most significant byte first. The
        // bytes after them must stay zero.
        const QByteArray image(reinterpret_cast<const char*>(record.WireImage.data()), 14);
        QCOMPARE(image.mid(2 * word, 2), bytes);
        QVERIFY(std::all_of(record.WireImage.begin() + 14, record.WireImage.end(),
                            [](quint8 b) { return b == 0; }));

        // The image as a read reply brings it: same words, same column.
        ControlRecord back;
        // Only those 14 bytes are copied into a fresh record, as a read reply would deliver them.
        std::copy_n(record.WireImage.begin(), 14, back.WireImage.begin());
        UnpackControlRecord(back);
        QCOMPARE(back.words(), *read.words);
        QCOMPARE(listOf(fieldsFromWords(back.words())), shown);
        // ... and that column reads as the same words again.
        QCOMPARE(*wordsFromFields(fieldsFromWords(back.words())).words, *read.words);
    }

    // Each row names the Problem, the field index it blames and the message for channel 3.
    void aColumnThatDoesNotFitIsRefused_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("problem"); // ControlWordsRead::Problem
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("message"); // for channel 3
        const int notANumber = int(ControlWordsRead::Problem::NotANumber);
        const int outOfRange = int(ControlWordsRead::Problem::OutOfRange);

        // 128 * 256 = 32768, one above the largest 16-bit word, so the composite is refused even
        // though each part is in range.
        QTest::newRow("start order 128 with input channel 0 is 32768")
            << column({{FieldStartStep, "128"}}) << outOfRange << int(FieldStartStep)
            << "通道3未写入：启动顺序和输入通道合成的值超出-32768～32767";
        // -129 * 256 = -33024, below -32768.
        QTest::newRow("phase -129")
            << column({{FieldPhase, "-129"}}) << outOfRange << int(FieldPhase)
            << "通道3未写入：相位偏移和采样时间合成的值超出-32768～32767";
        // 32767.5 rounds to the even 32768, which is out of range.
        QTest::newRow("32767.5 rounds to 32768")
            << column({{FieldSetVal, "32767.5"}}) << outOfRange << int(FieldSetVal)
            << "通道3未写入：设置温度超出-32768～32767";
        QTest::newRow("-32769") << column({{FieldCtrlArea, "-32769"}}) << outOfRange
                                << int(FieldCtrlArea) << "通道3未写入：控制范围超出-32768～32767";
        QTest::newRow("placeholder text")
            << column({{FieldSerD1, "SeriesD0"}}) << notANumber << int(FieldSerD1)
            << "通道3未写入：系数D1“SeriesD0”不是数字";
        // An empty field has its own "not filled in" wording instead of the not-a-number one.
        QTest::newRow("empty field") << column({{FieldInSel, ""}}) << notANumber << int(FieldInSel)
                                     << "通道3未写入：输入通道没有填写";
        QTest::newRow("number with trailing text")
            << column({{FieldSamTime, "10s"}}) << notANumber << int(FieldSamTime)
            << "通道3未写入：采样时间“10s”不是数字";
        // 1e999 is beyond a double's range and is refused as not a number, not as out of range.
        QTest::newRow("infinite") << column({{FieldSerD2, "1e999"}}) << notANumber
                                  << int(FieldSerD2) << "通道3未写入：系数D2“1e999”不是数字";
    }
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

    void requestsCarryTheChannelsBlock_data() {
        QTest::addColumn<QByteArray>("frame");    // as built, with its CRC appended
        QTest::addColumn<QByteArray>("expected"); // written out by hand
        ControlRecord zero;
        PackControlRecord(zero);
        const QByteArray zeros(14, '\0');

        // Frames end with two bytes kept for the check code. full drops them and appends the
        // computed CRC, so rows can be compared with hand-written frames.
        auto full = [](const ControlRequest& r) {
            return withCrc(r.frame.left(r.RequestLength - 2));
        };
        // Slave 1, function 3, start register 0x0102 = 258, count 7, then the CRC bytes written
        // out by hand.
        QTest::newRow("read channel 0, registers 258..264")
            << full(controlReadRequest(1, 0)) << QByteArray::fromHex("010301020007A434");
        QTest::newRow("read channel 3, registers 312..318")
            << full(controlReadRequest(1, 3)) << withCrc(QByteArray::fromHex("010301380007"));
        QTest::newRow("read channel 8, registers 402..408")
            << full(controlReadRequest(1, 8)) << withCrc(QByteArray::fromHex("010301920007"));
        // Function 0x10 carries start register, 7 registers and byte count 0x0E = 14, followed by
        // the 14 data bytes.
        QTest::newRow("write channel 0") << full(controlWriteRequest(1, 0, zero))
                                         << withCrc(QByteArray::fromHex("0110010200070E") + zeros);
        QTest::newRow("write channel 3, all zero")
            << full(controlWriteRequest(1, 3, zero))
            << withCrc(QByteArray::fromHex("0110013800070E") + zeros);
        QTest::newRow("write channel 8 to slave 17")
            << full(controlWriteRequest(17, 8, zero))
            << withCrc(QByteArray::fromHex("1110019200070E") + zeros);
    }
    void requestsCarryTheChannelsBlock() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        QCOMPARE(frame.toHex(' ').toUpper(), expected.toHex(' ').toUpper());
    }

    void theRequestLeavesRoomForItsCheckCode() {
        const ControlRequest read = controlReadRequest(5, 2);
        // Channel 2 starts at 0x0126 = 294. The frame ends in two zero bytes for the CRC.
        QCOMPARE(read.frame, QByteArray::fromHex("050301260007") + QByteArray(2, '\0'));
        QCOMPARE(read.RequestLength, qint16(8));
        // Reply length 19 is slave, function and byte count (3 bytes), plus 14 data bytes, plus a
        // 2-byte CRC.
        QCOMPARE(read.ExpectedReplyLength, qint16(19));

        ControlRecord record;
        record.setWords({261, -1, 100, 20, 5, 0, 50});
        PackControlRecord(record);
        const ControlRequest write = controlWriteRequest(1, 7, record);
        // Channel 7 starts at 0x0180 = 384. 261, -1, 100, 20, 5, 0 and 50 appear as 0105 FFFF 0064
        // 0014 0005 0000 0032.
        QCOMPARE(write.frame, QByteArray::fromHex("0110018000070E"
                                                  "0105FFFF0064001400050000"
                                                  "0032"
                                                  "0000"));
        // 7 header bytes + 14 data bytes + 2 CRC bytes = 23.
        QCOMPARE(write.RequestLength, qint16(23));
        QCOMPARE(write.ExpectedReplyLength, qint16(8));

        LinkState link;
        // loadRequest copies the frame and both lengths into the link state unchanged.
        loadRequest(link, write);
        QCOMPARE(link.FrameBuffer, write.frame);
        QCOMPARE(link.RequestLength, qint16(23));
        QCOMPARE(link.ExpectedReplyLength, qint16(8));
    }

    void blockStartsFollowTheEighteenRegisterStride() {
        // 258 + 18 * c: channel 8 is 258 + 144 = 402.
        const QList<int> starts{258, 276, 294, 312, 330, 348, 366, 384, 402};
        for (int c = 0; c < ControlChannelCount; ++c)
            QCOMPARE(int(controlBlockStart(c)), starts[c]);
    }

    // All set temperatures go in one write of 8 registers from 0x0200 = 512: 7 header bytes + 16
    // data bytes + 2 CRC bytes = 25.
    void setTemperaturesAreOneEightRegisterWrite() {
        std::array<qint16, SetTemperatureCount> values;
        values.fill(100);
        ControlRequest r = setTemperatureRequest(1, values);
        QCOMPARE(withCrc(r.frame.left(23)).toHex().toUpper(),
                 QByteArray("0110020000081000640064006400640064006400640064B4E9"));
        QCOMPARE(r.RequestLength, qint16(25));
        QCOMPARE(r.ExpectedReplyLength, qint16(8));

        values[3] = -5;
        values[7] = -32768;
        r = setTemperatureRequest(1, values);
        // Value i sits at byte 7 + 2 * i. values[3] is therefore at 13, with -5 stored as 0xFFFB.
        QCOMPARE(r.frame.mid(7 + 6, 2), QByteArray::fromHex("FFFB"));
        QCOMPARE(r.frame.mid(7 + 14, 2), QByteArray::fromHex("8000"));
    }
};

// Needs only a core application, since no widget is built.
QTEST_GUILESS_MAIN(ControlRecordTest)
#include "tst_controlrecord.moc"
