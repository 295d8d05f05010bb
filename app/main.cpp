#include "app/application.h"
#include "app/options.h"
#include "app/translations.h"
#include "model/clock.h"
#include "sim/demobus.h"
#include "sim/simserialport.h"
#include "tools/common/localzone.h"
#include "tools/common/stopsignals.h"
#include "transport/portfactory.h"
#include "views/accessibility.h"
#include "views/consolewindow.h"
#include "views/placement.h"
#include "views/qtprompts.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cstdio>

namespace {

// The program's icon at the sizes window managers ask for, drawn from its SVG.
QIcon programIcon() {
    QSvgRenderer svg(QStringLiteral(":/icons/qrx-console.svg"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        svg.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

int main(int argc, char* argv[]) {
    // The command line is read before anything needs a display.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    qrx::ConsoleOptions options;
    QString error;
    switch (qrx::parseConsoleArguments(args, options, &error)) {
    case qrx::ConsoleParse::Help:
        std::fputs(qrx::consoleUsage().toLocal8Bit().constData(), stdout);
        return 0;
    case qrx::ConsoleParse::Version:
        std::printf("qrx-console %s\n", QRX_VERSION);
        return 0;
    case qrx::ConsoleParse::Error:
        std::fprintf(stderr, "qrx-console: %s\n", error.toLocal8Bit().constData());
        std::fputs(qrx::consoleUsage().toLocal8Bit().constData(), stderr);
        return 2;
    case qrx::ConsoleParse::Run:
        break;
    }

    // The clock, the log's records and the monitor's rows are local time.
    qrx::tools::nameLocalTimeZone();
    QApplication app(argc, argv);
    QString missing;
    if (!qrx::loadQtTranslations(app, &missing))
        std::fprintf(stderr, "qrx-console: %s\n", missing.toLocal8Bit().constData());
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("qrx-console"));
    qrx::ui::setUpAccessibility(app);
    qrx::QtPrompts prompts;
    qrx::SystemClock clock;
    // The demonstration line, offered in the port list after the real ports.
    qrx::sim::RealTimeScheduler scheduler;
    const auto bus = qrx::sim::makeDemoBus(scheduler);
    qrx::PortFactory ports;
    qrx::sim::addSimulatedBus(ports, *bus);
    qrx::Application program(prompts, clock, ports,
                             qrx::PortSource{qrx::availableSerialPorts, ports.offered()});
    QObject::connect(&program.console(), &qrx::ConsoleController::endRequested, &app,
                     &QApplication::quit);
    program.knowSimulatedBus(*bus);
    // SIGTERM (a shutdown), SIGHUP (the desktop session ends) or Ctrl-C in
    // the terminal: an open data log is closed with its closing line, as
    // Close closes it, and the program ends as its close box ends it.
    qrx::tools::StopSignals stops;
    QObject::connect(&stops, &qrx::tools::StopSignals::stopRequested, &app, [&] {
        program.console().stopLog();
        program.console().end();
    });
    qrx::ConsoleWindow& window = program.consoleView();
    program.applyOptions(options);
    // Inside the screen, whatever its size and scale: a window too large for
    // it scrolls.
    qrx::ui::placeOnScreen(&window);
    window.show();
    if (options.run || !options.log.isEmpty())
        QMetaObject::invokeMethod(
            &window, [&] { program.startFromOptions(options); }, Qt::QueuedConnection);
    return app.exec();
}
