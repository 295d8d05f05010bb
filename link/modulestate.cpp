/*
 * Maps the fourteen-character identification text to device model 1, 2 or 3 for the three known
 * texts, and 0 for any other.
 */
#include "link/modulestate.h"

namespace qrx {

int deviceModelFor(const QString& identification) {
    if (identification == QLatin1String("CCIQRX2800CONM"))
        return 1;
    if (identification == QLatin1String("CCIQRX5600CONM"))
        return 2;
    if (identification == QLatin1String("CCEQRX5600MVLM"))
        return 3;
    return 0;
}

} // namespace qrx
