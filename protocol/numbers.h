#pragma once

#include <QString>

#include <optional>

// Numbers as the windows read and write them: decimal text, a fraction rounded
// to the nearest whole number with an exact half going to the even neighbour.
namespace qrx {

// x rounded to the nearest integer, halves to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double roundHalfEven(double x);

// base / divisor to the nearest whole number, halves to even. The timer
// intervals that follow the line speed are lineInterval(base, rateIndex).
int divideHalfEven(int base, int divisor);
inline int lineInterval(int base, int rateIndex) {
    return divideHalfEven(base, rateIndex + 1);
}

// Decimal text (blanks around it allowed, a sign, a fraction, an exponent) as
// a finite number; nullopt for anything else, the empty text included.
std::optional<double> parseDecimal(const QString& text);

// Decimal text rounded half to even and required to lie in [min, max];
// nullopt when it is not a number or falls outside.
std::optional<qint64> parseWhole(const QString& text, qint64 min, qint64 max);

} // namespace qrx

namespace qrx {

// A number in the general format: plain decimal, up to 15 significant digits,
// no trailing zeros ("7", "1.5", "10000", "-0.25").
QString formatNumber(double value);

} // namespace qrx
