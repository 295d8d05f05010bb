#include "app/application.h"
#include "console/form1.h"
#include "sim/demobus.h"
#include "sim/routingserialport.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    qrx::QtDialogs dialogs;
    qrx::SystemClock clock;
    // The demonstration line, offered in the port list after the real ports.
    qrx::sim::RealTimeScheduler scheduler;
    const auto bus = qrx::sim::makeDemoBus(scheduler);
    qrx::Application program(dialogs, clock,
                             [&] { return std::make_unique<qrx::sim::RoutingSerialPort>(*bus); },
                             {qrx::sim::simulatedBusPortName()});
    QObject::connect(&program.console(), &qrx::Form1::endRequested, &app, &QApplication::quit);
    program.console().show();
    return app.exec();
}
