#pragma once

#include "controllers/blockrun.h"
#include "controllers/filedialogs.h"
#include "controllers/linecontroller.h"

#include <memory>

namespace qrx {
class Prompts;

// The common part of the control-parameter and alarm windows' engines: their
// own end of the line (no reply time-out: a request that is not answered
// waits until the next one replaces it), the read-all sequence that runs one
// block per tick when the console hands the line over, and the hand-back of
// the line through "返 回", a second time 100 ms later, or the close box.
// Both also compare their fields with the module, write every block that
// differs and read it back, and put a parameter file on many modules.
class ParameterWindowController : public LineController {
    Q_OBJECT
public:
    ParameterWindowController(const PortFactory& ports, ModuleDirectory& modules, Prompts& prompts,
                              FileDialogs& dialogs, QObject* parent = nullptr);

    // The console hands the line over: the port and speed it has chosen, and
    // the read-all tick. The window shows itself.
    void open(int readAllIntervalMs, const QString& portName, const QString& settings);
    // "返 回": closes the port, hides the window and gives the line back to
    // the console; once more 100 ms later.
    void returnToConsole();

    // One tick of the read-all sequence.
    virtual void readAllStep() = 0;
    // "恢复参数": asks the file chooser for a file of the window's kind and
    // restores the fields from it; a file that cannot be used is reported
    // and changes nothing, a cancelled chooser nothing either.
    void restoreParameters();

    // ---- One parameter set, many modules.
    // "对比模块": reads the module's blocks and marks the fields that differ;
    // the fields stay as they are.
    void compareModule();
    // "全部写入": reads the module, asks, writes each block that differs from
    // the fields and reads it back. A field that does not convert stops it
    // before anything is sent.
    void writeAllToModule();
    // "批量下发": asks the file chooser for the parameter file; once it is
    // chosen and checked, batchModulesWanted() asks for the modules.
    void startBatch();
    // The modules for the batch file, as typed or ticked ("1,3,5-9"): after
    // a confirmation naming the file, the modules and their count, the run
    // starts. cancelBatch(): the modules were not given.
    void chooseBatchModules(const QString& addresses);
    void cancelBatch();
    // "停 止": the run ends before its next write.
    void stopRun();
    // "保存结果": the result table to a CSV file.
    void saveRunReport();

    bool isRunning() const { return m_run && m_run->running(); }
    BlockRun& run();
    // The fields that differed from the module at the last comparison (or
    // write-all), with the module's value.
    const QList<FieldDifference>& differences() const { return m_differences; }
    // The result table of the last run, one row per module.
    QList<QStringList> reportRows() const;
    // The file of the batch being set up or last run.
    const QString& batchFile() const { return m_batchFile; }
    // The modules the console's scan found, to be ticked for a batch.
    struct FoundModule : ModuleTarget {
        int model = 0;
    };
    QList<FoundModule> foundModules() const;

    // The read-all sequence goes on, a block per tick of `readAllInterval()` ms.
    bool readingAll() const { return m_readAll.isActive(); }
    int readAllInterval() const { return m_readAll.interval(); }
    // The second hand-back of a return is still to come.
    bool handBackPending() const { return m_end.isActive(); }
    // The block of the last read or write; the next block the read-all reads.
    qint16 currentChannel() const { return m_currentChannel; }
    qint16 readAllIndex() const { return m_readAllIndex; }

Q_SIGNALS:
    // The window is to be shown (the line came) or hidden (it went back).
    void opened();
    void handedBack();
    // A run began, moved on (done of total steps, what it does), ended.
    void runStarted();
    void runProgress(int done, int total, const QString& text);
    void runFinished();
    // differences() changed.
    void differencesChanged();
    // The batch file is good: the modules to put it on are wanted.
    void batchModulesWanted(const QString& file);

protected:
    // The read-all sequence has read every block.
    void endReadAll() { m_readAll.stop(); }
    void handleReply(const Reply& reply) final;
    // A good reply, the status already cleared.
    virtual void decode(const Reply& reply) = 0;
    bool stopAfterFailure() override;
    QString stoppedText() const override;
    // The channel a reply is about: the request's own, else the window's.
    int channelOf(const Reply& reply) const {
        return reply.request.block >= 0 ? reply.request.block : m_currentChannel;
    }
    // Asks the file chooser for a file of the window's kind; `chosen` gets
    // the path, or an empty one when the user cancelled.
    void askForFile(std::function<void(const QString& path)> chosen);

    // ---- What the runs need to know of each window.
    virtual const BlockKind& blockKind() const = 0;
    virtual ParameterFileKind fileKind() const = 0;
    // The fields as blocks; `refusal` names the first field that does not
    // convert (the message of that block's own write), empty when all do.
    struct FieldBlocks {
        WindowImage blocks;
        QString refusal;
    };
    virtual FieldBlocks fieldBlocks() const = 0;
    // The registers of every block of a parameter file; `error` says why
    // the file cannot be used (unreadable, or a value that does not convert).
    virtual BlockImage fileBlocks(const QString& path, QString& error) const = 0;
    // Restores the fields from a parameter file, or says why it cannot.
    virtual void loadFile(const QString& path) = 0;
    // A block of the module in the current slot was read.
    virtual void moduleBlockRead(int /*block*/, const BlockWords& /*words*/) {}
    Prompts& m_prompts;
    qint16 m_currentChannel = 0;
    qint16 m_readAllIndex = 0;

private:
    void handBack();
    // False (and why in the status) while a run or the read-all goes on;
    // true with the run's timing set for the line's speed.
    bool readyForRun();
    RunTarget currentTarget() const;
    void runFinishedHere();
    void showDifferences();
    bool confirmWrites(const QList<int>& blocks);
    // The file chosen for a batch (empty: cancelled), checked.
    void takeBatchFile(const QString& path);

    std::unique_ptr<BlockRun> m_run;
    QList<FieldDifference> m_differences;
    WindowImage m_runFields; // the fields as they were when the run began
    FileDialogs& m_dialogs;
    QString m_batchFile;
    BlockImage m_batchBlocks;

    Timer m_readAll; // on the line's time
    Timer m_end;
};

} // namespace qrx
