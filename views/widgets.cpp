/*
 * Helpers the windows share: they give widgets object and accessible names, pair labels with
 * controls, and change a field's text or a button's colour only when it differs. A button's colour
 * is remembered as its palette index in the dynamic property "paletteIndex": setButtonColor writes
 * it and buttonColor reads it back.
 */
#include "views/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

namespace qrx::ui {

void name(QWidget* widget, const QString& objectName, const QString& accessibleName) {
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}

void nameCell(QWidget* widget, const QString& objectName, const QString& rowLabel,
              const QString& columnHeader) {
    // Each part has its whitespace simplified and all spaces removed, and the two are joined by
    // one space: "实时 测量" and "通道 3" give "实时测量 通道3".
    name(widget, objectName,
         rowLabel.simplified().remove(QLatin1Char(' ')) + QLatin1Char(' ') +
             columnHeader.simplified().remove(QLatin1Char(' ')));
}

QLabel* labelFor(const QString& text, QWidget* control, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(control);
    // An accessible name already set, for example by name() called earlier, is kept.
    if (control->accessibleName().isEmpty())
        control->setAccessibleName(text.simplified().remove(QLatin1Char(' ')));
    return label;
}

void showText(QLineEdit* field, const QString& text) {
    // setText is skipped when the field already shows the text.
    if (field->text() != text)
        field->setText(text);
}

void setButtonColor(QWidget* button, int paletteIndex) {
    // A new style sheet re-polishes and repaints the button; most replies
    // leave the colour as it was, so an unchanged colour costs nothing.
    if (buttonColor(button) == paletteIndex)
        return;
    const QColor c = paletteColor(paletteIndex);
    button->setProperty("paletteIndex", paletteIndex);
    button->setStyleSheet(QStringLiteral("background-color: %1; color: black;").arg(c.name()));
}

int buttonColor(const QWidget* button) {
    const QVariant v = button->property("paletteIndex");
    // -1 when the property was never set, so the first colour given is always applied.
    return v.isValid() ? v.toInt() : -1;
}

} // namespace qrx::ui
