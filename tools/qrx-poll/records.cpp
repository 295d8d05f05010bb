#include "tools/qrx-poll/records.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qrx::poll {

QString isoTime(const QDateTime& time) {
    // Qt writes an offset of zero as "Z"; the offset is always written out.
    const int offset = time.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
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
        QStringList fields{isoTime(r.time), csvField(r.line), QString::number(r.address)};
        for (int i = 0; i < 8; ++i)
            fields << QString::number(r.channels[size_t(i)]);
        fields << (r.aux ? QString::number(*r.aux) : QString());
        return fields.join(QLatin1Char(','));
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
