/*
 * Reads and writes the plain-text parameter files in the system code page. readFields splits a
 * file into its first values; unreadableFieldReason and shownFieldValue check that a box's text or
 * a read value would survive a save and a read again; writeTextFile replaces a file whole or not
 * at all. LongestField ties them together: readFields rejects any longer run of characters, so the
 * checks refuse whatever would become one.
 */
#include "model/textfiles.h"

#include "errors/causes.h"
#include "errors/files.h"
#include "protocol/numbers.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace qrx {

// A dot anywhere counts, so "SET" becomes "SET.CON" while "SET.TXT" stays as typed.
QString nameWithExtension(const QString& typed, const QString& extension) {
    return typed.contains(QLatin1Char('.')) ? typed : typed + extension;
}

QString writeTextFile(const QString& path, const QString& content) {
    QStringEncoder encode(QStringConverter::System);
    const QByteArray bytes = encode(content);
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so an early
    // return leaves the old file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return errors::cannotWriteFile(path, errors::forFile(file));
    // A short write counts as a failure too, so a partly written file never replaces the old one.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return errors::cannotWriteFile(path, errors::forFile(file));
    return {};
}

bool isFieldSeparator(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('\t') ||
           c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

QString unreadableFieldReason(const QString& text) {
    // Trimmed first, so blanks around the text pass and any separator left is inside it: " 12 "
    // reads back as one field, while "1 2" would read back as two.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QStringLiteral("为空");
    if (std::any_of(t.begin(), t.end(), isFieldSeparator))
        return QStringLiteral("含有空格或逗号");
    if (t.size() > LongestField)
        return QStringLiteral("过长（超过%1个字符）").arg(LongestField);
    return {};
}

ShownValue shownFieldValue(const QString& value, bool placeholder) {
    if (const auto number = parseDecimal(value)) {
        const QString shown = formatNumber(*number);
        // readFields would reject a number this long, so it is refused here rather than saved in a
        // form it cannot read again.
        if (shown.size() > LongestField)
            return {{}, QStringLiteral("数值过大")};
        return {shown, {}};
    }
    if (placeholder)
        return {value, {}};
    return {{}, QStringLiteral("不是数字")};
}

FieldsRead readFields(const QString& path, int count) {
    FieldsRead result;
    QFile file(path);
    if (!file.exists()) {
        result.error = errors::fileMissing(path);
        return result;
    }
    if (QFileInfo(path).isDir()) {
        result.error = QStringLiteral("文件%1不是参数文件（是一个目录）").arg(path);
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = errors::cannotOpenFile(path, errors::forFile(file));
        return result;
    }
    // A parameter file is a few hundred bytes. Anything much larger is not
    // one, and reading it through would hold up the window.
    constexpr qint64 LargestFile = 1 << 20;
    const QString tooLarge = QStringLiteral("文件%1不是参数文件（大于1 MB）").arg(path);
    if (file.size() > LargestFile) {
        result.error = tooLarge;
        return result;
    }
    qint64 bytesRead = 0;
    // One decoder serves every chunk and keeps its state between them, so a character whose bytes
    // fall on both sides of a 4096-byte read still decodes.
    QStringDecoder decode(QStringConverter::System);
    QStringList fields;
    QString field;
    // An empty field is dropped, which is how a run of separators such as ", " counts as one.
    auto endField = [&] {
        if (!field.isEmpty())
            fields << field;
        field.clear();
    };
    // Reading stops once `count` fields are collected; the rest of the file is never looked at.
    while (fields.size() < count && !file.atEnd()) {
        const QByteArray chunk = file.read(4096);
        if (chunk.isEmpty()) {
            result.error = errors::cannotReadFile(path, errors::forFile(file));
            return result;
        }
        bytesRead += chunk.size();
        if (bytesRead > LargestFile) { // a file that grows, or a device
            result.error = tooLarge;
            return result;
        }
        if (chunk.contains('\0')) {
            result.error = QStringLiteral("文件%1不是参数文件（含有二进制数据）").arg(path);
            return result;
        }
        const QString text = decode(chunk);
        if (decode.hasError()) {
            result.error = QStringLiteral("文件%1不是参数文件（文字编码无法识别）").arg(path);
            return result;
        }
        for (QChar c : text) {
            if (isFieldSeparator(c)) {
                endField();
                if (fields.size() >= count)
                    break;
            } else {
                field += c;
                if (field.size() > LongestField) {
                    result.error = QStringLiteral("文件%1不是参数文件（第%2个值过长）")
                                       .arg(path)
                                       .arg(fields.size() + 1);
                    return result;
                }
            }
        }
    }
    // A last field with no separator after it ends at the end of the file: "1, 2\n3" with count 3
    // gives "1", "2" and "3".
    if (fields.size() < count)
        endField();
    if (fields.size() < count) {
        result.error =
            QStringLiteral("文件%1只有%2个值，需要%3个").arg(path).arg(fields.size()).arg(count);
        return result;
    }
    fields = fields.mid(0, count);
    result.fields = fields;
    return result;
}

} // namespace qrx
