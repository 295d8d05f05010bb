/*
 * Keeps each line's module list apart from the others and moves line setups to and from qrx-poll's
 * file. When another port is chosen, putListAside stores the shown list in m_lines under its line,
 * merged with what was already known of those modules. showLineList then fills the list from the
 * new line's stored setup and parks the module in use in the spare slot. lineSetup and
 * takeLineSetup turn the list into a setup and back. moduleSettings reads m_lines under m_runLine,
 * the line the module in use was run on, not the line chosen now.
 */
#include "controllers/consolecontroller.h"

#include "controllers/prompts.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "protocol/consolerequests.h"
#include "protocol/numbers.h"
#include "transport/portfactory.h"

// The console's line setup: the module list belongs to its line, and a
// line's port, speed and modules are taken from or saved to qrx-poll's
// configuration file.

namespace qrx {

void ConsoleController::setPortName(const QString& name) {
    const QString port = name.trimmed();
    ModuleDirectory& dir = modules();
    m_portName = port;
    // A list not yet of any line is the chosen line's.
    if (dir.line().isEmpty())
        dir.setLine(port);
    // Choosing the list's own line again, or the first choice for a list of no line, leaves the
    // list as it is.
    if (dir.line() == port)
        return;
    putListAside();
    showLineList(port);
}

namespace {

// The modules of the list, each with what `known` holds of it.
QList<ModuleSettings> listed(const ModuleDirectory& dir, const LineSetup& known) {
    QList<ModuleSettings> out;
    for (int slot = 0; slot < dir.foundCount(); ++slot) {
        const ModuleDirectory::Entry& e = dir.entry(slot);
        const bool ascii = e.protocol == ModuleDirectory::Protocol::Ascii;
        // Known settings are keyed by address and protocol, so address 17 under RTU and address 17
        // under ASCII are separate modules.
        const ModuleSettings* own = known.module(e.address, ascii);
        ModuleSettings m = own ? *own : ModuleSettings();
        m.address = e.address;
        m.ascii = ascii;
        // A model of 0 in the list means not known, so the model already known is kept; known
        // model 7 with a list model of 0 gives model 7.
        if (e.model != 0)
            m.model = e.model;
        out << m;
    }
    return out;
}

} // namespace

void ConsoleController::putListAside() {
    const QString line = modules().line();
    if (line.isEmpty())
        return;
    LineSetup setup = m_lines.value(line);
    setup.port = line;
    setup.modules = listed(modules(), setup);
    // A line whose list is empty is dropped from m_lines as a whole, not kept with no modules.
    if (setup.modules.isEmpty())
        m_lines.remove(line);
    else
        m_lines.insert(line, setup);
}

void ConsoleController::showLineList(const QString& port) {
    ModuleDirectory& dir = modules();
    // The module in use stays the one it is, apart from the list.
    const ModuleDirectory::Entry running = dir.current();
    const LineSetup setup = m_lines.value(port);
    int slot = 0;
    for (const ModuleSettings& m : setup.modules) {
        // Modules beyond the slots below SpareSlot are not shown; SpareSlot is kept for the module
        // in use.
        if (slot >= ModuleDirectory::SpareSlot)
            break;
        dir.entry(slot++) = {
            m.address, m.ascii ? ModuleDirectory::Protocol::Ascii : ModuleDirectory::Protocol::Rtu,
            m.model};
    }
    dir.setFoundCount(slot);
    dir.setLine(port);
    dir.entry(ModuleDirectory::SpareSlot) = running;
    dir.setCurrentSlot(ModuleDirectory::SpareSlot);
    Q_EMIT moduleListChanged(moduleListEntries());
}

QStringList ConsoleController::moduleListEntries() const {
    QStringList entries;
    for (int slot = 0; slot < modules().foundCount(); ++slot)
        entries << moduleListEntry(modules().entry(slot).address);
    return entries;
}

LineSetup ConsoleController::lineSetup() const {
    LineSetup setup = m_lines.value(m_portName);
    setup.port = m_portName;
    // The baud is the number written in the speed list's text for the chosen index.
    setup.baud = LineSpeed::texts().value(m_speed.index()).toInt();
    // The list's modules count only when the list is the chosen port's; otherwise the stored
    // modules stand.
    if (modules().line() == m_portName)
        setup.modules = listed(modules(), setup);
    return setup;
}

void ConsoleController::takeLineSetup(const LineSetup& given) {
    LineSetup setup = given;
    setup.port = setup.port.trimmed();
    if (setup.port.isEmpty())
        setup.port = m_portName;
    if (setup.port != m_portName) {
        putListAside();
        m_portName = setup.port;
        Q_EMIT portShown(m_portName);
    }
    // The given setup replaces whatever was known of that port before.
    m_lines.insert(setup.port, setup);
    showLineList(setup.port);
    const int rate = LineSpeed::texts().indexOf(QString::number(setup.baud));
    // A baud of 0 or less, or one not among the speed texts, leaves the chosen speed unchanged.
    if (setup.baud > 0 && rate >= 0) {
        m_speed = LineSpeed::atIndex(rate);
        Q_EMIT rateShown(rate);
    }
    Q_EMIT moduleSetupChanged();
}

bool ConsoleController::saveLineSetup(const QString& path, const LineSetup& setup) {
    QString fault = lineNameFault(setup.port);
    // The line's name is checked first; the ASCII check runs only while no fault has been found
    // and only if some module is ASCII.
    for (const ModuleSettings& m : setup.modules)
        if (fault.isEmpty() && m.ascii)
            fault = asciiModuleFault(setup.port);
    if (!fault.isEmpty()) {
        setStatus(fault + QStringLiteral("，线路设置未保存"));
        return false;
    }
    const QString error = qrx::saveLineSetup(path, setup);
    if (!error.isEmpty()) {
        setStatus(error);
        return false;
    }
    setStatus(QStringLiteral("线路设置已保存到 %1").arg(path));
    return true;
}

bool ConsoleController::openLineSetup(const QString& path) {
    const LineSetupsRead read = readLineSetups(path);
    if (!read.error.isEmpty()) {
        setStatus(read.error + QStringLiteral("，线路设置未打开"));
        return false;
    }
    // The line of the port chosen, else the file's first (never empty).
    const LineSetup* chosen = &read.lines.first();
    // `chosen` points into `read.lines`, which outlives its use below.
    for (const LineSetup& line : read.lines)
        if (line.port == m_portName) {
            chosen = &line;
            break;
        }
    takeLineSetup(*chosen);
    setStatus(QStringLiteral("已打开线路设置：%1，%2个模块")
                  .arg(chosen->port)
                  .arg(chosen->modules.size()));
    return true;
}

const ModuleSettings* ConsoleController::moduleSettings() const {
    const auto line = m_lines.constFind(m_runLine);
    // No run yet, or a run line with no stored setup, gives null.
    if (line == m_lines.constEnd() || m_runLine.isEmpty())
        return nullptr;
    return line->module(modules().address(), modules().ascii());
}

} // namespace qrx
