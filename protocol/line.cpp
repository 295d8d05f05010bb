/*
 * Looks up the modules' speeds and derives, from a speed's place in the list, the console's timer
 * intervals and the RTU end-of-frame silence.
 */
#include "protocol/line.h"

#include "protocol/numbers.h"

namespace qrx {

std::optional<LineSpeed> LineSpeed::ofBaud(int baud) {
    for (int k = 0; k < Count; ++k)
        if (Bauds[size_t(k)] == baud)
            return LineSpeed(k);
    return std::nullopt;
}

QStringList LineSpeed::texts() {
    QStringList texts;
    for (int baud : Bauds)
        texts << QString::number(baud);
    return texts;
}

QString LineSpeed::settingsText() const {
    return text() + QStringLiteral(",N,8,1");
}

int LineSpeed::pollTickMs() const {
    // At index 3 (9600 baud) this is 1200 / 4 = 300 ms; at 38400 baud it is 1200 / 6 = 200 ms.
    return lineInterval(1200, m_index);
}

int LineSpeed::replyTimeoutMs() const {
    return lineInterval(1150, m_index);
}

int LineSpeed::scanTickMs() const {
    return lineInterval(800, m_index);
}

int LineSpeed::scanTimeoutMs() const {
    return lineInterval(700, m_index);
}

std::chrono::microseconds LineSpeed::silence() const {
    return rtuSilence(baud());
}

std::chrono::microseconds rtuSilence(int baud, int characterBits) {
    if (baud > 19200)
        return std::chrono::microseconds(1750);
    // Ten-bit characters at 9600 baud give 35e6 / 9600, truncated to 3645 µs; qMax keeps a baud of
    // 0 from dividing by zero.
    return std::chrono::microseconds(qint64(3.5 * characterBits * 1e6 / qMax(1, baud)));
}

} // namespace qrx
