#pragma once

#include "controllers/parameterwindowcontroller.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace qrx {

// "选择模块": the modules a parameter file is to be put on, typed as
// "1,3,5-9" or ticked in the list of the modules the console's scan found.
// Ticking writes the address into the typed list and typing ticks what it
// names, so the list is always the one text the user sees.
class ModulePicker final : public QDialog {
    Q_OBJECT
public:
    ModulePicker(const QString& file, const QList<ParameterWindowController::FoundModule>& found,
                 const QString& proposed, QWidget* parent = nullptr);

    QString addresses() const;
    void setAddresses(const QString& text);
    // Ticks or unticks the found module at `row`.
    void tick(int row, bool on);

private:
    void onTyped();
    void onTicked(QListWidgetItem* item);

    QLineEdit* addressBox = nullptr;
    QListWidget* foundList = nullptr;
    QLabel* countLabel = nullptr;
    QDialogButtonBox* buttons = nullptr;
    bool m_syncing = false;
};

} // namespace qrx
