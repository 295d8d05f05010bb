#include "tools/qrx-poll/records.h"

#include <QJsonArray>
#include <QJsonDocument>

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

QString csvHeader() {
    return QStringLiteral("time,line,address,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,aux");
}

namespace {
// A text as a JSON string, quotes and escapes included.
QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}
} // namespace

QByteArray jsonRecord(const Reading& r) {
    // The fields in the documented order, which a JSON object does not keep.
    QByteArray out = "{\"time\":" + jsonString(isoTime(r.time)) +
                     ",\"line\":" + jsonString(r.line) +
                     ",\"address\":" + QByteArray::number(r.address) + ",\"channels\":[";
    for (int i = 0; i < 8; ++i)
        out += (i ? "," : "") + QByteArray::number(r.channels[size_t(i)]);
    out += "],\"aux\":" + (r.aux ? QByteArray::number(*r.aux) : QByteArray("null")) + "}";
    return out;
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

QString record(Format format, const Reading& r) {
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
        return line;
    }
    case Format::Text: {
        QString line =
            QStringLiteral("%1  %2  地址%3 ").arg(isoTime(r.time), r.line).arg(r.address);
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
