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
// test's hands: the program keeps that time, so its ticks, the replies and
// the reply time-outs all come as the test moves it. The console is driven
// through its window, found by objectName, as the user drives it.
struct AppFixture {
    sim::ManualScheduler scheduler;
    sim::SimBus bus{scheduler};
    PortFactory ports = simulatedPorts(bus);
    ScriptedPrompts prompts;
    FakeClock clock;
    Application app{prompts, clock, ports, PortSource{availableSerialPorts, ports.offered()}};
    ConsoleController& console = app.console();
    ConsoleWindow& window = app.consoleView();

    // Requests the console has sent.
    quint64 consoleSent = 0;

    explicit AppFixture(bool demoModules = true) {
        if (demoModules)
            sim::addDemoModules(bus);
        list(QStringLiteral("ComPort"))->setCurrentText(sim::simulatedBusPortName());
        QObject::connect(&console.master(), &Master::sent, &console.master(),
                         [this] { ++consoleSent; });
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
    // "运 行".
    void start() { button(QStringLiteral("Start"))->click(); }
    // Run on a typed address.
    void run(int address, bool ascii = false) {
        box(QStringLiteral("Address"))->setText(QString::number(address));
        list(QStringLiteral("Protocol"))->setCurrentIndex(ascii ? 1 : 0);
        start();
    }
    // Time up to the console's next request (not more than 10 s).
    void nextRequest() {
        const quint64 target = consoleSent + 1;
        const sim::Micros limit = scheduler.now() + sim::millis(10000);
        while (consoleSent < target) {
            const sim::Micros next = scheduler.nextDue();
            if (next < 0 || next > limit) {
                qWarning("the console sent nothing");
                return;
            }
            scheduler.advanceTo(next);
        }
    }
    // `n` polling ticks, each with time for its reply.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            nextRequest();
            settle();
        }
    }
    // A full scan; a probe that gets no answer ends in the reply time-out.
    void scan() {
        button(QStringLiteral("Command5"))->click();
        while (console.isScanning())
            scheduler.advanceMs(console.scanInterval());
    }
    // A parameter window's read-all sequence to its end.
    void readAll(const ParameterWindowController& w) {
        while (w.readingAll())
            scheduler.advanceMs(w.readAllInterval());
        settle();
    }
    template <typename T> T* child(QWidget& w, const QString& name) {
        T* c = w.findChild<T*>(name);
        if (!c)
            qFatal("%s has no %s", qPrintable(w.objectName()), qPrintable(name));
        return c;
    }
};

} // namespace qrx::test
