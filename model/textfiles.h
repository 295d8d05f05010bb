#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qrx {

// The name the user typed, with `extension` (".CON", ".ALM", ".DAT") added
// when it holds no "." anywhere.
QString nameWithExtension(const QString& typed, const QString& extension);

// Writes `content` to `path` in the system's code page, replacing the file
// only once every byte is written. Returns an empty text on success, else the
// message to show ("文件<path>无法写入: <reason>").
QString writeTextFile(const QString& path, const QString& content);

// The longest value a parameter file holds; a longer run of characters
// means the file is not one of them.
inline constexpr int LongestField = 64;

// Reads the first `count` fields of a text file in the system's code page. A
// field ends at a blank, a comma or a line end; runs of them count as one
// separator. On failure `error` holds the message to show and `fields` is
// empty: a missing or unreadable file, a directory, one larger than 1 MB, a
// binary file, text that is not in the system's code page, a field longer
// than any value could be, or fewer than `count` fields.
struct FieldsRead {
    QStringList fields;
    QString error;
};
FieldsRead readFields(const QString& path, int count);

// True for the characters that end a field in a parameter file.
bool isFieldSeparator(QChar c);

// Why a box's text would not read back as the same single field (empty,
// holding a blank or comma, or longer than LongestField), as a phrase such as
// "为空"; an empty text when it reads back. Blanks around it do not matter.
QString unreadableFieldReason(const QString& text);

// A value read from a parameter file as a box shows it: a number in plain
// decimal ("007" -> "7", "1.50" -> "1.5"), or the text itself when
// `placeholder` accepts it (a box's placeholder written by an early save).
// Otherwise `problem` says why it cannot be shown: "数值过大" for a number too
// long to be saved and read again (1e250), "不是数字" for anything else.
struct ShownValue {
    QString text;
    QString problem;
};
ShownValue shownFieldValue(const QString& value, bool placeholder);

} // namespace qrx
