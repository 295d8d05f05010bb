// Renders the windows offscreen into PNG files for the documentation:
//   QT_QPA_PLATFORM=offscreen qrx-screenshots <folder>
#include "app/application.h"
#include "console/form1.h"
#include "link/systemserialport.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(folder);
    qrx::QtDialogs dialogs;
    qrx::SystemClock clock;
    qrx::Application program(dialogs, clock,
                             [] { return std::make_unique<qrx::SystemSerialPort>(); }, {});
    qrx::Form1& form = program.console();
    form.resize(1280, 700);
    form.show();
    QTimer::singleShot(300, [&] {
        form.grab().save(folder + QStringLiteral("/console-start.png"));
        app.quit();
    });
    return app.exec();
}
