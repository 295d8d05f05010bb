#pragma once

#include "sim/simbus.h"

#include <QList>

namespace qrx::sim {

// The demonstration line: model 2 at address 1 in RTU, model 3 at address 17
// in ASCII and model 1 at address 200 in RTU, all at 9600 baud.
QList<ModuleConfig> demoModules(quint64 seed = 1);
void addDemoModules(SimBus& bus, quint64 seed = 1);
// A bus with the demonstration line on it, on `scheduler` (a
// RealTimeScheduler in the console).
std::unique_ptr<SimBus> makeDemoBus(Scheduler& scheduler, QObject* parent = nullptr,
                                    quint64 seed = 1);

} // namespace qrx::sim
