#include "model/systemparameters.h"

#include "protocol/numbers.h"

namespace qrx {

namespace {

ListChoice choice(int code, int entries) {
    ListChoice c;
    c.rawCode = code;
    c.index = code < entries ? code : -1;
    return c;
}

int bitOf(int value, int n) {
    return (value >> n) & 1;
}

// A yes/no list for one bit: index 1 sets it, index 0 clears it, no selection
// leaves it. Returns whether the list had a selection.
bool applyBit(int listIndex, int bitNumber, quint8& byte) {
    if (listIndex == 1) {
        byte |= quint8(1u << bitNumber);
        return true;
    }
    if (listIndex == 0) {
        byte &= quint8(~(1u << bitNumber));
        return true;
    }
    return false;
}

} // namespace

SysView sysViewFor(const ModuleValues& m) {
    SysView v;
    v.series = QString::number(m.SysSeries);
    const int s = m.SysSensorByte;
    const int b = m.SysBaudByte;
    v.sysSensor = choice(s & 15, 16);
    v.separate = choice(bitOf(s, 4), 2);
    v.comp = choice(bitOf(s, 6), 2);
    v.filter = choice(bitOf(s, 7), 2);
    v.request = choice(bitOf(b, 6), 2);
    v.outByte = choice(bitOf(b, 5), 2);
    v.protocolSel = choice((b >> 3) & 3, 2);
    v.baud = choice(b & 7, 6);
    // The year and the hour carry the blank of a positive number's sign.
    v.madeDate = QStringLiteral(" %1-%2-%3").arg(m.SysYear).arg(m.SysMonth).arg(m.SysDay);
    v.madeTime = QStringLiteral(" %1:%2").arg(m.SysHour).arg(m.SysMinute);
    v.address = QString::number(m.SysAddress);
    v.adjAD590 = QString::number(m.SysAdjAD590);
    v.channelSensorsEnabled = bitOf(s, 4) == 1;
    return v;
}

SysChange changeParameter(const SysEdits& e, const ModuleValues& m) {
    SysChange c;
    const auto address = parseWhole(e.address, 0, 255);
    if (!address) {
        c.error = QStringLiteral("软地址必须是0到255之间的整数");
        return c;
    }
    const auto adj = parseDecimal(e.adjAD590);
    if (!adj) {
        c.error = QStringLiteral("冷校准必须是-128到127之间的整数");
        return c;
    }

    quint8 sensor = m.SysSensorByte;
    if (e.sysSensor >= 0) {
        sensor = quint8((sensor & 0xF0) | (e.sysSensor & 15));
        c.sensorChanged = true;
    }
    // A bit whose list says "No"/"Yes" as it already is counts as a change
    // only when clearing it; setting it always does.
    for (auto [index, bitNumber] : {std::pair{e.separate, 4}, {e.comp, 6}, {e.filter, 7}}) {
        if (index == 1 || (index == 0 && bitOf(sensor, bitNumber)))
            c.sensorChanged |= applyBit(index, bitNumber, sensor);
    }
    c.sensorByte = sensor;

    quint8 baud = m.SysBaudByte;
    if (e.baud >= 0) {
        baud = quint8((baud & ~7) | (e.baud & 7));
        c.baudChanged = true;
    }
    for (auto [index, bitNumber] : {std::pair{e.outByte, 5}, {e.request, 6}})
        c.baudChanged |= applyBit(index, bitNumber, baud);
    if (e.protocolSel >= 0) {
        baud = quint8((baud & ~0x18) | ((e.protocolSel & 3) << 3));
        c.baudChanged = true;
    }
    c.baudByte = baud;

    c.address = quint8(*address);
    c.addressChanged = c.address != m.SysAddress;

    // Whole number first; a new value must lie in the range a module holds
    // (-128..127), the value it shows stays as it is.
    const double whole = roundHalfEven(*adj);
    c.adjAD590 = m.SysAdjAD590;
    if (whole != double(m.SysAdjAD590)) {
        if (whole < -128 || whole > 127) {
            c = SysChange();
            c.error = QStringLiteral("冷校准必须是-128到127之间的整数");
            return c;
        }
        c.adjAD590 = qint16(whole);
        c.adjChanged = true;
    }
    return c;
}

void applyChange(const SysChange& c, ModuleValues& m) {
    m.SysSensorByte = c.sensorByte;
    m.SysBaudByte = c.baudByte;
    m.SysAddress = c.address;
    m.SysAdjAD590 = c.adjAD590;
}

} // namespace qrx
