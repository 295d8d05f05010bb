#pragma once

#include "app/application.h"
#include "sim/demobus.h"
#include "sim/simserialport.h"
#include "tests/support/fakeclock.h"
#include "tests/support/scriptedprompts.h"
#include "transport/portfactory.h"
#include "views/consolewindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace qrx::test {

// The port factory of the program: the simulated bus by its names, any other
// name a serial port.
inline PortFactory simulatedPorts(sim::SimBus& bus) {
    PortFactory ports;
    sim::addSimulatedBus(ports, bus);
    return ports;
}

// The whole program on the simulated line, with the line's time in the
// test's hands: every request is answered when the test advances the time.
// The console is driven through its window, found by objectName, as the user
// drives it; the timers' ticks and the reply time-out through the controller.
struct AppFixture {
    sim::ManualScheduler scheduler;
    sim::SimBus bus{scheduler};
    PortFactory ports = simulatedPorts(bus);
    ScriptedPrompts prompts;
    FakeClock clock;
    Application app{prompts, clock, ports, PortSource{availableSerialPorts, ports.offered()}};
    ConsoleController& console = app.console();
    ConsoleWindow& window = app.consoleView();

    explicit AppFixture(bool demoModules = true) {
        if (demoModules)
            sim::addDemoModules(bus);
        list(QStringLiteral("ComPort"))->setCurrentText(sim::simulatedBusPortName());
    }

    // The console's widgets by objectName.
    template <typename T = QWidget> T* widget(const QString& name) {
        T* w = window.findChild<T*>(name);
        if (!w)
            qFatal("the console has no %s", qPrintable(name));
        return w;
    }
    QLineEdit* box(const QString& name) { return widget<QLineEdit>(name); }
    QComboBox* list(const QString& name) { return widget<QComboBox>(name); }
    QPushButton* button(const QString& name) { return widget<QPushButton>(name); }
    // The text a box shows, an edit box or a read-only value box alike.
    QString text(const QString& name) { return widget(name)->property("text").toString(); }

    // Long enough for any reply at 9600 baud to cross the line.
    void settle() { scheduler.advanceMs(120); }
    // "运 行", the ticks then driven by the test.
    void start() {
        button(QStringLiteral("Start"))->click();
        console.pollTimer().stop();
    }
    // Run on a typed address.
    void run(int address, bool ascii = false) {
        box(QStringLiteral("Address"))->setText(QString::number(address));
        list(QStringLiteral("Protocol"))->setCurrentIndex(ascii ? 1 : 0);
        start();
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            console.pollTick();
            settle();
        }
    }
    // A full scan; a probe that gets no answer ends in the reply time-out,
    // expired here once the line has had time to answer.
    void scan() {
        button(QStringLiteral("Command5"))->click();
        console.scanTimer().stop();
        for (int t = 1; t <= 513; ++t) {
            console.scanTick();
            if (t <= 2 || t == 513)
                continue; // ticks 1 and 2 concern address 0; tick 513 ends the scan
            settle();
            console.master().expireTimeout();
        }
    }
    template <typename T> T* child(QWidget& w, const QString& name) {
        T* c = w.findChild<T*>(name);
        if (!c)
            qFatal("%s has no %s", qPrintable(w.objectName()), qPrintable(name));
        return c;
    }
};

} // namespace qrx::test
