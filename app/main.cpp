#include "app/application.h"
#include "console/form1.h"
#include "link/systemserialport.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    qrx::QtDialogs dialogs;
    qrx::SystemClock clock;
    qrx::Application program(dialogs, clock,
                             [] { return std::make_unique<qrx::SystemSerialPort>(); }, {});
    QObject::connect(&program.console(), &qrx::Form1::endRequested, &app, &QApplication::quit);
    program.console().show();
    return app.exec();
}
