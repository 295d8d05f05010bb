#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace qrx::test {

// An empty folder of its own for every test function, the current
// directory while it runs: the names a test types and the files a window
// saves land in it, and nothing is left behind. In a test class:
//     void init() { QVERIFY(m_folder.enter()); }
//     void cleanup() { m_folder.leave(); }
class CurrentFolder {
public:
    // A new empty folder, made the current directory; false when either
    // fails (the test then stops where it is).
    [[nodiscard]] bool enter() {
        m_previous = QDir::currentPath();
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid() || !QDir::setCurrent(m_dir->path()))
            return false;
        m_path = QDir::currentPath();
        return true;
    }
    // The directory that was current before, and the folder removed.
    void leave() {
        if (!m_previous.isEmpty())
            QDir::setCurrent(m_previous);
        m_dir.reset();
        m_path.clear();
    }

    // The folder as the current directory names it.
    const QString& path() const { return m_path; }
    QString filePath(const QString& name) const { return QDir(m_path).filePath(name); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previous;
    QString m_path;
};

} // namespace qrx::test
