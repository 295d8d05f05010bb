/*
 * Writes and reads the alarm parameter file: one line of four values per channel, then one control
 * line of five, separated by two spaces and ended by CRLF. formatAlarmFile writes the window's
 * texts; unsaveableField first checks that each text would read back as itself and lies within its
 * range. Reading takes readFields' flat list to alarmFileFromFields. That function takes each
 * value from a fixed place, stops at the first bad one, then checks ranges. rangeFaults ties each
 * range fault to its value's place, so messages can name it.
 */
#include "model/alarmfile.h"

#include "errors/files.h"
#include "model/textfiles.h"
#include "protocol/numbers.h"

#include <cmath>
#include <utility>
#include <vector>

namespace qrx {

namespace {

const QString Separator = QStringLiteral("  ");
const QString LineEnd = QStringLiteral("\r\n");

QString cell(const QString& row, int channel) {
    // The field name used in messages: the row label followed by the channel's name.
    return row + QLatin1Char(' ') + alarmtexts::channel(channel);
}

// The texts the window's fields show before the first read; a save made
// then writes them, and they read back as themselves.
bool isPlaceholder(const QString& value) {
    static const QStringList placeholders{QStringLiteral("InSel"),    QStringLiteral("SamTime"),
                                          QStringLiteral("SetValue"), QStringLiteral("PreAlmCon"),
                                          QStringLiteral("COMMCtrl"), QStringLiteral("ChnlSelect")};
    return placeholders.contains(value);
}

// The range faults of the columns and of the control frame, in file order,
// each with its value's place in the file (from 0).
std::vector<std::pair<FieldRangeFault, int>> rangeFaults(const AlarmFileContent& content) {
    std::vector<std::pair<FieldRangeFault, int>> out;
    for (int n = 0; n < int(content.channels.size()); ++n) {
        const FieldRangeFault f = channelFieldsRangeFault(content.channels[size_t(n)], n);
        // Within a channel's four values the upper limit is at 0 and the lower at 2; anything
        // else, None included, gets 3. Channel 2's lower limit sits at 4 × 2 + 2 = 10.
        const int offset = f.which == FieldRangeFault::Upper   ? 0
                           : f.which == FieldRangeFault::Lower ? 2
                                                               : 3; // the pre-alarm code
        out.emplace_back(f, 4 * n + offset);
    }
    const FieldRangeFault f = controlFieldsRangeFault(content.control);
    // 33 and 34 count the control line as starting at 32, after eight channels of four values.
    // COMMCtrl and ChnlSelect are its second and third values.
    out.emplace_back(f, f.which == FieldRangeFault::SerialOutput ? 33 : 34);
    return out;
}

} // namespace

// -1 becomes "-1 ", 0 becomes " 0 " and 1 becomes " 1 ", so every index takes three characters.
QString listIndexText(int index) {
    return (index < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + QString::number(qAbs(index)) +
           QLatin1Char(' ');
}

QString formatAlarmFile(const AlarmFileContent& content) {
    QString text;
    for (const ChannelFields& c : content.channels)
        text += QStringList{c.upper, c.relative, c.lower, c.preAlarm}.join(Separator) + LineEnd;
    const ModuleControlFields& k = content.control;
    text += QStringList{listIndexText(k.PReqOut), k.COMMCtrl, k.ChnlSelect,
                        listIndexText(k.StartCon), listIndexText(k.ModAddr)}
                .join(Separator) +
            LineEnd;
    return text;
}

QString unsaveableField(const AlarmFileContent& content) {
    // What would not read back as itself, or not be restored: a text that is
    // neither a number nor a placeholder, a number out of its field's range.
    auto problem = [](const QString& field, const QString& text) -> QString {
        // The unreadable-text reason comes first; only a readable text is then checked as the
        // window would show it, with placeholders allowed.
        QString why = unreadableFieldReason(text);
        if (why.isEmpty()) {
            const QString t = text.trimmed();
            why = shownFieldValue(t, isPlaceholder(t)).problem;
        }
        return why.isEmpty() ? QString() : QStringLiteral("“%1”%2，参数未保存").arg(field, why);
    };
    using namespace alarmtexts;
    for (int n = 0; n < int(content.channels.size()); ++n) {
        const ChannelFields& c = content.channels[n];
        for (const auto& [row, text] :
             {std::pair{upperLimit(), c.upper}, std::pair{relativeAlarm(), c.relative},
              std::pair{lowerLimit(), c.lower}, std::pair{preAlarm(), c.preAlarm}}) {
            const QString p = problem(cell(row, n), text);
            if (!p.isEmpty())
                return p;
        }
    }
    for (const auto& [field, text] : {std::pair{serialOutput(), content.control.COMMCtrl},
                                      std::pair{measuredChannels(), content.control.ChnlSelect}}) {
        const QString p = problem(field, text);
        if (!p.isEmpty())
            return p;
    }
    // Only the first fault that is not None is reported; the file position is not used here.
    for (const auto& [fault, position] : rangeFaults(content))
        if (fault.which != FieldRangeFault::None)
            return rangeText(fault.field, fault.min, fault.max) + QStringLiteral("，参数未保存");
    return {};
}

AlarmFileRead alarmFileFromFields(const QStringList& fields, const QString& path) {
    AlarmFileRead read;
    // Too few values refuse the file. Values past AlarmFileValueCount are never read, since every
    // place is fixed.
    if (fields.size() < AlarmFileValueCount) {
        read.error = QStringLiteral("文件%1只有%2个值，需要%3个，参数未恢复")
                         .arg(path)
                         .arg(fields.size())
                         .arg(AlarmFileValueCount);
        return read;
    }
    AlarmFileContent& c = read.content;
    // A value as the window shows it; anything else refuses the file.
    auto text = [&](int position, QString& out) {
        const QString& value = fields[position];
        const ShownValue shown = shownFieldValue(value, isPlaceholder(value));
        if (!shown.problem.isEmpty()) {
            read.error = QStringLiteral("文件%1第%2个值“%3”%4，参数未恢复")
                             .arg(path)
                             .arg(position + 1)
                             .arg(value, shown.problem);
            return false;
        }
        // The value is stored as the window would show it, not as written.
        out = shown.text;
        return true;
    };
    int k = 0;
    for (ChannelFields& ch : c.channels) {
        if (!text(k, ch.upper) || !text(k + 1, ch.relative) || !text(k + 2, ch.lower) ||
            !text(k + 3, ch.preAlarm))
            return read;
        k += 4;
    }
    auto index = [&](int position, const QString& list, int& out) {
        const QString& text = fields[position];
        const auto number = parseDecimal(text);
        // Only whole numbers -1, 0 and 1 pass. "1.0" passes because it equals its truncation,
        // while "0.5" and "2" fail.
        if (!number || *number != std::trunc(*number) || *number < -1 || *number > 1) {
            read.error =
                QStringLiteral("文件%1第%2个值“%3”不是“%4”的列表序号（-1、0或1），参数未恢复")
                    .arg(path)
                    .arg(position + 1)
                    .arg(text, list);
            return false;
        }
        out = int(*number);
        return true;
    };
    using namespace alarmtexts;
    if (!index(k, requestOutput(), c.control.PReqOut))
        return read;
    if (!text(k + 1, c.control.COMMCtrl) || !text(k + 2, c.control.ChnlSelect))
        return read;
    if (!index(k + 3, controlStart(), c.control.StartCon))
        return read;
    // The list's name loses its spaces for the message.
    if (!index(k + 4, QString(registerLayout()).remove(QLatin1Char(' ')), c.control.ModAddr))
        return read;
    // Restored whole and in range, or not at all.
    for (const auto& [fault, position] : rangeFaults(c)) {
        if (fault.which == FieldRangeFault::None)
            continue;
        // Places count from 0, but the message counts from 1, so place 10 is reported as the 11th
        // value.
        read.error = QStringLiteral("文件%1第%2个值“%3”：%4，参数未恢复")
                         .arg(path)
                         .arg(position + 1)
                         .arg(fault.value, rangeText(fault.field, fault.min, fault.max));
        read.content = {};
        return read;
    }
    return read;
}

AlarmFileRead readAlarmFile(const QString& path) {
    const FieldsRead fields = readFields(path, AlarmFileValueCount);
    if (!fields.error.isEmpty()) {
        AlarmFileRead read;
        // A missing file's error passes through unchanged; every other read error gains the
        // not-restored suffix.
        const bool missing = fields.error == errors::fileMissing(path);
        read.error = missing ? fields.error : fields.error + QStringLiteral("，参数未恢复");
        return read;
    }
    return alarmFileFromFields(fields.fields, path);
}

} // namespace qrx
