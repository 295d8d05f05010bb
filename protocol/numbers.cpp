/*
 * Parses decimal text, rounds it with halves going to even, and formats numbers back as short
 * decimal text; parseWhole builds on parseDecimal and roundHalfEven.
 */
#include "protocol/numbers.h"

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
    // Only an exact half gets here. Floor 2 of 2.5 stays at 2, and floor 3 of 3.5 becomes 4.
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

int divideHalfEven(int base, int divisor) {
    const int q = base / divisor;
    const int r = base % divisor;
    // Twice the remainder is compared with the divisor, which avoids fractions: 1150 / 6 is 191
    // remainder 4, and 8 > 6 gives 192.
    if (2 * r > divisor)
        return q + 1;
    // q + (q & 1) moves an odd quotient up to the next even number.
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
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseWhole(const QString& text, qint64 min, qint64 max) {
    const auto value = parseDecimal(text);
    if (!value)
        return std::nullopt;
    const double rounded = roundHalfEven(*value);
    // The range is checked after rounding, so 2.5 with a maximum of 2 passes as 2.
    if (rounded < double(min) || rounded > double(max))
        return std::nullopt;
    return qint64(rounded);
}

} // namespace qrx

namespace qrx {

QString formatNumber(double value) {
    if (value == 0)
        return QStringLiteral("0");
    // 15 significant digits: the digits before the point, and after it as
    // many as the remaining significance allows.
    const double magnitude = std::floor(std::log10(std::fabs(value)));
    // For 1234.5 the magnitude is 3, so 11 decimals are printed before the zeros are stripped;
    // values from 1e14 up get none.
    const int decimals = qBound(0, 14 - int(magnitude), 15);
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A small negative value that rounds to zero would otherwise print as "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

} // namespace qrx
