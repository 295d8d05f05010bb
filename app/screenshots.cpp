// Renders the windows on the simulated line into PNG files for the
// documentation:  QT_QPA_PLATFORM=offscreen qrx-screenshots <folder>
#include "app/application.h"
#include "app/translations.h"
#include "controllers/prompts.h"
#include "model/clock.h"
#include "model/controlfile.h"
#include "model/linesetup.h"
#include "model/textfiles.h"
#include "protocol/parameterblocks.h"
#include "sim/demobus.h"
#include "sim/simserialport.h"
#include "transport/portfactory.h"
#include "views/accessibility.h"
#include "views/alarmlistwindow.h"
#include "views/alarmwindow.h"
#include "views/consolewindow.h"
#include "views/controlwindow.h"
#include "views/filechooser.h"
#include "views/modulepicker.h"
#include "views/overviewwindow.h"
#include "views/placement.h"
#include "views/trafficwindow.h"
#include "views/trendwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The local clock as the simulated line's time sees it, so readings carry
// the time of their reply and the pictures are the same every run.
class LineClock final : public qrx::Clock {
public:
    explicit LineClock(const qrx::sim::Scheduler& scheduler) : m_scheduler(scheduler) {}
    QDateTime now() const override {
        return QDateTime(QDate(2026, 12, 12), QTime(9, 0, 0)).addMSecs(m_scheduler.now() / 1000);
    }

private:
    const qrx::sim::Scheduler& m_scheduler;
};

// Every question answered with OK: the batch's confirmation.
class AcceptingPrompts final : public qrx::Prompts {
public:
    Answer message(const QString&, const QString&, Buttons) override { return Answer::Ok; }
    QString input(const QString&, const QString&, const QString& proposed) override {
        return proposed;
    }
};

// The window at the smallest size that shows all of it, as the pictures
// have always shown it.
void save(QWidget& w, const QString& path) {
    w.resize(w.minimumSizeHint());
    QCoreApplication::processEvents();
    w.grab().save(path);
}

// The screens of Qt's offscreen platform the pictures are drawn on: a large
// one, and beside it one of 1024x768 and one of 960x540.
QByteArray offscreenScreens(const QString& folder) {
    const QString path = folder + QStringLiteral("/screens.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(R"({"screens": [
        {"name": "large", "x": 0, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96},
        {"name": "small", "x": 1920, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96},
        {"name": "scaled", "x": 2944, "y": 0, "width": 960, "height": 540, "logicalDpi": 96}]})");
    return "offscreen:configfile=" + QFile::encodeName(path);
}

QScreen* screenNamed(const QString& name) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return QGuiApplication::primaryScreen();
}

// The window as it opens on the 1024x768 screen (or the one of 960x540 that
// a 1920x1080 screen at 200 % is); then back on the large one.
// `focus`, when given, has the focus as if reached with Tab, and is in view.
// `settleMs`: time for what lays itself out late (the overview's tiles).
void saveOnSmallScreen(QWidget& w, const QString& path, const QWidget* over = nullptr,
                       const QString& screen = QStringLiteral("small"), QWidget* focus = nullptr,
                       int settleMs = 0) {
    const QSize size = w.size();
    const QPoint at = w.pos();
    QScreen* small = screenNamed(screen);
    w.setScreen(small);
    qrx::ui::placeInside(&w, small->availableGeometry(), over);
    QCoreApplication::processEvents();
    if (settleMs > 0) {
        QEventLoop settle;
        QTimer::singleShot(settleMs, &settle, &QEventLoop::quit);
        settle.exec();
    }
    if (focus) {
        focus->setFocus(Qt::TabFocusReason);
        if (auto* scroller = w.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly))
            scroller->ensureWidgetVisible(focus);
        QCoreApplication::processEvents();
    }
    w.grab().save(path);
    w.setScreen(screenNamed(QStringLiteral("large")));
    qrx::ui::placeInside(&w, screenNamed(QStringLiteral("large"))->availableGeometry());
    w.resize(size);
    w.move(at);
}

} // namespace

int main(int argc, char* argv[]) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(folder);
    QTemporaryDir scratch;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", offscreenScreens(scratch.path()));
    QApplication app(argc, argv);
    qrx::loadQtTranslations(app);
    qrx::ui::setUpAccessibility(app);

    // The line's time is driven here, so the pictures are the same every run.
    qrx::sim::ManualScheduler scheduler;
    qrx::sim::SimBus bus(scheduler);
    qrx::sim::addDemoModules(bus);
    qrx::PortFactory ports;
    qrx::sim::addSimulatedBus(ports, bus);
    AcceptingPrompts prompts;
    LineClock clock(scheduler);
    QTemporaryDir events; // the alarm list's daily files
    qrx::Application program(prompts, clock, ports, qrx::PortSource{{}, ports.offered()},
                             events.path());
    qrx::ConsoleController& console = program.console();
    qrx::ConsoleWindow& window = program.consoleView();
    window.choosePort(qrx::sim::simulatedBusPortName());
    window.show();

    // The program keeps the simulated line's time: moving it runs the scan,
    // the polling, the windows' reads and the time-outs at their moments.
    // The scan, pictured part way (after its 40th probe's exchange).
    console.scan();
    qrx::sim::Micros tick = scheduler.now();
    for (int t = 1; console.isScanning(); ++t) {
        tick += qrx::sim::millis(console.scanInterval());
        scheduler.advanceTo(tick);
        if (t == 40) {
            scheduler.advanceMs(120);
            save(window, folder + QStringLiteral("/console-scan.png"));
        }
    }

    // The line's setup converts module 17's readings to degrees.
    qrx::LineSetup setup = console.lineSetup();
    if (qrx::ModuleSettings* m17 = setup.module(17, true)) {
        m17->scale.fill(0.1);
        m17->converted = true;
        m17->decimals = 1;
        m17->unit = QStringLiteral("°C");
    }
    console.takeLineSetup(setup);

    // Polling the model-3 module at address 17 (ASCII); pictures are taken
    // half-way between two ticks, the last reply in.
    auto runOn = [&](int slot) {
        window.chooseListedModule(slot);
        window.pressRun();
        scheduler.advanceMs(console.pollInterval() / 2);
    };
    auto ticks = [&](int n) { scheduler.advanceMs(qint64(n) * console.pollInterval()); };
    runOn(1);
    ticks(10);
    // Outputs and control enables switched on, as an engineer would.
    for (int i : {1, 4, 9}) {
        console.toggleOutput(i);
        ticks(1);
    }
    for (int i : {1, 4}) {
        console.toggleControl(i);
        ticks(1);
    }
    ticks(2);
    save(window, folder + QStringLiteral("/console.png"));
    // A keyboard user's view: "运 行" reached with Tab, its focus ring shown.
    saveOnSmallScreen(window, folder + QStringLiteral("/console-1024x768.png"), nullptr,
                      QStringLiteral("small"), window.findChild<QWidget*>(QStringLiteral("Start")));
    saveOnSmallScreen(window, folder + QStringLiteral("/console-960x540.png"), nullptr,
                      QStringLiteral("scaled"));

    // The trend of the same module over five minutes: channels 1 and 4 heat
    // up to their set temperatures, the others drift to the room's; the
    // markers span channel 4's rise.
    const qint64 rise = clock.now().toMSecsSinceEpoch();
    ticks(1000);
    qrx::TrendController& trend = program.trend();
    qrx::TrendWindow& chart = program.trendView();
    trend.setSpan(qrx::TrendController::Span::All);
    chart.show();
    QCoreApplication::processEvents();
    trend.placeMarker(qrx::TrendController::Marker::A, rise);
    trend.placeMarker(qrx::TrendController::Marker::B, rise + 60 * 1000);
    trend.redrawNow();
    QCoreApplication::processEvents();
    chart.grab().save(folder + QStringLiteral("/trend.png"));
    chart.hide();

    auto readAll = [&](const qrx::ParameterWindowController& w) {
        while (w.readingAll())
            scheduler.advanceMs(w.readAllInterval());
        scheduler.advanceMs(300); // the last reply
    };
    program.handOver().toControlWindow();
    readAll(program.controlWindow());
    save(program.controlView(), folder + QStringLiteral("/controlset.png"));
    program.controlWindow().returnToConsole();

    program.handOver().toAlarmWindow();
    readAll(program.alarmWindow());
    save(program.alarmView(), folder + QStringLiteral("/alarmset.png"));
    program.alarmWindow().returnToConsole();

    // A control parameter file put on the modules 1, 5, 17 and 200: the
    // module at 1 no longer keeps what is written to channel 4, nothing
    // answers at 5, and the model-1 module at 200 has no control parameters.
    program.handOver().toControlWindow();
    qrx::ControlWindowController& control = program.controlWindow();
    readAll(control);
    qrx::ControlGrid grid = control.fields();
    for (auto& channel : grid)
        channel[qrx::FieldSetVal] = QStringLiteral("350");
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("PLANT.CON"));
    qrx::writeTextFile(file, qrx::formatControlFile(grid));
    bus.module(0).ignoreWrites(qrx::controlBlockStart(4), qrx::controlBlockStart(4) + 6);
    control.startBatch();
    qrx::FileSearch& chooser = program.fileChooser();
    chooser.setDirectory(files.path());
    chooser.setTypeText(QStringLiteral("PLANT.CON"));
    chooser.confirm();
    if (auto* picker = program.controlView().findChild<qrx::ModulePicker*>()) {
        picker->setAddresses(QStringLiteral("1,5,17,200"));
        picker->accept();
    }
    while (control.isRunning())
        scheduler.advanceTo(scheduler.nextDue());
    QCoreApplication::processEvents();
    save(program.controlView(), folder + QStringLiteral("/batch.png"));
    // The traffic monitor: the RTU module at address 1 polled, once refusing
    // (busy) and once answering with a damaged frame, then the ASCII module.
    program.traffic().clear();
    runOn(0);
    ticks(5);
    bus.faults().forceNext(qrx::sim::Fault::Exception);
    ticks(2);
    bus.faults().forceNext(qrx::sim::Fault::Corrupt);
    ticks(2);
    runOn(1);
    ticks(3);
    console.stop();
    program.traffic().flush();
    qrx::TrafficWindow& monitor = program.trafficView();
    monitor.resize(1280, 640);
    monitor.show();
    QCoreApplication::processEvents();
    monitor.grab().save(folder + QStringLiteral("/traffic.png"));
    monitor.hide();

    // The overview of a line of twelve modules: some over or under their
    // alarm limits, inputs and outputs on, one that fell silent.
    for (int a = 2; a <= 10; ++a) {
        qrx::sim::ModuleConfig c;
        c.address = a;
        c.protocol = qrx::sim::Protocol::Ascii;
        c.model = a % 3 + 1;
        c.seed = quint64(a);
        bus.addModule(c);
    }
    auto limits = [&](int address, int channel, int upper, int lower) {
        qrx::sim::SimModule* m = nullptr;
        for (int i = 0; i < bus.moduleCount(); ++i)
            if (bus.module(i).address() == address)
                m = &bus.module(i);
        QByteArray w;
        w.append(char(address)).append(char(16));
        const int start = qrx::alarmBlockStart(channel);
        w.append(char(start >> 8)).append(char(start & 0xFF)).append(char(0)).append(char(2));
        w.append(char(4)).append(char(upper >> 8)).append(char(upper & 0xFF));
        w.append(char(lower >> 8)).append(char(lower & 0xFF));
        m->respond(w, scheduler.now());
        return m;
    };
    limits(1, 3, 200, 0);
    limits(17, 6, 900, 600);
    limits(4, 0, 100, 0)->setExternalInput(1, true);
    limits(7, 2, 900, 500);
    limits(200, 5, 150, 0);
    qrx::OverviewController& overview = program.overview();
    QString error;
    overview.setModuleText(QStringLiteral("1,2-10:ascii,17,200"), &error);
    qrx::OverviewWindow& tiles = program.overviewView();
    tiles.start();
    // Ticks of its engine at the console's pace (300 ms at 9600 baud).
    auto poll = [&](int n) { scheduler.advanceMs(qint64(n) * 300); };
    poll(80);
    // Module 9 falls silent; an input of module 5 flickers.
    qrx::sim::FaultSettings silent;
    silent[qrx::sim::Fault::Drop] = 1.0;
    qrx::sim::SimModule& m5 = *limits(5, 7, 800, 100);
    bus.faults(*limits(9, 0, 800, 100)).configure(silent);
    for (int k = 0; k < 5; ++k) {
        m5.setExternalInput(0, k % 2 == 0);
        poll(12);
    }
    limits(7, 2, 900, 100); // module 7's lower alarm returns
    poll(40);
    tiles.resize(4 * (qrx::OverviewWindow::tileSize().width() + 6) + 40,
                 3 * (qrx::OverviewWindow::tileSize().height() + 6) + 80);
    tiles.tiles()->setCurrentIndex(tiles.model().index(0));
    QCoreApplication::processEvents();
    tiles.grab().save(folder + QStringLiteral("/overview.png"));
    // As it opens on a 1024x768 screen: the tiles wrap to the width it has.
    const QSize shown = tiles.size();
    tiles.resize(6 * (qrx::OverviewWindow::tileSize().width() + 6) + 40,
                 5 * (qrx::OverviewWindow::tileSize().height() + 6) + 120);
    saveOnSmallScreen(tiles, folder + QStringLiteral("/overview-1024x768.png"), nullptr,
                      QStringLiteral("small"), nullptr, 300);
    tiles.resize(shown);

    // The alarm list of the same events, some acknowledged: the journal
    // scrolled down a little, so held, while an alarm of module 1 comes and
    // waits above ("1 条新报警"); then the summary, which followed.
    program.alarmLog().acknowledge({0, 2});
    qrx::AlarmListWindow& alarms = program.alarmListView();
    alarms.resize(1100, 520);
    alarms.showView(1);
    alarms.show();
    QCoreApplication::processEvents();
    alarms.table()->verticalScrollBar()->setValue(2);
    limits(1, 4, 100, 0);
    poll(12);
    QCoreApplication::processEvents();
    alarms.grab().save(folder + QStringLiteral("/alarmlist-journal.png"));
    alarms.showView(0);
    QCoreApplication::processEvents();
    alarms.grab().save(folder + QStringLiteral("/alarmlist.png"));
    // At 200 % on 1920x1080 the window fits, the tables scroll.
    saveOnSmallScreen(alarms, folder + QStringLiteral("/alarmlist-960x540.png"), nullptr,
                      QStringLiteral("scaled"));
    overview.close();
    return 0;
}
