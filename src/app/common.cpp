/*
 * Shows a modal message box with one button and returns the result of its exec(). showNotice fills
 * in the program's usual parent, button text and icon.
 */
#include "app/common.h"

#include <QIcon>
#include <QMessageBox>

int Common::showMsgBox(const QString& text, QWidget* parent, const QString& okText,
                       const QString& cancelText, const QString& iconPath, const QString& informativeText)
{
    QMessageBox box(parent);
    box.setFocusPolicy(Qt::NoFocus);
    box.setButtonText(QMessageBox::Ok, okText);         // creates the only button
    box.setButtonText(QMessageBox::Cancel, cancelText); // no Cancel button exists: no effect
    if (!iconPath.isEmpty())
        box.setWindowIcon(QIcon(iconPath));
    box.setText(text);
    if (!informativeText.isEmpty())
        box.setInformativeText(informativeText);
    // Blocks in the box's own event loop until it closes, then returns the code of the button
    // used.
    return box.exec();
}

void Common::showNotice(const QString& text, const QString& informativeText)
{
    showMsgBox(text, nullptr, tr("OK"), QString(), QStringLiteral(":/ico.png"), informativeText);
}
