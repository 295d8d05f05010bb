/*
 * Writes the control window's grid as a text file and reads it back. Before saving,
 * unsaveableControlField refuses a grid with a field that would split or vanish in the file, one
 * that would not restore, or a word out of range. readControlFile runs the per-field and per-word
 * checks again on what it reads, and reports the first fault with the file path, channel and row
 * label.
 */
#include "model/controlfile.h"

#include "model/textfiles.h"

#include <QFileInfo>
#include <QStringList>

namespace qrx {

// Fields are written as they stand, separated by two blanks. Nothing is escaped, so catching texts
// that hold blanks is left to unsaveableControlField.
QString formatControlFile(const ControlGrid& grid) {
    QString text;
    for (const ControlFields& channel : grid) {
        QStringList line;
        for (const QString& field : channel)
            line << field;
        text += line.join(QStringLiteral("  ")) + QStringLiteral("\r\n");
    }
    return text;
}

// Works in two passes. First, every field of every channel is checked for unreadable texts, so
// such a field in the last channel is reported before a range problem in channel 0. Then, channel
// by channel, it looks for values that would not restore and for words out of range.
QString unsaveableControlField(const ControlGrid& grid) {
    const auto& labels = controlRowLabels();
    for (int c = 0; c < ControlChannelCount; ++c) {
        for (int r = 0; r < ControlFieldCount; ++r) {
            const QString& text = grid[c][r];
            const QString why = unreadableFieldReason(text);
            if (why.isEmpty())
                continue;
            // A blank field is named without quotes, and the reason says what is wrong with it.
            const QString shown =
                text.trimmed().isEmpty() ? QString() : QStringLiteral("“%1”").arg(text);
            return QStringLiteral("参数未保存：通道%1的%2%3%4").arg(c).arg(labels[r], shown, why);
        }
    }
    // What would not be restored: a text that is neither a number nor the
    // box's placeholder, a number out of its range.
    const auto& placeholders = controlPlaceholders();
    for (int c = 0; c < ControlChannelCount; ++c) {
        for (int r = 0; r < ControlFieldCount; ++r) {
            const QString text = grid[c][r].trimmed();
            // The text is trimmed before it is compared with the box's placeholder, so surrounding
            // blanks do not change that comparison.
            const ShownValue shown = shownFieldValue(text, text == placeholders[r]);
            if (!shown.problem.isEmpty())
                return QStringLiteral("参数未保存：通道%1的%2“%3”%4")
                    .arg(c)
                    .arg(labels[r], text, shown.problem);
        }
        const ControlWordsRead range = outOfRangeWord(grid[c]);
        if (range.problem != ControlWordsRead::Problem::None)
            return QStringLiteral("参数未保存：通道%1的%2")
                .arg(c)
                .arg(outOfRangeText(grid[c], range));
    }
    return {};
}

ControlFileRead readControlFile(const QString& path) {
    ControlFileRead out;
    if (QFileInfo(path).isDir()) {
        out.error = QStringLiteral("文件%1不是参数文件（是一个目录）").arg(path);
        return out;
    }
    // Asks for ControlChannelCount lines' worth of ControlFieldCount values each, all read as one
    // flat list.
    const FieldsRead read = readFields(path, ControlChannelCount * ControlFieldCount);
    if (!read.error.isEmpty()) {
        out.error = read.error;
        return out;
    }
    const auto& labels = controlRowLabels();
    const auto& placeholders = controlPlaceholders();
    for (int i = 0; i < read.fields.size(); ++i) {
        // Values come channel by channel; with nine fields per channel, value 20 is channel 2, row
        // 2 (phase offset).
        const int c = i / ControlFieldCount;
        const int r = i % ControlFieldCount;
        const QString& value = read.fields[i];
        const ShownValue shown = shownFieldValue(value, value == placeholders[r]);
        if (!shown.problem.isEmpty()) {
            out.error = QStringLiteral("文件%1未恢复：通道%2的%3“%4”%5")
                            .arg(path)
                            .arg(c)
                            .arg(labels[r], value, shown.problem);
            return out;
        }
        out.grid[c][r] = shown.text;
    }
    // Restored whole and in range, or not at all.
    for (int c = 0; c < ControlChannelCount; ++c) {
        const ControlWordsRead range = outOfRangeWord(out.grid[c]);
        if (range.problem == ControlWordsRead::Problem::None)
            continue;
        out.error = QStringLiteral("文件%1未恢复：通道%2的%3")
                        .arg(path)
                        .arg(c)
                        .arg(outOfRangeText(out.grid[c], range));
        // The grid is cleared, so a range fault in any channel leaves nothing restored.
        out.grid = {};
        return out;
    }
    return out;
}

} // namespace qrx
