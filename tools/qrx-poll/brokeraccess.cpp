/*
 * Works out how the poller logs in to its broker from the parsed options. brokerAccess copies the
 * user and TLS settings and checks the TLS files, but only when TLS is on. It looks up a password
 * only when a user name is set. findPassword tries its sources in a fixed order and stops at the
 * first one present. Password files go through readPasswordFile, and each one that is read is also
 * checked by readableByOthers. Failures come back as message text, with warnings kept apart from
 * errors.
 */
#include "tools/qrx-poll/brokeraccess.h"

#include "tools/qrx-poll/polloptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qrx::poll {

std::optional<QByteArray> readPasswordFile(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取密码文件 %1：%2").arg(path, f.errorString());
        return std::nullopt;
    }
    // At most 64 KiB is read, and only the first line is kept, with a trailing CR removed. For
    // example, 'secret\r\nmore' gives 'secret'. An empty first line is an error rather than an
    // empty password.
    QByteArray text = f.read(64 * 1024);
    const qsizetype end = text.indexOf('\n');
    if (end >= 0)
        text.truncate(end);
    if (text.endsWith('\r'))
        text.chop(1);
    if (text.isEmpty()) {
        *error = QStringLiteral("密码文件 %1 的第一行是空的").arg(path);
        return std::nullopt;
    }
    return text;
}

QString readableByOthers(const QString& path, const QString& what) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    const QFile::Permissions p = info.permissions();
    // Any group or other read bit produces the warning. A file that does not exist produces none.
    if (!(p & (QFile::ReadGroup | QFile::ReadOther)))
        return {};
    return QStringLiteral("警告：%1 %2 除属主外他人也可读取，请执行 chmod 600 %2").arg(what, path);
}

PasswordLookup findPassword(const PasswordSources& s) {
    PasswordLookup out;
    // On a read failure the error is kept and the password left unset. The source and a permission
    // warning are recorded only after a successful read.
    auto fromFile = [&](const QString& path, const QString& source) {
        QString error;
        out.password = readPasswordFile(path, &error);
        if (!out.password) {
            out.error = error;
            return;
        }
        out.source = source;
        const QString warning = readableByOthers(path, QStringLiteral("密码文件"));
        if (!warning.isEmpty())
            out.warnings << warning;
    };
    // A named file ends the lookup whether or not it can be read, so a failing file is reported
    // instead of falling through to later sources.
    if (!s.optionFile.isEmpty()) {
        fromFile(s.optionFile, QStringLiteral("--mqtt-password-file"));
        return out;
    }
    if (!s.configFile.isEmpty()) {
        fromFile(s.configFile, s.configName);
        return out;
    }
    if (s.configValue) {
        out.password = *s.configValue;
        out.source = s.configName;
        return out;
    }
    if (qEnvironmentVariableIsSet("QRX_MQTT_PASSWORD")) {
        out.password = qgetenv("QRX_MQTT_PASSWORD");
        out.source = QStringLiteral("QRX_MQTT_PASSWORD");
        return out;
    }
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (!credentials.isEmpty()) {
        const QString path = QDir(credentials).filePath(QStringLiteral("mqtt-password"));
        // The credential file is read only when it exists, so a missing one means no password
        // rather than an error.
        if (QFileInfo::exists(path))
            fromFile(path, QStringLiteral("systemd 凭据 mqtt-password"));
    }
    return out;
}

QStringList checkTlsFiles(const BrokerAccess& a) {
    QStringList out;
    auto file = [&](const QString& path, const QString& what) {
        if (path.isEmpty())
            return;
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable())
            out << QStringLiteral("%1 %2 不存在或不可读").arg(what, path);
    };
    file(a.caFile, QStringLiteral("--mqtt-cafile"));
    file(a.certFile, QStringLiteral("--mqtt-cert"));
    file(a.keyFile, QStringLiteral("--mqtt-key"));
    if (!a.caPath.isEmpty() && !QFileInfo(a.caPath).isDir())
        out << QStringLiteral("--mqtt-capath %1 不是目录").arg(a.caPath);
    if (a.certFile.isEmpty() != a.keyFile.isEmpty())
        out << QStringLiteral("--mqtt-cert 和 --mqtt-key 须同时给出");
    return out;
}

std::optional<BrokerAccess> brokerAccess(const Options& o, QStringList* warnings, QString* error) {
    BrokerAccess a;
    a.user = o.mqttUser;
    a.tls = o.mqttTls;
    a.caFile = o.mqttCaFile;
    a.caPath = o.mqttCaPath;
    a.certFile = o.mqttCert;
    a.keyFile = o.mqttKey;
    if (a.tls) {
        const QStringList bad = checkTlsFiles(a);
        if (!bad.isEmpty()) {
            *error = bad.join(QStringLiteral("；"));
            return std::nullopt;
        }
    }
    // Without a user no source is consulted at all, so a configured password is then ignored.
    if (a.user.isEmpty())
        return a;
    PasswordSources sources;
    sources.optionFile = o.mqttPasswordFile;
    sources.configFile = o.configPasswordFile;
    sources.configValue = o.configPassword;
    sources.configName = o.configFile;
    const PasswordLookup found = findPassword(sources);
    if (!found.error.isEmpty()) {
        *error = found.error;
        return std::nullopt;
    }
    *warnings << found.warnings;
    // Finding no password is not an error. The user is then sent with an empty password.
    if (found.password)
        a.password = *found.password;
    return a;
}

} // namespace qrx::poll
