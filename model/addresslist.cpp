/*
 * Turns typed address lists into ascending addresses, each once, and writes such lists back.
 * parseModuleList splits items on commas, peels an optional protocol after a colon, and passes the
 * address part to parseAddressList. That function expands numbers and ranges into a set. Both
 * parsers stop at the first bad item, returning its error and no addresses. addressListText folds
 * runs back into ranges.
 */
#include "model/addresslist.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

namespace qrx {

namespace {

QString rangeText() {
    return QStringLiteral("%1～%2").arg(LowestModuleAddress).arg(HighestModuleAddress);
}

// A whole number written with ASCII digits only; nullopt for anything else
// (signs, fractions and exponents are not addresses).
std::optional<int> number(const QString& text) {
    const QString t = text.trimmed();
    // Six digits keep toInt from overflowing, since 999999 fits an int; anything above
    // HighestModuleAddress is refused later.
    if (t.isEmpty() || t.size() > 6)
        return std::nullopt;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return t.toInt();
}

} // namespace

AddressList parseAddressList(const QString& text) {
    AddressList result;
    // Clearing the addresses means a failure never hands back a partial list; the lambda returns a
    // copy of result.
    auto fail = [&result](const QString& why) {
        result.addresses.clear();
        result.error = why;
        return result;
    };
    static const QRegularExpression separators(QStringLiteral("[,，、]"));
    static const QRegularExpression dashes(QStringLiteral("[-~～]"));
    std::set<int> chosen;
    for (const QString& raw : text.split(separators)) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        // "5-9" gives two ends and "7" one. "1-2-3" gives three and is refused. "5-" gives an
        // empty second end, which number() rejects.
        const QStringList ends = item.split(dashes);
        if (ends.size() > 2)
            return fail(QStringLiteral("“%1”不是地址或地址范围").arg(item));
        std::array<int, 2> bounds{};
        for (qsizetype i = 0; i < ends.size(); ++i) {
            const auto n = number(ends[i]);
            if (!n)
                return fail(QStringLiteral("“%1”不是地址或地址范围").arg(item));
            if (*n < LowestModuleAddress || *n > HighestModuleAddress)
                return fail(QStringLiteral("地址%1超出%2（“%3”）").arg(*n).arg(rangeText(), item));
            bounds[size_t(i)] = *n;
        }
        if (ends.size() == 1)
            bounds[1] = bounds[0];
        if (bounds[0] > bounds[1])
            return fail(QStringLiteral("范围“%1”的起点大于终点").arg(item));
        // The set drops repeats and sorts, so "5-7,6" yields 5,6,7.
        for (int a = bounds[0]; a <= bounds[1]; ++a)
            chosen.insert(a);
    }
    if (chosen.empty())
        return fail(QStringLiteral("没有填写模块地址"));
    result.addresses = QList<int>(chosen.begin(), chosen.end());
    return result;
}

ModuleList parseModuleList(const QString& text) {
    ModuleList result;
    auto fail = [&result](const QString& why) {
        result.modules.clear();
        result.error = why;
        return result;
    };
    static const QRegularExpression separators(QStringLiteral("[,，、]"));
    static const QRegularExpression colon(QStringLiteral("[:：]"));
    // The value is the protocol named so far for that address, or none when no item has named one.
    std::map<int, std::optional<bool>> chosen;
    for (const QString& raw : text.split(separators)) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        const QStringList parts = item.split(colon);
        if (parts.size() > 2)
            return fail(QStringLiteral("“%1”不是地址或地址范围").arg(item));
        std::optional<bool> ascii;
        if (parts.size() == 2) {
            const QString p = parts[1].trimmed().toLower();
            if (p != QLatin1String("rtu") && p != QLatin1String("ascii"))
                return fail(QStringLiteral("“%1”的协议应为 rtu 或 ascii").arg(item));
            ascii = p == QLatin1String("ascii");
        }
        // An item such as ":rtu", with nothing before the colon, fails here as an empty address
        // list.
        const AddressList addresses = parseAddressList(parts[0]);
        if (!addresses.ok())
            return fail(addresses.error);
        for (int a : addresses.addresses) {
            const auto known = chosen.find(a);
            // A clash is refused only when both items name a protocol. "1:rtu,1" keeps rtu, and
            // "1,1:ascii" takes ascii from the later item.
            if (known != chosen.end() && known->second && ascii && *known->second != *ascii)
                return fail(QStringLiteral("地址%1写了两种协议（“%2”）").arg(a).arg(item));
            if (known == chosen.end() || !known->second)
                chosen[a] = ascii;
        }
    }
    if (chosen.empty())
        return fail(QStringLiteral("没有填写模块地址"));
    for (const auto& [address, ascii] : chosen)
        result.modules << ModuleListItem{address, ascii};
    return result;
}

// The list is taken by value, so the sort and unique leave the caller's list alone.
QString addressListText(QList<int> addresses) {
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    QStringList parts;
    for (qsizetype i = 0; i < addresses.size();) {
        qsizetype j = i;
        while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1)
            ++j;
        // j - i >= 2 means three or more consecutive addresses. 1,3,5,6,7,8,9 becomes "1,3,5-9",
        // while a pair such as 5,6 stays "5,6".
        if (j - i >= 2) {
            parts << QStringLiteral("%1-%2").arg(addresses[i]).arg(addresses[j]);
        } else {
            for (qsizetype k = i; k <= j; ++k)
                parts << QString::number(addresses[k]);
        }
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

} // namespace qrx
