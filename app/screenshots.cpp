// Renders the windows on the simulated line into PNG files for the
// documentation:  QT_QPA_PLATFORM=offscreen qrx-screenshots <folder>
#include "alarm/alarmset.h"
#include "app/application.h"
#include "console/form1.h"
#include "control/controlset.h"
#include "sim/demobus.h"
#include "sim/routingserialport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>

namespace {

void save(QWidget& w, const QString& path) {
    w.resize(w.sizeHint().expandedTo(QSize(w.width(), 0)));
    w.adjustSize();
    w.grab().save(path);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(folder);

    // The line's time is driven here, so the pictures are the same every run.
    qrx::sim::ManualScheduler scheduler;
    qrx::sim::SimBus bus(scheduler);
    qrx::sim::addDemoModules(bus);
    qrx::QtDialogs dialogs;
    qrx::SystemClock clock;
    qrx::Application program(dialogs, clock,
                             [&] { return std::make_unique<qrx::sim::RoutingSerialPort>(bus); },
                             {qrx::sim::simulatedBusPortName()});
    qrx::Form1& form = program.console();
    form.ComPort->setCurrentText(qrx::sim::simulatedBusPortName());
    form.show();

    // The scan, pictured part way.
    form.Command5_Click();
    form.ScanModTimer.stop();
    form.consoleLink().timMscon.setInterval(1);
    for (int t = 1; t <= 513; ++t) {
        const auto replies = form.consoleLink().replyCount();
        const auto errors = form.consoleLink().ErrorCount;
        form.ScanModTimer_Timer();
        if (t <= 2 || t == 513)
            continue;
        scheduler.advanceMs(120);
        while (form.consoleLink().replyCount() == replies &&
               form.consoleLink().ErrorCount == errors)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (t == 40)
            save(form, folder + QStringLiteral("/console-scan.png"));
    }

    // Polling the model-3 module at address 17 (ASCII).
    form.ModNO->setCurrentIndex(1);
    form.Start_Click();
    form.Timer1.stop();
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            form.Timer1_Timer();
            scheduler.advanceMs(300);
        }
    };
    ticks(10);
    // Outputs and control enables switched on, as an engineer would.
    for (int i : {1, 4, 9}) {
        form.DOoutP_Click(i);
        ticks(1);
    }
    for (int i : {1, 4}) {
        form.EnCon_Click(i);
        ticks(1);
    }
    ticks(2);
    form.DisTimer_Timer();
    save(form, folder + QStringLiteral("/console.png"));

    auto readAll = [&](qrx::ParameterWindow& w) {
        w.Timer1.stop();
        for (int i = 0; i < 10; ++i) {
            w.readAllStep();
            scheduler.advanceMs(300);
        }
    };
    form.Command2_Click();
    readAll(program.controlSet());
    save(program.controlSet(), folder + QStringLiteral("/controlset.png"));
    program.controlSet().returnToConsole();

    form.Command3_Click();
    readAll(program.alarmSet());
    save(program.alarmSet(), folder + QStringLiteral("/alarmset.png"));
    return 0;
}
