#pragma once

#include "model/controlparameters.h"

#include <QByteArray>
#include <QString>
#include <QTest>

namespace qrx::test {

// Control parameter files (*.CON) that cannot be restored, each with the one
// message it brings: the rows of a QTest table, shared by the tests of the
// file and of the window that restores it. Columns: "bytes", the file (or
// "<none>" for no file at all), and "message", in which %1 is the path.
inline void addUnusableControlFiles() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QByteArray eighty;
    for (int i = 0; i < 80; ++i)
        eighty += "1  ";
    QByteArray badAt20;
    for (int i = 0; i < 81; ++i)
        badAt20 += (i == 23 ? QByteArray("abc") : QByteArray::number(i)) + " ";
    QByteArray wrongPlaceholder = "InSel";
    for (int i = 1; i < 81; ++i)
        wrongPlaceholder += " 0";
    QByteArray setTemperature70000;
    for (int i = 0; i < 81; ++i)
        setTemperature70000 += (i == 2 * 9 + FieldSetVal ? QByteArray("70000") : "1") + " ";

    QTest::newRow("missing") << QByteArray("<none>") << "文件：%1不存在";
    QTest::newRow("out of range") << setTemperature70000
                                  << "文件%1未恢复：通道2的设置温度“70000”超出-32768～32767";
    QTest::newRow("empty") << QByteArray() << "文件%1只有0个值，需要81个";
    QTest::newRow("80 values") << eighty << "文件%1只有80个值，需要81个";
    QTest::newRow("not a number") << badAt20 << "文件%1未恢复：通道2的系数D0“abc”不是数字";
    QTest::newRow("another row's placeholder")
        << wrongPlaceholder << "文件%1未恢复：通道0的启动顺序“InSel”不是数字";
    QTest::newRow("binary") << QByteArray("1 2 3\0\x01\x02", 8)
                            << "文件%1不是参数文件（含有二进制数据）";
}

} // namespace qrx::test
