#pragma once

#include "controllers/prompts.h"

class QWidget;

namespace qrx {

// The controllers' questions as Qt's message and input boxes, over the
// window that is active when they are asked.
class QtPrompts final : public Prompts {
public:
    Answer message(const QString& text, const QString& title, Buttons buttons) override;
    QString input(const QString& prompt, const QString& title, const QString& proposed) override;
};

} // namespace qrx
