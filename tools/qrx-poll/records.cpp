#include "tools/qrx-poll/records.h"

#include "tools/qrx-poll/staterecords.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <clocale>
#include <cwchar>
#include <locale.h>

namespace qrx::poll {

namespace {
// `value` in `width` decimal digits at `out`.
char* digits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}
} // namespace

QString isoTime(const QDateTime& time) {
    // Written out by hand: QDateTime::toString parses its format and looks
    // up the time zone again for every record. Qt would write an offset of
    // zero as "Z"; the offset is always written out here.
    const QDate d = time.date();
    if (d.year() < 0 || d.year() > 9999)
        return time.toString(Qt::ISODateWithMs);
    const QTime t = time.time();
    const int offset = time.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    char text[29]; // "2026-12-12T22:05:01.123+08:00"
    char* p = digits(text, d.year(), 4);
    *p++ = '-';
    p = digits(p, d.month(), 2);
    *p++ = '-';
    p = digits(p, d.day(), 2);
    *p++ = 'T';
    p = digits(p, t.hour(), 2);
    *p++ = ':';
    p = digits(p, t.minute(), 2);
    *p++ = ':';
    p = digits(p, t.second(), 2);
    *p++ = '.';
    p = digits(p, t.msec(), 3);
    *p++ = offset < 0 ? '-' : '+';
    p = digits(p, minutes / 60, 2);
    *p++ = ':';
    p = digits(p, minutes % 60, 2);
    return QString::fromLatin1(text, p - text);
}

QString csvHeader(bool withState) {
    const QString header = QStringLiteral("time,line,address,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,aux");
    return withState ? header + stateCsvHeader() : header;
}

namespace {
// A text as a JSON string, quotes and escapes included.
QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}
} // namespace

QByteArray jsonRecord(const Reading& r) {
    return jsonRecord(r, nullptr);
}

QByteArray jsonRecord(const Reading& r, const ModuleSettings* settings) {
    // The fields in the documented order, which a JSON object does not keep.
    QByteArray out = "{\"time\":" + jsonString(isoTime(r.time)) +
                     ",\"line\":" + jsonString(r.line) +
                     ",\"address\":" + QByteArray::number(r.address) + ",\"channels\":[";
    for (int i = 0; i < 8; ++i)
        out += (i ? "," : "") + QByteArray::number(r.channels[size_t(i)]);
    out += "],\"aux\":" + (r.aux ? QByteArray::number(*r.aux) : QByteArray("null"));
    if (settings && settings->converted) {
        out += ",\"values\":[";
        for (int i = 0; i < ModuleSettings::Channels; ++i)
            out += (i ? "," : "") + settings->valueText(i, r.channels[size_t(i)]);
        out += ']';
        if (!settings->unit.isEmpty())
            out += ",\"unit\":" + jsonString(settings->unit);
    }
    if (r.state)
        out += ",\"state\":{" + stateJsonFields(*r.state) + "}";
    return out + "}";
}

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line end.
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

} // namespace

int displayWidth(const QString& text) {
    // The C library's table of character widths, read in a UTF-8 locale of
    // its own whatever the program's locale is.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    int columns = 0;
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii || !utf8)
        return int(text.size());
    const locale_t before = ::uselocale(utf8);
    for (const char32_t c : text.toUcs4()) {
        const int w = ::wcwidth(wchar_t(c));
        columns += w < 0 ? 1 : w;
    }
    ::uselocale(before);
    return columns;
}

QString padRight(const QString& text, int columns) {
    return text + QString(qMax(0, columns - displayWidth(text)), QLatin1Char(' '));
}

QString padLeft(const QString& text, int columns) {
    return QString(qMax(0, columns - displayWidth(text)), QLatin1Char(' ')) + text;
}

QString record(Format format, const Reading& r, int lineColumns, bool stateColumns) {
    switch (format) {
    case Format::Json:
        return QString::fromUtf8(jsonRecord(r));
    case Format::Csv: {
        QString line = isoTime(r.time);
        line.reserve(line.size() + r.line.size() + 64);
        line += QLatin1Char(',') + csvField(r.line) + QLatin1Char(',') + QString::number(r.address);
        for (int i = 0; i < 8; ++i)
            line += QLatin1Char(',') + QString::number(r.channels[size_t(i)]);
        line += QLatin1Char(',');
        if (r.aux)
            line += QString::number(*r.aux);
        if (stateColumns)
            line += stateCsvFields(r.state);
        return line;
    }
    case Format::Text: {
        // The address in three digits' room: 地址1, 地址17 and 地址200 end
        // in the same column.
        QString line = isoTime(r.time) + QStringLiteral("  ") + padRight(r.line, lineColumns) +
                       QStringLiteral("  地址") + QStringLiteral("%1").arg(r.address, -3) +
                       QLatin1Char(' ');
        for (int i = 0; i < 8; ++i)
            line += QStringLiteral(" %1").arg(r.channels[size_t(i)], 6);
        if (r.aux)
            line += QStringLiteral("  冷端 %1").arg(*r.aux);
        return line;
    }
    }
    return {};
}

} // namespace qrx::poll
