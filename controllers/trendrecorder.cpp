#include "controllers/trendrecorder.h"

#include "controllers/consolecontroller.h"
#include "model/clock.h"
#include "model/modulestate.h"

#include <QDateTime>

#include <algorithm>

namespace qrx {

TrendRecorder::TrendRecorder(ModuleState& module, Clock& clock, QObject* parent)
    : QObject(parent), m_module(module), m_clock(clock) {
    connect(&m_module, &ModuleState::changed, this, &TrendRecorder::record);
}

void TrendRecorder::followConsole(ConsoleController& console) {
    // Run empties the readings on the console and has chosen the module.
    connect(&console, &ConsoleController::readingsCleared, this, [this, &console] {
        moduleChosen(console.portName() + QLatin1Char(':') +
                     QString::number(console.modules().address()));
    });
}

void TrendRecorder::moduleChosen(const QString& module) {
    if (module == m_moduleName)
        return;
    m_moduleName = module;
    m_readings.clear();
    m_present.reset();
    Q_EMIT restarted();
}

void TrendRecorder::record(unsigned aspects) {
    if (!(aspects & ModuleState::Channels))
        return;
    const ModuleValues& m = m_module.values();
    TrendHistory::Values v;
    v.fill(TrendHistory::NoValue);
    // As the console shows them: the channels the reply carried, and in the
    // cold junction's place the cold junction or a ninth register.
    const int carried = std::min(m.ChannelCount, TrendHistory::SeriesCount);
    for (int i = 0; i < carried; ++i)
        v[size_t(i)] = m.ChannelValue[size_t(i)];
    if (aspects & ModuleState::Aux)
        v[TrendHistory::AuxSeries] = m.AuxValue;
    m_readings.append(m_clock.now().toMSecsSinceEpoch(), v);
    bool newSeries = false;
    for (int s = 0; s < TrendHistory::SeriesCount; ++s)
        if (v[size_t(s)] != TrendHistory::NoValue && !m_present.test(size_t(s))) {
            m_present.set(size_t(s));
            newSeries = true;
        }
    Q_EMIT recorded(newSeries);
}

} // namespace qrx
