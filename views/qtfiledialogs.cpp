#include "views/qtfiledialogs.h"

#include <QApplication>
#include <QFileDialog>

namespace qrx {

QString QtFileDialogs::openFileName(const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, QString(), filter);
}

QString QtFileDialogs::saveFileName(const QString& title, const QString& proposed,
                                    const QString& filter) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, proposed, filter);
}

} // namespace qrx
