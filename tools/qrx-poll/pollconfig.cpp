/*
 * Reads the TOML configuration file into Options by turning each value into the text the command
 * line would give and passing it through applyOption, so both routes share one set of checks.
 * Loader::load parses the file, handles the line, mqtt and discovery tables as it meets them, and
 * then the top level's plain keys. keys() walks one table against its list of known keys and hands
 * any key without an option to that table's own function. Each [[line]] has its port applied
 * before its other keys, because those keys write into the last line of the options. The first
 * failure stops loading and leaves its message, naming the file, the line and the key, in the
 * error.
 */
#include "tools/qrx-poll/pollconfig.h"

#include "tools/qrx-poll/brokeraccess.h"
#include "tools/qrx-poll/polloptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <toml++/toml.h>

#include <functional>

namespace qrx::poll {

namespace {

// Table: read on its own before the keys of its parent; Array: given to
// the table's own function as it is.
enum class Type { Text, Whole, Number, Flag, Path, TextOrWhole, Table, Array };

// One key of a table: what it holds, and the option it stands for (or
// a function of its own).
struct Key {
    // Compared with the file's key exactly, case included.
    const char* name;
    Type type;
    const char* option; // nullptr: handled by `special`
};

// The three tables among these are read by load() before any plain key, and keys() then skips
// them.
const Key TopKeys[] = {
    {"interval", Type::Whole, "--interval"},
    {"count", Type::Whole, "--count"},
    {"duration", Type::Number, "--duration"},
    {"format", Type::Text, "--format"},
    {"log", Type::Path, "--log"},
    {"events", Type::Path, "--events"},
    {"readings_only", Type::Flag, "--readings-only"},
    {"state_interval", Type::Whole, "--state-interval"},
    {"instance", Type::Text, "--instance"},
    {"queue", Type::Path, "--queue"},
    {"queue_max_mb", Type::Number, "--queue-max-mb"},
    {"line", Type::Table, nullptr},
    {"mqtt", Type::Table, nullptr},
    {"discovery", Type::Table, nullptr},
};
// port, password and password_file have no option; load()'s own function checks them and stores
// them in Options directly.
const Key MqttKeys[] = {
    {"host", Type::Text, "--mqtt"},          {"port", Type::Whole, nullptr},
    {"prefix", Type::Text, "--mqtt-prefix"}, {"user", Type::Text, "--mqtt-user"},
    {"password", Type::Text, nullptr},       {"password_file", Type::Path, nullptr},
    {"tls", Type::Flag, "--mqtt-tls"},       {"cafile", Type::Path, "--mqtt-cafile"},
    {"capath", Type::Path, "--mqtt-capath"}, {"cert", Type::Path, "--mqtt-cert"},
    {"key", Type::Path, "--mqtt-key"},
};
// Neither key has an option: load() gathers both and applies --discovery once, after the whole
// table, or not at all when enabled is false.
const Key DiscoveryKeys[] = {
    {"prefix", Type::Text, nullptr},
    {"enabled", Type::Flag, nullptr},
};
// port is skipped by keys() and applied first by line(); interval, id, modules and module go to
// line()'s own function.
const Key LineKeys[] = {
    {"port", Type::Text, "--port"},   {"name", Type::Text, "--name"},
    {"baud", Type::Whole, "--baud"},  {"interval", Type::Whole, nullptr},
    {"id", Type::Text, nullptr},      {"modules", Type::Array, nullptr},
    {"module", Type::Array, nullptr},
};

// TextOrWhole, Table and Array all fall through to the final message, "integer or string".
QString typeText(Type t) {
    switch (t) {
    case Type::Text:
    case Type::Path:
        return QStringLiteral("应为字符串");
    case Type::Whole:
        return QStringLiteral("应为整数");
    case Type::Number:
        return QStringLiteral("应为数");
    case Type::Flag:
        return QStringLiteral("应为 true 或 false");
    case Type::TextOrWhole:
    case Type::Table:
    case Type::Array:
        break;
    }
    return QStringLiteral("应为整数或字符串");
}

class Loader {
public:
    // Relative paths in the file are resolved against m_dir, the folder that holds the file, not
    // the working directory.
    Loader(const QString& path, Options& o) : m_path(path), m_dir(QFileInfo(path).dir()), m_o(o) {}

    bool load(QString* error);

private:
    // "FILE:LINE: KEY：TEXT"
    bool fail(const toml::source_region& where, const QString& key, const QString& text) {
        // Only the region's start line goes into the message; returning false lets callers write
        // `return fail(...)`.
        m_error = QStringLiteral("%1:%2: %3：%4").arg(m_path).arg(where.begin.line).arg(key, text);
        return false;
    }
    // A message of applyOption without the option's own name, which the
    // key stands for here.
    static QString withoutOption(const QString& text) {
        // For example, a message beginning "--baud 的…" keeps only what follows "的", since the key
        // placed before it already says which value is meant.
        static const QRegularExpression option(QStringLiteral("^--[a-z-]+ 的"));
        QString out = text;
        out.replace(option, QString());
        return out;
    }

    // The value as the command line would give it; nullopt (with the
    // error) when its type is wrong.
    std::optional<QString> text(const toml::node& node, Type type, const QString& key) {
        // A Path is resolved against the file's folder: with the file in /etc/qrx-poll,
        // "events.csv" gives "/etc/qrx-poll/events.csv". An empty path stays empty, so applyOption
        // judges it.
        if ((type == Type::Text || type == Type::Path || type == Type::TextOrWhole) &&
            node.is_string()) {
            const QString value = QString::fromStdString(*node.value<std::string>());
            if (type == Type::Path && !value.isEmpty())
                return QDir::cleanPath(m_dir.absoluteFilePath(value));
            return value;
        }
        // A float given for a Whole matches none of these branches and ends in the type error.
        if ((type == Type::Whole || type == Type::Number || type == Type::TextOrWhole) &&
            node.is_integer())
            return QString::number(*node.value<qint64>());
        // Seventeen significant digits let the option parse back the very same double, so 0.1 is
        // not altered by the trip through text.
        if (type == Type::Number && node.is_floating_point())
            return QString::number(*node.value<double>(), 'g', 17);
        if (type == Type::Flag && node.is_boolean())
            return *node.value<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        fail(node.source(), key, typeText(type));
        return std::nullopt;
    }

    bool apply(const toml::node& node, const char* option, const QString& key,
               const QString& value) {
        QString why;
        // Runs the value through applyOption as if it followed the option on the command line; the
        // message loses the option's name and gains the key's place in the file.
        if (!applyOption(m_o, QString::fromLatin1(option), value, &why))
            return fail(node.source(), key, withoutOption(why));
        return true;
    }

    // Each key of `table` against `known`; `special` takes the keys
    // without an option.
    template <size_t N>
    bool keys(const toml::table& table, const Key (&known)[N], const QString& prefix,
              const std::function<bool(const Key&, const toml::node&, const QString&,
                                       const QString&)>& special) {
        // Every key is compared with the whole list; an unknown key stops the load instead of
        // being ignored.
        for (auto&& [k, node] : table) {
            const QString name = QString::fromStdString(std::string(k.str()));
            const QString key = prefix + name;
            const Key* found = nullptr;
            for (const Key& candidate : known)
                if (name == QLatin1String(candidate.name))
                    found = &candidate;
            if (!found)
                return fail(k.source(), key, QStringLiteral("未知的键"));
            // A line's port was already applied by line() before this walk, so applying it here
            // would be a second --port.
            if (found->type == Type::Table ||
                (prefix.startsWith(QLatin1String("line[")) && name == QLatin1String("port")))
                continue; // read on its own
            // An array has no single text value, so the table's function gets the node itself and
            // an empty value.
            if (found->type == Type::Array) {
                if (!special(*found, node, key, QString()))
                    return false;
                continue;
            }
            const auto value = text(node, found->type, key);
            if (!value)
                return false;
            // No option is applied for a false flag. Flags without an option, such as
            // discovery.enabled, still reach `special` with "false".
            if (found->type == Type::Flag && found->option && *value == QLatin1String("false")) {
                // The default; a command line can still turn it on.
                if (QLatin1String(found->option) == QLatin1String("--mqtt-tls"))
                    m_o.mqttTls = false;
                if (QLatin1String(found->option) == QLatin1String("--readings-only"))
                    m_o.readingsOnly = false;
                continue;
            }
            // A true flag is applied as the bare option with no value, as the command line gives
            // it.
            if (found->option) {
                if (!apply(node, found->option, key,
                           found->type == Type::Flag ? QString() : *value))
                    return false;
            } else if (!special(*found, node, key, *value)) {
                return false;
            }
        }
        return true;
    }

    bool line(const toml::table& table, int number);

    QString m_path;
    QDir m_dir;
    Options& m_o;
    QString m_error;
    // Set by mqtt.password only, not password_file; loadConfig() checks the file's permissions
    // when it is set.
    bool m_hasPassword = false;
    // The mere presence of [discovery] sets this true; enabled = false clears it.
    bool m_discoveryOn = false;

public:
    const QString& error() const { return m_error; }
    bool hasPassword() const { return m_hasPassword; }
};

bool Loader::line(const toml::table& table, int number) {
    // Line numbers in keys and messages count from 1, as "line[2].baud".
    const QString prefix = QStringLiteral("line[%1].").arg(number);
    const toml::node* port = table.get("port");
    if (!port)
        return fail(table.source(), QStringLiteral("line[%1]").arg(number),
                    QStringLiteral("缺少 port"));
    // port is applied before any other key of the line, whatever the file's order, because
    // interval, id and the modules all write into m_o.lines.last().
    const auto portText = text(*port, Type::Text, prefix + QStringLiteral("port"));
    if (!portText || !apply(*port, "--port", prefix + QStringLiteral("port"), *portText))
        return false;
    // The short list of modules.
    auto shortList = [&](const toml::node& node, const QString& key) {
        const toml::array* modules = node.as_array();
        if (!modules)
            return fail(node.source(), key,
                        QStringLiteral("应为地址的数组，如 [1, 2, \"17:ascii\"]"));
        // Each address is numbered from 1 in messages, as "line[1].modules[2]", and goes to
        // --module as a whole number or as text such as "17:ascii".
        for (size_t i = 0; i < modules->size(); ++i) {
            const toml::node& m = *modules->get(i);
            const QString at = QStringLiteral("%1[%2]").arg(key).arg(i + 1);
            const auto value = text(m, Type::TextOrWhole, at);
            if (!value || !apply(m, "--module", at, *value))
                return false;
        }
        return true;
    };
    // The modules as tables, each with its names, scale and publishing.
    auto tables = [&](const toml::node& node, const QString& key) {
        // readModuleTables writes its own errors into m_error. For each table, --module first adds
        // the module as the short form would, and then its full settings replace the one just
        // added.
        return readModuleTables(
            node, key, m_path, m_error,
            [&](const toml::table& m, const QString& at, const ModuleSettings& settings) {
                // Its address and protocol as the short form would give them.
                const QString moduleText =
                    QStringLiteral("%1:%2")
                        .arg(settings.address)
                        .arg(settings.ascii ? QStringLiteral("ascii") : QStringLiteral("rtu"));
                if (!apply(m, "--module", at, moduleText))
                    return false;
                m_o.lines.last().modules.last() = settings;
                return true;
            });
    };
    // The tables after the short list, as the file has them.
    const toml::node* moduleTables = nullptr;
    QString moduleTablesKey;
    // modules is applied when met, but module tables are only remembered here and read after the
    // walk, so they always follow the short list's modules.
    const bool ok = keys(
        table, LineKeys, prefix,
        [&](const Key& which, const toml::node& node, const QString& key, const QString& value) {
            const QString name = QLatin1String(which.name);
            if (name == QLatin1String("modules"))
                return shortList(node, key);
            if (name == QLatin1String("module")) {
                moduleTables = &node;
                moduleTablesKey = key;
                return true;
            }
            if (name == QLatin1String("interval")) {
                // The interval is checked by applyOption on a throwaway Options, so it meets the
                // rules of --interval without changing the global interval; only its result goes
                // to this line.
                Options one;
                QString why;
                if (!applyOption(one, QStringLiteral("--interval"), value, &why))
                    return fail(node.source(), key, withoutOption(why));
                m_o.lines.last().intervalMs = one.intervalMs;
                return true;
            }
            // id
            if (!isDiscoveryId(value))
                return fail(node.source(), key,
                            QStringLiteral("“%1”应只含字母、数字、_ 和 -").arg(value));
            // Reached only for id, once it has passed isDiscoveryId.
            m_o.lines.last().id = value;
            return true;
        });
    // Module tables are not read when the walk over the line's other keys has already failed.
    if (!ok || (moduleTables && !tables(*moduleTables, moduleTablesKey)))
        return false;
    // A line needs at least one module, from either the short list or the tables.
    if (m_o.lines.last().modules.isEmpty())
        return fail(table.source(), QStringLiteral("line[%1]").arg(number),
                    QStringLiteral("没有 modules，也没有 [[line.module]]"));
    const LineOption& added = m_o.lines.last();
    // The new line is checked against each earlier one: a shared port or a shared lineLabel fails,
    // with the earlier line counted from 1.
    for (qsizetype i = 0; i + 1 < m_o.lines.size(); ++i) {
        if (m_o.lines[i].port == added.port)
            return fail(port->source(), prefix + QStringLiteral("port"),
                        QStringLiteral("端口 %1 已在 line[%2] 中").arg(added.port).arg(i + 1));
        if (lineLabel(m_o.lines[i]) == lineLabel(added))
            return fail(table.source(), QStringLiteral("line[%1]").arg(number),
                        QStringLiteral("与 line[%1] 同名“%2”，请用 name 区分")
                            .arg(i + 1)
                            .arg(lineLabel(added)));
    }
    return true;
}

bool Loader::load(QString* error) {
    // Every exit goes through done(), which copies m_error to the caller only on failure.
    auto done = [&](bool ok) {
        if (!ok)
            *error = m_error;
        return ok;
    };
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("无法读取配置文件 %1：%2").arg(m_path, f.errorString());
        return done(false);
    }
    const QByteArray content = f.readAll();
    toml::table root;
    // toml::parse throws on a syntax error; its start line and description become the message.
    try {
        root = toml::parse(std::string_view(content.constData(), size_t(content.size())),
                           m_path.toStdString());
    } catch (const toml::parse_error& e) {
        m_error = QStringLiteral("%1:%2: TOML 语法错误：%3")
                      .arg(m_path)
                      .arg(e.source().begin.line)
                      .arg(QString::fromStdString(std::string(e.description())));
        return done(false);
    }

    // The tables first: the lines, then the broker (whose host the top
    // level's keys do not need), then the rest.
    for (auto&& [k, node] : root) {
        const QString name = QString::fromStdString(std::string(k.str()));
        if (name == QLatin1String("line")) {
            // line must be an array of tables ([[line]]); a single [line] table or an array of
            // plain values is refused.
            const toml::array* lines = node.as_array();
            if (!lines || !lines->is_array_of_tables())
                return done(fail(node.source(), name,
                                 QStringLiteral("应为表的数组，每条线路写一个 [[line]]")));
            for (size_t i = 0; i < lines->size(); ++i)
                if (!line(*lines->get(i)->as_table(), int(i) + 1))
                    return done(false);
        } else if (name == QLatin1String("mqtt")) {
            const toml::table* mqtt = node.as_table();
            if (!mqtt)
                return done(fail(node.source(), name, QStringLiteral("应为表 [mqtt]")));
            // host, prefix, user, tls and the TLS files go through their options; this function
            // handles only port, password and password_file.
            const bool ok =
                keys(*mqtt, MqttKeys, QStringLiteral("mqtt."),
                     [&](const Key& key, const toml::node& n, const QString& full,
                         const QString& value) {
                         const QString which = QLatin1String(key.name);
                         if (which == QLatin1String("port")) {
                             // For example, port = 70000 or port = 0 is refused, while port = 1883
                             // is stored and marked as given.
                             bool ok = false;
                             const int port = value.toInt(&ok);
                             if (!ok || port < 1 || port > 65535)
                                 return fail(n.source(), full,
                                             QStringLiteral("端口“%1”应为 1～65535").arg(value));
                             m_o.mqttPort = port;
                             m_o.mqttPortGiven = true;
                         } else if (which == QLatin1String("password")) {
                             // An empty password is an error, not the absence of a password.
                             if (value.isEmpty())
                                 return fail(n.source(), full, QStringLiteral("密码为空"));
                             // Kept as UTF-8 bytes; m_hasPassword makes loadConfig() check who may
                             // read the file.
                             m_o.configPassword = value.toUtf8();
                             m_hasPassword = true;
                         } else if (which == QLatin1String("password_file")) {
                             if (value.isEmpty())
                                 return fail(n.source(), full, QStringLiteral("取值为空"));
                             m_o.configPasswordFile = value;
                         }
                         return true;
                     });
            if (!ok)
                return done(false);
        } else if (name == QLatin1String("discovery")) {
            const toml::table* discovery = node.as_table();
            if (!discovery)
                return done(fail(node.source(), name, QStringLiteral("应为表 [discovery]")));
            // A [discovery] table alone turns discovery on with the prefix "homeassistant". Errors
            // point at the table unless a prefix key was given, in which case they point at that
            // key.
            m_discoveryOn = true;
            QString prefix = QStringLiteral("homeassistant");
            const toml::node* where = &node;
            const bool ok = keys(*discovery, DiscoveryKeys, QStringLiteral("discovery."),
                                 [&](const Key& key, const toml::node& n, const QString& full,
                                     const QString& value) {
                                     if (QLatin1String(key.name) == QLatin1String("enabled")) {
                                         m_discoveryOn = value == QLatin1String("true");
                                         return true;
                                     }
                                     if (value.isEmpty())
                                         return fail(n.source(), full, QStringLiteral("前缀为空"));
                                     prefix = value;
                                     where = &n;
                                     return true;
                                 });
            if (!ok)
                return done(false);
            // Applied once the whole table is read, so enabled and prefix may come in either
            // order; with enabled = false, applyOption never sees the prefix.
            if (m_discoveryOn &&
                !apply(*where, "--discovery", QStringLiteral("discovery.prefix"), prefix))
                return done(false);
        }
    }
    // Every non-table top-level key has an option, so this function is never reached for any of
    // them.
    return done(
        keys(root, TopKeys, QString(),
             [](const Key&, const toml::node&, const QString&, const QString&) { return true; }));
}

} // namespace

QStringList configKeys() {
    QStringList out;
    // Tables and the array key "module" are left out; "line.module" is added after the line keys,
    // followed by each key of a module table.
    auto add = [&](const auto& keys, const QString& prefix) {
        for (const Key& k : keys)
            if (k.type != Type::Table && QLatin1String(k.name) != QLatin1String("module"))
                out << prefix + QLatin1String(k.name);
    };
    add(TopKeys, QString());
    add(MqttKeys, QStringLiteral("mqtt."));
    add(DiscoveryKeys, QStringLiteral("discovery."));
    add(LineKeys, QStringLiteral("line."));
    out << QStringLiteral("line.module");
    for (const QString& k : moduleTableKeys())
        out << QStringLiteral("line.module.") + k;
    return out;
}

bool loadConfig(const QString& path, Options& o, QString* error) {
    Loader loader(path, o);
    if (!loader.load(error))
        return false;
    // Only a password written into the file itself triggers the check. An empty text from
    // readableByOthers means nothing to warn about, and a warning never stops loading.
    if (loader.hasPassword()) {
        const QString warning = readableByOthers(path, QStringLiteral("配置文件含密码，"));
        if (!warning.isEmpty())
            o.warnings << warning;
    }
    return true;
}

} // namespace qrx::poll
