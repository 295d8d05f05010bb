#pragma once

#include "controllers/filedialogs.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <utility>

namespace qrx::test {

// File dialogs answered from a script; every dialog shown is recorded. The
// parameter file chooser is answered when the test says so: its question
// stays open until chooseFile() or cancelChooser(), as the real chooser's
// does until the user leaves it.
class ScriptedDialogs final : public FileDialogs {
public:
    QString openFileName(const QString& title, const QString& filter) override {
        titles << title;
        filters << filter;
        return next();
    }
    QString saveFileName(const QString& title, const QString& proposed,
                         const QString& filter) override {
        titles << title;
        proposals << proposed;
        filters << filter;
        return next();
    }
    void chooseParameterFile(ParameterFileKind kind, FileAnswer answer) override {
        asked << kind;
        // As the chooser does: a question still open is cancelled.
        FileAnswer superseded = std::exchange(m_open, std::move(answer));
        if (superseded)
            superseded(QString());
    }

    // Leaves the chooser with `path` chosen, or cancelled; false when no
    // question was open.
    bool chooseFile(const QString& path) {
        FileAnswer answer = std::exchange(m_open, nullptr);
        if (!answer)
            return false;
        answer(path);
        return true;
    }
    bool cancelChooser() { return chooseFile(QString()); }
    bool chooserOpen() const { return bool(m_open); }

    std::deque<QString> answers; // a path, or empty for Cancel; Cancel when none is left
    QStringList titles, proposals, filters;
    QList<ParameterFileKind> asked; // the parameter file choosers asked for, in order

private:
    QString next() {
        if (answers.empty())
            return {};
        QString a = answers.front();
        answers.pop_front();
        return a;
    }

    FileAnswer m_open;
};

} // namespace qrx::test
