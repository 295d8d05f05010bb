#pragma once

#include "model/datalogreader.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace qrx {

// Reads a *.DAT log for the trend chart on a thread of its own, so that the
// windows go on while a log of a million records is read. A progress bar is
// asked for once the reading has taken half a second.
class TrendLoader final : public QObject {
    Q_OBJECT
public:
    // What an ended reading hands on: the path read, and what was read or
    // why nothing could be.
    using Loaded = std::function<void(const QString& path, DataLogContents contents)>;
    explicit TrendLoader(Loaded loaded, QObject* parent = nullptr);
    // A reading under way is stopped, and its thread waited for.
    ~TrendLoader() override;

    // Starts reading `path`; false (nothing done) while a reading goes on.
    bool open(const QString& path);
    bool isLoading() const { return m_reading != nullptr; }

Q_SIGNALS:
    // The loading bar: shown (with its percentage) or hidden.
    void progress(bool visible, int percent);

private:
    class Reading;
    void step();
    void finished();

    Loaded m_loaded;
    std::unique_ptr<Reading> m_reading;
    QTimer m_progressTimer;
    bool m_progressShown = false;
};

} // namespace qrx
