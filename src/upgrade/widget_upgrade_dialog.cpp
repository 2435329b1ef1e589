// The firmware upgrade dialog as the main window holds it (members of Widget): the
// window's lock while the controller's flash is erased or written, the question before
// quitting then, and the notice of a controller found waiting in bootloader mode.
#include "app/widget.h"
#include "ui_widget.h"

#include "engine/device/device_enumerator.h"
#include "device/serialport.h"
#include "engine/upgrade/auto_upgrade.h"
#include "upgrade/upgrade_dialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

void Widget::setupUpgradeDialog()
{
    upgradeDialog = new upgrade_dialog(this, serialPort);
    // The dialog connects send_erase itself as well; the second delivery finds it no
    // longer erasing and does nothing.
    connect(serialPort, &SerialPort::send_erase, upgradeDialog, &upgrade_dialog::rec_erase_flag);
    connect(upgradeDialog, &upgrade_dialog::upgradeStateChanged, this, &Widget::onUpgradeActivityChanged);

    // A controller found in bootloader mode (at start-up or when the ports change).
    bootloaderNotice = new QFrame(this);
    bootloaderNotice->setObjectName(QStringLiteral("bootloaderNotice"));
    bootloaderNotice->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(bootloaderNotice);
    row->setContentsMargins(8, 4, 8, 4);
    bootloaderNoticeLabel = new QLabel(bootloaderNotice);
    bootloaderNoticeLabel->setWordWrap(true);
    auto* open = new QPushButton(tr("Firmware Upgrade..."), bootloaderNotice);
    open->setObjectName(QStringLiteral("bootloaderNoticeButton"));
    row->addWidget(bootloaderNoticeLabel, 1);
    row->addWidget(open);
    const int below = ui->verticalLayout_49->indexOf(ui->horizontalLayout);
    ui->verticalLayout_49->insertWidget(below < 0 ? 0 : below + 1, bootloaderNotice);
    bootloaderNotice->hide();
    connect(open, &QPushButton::clicked, this, [this] {
        const QString port = bootloaderNoticePort;
        show_ug_dlg_Dialog();
        const int index = upgradeDialog->comboBox->findData(port, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0 && upgradeDialog->comboBox->isEnabled())
            upgradeDialog->comboBox->setCurrentIndex(index);
    });
    connect(upgradeDialog, &upgrade_dialog::deviceListChanged, this, &Widget::updateBootloaderNotice);
    QTimer::singleShot(0, upgradeDialog, &upgrade_dialog::refreshDeviceList);
}

// The snapshot before an upgrade is taken when the upgrade takes the controller, not here:
// what the window writes meanwhile belongs in it.
void Widget::show_ug_dlg_Dialog()
{
    upgradeDialog->show_page();
    upgradeDialog->clean_text();
}

void Widget::forgetUpgradeDevice()
{
    upgradeDialog->productModel.clear();
    upgradeDialog->currentFirmware.clear();
    upgradeDialog->firmware.clear();
    upgradeDialog->bytesSent = -1;
    upgradeDialog->chunkLength = -1;
}

bool Widget::firmwareUpgradeBusy() const
{
    return autoUpgradeActive || (upgradeDialog && upgradeDialog->upgradeBusy());
}

void Widget::onUpgradeActivityChanged()
{
    const bool busy = firmwareUpgradeBusy();
    if (busy == firmwareLockApplied)
        return;
    firmwareLockApplied = busy;
    if (!busy) {
        for (const QPointer<QWidget>& w : firmwareLockedWidgets)
            if (w)
                w->setEnabled(true);
        firmwareLockedWidgets.clear();
    }
    updateDeviceState(); // applies the lock, or sets the controls for the connection again
    updateBootloaderNotice();
    emit firmwareUpgradeBusyChanged(busy);
}

void Widget::applyFirmwareUpgradeLock()
{
    const bool busy = firmwareUpgradeBusy();
    actionFactoryReset->setEnabled(!busy);
    if (!busy)
        return;
    // Anything written now would land inside the image; closing the port would end the transfer.
    const QList<QWidget*> portUsers = {ui->connectButton,  ui->comboBox_ComDevices, ui->checkButton,
                                       ui->checkButton_2,  ui->setButton_6,         ui->setButton_7,
                                       ui->setButton_9,    ui->deleteButton,        ui->pushButton,
                                       ui->pushButton_2,   ui->pushButton_3};
    for (QWidget* w : portUsers) {
        if (!w->isEnabled())
            continue;
        w->setEnabled(false);
        firmwareLockedWidgets << w;
    }
}

bool Widget::confirmQuitDuringUpgrade()
{
    if (!firmwareUpgradeBusy())
        return true;
    QMessageBox box(QMessageBox::Warning, tr("Firmware Upgrade"),
                    tr("A firmware upgrade is running. Quitting now leaves the controller without working firmware."),
                    QMessageBox::NoButton, this);
    QPushButton* stay = box.addButton(tr("Stay"), QMessageBox::RejectRole);
    QPushButton* quit = box.addButton(tr("Quit Anyway"), QMessageBox::DestructiveRole);
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    box.exec();
    return box.clickedButton() == quit;
}

void Widget::closeEvent(QCloseEvent* event)
{
    if (!confirmQuitDuringUpgrade()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void Widget::updateBootloaderNotice()
{
    if (!bootloaderNotice)
        return;
    QString port;
    QString model;
    if (!firmwareUpgradeBusy()) {
        const QList<SerialPortListing> ports = DeviceEnumerator::instance().serialPorts();
        QComboBox* list = upgradeDialog->comboBox;
        for (int i = 0; i < list->count() && model.isEmpty(); ++i) {
            port = list->itemData(i, Qt::UserRole).toString();
            model = AutoUpgrade::bootloaderModelNamedIn(list->itemText(i));
            for (const SerialPortListing& listing : ports) {
                if (model.isEmpty() && listing.portName == port)
                    model = AutoUpgrade::bootloaderModelNamedIn(listing.description + QLatin1Char(' ')
                                                                + listing.manufacturer);
            }
        }
    }
    bootloaderNoticePort = model.isEmpty() ? QString() : port;
    if (model.isEmpty()) {
        bootloaderNotice->hide();
        return;
    }
    bootloaderNoticeLabel->setText(tr("A %1 is waiting in firmware upgrade mode on %2. It needs its firmware "
                                      "before it works again: open the firmware upgrade to install it.")
                                       .arg(model, port));
    bootloaderNotice->show();
}
