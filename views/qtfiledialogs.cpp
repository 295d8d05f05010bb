/*
 * Puts file questions to Qt's file dialogs over the active window. Parameter files are chosen in
 * one FileSearch kept for this object's life, shown over the window that the AskingWindow function
 * gives for the kind.
 */
#include "views/qtfiledialogs.h"

#include "views/filechooser.h"

#include <QApplication>
#include <QFileDialog>

namespace qrx {

QtFileDialogs::QtFileDialogs(AskingWindow askingWindow) : m_askingWindow(std::move(askingWindow)) {}

QtFileDialogs::~QtFileDialogs() = default;

QString QtFileDialogs::openFileName(const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, QString(), filter);
}

QString QtFileDialogs::saveFileName(const QString& title, const QString& proposed,
                                    const QString& filter) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, proposed, filter);
}

void QtFileDialogs::chooseParameterFile(ParameterFileKind kind, FileAnswer answer) {
    // Without an AskingWindow function the chooser is asked with a null window.
    QWidget* asker = m_askingWindow ? m_askingWindow(kind) : nullptr;
    parameterFileChooser().ask(asker, std::move(answer));
}

FileSearch& QtFileDialogs::parameterFileChooser() {
    // Made on first use and reused after, so every later question goes to the same chooser.
    if (!m_chooser)
        m_chooser = std::make_unique<FileSearch>();
    return *m_chooser;
}

} // namespace qrx
