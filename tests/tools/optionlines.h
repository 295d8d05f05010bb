#pragma once

// qrx-poll's lines as one text, for tables of options: each line as
// "port(label)@baud:modules" (an ASCII module with "a"), joined by " + ".
#include "tools/qrx-poll/polloptions.h"

#include <QStringList>

namespace qrx::poll {

inline QString describeLines(const Options& o) {
    static const QStringList Rates{"1200", "2400", "4800", "9600", "19200", "38400"};
    QStringList lines;
    for (const LineOption& line : o.lines) {
        QStringList modules;
        for (const auto& m : line.modules)
            modules << QString::number(m.address) + (m.ascii ? QStringLiteral("a") : QString());
        lines << QStringLiteral("%1(%2)@%3:%4")
                     .arg(line.port, lineLabel(line), Rates[line.rateIndex],
                          modules.join(QLatin1Char(',')));
    }
    return lines.join(QStringLiteral(" + "));
}

} // namespace qrx::poll
