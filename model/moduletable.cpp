/*
 * Reads and writes the [[line.module]] tables of the TOML configuration with toml++. TableReader
 * checks one table key by key into a ModuleSettings and stops at the first fault, which it records
 * as line, key and message in a TableFault. readModuleTable commits the result only on success.
 * readModuleTables walks an array of such tables, formats a fault as "path:line: key：text" and
 * passes each module to a callback that may stop the walk. moduleTableText writes a module back,
 * using tomlString and tomlNumber for literals and leaving out keys that hold nothing, so that
 * reading it again gives the same settings.
 */
#include "model/moduletable.h"

#include "protocol/consolerequests.h"

#include <QLocale>

#include <toml++/toml.h>

#include <cmath>

namespace qrx {

// A channel without a name of its own is called by its index, so channel 3 reads "通道3".
QString ModuleSettings::channelName(int channel) const {
    const QString& own = names[size_t(channel)];
    return own.isEmpty() ? QStringLiteral("通道%1").arg(channel) : own;
}

// Formats with the module's `decimals`. When the number rounds to nought the minus sign goes: with
// decimals 1, -0.04 gives "-0.0", and 0.04 formats as "0.0", which is 0, so "0.0" is returned;
// -0.06 gives "-0.1", and "0.1" is not 0, so the sign stays.
QByteArray ModuleSettings::valueText(int channel, qint32 raw) const {
    const double v = value(channel, raw);
    // No "-0" for a value that rounds to nought.
    const QByteArray text = QByteArray::number(v, 'f', decimals);
    return text.startsWith('-') && QByteArray::number(-v, 'f', decimals).toDouble() == 0
               ? text.mid(1)
               : text;
}

// True when every channel has channel 0's scale and offset.
bool ModuleSettings::uniform() const {
    for (int c = 1; c < Channels; ++c)
        if (scale[size_t(c)] != scale[0] || offset[size_t(c)] != offset[0])
            return false;
    return true;
}

namespace {

// Caps decimalsOf, so a value with no short decimal form, such as 1/3, is shown with 6 places.
constexpr int MaxDecimals = 6;

// Kept in model-number order: modelText returns entry n-1 for model n.
const QStringList& modelIdentifications() {
    static const QStringList ids{QStringLiteral("CCIQRX2800CONM"), QStringLiteral("CCIQRX5600CONM"),
                                 QStringLiteral("CCEQRX5600MVLM")};
    return ids;
}

// The decimals a number is written with: 0.1 has one, 0.25 two, 3 none.
int decimalsOf(double x) {
    // Tries 0 to 5 places and stops at the first that gives a whole number within a relative 1e-9,
    // which absorbs binary rounding error. For 0.25: 0.25 and 2.5 are not whole, 25 is, so the
    // result is 2.
    for (int d = 0; d < MaxDecimals; ++d) {
        const double scaled = x * std::pow(10.0, d);
        if (std::abs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, std::abs(scaled)))
            return d;
    }
    return MaxDecimals;
}

// Checks a single module table against the caller's key prefix. Every method returns false once
// fail has filled the shared TableFault, so the first fault found is the one reported. It holds
// references to the table and the fault, so both must outlive it.
class TableReader {
public:
    TableReader(const toml::table& table, const QString& key, TableFault& fault)
        : m_table(table), m_key(key), m_fault(fault) {}

    // Takes the line from the node's source position and returns false, so callers can write
    // `return fail(...)`.
    bool fail(const toml::node& node, const QString& key, const QString& text) {
        m_fault.line = node.source().begin.line;
        m_fault.key = key;
        m_fault.text = text;
        return false;
    }
    // Appends a key to the table's prefix, e.g. "line[1].module[2]" becomes
    // "line[1].module[2].scale".
    QString keyOf(const char* name) const { return m_key + QLatin1Char('.') + QLatin1String(name); }

    // A number (integer or floating point) that is finite.
    std::optional<double> number(const toml::node& node, const QString& key, const QString& what) {
        // Integers are widened to double. Strings, booleans and the inf and nan that TOML allows
        // are all faults under `what`.
        std::optional<double> v;
        if (node.is_integer())
            v = double(*node.value<qint64>());
        else if (node.is_floating_point())
            v = *node.value<double>();
        if (!v || !std::isfinite(*v)) {
            fail(node, key, what);
            return std::nullopt;
        }
        return v;
    }

    // One number for every channel, or one per channel.
    bool perChannel(const char* name, std::array<double, ModuleSettings::Channels>& out,
                    bool notZero) {
        // An absent key leaves `out` with its defaults and counts as success.
        const toml::node* node = m_table.get(name);
        if (!node)
            return true;
        const QString key = keyOf(name);
        const QString what =
            QStringLiteral("应为数，或每个通道一个数的数组（%1 个）").arg(ModuleSettings::Channels);
        // Only scale passes notZero; an offset of 0 is allowed.
        auto check = [&](const toml::node& n, double v, const QString& at) {
            if (notZero && v == 0)
                return fail(n, at, QStringLiteral("不能为 0"));
            return true;
        };
        if (const toml::array* list = node->as_array()) {
            // An array must have exactly one entry per channel; entries are numbered from 1 in the
            // reported key, as in "…scale[3]".
            if (list->size() != size_t(ModuleSettings::Channels))
                return fail(*node, key,
                            QStringLiteral("有 %1 个数，应为 %2 个（每个通道一个）")
                                .arg(list->size())
                                .arg(ModuleSettings::Channels));
            for (size_t i = 0; i < list->size(); ++i) {
                const QString at = QStringLiteral("%1[%2]").arg(key).arg(i + 1);
                const auto v = number(*list->get(i), at, QStringLiteral("应为数"));
                if (!v || !check(*list->get(i), *v, at))
                    return false;
                out[i] = *v;
            }
            return true;
        }
        // A single number fills every channel.
        const auto v = number(*node, key, what);
        if (!v || !check(*node, *v, key))
            return false;
        out.fill(*v);
        return true;
    }

    // Text is trimmed, and a key that is present but blank is a fault, so an empty `out`
    // afterwards always means the key was absent; read relies on this for protocol and model.
    bool text(const char* name, QString& out) {
        const toml::node* node = m_table.get(name);
        if (!node)
            return true;
        if (!node->is_string())
            return fail(*node, keyOf(name), QStringLiteral("应为字符串"));
        out = QString::fromStdString(*node->value<std::string>()).trimmed();
        if (out.isEmpty())
            return fail(*node, keyOf(name), QStringLiteral("不能为空"));
        return true;
    }

    // Either a full array of non-blank names, or one stem numbered from 0 per channel: "温度" gives
    // "温度0", "温度1" and so on.
    bool names(std::array<QString, ModuleSettings::Channels>& out) {
        const toml::node* node = m_table.get("names");
        if (!node)
            return true;
        const QString key = keyOf("names");
        if (const toml::array* list = node->as_array()) {
            if (list->size() != size_t(ModuleSettings::Channels))
                return fail(*node, key,
                            QStringLiteral("有 %1 个名称，应为 %2 个（每个通道一个）")
                                .arg(list->size())
                                .arg(ModuleSettings::Channels));
            for (size_t i = 0; i < list->size(); ++i) {
                const toml::node& n = *list->get(i);
                const QString at = QStringLiteral("%1[%2]").arg(key).arg(i + 1);
                if (!n.is_string())
                    return fail(n, at, QStringLiteral("应为字符串"));
                out[i] = QString::fromStdString(*n.value<std::string>()).trimmed();
                if (out[i].isEmpty())
                    return fail(n, at, QStringLiteral("不能为空"));
            }
            return true;
        }
        if (!node->is_string())
            return fail(*node, key,
                        QStringLiteral("应为字符串，或每个通道一个字符串的数组（%1 个）")
                            .arg(ModuleSettings::Channels));
        const QString stem = QString::fromStdString(*node->value<std::string>()).trimmed();
        if (stem.isEmpty())
            return fail(*node, key, QStringLiteral("不能为空"));
        for (int i = 0; i < ModuleSettings::Channels; ++i)
            out[size_t(i)] = stem + QString::number(i);
        return true;
    }

    // Unknown keys are rejected before anything else is read, so a misspelt key is reported even
    // when every other key is valid.
    bool read(ModuleSettings& m) {
        const QStringList known = moduleTableKeys();
        for (auto&& [k, node] : m_table) {
            const std::string name(k.str());
            if (!known.contains(QString::fromStdString(name)))
                return fail(node, m_key + QLatin1Char('.') + QString::fromStdString(name),
                            QStringLiteral("未知的键"));
        }
        // Only a TOML integer in 1..255 is accepted; 3.0 fails because it is a float.
        const toml::node* address = m_table.get("address");
        if (!address)
            return fail(m_table, m_key, QStringLiteral("缺少 address"));
        const std::optional<qint64> a =
            address->is_integer() ? address->value<qint64>() : std::nullopt;
        if (!a || *a < 1 || *a > 255)
            return fail(*address, keyOf("address"), QStringLiteral("应为 1～255 的整数"));
        m.address = quint8(*a);
        QString protocol;
        if (!text("protocol", protocol))
            return false;
        // Matched without regard to case; when the key is absent, the default protocol of
        // ModuleSettings stays.
        if (!protocol.isEmpty()) {
            const QString p = protocol.toLower();
            if (p != QLatin1String("rtu") && p != QLatin1String("ascii"))
                return fail(*m_table.get("protocol"), keyOf("protocol"),
                            QStringLiteral("“%1”应为 rtu 或 ascii").arg(protocol));
            m.ascii = p == QLatin1String("ascii");
        }
        if (!text("name", m.name) || !names(m.names) || !text("unit", m.unit) ||
            !perChannel("scale", m.scale, true) || !perChannel("offset", m.offset, false))
            return false;
        // Either key makes the module converted, even with scale 1 and offset 0. decimals is the
        // largest of all channels' scale and offset decimals: scale 0.1 with offset 0.25 gives 2.
        m.converted = m_table.contains("scale") || m_table.contains("offset");
        m.decimals = 0;
        if (m.converted)
            for (size_t i = 0; i < size_t(ModuleSettings::Channels); ++i)
                m.decimals =
                    std::max({m.decimals, decimalsOf(m.scale[i]), decimalsOf(m.offset[i])});
        // Optional and at least 0; a deadband of 0 still counts as given.
        if (const toml::node* node = m_table.get("deadband")) {
            const auto v = number(*node, keyOf("deadband"), QStringLiteral("应为数"));
            if (!v)
                return false;
            if (*v < 0)
                return fail(*node, keyOf("deadband"), QStringLiteral("不能为负数"));
            m.deadband = *v;
        }
        QString model;
        if (!text("model", model))
            return false;
        if (!model.isEmpty()) {
            // deviceModelFor's 0 means the text is not a known identification; the fault lists all
            // three.
            m.model = deviceModelFor(model);
            if (m.model == 0)
                return fail(*m_table.get("model"), keyOf("model"),
                            QStringLiteral("“%1”应为 %2 之一")
                                .arg(model, modelIdentifications().join(QStringLiteral("、"))));
        }
        // Whole seconds from 1 to 86400, allowed only after a deadband was read, so the deadband
        // check must come first.
        if (const toml::node* node = m_table.get("heartbeat")) {
            const std::optional<qint64> s =
                node->is_integer() ? node->value<qint64>() : std::nullopt;
            if (!s || *s < 1 || *s > 86400)
                return fail(*node, keyOf("heartbeat"), QStringLiteral("应为 1～86400 的整秒数"));
            if (!m.deadband)
                return fail(*node, keyOf("heartbeat"),
                            QStringLiteral("须与 deadband 一起给出：没有死区时每次读数都发布"));
            m.heartbeatS = int(*s);
        }
        // Write permissions are checked last, after every other key has passed.
        return writes(m);
    }

    // What the plant may write, and the limits of a set temperature.
    bool writes(ModuleSettings& m) {
        // Each string switches on one permission; repeats are harmless and an empty array grants
        // none.
        if (const toml::node* node = m_table.get("allow_writes")) {
            const QString key = keyOf("allow_writes");
            const toml::array* list = node->as_array();
            if (!list)
                return fail(*node, key,
                            QStringLiteral("应为数组，如 [\"output\", \"enable\", \"setpoint\"]"));
            for (size_t i = 0; i < list->size(); ++i) {
                const toml::node& n = *list->get(i);
                const QString at = QStringLiteral("%1[%2]").arg(key).arg(i + 1);
                if (!n.is_string())
                    return fail(n, at, QStringLiteral("应为字符串"));
                const QString kind = QString::fromStdString(*n.value<std::string>());
                if (kind == QLatin1String("output"))
                    m.writeOutputs = true;
                else if (kind == QLatin1String("enable"))
                    m.writeEnables = true;
                else if (kind == QLatin1String("setpoint"))
                    m.writeSetpoints = true;
                else
                    return fail(n, at,
                                QStringLiteral("“%1”应为 output、enable 或 setpoint").arg(kind));
            }
        }
        const toml::node* low = m_table.get("setpoint_min");
        const toml::node* high = m_table.get("setpoint_max");
        // Setpoint bounds without the "setpoint" permission are a fault; when both are given,
        // setpoint_min is the one reported.
        if (!m.writeSetpoints) {
            if (const toml::node* given = low ? low : high)
                return fail(*given, keyOf(low ? "setpoint_min" : "setpoint_max"),
                            QStringLiteral("只在 allow_writes 含 \"setpoint\" 时使用"));
            return true;
        }
        // With the permission, both bounds are required. The fault points at allow_writes' line
        // and names the missing bound.
        if (!low || !high)
            return fail(*m_table.get("allow_writes"), keyOf(low ? "setpoint_max" : "setpoint_min"),
                        QStringLiteral("allow_writes 含 \"setpoint\" 时须给出 setpoint_min 和 "
                                       "setpoint_max（设定温度允许的范围）"));
        const auto min = number(*low, keyOf("setpoint_min"), QStringLiteral("应为数"));
        if (!min)
            return false;
        const auto max = number(*high, keyOf("setpoint_max"), QStringLiteral("应为数"));
        if (!max)
            return false;
        // Equal bounds are allowed; only a minimum above the maximum is a fault.
        if (*min > *max)
            return fail(*high, keyOf("setpoint_max"),
                        QStringLiteral("%1 小于 setpoint_min（%2）")
                            .arg(QString::number(*max), QString::number(*min)));
        m.setpointMin = *min;
        m.setpointMax = *max;
        return true;
    }

private:
    const toml::table& m_table;
    QString m_key;
    TableFault& m_fault;
};

} // namespace

// Every key TableReader reads; any other key in a module table is a fault, so a new key has to be
// added here as well as to the reader and the writer.
QStringList moduleTableKeys() {
    return {"address",  "protocol",  "name",  "names",        "scale",        "offset",      "unit",
            "deadband", "heartbeat", "model", "allow_writes", "setpoint_min", "setpoint_max"};
}

// Models 1..3 give their identification; any other number gives an empty text.
QString modelText(int model) {
    return model >= 1 && model <= 3 ? modelIdentifications()[model - 1] : QString();
}

QString tomlString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

// The comparison also catches -0.0. A whole value such as 3 comes out as "3", which TOML reads
// back as an integer; number accepts integers, so it reads back the same.
QString tomlNumber(double value) {
    // As short as reads back the same; never "-0".
    if (value == 0)
        return QStringLiteral("0");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString moduleTableText(const ModuleSettings& m) {
    QStringList lines{QStringLiteral("[[line.module]]")};
    auto put = [&](const char* key, const QString& value) {
        lines << QStringLiteral("%1 = %2").arg(QLatin1String(key), value);
    };
    auto list = [](const QStringList& items) {
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    };
    // All channels equal gives a single number, which the reader spreads to every channel;
    // otherwise a full array.
    auto perChannel = [&](const char* key, const std::array<double, ModuleSettings::Channels>& v) {
        bool same = true;
        for (double x : v)
            same = same && x == v[0];
        if (same) {
            put(key, tomlNumber(v[0]));
            return;
        }
        QStringList items;
        for (double x : v)
            items << tomlNumber(x);
        put(key, list(items));
    };
    put("address", QString::number(m.address));
    // The protocol is always written, even the default.
    put("protocol", tomlString(m.ascii ? QStringLiteral("ascii") : QStringLiteral("rtu")));
    if (m.model != 0)
        put("model", tomlString(modelText(m.model)));
    if (!m.name.trimmed().isEmpty())
        put("name", tomlString(m.name.trimmed()));
    // Names are written only if some channel has one. Unnamed channels then get their fallback
    // name, because the reader needs a full array of non-blank names.
    bool named = false;
    for (const QString& n : m.names)
        named = named || !n.trimmed().isEmpty();
    if (named) {
        QStringList items;
        for (int c = 0; c < ModuleSettings::Channels; ++c) {
            const QString own = m.names[size_t(c)].trimmed();
            items << tomlString(own.isEmpty() ? m.channelName(c) : own);
        }
        put("names", list(items));
    }
    // Scale is always written for a converted module, because the reader takes conversion from the
    // key being present; offset only when some channel's offset is not 0.
    if (m.converted) {
        perChannel("scale", m.scale);
        bool offset = false;
        for (double x : m.offset)
            offset = offset || x != 0;
        if (offset)
            perChannel("offset", m.offset);
    }
    if (!m.unit.trimmed().isEmpty())
        put("unit", tomlString(m.unit.trimmed()));
    // Written only when present; a heartbeat of 0 or less is left out, just as the reader never
    // produces one.
    if (m.deadband)
        put("deadband", tomlNumber(*m.deadband));
    if (m.heartbeatS > 0)
        put("heartbeat", QString::number(m.heartbeatS));
    // What the plant may write: kept as the file had it, never widened.
    QStringList allowed;
    if (m.writeOutputs)
        allowed << tomlString(QStringLiteral("output"));
    if (m.writeEnables)
        allowed << tomlString(QStringLiteral("enable"));
    if (m.writeSetpoints)
        allowed << tomlString(QStringLiteral("setpoint"));
    if (!allowed.isEmpty())
        put("allow_writes", list(allowed));
    // Bounds go out only with the setpoint permission, as the reader demands.
    if (m.writeSetpoints) {
        put("setpoint_min", tomlNumber(m.setpointMin));
        put("setpoint_max", tomlNumber(m.setpointMax));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool readModuleTable(const toml::table& table, const QString& key, ModuleSettings& module,
                     TableFault& fault) {
    // Reads into a fresh value, so on a fault the caller's module stays exactly as it was.
    ModuleSettings read;
    if (!TableReader(table, key, fault).read(read))
        return false;
    module = read;
    return true;
}

bool readModuleTables(
    const toml::node& node, const QString& key, const QString& path, QString& error,
    const std::function<bool(const toml::table&, const QString&, const ModuleSettings&)>& take) {
    auto fail = [&](int line, const QString& at, const QString& text) {
        error = QStringLiteral("%1:%2: %3：%4").arg(path).arg(line).arg(at, text);
        return false;
    };
    // Anything other than an array of tables, such as "module = 3" or an array of numbers, is a
    // fault on the node's own line.
    const toml::array* list = node.as_array();
    if (!list || !list->is_array_of_tables())
        return fail(int(node.source().begin.line), key,
                    QStringLiteral("应为表的数组，每个模块写一个 [[line.module]]"));
    // Modules are numbered from 1 in keys, e.g. "line[1].module[2]".
    for (size_t i = 0; i < list->size(); ++i) {
        const toml::table& t = *list->get(i)->as_table();
        const QString at = QStringLiteral("%1[%2]").arg(key).arg(i + 1);
        ModuleSettings m;
        TableFault fault;
        if (!readModuleTable(t, at, m, fault))
            return fail(fault.line, fault.key, fault.text);
        // A false from the callback stops the walk; error is not touched here, so it is the
        // callback's to set.
        if (!take(t, at, m))
            return false;
    }
    return true;
}

} // namespace qrx
