#include "app/application.h"
#include "model/clock.h"
#include "sim/demobus.h"
#include "sim/simserialport.h"
#include "transport/portfactory.h"
#include "views/consolewindow.h"
#include "views/qtprompts.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    qrx::QtPrompts prompts;
    qrx::SystemClock clock;
    // The demonstration line, offered in the port list after the real ports.
    qrx::sim::RealTimeScheduler scheduler;
    const auto bus = qrx::sim::makeDemoBus(scheduler);
    qrx::PortFactory ports;
    qrx::sim::addSimulatedBus(ports, *bus);
    qrx::Application program(
        prompts, clock, ports,
        qrx::ConsoleWindow::portEntries(qrx::ConsoleWindow::systemPorts(), ports.offered()));
    QObject::connect(&program.console(), &qrx::ConsoleController::endRequested, &app,
                     &QApplication::quit);
    program.consoleView().show();
    return app.exec();
}
