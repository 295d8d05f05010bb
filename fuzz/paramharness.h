/*
 * Builds the control and alarm window controllers once per fuzz run, on separate fake ports and
 * sharing one module directory, prompts and dialogs. Targets pick a window by a bool and compare
 * snapshots of its field texts and record bytes from before and after an input.
 */
#pragma once

// The engines of the two parameter windows on scripted ports, created once
// for a fuzz run; nothing takes the line back from them.
#include "controllers/alarmwindowcontroller.h"
#include "controllers/controlwindowcontroller.h"
#include "fuzz/fuzzsupport.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "tests/support/fakeport.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/scriptedprompts.h"

#include <QStringList>

namespace qrx::fuzz {

struct ParameterHarness {
    ModuleDirectory modules;
    ModuleState module;
    test::ScriptedDialogs dialogs;
    test::ScriptedPrompts prompts;
    test::FakePorts controlPorts;
    test::FakePorts alarmPorts;
    ControlWindowController control{controlPorts.factory, modules, prompts, dialogs};
    AlarmWindowController alarm{alarmPorts.factory, modules, prompts, dialogs, module};
    test::FakePort& controlPort;
    test::FakePort& alarmPort;

    // Binding the ports here relies on member order: controlPort and alarmPort are declared after
    // control and alarm, so both controllers are built first.
    ParameterHarness()
        : controlPort(portOf(control, controlPorts)), alarmPort(portOf(alarm, alarmPorts)) {
        modules.entry(0).address = 1;
    }
    // Configures the controller's master, then returns the port held by its own FakePorts, so each
    // window has a separate port.
    static test::FakePort& portOf(LineController& c, test::FakePorts& ports) {
        c.master().configure(QStringLiteral("COM1"), QStringLiteral("9600,N,8,1"));
        return ports.port();
    }

    // Everything a reply or a restored file could change: the texts of the
    // window's fields as its engine holds them and the raw bytes of its
    // records.
    struct Snapshot {
        QStringList texts;
        QByteArray records;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    // Copies sizeof(records) bytes starting at records.data(), so two snapshots compare the
    // records byte for byte.
    template <typename Records> static QByteArray rawBytes(const Records& records) {
        return QByteArray(reinterpret_cast<const char*>(records.data()),
                          qsizetype(sizeof(records)));
    }
    Snapshot controlSnapshot() const {
        QStringList texts;
        for (const ControlFields& channel : control.fields())
            for (const QString& field : channel)
                texts << field;
        return {texts, rawBytes(control.records())};
    }
    Snapshot alarmSnapshot() const {
        const AlarmForm& f = alarm.form();
        QStringList texts;
        for (const ChannelFields& c : f.channels)
            texts << c.upper << c.lower << c.relative << c.preAlarm;
        // The control block's numeric fields are turned into text so they compare alongside the
        // form's string fields.
        texts << QString::number(f.control.PReqOut) << f.control.COMMCtrl << f.control.ChnlSelect
              << QString::number(f.control.StartCon) << QString::number(f.control.ModAddr)
              << f.registerAddress << f.registerValue << f.coilAddress << f.coilState;
        return {texts, rawBytes(alarm.records())};
    }
    Snapshot snapshotOf(bool alarmWindow) const {
        return alarmWindow ? alarmSnapshot() : controlSnapshot();
    }
    ParameterWindowController& window(bool alarmWindow) {
        return alarmWindow ? static_cast<ParameterWindowController&>(alarm) : control;
    }
    test::FakePort& portOf(bool alarmWindow) { return alarmWindow ? alarmPort : controlPort; }
};

// ensureApplication runs before the static harness is built, since the controllers' timers need an
// application object; the harness then lives for the whole run and keeps its state from one input
// to the next.
inline ParameterHarness& parameterHarness() {
    ensureApplication();
    static ParameterHarness h;
    return h;
}

} // namespace qrx::fuzz
