#pragma once

// The console and its overview on the simulated line in virtual time: three
// modules as the scan found them (model 2 at 1 in RTU, model 3 at 17 in
// ASCII, model 1 at 200 in RTU), the line's time and the clock in the test's
// hands. The console and the overview's engine keep the line's time: they
// poll as the test moves it.
#include "controllers/consolecontroller.h"
#include "controllers/overviewcontroller.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "protocol/numbers.h"
#include "protocol/parameterblocks.h"
#include "sim/simbus.h"
#include "sim/simserialport.h"
#include "tests/support/fakeclock.h"
#include "tests/support/scriptedprompts.h"
#include "transport/portfactory.h"

#include <QCoreApplication>

namespace qrx::test {

struct OverviewLine {
    int baud = 9600; // the modules' speed
    sim::ManualScheduler scheduler;
    sim::SimBus bus{scheduler};
    PortFactory ports = portsOn(bus);
    ModuleState module;
    ModuleDirectory modules;
    ScriptedPrompts prompts;
    FakeClock clock;
    sim::SimModule& m1 = bus.addModule(config(1, sim::Protocol::Rtu, 2));
    sim::SimModule& m17 = bus.addModule(config(17, sim::Protocol::Ascii, 3));
    sim::SimModule& m200 = bus.addModule(config(200, sim::Protocol::Rtu, 1));
    ConsoleController console{{ports, module, modules, prompts, clock}};
    OverviewController overview{ports, clock, console};

    explicit OverviewLine(int moduleBaud = 9600) : baud(moduleBaud) {
        const std::array<ModuleDirectory::Entry, 3> found{{
            {1, ModuleDirectory::Protocol::Rtu, 2},
            {17, ModuleDirectory::Protocol::Ascii, 3},
            {200, ModuleDirectory::Protocol::Rtu, 1},
        }};
        for (int slot = 0; slot < 3; ++slot)
            modules.entry(slot) = found[size_t(slot)];
        modules.setFoundCount(3);
        console.setPortName(sim::simulatedBusPortName());
        const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400};
        for (int r = 0; r < 6; ++r)
            if (rates[r] == baud)
                console.setRateIndex(r);
    }
    ~OverviewLine() {
        overview.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static PortFactory portsOn(sim::SimBus& bus) {
        PortFactory p;
        sim::addSimulatedBus(p, bus);
        return p;
    }
    sim::ModuleConfig config(int address, sim::Protocol protocol, int model) const {
        sim::ModuleConfig c;
        c.baud = baud;
        c.address = address;
        c.protocol = protocol;
        c.model = model;
        return c;
    }

    // The line's time and the clock go on by `ticks` of the overview's
    // engine's turn (its interval, or at the line's pace the console's tick).
    void poll(int ticks) {
        for (int n = 0; n < ticks && overview.poller(); ++n) {
            const LinePoller* p = overview.poller();
            wait(p->interval() > 0 ? p->interval() : lineInterval(1200, console.rateIndex()));
        }
    }
    // Time passes: `ms` of the line's time and the clock.
    void wait(int ms) {
        scheduler.advanceMs(ms);
        clock.time = clock.time.addMSecs(ms);
    }

    // Writes holding registers of a module as a write request would.
    void poke(sim::SimModule& m, int start, const QList<quint16>& values) {
        QByteArray message;
        message.append(char(m.address())).append(char(16));
        message.append(char(start >> 8)).append(char(start & 0xFF));
        message.append(char(0)).append(char(values.size())).append(char(2 * values.size()));
        for (quint16 v : values)
            message.append(char(v >> 8)).append(char(v & 0xFF));
        m.respond(message, scheduler.now());
    }
    // Sets a channel's upper and lower alarm limits (tenths of a degree; the
    // simulated channels sit near 250).
    void setLimits(sim::SimModule& m, int channel, qint16 upper, qint16 lower) {
        poke(m, alarmBlockStart(channel), {quint16(upper), quint16(lower)});
    }
    // A module that stops answering, or answers again.
    void silence(sim::SimModule& m, bool silent) {
        sim::FaultSettings f;
        f[sim::Fault::Drop] = silent ? 1.0 : 0.0;
        bus.faults(m).configure(f);
    }

    int indexOf(quint8 address) const {
        for (int i = 0; i < overview.count(); ++i)
            if (overview.module(i).address == address)
                return i;
        return -1;
    }
    const OverviewModule& tile(quint8 address) const { return overview.module(indexOf(address)); }
};

} // namespace qrx::test
