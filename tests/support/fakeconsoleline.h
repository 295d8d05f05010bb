#pragma once

#include "ui/parameterwindow.h"

namespace qrx::test {

// The console as a parameter window sees it: the port and settings it names,
// and how often it took the line back.
class FakeConsoleLine final : public ConsoleLine {
public:
    explicit FakeConsoleLine(QString portName = QStringLiteral("COM1"))
        : name(std::move(portName)) {}
    QString portName() const override { return name; }
    QString portSettings() const override { return settings; }
    void takeLineBack() override { ++takeBacks; }

    QString name;
    QString settings = QStringLiteral("9600,N,8,1");
    int takeBacks = 0;
};

} // namespace qrx::test
