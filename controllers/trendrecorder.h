#pragma once

#include "model/trendhistory.h"

#include <QObject>
#include <QString>

#include <bitset>

namespace qrx {
class Clock;
class ConsoleController;
class ModuleState;

// The trend chart's live readings: every channel-data reply of the polled
// module, whether the chart is open or not, as the console shows them (the
// channels the reply carried, and in the cold junction's place the cold
// junction or a ninth register). Another module than the last one starts
// new series.
class TrendRecorder final : public QObject {
    Q_OBJECT
public:
    using SeriesSet = std::bitset<TrendHistory::SeriesCount>;

    TrendRecorder(ModuleState& module, Clock& clock, QObject* parent = nullptr);

    // Run on the console: a module other than the last one starts new series.
    void followConsole(ConsoleController& console);
    // `module` names the module polled from now on ("COM1:17"); another name
    // than the last one drops the readings so far.
    void moduleChosen(const QString& module);

    const TrendHistory& readings() const { return m_readings; }
    // The series that have had a value since the readings began.
    SeriesSet present() const { return m_present; }

Q_SIGNALS:
    // A reading was recorded; `newSeries` when it holds the first value of
    // a series.
    void recorded(bool newSeries);
    // Another module: the readings so far were dropped.
    void restarted();

private:
    void record(unsigned aspects);

    ModuleState& m_module;
    Clock& m_clock;
    TrendHistory m_readings;
    QString m_moduleName;
    SeriesSet m_present;
};

} // namespace qrx
