#pragma once

#include "alarm/alarmset.h"
#include "app/application.h"
#include "console/form1.h"
#include "control/controlset.h"
#include "sim/demobus.h"
#include "sim/routingserialport.h"
#include "tests/support/fakeclock.h"
#include "tests/support/scripteddialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace qrx::test {

// The whole program on the simulated line, with the line's time in the
// test's hands: every request is answered when the test advances the time.
struct AppFixture {
    sim::ManualScheduler scheduler;
    sim::SimBus bus{scheduler};
    ScriptedDialogs dialogs;
    FakeClock clock;
    Application app{dialogs,
                    clock,
                    [this] { return std::make_unique<sim::RoutingSerialPort>(bus); },
                    {sim::simulatedBusPortName()}};
    Form1& form = app.console();

    explicit AppFixture(bool demoModules = true) {
        if (demoModules)
            sim::addDemoModules(bus);
        form.ComPort->setCurrentText(sim::simulatedBusPortName());
    }
    // Long enough for any reply at 9600 baud to cross the line.
    void settle() { scheduler.advanceMs(120); }
    // Run on a typed address, the ticks driven by the test.
    void run(int address, bool ascii = false) {
        form.Address->setText(QString::number(address));
        form.Protocol->setCurrentIndex(ascii ? 1 : 0);
        form.Start_Click();
        form.Timer1.stop();
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            form.Timer1_Timer();
            settle();
        }
    }
    // A full scan; a probe that gets no answer ends in the reply time-out,
    // shortened here so the scan takes a moment.
    void scan() {
        form.Command5_Click();
        form.ScanModTimer.stop();
        form.consoleLink().timMscon.setInterval(1);
        for (int t = 1; t <= 513; ++t) {
            const qint32 replies = form.consoleLink().replyCount();
            const qint32 errors = form.consoleLink().ErrorCount;
            form.ScanModTimer_Timer();
            if (t <= 2 || t == 513)
                continue; // ticks 1 and 2 concern address 0; tick 513 ends the scan
            settle();
            while (form.consoleLink().replyCount() == replies &&
                   form.consoleLink().ErrorCount == errors)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    template <typename T> T* child(ParameterWindow& w, const QString& name) {
        return w.findChild<T*>(name);
    }
};

} // namespace qrx::test
