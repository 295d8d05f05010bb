#pragma once

#include "controllers/filedialogs.h"

namespace qrx {

// The file dialogs as Qt's, over the window that is active when they are
// asked. A name to save under that exists is confirmed by the dialog itself.
class QtFileDialogs final : public FileDialogs {
public:
    QString openFileName(const QString& title, const QString& filter) override;
    QString saveFileName(const QString& title, const QString& proposed,
                         const QString& filter) override;
};

} // namespace qrx
