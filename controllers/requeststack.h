#pragma once

#include "protocol/consolerequests.h"

#include <QtGlobal>

#include <array>
#include <initializer_list>

namespace qrx {

// The console's request stack: 31 request codes worked top first (last in,
// first out) by the polling timer; the bottom entry stays and is issued on
// every tick once the stack is down to it.
class RequestStack {
public:
    static constexpr int Capacity = 31;

    // The start-up reads that Run loads: worked top first they read the
    // module-control block, calibration, parallel-port time, channel sensors,
    // system information, identification, outputs and inputs, then the
    // channel data for ever.
    void loadStartup() {
        entries = {};
        int i = 0;
        for (qint16 c :
             {code::GetData, code::GetDI, code::GetDO, code::GetDeviceID, code::GetSys,
              code::GetChnlSensor, code::GetPOutTime, code::GetECalbData, code::GetModCon})
            entries[i++] = c;
        topIndex = i - 1;
    }

    // Free places above the top entry.
    int room() const { return Capacity - 1 - topIndex; }

    // Pushes the codes in order (the last one is issued first). A push that
    // does not fit is refused whole: nothing is pushed.
    bool push(std::initializer_list<qint16> codes) {
        if (int(codes.size()) > room())
            return false;
        for (qint16 c : codes)
            entries[++topIndex] = c;
        return true;
    }
    bool push(qint16 code) { return push({code}); }

    qint16 top() const { return entries[topIndex]; }
    // Removes the top entry unless it is the bottom one.
    void pop() {
        if (topIndex > 0)
            --topIndex;
    }

    std::array<qint16, Capacity> entries{};
    int topIndex = 0; // the index of the top entry
};

} // namespace qrx
