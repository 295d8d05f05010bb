/*
 * Helpers shared by the ports: the settings text read and written, a COMn name mapped to its
 * device, network lines told apart by scheme, a device's read notifier found, and received bytes
 * read into an array of their own size.
 */
#include "transport/port.h"

#include <QSocketNotifier>

#include <QIODevice>
#include <QRegularExpression>
#include <QStringList>

namespace qrx {

// Example: " 19200, e ,8,2" gives baud 19200, parity 'E', 8 data bits and 2 stop bits, while
// "9600,N,8" (three parts) or "9600,X,8,1" gives nullopt.
std::optional<LineSettings> parseSettings(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    bool ok = false;
    LineSettings s;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0)
        return std::nullopt;
    const QString parity = parts[1].trimmed().toUpper();
    // The size check keeps an empty part or "NE" from passing as a substring of the allowed
    // letters.
    if (parity.size() != 1 || !QStringLiteral("NEOMS").contains(parity))
        return std::nullopt;
    s.parity = parity.at(0).toLatin1();
    s.dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8)
        return std::nullopt;
    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1"))
        s.stopBits = 1;
    else if (stop == QLatin1String("2"))
        s.stopBits = 2;
    else
        return std::nullopt;
    return s;
}

QString settingsText(const LineSettings& s) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(s.baud)
        .arg(QLatin1Char(s.parity))
        .arg(s.dataBits)
        .arg(s.stopBits);
}

QString deviceForPort(const QString& portName) {
    static const QRegularExpression numbered(QStringLiteral("^COM([1-9][0-9]*)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // "COM3" becomes /dev/ttyS2 off Windows; "COM0" and "COM01" do not match and are used as
    // given.
    const auto match = numbered.match(portName.trimmed());
    if (!match.hasMatch())
        return portName.trimmed();
#ifdef Q_OS_WIN
    return portName.trimmed().toUpper();
#else
    return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
#endif
}

namespace {
bool hasScheme(const QString& portName, QLatin1String scheme) {
    return portName.trimmed().startsWith(scheme, Qt::CaseInsensitive);
}
} // namespace

bool isNetworkLine(const QString& portName) {
    return hasScheme(portName, QLatin1String("tcp://")) || isModbusTcpLine(portName);
}

bool isModbusTcpLine(const QString& portName) {
    return hasScheme(portName, QLatin1String("mbtcp://"));
}

QSocketNotifier* readNotifierOf(const QObject& device) {
    for (QSocketNotifier* n : device.findChildren<QSocketNotifier*>())
        if (n->type() == QSocketNotifier::Read)
            return n;
    return nullptr;
}

QByteArray takeAvailable(QIODevice& device) {
    const qint64 n = device.bytesAvailable();
    if (n <= 0)
        return {};
    // Sized to what is available, then shrunk to what read() returned; a failed read (-1) gives an
    // empty array.
    QByteArray bytes(qsizetype(n), Qt::Uninitialized);
    const qint64 got = device.read(bytes.data(), n);
    bytes.resize(qsizetype(qMax<qint64>(got, 0)));
    return bytes;
}

} // namespace qrx
