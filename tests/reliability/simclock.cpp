/*
 * Reads the resident set size from /proc/self/statm, whose second field counts pages, scaled to
 * KiB by the page size; -1 when unreadable.
 */
#include "tests/reliability/simclock.h"

#include <QFile>

#include <unistd.h>

namespace qrx::test {

long residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return -1;
    return fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace qrx::test
