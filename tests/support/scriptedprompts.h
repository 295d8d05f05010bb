#pragma once

#include "controllers/prompts.h"

#include <QStringList>

#include <deque>

namespace qrx::test {

// Questions answered from a script; every question asked is recorded.
class ScriptedPrompts final : public Prompts {
public:
    Answer message(const QString& text, const QString& title, Buttons buttons) override {
        messages << text;
        titles << title;
        if (buttons == Buttons::Ok || answers.empty())
            return Answer::Ok;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    QString input(const QString& prompt, const QString& title, const QString& proposed) override {
        prompts << prompt;
        titles << title;
        proposals << proposed;
        if (inputs.empty())
            return proposed;
        const QString text = inputs.front();
        inputs.pop_front();
        return text;
    }

    std::deque<Answer> answers; // for OK/Cancel questions; OK when empty
    std::deque<QString> inputs; // for input boxes; the proposed text when empty
    QStringList messages, titles, prompts, proposals;
};

} // namespace qrx::test
