#pragma once

#include <QByteArray>
#include <QString>

namespace qrx::test {

// A raw pseudo-terminal pair: the program opens path(); the test plays the
// other end through the master descriptor.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool isValid() const { return m_master >= 0; }
    QString path() const { return m_path; }
    // Writes bytes to the program's side.
    void send(const QByteArray& bytes);
    // Reads what the program wrote, waiting up to timeoutMs for at least
    // `atLeast` bytes.
    QByteArray receive(int atLeast, int timeoutMs = 2000);
    // Closes the test's end (the device vanishes for the program).
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

} // namespace qrx::test
