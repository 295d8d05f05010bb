// The alarm blocks: packing, requests, the field arithmetic, the control
// split, single-register and coil requests, and the .ALM file format.
#include "alarm/alarmfile.h"
#include "alarm/alarmrecord.h"
#include "link/framecodec.h"
#include "tests/support/frames.h"

#include <QTest>

using namespace qrx;

// Checks how alarm parameters become Modbus RTU frames and come back. Text fields are converted
// into the three signed values of an AlarmRecord. PackAlarmRecord turns those values into a
// six-byte wire image, high byte first, and UnpackAlarmRecord reads the image back as signed
// registers. The build functions put requests into a LinkState's FrameBuffer together with the
// request and reply lengths. The control block is also traced backwards, from a wire image to
// ModuleState flags and then to the shown ModuleControlFields, and any refused input must return a
// message naming the field while leaving the record or link unchanged. The last part covers the
// parameter file: the lines formatAlarmFile writes, alarmFileFromFields reading a flat list of 37
// values, and unsaveableField screening texts before they are saved; the two metatype declarations
// let QFETCH carry whole field structs as data columns.
Q_DECLARE_METATYPE(qrx::ChannelFields)
Q_DECLARE_METATYPE(qrx::ModuleControlFields)

namespace {
using qrx::test::hex;

// The request left in FrameBuffer as it goes out in RTU: message and CRC.
QByteArray rtuFrame(const LinkState& link) {
    // RequestLength counts the two CRC bytes, so the message is everything before them. The CRC is
    // computed again from that message and appended low byte first, as RTU sends it, so the
    // expected frames can be written out in full.
    const QByteArray message = link.FrameBuffer.left(link.RequestLength - 2);
    const quint16 crc = crc16(message);
    return message + char(crc & 0xFF) + char(crc >> 8);
}

// Gives a link whose address table entry 0 holds the module address. Frames built on it start with
// that address, which is 01 in the rows below.
LinkState moduleAt(int address) {
    LinkState link;
    link.AddressTable[0] = qint16(address);
    return link;
}

// Copies the six packed bytes, three registers of two bytes each with the high byte first, so that
// whole images or slices of them can be compared as a QByteArray.
QByteArray image(const AlarmRecord& r) {
    QByteArray b;
    for (int i = 0; i < 6; ++i)
        b.append(char(r.WireImage[i]));
    return b;
}
} // namespace

class AlarmRecordTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Packing keeps the low 16 bits of any value from −65536 to 65535, high byte first. For
    // example, −32769 + 65536 = 32767 gives 7F FF, −65536 + 65536 = 0 gives 00 00, and both 65535
    // and −1 give FF FF.
    void valuesPackIntoTwoBytesHighFirst_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("1000") << 1000 << hex("03E8");
        QTest::newRow("-1") << -1 << hex("FFFF");
        QTest::newRow("-32768") << -32768 << hex("8000");
        QTest::newRow("65535") << 65535 << hex("FFFF");
        QTest::newRow("-65536") << -65536 << hex("0000");
        QTest::newRow("-32769 folds to 32767") << -32769 << hex("7FFF");
        QTest::newRow("0") << 0 << hex("0000");
    }
    void valuesPackIntoTwoBytesHighFirst() {
        QFETCH(int, value);
        QFETCH(QByteArray, bytes);
        // Each of the three values is tried in turn. Value k lands at bytes 2k and 2k+1, and the
        // values left at their defaults must still pack to zero bytes ahead of it, so no slot
        // spills into another.
        for (int k = 0; k < 3; ++k) {
            AlarmRecord r;
            (k == 0 ? r.Value1 : k == 1 ? r.Value2 : r.Value3) = value;
            QVERIFY(PackAlarmRecord(r));
            QCOMPARE(image(r).mid(2 * k, 2), bytes);
            QCOMPARE(image(r).left(2 * k), QByteArray(2 * k, '\0'));
        }
    }

    // One beyond each end of the packable range, 65536 and −65537, and both int extremes must be
    // refused.
    void valuesOutsideTheTwoByteRangeAreNotPacked_data() {
        QTest::addColumn<int>("value");
        QTest::newRow("65536") << 65536;
        QTest::newRow("-65537") << -65537;
        QTest::newRow("largest 32-bit") << std::numeric_limits<qint32>::max();
        QTest::newRow("smallest 32-bit") << std::numeric_limits<qint32>::min();
    }
    void valuesOutsideTheTwoByteRangeAreNotPacked() {
        QFETCH(int, value);
        AlarmRecord r;
        // The sentinel bytes and the in-range Value1 show that a refused pack writes nothing at
        // all, not even the slots whose values would fit.
        r.WireImage.fill(0xAA);
        r.Value1 = 1;
        r.Value3 = value;
        QVERIFY(!PackAlarmRecord(r));
        QCOMPARE(image(r), QByteArray(6, char(0xAA)));
    }

    // Unpacking reads each register as a signed 16-bit number, so 80 00 is −32768 and FF FF is −1
    // rather than 65535.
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
        AlarmRecord r;
        // The same two bytes go into all three slots, so one row checks that every register is
        // read the same way.
        for (int k = 0; k < 3; ++k) {
            r.WireImage[2 * k] = quint8(bytes[0]);
            r.WireImage[2 * k + 1] = quint8(bytes[1]);
        }
        UnpackAlarmRecord(r);
        QCOMPARE(r.Value1, value);
        QCOMPARE(r.Value2, value);
        QCOMPARE(r.Value3, value);
    }

    // 65535 packs as FF FF, which unpacks as signed, so the round trip gives −1. Any packed value
    // above 32767 comes back 65536 lower.
    void sixtyFiveThousandFiveHundredThirtyFiveReadsBackAsMinusOne() {
        AlarmRecord r;
        r.Value2 = 65535;
        QVERIFY(PackAlarmRecord(r));
        UnpackAlarmRecord(r);
        QCOMPARE(r.Value2, -1);
    }

    // The third register is PreAlmCon × 4096 + SamTime. Row by row: 2 × 4096 + 100 = 8292 =
    // 0x2064. Next, 1 × 4096 − 5 = 4091 = 0x0FFB, which reads back as 0 and 4091. Then 0.5 × 4096
    // + 0.5 = 2048.5 rounds half to even to 2048. Last, −4096 − 1 = −4097 goes on the wire as
    // 0xEFFF and reads back as −1 and −1.
    void preAlarmAndRelativeAlarmShareTheThirdRegister_data() {
        QTest::addColumn<QString>("preAlarm");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<int>("register3");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("preAlarmBack");
        QTest::addColumn<QString>("relativeBack");
        QTest::newRow("2 and 100") << "2"
                                   << "100" << 8292 << hex("2064") << "2"
                                   << "100";
        QTest::newRow("1 and -5 borrows") << "1"
                                          << "-5" << 4091 << hex("0FFB") << "0"
                                          << "4091";
        QTest::newRow("0 and 0") << "0"
                                 << "0" << 0 << hex("0000") << "0"
                                 << "0";
        QTest::newRow("fractions round half to even") << "0.5"
                                                      << "0.5" << 2048 << hex("0800") << "0"
                                                      << "2048";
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
        AlarmRecord r;
        // The fields are given as InSel (upper limit), SetVal (lower limit), SamTime (relative
        // alarm) and PreAlmCon (pre-alarm). The 0 is the channel number used in any message.
        QCOMPARE(channelFieldsToRecord({"1", "2", relative, preAlarm}, 0, r), QString());
        QCOMPARE(r.Value3, register3);
        QVERIFY(PackAlarmRecord(r));
        // Bytes 4 and 5 hold the third register.
        QCOMPARE(image(r).mid(4, 2), bytes);
        // The record is unpacked before the split, so the text fields come from the signed
        // registers, as they would after a read.
        UnpackAlarmRecord(r);
        const ChannelFields back = recordToChannelFields(r);
        QCOMPARE(back.PreAlmCon, preAlarmBack);
        QCOMPARE(back.SamTime, relativeBack);
        QCOMPARE(back.InSel, QStringLiteral("1"));
        QCOMPARE(back.SetVal, QStringLiteral("2"));
    }

    // Limits round half to even, 2.5 to 2 and −3.5 to −4. The parser accepts surrounding blanks,
    // an exponent and a plus sign.
    void limitsAreWholeNumbersRoundedHalfToEven() {
        AlarmRecord r;
        QCOMPARE(channelFieldsToRecord({"2.5", "-3.5", "0", "0"}, 0, r), QString());
        QCOMPARE(r.Value1, 2);
        QCOMPARE(r.Value2, -4);
        QCOMPARE(channelFieldsToRecord({" 1e3 ", "+7", "0", "0"}, 0, r), QString());
        QCOMPARE(r.Value1, 1000);
        QCOMPARE(r.Value2, 7);
    }

    // Each row spoils one field of an otherwise sendable set. The expected message names the field
    // and channel 3, the number passed below, and says whether the text was not a number or out of
    // range. Pre-alarm 16 is a valid number on its own, but 16 × 4096 + 100 = 65636 exceeds 65535,
    // so the message names the combined register instead.
    void aChannelFieldThatCannotBeSentNamesItselfAndLeavesTheRecord_data() {
        QTest::addColumn<ChannelFields>("fields");
        QTest::addColumn<QString>("message");
        const ChannelFields good{"1000", "-100", "100", "2"};
        // Copies the good set and replaces the member reached through the pointer-to-member, so
        // each row differs from the good set in exactly one field.
        auto with = [&](auto member, const char* text) {
            ChannelFields f = good;
            f.*member = QString::fromUtf8(text);
            return f;
        };
        QTest::newRow("placeholder upper limit")
            << with(&ChannelFields::InSel, "InSel")
            << QStringLiteral("“上限设置 通道3”不是数字，请求未发送");
        QTest::newRow("empty lower limit")
            << with(&ChannelFields::SetVal, "")
            << QStringLiteral("“下限设置 通道3”不是数字，请求未发送");
        QTest::newRow("upper limit 65536")
            << with(&ChannelFields::InSel, "65536")
            << QStringLiteral("“上限设置 通道3”超出范围（-65536~65535），请求未发送");
        QTest::newRow("lower limit -65537")
            << with(&ChannelFields::SetVal, "-65537")
            << QStringLiteral("“下限设置 通道3”超出范围（-65536~65535），请求未发送");
        QTest::newRow("pre-alarm not a number")
            << with(&ChannelFields::PreAlmCon, "2x")
            << QStringLiteral("“预警控制 通道3”不是数字，请求未发送");
        QTest::newRow("relative alarm not a number")
            << with(&ChannelFields::SamTime, "SamTime")
            << QStringLiteral("“相对报警 通道3”不是数字，请求未发送");
        QTest::newRow("pre-alarm 16 overflows the register")
            << with(&ChannelFields::PreAlmCon, "16")
            << QStringLiteral("“预警控制×4096+相对报警 通道3”超出范围（-65536~65535），请求未发送");
    }
    void aChannelFieldThatCannotBeSentNamesItselfAndLeavesTheRecord() {
        QFETCH(ChannelFields, fields);
        QFETCH(QString, message);
        // Values set beforehand must survive a refusal, so a refused channel leaves no partly
        // converted values in the record.
        AlarmRecord r;
        r.Value1 = 11;
        r.Value2 = 22;
        r.Value3 = 33;
        QCOMPARE(channelFieldsToRecord(fields, 3, r), message);
        QCOMPARE(r.Value1, 11);
        QCOMPARE(r.Value2, 22);
        QCOMPARE(r.Value3, 33);
    }

    // Each channel block is three registers starting at 0x01A8 + 10 × block. Channel 3 starts at
    // 0x01C6 (454), channel 7 at 0x01EE (494), and block 8, the control block, at 0x01F8 (504).
    // All are read with function 03.
    void readRequestsAddressTheirBlock_data() {
        QTest::addColumn<int>("block");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("channel 0") << 0 << rtuOf("010301A80003");
        QTest::newRow("channel 3") << 3 << hex("010301C60003E40A");
        QTest::newRow("channel 7") << 7 << rtuOf("010301EE0003");
        QTest::newRow("control block") << 8 << hex("010301F8000385C6");
    }
    void readRequestsAddressTheirBlock() {
        QFETCH(int, block);
        QFETCH(QByteArray, frame);
        LinkState link = moduleAt(1);
        buildAlarmRead(link, block);
        // The request is address, function, two start bytes, two count bytes and two CRC bytes, 8
        // in all. The reply is address, function, byte count, six data bytes and two CRC bytes, 11
        // in all.
        QCOMPARE(link.RequestLength, qint16(8));
        QCOMPARE(link.ExpectedReplyLength, qint16(11));
        QCOMPARE(link.FrameBuffer.size(), 8);
        QCOMPARE(rtuFrame(link), frame);
    }

    // Upper limit 1000 is 03 E8, lower limit −100 is FF 9C, and 2 × 4096 + 100 gives 20 64 for the
    // third register. All three are sent with function 10 to channel 3's start address, 01 C6.
    void writeRequestCarriesTheWireImage() {
        LinkState link = moduleAt(1);
        AlarmRecord r;
        QCOMPARE(channelFieldsToRecord({"1000", "-100", "100", "2"}, 3, r), QString());
        QVERIFY(PackAlarmRecord(r));
        buildAlarmWrite(link, r, 3);
        // The request is fifteen bytes: address, function, start, count, byte count 6, six data
        // bytes and the CRC. The reply echoes address, function, start and count with its own CRC,
        // eight bytes.
        QCOMPARE(link.RequestLength, qint16(15));
        QCOMPARE(link.ExpectedReplyLength, qint16(8));
        QCOMPARE(rtuFrame(link), hex("011001C600030603E8FF9C20648F6A"));
    }

    // The frame's first byte comes from the address table entry chosen by CurrentSlot, here slot 4
    // holding 17, not from entry 0.
    void theRequestGoesToTheModuleInUse() {
        LinkState link = moduleAt(1);
        link.AddressTable[4] = 17;
        link.CurrentSlot = 4;
        buildAlarmRead(link, 0);
        QCOMPARE(quint8(link.FrameBuffer[0]), quint8(17));
    }

    // ModuleControlFields are given as PReqOut, COMMCtrl, ChnlSelect, StartCon, ModAddr. COMMCtrl
    // fills the low four bits of the control word's high byte: 5 in 0x8501 and 12 in 0x0C00, while
    // 21 = 0x15 is cut to 5. The other two set bits of 0x8501, bit 15 and bit 0, appear only when
    // PReqOut and ModAddr are both 1. StartCon becomes the second value and ChnlSelect the third.
    void controlFrameMakesTheControlWord_data() {
        QTest::addColumn<ModuleControlFields>("fields");
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("startCon");
        QTest::addColumn<int>("channels");
        QTest::newRow("5, contiguous, request on")
            << ModuleControlFields{1, "5", "7", 0, 1} << 0x8501 << 0 << 7;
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
        AlarmRecord r;
        QCOMPARE(controlFieldsToRecord(fields, r), QString());
        QCOMPARE(r.Value1, word);
        QCOMPARE(r.Value2, startCon);
        QCOMPARE(r.Value3, channels);
        // What was written reads back as what the frame showed (COMMCtrl
        // within its four bits).
        QVERIFY(PackAlarmRecord(r));
        ModuleState m;
        // splitControlBlock works from the packed bytes, as the next slot shows by setting only
        // WireImage, which is why the record is packed first.
        splitControlBlock(r, m);
        ModuleControlFields back = controlFieldsFrom(m);
        QCOMPARE(back.PReqOut, fields.PReqOut);
        QCOMPARE(back.ModAddr, fields.ModAddr);
        QCOMPARE(back.StartCon, fields.StartCon);
        QCOMPARE(back.COMMCtrl, QString::number(fields.COMMCtrl.toInt() % 16));
        QCOMPARE(back.ChnlSelect, fields.ChnlSelect);
    }

    void controlBlockSplitsIntoTheModuleControlFields() {
        AlarmRecord r;
        // The FF of register 2 and the 12 of register 3 do not reach the fields. Only bit 0 of
        // register 2, the low byte of register 3 and the low nibble 5 of 0x85 are used.
        const QByteArray d = hex("8501FFFE1207");
        for (int i = 0; i < 6; ++i)
            r.WireImage[i] = quint8(d[i]);
        ModuleState m;
        splitControlBlock(r, m);
        QCOMPARE(m.ModAddrFlag, quint8(1));
        QCOMPARE(m.CommCtrlCode, quint8(5));
        QCOMPARE(m.ReqOutFlag, quint8(1));
        QCOMPARE(m.StartConFlag, quint8(0)); // bit 0 of FE
        QCOMPARE(m.ChnlSelectCode, quint8(7));
        const ModuleControlFields shown = controlFieldsFrom(m);
        QCOMPARE(shown, (ModuleControlFields{1, "5", "7", 0, 1}));
    }

    // A list selection of −1 means nothing is chosen. With every field unusable, the first one,
    // PReqOut, is the one reported. COMMCtrl must be a number from 0 to 32767, and ChnlSelect from
    // 0 to 255, the range of its byte.
    void aControlFrameThatCannotBeSentNamesTheField_data() {
        QTest::addColumn<ModuleControlFields>("fields");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing selected")
            << ModuleControlFields{-1, "COMMCtrl", "ChnlSelect", -1, -1}
            << QStringLiteral("“请求输出”未选择，请求未发送");
        QTest::newRow("placeholder COMMCtrl") << ModuleControlFields{1, "COMMCtrl", "7", 0, 1}
                                              << QStringLiteral("“串口输出”不是数字，请求未发送");
        QTest::newRow("negative COMMCtrl")
            << ModuleControlFields{1, "-1", "7", 0, 1}
            << QStringLiteral("“串口输出”超出范围（0~32767），请求未发送");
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
        AlarmRecord r;
        // Value1 is set beforehand and must be unchanged after the refusal.
        r.Value1 = 11;
        QCOMPARE(controlFieldsToRecord(fields, r), message);
        QCOMPARE(r.Value1, 11);
    }

    // A register read uses function 03 with count 1; its reply is address, function, byte count,
    // two data bytes and CRC, 7 in all. A register write uses function 10 with count 1 and byte
    // count 2, packing the value like the alarm values: −100 to FF 9C, 65535 to FF FF, and −0.4
    // rounding to 0. A coil read uses function 01 and expects 6 bytes. A coil write uses function
    // 05: any nonzero value (7 or −1) sends FF 00 and zero sends 00 00.
    void singleRegisterAndCoilRequests_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("expected");
        QTest::newRow("read register 28") << "register read"
                                          << "28"
                                          << "" << hex("0103001C000145CC") << 7;
        QTest::newRow("write 100 to register 28") << "register write"
                                                  << "28"
                                                  << "100" << hex("0110001C0001020064A5E7") << 8;
        // rtuOf removes the blank inside the hex string, so rows may group the bytes however they
        // like.
        QTest::newRow("write -100 to register 28") << "register write"
                                                   << "28"
                                                   << "-100" << rtuOf("0110001C00010 2FF9C") << 8;
        QTest::newRow("write -0.4 is 0") << "register write"
                                         << "28"
                                         << "-0.4" << rtuOf("0110001C0001020000") << 8;
        QTest::newRow("write 65535") << "register write"
                                     << "0"
                                     << "65535" << rtuOf("011000000001 02FFFF") << 8;
        QTest::newRow("register 65535") << "register read"
                                        << "65535"
                                        << "" << rtuOf("0103FFFF0001") << 7;
        QTest::newRow("read coil 5") << "coil read"
                                     << "5"
                                     << "" << hex("010100050001EDCB") << 6;
        QTest::newRow("coil on with 7") << "coil write"
                                        << "5"
                                        << "7" << hex("01050005FF009C3B") << 8;
        QTest::newRow("coil off with 0") << "coil write"
                                         << "5"
                                         << "0" << rtuOf("010500050000") << 8;
        QTest::newRow("coil on with -1") << "coil write"
                                         << "300"
                                         << "-1" << rtuOf("0105012CFF00") << 8;
    }
    void singleRegisterAndCoilRequests() {
        QFETCH(QString, kind);
        QFETCH(QString, address);
        QFETCH(QString, value);
        QFETCH(QByteArray, frame);
        QFETCH(int, expected);
        LinkState link = moduleAt(1);
        QCOMPARE(build(link, kind, address, value), QString());
        QCOMPARE(rtuFrame(link), frame);
        QCOMPARE(link.ExpectedReplyLength, qint16(expected));
    }

    // Addresses must be whole numbers from 0 to 65535, for registers and coils alike. A register
    // value must be from −65536 to 65535, like the alarm values, and a coil state must be in the
    // signed 16-bit range. An empty value counts as not a number.
    void aRegisterOrCoilFieldThatDoesNotFitIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("register address not a number")
            << "register read"
            << "abc"
            << "" << QStringLiteral("“寄存器地址”不是数字，请求未发送");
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
            << "65536" << QStringLiteral("“寄存器内容”超出范围（-65536~65535），请求未发送");
        QTest::newRow("register value -65537")
            << "register write"
            << "28"
            << "-65537" << QStringLiteral("“寄存器内容”超出范围（-65536~65535），请求未发送");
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
        LinkState link = moduleAt(1);
        // The sentinel buffer and lengths must stay exactly as they were after a refused build, so
        // an earlier request is not partly overwritten.
        link.FrameBuffer = hex("AABB");
        link.RequestLength = 99;
        link.ExpectedReplyLength = 98;
        QCOMPARE(build(link, kind, address, value), message);
        QCOMPARE(link.FrameBuffer, hex("AABB"));
        QCOMPARE(link.RequestLength, qint16(99));
        QCOMPARE(link.ExpectedReplyLength, qint16(98));
    }

    // ---- The parameter file ----

    void listIndexesAreWrittenWithTheirBlanks() {
        // List indexes are right-aligned in two columns and followed by a blank, so −1, 0 and 1
        // each take three characters.
        QCOMPARE(listIndexText(1), QStringLiteral(" 1 "));
        QCOMPARE(listIndexText(0), QStringLiteral(" 0 "));
        QCOMPARE(listIndexText(-1), QStringLiteral("-1 "));
    }

    // The eight channel lines come first, then the control line, each ending in CR LF. A channel
    // line is written in the order InSel, SamTime, SetVal, PreAlmCon, so the stored {1000, 100,
    // 50, 1} becomes 1000 50 100 1, with two blanks between values. The control line joins " 1 ",
    // 5, 7, " 0 " and " 1 " with two blanks, which gives " 1   5  7   0    1 ".
    void fileLinesFollowTheFileOrder() {
        AlarmFileContent c;
        // The other channels keep their placeholder names, which are written out as they stand.
        c.channels.fill({"InSel", "SetValue", "SamTime", "PreAlmCon"});
        c.channels[0] = {"1000", "100", "50", "1"};
        c.control = {1, "5", "7", 0, 1};
        const QStringList lines = formatAlarmFile(c).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines[0], QStringLiteral("1000  50  100  1"));
        QCOMPARE(lines[1], QStringLiteral("InSel  SamTime  SetValue  PreAlmCon"));
        QCOMPARE(lines[8], QStringLiteral(" 1   5  7   0    1 "));
        QCOMPARE(lines[9], QString()); // the last line ends with CR LF too
        // Once every CR LF is removed no line feed may remain, so no line ends with a bare LF.
        QVERIFY(!formatAlarmFile(c).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\n')));
    }

    void aControlLineWithoutSelectionsWritesMinusOnes() {
        AlarmFileContent c;
        c.channels.fill({"0", "0", "0", "0"});
        // Unselected lists are −1, written as "-1 ", and the placeholder texts are written
        // unchanged.
        c.control = {-1, "COMMCtrl", "ChnlSelect", -1, -1};
        const QStringList lines = formatAlarmFile(c).split(QStringLiteral("\r\n"));
        QCOMPARE(lines[8], QStringLiteral("-1   COMMCtrl  ChnlSelect  -1   -1 "));
    }

    // There are thirty-seven values in file order: eight channels of four, then PReqOut, COMMCtrl,
    // ChnlSelect, StartCon and ModAddr. Following the channel file order, 007, +50 and 1.50 become
    // InSel 7, SamTime 50 and SetVal 1.5, shown in plain decimal. Non-numbers such as InSel and
    // ChnlSelect stay as they are.
    void fileValuesAreShownInPlainDecimalAndTextsStayAsTheyAre() {
        QStringList fields;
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
        const AlarmFileRead read = alarmFileFromFields(fields, "x.ALM");
        QCOMPARE(read.error, QString());
        QCOMPARE(read.content.channels[7], (ChannelFields{"7", "1.5", "50", "InSel"}));
        QCOMPARE(read.content.control, (ModuleControlFields{1, "5", "ChnlSelect", -1, 0}));
    }

    // Positions here count from zero, but the message counts from one: index 32 is the 33rd value,
    // PReqOut, 35 is StartCon and 36 is ModAddr. A list index must be exactly −1, 0 or 1, so 2,
    // −2, 0.5 and text are all refused.
    void aListIndexThatIsNotMinusOneZeroOrOneIsRefused_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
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
        // This builds a valid list of 32 channel values of 0 plus the control values 1, 5, 7, 0,
        // 1, so the single value a row replaces is the only thing wrong.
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

    // A value cannot be saved when it is empty, contains a blank or a comma, or is longer than 64
    // characters; 65 nines is one over that limit. The written lines separate values with blanks,
    // so an empty text or one containing a blank would not read back as one value.
    void fieldsThatWouldNotReadBackAreNotSaved_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << QStringLiteral("“相对报警 通道2”为空，参数未保存");
        QTest::newRow("blank") << "1 0"
                               << QStringLiteral("“相对报警 通道2”含有空格或逗号，参数未保存");
        QTest::newRow("comma") << "1,0"
                               << QStringLiteral("“相对报警 通道2”含有空格或逗号，参数未保存");
        QTest::newRow("long") << QString(65, QLatin1Char('9'))
                              << QStringLiteral("“相对报警 通道2”过长（超过64个字符），参数未保存");
    }
    void fieldsThatWouldNotReadBackAreNotSaved() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        AlarmFileContent c;
        // The message labels channels[2] as channel 2, so the number shown is the array index.
        c.channels.fill({"1", "2", "3", "4"});
        c.control = {-1, "COMMCtrl", "ChnlSelect", -1, -1};
        // Starting from a saveable set shows that the result is empty when nothing is wrong, so
        // each later message comes from the one field that was changed.
        QCOMPARE(unsaveableField(c), QString());
        c.channels[2].SamTime = text;
        QCOMPARE(unsaveableField(c), message);
        c.channels[2].SamTime = "3";
        // SamTime is restored first, so only the control field is wrong. The same texts there give
        // the same messages, with the control field's label in place of the channel label.
        c.control.ChnlSelect = text;
        QCOMPARE(unsaveableField(c), QString(message).replace(QStringLiteral("相对报警 通道2"),
                                                              QStringLiteral("测温通道")));
    }

private:
    // Builds an expected RTU frame from a hex message, with blanks allowed, by appending its crc16
    // low byte first, the same rule rtuFrame applies to the buffer.
    static QByteArray rtuOf(const char* message) {
        const QByteArray m = QByteArray::fromHex(QByteArray(message).replace(' ', ""));
        const quint16 crc = crc16(m);
        return m + char(crc & 0xFF) + char(crc >> 8);
    }

    // Maps a row's kind text to one build function. Any kind other than the first three builds a
    // coil write.
    static QString build(LinkState& link, const QString& kind, const QString& address,
                         const QString& value) {
        if (kind == "register read")
            return buildRegisterRead(link, address);
        if (kind == "register write")
            return buildRegisterWrite(link, address, value);
        if (kind == "coil read")
            return buildCoilRead(link, address);
        return buildCoilWrite(link, address, value);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication with no GUI, and the included moc
// file supplies the slot metadata that Q_OBJECT needs.
QTEST_GUILESS_MAIN(AlarmRecordTest)
#include "tst_alarmrecord.moc"
