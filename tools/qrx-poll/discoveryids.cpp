/*
 * Turns line names into ids that Home Assistant's discovery accepts as topic levels and unique-id
 * parts, makes entity-id slugs from them, and checks ids given in the configuration.
 */
#include "tools/qrx-poll/discoveryids.h"

#include <QRegularExpression>

namespace qrx::poll {

QString discoveryId(const QString& name) {
    auto plain = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
               c == QLatin1Char('-');
    };
    QString out;
    qsizetype i = 0;
    while (i < name.size()) {
        const QChar c = name[i];
        if (c.unicode() < 0x80) {
            out += plain(c) ? c : QLatin1Char('_');
            ++i;
            continue;
        }
        // The whole run of non-ASCII characters is taken at once, so its UTF-8 bytes come out as
        // one hex block rather than one block per character.
        qsizetype end = i;
        while (end < name.size() && name[end].unicode() >= 0x80)
            ++end;
        const QByteArray hex = name.mid(i, end - i).toUtf8().toHex();
        // A separator is added only when none is already there, so "x-号" gives "x-e58fb7", while
        // "a号" gives "a_e58fb7".
        if (!out.isEmpty() && out.back() != QLatin1Char('_') && out.back() != QLatin1Char('-'))
            out += QLatin1Char('_');
        out += QString::fromLatin1(hex);
        if (end < name.size() && name[end] != QLatin1Char('_') && name[end] != QLatin1Char('-'))
            out += QLatin1Char('_');
        i = end;
    }
    return out;
}

QString entitySlug(const QString& id) {
    QString out;
    for (QChar c : id.toLower()) {
        const bool word = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (word)
            out += c;
        else if (!out.isEmpty() && out.back() != QLatin1Char('_'))
            out += QLatin1Char('_');
    }
    // Leading separators never appear because of the empty check above; trailing ones are chopped
    // here: "-Kiln-2-" becomes "kiln_2".
    while (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    return out;
}

bool isDiscoveryId(const QString& text) {
    // The "+" rejects the empty text; the expression is built once and shared by every call.
    static const QRegularExpression id(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return id.match(text).hasMatch();
}

} // namespace qrx::poll
