/*
 * Implements the shared engine of the parameter windows. Opening takes the console's port and
 * speed and starts the read-all timer, whose ticks call the window's readAllStep(). Returning
 * closes the port and hands the line back twice: at once, and again when the 100 ms single-shot
 * fires. Replies reach the window's decode() only while no BlockRun is running. The run is built
 * on first use. Compare, write-all and batch each pass readyForRun(), which sets the run's timing
 * from the line's baud, and runFinishedHere() turns the run's reports into one status line.
 */
#include "controllers/parameterwindowcontroller.h"

#include "controllers/prompts.h"
#include "model/addresslist.h"
#include "model/moduledirectory.h"
#include "model/textfiles.h"
#include "protocol/line.h"
#include "protocol/numbers.h"
#include "transport/port.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <array>

namespace qrx {

ParameterWindowController::ParameterWindowController(const PortFactory& ports,
                                                     ModuleDirectory& modules, Prompts& prompts,
                                                     FileDialogs& dialogs, QObject* parent)
    : LineController(ports, modules, parent), m_prompts(prompts), m_dialogs(dialogs) {
    // Both timers tick on the master's time source, so they follow the same clock as the line's
    // exchanges.
    m_readAll.setTimeSource(master().timeSource());
    m_end.setTimeSource(master().timeSource());
    m_readAll.setPrecision(Timer::Precision::Precise);
    // A default only: open() sets the interval the console asks for at every opening.
    m_readAll.setInterval(150);
    // The delay before the second hand-back; single-shot, so each return gives exactly one more.
    m_end.setInterval(100);
    m_end.setSingleShot(true);
    connect(&m_readAll, &Timer::timeout, this, [this] { readAllStep(); });
    connect(&m_end, &Timer::timeout, this, [this] {
        m_end.stop();
        handBack();
    });
}

void ParameterWindowController::open(int readAllIntervalMs, const QString& portName,
                                     const QString& settings) {
    // The console's current choice of port and speed, at every opening, so the
    // window never talks on a port the console has since left.
    master().configure(portName, settings);
    // A second pass of a return still pending would hide the window and
    // close its port just after this opening.
    m_end.stop();
    // The window is told to show itself before the first read-all tick can send anything.
    Q_EMIT opened();
    m_readAll.setInterval(readAllIntervalMs);
    m_readAll.start();
}

// Order matters: the run is aborted first so its report names the return, then the second
// hand-back is armed and the read-all stopped before the port closes.
void ParameterWindowController::returnToConsole() {
    // A run ends here: what it had sent and not read back is reported so.
    if (isRunning())
        m_run->abort(QStringLiteral("已返回控制台"));
    m_end.start();
    m_readAll.stop();
    // The next opening reads from block 0 again, not from where this one stopped.
    m_readAllIndex = 0;
    handBack();
}

void ParameterWindowController::handBack() {
    master().close();
    Q_EMIT handedBack();
}

void ParameterWindowController::handleReply(const Reply& reply) {
    // During a run its own exchanges are its business, and a late reply to
    // an earlier request of the window is no longer wanted.
    if (isRunning())
        return;
    clearStatus();
    decode(reply);
}

// The return value says whether a read-all or a run was stopped, so the caller can tell a stopped
// sequence from a single failed request.
bool ParameterWindowController::stopAfterFailure() {
    // One message, not one per tick: the read-all sequence stops. A button
    // sends again, and its request opens the port again.
    const bool wasReading = m_readAll.isActive() || isRunning();
    m_readAll.stop();
    if (isRunning())
        m_run->abort(QStringLiteral("串口故障，已中止"));
    return wasReading;
}

QString ParameterWindowController::stoppedText() const {
    return QStringLiteral("，读取已停止");
}

// The caller's callback is moved into the lambda, and the QPointer turns an answer that arrives
// after the controller is destroyed into a no-op.
void ParameterWindowController::askForFile(std::function<void(const QString&)> chosen) {
    // The answer comes later; the window may be gone by then.
    m_dialogs.chooseParameterFile(
        fileKind(), [self = QPointer(this), chosen = std::move(chosen)](const QString& path) {
            if (self)
                chosen(path);
        });
}

void ParameterWindowController::restoreParameters() {
    // An empty path means the chooser was cancelled, so nothing is loaded.
    askForFile([this](const QString& path) {
        if (!path.isEmpty())
            loadFile(path);
    });
}

// ---- One parameter set, many modules ----------------------------------------

namespace {

// The baud of a settings text ("9600,N,8,1"), 0 when there is none.
int baudOf(const QString& settings) {
    // An unparsable settings text yields 0, which readyForRun() treats as an unknown speed.
    const auto parsed = parseSettings(settings);
    return parsed ? parsed->baud : 0;
}

} // namespace

BlockRun& ParameterWindowController::run() {
    // Built once and reused, so reports() keeps the last run's results until the next run starts.
    if (!m_run) {
        m_run = std::make_unique<BlockRun>(
            blockKind(), master(),
            [this](const Request& request, bool ascii) { return send(request, ascii); });
        m_run->setConfirm([this](const QList<int>& blocks) { return confirmWrites(blocks); });
        connect(m_run.get(), &BlockRun::started, this, &ParameterWindowController::runStarted);
        connect(m_run.get(), &BlockRun::progressed, this,
                [this](int done, int total, const QString& text) {
                    if (!text.isEmpty())
                        setStatus(text);
                    Q_EMIT runProgress(done, total, text);
                });
        connect(m_run.get(), &BlockRun::blockRead, this,
                [this](const RunTarget& target, int block, const BlockWords& words) {
                    // A batch reads many modules; only blocks of the module this window talks to
                    // reach its fields.
                    if (target == currentTarget())
                        moduleBlockRead(block, words);
                });
        connect(m_run.get(), &BlockRun::finished, this,
                &ParameterWindowController::runFinishedHere);
    }
    return *m_run;
}

RunTarget ParameterWindowController::currentTarget() const {
    // The directory's current address and protocol, the same module the window's own requests go
    // to.
    return ModuleTarget{modules().address(), modules().ascii()};
}

bool ParameterWindowController::readyForRun() {
    if (isRunning())
        return false;
    if (m_readAll.isActive()) {
        setStatus(QStringLiteral("正在读取模块参数，请稍后再试"));
        return false;
    }
    // The reply time-out of the console at this speed; the pause between two
    // exchanges at least the silence that ends a frame.
    const int baud = baudOf(master().settings());
    const auto speed = LineSpeed::ofBaud(baud);
    const int replyTimeout =
        speed ? speed->replyTimeoutMs() : LineSpeed::atIndex(0).replyTimeoutMs();
    const auto silence = speed ? speed->silence() : rtuSilence(qMax(1, baud));
    const int gap = qMax(5, int(std::chrono::ceil<std::chrono::milliseconds>(silence).count()));
    run().setTiming(replyTimeout, gap);
    return true;
}

void ParameterWindowController::compareModule() {
    if (!readyForRun())
        return;
    // Kept so the differences are taken against the fields as they stood when the run began, even
    // if the user edits them meanwhile.
    m_runFields = fieldBlocks().blocks;
    run().start(BlockRun::Job::Compare, {currentTarget()}, {});
}

void ParameterWindowController::writeAllToModule() {
    if (!readyForRun())
        return;
    const FieldBlocks fields = fieldBlocks();
    // A field that does not convert stops the job here, before readyForRun()'s timing is used for
    // any exchange.
    if (!fields.refusal.isEmpty()) {
        setStatus(QStringLiteral("全部写入未执行：") + fields.refusal);
        return;
    }
    m_runFields = fields.blocks;
    // One desired entry per block of the window, in the same order as m_runFields.
    BlockImage desired(fields.blocks.size());
    for (qsizetype b = 0; b < fields.blocks.size(); ++b)
        desired[b] = fields.blocks[b].words;
    run().start(BlockRun::Job::WriteAll, {currentTarget()}, desired);
}

bool ParameterWindowController::confirmWrites(const QList<int>& blocks) {
    const QString text =
        QStringLiteral(
            "模块%1中有%2块参数与窗口不同：%3。\n将写入这些参数，并逐一回读核对。确定写入吗？")
            .arg(modules().address())
            .arg(blocks.size())
            .arg(blockNames(blockKind(), blocks));
    // Only an explicit Ok lets the writes go ahead; closing the prompt counts as refusal.
    return m_prompts.message(text, QStringLiteral("全部写入"), Prompts::Buttons::OkCancel) ==
           Prompts::Answer::Ok;
}

void ParameterWindowController::startBatch() {
    if (!readyForRun())
        return;
    askForFile([this](const QString& path) { takeBatchFile(path); });
}

void ParameterWindowController::takeBatchFile(const QString& path) {
    if (path.isEmpty()) {
        setStatus(QStringLiteral("批量下发已取消"));
        return;
    }
    QString error;
    // fileBlocks() reports failure through `error`, not through the returned image.
    const BlockImage blocks = fileBlocks(path, error);
    if (!error.isEmpty()) {
        // A bad file is reported and leaves any earlier batch path and blocks untouched.
        m_prompts.message(error, QString(), Prompts::Buttons::Ok);
        setStatus(QStringLiteral("批量下发未执行"));
        return;
    }
    m_batchFile = path;
    m_batchBlocks = blocks;
    // The blocks stay pending until chooseBatchModules() or cancelBatch() consumes them.
    Q_EMIT batchModulesWanted(path);
}

QList<ParameterWindowController::FoundModule> ParameterWindowController::foundModules() const {
    QList<FoundModule> found;
    // Only the first foundCount() entries of the directory are listed, the modules the scan found.
    for (int slot = 0; slot < modules().foundCount(); ++slot) {
        const ModuleDirectory::Entry& e = modules().entry(slot);
        found << FoundModule{{e.address, e.protocol == ModuleDirectory::Protocol::Ascii}, e.model};
    }
    return found;
}

void ParameterWindowController::cancelBatch() {
    // With no pending blocks, a later chooseBatchModules() returns at once.
    m_batchBlocks.clear();
    setStatus(QStringLiteral("批量下发已取消"));
}

void ParameterWindowController::chooseBatchModules(const QString& addresses) {
    // Nothing happens without blocks from a checked file, so a stray call after a cancel sends
    // nothing.
    if (m_batchBlocks.isEmpty() || !readyForRun())
        return;
    const AddressList list = parseAddressList(addresses);
    if (!list.ok()) {
        setStatus(QStringLiteral("批量下发未执行：") + list.error);
        return;
    }
    // A module the scan found is talked to in the protocol it answered in;
    // any other in the protocol of the module this window talks to.
    const QList<FoundModule> found = foundModules();
    QList<RunTarget> targets;
    QList<int> inAscii;
    // Example: addresses "1,3", the window on RTU, and the scan found 3 answering in ASCII: target
    // 1 goes in RTU, target 3 in ASCII, and the prompt adds that 3 uses Modbus ASCII.
    for (int a : list.addresses) {
        RunTarget t{quint8(a), modules().ascii()};
        for (const FoundModule& f : found) {
            if (f.address == a) {
                t.ascii = f.ascii;
                break;
            }
        }
        if (t.ascii)
            inAscii << a;
        targets << t;
    }
    QString text = QStringLiteral("将参数文件\n%1\n下发到%2个模块：%3")
                       .arg(QDir::toNativeSeparators(m_batchFile))
                       .arg(targets.size())
                       .arg(addressListText(list.addresses));
    if (!inAscii.isEmpty())
        text += QStringLiteral("（其中%1按Modbus ASCII）").arg(addressListText(inAscii));
    text += QStringLiteral(
        "。\n每个模块先识别型号，只写入与文件不同的参数，并逐一回读核对。确定开始吗？");
    // The file is used once: a new batch starts from the file chooser again.
    const BlockImage blocks = std::exchange(m_batchBlocks, {});
    if (m_prompts.message(text, QStringLiteral("批量下发"), Prompts::Buttons::OkCancel) !=
        Prompts::Answer::Ok) {
        setStatus(QStringLiteral("批量下发已取消，未写入任何参数"));
        return;
    }
    // A batch compares the file with each module, not the window's fields, so no fields are kept
    // for it.
    m_runFields.clear();
    run().start(BlockRun::Job::Batch, targets, blocks);
}

void ParameterWindowController::stopRun() {
    if (isRunning())
        m_run->stop();
}

QList<QStringList> ParameterWindowController::reportRows() const {
    QList<QStringList> rows;
    // Empty until a run has been built.
    if (m_run)
        for (const ModuleReport& r : m_run->reports())
            rows << reportRow(m_run->kind(), r);
    return rows;
}

void ParameterWindowController::saveRunReport() {
    // Nothing to save before any run has reported, and nothing while one is still adding reports.
    if (!m_run || m_run->reports().isEmpty() || isRunning())
        return;
    const auto name = askFileName(
        m_prompts, QStringLiteral("存储文件名：(如果文件名没有扩展名，则自动加扩展名.CSV)"),
        QStringLiteral("保存下发结果"), QStringLiteral("Result"), QStringLiteral(".CSV"));
    // An empty optional is a cancelled name prompt.
    if (!name)
        return;
    const QString error = writeTextFile(*name, reportCsv(m_run->kind(), m_run->reports()));
    if (!error.isEmpty())
        m_prompts.message(error, QString(), Prompts::Buttons::Ok);
}

void ParameterWindowController::showDifferences() {
    // The fields of the window against the module's blocks as last read.
    m_differences.clear();
    // Only the first report is used: compare and write-all each run on the current module alone.
    const ModuleReport& r = m_run->reports().front();
    // Blocks the module could not be read from stay empty and are skipped, and the loop stops at
    // the shorter of the two lists.
    for (int b = 0; b < m_runFields.size() && b < r.module.size(); ++b)
        if (r.module[b])
            m_differences << differingFields(m_run->kind(), b, m_runFields[b], *r.module[b]);
    Q_EMIT differencesChanged();
}

void ParameterWindowController::runFinishedHere() {
    const BlockRun& run = *m_run;
    const BlockKind& kind = run.kind();
    const QList<ModuleReport>& reports = run.reports();
    QStringList parts;
    switch (run.job()) {
    case BlockRun::Job::Compare: {
        showDifferences();
        QList<int> blocks;
        // Block numbers are listed once each, in the order their first differing field appears.
        for (const FieldDifference& d : m_differences)
            if (!blocks.contains(d.block))
                blocks << d.block;
        // A comparison that could not read every block says so first.
        const ModuleReport& r = reports.front();
        // A run that reported Done but failed on some block still counts as incomplete.
        const bool whole = r.outcome == ModuleReport::Outcome::Done && r.failures.isEmpty();
        const QString head = whole ? QStringLiteral("对比完成：") : QStringLiteral("对比未完成：");
        parts << head + (m_differences.isEmpty()
                             ? (whole ? QStringLiteral("与模块相同")
                                      : QStringLiteral("已读取的参数与模块相同"))
                             : QStringLiteral("%1个字段不同，在%2")
                                   .arg(m_differences.size())
                                   .arg(blockNames(kind, blocks)));
        parts << r.failures;
        if (!r.note.isEmpty())
            parts << r.note;
        break;
    }
    case BlockRun::Job::WriteAll: {
        showDifferences();
        const ModuleReport& r = reports.front();
        if (r.outcome == ModuleReport::Outcome::Cancelled)
            parts << QStringLiteral("全部写入已取消，未写入任何参数");
        else if (r.differing.isEmpty() && r.failures.isEmpty() && r.note.isEmpty())
            parts << QStringLiteral("全部写入：与模块相同，无需写入");
        else
            parts << QStringLiteral("全部写入");
        for (int b : r.verified)
            parts << QStringLiteral("%1已写入并核对").arg(kind.blockName(b));
        parts << r.failures;
        // A cancelled write-all keeps only its cancel message, whatever note the run left.
        if (!r.note.isEmpty() && r.outcome != ModuleReport::Outcome::Cancelled)
            parts << r.note;
        break;
    }
    case BlockRun::Job::Batch: {
        // Example: 5 reports, 3 of them Done with no failures, give "5个模块中3个完成并核对，2个未完成".
        int complete = 0;
        for (const ModuleReport& r : reports)
            if (r.outcome == ModuleReport::Outcome::Done && r.failures.isEmpty())
                ++complete;
        parts << QStringLiteral("批量下发结束：%1个模块中%2个完成并核对，%3个未完成")
                     .arg(reports.size())
                     .arg(complete)
                     .arg(reports.size() - complete);
        break;
    }
    }
    // Every job puts at least one part in. A write-all joins its details after "：", the others
    // after "；", and the details are joined with "；".
    QString text = parts.front();
    if (parts.size() > 1)
        text +=
            (run.job() == BlockRun::Job::WriteAll ? QStringLiteral("：") : QStringLiteral("；")) +
            parts.mid(1).join(QStringLiteral("；"));
    setStatus(text);
    Q_EMIT runFinished();
}

} // namespace qrx
