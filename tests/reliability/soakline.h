#pragma once

// The whole program on a simulated line whose time the test holds: the
// console's polling tick and its reply time-out are driven at their moments
// of that time, so an hour of polling runs in minutes and every run is the
// same for the same seed.
#include "app/application.h"
#include "console/form1.h"
#include "sim/routingserialport.h"
#include "sim/simbus.h"
#include "tests/reliability/simclock.h"
#include "tests/support/scripteddialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

namespace qrx::test {

struct SoakLine {
    sim::ManualScheduler scheduler;
    sim::SimBus bus{scheduler};
    ScriptedDialogs dialogs;
    SimClock clock{scheduler};
    Application app{dialogs,
                    clock,
                    [this] { return std::make_unique<sim::RoutingSerialPort>(bus); },
                    {sim::simulatedBusPortName()}};
    Form1& form = app.console();
    sim::Micros nextTick = 0;

    SoakLine(const sim::ModuleConfig& module, int rateIndex) {
        bus.addModule(module);
        form.ComPort->setCurrentText(sim::simulatedBusPortName());
        form.CommRate->setCurrentIndex(rateIndex);
    }

    ConsoleLink& link() { return form.consoleLink(); }
    static sim::Micros ms(int milliseconds) { return sim::millis(milliseconds); }

    // One exchange of a timer: the tick at its moment, then the reply
    // time-out at its deadline (it expires only if no reply stopped it).
    template <typename Tick> void exchange(sim::Micros at, Tick tick) {
        scheduler.advanceTo(at);
        tick();
        scheduler.advanceTo(at + ms(link().timMscon.interval()));
        link().expireTimeout();
    }

    // A scan of the whole bus, ScanModTimer's ticks at their moments.
    void scan() {
        form.Command5_Click();
        sim::Micros t = scheduler.now();
        while (form.ScanModTimer.isActive()) {
            t += ms(form.ScanModTimer.interval());
            exchange(t, [this] { form.ScanModTimer_Timer(); });
        }
        nextTick = t;
    }

    // Run on the module list's entry `entry`; Timer1 runs, but the test
    // drives its ticks.
    void run(int entry) {
        form.ModNO->setCurrentIndex(entry);
        form.Start_Click();
        nextTick = scheduler.now() + ms(form.Timer1.interval());
    }

    // The next Timer1 tick and its exchange.
    void tick() {
        exchange(nextTick, [this] { form.Timer1_Timer(); });
        nextTick += ms(form.Timer1.interval());
        // Events the widgets post for themselves; no timer fires here.
        QCoreApplication::sendPostedEvents();
    }
};

} // namespace qrx::test
