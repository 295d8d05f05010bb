/*
 * Reads the serial lines and their modules from a TOML file of [[line]] tables, checks every key
 * and value, and reports the first fault as "path:line: key：text". It can also write one line back
 * into such a file. The line's old block, found by its port, is replaced as text and the rest of
 * the file stays as it was. The result is parsed again and compared before a QSaveFile commits it.
 * The file also turns a module's settings into editable texts and back, checking the edited texts
 * by passing them through the same reader.
 */
#include "model/linesetup.h"

#include "errors/causes.h"
#include "errors/files.h"
#include "protocol/line.h"
#include "protocol/numbers.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qrx {

// A module with both the address and the protocol wins; failing that, the first module with the
// address, whatever its protocol; nullptr when no module has the address.
const ModuleSettings* LineSetup::module(quint8 address, bool ascii) const {
    const ModuleSettings* found = nullptr;
    for (const ModuleSettings& m : modules) {
        if (m.address != address)
            continue;
        if (m.ascii == ascii)
            return &m;
        if (!found)
            found = &m;
    }
    return found;
}

// Shares the const lookup's rules; the const_cast only undoes the std::as_const added here, since
// *this is non-const.
ModuleSettings* LineSetup::module(quint8 address, bool ascii) {
    return const_cast<ModuleSettings*>(std::as_const(*this).module(address, ascii));
}

namespace {

// The files this reads are small; anything larger is not one of them.
constexpr qint64 LargestFile = 4 * 1024 * 1024;

// The only keys a [[line]] table may hold; any other key fails the whole read.
const QStringList& lineKeys() {
    static const QStringList keys{"port", "name", "baud", "interval", "id", "modules", "module"};
    return keys;
}

// Reads the "line" array of a parsed TOML table into LineSetup values. Each check that fails
// stores its message in m_error and returns false, so callers stop at the first fault and read it
// from error().
class LineReader {
public:
    explicit LineReader(const QString& path) : m_path(path) {}

    // Always returns false, so a check can end with "return fail(...)"; the line number is the
    // TOML node's first line.
    bool fail(const toml::source_region& where, const QString& key, const QString& text) {
        m_error = QStringLiteral("%1:%2: %3：%4").arg(m_path).arg(where.begin.line).arg(key, text);
        return false;
    }

    // Only a TOML string is accepted; an integer or other value is a fault here, not converted.
    std::optional<QString> text(const toml::node& node, const QString& key) {
        if (!node.is_string()) {
            fail(node.source(), key, QStringLiteral("应为字符串"));
            return std::nullopt;
        }
        return QString::fromStdString(*node.value<std::string>());
    }

    // A module of the short list: 17, "17" or "17:ascii".
    bool shortModule(const toml::node& node, const QString& key, LineSetup& line) {
        // An integer is turned into its decimal text first, so 17 and "17" take the same path. For
        // example, "17:ascii" splits into "17" and "ascii", giving address 17 over ASCII. With no
        // second part the protocol is left as ModuleSettings has it.
        QString moduleText;
        if (node.is_integer())
            moduleText = QString::number(*node.value<qint64>());
        else if (node.is_string())
            moduleText = QString::fromStdString(*node.value<std::string>());
        else
            return fail(node.source(), key, QStringLiteral("应为整数或字符串"));
        const QStringList parts = moduleText.split(QLatin1Char(':'));
        const auto address = parseWhole(parts[0], 1, 255);
        // More than one ':' (as in "17:ascii:x") and a dot in the address part are refused along
        // with an address outside 1–255.
        if (!address || parts.size() > 2 || parts[0].contains(QLatin1Char('.')))
            return fail(
                node.source(), key,
                QStringLiteral("取值“%1”应为 地址[:rtu|ascii]，地址 1～255").arg(moduleText));
        ModuleSettings m;
        m.address = quint8(*address);
        if (parts.size() == 2) {
            // The protocol is compared lowercased, so "RTU" and "Ascii" are accepted too.
            const QString p = parts[1].toLower();
            if (p != QLatin1String("rtu") && p != QLatin1String("ascii"))
                return fail(node.source(), key,
                            QStringLiteral("协议“%1”应为 rtu 或 ascii").arg(parts[1]));
            m.ascii = p == QLatin1String("ascii");
        }
        return add(node.source(), key, m, line);
    }

    // Addresses must differ within a line whatever their protocols; both the short list and the
    // module tables go through here, so a clash between them is caught as well.
    bool add(const toml::source_region& where, const QString& key, const ModuleSettings& m,
             LineSetup& line) {
        for (const ModuleSettings& other : line.modules)
            if (other.address == m.address)
                return fail(where, key, QStringLiteral("地址 %1 在同一线路上重复").arg(m.address));
        line.modules << m;
        return true;
    }

    // All keys are checked against lineKeys() before any value is read, so an unknown key is
    // reported even when port is also missing. The port is stored trimmed and must not be empty.
    // At least one module is required, from either form.
    bool line(const toml::table& table, int number, LineSetup& line) {
        const QString prefix = QStringLiteral("line[%1]").arg(number);
        for (auto&& [k, node] : table) {
            const QString name = QString::fromStdString(std::string(k.str()));
            if (!lineKeys().contains(name))
                return fail(k.source(), prefix + QLatin1Char('.') + name,
                            QStringLiteral("未知的键"));
        }
        const toml::node* port = table.get("port");
        if (!port)
            return fail(table.source(), prefix, QStringLiteral("缺少 port"));
        const auto portText = text(*port, prefix + QStringLiteral(".port"));
        if (!portText)
            return false;
        line.port = portText->trimmed();
        if (line.port.isEmpty())
            return fail(port->source(), prefix + QStringLiteral(".port"),
                        QStringLiteral("取值为空"));
        if (const toml::node* name = table.get("name")) {
            const auto t = text(*name, prefix + QStringLiteral(".name"));
            if (!t)
                return false;
            line.name = *t;
        }
        if (const toml::node* baud = table.get("baud")) {
            const std::optional<qint64> b =
                baud->is_integer() ? baud->value<qint64>() : std::nullopt;
            // The baud rate must be one of LineSpeed::texts(), compared as decimal text; 9600
            // passes only if "9600" is in that list.
            if (!b || LineSpeed::texts().indexOf(QString::number(*b)) < 0)
                return fail(baud->source(), prefix + QStringLiteral(".baud"),
                            QStringLiteral("应为 %1 之一")
                                .arg(LineSpeed::texts().join(QStringLiteral("、"))));
            line.baud = int(*b);
        }
        if (const toml::node* interval = table.get("interval")) {
            const std::optional<qint64> v =
                interval->is_integer() ? interval->value<qint64>() : std::nullopt;
            // The interval is in milliseconds, from 0 to 3600000 (one hour), inclusive.
            if (!v || *v < 0 || *v > 3600000)
                return fail(interval->source(), prefix + QStringLiteral(".interval"),
                            QStringLiteral("应为 0～3600000 毫秒"));
            line.intervalMs = int(*v);
        }
        if (const toml::node* id = table.get("id")) {
            const auto t = text(*id, prefix + QStringLiteral(".id"));
            if (!t)
                return false;
            line.id = *t;
        }
        if (const toml::node* modules = table.get("modules")) {
            const QString key = prefix + QStringLiteral(".modules");
            const toml::array* list = modules->as_array();
            if (!list)
                return fail(modules->source(), key,
                            QStringLiteral("应为地址的数组，如 [1, 2, \"17:ascii\"]"));
            // Keys name each item from 1, e.g. "line[1].modules[2]" for the second address.
            for (size_t i = 0; i < list->size(); ++i)
                if (!shortModule(*list->get(i), QStringLiteral("%1[%2]").arg(key).arg(i + 1), line))
                    return false;
        }
        if (const toml::node* modules = table.get("module")) {
            const QString key = prefix + QStringLiteral(".module");
            // The [[line.module]] tables are parsed by readModuleTables, which writes its own
            // faults into m_error; each module it yields is passed to add for the duplicate check.
            if (!readModuleTables(
                    *modules, key, m_path, m_error,
                    [&](const toml::table& t, const QString& at, const ModuleSettings& m) {
                        return add(t.source(), at, m, line);
                    }))
                return false;
        }
        if (line.modules.isEmpty())
            return fail(table.source(), prefix,
                        QStringLiteral("没有 modules，也没有 [[line.module]]"));
        return true;
    }

    // No "line" key is no fault: the list stays empty and true is returned. Ports must differ
    // across lines; they are compared after trimming, as stored.
    bool read(const toml::table& root, QList<LineSetup>& lines) {
        const toml::node* node = root.get("line");
        if (!node)
            return true;
        const toml::array* list = node->as_array();
        if (!list || !list->is_array_of_tables())
            return fail(node->source(), QStringLiteral("line"),
                        QStringLiteral("应为表的数组，每条线路写一个 [[line]]"));
        for (size_t i = 0; i < list->size(); ++i) {
            LineSetup line;
            if (!this->line(*list->get(i)->as_table(), int(i) + 1, line))
                return false;
            for (const LineSetup& other : lines)
                if (other.port == line.port)
                    return fail(list->get(i)->source(), QStringLiteral("line[%1].port").arg(i + 1),
                                QStringLiteral("端口 %1 已在前面的线路中").arg(line.port));
            lines << line;
        }
        return true;
    }

    const QString& error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
};

// toml++ reports syntax faults by throwing parse_error; it is turned into a message with the line
// number, and nullopt is returned.
std::optional<toml::table> parse(const QByteArray& content, const QString& path, QString* error) {
    try {
        return toml::parse(std::string_view(content.constData(), size_t(content.size())),
                           path.toStdString());
    } catch (const toml::parse_error& e) {
        *error = QStringLiteral("%1:%2: TOML 语法错误：%3")
                     .arg(path)
                     .arg(e.source().begin.line)
                     .arg(QString::fromStdString(std::string(e.description())));
        return std::nullopt;
    }
}

// The file as it is, or the message; an absent file is empty.
std::optional<QByteArray> readWhole(const QString& path, bool mayBeAbsent, QString* error) {
    // With mayBeAbsent a missing file reads as an empty array, so saving can create the file. A
    // folder is refused before opening. The size is checked after opening and before reading
    // anything.
    QFile file(path);
    if (!file.exists()) {
        if (mayBeAbsent)
            return QByteArray();
        *error = errors::fileMissing(path);
        return std::nullopt;
    }
    if (QFileInfo(path).isDir()) {
        *error = errors::cannotOpenFile(path, QStringLiteral("这是一个文件夹"));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = errors::cannotOpenFile(path, errors::forFile(file));
        return std::nullopt;
    }
    if (file.size() > LargestFile) {
        *error = errors::cannotReadFile(path, QStringLiteral("文件过大，不是线路设置文件"));
        return std::nullopt;
    }
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = errors::cannotReadFile(path, errors::forFile(file));
        return std::nullopt;
    }
    return content;
}

} // namespace

// On a reader fault the lines read so far are dropped, so callers get either all lines or none,
// plus the message. No lines at all is not a fault here.
LineSetupsRead parseLineSetups(const QByteArray& content, const QString& path) {
    LineSetupsRead result;
    const auto root = parse(content, path, &result.error);
    if (!root)
        return result;
    LineReader reader(path);
    if (!reader.read(*root, result.lines)) {
        result.lines.clear();
        result.error = reader.error();
    }
    return result;
}

// Unlike parseLineSetups, a file that parses but holds no [[line]] is reported as a fault.
LineSetupsRead readLineSetups(const QString& path) {
    LineSetupsRead result;
    const auto content = readWhole(path, false, &result.error);
    if (!content)
        return result;
    result = parseLineSetups(*content, path);
    if (result.error.isEmpty() && result.lines.isEmpty())
        result.error = QStringLiteral("%1 中没有线路（[[line]]）").arg(path);
    return result;
}

// The checks run in order, so only the first fault is returned. A name with '/', '+', '#' or any
// whitespace is refused. For a duplicate address, j runs below i, so the earliest later module
// that repeats an address is reported, with both protocols.
QString lineSetupFault(const LineSetup& line) {
    if (line.port.trimmed().isEmpty())
        return QStringLiteral("线路没有端口");
    if (line.modules.isEmpty())
        return QStringLiteral("线路上没有模块：请先扫描，或在线路设置中加入模块");
    static const QRegularExpression bad(QStringLiteral("[/+#\\s]"));
    if (!line.name.isEmpty() && line.name.contains(bad))
        return QStringLiteral("线路名称“%1”不能含 / + # 或空白").arg(line.name);
    for (qsizetype i = 0; i < line.modules.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
            if (line.modules[i].address == line.modules[j].address)
                return QStringLiteral(
                           "地址 %1 在线路上出现两次（%2 和 %3）：qrx-poll 每个地址只轮询一个模块")
                    .arg(line.modules[i].address)
                    .arg(line.modules[j].ascii ? QStringLiteral("ASCII") : QStringLiteral("RTU"),
                         line.modules[i].ascii ? QStringLiteral("ASCII") : QStringLiteral("RTU"));
    return {};
}

bool showsConverted(const ModuleSettings& module) {
    return module.converted || !module.unit.trimmed().isEmpty();
}

// Empty when the module shows no converted value or the channel is outside 0..Channels-1;
// otherwise the module's value text, followed by the trimmed unit after one space when there is a
// unit.
QString convertedText(const ModuleSettings& module, int channel, qint32 raw) {
    if (!showsConverted(module) || channel < 0 || channel >= ModuleSettings::Channels)
        return {};
    const QString value = QString::fromLatin1(module.valueText(channel, raw));
    const QString unit = module.unit.trimmed();
    return unit.isEmpty() ? value : value + QLatin1Char(' ') + unit;
}

// Optional keys are written only when set: a name or id that is not empty, a baud above 0, an
// interval of 0 or more (a negative interval is left out). The text ends with a line feed, and
// each module table follows a blank line.
QString lineSetupText(const LineSetup& line) {
    QStringList out{QStringLiteral("[[line]]"),
                    QStringLiteral("port = %1").arg(tomlString(line.port))};
    if (!line.name.isEmpty())
        out << QStringLiteral("name = %1").arg(tomlString(line.name));
    if (line.baud > 0)
        out << QStringLiteral("baud = %1").arg(line.baud);
    if (line.intervalMs >= 0)
        out << QStringLiteral("interval = %1").arg(line.intervalMs);
    if (!line.id.isEmpty())
        out << QStringLiteral("id = %1").arg(tomlString(line.id));
    QString text = out.join(QLatin1Char('\n')) + QLatin1Char('\n');
    for (const ModuleSettings& m : line.modules)
        text += QLatin1Char('\n') + moduleTableText(m);
    return text;
}

namespace {

// Where the [[line]] tables of a file stand, as lines of the file (1 the
// first): each one's header and the first line after it that belongs to
// something else. Empty when the lines are not all written as headers.
struct LinePlace {
    // The trimmed port of the line, used to find the block that saving replaces.
    QString port;
    // 1-based line number of the block's "[[line]]" header.
    qint64 first = 0; // its "[[line]]"
    // 1-based line just past the block; erasing from first-1 to end-1 as 0-based indexes removes
    // exactly the block.
    qint64 end = 0;   // the first line after it (its trailing comments not counted)
};

// Blocks are found by text, then checked against the parser. The header count must equal the
// parsed array's size, and each table must begin on its header's line; otherwise nullopt. This
// refuses an inline array such as line = [{...}], which has no headers to replace. Headers named
// "line.something" (like [[line.module]]) count as part of the line before them; any other header
// ends it.
std::optional<QList<LinePlace>> linePlaces(const toml::table& root, const QStringList& fileLines) {
    // Every table header of the file: what follows one belongs to it.
    static const QRegularExpression header(QStringLiteral("^\\s*\\[\\[?\\s*([^\\]]*?)\\s*\\]\\]?"));
    QList<qint64> others; // headers that start something other than a line's own tables
    QList<qint64> lineHeaders;
    for (qsizetype i = 0; i < fileLines.size(); ++i) {
        const auto m = header.match(fileLines[i]);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1).remove(QLatin1Char(' '));
        const bool array = fileLines[i].trimmed().startsWith(QLatin1String("[["));
        if (array && name == QLatin1String("line"))
            lineHeaders << i + 1;
        else if (!name.startsWith(QLatin1String("line.")))
            others << i + 1;
    }
    QList<LinePlace> places;
    // No "line" key gives an empty list, not nullopt, so a new line is simply added.
    const toml::array* lines = root.get("line") ? root.get("line")->as_array() : nullptr;
    if (!lines)
        return places;
    if (qsizetype(lines->size()) != lineHeaders.size())
        return std::nullopt;
    for (size_t i = 0; i < lines->size(); ++i) {
        const toml::table* table = lines->get(i)->as_table();
        if (!table || table->source().begin.line != lineHeaders[qsizetype(i)])
            return std::nullopt;
        LinePlace p;
        p.first = lineHeaders[qsizetype(i)];
        p.end = fileLines.size() + 1;
        for (qint64 h : lineHeaders + others)
            if (h > p.first && h < p.end)
                p.end = h;
        // Comments and blank lines just before the next header belong to it.
        while (p.end - 1 > p.first) {
            const QString t = fileLines[qsizetype(p.end - 2)].trimmed();
            if (!t.isEmpty() && !t.startsWith(QLatin1Char('#')))
                break;
            --p.end;
        }
        if (const toml::node* port = table->get("port"); port && port->is_string())
            p.port = QString::fromStdString(*port->value<std::string>()).trimmed();
        places << p;
    }
    return places;
}

} // namespace

// Returns an empty text on success, else the message to show. A file that is empty or only
// whitespace is replaced by the line's text alone. Any other file must parse and pass the full
// line checks before it is touched, so a broken file is never rewritten.
QString saveLineSetup(const QString& path, const LineSetup& line) {
    if (const QString fault = lineSetupFault(line); !fault.isEmpty())
        return fault + QStringLiteral("，未保存");
    QString error;
    const auto content = readWhole(path, true, &error);
    if (!content)
        return error;
    const QString text = lineSetupText(line);
    QString result;
    if (content->trimmed().isEmpty()) {
        result = text;
    } else {
        // Only a file that reads as one is changed; the rest of it stays.
        const auto root = parse(*content, path, &error);
        if (!root)
            return error + QStringLiteral("，未保存");
        QList<LineSetup> lines;
        LineReader reader(path);
        if (!reader.read(*root, lines))
            return reader.error() + QStringLiteral("，未保存");
        QStringList fileLines = QString::fromUtf8(*content).split(QLatin1Char('\n'));
        // split leaves an empty last item when the text ends with a line feed; it is removed here
        // because the join below adds one line feed back.
        const bool endsWithNewline = !fileLines.isEmpty() && fileLines.last().isEmpty();
        if (endsWithNewline)
            fileLines.removeLast();
        const auto places = linePlaces(*root, fileLines);
        if (!places)
            return QStringLiteral("%1 中的线路不是按 [[line]] 表写的，无法替换其中一条，"
                                  "未保存：请另存为新文件")
                .arg(path);
        const auto same = std::find_if(places->begin(), places->end(),
                                       [&](const LinePlace& p) { return p.port == line.port; });
        QStringList replacement = text.split(QLatin1Char('\n'));
        // The text always ends with a line feed, so its split has one empty last item, which is
        // removed here.
        replacement.removeLast(); // after the last line end
        if (same != places->end()) {
            // After the erase, index first-1 is the line that followed the old block; a blank line
            // is added only when that line is not already blank.
            fileLines.erase(fileLines.begin() + qsizetype(same->first - 1),
                            fileLines.begin() + qsizetype(same->end - 1));
            // A blank line between it and what follows.
            if (same->first - 1 < fileLines.size() &&
                !fileLines[qsizetype(same->first - 1)].trimmed().isEmpty())
                replacement << QString();
            for (qsizetype i = 0; i < replacement.size(); ++i)
                fileLines.insert(qsizetype(same->first - 1) + i, replacement[i]);
        } else {
            // After the last line, or at the end.
            qsizetype at = places->isEmpty() ? fileLines.size() : qsizetype(places->last().end - 1);
            QStringList block = replacement;
            if (at > 0 && !fileLines[at - 1].trimmed().isEmpty())
                block.prepend(QString());
            if (at < fileLines.size() && !fileLines[at].trimmed().isEmpty())
                block << QString();
            for (qsizetype i = 0; i < block.size(); ++i)
                fileLines.insert(at + i, block[i]);
        }
        result = fileLines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    // What is written reads back with the line as given.
    const LineSetupsRead back = parseLineSetups(result.toUtf8(), path);
    if (!back.error.isEmpty())
        return back.error + QStringLiteral("，未保存");
    const auto written = std::find_if(back.lines.begin(), back.lines.end(),
                                      [&](const LineSetup& l) { return l.port == line.port; });
    if (written == back.lines.end() || lineSetupText(*written) != text)
        return QStringLiteral("%1 的线路无法替换（读回的内容不同），未保存：请另存为新文件")
            .arg(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile file(path);
    const QByteArray bytes = result.toUtf8();
    if (!file.open(QIODevice::WriteOnly))
        return errors::cannotWriteFile(path, errors::forFile(file));
    if (file.write(bytes) != bytes.size() || !file.commit())
        return errors::cannotWriteFile(path, errors::forFile(file));
    return {};
}

// ---------------------------------------------------------------- edited texts

ModuleSettingTexts settingTexts(const ModuleSettings& m) {
    // Channel names are written only when at least one is set, and then all channels are listed
    // through channelName. A list whose numbers are all equal shrinks to one number. Scale is
    // written only for a converted module, and offset only when some channel's offset is not 0.
    ModuleSettingTexts t;
    t.name = m.name;
    bool named = false;
    for (const QString& n : m.names)
        named = named || !n.isEmpty();
    if (named) {
        QStringList names;
        for (int c = 0; c < ModuleSettings::Channels; ++c)
            names << m.channelName(c);
        t.names = names.join(QStringLiteral(", "));
    }
    auto numbers = [](const std::array<double, ModuleSettings::Channels>& v) {
        if (std::all_of(v.begin(), v.end(), [&](double x) { return x == v[0]; }))
            return tomlNumber(v[0]);
        QStringList items;
        for (double x : v)
            items << tomlNumber(x);
        return items.join(QStringLiteral(", "));
    };
    if (m.converted) {
        t.scale = numbers(m.scale);
        if (std::any_of(m.offset.begin(), m.offset.end(), [](double x) { return x != 0; }))
            t.offset = numbers(m.offset);
    }
    t.unit = m.unit;
    return t;
}

namespace {

// One item, or one per channel, separated by commas (",", "，", "、").
QStringList items(const QString& text) {
    // ASCII commas, fullwidth commas and ideographic commas all separate items, and each item is
    // trimmed. An empty text still gives one empty item, so callers check for emptiness first.
    static const QRegularExpression separators(QStringLiteral("[,，、]"));
    QStringList out;
    for (const QString& item : text.split(separators))
        out << item.trimmed();
    return out;
}

} // namespace

// Works on a copy, so the module is changed only when every text is accepted. One channel name
// becomes that name plus the channel number, e.g. "T" gives T0, T1 and so on. Otherwise there must
// be exactly Channels names, none of them empty.
bool takeSettingTexts(const ModuleSettingTexts& texts, ModuleSettings& module, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    ModuleSettings m = module;
    const int n = ModuleSettings::Channels;
    m.name = texts.name.trimmed();
    m.unit = texts.unit.trimmed();
    m.names = {};
    if (!texts.names.trimmed().isEmpty()) {
        const QStringList names = items(texts.names);
        if (names.size() == 1) {
            for (int c = 0; c < n; ++c)
                m.names[size_t(c)] = names[0] + QString::number(c);
        } else if (names.size() == n) {
            for (int c = 0; c < n; ++c) {
                if (names[c].isEmpty())
                    return fail(QStringLiteral("通道名称：通道%1的名称为空").arg(c));
                m.names[size_t(c)] = names[c];
            }
        } else {
            return fail(QStringLiteral("通道名称应为一个名称（按通道编号），或 %1 个名称，"
                                       "现有 %2 个")
                            .arg(n)
                            .arg(names.size()));
        }
    }
    // An empty text fills every channel with `none`: 1 for scale, 0 for offset. One number is used
    // for all channels, and scale may not be 0.
    auto numbers = [&](const QString& field, const QString& text, bool notZero,
                       std::array<double, ModuleSettings::Channels>& out, double none) {
        out.fill(none);
        if (text.trimmed().isEmpty())
            return true;
        const QStringList list = items(text);
        if (list.size() != 1 && list.size() != n)
            return fail(QStringLiteral("%1应为一个数，或 %2 个数（每个通道一个），现有 %3 个")
                            .arg(field)
                            .arg(n)
                            .arg(list.size()));
        for (int c = 0; c < n; ++c) {
            const QString& item = list[list.size() == 1 ? 0 : c];
            const auto v = parseDecimal(item);
            if (!v)
                return fail(QStringLiteral("%1“%2”不是数").arg(field, item));
            if (notZero && *v == 0)
                return fail(QStringLiteral("%1不能为 0").arg(field));
            out[size_t(c)] = *v;
        }
        return true;
    };
    if (!numbers(QStringLiteral("比例"), texts.scale, true, m.scale, 1) ||
        !numbers(QStringLiteral("偏移"), texts.offset, false, m.offset, 0))
        return false;
    // A module counts as converted as soon as either the scale or the offset text is filled in.
    m.converted = !texts.scale.trimmed().isEmpty() || !texts.offset.trimmed().isEmpty();
    // Through the file's own reader: its checks, and its decimals.
    const LineSetupsRead read = parseLineSetups(
        (QStringLiteral("[[line]]\nport = \"x\"\n") + moduleTableText(m)).toUtf8(), QString());
    if (!read.error.isEmpty() || read.lines.isEmpty() || read.lines[0].modules.isEmpty())
        return fail(read.error.section(QStringLiteral("："), 1));
    m.decimals = read.lines[0].modules[0].decimals;
    module = m;
    return true;
}

} // namespace qrx
