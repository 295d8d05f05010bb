#pragma once

#include "controllers/poller.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qrx::poll {

// The figures of one polled module at the end of a run.
struct ModuleFigures {
    QString line;
    quint8 address = 0;
    LinePoller::Counts counts;
    bool polled = false;   // answered its identification or gave readings
    bool lineDown = false; // its line could not be opened or was lost, at the end
};

// How a run ended.
enum class End {
    Stopped,  // SIGINT, SIGTERM, SIGHUP or a closed standard output
    Finished, // --count or --duration
};

// The summary printed to standard error: a header and a row per module,
// its columns under each other whatever the line names hold.
QStringList summaryTable(const QList<ModuleFigures>& modules);

// The last words of a run and its exit status. --count and --duration end
// with 0 when every module gave readings, else 1, each module without
// readings named ("kiln 地址200：未读到数据…"). A stop ends with 0 when a
// module answered, else 1; one before any request says so.
struct Verdict {
    QStringList words; // each a line of its own, without the program's name
    int exitCode = 0;
};
Verdict verdict(End end, const QList<ModuleFigures>& modules);

} // namespace qrx::poll
