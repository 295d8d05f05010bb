#pragma once

#include "controllers/filedialogs.h"

#include <QStringList>

#include <deque>

namespace qrx::test {

// File dialogs answered from a script; every dialog shown is recorded.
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

    std::deque<QString> answers; // a path, or empty for Cancel; Cancel when none is left
    QStringList titles, proposals, filters;

private:
    QString next() {
        if (answers.empty())
            return {};
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
};

} // namespace qrx::test
