#pragma once

#include <QObject>

class QSocketNotifier;

namespace qrx::tools {

// SIGINT, SIGTERM and SIGHUP as a Qt signal: the handler only writes a byte to a
// pipe, and the event loop turns it into stopRequested(). One instance per
// program.
class StopSignals final : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

Q_SIGNALS:
    void stopRequested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
    bool m_hangUp = false; // SIGHUP is ours (not ignored from the start)
};

} // namespace qrx::tools
