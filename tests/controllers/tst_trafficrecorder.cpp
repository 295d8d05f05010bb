// The traffic monitor's rows as the masters' reports make them: every
// request the console and the two parameter windows send and its reply,
// refusals by the name of their code, damaged frames, ASCII frames,
// time-outs with what had come of the reply, bytes that nothing asked for,
// and the time, gap and line of each row.
#include "controllers/trafficrecorder.h"
#include "model/trafficlog.h"
#include "protocol/consolerequests.h"
#include "protocol/parameterblocks.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeport.h"
#include "tests/support/frames.h"
#include "transport/master.h"

#include <QTest>

using namespace qrx;
using namespace qrx::test;

// Registers the request type with Qt's meta-type system, so `QTest::addColumn<Request>` and
// `QFETCH(Request, ...)` in framesAreDescribed can carry a request in each data row.
Q_DECLARE_METATYPE(qrx::Request)

namespace {

// A master on a fake "COM1" at 9600, watched as the console's (and taking
// replies by the console's rule, unless `frames`).
struct Recorded {
    // Supplies both the port factory the master opens its line through and the line time that
    // timeOut() moves forward.
    FakePorts ports;
    FakeClock clock;
    TrafficLog log;
    // Declared after log and clock because members are built in declaration order, so both already
    // exist when the recorder takes them.
    TrafficRecorder recorder{log, clock};
    // Built from the fake factory, so every frame it writes and every byte fed through port() goes
    // through the fake port this fixture returns.
    Master master{ports.factory};

    // With `frames` false the master takes replies by the threshold rule the console uses;
    // staleFramesAreListedWithWhyAndNeverRead passes true to keep the master's own reception
    // instead.
    explicit Recorded(bool frames = false) {
        master.configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        // timeOut() advances the line by master.timeout(), so every "超时" row in these tests comes
        // 288 ms of line time after the request.
        master.setTimeout(288);
        if (!frames)
            master.setReception(Master::Reception::Threshold);
        // The owner name given here is joined with the configured port name in the Line column,
        // which eachRowHasItsTimeGapAndLine reads back as "控制台 COM1".
        recorder.watch(master, QStringLiteral("控制台"));
    }
    // The one port the fake factory made for COM1; receive() on it feeds bytes to the master as if
    // they came off the line.
    FakePort& port() { return ports.port(); }
    // The line's time up to the time-out of the request in flight.
    void timeOut() { ports.time.advanceMs(master.timeout()); }

    // The rows so far: direction | address | protocol | bytes | check | meaning.
    QStringList rows() {
        // Flushed before every read of the log, as each test here does before rowCount(), so the
        // count and texts include the rows recorded so far.
        log.flush();
        QStringList out;
        for (int r = 0; r < log.rowCount(); ++r) {
            QStringList fields;
            // Six columns in this order, joined with " | "; an empty cell leaves two spaces
            // between bars, e.g. a sent row has no check text and reads "65 C8 |  | 读保持寄存器…".
            for (int c : {TrafficLog::Direction, TrafficLog::Address, TrafficLog::Protocol,
                          TrafficLog::Bytes, TrafficLog::Check, TrafficLog::Meaning})
                fields << log.text(r, c);
            out << fields.join(QStringLiteral(" | "));
        }
        return out;
    }
    // One flag per row, in row order, taken from the row's error field; a sent request row reads
    // false in every case below.
    QList<bool> errors() {
        log.flush();
        QList<bool> out;
        for (int r = 0; r < log.rowCount(); ++r)
            out << log.row(r).error;
        return out;
    }
};

} // namespace

// Drives a watched Master on fake ports and compares the recorder's rows in the TrafficLog with
// exact expected texts.
class TrafficRecorderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a request, whether it goes out as ASCII, the bytes that then arrive, whether
    // the line time is moved to the time-out, and the exact rows expected.
    void framesAreDescribed_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<QByteArray>("arriving"); // as it comes off the line
        QTest::addColumn<bool>("timeOut");        // the time-out comes after it
        QTest::addColumn<QStringList>("rows");

        // The console's requests and their replies.
        QTest::newRow("GetDeviceID")
            << getDeviceID(1) << false << withCrc(hex("01111043434951525835363030434F4E4D0102"))
            << false
            << QStringList{"发 | 1 | RTU | 01 11 C0 2C |  | 报告从站标识（11）",
                           "收 | 1 | RTU | 01 11 10 43 43 49 51 52 58 35 36 30 30 43 4F 4E 4D 01 "
                           "02 AB 20 | CRC 正确 | 从站标识：CCIQRX5600CONM 01 02"};
        // Start 0x0012 = 18 and count 0x000A = 10; the reply's byte count 0x14 = 20 bytes makes
        // ten registers, shown as the range 18–27.
        QTest::newRow("GetSys")
            << getSys(1, 2) << false
            << withCrc(hex("01031407D10003001C07D8000200080005000D00010000")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 18，数量 "
                   "10",
                   "收 | 1 | RTU | 01 03 14 07 D1 00 03 00 1C 07 D8 00 02 00 08 00 05 00 0D 00 01 "
                   "00 00 5C 60 | CRC 正确 | 保持寄存器 18–27：2001 3 28 2008 2 8 5 13 1 0"};
        // Start 0x62 = 98 and count 8; the byte count 0x10 = 16 bytes gives the eight values shown
        // for 98–105.
        QTest::newRow("GetChnlSensor")
            << getChnlSensor(1) << false << withCrc(hex("010310000C000C000D0000000100020003000F"))
            << false
            << QStringList{"发 | 1 | RTU | 01 03 00 62 00 08 E5 D2 |  | 读保持寄存器（03）：起始 "
                           "98，数量 8",
                           "收 | 1 | RTU | 01 03 10 00 0C 00 0C 00 0D 00 00 00 01 00 02 00 03 00 "
                           "0F 1B 38 | CRC 正确 | 保持寄存器 98–105：12 12 13 0 1 2 3 15"};
        // A single register is named by its number alone (114 = 0x72), not as a range.
        QTest::newRow("GetPOutTime")
            << getPOutTime(1) << false << withCrc(hex("0103020005")) << false
            << QStringList{"发 | 1 | RTU | 01 03 00 72 00 01 24 11 |  | 读保持寄存器（03）：起始 "
                           "114，数量 1",
                           "收 | 1 | RTU | 01 03 02 00 05 78 47 | CRC 正确 | 保持寄存器 114：5"};
        // Values are shown as signed 16-bit: 0xFFCE is 65486 − 65536 = −50, 0xFFFF is −1, and
        // 0x7FFF stays 32767.
        QTest::newRow("GetData")
            << getData(1, 3) << false
            << withCrc(hex("01031800DBFFCE00E900EF00F600FC0103010901020000FFFF7FFF")) << false
            << QStringList{"发 | 1 | RTU | 01 03 00 00 00 0C 45 CF |  | 读保持寄存器（03）：起始 "
                           "0，数量 12",
                           "收 | 1 | RTU | 01 03 18 00 DB FF CE 00 E9 00 EF 00 F6 00 FC 01 03 01 "
                           "09 01 02 00 00 FF FF 7F FF C8 B8 | CRC 正确 | 保持寄存器 0–11：219 -50 "
                           "233 239 246 252 259 265 258 0 -1 32767"};
        // Start 0x01F8 = 504, count 3; the same start is written by the "module control write" row
        // below.
        QTest::newRow("GetModCon")
            << getModCon(1) << false << withCrc(hex("010306000000000007")) << false
            << QStringList{"发 | 1 | RTU | 01 03 01 F8 00 03 85 C6 |  | 读保持寄存器（03）：起始 "
                           "504，数量 3",
                           "收 | 1 | RTU | 01 03 06 00 00 00 00 00 07 60 B7 | CRC 正确 | "
                           "保持寄存器 504–506：0 0 7"};
        // 0xFFFD is shown as −3, again as a signed register.
        QTest::newRow("GetECalbData")
            << getECalbData(1) << false << withCrc(hex("0103100000FFFD006400000000000000000007"))
            << false
            << QStringList{"发 | 1 | RTU | 01 03 00 82 00 08 E4 24 |  | 读保持寄存器（03）：起始 "
                           "130，数量 8",
                           "收 | 1 | RTU | 01 03 10 00 00 FF FD 00 64 00 00 00 00 00 00 00 00 00 "
                           "07 E2 E9 | CRC 正确 | 保持寄存器 130–137：0 -3 100 0 0 0 0 7"};
        // Coils are unpacked lowest bit first: 0x09 = 0b1001 sets coils 0 and 3, and the second
        // byte 0x01 sets coil 8, giving "1 0 0 1 0 0 0 0 1".
        QTest::newRow("GetDO")
            << getDO(1) << false << withCrc(hex("0101020901")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 01 00 00 00 09 FC 0C |  | 读线圈（01）：起始 0，数量 9",
                   "收 | 1 | RTU | 01 01 02 09 01 7E 6C | CRC 正确 | 线圈 0–8：1 0 0 1 0 0 0 0 1"};
        // Coil 0x30 = 48, one coil; the reply byte 0x01 reads as 1.
        QTest::newRow("GetControlEn")
            << getControlEn(1) << false << withCrc(hex("01010101")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 01 00 30 00 01 FD C5 |  | 读线圈（01）：起始 48，数量 1",
                   "收 | 1 | RTU | 01 01 01 01 90 48 | CRC 正确 | 线圈 48：1"};
        // Inputs 16–35 (start 0x10, count 0x14 = 20): 0x05 sets inputs 16 and 18, 0x00 sets none,
        // 0x0A sets bits 1 and 3 of the third byte, inputs 33 and 35.
        QTest::newRow("GetDI")
            << getDI(1) << false << withCrc(hex("01020305000A")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 02 00 10 00 14 79 C0 |  | 读离散输入（02）：起始 16，数量 20",
                   "收 | 1 | RTU | 01 02 03 05 00 0A E8 48 | CRC 正确 | 离散输入 16–35：1 0 1 0 0 "
                   "0 0 0 0 0 0 0 0 0 0 0 0 1 0 1"};
        // A single-coil write is answered by its own echo, so both rows carry the same eight bytes
        // and FF00 is named as on.
        QTest::newRow("PutDO on")
            << putDO(1, 3, true) << false << withCrc(hex("01050003FF00")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 05 00 03 FF 00 7C 3A |  | 写单个线圈（05）：地址 3，值 "
                   "FF00（开）",
                   "收 | 1 | RTU | 01 05 00 03 FF 00 7C 3A | CRC 正确 | 已写线圈 3：FF00（开）"};
        // Output 9 is not written at coil 9: the request goes to coil 0x30 = 48, the same coil
        // GetControlEn reads, with 0000 named as off.
        QTest::newRow("PutDO control output off")
            << putDO(1, 9, false) << false << withCrc(hex("010500300000")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 05 00 30 00 00 CD C5 |  | 写单个线圈（05）：地址 48，值 "
                   "0000（关）",
                   "收 | 1 | RTU | 01 05 00 30 00 00 CD C5 | CRC 正确 | 已写线圈 48：0000（关）"};
        // putEnCon for index 2 lands on coil 0x26 = 38.
        QTest::newRow("PutEnCon")
            << putEnCon(1, 2, true) << false << withCrc(hex("01050026FF00")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 05 00 26 FF 00 6D F1 |  | 写单个线圈（05）：地址 38，值 "
                   "FF00（开）",
                   "收 | 1 | RTU | 01 05 00 26 FF 00 6D F1 | CRC 正确 | 已写线圈 38：FF00（开）"};
        // Register 0x1C = 28 here; the "moved" row below passes true and writes register 0x1A = 26
        // with the same value 17.
        QTest::newRow("PutSysAddress")
            << putSysAddress(1, false, 17) << false << withCrc(hex("0106001C0011")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 06 00 1C 00 11 88 00 |  | 写单个寄存器（06）：地址 28，值 17",
                   "收 | 1 | RTU | 01 06 00 1C 00 11 88 00 | CRC 正确 | 已写寄存器 28：17"};
        QTest::newRow("PutSysAddress moved")
            << putSysAddress(1, true, 17) << false << withCrc(hex("0106001A0011")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 06 00 1A 00 11 68 01 |  | 写单个寄存器（06）：地址 26，值 17",
                   "收 | 1 | RTU | 01 06 00 1A 00 11 68 01 | CRC 正确 | 已写寄存器 26：17"};
        // putSysBaud writes register 0x14 = 20, next to putSysSensor's 21 in the following row.
        QTest::newRow("PutSysBaud")
            << putSysBaud(1, false, 3) << false << withCrc(hex("010600140003")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 06 00 14 00 03 89 CF |  | 写单个寄存器（06）：地址 20，值 3",
                   "收 | 1 | RTU | 01 06 00 14 00 03 89 CF | CRC 正确 | 已写寄存器 20：3"};
        QTest::newRow("PutSysSensor")
            << putSysSensor(1, false, 12) << false << withCrc(hex("01060015000C")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 06 00 15 00 0C 98 0B |  | 写单个寄存器（06）：地址 21，值 12",
                   "收 | 1 | RTU | 01 06 00 15 00 0C 98 0B | CRC 正确 | 已写寄存器 21：12"};
        // A negative value goes out as its 16-bit two's complement: −5 is 0xFFFB.
        QTest::newRow("PutSysAdjAD590")
            << putSysAdjAD590(1, false, -5) << false << withCrc(hex("0106001DFFFB")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 06 00 1D FF FB 19 BF |  | 写单个寄存器（06）：地址 29，值 -5",
                   "收 | 1 | RTU | 01 06 00 1D FF FB 19 BF | CRC 正确 | 已写寄存器 29：-5"};
        // Register 101 is 98 + 3, inside the range 98–105 that GetChnlSensor reads, for channel
        // index 3.
        QTest::newRow("PutChnlSensor")
            << putChnlSensor(1, 3, 13) << false << withCrc(hex("01060065000D")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 06 00 65 00 0D 58 10 |  | 写单个寄存器（06）：地址 101，值 "
                   "13",
                   "收 | 1 | RTU | 01 06 00 65 00 0D 58 10 | CRC 正确 | 已写寄存器 101：13"};
        // −100 is written as 0xFF9C at register 0x86 = 134.
        QTest::newRow("PutECalb")
            << putECalb(1, 2, -100) << false << withCrc(hex("01060086FF9C")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 06 00 86 FF 9C 29 BA |  | 写单个寄存器（06）：地址 134，值 "
                   "-100",
                   "收 | 1 | RTU | 01 06 00 86 FF 9C 29 BA | CRC 正确 | 已写寄存器 134：-100"};
        // Block 0 starts at 0x0102 = 258 with seven registers; 0x0102 and 0x0304 read back as 258
        // and 772.
        QTest::newRow("control block read")
            << controlReadRequest(1, 0) << false
            << withCrc(hex("01030E0102030400FA000AFFEC001E0005")) << false
            << QStringList{"发 | 1 | RTU | 01 03 01 02 00 07 A4 34 |  | 读保持寄存器（03）：起始 "
                           "258，数量 7",
                           "收 | 1 | RTU | 01 03 0E 01 02 03 04 00 FA 00 0A FF EC 00 1E 00 05 0C "
                           "DB | CRC 正确 | 保持寄存器 258–264：258 772 250 10 -20 30 5"};
        // A multiple-register write's reply echoes only start 0x015C = 348 and count 7, so it is
        // named as "已写寄存器 348 起 7 个" without values.
        QTest::newRow("control block write")
            << controlWriteRequest(1, 5, {258, 772, 250, 10, -20, 30, 5}) << false
            << withCrc(hex("0110015C0007")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 10 01 5C 00 07 0E 01 02 03 04 00 FA 00 0A FF EC 00 1E 00 05 "
                   "09 1F |  | 写多个寄存器（10）：起始 348，数量 7，值 258 772 250 10 -20 30 5",
                   "收 | 1 | RTU | 01 10 01 5C 00 07 40 25 | CRC 正确 | 已写寄存器 348 起 7 个"};
        // Eight registers from 0x0200 = 512; the byte count 0x10 = 16 precedes the values, the
        // last being 0xFFFB = −5.
        QTest::newRow("set temperatures")
            << setTemperatureRequest(1, {100, 100, 100, 100, 100, 100, 100, -5}) << false
            << withCrc(hex("011002000008")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 10 02 00 00 08 10 00 64 00 64 00 64 00 64 00 64 00 64 00 64 "
                   "FF FB B5 71 |  | 写多个寄存器（10）：起始 512，数量 8，值 100 100 100 100 100 "
                   "100 100 -5",
                   "收 | 1 | RTU | 01 10 02 00 00 08 C0 77 | CRC 正确 | 已写寄存器 512 起 8 个"};
        // Block 3 reads from 0x01C6 = 454; 0x04B0 = 1200 and 0xFED4 = −300.
        QTest::newRow("alarm block read")
            << alarmReadRequest(1, 3) << false << withCrc(hex("01030604B0FED40032")) << false
            << QStringList{"发 | 1 | RTU | 01 03 01 C6 00 03 E4 0A |  | 读保持寄存器（03）：起始 "
                           "454，数量 3",
                           "收 | 1 | RTU | 01 03 06 04 B0 FE D4 00 32 91 2E | CRC 正确 | "
                           "保持寄存器 454–456：1200 -300 50"};
        // Written with function 10 at 504, where GetModCon reads three registers.
        QTest::newRow("module control write")
            << alarmWriteRequest(1, 8, {1, 2, 3}) << false << withCrc(hex("011001F80003")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 10 01 F8 00 03 06 00 01 00 02 00 03 BA 54 |  | "
                   "写多个寄存器（10）：起始 504，数量 3，值 1 2 3",
                   "收 | 1 | RTU | 01 10 01 F8 00 03 00 05 | CRC 正确 | 已写寄存器 504 起 3 个"};
        // The reply 0xFF9C is shown signed as −100.
        QTest::newRow("register read")
            << registerReadRequest(1, 28) << false << withCrc(hex("010302FF9C")) << false
            << QStringList{"发 | 1 | RTU | 01 03 00 1C 00 01 45 CC |  | 读保持寄存器（03）：起始 "
                           "28，数量 1",
                           "收 | 1 | RTU | 01 03 02 FF 9C F9 DD | CRC 正确 | 保持寄存器 28：-100"};
        // A one-register write still uses function 10 with count 1, unlike the console's 06 writes
        // above.
        QTest::newRow("register write")
            << registerWriteRequest(1, 28, 100) << false << withCrc(hex("0110001C0001")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 10 00 1C 00 01 02 00 64 A5 E7 |  | 写多个寄存器（10）：起始 "
                   "28，数量 1，值 100",
                   "收 | 1 | RTU | 01 10 00 1C 00 01 C0 0F | CRC 正确 | 已写寄存器 28 起 1 个"};
        // One coil at 5; the reply byte 0x00 reads as 0.
        QTest::newRow("coil read")
            << coilReadRequest(1, 5) << false << withCrc(hex("01010100")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 01 00 05 00 01 ED CB |  | 读线圈（01）：起始 5，数量 1",
                   "收 | 1 | RTU | 01 01 01 00 51 88 | CRC 正确 | 线圈 5：0"};
        QTest::newRow("coil write")
            << coilWriteRequest(1, 5, true) << false << withCrc(hex("01050005FF00")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 05 00 05 FF 00 9C 3B |  | 写单个线圈（05）：地址 5，值 "
                   "FF00（开）",
                   "收 | 1 | RTU | 01 05 00 05 FF 00 9C 3B | CRC 正确 | 已写线圈 5：FF00（开）"};

        // Refusals, by code: said at once; a refusal ends the exchange.
        QTest::newRow("exception 01")
            << getSys(1, 2) << false << withCrc(hex("018301")) << true
            << QStringList{
                   "发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 18，数量 "
                   "10",
                   "收 | 1 | RTU | 01 83 01 80 F0 | CRC 正确 | 模块拒绝：非法功能（异常码 01）"};
        // As in every refusal row here, the time-out is run yet only two rows result: the refusal
        // already ended the exchange.
        QTest::newRow("exception 02")
            << getSys(1, 2) << false << withCrc(hex("018302")) << true
            << QStringList{
                   "发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 18，数量 "
                   "10",
                   "收 | 1 | RTU | 01 83 02 C0 F1 | CRC 正确 | 模块拒绝：非法数据地址（异常码 "
                   "02）"};
        // Function 0x83 is the read function 03 with its high bit set, which is what makes the
        // frame a refusal of this request.
        QTest::newRow("exception 03")
            << getSys(1, 2) << false << withCrc(hex("018303")) << true
            << QStringList{
                   "发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 18，数量 "
                   "10",
                   "收 | 1 | RTU | 01 83 03 01 31 | CRC 正确 | 模块拒绝：非法数据值（异常码 03）"};
        // Code 04 is named "从站设备故障", the same text the alarm window shows in tst_refusals.
        QTest::newRow("exception 04")
            << getSys(1, 2) << false << withCrc(hex("018304")) << true
            << QStringList{
                   "发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 18，数量 "
                   "10",
                   "收 | 1 | RTU | 01 83 04 40 F3 | CRC 正确 | 模块拒绝：从站设备故障（异常码 "
                   "04）"};
        // Every refusal row carries "CRC 正确" in the check column, because each arrives through
        // withCrc.
        QTest::newRow("exception 05")
            << getSys(1, 2) << false << withCrc(hex("018305")) << true
            << QStringList{
                   "发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 "
                   "18，数量 10",
                   "收 | 1 | RTU | 01 83 05 81 33 | CRC 正确 | 模块拒绝：确认（异常码 05）"};
        // Code 06 is the one the simulated line's exception fault gives in tst_refusals.
        QTest::newRow("exception 06")
            << getSys(1, 2) << false << withCrc(hex("018306")) << true
            << QStringList{
                   "发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 18，数量 "
                   "10",
                   "收 | 1 | RTU | 01 83 06 C1 32 | CRC 正确 | 模块拒绝：从站设备忙（异常码 06）"};
        // Code 08 is named even though code 07 falls to the unnamed text below.
        QTest::newRow("exception 08")
            << getSys(1, 2) << false << withCrc(hex("018308")) << true
            << QStringList{"发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 "
                           "18，数量 10",
                           "收 | 1 | RTU | 01 83 08 40 F6 | CRC 正确 | "
                           "模块拒绝：存储奇偶性差错（异常码 08）"};
        // Code 0A has its own name, apart from 0B in the next row.
        QTest::newRow("exception 0A")
            << getSys(1, 2) << false << withCrc(hex("01830A")) << true
            << QStringList{"发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 "
                           "18，数量 10",
                           "收 | 1 | RTU | 01 83 0A C1 37 | CRC 正确 | "
                           "模块拒绝：网关路径不可用（异常码 0A）"};
        // The byte after the code is the CRC's first byte, kept in the Bytes column.
        QTest::newRow("exception 0B")
            << getSys(1, 2) << false << withCrc(hex("01830B")) << true
            << QStringList{"发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 "
                           "18，数量 10",
                           "收 | 1 | RTU | 01 83 0B 00 F7 | CRC 正确 | "
                           "模块拒绝：网关目标设备无响应（异常码 0B）"};
        // Code 07 has no name of its own and gets the "未知异常" text while still showing its number.
        QTest::newRow("exception 07")
            << getSys(1, 2) << false << withCrc(hex("018307")) << true
            << QStringList{
                   "发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 18，数量 "
                   "10",
                   "收 | 1 | RTU | 01 83 07 00 F2 | CRC 正确 | 模块拒绝：未知异常（异常码 07）"};

        // Something that only looks like a refusal is not one.
        QTest::newRow("damaged refusal")
            << getSys(1, 2) << false << hex("0183020000") << true
            << QStringList{"发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 "
                           "18，数量 10",
                           "收 | 1 | RTU | 01 83 02 00 00 |  | 超时，已收 5 字节"};
        // 0x81 answers function 01, not the 03 that was sent, so it is no refusal: the exchange
        // runs to its time-out and the row reports 5 bytes received with no check text.
        QTest::newRow("refusal of another function")
            << getSys(1, 2) << false << withCrc(hex("018102")) << true
            << QStringList{"发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 "
                           "18，数量 10",
                           "收 | 1 | RTU | 01 81 02 C1 91 |  | 超时，已收 5 字节"};
        // From address 2 while module 1 was asked, so it too ends only by the time-out.
        QTest::newRow("refusal from another slave")
            << getSys(1, 2) << false << withCrc(hex("028302")) << true
            << QStringList{"发 | 1 | RTU | 01 03 00 12 00 0A 65 C8 |  | 读保持寄存器（03）：起始 "
                           "18，数量 10",
                           "收 | 1 | RTU | 02 83 02 30 F1 |  | 超时，已收 5 字节"};
        // A refusal answers the request: a byte more makes no reply of it.
        QTest::newRow("refusal and a byte more")
            << coilReadRequest(1, 5) << false << withCrc(hex("018102")) + hex("FF") << false
            << QStringList{
                   "发 | 1 | RTU | 01 01 00 05 00 01 ED CB |  | 读线圈（01）：起始 5，数量 1",
                   "收 | 1 | RTU | 01 81 02 C1 91 | CRC 正确 | 模块拒绝：非法数据地址（异常码 "
                   "02）"};
        // Damaged replies are shown, not read.
        QTest::newRow("damaged reply")
            << getPOutTime(1) << false << hex("01030200057848") << false
            << QStringList{"发 | 1 | RTU | 01 03 00 72 00 01 24 11 |  | 读保持寄存器（03）：起始 "
                           "114，数量 1",
                           "收 | 1 | RTU | 01 03 02 00 05 78 48 | CRC 错误 | 校验错误，未解读"};
        // ASCII frames as their characters.
        QTest::newRow("ASCII")
            << getSys(1, 2) << true
            << asciiFrame(hex("01031407D10003001C07D8000200080005000D00010000")) << false
            << QStringList{
                   "发 | 1 | ASCII | :01030012000AE0<CR><LF> |  | 读保持寄存器（03）：起始 "
                   "18，数量 10",
                   "收 | 1 | ASCII | :01031407D10003001C07D8000200080005000D00010000F5<CR><LF> | "
                   "LRC 正确 | 保持寄存器 18–27：2001 3 28 2008 2 8 5 13 1 0"};
        // Address 17 goes out as "11" in the ASCII frame, and the Address column shows it in
        // decimal.
        QTest::newRow("ASCII identification")
            << getDeviceID(17) << true << asciiFrame(hex("111110434345515258353630304D564C4D0200"))
            << false
            << QStringList{"发 | 17 | ASCII | :1111DE<CR><LF> |  | 报告从站标识（11）",
                           "收 | 17 | ASCII | :111110434345515258353630304D564C4D0200FF<CR><LF> | "
                           "LRC 正确 | 从站标识：CCEQRX5600MVLM 02 00"};
        // The refusal ends the exchange on an ASCII line as on RTU; its check column says LRC
        // rather than CRC.
        QTest::newRow("ASCII refusal")
            << getSys(1, 2) << true << asciiFrame(hex("018302")) << true
            << QStringList{"发 | 1 | ASCII | :01030012000AE0<CR><LF> |  | 读保持寄存器（03）：起始 "
                           "18，数量 10",
                           "收 | 1 | ASCII | :0183027A<CR><LF> | LRC 正确 | "
                           "模块拒绝：非法数据地址（异常码 02）"};
        // The trailing LRC F4 does not match the frame, so the reply is shown but not read.
        QTest::newRow("ASCII damaged")
            << getPOutTime(1) << true << QByteArray(":0103020005F4\r\n") << false
            << QStringList{"发 | 1 | ASCII | :01030072000189<CR><LF> |  | 读保持寄存器（03）：起始 "
                           "114，数量 1",
                           "收 | 1 | ASCII | :0103020005F4<CR><LF> | LRC 错误 | 校验错误，未解读"};
        // Without the leading colon the characters still form a row under the ASCII line, marked
        // "LRC 错误" and not read.
        QTest::newRow("ASCII without its colon")
            << getPOutTime(1) << true << QByteArray("00103020005F5\r\n") << false
            << QStringList{"发 | 1 | ASCII | :01030072000189<CR><LF> |  | 读保持寄存器（03）：起始 "
                           "114，数量 1",
                           "收 | 1 | ASCII | 00103020005F5<CR><LF> | LRC 错误 | 校验错误，未解读"};
        // Time-outs, with what had come of the reply.
        QTest::newRow("time-out with part of a reply")
            << getData(1, 3) << false << hex("01031800DBFFCE") << true
            << QStringList{"发 | 1 | RTU | 01 03 00 00 00 0C 45 CF |  | 读保持寄存器（03）：起始 "
                           "0，数量 12",
                           "收 | 1 | RTU | 01 03 18 00 DB FF CE |  | 超时，已收 7 字节"};
        // With nothing received the Bytes column is empty and the count is 0.
        QTest::newRow("time-out, nothing came")
            << getDeviceID(1) << false << QByteArray() << true
            << QStringList{"发 | 1 | RTU | 01 11 C0 2C |  | 报告从站标识（11）",
                           "收 | 1 | RTU |  |  | 超时，已收 0 字节"};
        // Good replies the console routes to "无此功能号".
        QTest::newRow("unknown function")
            << getPOutTime(1) << false << withCrc(hex("0141000000")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 03 00 72 00 01 24 11 |  | 读保持寄存器（03）：起始 114，数量 "
                   "1",
                   "收 | 1 | RTU | 01 41 00 00 00 0D FC | CRC 正确 | 功能码 41：数据 00 00 00"};
        // A refusal should carry a single code byte; this one has two more, so with a good CRC it
        // is named as an exception reply of the wrong length.
        QTest::newRow("exception of the wrong length")
            << getPOutTime(1) << false << withCrc(hex("0183020000")) << false
            << QStringList{
                   "发 | 1 | RTU | 01 03 00 72 00 01 24 11 |  | 读保持寄存器（03）：起始 114，数量 "
                   "1",
                   "收 | 1 | RTU | 01 83 02 00 00 91 84 | CRC 正确 | 异常应答（83），长度不符"};
    }
    // Uses the master's own reception rule (Recorded(true)) so frames that do not belong to the
    // request are listed one by one and left unused.
    void staleFramesAreListedWithWhyAndNeverRead() {
        // The master's own rule: module 1's value 114 is asked for; module 2's
        // reply and module 1's echo of a coil write come first.
        Recorded r(true);
        // send() reports whether the request went out; every later row depends on it having done
        // so.
        QVERIFY(r.master.send(getPOutTime(1), false).ok);
        // Two whole frames in a single read: the recorder lists them as two rows, rows 1 and 2,
        // before the real reply.
        r.port().receive(withCrc(hex("0203020009")) + withCrc(hex("01050005FF00")));
        r.port().receive(withCrc(hex("0103020005")));
        r.log.flush();
        // The request, the two stale frames and the reply: four rows.
        QCOMPARE(r.log.rowCount(), 4);
        auto cells = [&r](int row) {
            return QStringList{
                r.log.text(row, TrafficLog::Direction), r.log.text(row, TrafficLog::Address),
                r.log.text(row, TrafficLog::Check), r.log.text(row, TrafficLog::Meaning)};
        };
        // Module 2's frame is listed under address 2 with the reason first, then what it would
        // have meant.
        QCOMPARE(cells(1), (QStringList{"收", "2", "CRC 正确", "地址不符，未采用：保持寄存器：9"}));
        // Same address but function 05 against the 03 asked for, so it is named with "功能码不符".
        QCOMPARE(cells(2), (QStringList{"收", "1", "CRC 正确",
                                        "功能码不符，未采用：已写线圈 5：FF00（开）"}));
        // The matching reply is still read after the two stale ones.
        QCOMPARE(cells(3), (QStringList{"收", "1", "CRC 正确", "保持寄存器 114：5"}));
        // Only the two stale frames are marked as errors.
        QCOMPARE(r.errors(), (QList<bool>{false, true, true, false}));
        // The log keeps the stale frame's exact bytes, CRC included.
        QCOMPARE(r.log.bytes(1), withCrc(hex("0203020009")));
        // Listed under the module that sent it.
        QVERIFY(r.log.addresses().contains(2));
    }

    // Sends the row's request, feeds its bytes, moves to the time-out only when asked, then
    // compares all rows.
    void framesAreDescribed() {
        QFETCH(Request, request);
        QFETCH(bool, ascii);
        QFETCH(QByteArray, arriving);
        QFETCH(bool, timeOut);
        QFETCH(QStringList, rows);
        Recorded r;
        QVERIFY(r.master.send(request, ascii).ok);
        // An empty `arriving` feeds nothing, which the "time-out, nothing came" row relies on.
        if (!arriving.isEmpty())
            r.port().receive(arriving);
        if (timeOut)
            r.timeOut();
        QCOMPARE(r.rows(), rows);
    }

    // Row times come from the FakeClock moved by hand here, not from the line time that timeOut()
    // moves.
    void eachRowHasItsTimeGapAndLine() {
        Recorded r;
        r.master.send(getPOutTime(1), false);
        // The reply is stamped 25 ms after the request, the second request another 275 ms later.
        r.clock.time = r.clock.time.addMSecs(25);
        r.port().receive(withCrc(hex("0103020005")));
        r.clock.time = r.clock.time.addMSecs(275);
        r.master.send(getPOutTime(1), false);
        r.log.flush();
        // Request, reply and the second request; the second exchange has no reply yet.
        QCOMPARE(r.log.rowCount(), 3);
        QCOMPARE(r.log.text(0, TrafficLog::Time), QStringLiteral("09:05:07.000"));
        QCOMPARE(r.log.text(1, TrafficLog::Time), QStringLiteral("09:05:07.025"));
        // 25 + 275 = 300 ms after the first row.
        QCOMPARE(r.log.text(2, TrafficLog::Time), QStringLiteral("09:05:07.300"));
        // The third argument asks for the long form with the date in front of the same time.
        QCOMPARE(r.log.text(1, TrafficLog::Time, true), QStringLiteral("2026-12-12 09:05:07.025"));
        // The first row has nothing before it, so its gap is empty.
        QCOMPARE(r.log.text(0, TrafficLog::Gap), QString());
        QCOMPARE(r.log.text(1, TrafficLog::Gap), QStringLiteral("25"));
        // The gap is measured from the previous row, not the first: 300 − 25 = 275.
        QCOMPARE(r.log.text(2, TrafficLog::Gap), QStringLiteral("275"));
        // Every row, sent or received, names the same owner and port.
        for (int row = 0; row < 3; ++row)
            QCOMPARE(r.log.text(row, TrafficLog::Line), QStringLiteral("控制台 COM1"));
    }

    // Two masters on one fake factory, both watched by a single recorder into one log.
    void eachMasterIsNamedByItsOwnerAndPort() {
        FakePorts ports;
        FakeClock clock;
        TrafficLog log;
        TrafficRecorder recorder(log, clock);
        Master control(ports.factory);
        Master alarm(ports.factory);
        control.configure(QStringLiteral("COM2"), QStringLiteral("9600,N,8,1"));
        alarm.configure(QStringLiteral("COM3"), QStringLiteral("9600,N,8,1"));
        recorder.watch(control, QStringLiteral("控制参数"));
        recorder.watch(alarm, QStringLiteral("报警参数"));
        // Rows follow the order in which the masters report, one per send here.
        control.send(controlReadRequest(1, 0), false);
        alarm.send(registerReadRequest(1, 28), false);
        log.flush();
        QCOMPARE(log.rowCount(), 2);
        // The Line column joins each owner's name with its own port.
        QCOMPARE(log.text(0, TrafficLog::Line), QStringLiteral("控制参数 COM2"));
        QCOMPARE(log.text(1, TrafficLog::Line), QStringLiteral("报警参数 COM3"));
    }

    // Bytes that arrive with no request in flight are still listed.
    void bytesThatNoRequestAskedForAreListed() {
        Recorded r;
        // No request is sent, so the port is opened here directly before bytes are fed.
        r.port().open();
        r.port().receive(hex("0103"));
        // No address and no meaning beyond the count, since no request exists to match against.
        QCOMPARE(r.rows(), QStringList{"收 |  | RTU | 01 03 |  | 无请求：收到 2 字节"});
        QCOMPARE(r.errors(), QList<bool>{true});
    }

    // Bytes left over after an exchange are listed only when the next request goes out, just
    // before that request's row.
    void bytesThatMakeNoReplyAreListedWhenTheNextRequestGoesOut_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QStringList>("rows");
        // Both sends are the same request, so this text opens and closes each expected list.
        const QString sent = QStringLiteral(
            "发 | 1 | RTU | 01 03 00 72 00 01 24 11 |  | 读保持寄存器（03）：起始 114，数量 1");
        // The reply is taken whole and FF 00 is left over: a row of 2 bytes.
        QTest::newRow("after the reply")
            << QByteArrayList{withCrc(hex("0103020005")), hex("FF00")}
            << QStringList{sent,
                           "收 | 1 | RTU | 01 03 02 00 05 78 47 | CRC 正确 | 保持寄存器 114：5",
                           "收 | 1 | RTU | FF 00 |  | 未成应答的 2 字节，发下一请求时丢弃", sent};
        // Three bytes that never make a whole reply are listed the same way, with no reply row
        // before them.
        QTest::newRow("a reply cut short")
            << QByteArrayList{hex("010302")}
            << QStringList{sent, "收 | 1 | RTU | 01 03 02 |  | 未成应答的 3 字节，发下一请求时丢弃",
                           sent};
        // With nothing left over no row is added between the two requests.
        QTest::newRow("nothing") << QByteArrayList{} << QStringList{sent, sent};
    }
    // With no timer running, only the second send ends the first exchange, which is when any
    // leftover bytes are written out.
    void bytesThatMakeNoReplyAreListedWhenTheNextRequestGoesOut() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QStringList, rows);
        Recorded r;
        r.master.setTimeout(0); // as in the parameter windows
        r.master.send(getPOutTime(1), false);
        for (const QByteArray& piece : pieces)
            r.port().receive(piece);
        r.master.send(getPOutTime(1), false);
        QCOMPARE(r.rows(), rows);
    }

    // Bytes that arrive after a time-out belong to no exchange and are listed at the next send.
    void bytesAfterTheTimeOutAreListedToo() {
        Recorded r;
        r.master.send(getPOutTime(1), false);
        r.port().receive(hex("0103"));
        r.timeOut();
        r.port().receive(hex("020005")); // late, and not a reply on their own
        r.master.send(getPOutTime(1), false);
        const QStringList rows = r.rows();
        // The request, the time-out with 2 bytes, the 3 late bytes, and the second request.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[1], QStringLiteral("收 | 1 | RTU | 01 03 |  | 超时，已收 2 字节"));
        QCOMPARE(rows[2], QStringLiteral(
                              "收 | 1 | RTU | 02 00 05 |  | 未成应答的 3 字节，发下一请求时丢弃"));
    }

    // A port that fails while a request is in flight is listed as a row of its own.
    void aPortThatFailsIsListed() {
        Recorded r;
        r.master.send(getDeviceID(1), false);
        r.port().loseDevice(QStringLiteral("Input/output error"));
        const QStringList rows = r.rows();
        QCOMPARE(rows.size(), 2);
        // No direction or address: the row holds only the port name and the error text the port
        // gave.
        QCOMPARE(rows[1], QStringLiteral(" |  | RTU |  |  | 串口COM1已断开: Input/output error"));
        // The failure is marked as an error, the request before it not.
        QCOMPARE(r.errors(), (QList<bool>{false, true}));
    }

    // The error flag per row for the same request, getPOutTime, under each outcome.
    void rowsThatWentWrongAreMarked_data() {
        QTest::addColumn<QByteArray>("arriving");
        QTest::addColumn<bool>("timeOut");
        QTest::addColumn<QList<bool>>("errors");
        QTest::newRow("good reply")
            << withCrc(hex("0103020005")) << false << QList<bool>{false, false};
        QTest::newRow("damaged reply")
            << hex("01030200057848") << false << QList<bool>{false, true};
        // A refusal ends the exchange: no time-out follows it.
        QTest::newRow("refusal") << withCrc(hex("018302")) << true << QList<bool>{false, true};
        QTest::newRow("no reply") << QByteArray() << true << QList<bool>{false, true};
        QTest::newRow("exception of the wrong length")
            << withCrc(hex("0183020000")) << false << QList<bool>{false, true};
        // A good reply with an unknown function is not marked, unlike the exception of the wrong
        // length above it.
        QTest::newRow("unknown function")
            << withCrc(hex("0141000000")) << false << QList<bool>{false, false};
    }
    // Same steps as framesAreDescribed, but only the error flags are compared.
    void rowsThatWentWrongAreMarked() {
        QFETCH(QByteArray, arriving);
        QFETCH(bool, timeOut);
        QFETCH(QList<bool>, errors);
        Recorded r;
        r.master.send(getPOutTime(1), false);
        if (!arriving.isEmpty())
            r.port().receive(arriving);
        if (timeOut)
            r.timeOut();
        QCOMPARE(r.errors(), errors);
    }

    void aModbusTcpLineShowsItsHeader() {
        FakePorts ports;
        ports.modbusTcp = true;
        FakeClock clock;
        TrafficLog log;
        TrafficRecorder recorder(log, clock);
        Master master(ports.factory);
        master.configure(QStringLiteral("mbtcp://h:502"), QStringLiteral("9600,N,8,1"));
        recorder.watch(master, QStringLiteral("控制台"));
        master.send(getPOutTime(1), false);
        // Transaction 0009 does not match the request's 0001, so it is listed as a mismatch; its
        // length field 0003 covers unit, function and code, and 6 header bytes + 3 = 9 bytes
        // received.
        ports.port().receive(hex("000900000003 0183 02")); // another transaction's refusal
        // Transaction 0001 matches; length 0005 covers 01 03 02 00 05, read as register 114 = 5.
        ports.port().receive(hex("000100000005 0103 02 0005"));
        log.flush();
        // The request, the mismatched frame and the matching reply.
        QCOMPARE(log.rowCount(), 3);
        QCOMPARE(log.text(0, TrafficLog::Protocol), QStringLiteral("TCP"));
        // Six header bytes (transaction 0001, protocol 0000, length 0006), then unit 01 and the
        // five PDU bytes, with no CRC on a TCP line.
        QCOMPARE(log.text(0, TrafficLog::Bytes),
                 QStringLiteral("00 01 00 00 00 06 01 03 00 72 00 01"));
        QCOMPARE(log.text(1, TrafficLog::Meaning), QStringLiteral("事务号不符：收到 9 字节"));
        // The check column names the MBAP header in place of CRC or LRC.
        QCOMPARE(log.text(2, TrafficLog::Check), QStringLiteral("MBAP 正确"));
        QCOMPARE(log.text(2, TrafficLog::Meaning), QStringLiteral("保持寄存器 114：5"));
    }
};

// Runs the test object under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TrafficRecorderTest)
#include "tst_trafficrecorder.moc"
