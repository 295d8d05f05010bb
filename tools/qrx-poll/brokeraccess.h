#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace qrx::poll {
struct Options;

// How the poller gets into its broker: a user and password, and TLS with
// the broker's certificate checked against a CA (its host name is always
// verified: there is no way to turn that off).
struct BrokerAccess {
    QString user;        // empty: no user name
    QByteArray password; // only with a user
    bool tls = false;
    QString caFile; // neither this nor caPath: the system's certificates
    QString caPath;
    QString certFile; // a client certificate, with its key
    QString keyFile;
};

// Where the password can come from, first found wins: the file the
// command line names, the configuration file (a password file it names, or
// the password itself), the environment variable QRX_MQTT_PASSWORD, and a
// systemd credential ($CREDENTIALS_DIRECTORY/mqtt-password, LoadCredential=).
struct PasswordSources {
    QString optionFile;                    // --mqtt-password-file
    QString configFile;                    // password_file in the configuration file
    std::optional<QByteArray> configValue; // password in the configuration file
    QString configName;                    // the configuration file, for messages
};

struct PasswordLookup {
    std::optional<QByteArray> password;
    QString source;       // where it came from, for messages
    QStringList warnings; // a password file others may read
    QString error;        // a file named that cannot be read or is empty
};

// Looks for the password in that order; the environment is read here.
PasswordLookup findPassword(const PasswordSources& sources);

// The password in a file: its first line, without the line end.
std::optional<QByteArray> readPasswordFile(const QString& path, QString* error);

// A warning when users other than the file's owner (its group, or anyone)
// may read it; empty when only the owner may.
QString readableByOthers(const QString& path, const QString& what);

// The access the options ask for, the password looked up; nullopt with
// `error` set when a file named cannot be used. Warnings (a password file
// others may read) are added to `warnings`.
std::optional<BrokerAccess> brokerAccess(const Options& options, QStringList* warnings,
                                         QString* error);

// The files of the TLS settings that do not exist or cannot be read, each
// as one message; empty when all is well.
QStringList checkTlsFiles(const BrokerAccess& access);

} // namespace qrx::poll
