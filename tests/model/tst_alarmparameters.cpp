// The alarm parameters: block values to registers and back, the field
// arithmetic, the module-control split, and the single-register and coil
// fields as requests.
#include "model/alarmparameters.h"
#include "tests/support/frames.h"

#include <QTest>

#include <limits>

using namespace qrx;
using qrx::test::hex;
using qrx::test::withCrc;

// Registering these types lets QTest::addColumn and QFETCH carry them in data rows.
Q_DECLARE_METATYPE(qrx::ChannelFields)
Q_DECLARE_METATYPE(qrx::ModuleControlFields)

namespace {
// The six bytes of the block as a write request carries them.
QByteArray blockBytes(const AlarmWords& words) {
    // The first six bytes of this pdu come before the values; skipping them leaves three registers
    // of two bytes each.
    return alarmWriteRequest(1, 0, words).pdu.mid(6);
}

// The values packed into registers and read back as a read reply brings them.
AlarmValues throughTheWire(const AlarmValues& values) {
    // A value that cannot be packed gives all-zero values. Otherwise the packed bytes get a
    // read-reply header, are parsed back into words and are unpacked, so both directions are used
    // in one call.
    AlarmWords words{};
    if (!packAlarmValues(values, words))
        return {};
    return unpackAlarmWords(*alarmWordsFrom(hex("010306") + blockBytes(words)));
}
} // namespace

class AlarmParametersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void valuesPackIntoTwoBytesHighFirst_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("bytes");
        // Each value is written high byte first. -1 and 65535 both become FFFF, because both fit
        // in 16 bits, as signed and as unsigned.
        QTest::newRow("1000") << 1000 << hex("03E8");
        QTest::newRow("-1") << -1 << hex("FFFF");
        QTest::newRow("-32768") << -32768 << hex("8000");
        QTest::newRow("65535") << 65535 << hex("FFFF");
        QTest::newRow("0") << 0 << hex("0000");
    }
    void valuesPackIntoTwoBytesHighFirst() {
        QFETCH(int, value);
        QFETCH(QByteArray, bytes);
        // The value is placed in each of the three slots in turn. Its bytes must land at offset
        // 2k, and every slot before it must stay zero.
        for (int k = 0; k < 3; ++k) {
            AlarmValues values{};
            values[k] = value;
            AlarmWords words{};
            QVERIFY(packAlarmValues(values, words));
            const QByteArray image = blockBytes(words);
            QCOMPARE(image.mid(2 * k, 2), bytes);
            QCOMPARE(image.left(2 * k), QByteArray(2 * k, '\0'));
        }
    }

    void valuesOutsideTheTwoByteRangeAreNotPacked_data() {
        QTest::addColumn<int>("value");
        QTest::newRow("65536") << 65536;
        // Signed or unsigned 16 bits, nothing folded into them.
        QTest::newRow("-32769 would fold to 32767") << -32769;
        QTest::newRow("-65536 would fold to 0") << -65536;
        QTest::newRow("largest 32-bit") << std::numeric_limits<qint32>::max();
        QTest::newRow("smallest 32-bit") << std::numeric_limits<qint32>::min();
    }
    void valuesOutsideTheTwoByteRangeAreNotPacked() {
        QFETCH(int, value);
        AlarmWords words;
        // The words are filled with 0xAAAA first, so the test can see that a refused pack leaves
        // them untouched.
        words.fill(0xAAAA);
        // The bad value is in the third slot, after two values that fit, and still nothing is
        // written.
        QVERIFY(!packAlarmValues({1, 0, value}, words));
        QCOMPARE(blockBytes(words), QByteArray(6, char(0xAA)));
    }

    void registersUnpackAsSigned_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("value");
        QTest::newRow("FF FF") << hex("FFFF") << -1;
        QTest::newRow("80 00") << hex("8000") << -32768;
        QTest::newRow("7F FF") << hex("7FFF") << 32767;
        QTest::newRow("03 E8") << hex("03E8") << 1000;
    }
    void registersUnpackAsSigned() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, value);
        // The same two bytes fill all three registers after a read-reply header, and each one
        // unpacks as a signed 16-bit value.
        const auto words = alarmWordsFrom(hex("010306") + bytes + bytes + bytes);
        QVERIFY(words);
        QCOMPARE(unpackAlarmWords(*words), (AlarmValues{value, value, value}));
    }

    void sixtyFiveThousandFiveHundredThirtyFiveReadsBackAsMinusOne() {
        // 65535 is sent as FFFF, and the signed unpacking reads that back as -1, so this value
        // does not come back as written.
        QCOMPARE(throughTheWire({0, 65535, 0})[1], -1);
    }

    void preAlarmAndRelativeAlarmShareTheThirdRegister_data() {
        QTest::addColumn<QString>("preAlarm");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<int>("register3");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("preAlarmBack");
        QTest::addColumn<QString>("relativeBack");
        // Register 3 is pre-alarm × 4096 + relative: 2 × 4096 + 100 = 8292, which is hex 2064.
        QTest::newRow("2 and 100") << "2"
                                   << "100" << 8292 << hex("2064") << "2"
                                   << "100";
        // 1 × 4096 - 5 = 4091 is below 4096, so on reading back it splits into pre-alarm 0 and
        // relative 4091, not the values typed.
        QTest::newRow("1 and -5 borrows") << "1"
                                          << "-5" << 4091 << hex("0FFB") << "0"
                                          << "4091";
        QTest::newRow("0 and 0") << "0"
                                 << "0" << 0 << hex("0000") << "0"
                                 << "0";
        // 0.5 and 0.5 give 2048, hex 0800: the pre-alarm half counts as 2048 and the relative half
        // is rounded to even. Read back, this is pre-alarm 0 and relative 2048.
        QTest::newRow("fractions round half to even") << "0.5"
                                                      << "0.5" << 2048 << hex("0800") << "0"
                                                      << "2048";
        // -1 × 4096 - 1 = -4097, which is EFFF on the wire. It reads back as -1 and -1, which
        // matches splitting by truncating division and remainder by 4096.
        QTest::newRow("-1 and -1 is negative on the wire") << "-1"
                                                           << "-1" << -4097 << hex("EFFF") << "-1"
                                                           << "-1";
    }
    void preAlarmAndRelativeAlarmShareTheThirdRegister() {
        QFETCH(QString, preAlarm);
        QFETCH(QString, relative);
        QFETCH(int, register3);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, preAlarmBack);
        QFETCH(QString, relativeBack);
        AlarmValues values{};
        QCOMPARE(channelFieldsToValues({"1", "2", relative, preAlarm}, 0, values), QString());
        QCOMPARE(values[2], register3);
        AlarmWords words{};
        QVERIFY(packAlarmValues(values, words));
        QCOMPARE(blockBytes(words).mid(4, 2), bytes);
        // Only preAlarm and relative can change on the way back; the limits 1 and 2 must return
        // exactly as typed.
        const ChannelFields back = valuesToChannelFields(throughTheWire(values));
        QCOMPARE(back.preAlarm, preAlarmBack);
        QCOMPARE(back.relative, relativeBack);
        QCOMPARE(back.upper, QStringLiteral("1"));
        QCOMPARE(back.lower, QStringLiteral("2"));
    }

    void limitsAreWholeNumbersRoundedHalfToEven() {
        AlarmValues values{};
        // 2.5 rounds to 2 and -3.5 rounds to -4, because ties go to the even neighbour.
        QCOMPARE(channelFieldsToValues({"2.5", "-3.5", "0", "0"}, 0, values), QString());
        QCOMPARE(values[0], 2);
        QCOMPARE(values[1], -4);
        // Surrounding blanks, an exponent and a plus sign are all accepted, so " 1e3 " is 1000.
        QCOMPARE(channelFieldsToValues({" 1e3 ", "+7", "0", "0"}, 0, values), QString());
        QCOMPARE(values[0], 1000);
        QCOMPARE(values[1], 7);
    }

    void aChannelFieldThatCannotBeSentNamesItselfAndLeavesTheValues_data() {
        QTest::addColumn<ChannelFields>("fields");
        QTest::addColumn<QString>("message");
        const ChannelFields good{"1000", "-100", "100", "2"};
        // with copies the good fields and replaces one member through a pointer-to-member, so each
        // row breaks exactly one field.
        auto with = [&](auto member, const char* text) {
            ChannelFields f = good;
            f.*member = QString::fromUtf8(text);
            return f;
        };
        // The channel index 3, passed to channelFieldsToValues, appears in every message.
        QTest::newRow("placeholder upper limit")
            << with(&ChannelFields::upper, "InSel")
            << QStringLiteral("“上限设置 通道3”不是数字，请求未发送");
        QTest::newRow("empty lower limit")
            << with(&ChannelFields::lower, "")
            << QStringLiteral("“下限设置 通道3”不是数字，请求未发送");
        QTest::newRow("upper limit 65536")
            << with(&ChannelFields::upper, "65536")
            << QStringLiteral("“上限设置 通道3”超出范围（-32768~65535），请求未发送");
        QTest::newRow("lower limit -32769")
            << with(&ChannelFields::lower, "-32769")
            << QStringLiteral("“下限设置 通道3”超出范围（-32768~65535），请求未发送");
        QTest::newRow("pre-alarm not a number")
            << with(&ChannelFields::preAlarm, "2x")
            << QStringLiteral("“预警控制 通道3”不是数字，请求未发送");
        QTest::newRow("relative alarm not a number")
            << with(&ChannelFields::relative, "SamTime")
            << QStringLiteral("“相对报警 通道3”不是数字，请求未发送");
        // 16 × 4096 + 100 = 65636, which is above 65535, so the message names the combined
        // register rather than the pre-alarm field alone.
        QTest::newRow("pre-alarm 16 overflows the register")
            << with(&ChannelFields::preAlarm, "16")
            << QStringLiteral("“预警控制×4096+相对报警 通道3”超出范围（-32768~65535），请求未发送");
    }
    void aChannelFieldThatCannotBeSentNamesItselfAndLeavesTheValues() {
        QFETCH(ChannelFields, fields);
        QFETCH(QString, message);
        // The values start non-zero so the test can see that a refused conversion leaves all three
        // unchanged.
        AlarmValues values{11, 22, 33};
        QCOMPARE(channelFieldsToValues(fields, 3, values), message);
        QCOMPARE(values, (AlarmValues{11, 22, 33}));
    }

    void writeRequestCarriesTheChannelsBlock() {
        AlarmValues values{};
        QCOMPARE(channelFieldsToValues({"1000", "-100", "100", "2"}, 3, values), QString());
        AlarmWords words{};
        QVERIFY(packAlarmValues(values, words));
        // Channel 3's values 1000, -100 and 2 × 4096 + 100 = 8292 appear as 03E8, FF9C and 2064.
        // requestLength counts all 15 bytes including the CRC, while message() has no CRC, so
        // withCrc adds it for the comparison.
        const Request r = alarmWriteRequest(1, 3, words);
        QCOMPARE(r.requestLength(), 15);
        QCOMPARE(r.replyLength, 8);
        QCOMPARE(withCrc(r.message()), hex("011001C600030603E8FF9C20648F6A"));
    }

    void controlFrameMakesTheControlWord_data() {
        QTest::addColumn<ModuleControlFields>("fields");
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("startCon");
        QTest::addColumn<int>("channels");
        // The word matches PReqOut × 0x8000 + (COMMCtrl mod 16) × 0x100 + ModAddr: 1, 5 and 1 give
        // 0x8501. StartCon and ChnlSelect become the second and third values unchanged.
        QTest::newRow("5, contiguous, request on")
            << ModuleControlFields{1, "5", "7", 0, 1} << 0x8501 << 0 << 7;
        // 21 keeps only its low four bits, which are 5, so it makes the same word.
        QTest::newRow("21 is sent like 5")
            << ModuleControlFields{1, "21", "7", 0, 1} << 0x8501 << 0 << 7;
        QTest::newRow("all off") << ModuleControlFields{0, "0", "1", 1, 0} << 0 << 1 << 1;
        QTest::newRow("12 registers")
            << ModuleControlFields{0, "12", "3", 0, 0} << 0x0C00 << 0 << 3;
    }
    void controlFrameMakesTheControlWord() {
        QFETCH(ModuleControlFields, fields);
        QFETCH(int, word);
        QFETCH(int, startCon);
        QFETCH(int, channels);
        AlarmValues values{};
        QCOMPARE(controlFieldsToValues(fields, values), QString());
        QCOMPARE(values, (AlarmValues{word, startCon, channels}));
        // What was written reads back as what the frame showed (COMMCtrl
        // within its four bits).
        AlarmWords words{};
        QVERIFY(packAlarmValues(values, words));
        // The packed words pass through moduleControlFrom into a ModuleState, and
        // controlFieldsFrom turns its values back into frame fields.
        ModuleState m;
        m.applyModuleControl(moduleControlFrom(words));
        const ModuleControlFields back = controlFieldsFrom(m.values());
        QCOMPARE(back.PReqOut, fields.PReqOut);
        QCOMPARE(back.ModAddr, fields.ModAddr);
        QCOMPARE(back.StartCon, fields.StartCon);
        QCOMPARE(back.COMMCtrl, QString::number(fields.COMMCtrl.toInt() % 16));
        QCOMPARE(back.ChnlSelect, fields.ChnlSelect);
    }

    void controlBlockSplitsIntoTheModuleControlFields() {
        // 8501 gives ModAddrFlag 1 from bit 0, code 5 and ReqOutFlag 1. Of FFFE only bit 0 counts
        // for StartCon, so its other set bits are ignored, and 1207 gives ChnlSelect 7.
        const auto words = alarmWordsFrom(hex("010306") + hex("8501FFFE1207"));
        QVERIFY(words);
        ModuleState m;
        m.applyModuleControl(moduleControlFrom(*words));
        QCOMPARE(m.values().ModAddrFlag, quint8(1));
        QCOMPARE(m.values().CommCtrlCode, quint8(5));
        QCOMPARE(m.values().ReqOutFlag, quint8(1));
        QCOMPARE(m.values().StartConFlag, quint8(0)); // bit 0 of FE
        QCOMPARE(m.values().ChnlSelectCode, quint8(7));
        QCOMPARE(controlFieldsFrom(m.values()), (ModuleControlFields{1, "5", "7", 0, 1}));
    }

    void aControlFrameThatCannotBeSentNamesTheField_data() {
        QTest::addColumn<ModuleControlFields>("fields");
        QTest::addColumn<QString>("message");
        // The first field that fails is reported; with everything unset, PReqOut is named before
        // the others.
        QTest::newRow("nothing selected")
            << ModuleControlFields{-1, "COMMCtrl", "ChnlSelect", -1, -1}
            << QStringLiteral("“请求输出”未选择，请求未发送");
        QTest::newRow("placeholder COMMCtrl") << ModuleControlFields{1, "COMMCtrl", "7", 0, 1}
                                              << QStringLiteral("“串口输出”不是数字，请求未发送");
        // COMMCtrl must lie between 0 and 32767, even though only its low four bits reach the
        // word.
        QTest::newRow("negative COMMCtrl")
            << ModuleControlFields{1, "-1", "7", 0, 1}
            << QStringLiteral("“串口输出”超出范围（0~32767），请求未发送");
        // ChnlSelect must fit in a byte, 0 to 255.
        QTest::newRow("channel count beyond its byte")
            << ModuleControlFields{1, "5", "256", 0, 1}
            << QStringLiteral("“测温通道”超出范围（0~255），请求未发送");
        QTest::newRow("no start mode") << ModuleControlFields{1, "5", "7", -1, 1}
                                       << QStringLiteral("“控温启动”未选择，请求未发送");
        QTest::newRow("no register layout") << ModuleControlFields{1, "5", "7", 0, -1}
                                            << QStringLiteral("“寄存器”未选择，请求未发送");
    }
    void aControlFrameThatCannotBeSentNamesTheField() {
        QFETCH(ModuleControlFields, fields);
        QFETCH(QString, message);
        // values[0] starts at 11 so the test can see that a refused frame leaves it alone.
        AlarmValues values{11, 0, 0};
        QCOMPARE(controlFieldsToValues(fields, values), message);
        QCOMPARE(values[0], 11);
    }

    void singleRegisterAndCoilRequests_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("expected");
        // Expected reply lengths are 7 for a register read, 6 for a coil read and 8 for either
        // write. Some frames spell out their CRC and others have withCrc add it, and both are
        // compared with withCrc of message(), which has no CRC.
        QTest::newRow("read register 28") << "register read"
                                          << "28"
                                          << "" << hex("0103001C000145CC") << 7;
        QTest::newRow("write 100 to register 28") << "register write"
                                                  << "28"
                                                  << "100" << hex("0110001C0001020064A5E7") << 8;
        QTest::newRow("write -100 to register 28")
            << "register write"
            << "28"
            << "-100" << withCrc(hex("0110001C000102FF9C")) << 8;
        // -0.4 rounds to 0 and is sent as 0000.
        QTest::newRow("write -0.4 is 0") << "register write"
                                         << "28"
                                         << "-0.4" << withCrc(hex("0110001C0001020000")) << 8;
        // 65535 and -32768, the two ends of the accepted range, are sent as FFFF and 8000.
        QTest::newRow("write 65535") << "register write"
                                     << "0"
                                     << "65535" << withCrc(hex("01100000000102FFFF")) << 8;
        QTest::newRow("write -32768") << "register write"
                                      << "0"
                                      << "-32768" << withCrc(hex("011000000001028000")) << 8;
        QTest::newRow("register 65535") << "register read"
                                        << "65535"
                                        << "" << withCrc(hex("0103FFFF0001")) << 7;
        QTest::newRow("read coil 5") << "coil read"
                                     << "5"
                                     << "" << hex("010100050001EDCB") << 6;
        // A coil write sends FF00 for the nonzero states 7 and -1 alike, and 0000 for 0.
        QTest::newRow("coil on with 7") << "coil write"
                                        << "5"
                                        << "7" << hex("01050005FF009C3B") << 8;
        QTest::newRow("coil off with 0") << "coil write"
                                         << "5"
                                         << "0" << withCrc(hex("010500050000")) << 8;
        QTest::newRow("coil on with -1") << "coil write"
                                         << "300"
                                         << "-1" << withCrc(hex("0105012CFF00")) << 8;
    }
    void singleRegisterAndCoilRequests() {
        QFETCH(QString, kind);
        QFETCH(QString, address);
        QFETCH(QString, value);
        QFETCH(QByteArray, frame);
        QFETCH(int, expected);
        const BuiltRequest b = build(kind, address, value);
        QCOMPARE(b.error, QString());
        QCOMPARE(withCrc(b.request.message()), frame);
        QCOMPARE(b.request.replyLength, expected);
    }

    void theRequestGoesToTheSlaveGiven() {
        // The first argument sets the slave address the request goes to; build passes 1 in every
        // branch.
        QCOMPARE(registerRead(17, QStringLiteral("28")).request.address, quint8(17));
        QCOMPARE(coilWrite(17, QStringLiteral("5"), QStringLiteral("1")).request.address,
                 quint8(17));
    }

    void aRegisterOrCoilFieldThatDoesNotFitIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("register address not a number")
            << "register read"
            << "abc"
            << "" << QStringLiteral("“寄存器地址”不是数字，请求未发送");
        // Register and coil addresses must both lie between 0 and 65535.
        QTest::newRow("negative register address")
            << "register read"
            << "-1"
            << "" << QStringLiteral("“寄存器地址”超出范围（0~65535），请求未发送");
        QTest::newRow("register address 65536")
            << "register write"
            << "65536"
            << "0" << QStringLiteral("“寄存器地址”超出范围（0~65535），请求未发送");
        QTest::newRow("register value 65536")
            << "register write"
            << "28"
            << "65536" << QStringLiteral("“寄存器内容”超出范围（-32768~65535），请求未发送");
        // Not sent as 0x7FFF or 0x63C0: a signed or unsigned 16-bit value only.
        QTest::newRow("register value -32769")
            << "register write"
            << "28"
            << "-32769" << QStringLiteral("“寄存器内容”超出范围（-32768~65535），请求未发送");
        QTest::newRow("register value -40000")
            << "register write"
            << "28"
            << "-40000" << QStringLiteral("“寄存器内容”超出范围（-32768~65535），请求未发送");
        // -32768.6 rounds to -32769 before the range check, so it is refused rather than sent as
        // -32768.
        QTest::newRow("register value -32768.6 rounds out of range")
            << "register write"
            << "28"
            << "-32768.6" << QStringLiteral("“寄存器内容”超出范围（-32768~65535），请求未发送");
        // An empty value is refused as not a number; it is not taken as zero.
        QTest::newRow("register value empty")
            << "register write"
            << "28"
            << "" << QStringLiteral("“寄存器内容”不是数字，请求未发送");
        QTest::newRow("coil address not a number")
            << "coil read"
            << "Text7"
            << "" << QStringLiteral("“内存地址”不是数字，请求未发送");
        QTest::newRow("coil address 70000")
            << "coil write"
            << "70000"
            << "1" << QStringLiteral("“内存地址”超出范围（0~65535），请求未发送");
        QTest::newRow("coil state not a number")
            << "coil write"
            << "5"
            << "on" << QStringLiteral("“单元内容”不是数字，请求未发送");
        // A coil state has the signed range -32768 to 32767, which is narrower than a register
        // value's, so 40000 is refused.
        QTest::newRow("coil state beyond 16 bits")
            << "coil write"
            << "5"
            << "40000" << QStringLiteral("“单元内容”超出范围（-32768~32767），请求未发送");
    }
    void aRegisterOrCoilFieldThatDoesNotFitIsRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, address);
        QFETCH(QString, value);
        QFETCH(QString, message);
        const BuiltRequest b = build(kind, address, value);
        QCOMPARE(b.error, message);
        // Nothing to send.
        QVERIFY(b.request.pdu.isEmpty());
        // The reply length is 0 as well, so a refused request carries no reply size.
        QCOMPARE(b.request.replyLength, 0);
    }

private:
    // Maps a row's kind to its builder with slave 1; any kind other than the first three is
    // treated as a coil write.
    static BuiltRequest build(const QString& kind, const QString& address, const QString& value) {
        if (kind == "register read")
            return registerRead(1, address);
        if (kind == "register write")
            return registerWrite(1, address, value);
        if (kind == "coil read")
            return coilRead(1, address);
        return coilWrite(1, address, value);
    }
};

QTEST_GUILESS_MAIN(AlarmParametersTest)
#include "tst_alarmparameters.moc"
