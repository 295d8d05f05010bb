#pragma once

// The two parameter windows' engines on the simulated line, with three
// modules on it as a scan found them, and the line's time in the test's
// hands: the engines keep it, so moving it runs their pauses, exchanges and
// reply time-outs at their moments.
#include "controllers/alarmwindowcontroller.h"
#include "controllers/controlwindowcontroller.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "sim/simbus.h"
#include "sim/simserialport.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/scriptedprompts.h"
#include "transport/portfactory.h"

#include <functional>

namespace qrx::test {

struct SimLine {
    sim::ManualScheduler scheduler;
    sim::SimBus bus{scheduler};
    PortFactory ports = portsOn(bus);
    ModuleDirectory modules;
    ScriptedPrompts prompts;
    ScriptedDialogs dialogs;
    ModuleState state;
    // Model 2 at address 1 (RTU), model 3 at 17 (ASCII), model 1 at 200 (RTU).
    sim::SimModule& m1 = bus.addModule(config(1, sim::Protocol::Rtu, 2));
    sim::SimModule& m17 = bus.addModule(config(17, sim::Protocol::Ascii, 3));
    sim::SimModule& m200 = bus.addModule(config(200, sim::Protocol::Rtu, 1));
    ControlWindowController control{ports, modules, prompts, dialogs};
    AlarmWindowController alarm{ports, modules, prompts, dialogs, state};

    // Every request that went out, and when the last one did.
    QList<Request> sent;
    sim::Micros sentAt = 0;
    // Called as each request goes out.
    std::function<void(const Request&)> onSent;

    SimLine() {
        const std::array<ModuleDirectory::Entry, 3> found{{
            {1, ModuleDirectory::Protocol::Rtu, 2},
            {17, ModuleDirectory::Protocol::Ascii, 3},
            {200, ModuleDirectory::Protocol::Rtu, 1},
        }};
        for (int slot = 0; slot < 3; ++slot)
            modules.entry(slot) = found[size_t(slot)];
        modules.setFoundCount(3);
        modules.setCurrentSlot(0);
        for (ParameterWindowController* w :
             std::initializer_list<ParameterWindowController*>{&control, &alarm}) {
            w->master().configure(sim::simulatedBusPortName(), QStringLiteral("9600,N,8,1"));
            QObject::connect(&w->master(), &Master::sent, &w->master(),
                             [this](const Request& r, const QByteArray&, Framing) {
                                 sent << r;
                                 sentAt = scheduler.now();
                                 if (onSent)
                                     onSent(r);
                             });
        }
    }

    static PortFactory portsOn(sim::SimBus& bus) {
        PortFactory p;
        sim::addSimulatedBus(p, bus);
        return p;
    }
    static sim::ModuleConfig config(int address, sim::Protocol protocol, int model) {
        sim::ModuleConfig c;
        c.address = address;
        c.protocol = protocol;
        c.model = model;
        return c;
    }

    // Lets the line's time go on until the window's run has ended (false
    // when it has not within `limitMs`): its pauses, exchanges and time-outs
    // all come at their moments.
    bool finish(ParameterWindowController& w, qint64 limitMs = 600000) {
        const sim::Micros end = scheduler.now() + sim::millis(limitMs);
        while (w.run().running()) {
            const sim::Micros next = scheduler.nextDue();
            if (next < 0 || next > end)
                return false;
            scheduler.advanceTo(next);
        }
        return true;
    }

    // Writes registers into a module as a write request would.
    void poke(sim::SimModule& m, int start, const QList<quint16>& values) {
        QByteArray message;
        message.append(char(m.address())).append(char(16));
        message.append(char(start >> 8)).append(char(start & 0xFF));
        message.append(char(0)).append(char(values.size())).append(char(2 * values.size()));
        for (quint16 v : values)
            message.append(char(v >> 8)).append(char(v & 0xFF));
        m.respond(message, scheduler.now());
    }
    // The registers of a block in a module.
    static BlockWords registers(const sim::SimModule& m, const BlockKind& kind, int block) {
        BlockWords w;
        for (int k = 0; k < kind.wordCount(); ++k)
            w << m.holdingRegister(kind.startRegister(block) + k).value_or(0xDEAD);
        return w;
    }

    // The requests that went out to `address` with function `function`, by block.
    QList<int> blocksSent(int address, quint8 function) const {
        QList<int> blocks;
        for (const Request& r : sent)
            if (r.address == address && r.function() == function)
                blocks << r.block;
        return blocks;
    }
    int sentTo(int address) const {
        int n = 0;
        for (const Request& r : sent)
            n += r.address == address ? 1 : 0;
        return n;
    }
};

} // namespace qrx::test
