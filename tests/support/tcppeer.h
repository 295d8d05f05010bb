#pragma once

// The far end of a network line in the tests: a TCP server on a free
// loopback port that the test drives by hand, byte by byte.
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace qrx::test {

class TcpPeer {
public:
    TcpPeer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                ++m_accepted;
                m_client = s;
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    // "tcp://127.0.0.1:<port>" or "mbtcp://127.0.0.1:<port>".
    QString url(bool modbusTcp) const {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(modbusTcp ? QStringLiteral("mbtcp") : QStringLiteral("tcp"))
            .arg(port());
    }
    int accepted() const { return m_accepted; }
    QTcpSocket* client() const { return m_client; }

    // Waits for a connection (the latest one).
    bool waitForClient(int before = 0, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (m_accepted <= before && t.elapsed() < ms)
            QTest::qWait(5);
        return m_accepted > before && m_client;
    }
    // Waits until `count` bytes have come from the client; returns them.
    QByteArray take(qsizetype count, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (m_client && m_in.size() < count && t.elapsed() < ms) {
            m_in += m_client->readAll();
            if (m_in.size() < count)
                QTest::qWait(2);
        }
        const QByteArray out = m_in.left(count);
        m_in.remove(0, out.size());
        return out;
    }
    // Everything that has come from the client after `ms` more.
    QByteArray takeAll(int ms) {
        QTest::qWait(ms);
        if (m_client)
            m_in += m_client->readAll();
        return std::exchange(m_in, {});
    }
    // Sends bytes as one segment.
    void send(const QByteArray& bytes) {
        m_client->write(bytes);
        m_client->flush();
    }
    // Sends each piece as a segment of its own, `gapMs` apart.
    void sendInPieces(const QList<QByteArray>& pieces, int gapMs) {
        for (const QByteArray& p : pieces) {
            send(p);
            QTest::qWait(gapMs);
        }
    }
    // Closes the connection from this end.
    void hangUp() {
        if (m_client)
            m_client->close();
    }
    // Stops listening: a later connection is refused.
    void stopListening() { m_server.close(); }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_in;
    int m_accepted = 0;
};

// A loopback port with nothing listening on it (free the moment it is asked).
inline quint16 unusedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace qrx::test
