/*
 * Parses user-entered decimal text and rounds exact halves to the even neighbour, both for doubles
 * and for integer division.
 */
#include "link/numbers.h"

#include <QRegularExpression>

#include <cmath>

namespace qrx {

double roundHalfEven(double x) {
    const double floor = std::floor(x);
    const double diff = x - floor;
    if (diff < 0.5)
        return floor;
    if (diff > 0.5)
        return floor + 1;
    // Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

int divideHalfEven(int base, int divisor) {
    const int q = base / divisor;
    const int r = base % divisor;
    // Example: 7 / 2 is 3 remainder 1, a tie, so 4; 5 / 2 is also a tie and stays 2.
    if (2 * r > divisor)
        return q + 1;
    if (2 * r == divisor)
        return q + (q & 1);
    return q;
}

std::optional<double> parseDecimal(const QString& text) {
    static const QRegularExpression decimal(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Text that matches can still overflow, as 1e999 does, and is then refused.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseWhole(const QString& text, qint64 min, qint64 max) {
    const auto value = parseDecimal(text);
    if (!value)
        return std::nullopt;
    const double rounded = roundHalfEven(*value);
    if (rounded < double(min) || rounded > double(max))
        return std::nullopt;
    return qint64(rounded);
}

} // namespace qrx
