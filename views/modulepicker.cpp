/*
 * A dialog that shows the parameter file and asks which module addresses to use, both as typed
 * text and as ticks in a list of scanned modules. onTyped parses the text, shows the module count
 * or the parse error, enables OK only for valid text, and ticks the list items that the text
 * names. onTicked rebuilds the text from a tick. m_syncing stops each handler from re-driving the
 * other while it writes. The caller reads the result through addresses after the dialog closes.
 */
#include "views/modulepicker.h"

#include "model/addresslist.h"
#include "views/widgets.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qrx {

ModulePicker::ModulePicker(const QString& file,
                           const QList<ParameterWindowController::FoundModule>& found,
                           const QString& proposed, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ModulePicker"));
    setWindowTitle(QStringLiteral("选择模块"));

    auto* fileLabel =
        new QLabel(QStringLiteral("参数文件：%1").arg(QDir::toNativeSeparators(file)), this);
    fileLabel->setObjectName(QStringLiteral("BatchFile"));
    fileLabel->setWordWrap(true);
    addressBox = new QLineEdit(this);
    addressBox->setObjectName(QStringLiteral("ModuleAddresses"));
    addressBox->setPlaceholderText(QStringLiteral("1,3,5-9"));
    auto* addressLabel = ui::labelFor(QStringLiteral("模块地址（如 1,3,5-9）"), addressBox, this);
    foundList = new QListWidget(this);
    ui::name(foundList, QStringLiteral("FoundModules"), QStringLiteral("扫描找到的模块"));
    for (const auto& m : found) {
        auto* item = new QListWidgetItem(
            QStringLiteral("MOD(%1)  %2  %3")
                .arg(m.address)
                .arg(m.ascii ? QStringLiteral("ASCII") : QStringLiteral("RTU"))
                .arg(m.model ? QStringLiteral("型号%1").arg(m.model) : QStringLiteral("型号未知")),
            foundList);
        // Each item keeps its module address as an int, which both handlers compare against the
        // parsed list.
        item->setData(Qt::UserRole, int(m.address));
        // Items can be ticked but not selected.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // An empty scan result says so in the label rather than showing a bare empty list.
    auto* foundLabel = new QLabel(found.isEmpty() ? QStringLiteral("扫描找到的模块：（未扫描）")
                                                  : QStringLiteral("扫描找到的模块："),
                                  this);
    foundLabel->setBuddy(foundList);
    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("ModuleCount"));
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ModulesOk"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ModulesCancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileLabel);
    layout->addWidget(addressLabel);
    layout->addWidget(addressBox);
    layout->addWidget(foundLabel);
    layout->addWidget(foundList);
    layout->addWidget(countLabel);
    layout->addWidget(buttons);

    connect(addressBox, &QLineEdit::textChanged, this, &ModulePicker::onTyped);
    connect(foundList, &QListWidget::itemChanged, this, &ModulePicker::onTicked);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // setText emits textChanged only when the text changes. The explicit onTyped call sets the
    // count label, OK state and ticks even when the proposed text is empty.
    setAddresses(proposed);
    onTyped();
}

QString ModulePicker::addresses() const {
    return addressBox->text();
}

void ModulePicker::setAddresses(const QString& text) {
    addressBox->setText(text);
}

void ModulePicker::tick(int row, bool on) {
    if (QListWidgetItem* item = foundList->item(row))
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void ModulePicker::onTyped() {
    const AddressList list = parseAddressList(addressBox->text());
    countLabel->setText(list.ok() ? QStringLiteral("共%1个模块").arg(list.addresses.size())
                                  : list.error);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(list.ok());
    // While the text does not parse, existing ticks are left as they are. The same applies while
    // the handler is called during a write of its own.
    if (m_syncing || !list.ok())
        return;
    m_syncing = true;
    for (int i = 0; i < foundList->count(); ++i) {
        QListWidgetItem* item = foundList->item(i);
        // Ticks follow the text exactly: items not named in it are unticked.
        const bool named = list.addresses.contains(item->data(Qt::UserRole).toInt());
        item->setCheckState(named ? Qt::Checked : Qt::Unchecked);
    }
    m_syncing = false;
}

void ModulePicker::onTicked(QListWidgetItem* item) {
    if (m_syncing)
        return;
    const int address = item->data(Qt::UserRole).toInt();
    const bool on = item->checkState() == Qt::Checked;
    const AddressList list = parseAddressList(addressBox->text());
    // Valid text seeds the chosen list. Empty text that fails to parse starts from an empty list.
    QList<int> chosen = list.ok() ? list.addresses : QList<int>{};
    if (!list.ok() && !addressBox->text().trimmed().isEmpty()) {
        // A typed list that does not read yet is left to the user; a tick is
        // added at its end.
        if (on) {
            m_syncing = true;
            // For example, "1,3-" with module 5 ticked becomes "1,3-,5". Unticking while the text
            // does not parse changes nothing.
            addressBox->setText(addressBox->text() + QLatin1Char(',') + QString::number(address));
            m_syncing = false;
        }
        return;
    }
    // An address already listed is not added twice.
    if (on && !chosen.contains(address))
        chosen << address;
    if (!on)
        chosen.removeAll(address);
    m_syncing = true;
    // The text is written with m_syncing set, so the onTyped run from textChanged updates only the
    // count and OK state.
    addressBox->setText(addressListText(chosen));
    m_syncing = false;
    // Runs again with syncing off, so the ticks now match the rewritten text.
    onTyped();
}

} // namespace qrx
