/*
 * Shows one upgrade's product model and release line in a text browser and a progress value on a
 * bar. When the upgrade is done it shows a success box, then clears the text and the bar and hides
 * itself, so the next upgrade starts from empty.
 */
#include "upgrade/upgrade_message_dialog.h"
#include "ui_upgrade_message_dialog.h"

#include <QMessageBox>

Upgrade_message_Dialog::Upgrade_message_Dialog(QWidget* parent) : QDialog(parent), ui(new Ui::Upgrade_message_Dialog)
{
    ui->setupUi(this);
    // Clearing this flag removes the context-help button from the title bar on platforms that show
    // one.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

Upgrade_message_Dialog::~Upgrade_message_Dialog()
{
    delete ui;
}

void Upgrade_message_Dialog::rec_mtd_version(QString MTD, QString version)
{
    // The model line comes from the device and the release from the server: plain text.
    const auto plain = [](const QString& text) { return QStringLiteral("<span>%1</span>").arg(text.toHtmlEscaped()); };
    ui->textBrowser->append(plain(tr("Product Model:") + MTD));
    ui->textBrowser->append(QStringLiteral("\n"));
    ui->textBrowser->append(plain(tr("Version:") + version));
}

void Upgrade_message_Dialog::rec_possvalue(int value)
{
    ui->progressBar->setValue(value);
}

void Upgrade_message_Dialog::upgrade_done()
{
    QMessageBox::information(nullptr, tr("upgrade"), tr("Upgrade successful, please power on the device again."));
    ui->textBrowser->clear();
    ui->progressBar->setValue(0);
    hide();
}
