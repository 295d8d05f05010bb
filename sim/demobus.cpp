/*
 * Describes the demonstration line as three module configs that share one seed, and adds them in
 * list order either to a given bus or to a new bus made on a scheduler.
 */
#include "sim/demobus.h"

namespace qrx::sim {

QList<ModuleConfig> demoModules(quint64 seed) {
    ModuleConfig a;
    a.address = 1;
    a.protocol = Protocol::Rtu;
    a.model = 2;
    a.seed = seed;
    // b and c start as copies of a, so they keep its seed; c also keeps a's RTU protocol.
    ModuleConfig b = a;
    b.address = 17;
    b.protocol = Protocol::Ascii;
    b.model = 3;
    ModuleConfig c = a;
    c.address = 200;
    c.model = 1;
    return {a, b, c};
}

void addDemoModules(SimBus& bus, quint64 seed) {
    for (const ModuleConfig& m : demoModules(seed))
        bus.addModule(m);
}

std::unique_ptr<SimBus> makeDemoBus(Scheduler& scheduler, QObject* parent, quint64 seed) {
    auto bus = std::make_unique<SimBus>(scheduler, parent);
    addDemoModules(*bus, seed);
    return bus;
}

} // namespace qrx::sim
