#pragma once

// The whole program on a simulated line whose time the test holds: the
// console keeps that time, so its polling ticks and reply time-outs come at
// their moments as the test moves it; an hour of polling runs in minutes and
// every run is the same for the same seed. The test drives the console's controller; the
// windows show what it reports.
#include "app/application.h"
#include "sim/simbus.h"
#include "sim/simserialport.h"
#include "tests/reliability/simclock.h"
#include "tests/support/scriptedprompts.h"
#include "transport/portfactory.h"
#include "views/consolewindow.h"

#include "views/valuebox.h"
#include <QCoreApplication>

#include <QLineEdit>

namespace qrx::test {

struct SoakLine {
    sim::ManualScheduler scheduler;
    sim::SimBus bus{scheduler};
    PortFactory ports = portsOn(bus);
    ScriptedPrompts prompts;
    SimClock clock{scheduler};
    Application app{prompts, clock, ports, PortSource{{}, {sim::simulatedBusPortName()}}};
    ConsoleController& console = app.console();
    ConsoleWindow& window = app.consoleView();
    sim::Micros nextTick = 0;

    SoakLine(const sim::ModuleConfig& module, int rateIndex) {
        bus.addModule(module);
        console.setPortName(sim::simulatedBusPortName());
        console.setRateIndex(rateIndex);
    }

    static PortFactory portsOn(sim::SimBus& bus) {
        PortFactory p;
        sim::addSimulatedBus(p, bus);
        return p;
    }
    static sim::Micros ms(int milliseconds) { return sim::millis(milliseconds); }

    // A box of the console window by objectName ("Text2", "Dis3").
    ValueBox* box(const QString& name) const { return window.findChild<ValueBox*>(name); }
    // What the window shows in "Dis0" .. "Dis8".
    QStringList shownReadings() const {
        QStringList shown;
        for (int i = 0; i < 9; ++i)
            shown << box(QStringLiteral("Dis%1").arg(i))->text();
        return shown;
    }

    // A scan of the whole bus: its probes and their time-outs at their moments.
    void scan() {
        console.scan();
        while (console.isScanning())
            scheduler.advanceMs(console.scanInterval());
        nextTick = scheduler.now();
    }

    // Run on the module list's entry `entry`, or on a typed address; the
    // polling goes on as the test moves the line's time.
    void run(int entry) {
        ConsoleController::RunChoice choice;
        choice.listSlot = entry;
        start(choice);
    }
    void runAddress(const QString& address) {
        ConsoleController::RunChoice choice;
        choice.typedAddress = address;
        start(choice);
    }
    void start(const ConsoleController::RunChoice& choice) {
        console.run(choice);
        nextTick = scheduler.now() + ms(console.pollInterval());
    }

    // Time up to the next polling tick and the end of its exchange: its
    // reply, or its time-out.
    void tick() {
        scheduler.advanceTo(nextTick + ms(console.master().timeout()));
        nextTick += ms(console.pollInterval());
        // Events the widgets post for themselves; no timer fires here.
        QCoreApplication::sendPostedEvents();
    }
};

} // namespace qrx::test
